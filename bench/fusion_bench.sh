#!/usr/bin/env bash
# Fusion benchmark, run by hand (never by CI).  Fuses five 6000x4000 RGB UINT8 exposures
# (uncompressed TIFF from the stack generator) with quiven's defaults, under -m 256, with -c and
# with the entropy weight (alone, beside the contrast weight, under -m 256),
# and the same stack with OpenCV's MergeMertens, single-threaded, as the reference; then ten
# inputs and twice the pixels for linearity; then a profile (perf, unless QUIVEN_BENCH_PROFILE=0)
# and the wall time per stage.
# Figures: wall, user and system time and peak memory from /usr/bin/time -v; swap bytes written
# and read from the process's I/O counters.
#
#   bash bench/fusion_bench.sh            work files under build/fusion-bench/ (about 2 GB)
#   QUIVEN_BENCH_DIR=DIR QUIVEN_BENCH_REPEAT=3 QUIVEN_BENCH_PROFILE=0 bash bench/fusion_bench.sh
#   QUIVEN_BENCH_SIZE=600x400 QUIVEN_BENCH_SIZE2X=800x600 ...   a quick try of the script itself
#
# Installs what it needs and is missing: the build dependencies, GNU time, Debian's
# python3-opencv (with numpy, about 160 packages) and linux-perf.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=${QUIVEN_BENCH_DIR:-$root/build/fusion-bench}
jobs=${QUIVEN_BENCH_JOBS:-5}
profile=${QUIVEN_BENCH_PROFILE:-1}
repeat=${QUIVEN_BENCH_REPEAT:-3}
size=${QUIVEN_BENCH_SIZE:-6000x4000}
size2x=${QUIVEN_BENCH_SIZE2X:-8000x6000}
python=/usr/bin/python3   # Debian's, which sees python3-opencv

bash scripts/install-deps.sh
missing=()
for p in time python3-opencv; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ "$profile" = 1 ] && ! command -v perf >/dev/null && missing+=(linux-perf)
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$jobs" --target quiven make_stacks >/dev/null
quiven=$root/build/release/quiven
make_stacks=$root/build/release/demo/make_stacks

mkdir -p "$work"
stack() {  # directory size count
  if [ ! -f "$1/exposure-$3.tif" ]; then
    mkdir -p "$1"
    "$make_stacks" exposures "$1" "$2" "$3" >/dev/null
  fi
}
stack "$work/base" "$size" 5
stack "$work/inputs2x" "$size" 10
stack "$work/pixels2x" "$size2x" 5

results=$work/results.txt
: >"$results"
say() { echo "$*" | tee -a "$results"; }

# measure LABEL OUTPUT INPUT-DIR COMMAND...: the command run $repeat times (the machine may be
# shared, so the run of least wall time counts); its figures appended to the results.
measure() {
  local label=$1 output=$2 inputs=$3; shift 3
  local input_bytes=0 runs=() status=0
  [ -n "$inputs" ] && input_bytes=$(cat "$inputs"/exposure-*.tif | wc -c)
  for r in $(seq 1 "$repeat"); do
    rm -f "$output"
    /usr/bin/time -v -o "$work/time-$label.$r.txt" "$python" bench/run_measured.py io "$work/io-$label.$r.txt" "$@" \
      >"$work/stdout-$label.txt" 2>"$work/stderr-$label.txt" || status=$?
    runs+=("$work/time-$label.$r.txt:$work/io-$label.$r.txt")
    if [ "$status" -ne 0 ]; then break; fi
  done
  "$python" bench/run_measured.py report "$label" "$input_bytes" "$output" "${runs[@]}" | tee -a "$results"
  if [ "$status" -ne 0 ]; then
    say "  $label failed: $(tail -n 3 "$work/stderr-$label.txt" | tr '\n' ' ')"
  fi
}

base=("$work"/base/exposure-{1..5}.tif)
say "== $(date -u '+%F %T') UTC, $(nproc) cores, $(git rev-parse --short HEAD), best of $repeat runs each"
say "== five $size RGB UINT8 exposures, uncompressed TIFF ($(du -sh "$work/base" | cut -f1))"
measure quiven-default "$work/out-default.tif" "$work/base" "$quiven" -o "$work/out-default.tif" "${base[@]}"
measure quiven-m256 "$work/out-m256.tif" "$work/base" "$quiven" -m 256 -o "$work/out-m256.tif" "${base[@]}"
measure quiven-ciecam "$work/out-ciecam.tif" "$work/base" "$quiven" -c -o "$work/out-ciecam.tif" "${base[@]}"
measure quiven-entropy "$work/out-entropy.tif" "$work/base" "$quiven" --entropy-weight=1 -o "$work/out-entropy.tif" \
  "${base[@]}"
measure quiven-contrast-entropy "$work/out-contrast-entropy.tif" "$work/base" "$quiven" --contrast-weight=1 \
  --entropy-weight=1 -o "$work/out-contrast-entropy.tif" "${base[@]}"
measure quiven-m256-entropy "$work/out-m256-entropy.tif" "$work/base" "$quiven" -m 256 --entropy-weight=1 \
  -o "$work/out-m256-entropy.tif" "${base[@]}"
measure opencv-mertens "$work/out-opencv.tif" "" "$python" bench/mertens_reference.py \
  "$work/out-opencv.tif" "${base[@]}"
