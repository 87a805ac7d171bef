#!/usr/bin/env bash
# Configures and builds (idempotent; a second run only rebuilds what changed).
# usage: build.sh [--sanitize] [target...]
#   without targets: the program, its database and the tests (not the benchmark);
#   --sanitize: the same with AddressSanitizer and UndefinedBehaviorSanitizer,
#   in build-sanitize/ so that the two builds never mix.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build
options=()
if [ "${1:-}" = "--sanitize" ]; then
    shift
    dir=build-sanitize
    options+=(-DVAROKE_SANITIZE=ON)
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
cmake --build "$dir" -j2 "${targets[@]}"
