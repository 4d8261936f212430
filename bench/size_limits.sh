#!/usr/bin/env bash
# How memory and time grow with the number of coils: runs tavorin3, tavorin2
# and tavorin, as a user runs them, on problems of the example's kind
# written by examples/tavorin3/make_problem.py with every option at its
# default but the number of coils (10 resonant harmonics, 300 normal-field
# points, the example's weights and current limit; --harmonic-only for the
# files of tavorin2 and tavorin), and prints one table row per run: the
# size of the input files, the exit status, the solver's outcome (its exit
# line in fort.15, or the library's report on standard output), the major
# iterations, the wall and CPU time and the peak resident memory (the
# largest RSS of the process, /usr/bin/time's %M). MB are 10^6 bytes.
#
#   bench/size_limits.sh [--sizes "50 200 1000"] [--programs "tavorin3 tavorin2 tavorin"]
#                        [--timeout SECONDS] [--memory-limit-mb MB] [--jobs N] [BUILD_DIR]
#
# BUILD_DIR (default build/) holds bin/tavorin3, bin/tavorin2 and bin/tavorin
# (scripts/build.sh builds them). A run that reaches --timeout (default 1800
# s) is ended and shown as "not finished"; its peak memory is what it held
# until then. --memory-limit-mb sets the address-space limit of each run
# (ulimit -v), so that a large problem on a shared machine fails as the
# program fails when memory runs out, rather than taking the machine's; by
# default there is none. --jobs runs that many runs side by side (default 1:
# the times are those of one run alone on the machine).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

sizes="50 200 1000 5000 20000"
programs="tavorin3 tavorin2 tavorin"
timeout_s=1800
memory_mb=
jobs=1
usage="usage: $0 [--sizes \"N ...\"] [--programs \"P ...\"] [--timeout S] [--memory-limit-mb MB] [--jobs N] [BUILD_DIR]"
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes=$2; shift 2 ;;
    --programs) programs=$2; shift 2 ;;
    --timeout) timeout_s=$2; shift 2 ;;
    --memory-limit-mb) memory_mb=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -le 1 ] || { echo "$usage" >&2; exit 2; }
build=$(cd "${1:-build}" && pwd)
for p in $programs; do
  [ -x "$build/bin/$p" ] || { echo "$build/bin/$p is missing (scripts/build.sh builds it)" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (Debian package time)" >&2; exit 2; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/size-limits.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

echo "$(date -u '+%Y-%m-%d %H:%M UTC'), revision $(git -C "$repo" rev-parse --short HEAD)$(git -C "$repo" diff --quiet HEAD -- || echo ' (with changes)'), build $build"
echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg), timeout ${timeout_s} s, memory limit ${memory_mb:-none}${memory_mb:+ MB}, $jobs run(s) at a time"

# One run: PROGRAM in a folder of its own beside the problem's files; its
# row goes to $scratch/rows/<size>-<program>.
run_one() {
  local size=$1 program=$2
  local problem=$scratch/problems/c$size dir=$scratch/runs/c$size-$program
  mkdir -p "$dir"
  local args=() inputs
  if [ "$program" = tavorin3 ]; then
    args=(.c)
    inputs="tavorin3.inp.c bmns.c bdotn.c"
  else
    inputs="nlp.inp dravik2.inp"
  fi
  local bytes=0 f
  for f in $inputs; do
    ln -s "$problem/$f" "$dir/$f"
    bytes=$((bytes + $(stat -c %s "$problem/$f")))
  done
  local status=0
  (
    cd "$dir"
    [ -z "$memory_mb" ] || ulimit -v $((memory_mb * 1024))
    /usr/bin/time -f "%e %U %S %M" -o "$dir/usage" \
      timeout -k 10 "$timeout_s" "$build/bin/$program" "${args[@]}" >"$dir/stdout" 2>"$dir/stderr"
  ) || status=$?
  local wall cpu_user cpu_sys rss_kb
  read -r wall cpu_user cpu_sys rss_kb < <(grep -E '^[0-9.]+ [0-9.]+ [0-9.]+ [0-9]+$' "$dir/usage" | tail -1)
  # No log when the solver never ran (a refused input, code 320).
  local outcome= majors=
  if [ -f "$dir/fort.15" ]; then
    outcome=$(sed -n 's/^ Exit zol_nlp_sol - //p' "$dir/fort.15" | head -1)
    majors=$(sed -n 's/^ Exit from zol_nlp_sol after *\([0-9]*\) major.*/\1/p' "$dir/fort.15" | head -1)
  fi
  if [ "$status" = 124 ] || [ "$status" = 137 ]; then
    # The log of an ended run is what its buffer had passed on: no count.
    outcome="not finished after ${timeout_s} s"
    majors=-
  elif [ -z "$outcome" ]; then
    # The library's report on standard output (a failure before any
    # iteration, such as code 320 when the work arrays cannot be
    # allocated), or the program's own message on standard error.
    outcome=$(grep -m1 -o 'Code = *[0-9]*' "$dir/stdout" || true)
    [ -n "$outcome" ] && outcome="$outcome: $(grep -A1 -m1 'Code =' "$dir/stdout" | tail -1 | sed 's/^ *//')"
    [ -n "$outcome" ] || outcome=$(head -c 200 "$dir/stderr")
  fi
  awk -v size="$size" -v program="$program" -v bytes="$bytes" -v status="$status" \
    -v outcome="$outcome" -v majors="${majors:--}" -v wall="$wall" -v cpu="$cpu_user $cpu_sys" \
    -v rss_kb="$rss_kb" 'BEGIN {
      split(cpu, c, " ")
      printf "| %s | %s | %.2f MB | %s | %s | %s | %.2f s | %.2f s | %.1f MB |\n",
        size, program, bytes / 1e6, status, outcome, majors, wall, c[1] + c[2], rss_kb * 1024 / 1e6
    }' >"$scratch/rows/$size-$program"
  rm -rf "$dir"
}

mkdir -p "$scratch/problems" "$scratch/rows"
echo
echo "| coils | program | input files | exit status | outcome | major iterations | wall time | CPU time | peak memory (RSS) |"
echo "|---|---|---|---|---|---|---|---|---|"
for size in $sizes; do
  /usr/bin/python3 examples/tavorin3/make_problem.py --dir "$scratch/problems/c$size" --ext .c \
    --coils "$size" --harmonic-only >/dev/null
  for program in $programs; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    run_one "$size" "$program" &
  done
  wait
  for program in $programs; do cat "$scratch/rows/$size-$program"; done
  rm -rf "$scratch/problems/c$size"
done
