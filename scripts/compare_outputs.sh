#!/usr/bin/env bash
# Compares two builds of the programs byte for byte: standard output,
# standard error, the exit status and every file a run writes (fort.15,
# orvane's tables), on
#   - the shipped examples (examples/) and the programs' test fixtures
#     (tests/data/), with every program that reads them;
#   - the validation problems: every problem of tests/validation in both
#     derivative modes, its code, report, returned point (to the last bit),
#     counts of evaluations and iterations, and the solver's whole log
#     (scripts/compare/hs_logs.cpp, compiled against each build's
#     libraries). Solve by solve (scripts/compare/hs_log_changes.py), a
#     difference in the counts of objective and constraint evaluations
#     alone is told from a difference of results: the first is reported,
#     with how many solves and by how much, and is not a difference of
#     outputs; the second is;
#   - the coil problems of the solver benchmark (bench/coil_problems.py):
#     tavorin3 with and without normal-field points, tavorin2 and tavorin on
#     the harmonic part, at the sizes asked for (--coil-sizes). These have
#     w_bmax 0, so the largest normal-field residual never enters their
#     objective;
#   - problems with the whole objective (examples/tavorin3/make_problem.py
#     with its default weights: w_bmax 1e6, normal-field points), at the
#     sizes asked for (--bmax-sizes), with 299 points (13 x 23), so that
#     neither the coils nor the points need come in whole fours: tavorin3,
#     and tavorin2 and tavorin on the harmonic part;
#   - the problems of the user's own folder (--problems DIR): in DIR and in
#     each folder directly inside it, tavorin3 with the extension of every
#     file tavorin3.inp<ext> there, and tavorin2 and tavorin where nlp.inp
#     and dravik2.inp are.
# Each run is shown with the exit status of both builds; a run that ends
# with a non-zero status in both (an input both refuse, a solve both stop)
# is marked BOTH FAIL, not "same": its outputs compare only the two
# failures. The last line sums up.
# It exits with status 1 when anything differs, 2 on a usage or build error.
# The coil problems are read back with NumPy: Debian's python3-numpy for
# /usr/bin/python3 (bench/setup_peers.sh installs it).
#
#   scripts/compare_outputs.sh [--coil-sizes "16 50 100"] [--bmax-sizes "17 38 103"]
#                              [--problems DIR] [-j N] [--keep] BASE [NEW]
#
# BASE and NEW are each a build folder (with bin/tavorin3 ...; built with the
# tests or the benchmarks, either of which builds the validation libraries)
# or a git revision, which is exported and built in a scratch folder
# (Release, as scripts/build.sh builds). NEW defaults to the working
# tree, built in build/. Builds run N jobs at once (-j N; by default one per
# processor). The CPU time (user + system) of every coil run is printed for
# both builds, each run alone. An empty list of sizes ("") leaves those
# problems out.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

usage="usage: $0 [--coil-sizes \"N ...\"] [--bmax-sizes \"N ...\"] [--problems DIR] [-j N] [--keep] BASE [NEW]"
coil_sizes="16 50 100"
bmax_sizes="17 38 103"
problems=
jobs=$(nproc)
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --coil-sizes) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }; coil_sizes=$2; shift 2 ;;
    --bmax-sizes) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }; bmax_sizes=$2; shift 2 ;;
    --problems) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }; problems=$2; shift 2 ;;
    -j) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }; jobs=$2; shift 2 ;;
    -j*) jobs=${1#-j}; shift ;;
    --keep) keep=1; shift ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) break ;;
  esac
done
case "$jobs" in
  '' | *[!0-9]* | 0) echo "-j needs a number of jobs above 0" >&2; echo "$usage" >&2; exit 2 ;;
esac
[ $# -ge 1 ] && [ $# -le 2 ] || { echo "$usage" >&2; exit 2; }
for size in $coil_sizes $bmax_sizes; do
  case "$size" in
    '' | *[!0-9]* | 0) echo "a problem size must be a number of coils above 0: $size" >&2; exit 2 ;;
  esac
done
if [ -n "$problems" ]; then
  [ -d "$problems" ] || { echo "--problems: $problems is not a folder" >&2; exit 2; }
  problems=$(cd "$problems" && pwd)
fi

scratch=$(mktemp -d "${TMPDIR:-/tmp}/compare-outputs.XXXXXX")
if [ "$keep" = 0 ]; then trap 'rm -rf "$scratch"' EXIT; fi

# Configures and builds the sources in SRC into DIR, as scripts/build.sh
# does, with $jobs jobs.
build_tree() {
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release >/dev/null && cmake --build "$2" -j "$jobs"
}

# A build folder for BASE or NEW: the folder itself, or the revision
# exported and built.
build_of() {
  local what=$1 side=$2
  if [ -d "$what" ]; then
    (cd "$what" && pwd)
  elif git -C "$repo" rev-parse --verify --quiet "$what^{commit}" >/dev/null; then
    mkdir -p "$scratch/$side-src"
    git -C "$repo" archive "$what" | tar -x -C "$scratch/$side-src"
    echo "building $what ..." >&2
    build_tree "$scratch/$side-src" "$scratch/$side-build" >"$scratch/$side-build.log" 2>&1 ||
      { echo "build of $what failed: $scratch/$side-build.log" >&2; exit 2; }
    echo "$scratch/$side-build"
  else
    echo "$what is neither a build folder nor a revision" >&2
    exit 2
  fi
}