say "  OpenCV's own timing of its last run, reading to writing: $(grep -o 'mertens_seconds=.*' "$work/stdout-opencv-mertens.txt" || echo none)"
if [ -f "$work/out-default.tif" ] && [ -f "$work/out-m256.tif" ]; then
  if cmp -s "$work/out-default.tif" "$work/out-m256.tif"; then
    say "  default and -m 256 results: identical"
  else
    say "  default and -m 256 results: DIFFER"
  fi
fi

say "== linearity: ten inputs of $size, and five inputs of $size2x"
measure quiven-inputs2x "$work/out-inputs2x.tif" "$work/inputs2x" "$quiven" -o "$work/out-inputs2x.tif" \
  "$work"/inputs2x/exposure-{1..10}.tif
measure quiven-pixels2x "$work/out-pixels2x.tif" "$work/pixels2x" "$quiven" -o "$work/out-pixels2x.tif" \
  "$work"/pixels2x/exposure-{1..5}.tif
measure quiven-m256-inputs2x "$work/out-m256-inputs2x.tif" "$work/inputs2x" "$quiven" -m 256 \
  -o "$work/out-m256-inputs2x.tif" "$work"/inputs2x/exposure-{1..10}.tif
measure quiven-m256-pixels2x "$work/out-m256-pixels2x.tif" "$work/pixels2x" "$quiven" -m 256 \
  -o "$work/out-m256-pixels2x.tif" "$work"/pixels2x/exposure-{1..5}.tif

"$python" - "$results" <<'PY' | tee -a "$results.tmp"
import re, sys
runs = {}
for line in open(sys.argv[1]):
    m = re.match(r"(\S+)\s+status=(\S+) wall=([\d.]+)s user=([\d.]+)s sys=([\d.]+)s peak=(\d+)MiB", line)
    if m and m.group(2) == "0":
        runs[m.group(1)] = (float(m.group(3)), int(m.group(6)), float(m.group(4)), float(m.group(5)))
def ratio(a, b):
    """Wall-time ratio, and in brackets the ratios of user time and of user + system time."""
    if a not in runs or b not in runs:
        return "n/a"
    ra, rb = runs[a], runs[b]
    return f"{ra[0] / rb[0]:.2f}x (user {ra[2] / rb[2]:.2f}x, cpu {(ra[2] + ra[3]) / (rb[2] + rb[3]):.2f}x)"
print("== against the targets")
print(f"  quiven / OpenCV wall time: {ratio('quiven-default', 'opencv-mertens')} (target at most 0.20x)")
print(f"  quiven -m 256 / OpenCV wall time: {ratio('quiven-m256', 'opencv-mertens')} (target at most 0.25x)")
for label, budget in (("quiven-default", 1024), ("quiven-m256", 256)):
    if label in runs:
        peak = runs[label][1]
        print(f"  {label} peak {peak} MiB, budget {budget} + 80 MiB = {budget + 80} MiB: "
              f"{'within' if peak <= budget + 80 else 'OVER'}")
for suffix, budget in (("", "default"), ("m256-", "-m 256")):
    base = "quiven-default" if suffix == "" else "quiven-m256"
    print(f"  {budget}: 2x inputs cost {ratio(f'quiven-{suffix}inputs2x', base)}, "
          f"2x pixels cost {ratio(f'quiven-{suffix}pixels2x', base)} (target at most 2.2x)")
print(f"  -c against the plain run: {ratio('quiven-ciecam', 'quiven-default')}")
for label in ("quiven-entropy", "quiven-contrast-entropy"):
    print(f"  {label} against the plain run: {ratio(label, 'quiven-default')} (target at most 3x)")
print(f"  quiven-m256-entropy against the plain -m 256 run: {ratio('quiven-m256-entropy', 'quiven-m256')}")
PY
cat "$results.tmp" >>"$results" && rm -f "$results.tmp"

if [ "$profile" = 1 ]; then
  # A Release build with frame pointers, so that perf can walk the call chains.
  cmake -S . -B build/perf -DCMAKE_BUILD_TYPE=Release -DQUIVEN_TESTS=OFF -DQUIVEN_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="-g -fno-omit-frame-pointer" >/dev/null
  cmake --build build/perf -j"$jobs" --target quiven >/dev/null
  perf record -q -F 999 -g -o "$work/perf.data" -- build/perf/quiven -o "$work/out-perf.tif" "${base[@]}" \
    2>"$work/stderr-perf.txt" >/dev/null || say "  the profiled run failed: $(tail -n 2 "$work/stderr-perf.txt" | tr '\n' ' ')"
  perf report -i "$work/perf.data" --no-children --sort symbol --stdio --percent-limit 0.5 2>/dev/null |
    grep -v '^$' | grep -E '^ +[0-9]' >"$work/perf-self.txt" || true
  perf report -i "$work/perf.data" --children --sort symbol --stdio --percent-limit 2 -g none 2>/dev/null |
    grep -E '^ +[0-9]' >"$work/perf-children.txt" || true
  say "== perf, self time per function (top 25; all in $work/perf-self.txt)"
  head -n 25 "$work/perf-self.txt" | cut -c1-160 | tee -a "$results"
  say "== perf, time including callees (top 40; all in $work/perf-children.txt)"
  head -n 40 "$work/perf-children.txt" | cut -c1-160 | tee -a "$results"
fi
# The verbosity takes its level only joined to the option: "-v 2" would read 2 as an input.
say "== wall time per stage, from the progress lines at --verbose=2"
"$python" bench/run_measured.py stages "$quiven" --verbose=2 -o "$work/out-stages.tif" "${base[@]}" |
  tee -a "$results" || true
say "== figures in $results"
