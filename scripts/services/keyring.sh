# A Secret Service for the keychain tests: a private D-Bus session bus and an unlocked
# gnome-keyring (secrets component only), with a throwaway HOME and XDG directories under
# $TAVRIN_SERVICES_DIR/keyring, so the user's own keyring is never touched. Sourced by
# scripts/with-test-services.
#
# Exports, for the tests:
#   DBUS_SESSION_BUS_ADDRESS  the private bus, where org.freedesktop.secrets answers
#   TAVRIN_KEYRING_READY      "1" once the keyring is unlocked (the tests check it)
#   TAVRIN_KEYRING_LOCK       a file the tests lock while they use the keyring: gnome-keyring
#                             loses the answer to one of two items created at the same time

keyring_dir=""

# keyring_kill <pid file>: ends the process started under that id.
keyring_kill() {
  local pid
  [[ -f "$1" ]] || return 0
  pid=$(<"$1")
  rm -f "$1"
  [[ "$pid" =~ ^[0-9]+$ ]] || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  local i
  for ((i = 0; i < 50; i++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
}

keyring_fail() {
  echo "keyring: $1" >&2
  [[ -s "$keyring_dir/gnome-keyring.log" ]] && tail -n 20 "$keyring_dir/gnome-keyring.log" >&2
  service_stop
  return 1
}

service_start() {
  keyring_dir=$TAVRIN_SERVICES_DIR/keyring
  mkdir -p "$keyring_dir"/{home,data,config,cache,runtime}
  chmod 700 "$keyring_dir/runtime"
  # The environment both daemons run with.
  local -a environment=("HOME=$keyring_dir/home" "XDG_DATA_HOME=$keyring_dir/data"
    "XDG_CONFIG_HOME=$keyring_dir/config" "XDG_CACHE_HOME=$keyring_dir/cache"
    "XDG_RUNTIME_DIR=$keyring_dir/runtime")

  command -v dbus-daemon >/dev/null || keyring_fail "dbus-daemon is not installed" || return 1
  command -v gnome-keyring-daemon >/dev/null || keyring_fail "gnome-keyring-daemon is not installed" || return 1

  local info
  info=$(env "${environment[@]}" dbus-daemon --session --fork --address="unix:path=$keyring_dir/bus" \
    --print-address=1 --print-pid=1 </dev/null) || keyring_fail "dbus-daemon did not start" || return 1
  DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$info")
  sed -n 2p <<<"$info" >"$keyring_dir/dbus.pid"
  export DBUS_SESSION_BUS_ADDRESS

  # --unlock reads the login keyring's password from stdin and creates the keyring when
  # it does not exist; an empty password would leave no usable collection.
  printf 'tavrin-test-keyring' |
    env "${environment[@]}" DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" \
      gnome-keyring-daemon --foreground --unlock --components=secrets >"$keyring_dir/gnome-keyring.log" 2>&1 &
  echo $! >"$keyring_dir/gnome-keyring.pid"

  local i
  for ((i = 0; i < 100; i++)); do
    if dbus-send --session --dest=org.freedesktop.DBus --print-reply /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true' &&
      [[ -f "$keyring_dir/data/keyrings/login.keyring" ]]; then
      export TAVRIN_KEYRING_READY=1
      export TAVRIN_KEYRING_LOCK=$keyring_dir/clients.lock
      return 0
    fi
    sleep 0.1
  done
  keyring_fail "the Secret Service did not appear on the private bus"
}

service_stop() {
  [[ -n "$keyring_dir" ]] || return 0
  keyring_kill "$keyring_dir/gnome-keyring.pid"
  keyring_kill "$keyring_dir/dbus.pid"
}
