#!/usr/bin/env bash
# Installs the peer solvers of the solver benchmark (bench/bench_solvers.py):
# SciPy and NLopt for Debian's own Python 3, /usr/bin/python3. Needed only to
# run the benchmark, never by the build or the tests. Does nothing when both
# are there already.
set -euo pipefail

packages=(python3 python3-numpy python3-scipy python3-nlopt)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup_peers: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
