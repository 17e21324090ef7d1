#!/usr/bin/env bash
# Runs the conversion throughput of HtmlToMarkdown and of the npm package turndown on the
# same corpus, alternating three runs of each on this machine, and prints the best run of
# each and their ratio (the best run is the one least disturbed by other load).
#
# usage: bench/markdown/compare.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="${1:-$root/build}"
seconds="${2:-3}"
corpus="$root/tests/pipeline/markdown_corpus"

if [ ! -d "$here/node_modules/turndown" ]; then
  (cd "$here" && npm ci --no-audit --no-fund --silent)
fi

runs=()
for _ in 1 2 3; do
  runs+=("$("$build/bench/markdown/markdown_throughput" "$corpus" "$seconds")")
  runs+=("$(cd "$here" && node turndown_bench.mjs "$corpus" "$seconds")")
done
printf '%s\n' "${runs[@]}"
node -e '
  const runs = process.argv.slice(1).map(JSON.parse);
  const best = (name) => runs.filter((r) => r.name === name).reduce((a, b) => (a.mb_per_s >= b.mb_per_s ? a : b));
  const ours = best("tavrin");
  const peer = best("turndown");
  const ratio = ours.mb_per_s / peer.mb_per_s;
  console.log(`HtmlToMarkdown ${ours.mb_per_s.toFixed(2)} MB/s, ${ours.posts_per_s.toFixed(0)} posts/s; ` +
              `turndown ${peer.mb_per_s.toFixed(2)} MB/s, ${peer.posts_per_s.toFixed(0)} posts/s; ` +
              `ratio ${ratio.toFixed(1)}x (goal >= 10x)`);
' "${runs[@]}"
