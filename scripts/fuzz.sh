#!/usr/bin/env bash
# Builds the libFuzzer harnesses of tests/fuzz with clang (AddressSanitizer
# and UndefinedBehaviorSanitizer, assertions on) in build-fuzz/ and runs each
# for a fixed time. A finding (a crash, a sanitizer report, a failed check
# of a harness, a leak, an input that runs 25 s) fails the script; the input
# that caused it is kept in build-fuzz/findings/.
#   scripts/fuzz.sh                    every harness for 30 seconds
#   scripts/fuzz.sh 3600               every harness for an hour
#   scripts/fuzz.sh 600 format_fuzz    one harness for ten minutes
# Each harness keeps the inputs it found interesting in build-fuzz/corpus/
# and starts from them again on the next run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(free_reader_fuzz format_fuzz tavorin3_input_fuzz)
fi

scripts/setup.sh
scripts/build.sh build-fuzz -DZOL_FUZZ=ON -DZOL_TESTS=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo

# Seeds from the example and test inputs. The tavorin3 harness takes a
# problem's three files in one input, separated by form feeds.
seeds=build-fuzz/seeds
rm -rf "$seeds"
mkdir -p "$seeds/free_reader_fuzz" "$seeds/format_fuzz" "$seeds/tavorin3_input_fuzz"
cp examples/tavorin3/*.demo tests/data/tavorin3/*.small "$seeds/free_reader_fuzz/"
head -c 16384 examples/orvane/curves.txt > "$seeds/free_reader_fuzz/curves"
for main_input in examples/tavorin3/tavorin3.inp.demo tests/data/tavorin3/tavorin3.inp.small; do
  dir=$(dirname "$main_input")
  ext=${main_input##*/tavorin3.inp}
  { cat "$main_input"; printf '\f'; cat "$dir/bmns$ext"; printf '\f'; cat "$dir/bdotn$ext"; } \
    > "$seeds/tavorin3_input_fuzz/problem$ext"
done

passed=0
failed=0
for target in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$target
  findings=build-fuzz/findings
  log=build-fuzz/$target.log
  mkdir -p "$corpus" "$findings"
  if build-fuzz/fuzz/"$target" -max_total_time="$seconds" -timeout=25 \
       -artifact_prefix="$findings/$target-" "$corpus" "$seeds/$target" > "$log" 2>&1; then
    echo "fuzz: $target: $(grep -a '^Done' "$log" || echo 'done'), no finding"
    passed=$((passed + 1))
  else
    tail -n 40 "$log"
    echo "fuzz: $target found a fault (whole log in $log, the input in $findings/)"
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
