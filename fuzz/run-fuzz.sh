#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang, writes fresh seeds with the
# library's own writers and runs each harness in turn for the given time.
#   fuzz/run-fuzz.sh [seconds] [harness...]     (harnesses: fuzz/fuzz_<name>.cpp)
# The minimised corpus kept in fuzz/corpus/<harness>/ is read as seeds too.
# Crashing inputs land in fuzz/crashes/; the corpus grows in build-fuzz/corpus/.
# Ends with one line per harness; the exit status is 1 when any harness failed.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
ALL=()
for src in "$ROOT"/fuzz/fuzz_*.cpp; do
  name=${src##*/fuzz_}
  ALL+=("${name%.cpp}")
done

secs=${1:-60}
[ $# -gt 0 ] && shift
case "$secs" in '' | *[!0-9]*) echo "usage: $0 [seconds] [harness...]" >&2; exit 2 ;; esac
harnesses=("$@")
[ ${#harnesses[@]} -eq 0 ] && harnesses=("${ALL[@]}")
for h in "${harnesses[@]}"; do
  [[ " ${ALL[*]} " == *" $h "* ]] || { echo "run-fuzz: unknown harness $h (${ALL[*]})" >&2; exit 2; }
done

BUILD=${DG2D_FUZZ_BUILD:-$ROOT/build-fuzz}
CRASHES=$ROOT/fuzz/crashes
CC=clang CXX=clang++ cmake -S "$ROOT/fuzz" -B "$BUILD" -G Ninja >/dev/null
cmake --build "$BUILD" -j "${DG2D_FUZZ_JOBS:-2}"
"$BUILD/make_seeds" "$BUILD/seeds"
mkdir -p "$CRASHES" "$BUILD/logs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

summary=()
failed=0
for h in "${harnesses[@]}"; do
  corpus=$BUILD/corpus/$h
  log=$BUILD/logs/$h.log
  mkdir -p "$corpus"
  before=$(ls "$CRASHES" | grep -c "^$h-" || true)
  dict=$ROOT/fuzz/formats.dict
  [ -f "$ROOT/fuzz/$h.dict" ] && dict=$ROOT/fuzz/$h.dict
  echo "run-fuzz: $h for ${secs}s (log: $log)"
  set +e
  kept=()
  [ -d "$ROOT/fuzz/corpus/$h" ] && kept=("$ROOT/fuzz/corpus/$h")
  "$BUILD/fuzz_$h" "$corpus" "$BUILD/seeds/$h" "${kept[@]}" \
    -dict="$dict" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
    -detect_leaks=1 -print_final_stats=1 -artifact_prefix="$CRASHES/$h-" >"$log" 2>&1
  rc=$?
  set -e
  after=$(ls "$CRASHES" | grep -c "^$h-" || true)
  crashes=$((after - before))
  [ $rc -ne 0 ] && [ $crashes -eq 0 ] && crashes=1
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1 || true)
  units=$(sed -n 's/^stat::new_units_added: *//p' "$log" | tail -1 || true)
  start=$(grep -E '^#[0-9]+.*INITED' "$log" | tail -1 || true)
  end=$(grep -E '^#[0-9]+.* cov: ' "$log" | tail -1 || true)
  field() { sed -n "s/.* $1: \\([0-9]*\\).*/\\1/p" <<<"$2"; }
  cov0=$(field cov "$start"); ft0=$(field ft "$start")
  cov1=$(field cov "$end"); ft1=$(field ft "$end")
  summary+=("$(printf '%-8s %10s execs  edges %s (+%s)  features %s (+%s)  new units %s  crashes %s' \
    "$h" "${execs:-?}" "${cov1:-?}" "$(( ${cov1:-0} - ${cov0:-0} ))" "${ft1:-?}" \
    "$(( ${ft1:-0} - ${ft0:-0} ))" "${units:-?}" "$crashes")")
  if [ $crashes -ne 0 ]; then
    failed=1
    echo "run-fuzz: $h FAILED; report:"
    grep -m1 -A12 -E '^==[0-9]+==ERROR|runtime error|check failed|ALARM|out-of-memory' "$log" || tail -20 "$log"
    ls -t "$CRASHES" | grep "^$h-" | head -3 | sed "s|^|  input: $CRASHES/|"
  fi
done

echo
for line in "${summary[@]}"; do echo "$line"; done
exit $failed
