#!/usr/bin/env bash
# Runs every fuzzer of a fuzzing build for a while, each from its seed corpus in fuzz/corpus.
#   fuzz/run.sh [build folder, default build-fuzz] [seconds per fuzzer, default 30]
# New inputs that add coverage go to <build>/fuzz-corpus/<harness>; an input that fails is
# written to <build>/fuzz-crashes/<harness>/ and the script ends non-zero after the others ran.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build-fuzz}" && pwd)
seconds=${2:-30}
status=0
shopt -s nullglob
fuzzers=("$build"/bin/*_fuzzer)
if [ ${#fuzzers[@]} -eq 0 ]; then
  echo "no fuzzers in $build/bin (configure with -DCORVANE_FUZZ=ON and build corvane_fuzzers)" >&2
  exit 1
fi
for fuzzer in "${fuzzers[@]}"; do
  name=$(basename "$fuzzer")
  name=${name%_fuzzer}
  corpus=$build/fuzz-corpus/$name
  crashes=$build/fuzz-crashes/$name
  mkdir -p "$corpus" "$crashes"
  echo "== $name for ${seconds}s"
  # The working corpus first: libFuzzer adds new inputs to the first folder only.
  if ! "$fuzzer" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
       -artifact_prefix="$crashes/" "$corpus" "$root/fuzz/corpus/$name" 2>"$build/fuzz-$name.log"; then
    status=1
    tail -n 40 "$build/fuzz-$name.log"
    echo "== $name failed; inputs in $crashes (docs/fuzzing.md: make them regression inputs)"
  else
    grep -E "^stat::(number_of_executed_units|new_units_added)|Done [0-9]+ runs" "$build/fuzz-$name.log" || true
  fi
done
exit $status
