#!/usr/bin/env bash
# Builds the program and runs the benchmark; arguments go to varoke_bench
# (--customers N --follows M --others K --seed S --runs R --cache DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
exec build/bench/varoke_bench "$@"