base=$(build_of "$1" base)
if [ $# -ge 2 ]; then
  new=$(build_of "$2" new)
else
  echo "building the working tree in build/ ..." >&2
  build_tree "$repo" "$repo/build" >"$scratch/new-build.log" 2>&1 ||
    { echo "build of the working tree failed: $scratch/new-build.log" >&2; exit 2; }
  new=$repo/build
fi
for b in "$base" "$new"; do
  for p in tavorin3 tavorin2 tavorin orvane squarelist; do
    [ -x "$b/bin/$p" ] || { echo "$b/bin/$p is missing" >&2; exit 2; }
  done
done
echo "base: $base"
echo "new:  $new"

differences=0
both_fail=()
counts_only=
same() { echo "  same       $1"; }
differ() { echo "  DIFFERENT  $1"; differences=$((differences + 1)); }

# How both builds' runs ended, by the exit status they share (the
# programs' statuses: 1 a library stop, 2 a refused command line or input,
# 3 an unexpected error).
both_ended() {
  case "$1" in
    1) echo "the library stops both builds' runs" ;;
    2) echo "both builds refuse the problem" ;;
    3) echo "both builds end with an unexpected error" ;;
    *) if [ "$1" -gt 128 ]; then echo "signal $(($1 - 128)) kills both builds' runs"
       else echo "both builds end with status $1"; fi ;;
  esac
}

# run_case NAME PROGRAM INPUT_DIR STDIN ARGS...: the program of each build in
# a copy of INPUT_DIR; the runs' folders, standard output, standard error and
# exit status compared. Prints the CPU time of each run when TIMES is set.
run_case() {
  local name=$1 program=$2 input=$3 stdin=$4
  shift 4
  local side
  for side in base new; do
    local build=$base
    [ "$side" = new ] && build=$new
    local dir=$scratch/runs/$name-$program/$side
    rm -rf "$dir" && mkdir -p "$dir/run"
    cp -r "$input"/. "$dir/run/"
    local status=0
    (cd "$dir/run" && /usr/bin/time -f "%U %S" -o "$dir/cpu" \
      "$build/bin/$program" "$@" <"$stdin" >"$dir/stdout" 2>"$dir/stderr") || status=$?
    echo "$status" >"$dir/status"
  done
  local a=$scratch/runs/$name-$program/base b=$scratch/runs/$name-$program/new
  local status_a status_b
  status_a=$(cat "$a/status")
  status_b=$(cat "$b/status")
  local label
  label=$(printf '%-40s status base %3d, new %3d' "$name ($program)" "$status_a" "$status_b")
  if [ "${TIMES:-}" ]; then
    # The last line of time's output (a failed run's has a line before it).
    label=$(printf '%s   CPU base %8.2f s, new %8.2f s' "$label" \
      "$(awk 'END {print $1 + $2}' "$a/cpu")" "$(awk 'END {print $1 + $2}' "$b/cpu")")
  fi
  local what=()
  cmp -s "$a/stdout" "$b/stdout" || what+=("standard output")
  cmp -s "$a/stderr" "$b/stderr" || what+=("standard error")
  cmp -s "$a/status" "$b/status" || what+=("exit status")
  diff -rq "$a/run" "$b/run" >/dev/null || what+=("files")
  if [ ${#what[@]} -gt 0 ]; then
    local joined
    joined=$(IFS=,; echo "${what[*]}")
    differ "$label: ${joined//,/, }"
  elif [ "$status_a" != 0 ]; then
    # Both builds fail the same way: say how, with the first line of the
    # message if there is one.
    local message
    message=$(head -n 1 "$b/stderr" | cut -c 1-160)
    echo "  BOTH FAIL  $label: $(both_ended "$status_a")${message:+: $message}"
    both_fail+=("$name ($program)")
  else
    same "$label"
  fi
}

echo "Examples and test fixtures:"
mkdir -p "$scratch/empty"
ex=$repo/examples
run_case example-tavorin3 tavorin3 "$ex/tavorin3" /dev/null .demo
run_case example-tavorin2 tavorin2 "$ex/tavorin2" /dev/null
run_case example-tavorin tavorin "$ex/tavorin2" /dev/null
run_case example-orvane orvane "$scratch/empty" "$ex/orvane/curves.txt"
run_case example-squarelist squarelist "$scratch/empty" /dev/null
data=$repo/tests/data
for ext in small lsq lsq2; do run_case "fixture-tavorin3.$ext" tavorin3 "$data/tavorin3" /dev/null ".$ext"; done
run_case fixture-tavorin2 tavorin2 "$data/tavorin2" /dev/null
run_case fixture-tavorin tavorin "$data/tavorin2" /dev/null

echo "Validation problems (code, report, point, counts and the solver's log, both derivative modes):"
for side in base new; do
  build=$base
  [ "$side" = new ] && build=$new
  src=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
  # The validation libraries: built with the tests, or with the benchmarks.
  val=$build/tests/validation
  [ -f "$val/libhs_runner.a" ] || val=$build/validation
  libs=("$val/libhs_runner.a" "$val/libhs_problems.a" "$build/numlib/libnumlib.a")
  for l in "${libs[@]}"; do [ -f "$l" ] || { echo "$l is missing (build with the tests)" >&2; exit 2; }; done
  "${CXX:-c++}" -std=c++20 -O2 -I"$src" "$repo/scripts/compare/hs_logs.cpp" "${libs[@]}" -lblas \
    -o "$scratch/hs_logs-$side"
  "$scratch/hs_logs-$side" >"$scratch/hs_logs-$side.txt"
done
changes=$(/usr/bin/python3 "$repo/scripts/compare/hs_log_changes.py" \
  "$scratch/hs_logs-base.txt" "$scratch/hs_logs-new.txt") ||
  { echo "scripts/compare/hs_log_changes.py failed" >&2; exit 2; }
verdict=$(head -n 1 <<<"$changes")
case "$verdict" in
  "identical "*) same "${verdict#* }" ;;
  "counts "*) echo "  COUNTS     ${verdict#* }"; counts_only=$(sed -n 2p <<<"$changes") ;;
  "different "*) differ "validation logs: ${verdict#* }" ;;
  *) echo "scripts/compare/hs_log_changes.py: $verdict" >&2; exit 2 ;;
