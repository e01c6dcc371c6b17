#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang into build-fuzz and runs
# each for a number of seconds (default 60), one after the other or, with -j N,
# N at a time, starting from the saved inputs of tests/fuzz/inputs/<target>.
# Corpora are kept in build-fuzz/corpus/<target>, crashes in
# build-fuzz/crashes/<target>; a crash worth keeping goes into
# tests/fuzz/inputs/<target>, which ctest replays (replay_<target>). Needs clang and its libFuzzer runtime
# (Debian: clang, libclang-rt-14-dev where the runtime is packaged apart).
#
#   tools/fuzz.sh [-j N] [seconds] [target...]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
jobs=1
if [ "${1:-}" = "-j" ]; then
  jobs=$2
  shift 2
fi
seconds=${1:-60}
[ $# -gt 0 ] && shift

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DCMAKE_BUILD_TYPE=Debug -DTW_SANITIZE=ON -DTW_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz_all -j "$(nproc)"

if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for f in "$root"/tests/fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

run() {
  local target=$1
  mkdir -p "$build/corpus/$target" "$build/crashes/$target"
  # Ends with the fuzzer's status; the last lines hold executions and coverage.
  local status=0
  local saved=()
  [ -d "$root/tests/fuzz/inputs/$target" ] && saved=("$root/tests/fuzz/inputs/$target")
  "$build/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=8192 -len_control=0 \
    -artifact_prefix="$build/crashes/$target/" "$build/corpus/$target" "${saved[@]}" \
    >"$build/$target.log" 2>&1 || status=$?
  # One write, so that targets run side by side do not mix their lines.
  printf '== %s (exit %d)\n%s\n' "$target" "$status" \
    "$(grep -E '^#[0-9]+.*DONE|^Done|ERROR|SUMMARY' "$build/$target.log" | tail -3)"
  return $status
}

failed=0
running=0
pids=()
names=()
for t in "${targets[@]}"; do
  run "$t" &
  pids+=($!)
  names+=("$t")
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
    running=$((running - 1))
  fi
done
for p in "${pids[@]}"; do wait "$p" || failed=1; done
exit $failed
