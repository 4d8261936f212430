#!/usr/bin/env bash
# Sets up, builds, and runs tavorin3 on the shipped example problem.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
cd examples/tavorin3
../../build/bin/tavorin3 .demo
