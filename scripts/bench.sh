#!/usr/bin/env bash
# Builds the benchmark and runs it; arguments go to varoke_bench
# (--customers N --follows M --others K --seed S --runs R --cache DIR --team).
set -euo pipefail
cd "$(dirname "$0")/.."
# Team mode (--team) starts a PostgreSQL server of its own, as the tests do.
if [[ " $* " == *" --team "* ]]; then scripts/deps.sh --tests; else scripts/deps.sh; fi
scripts/build.sh varoke_bench
exec build/bench/varoke_bench "$@"
