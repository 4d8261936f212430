#!/usr/bin/env bash
# What runs leave in the source tree stays out of the repository: the unit
# files (fort.N) that runs in examples/ write, and Python's byte-code caches
# of bench/. Skipped (status 77) outside a git checkout.
set -euo pipefail
cd "$1"
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || exit 77
status=0
for path in examples/tavorin3/fort.15 examples/tavorin2/fort.15 examples/orvane/fort.10 \
            bench/__pycache__/bench_solvers.cpython-311.pyc; do
  if ! git check-ignore -q --no-index "$path"; then
    echo "not ignored: $path"
    status=1
  fi
done
tracked=$(git ls-files -- 'fort.*' '*/fort.*' '*__pycache__*')
if [ -n "$tracked" ]; then
  echo "tracked run leftovers:"
  echo "$tracked"
  status=1
fi
exit "$status"
