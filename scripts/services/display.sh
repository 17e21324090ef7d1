# A virtual X display (Xvfb) for the window tests. Xvfb picks a free display number itself;
# the tests read TAVRIN_TEST_DISPLAY (DISPLAY is exported too, for tools run by hand).

service_start() {
  local dir="$TAVRIN_SERVICES_DIR/display"
  mkdir -p "$dir"
  local number="" attempt i
  # Two servers starting at once may pick the same free number, and the loser exits: then
  # it is started again. A loaded machine may take several seconds to start one.
  for ((attempt = 0; attempt < 3; attempt++)); do
    [[ -z "$number" ]] || break
    exec {display_fd}<> <(:)
    Xvfb -displayfd "$display_fd" -screen 0 1920x1080x24 -nolisten tcp -noreset \
      >>"$dir/xvfb.log" 2>&1 &
    echo $! >"$dir/pid"
    for ((i = 0; i < 300; i++)); do
      if read -r -t 0.1 -u "$display_fd" number && [[ -n "$number" ]]; then break; fi
      kill -0 "$(cat "$dir/pid")" 2>/dev/null || break
    done
    exec {display_fd}>&-
    [[ -n "$number" ]] || kill "$(cat "$dir/pid")" 2>/dev/null || true
  done
  if [[ -z "$number" ]]; then
    echo "display: Xvfb did not start (see $dir/xvfb.log)" >&2
    cat "$dir/xvfb.log" >&2 || true
    return 1
  fi
  export DISPLAY=":$number"
  export TAVRIN_TEST_DISPLAY=":$number"
  echo "display: Xvfb on $DISPLAY"
}

service_stop() {
  local dir="$TAVRIN_SERVICES_DIR/display"
  [[ -f "$dir/pid" ]] || return 0
  kill "$(cat "$dir/pid")" 2>/dev/null || true
  rm -f "$dir/pid"
}
