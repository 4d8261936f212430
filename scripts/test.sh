#!/usr/bin/env bash
# Sets up, builds and runs every test.
#   scripts/test.sh              the normal build, in build/
#   scripts/test.sh --sanitize   AddressSanitizer and UBSan, in build-sanitize/,
#                                built with clang (its UBSan also catches
#                                offsets from a null pointer), with the dense
#                                working-set checks of the QP solver switched
#                                on inside the solvers (ZOL_CHECK_WORKING_SET)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ "${1:-}" = "--sanitize" ]; then
  scripts/build.sh build-sanitize -DZOL_SANITIZE=ON -DZOL_CHECK_WORKING_SET=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)"
else
  scripts/build.sh build
  ctest --test-dir build --output-on-failure -j "$(nproc)"
fi
