#!/usr/bin/env bash
# Sets up, builds tavorin3 alone (not the tests, which scripts/test.sh builds
# in the same build/ folder), and runs it on the shipped example problem in a
# scratch directory: the Initial report, the solver's outcome (its exit lines
# from the log it writes on unit 15, the file fort.15) and the Solution
# report. The scratch directory, with the whole log, is kept and named.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# The same configuration as scripts/build.sh, so that scripts/test.sh goes on
# from this build; only the program the script runs is built.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target tavorin3
program=$PWD/build/bin/tavorin3
run_dir=$(mktemp -d "${TMPDIR:-/tmp}/tavorin3-demo.XXXXXX")
cp examples/tavorin3/tavorin3.inp.demo examples/tavorin3/bmns.demo examples/tavorin3/bdotn.demo "$run_dir"
cd "$run_dir"
status=0
"$program" .demo > report.txt || status=$?

# The Initial report (and, when the solver reports a warning or a failure,
# its report, which the program prints on standard output).
sed -n '/^ \*\*\*\*\* Solution \*\*\*\*\*$/q;p' report.txt
echo
echo "--- the solver's outcome (from fort.15) ---"
if [ -f fort.15 ]; then
  sed -n '/^ Exit zol_nlp_sol - /,$p' fort.15
else
  echo " (no log: the solver did not run)"
fi
echo "---"
echo
sed -n '/^ \*\*\*\*\* Solution \*\*\*\*\*$/,$p' report.txt
echo
echo "tavorin3 ended with status $status; the run and the solver's whole log are in $run_dir"
exit "$status"