esac

echo "Coil problems of the solver benchmark (${coil_sizes:-no} coils):"
mkdir -p "$scratch/coils"
for size in $coil_sizes; do
  for points in True False; do
    /usr/bin/python3 -c "
import sys
sys.path.insert(0, '$repo/bench')
import coil_problems
coil_problems.generate('$scratch/coils', $size, $points, 0.05 if $points else 0.1)
" >/dev/null
  done
  TIMES=1 run_case "coil$size-points" tavorin3 "$scratch/coils/coil${size}_points" /dev/null .coil
  TIMES=1 run_case "coil$size-nopoints" tavorin3 "$scratch/coils/coil${size}_nopoints" /dev/null .coil
  TIMES=1 run_case "coil$size-harmonic" tavorin2 "$scratch/coils/coil${size}_nopoints" /dev/null
  TIMES=1 run_case "coil$size-harmonic" tavorin "$scratch/coils/coil${size}_nopoints" /dev/null
done

echo "Problems with the whole objective: normal-field points, w_bmax > 0 (${bmax_sizes:-no} coils):"
for size in $bmax_sizes; do
  folder=$scratch/bmax/coil$size
  /usr/bin/python3 "$repo/examples/tavorin3/make_problem.py" --dir "$folder" --ext .bmax \
    --coils "$size" --harmonics $(((3 * size + 3) / 4 > 10 ? (3 * size + 3) / 4 : 10)) \
    --points-theta 13 --points-phi 23 --harmonic-only
  TIMES=1 run_case "bmax$size" tavorin3 "$folder" /dev/null .bmax
  TIMES=1 run_case "bmax$size-harmonic" tavorin2 "$folder" /dev/null
  TIMES=1 run_case "bmax$size-harmonic" tavorin "$folder" /dev/null
done

if [ -n "$problems" ]; then
  echo "The problems of $problems:"
  found=0
  for folder in "$problems" "$problems"/*/; do
    [ -d "$folder" ] || continue
    folder=${folder%/}
    rel=${folder#"$problems"}
    rel=${rel#/}
    name=problems${rel:+-${rel//\//-}}
    for input in "$folder"/tavorin3.inp*; do
      [ -f "$input" ] || continue
      ext=${input##*/tavorin3.inp}
      TIMES=1 run_case "$name$ext" tavorin3 "$folder" /dev/null "$ext"
      found=$((found + 1))
    done
    if [ -f "$folder/nlp.inp" ] && [ -f "$folder/dravik2.inp" ]; then
      TIMES=1 run_case "$name" tavorin2 "$folder" /dev/null
      TIMES=1 run_case "$name" tavorin "$folder" /dev/null
      found=$((found + 1))
    fi
  done
  [ "$found" -gt 0 ] || { echo "no problem in $problems (tavorin3.inp<ext>, or nlp.inp and dravik2.inp)" >&2; exit 2; }
fi

# What the two builds' failures in common leave uncompared.
if [ ${#both_fail[@]} -gt 0 ]; then
  echo "${#both_fail[@]} run(s) ended with a non-zero status in both builds (BOTH FAIL above:" \
    "their outputs compare only the failures): $(IFS=,; echo "${both_fail[*]}" | sed 's/,/, /g')"
fi
if [ "$differences" -gt 0 ]; then
  echo "$differences comparison(s) DIFFERENT"
  [ "$keep" = 1 ] && echo "the runs are in $scratch/runs"
  exit 1
fi
if [ -n "$counts_only" ]; then
  echo "identical to the byte but for $counts_only (COUNTS above): the same results"
else
  echo "identical to the byte"
fi
