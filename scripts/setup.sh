#!/usr/bin/env bash
# Installs what the build needs on a Debian machine; does nothing when all
# of it is there already.
set -euo pipefail

# clang and its runtime libraries build the sanitizer tests and the fuzz
# harnesses (libFuzzer); python3 runs the tests of the problem writer and
# of the comparison scripts (its standard library only).
packages=(g++ cmake make libblas-dev liblapack-dev libgtest-dev libgmock-dev libbenchmark-dev
          clang libclang-rt-dev python3)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
