#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every test with CTest.
# usage: test.sh [--sanitize] [ctest arguments]
#   --sanitize: the same suite built with AddressSanitizer and
#   UndefinedBehaviorSanitizer, in build-sanitize/.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build
build=()
if [ "${1:-}" = "--sanitize" ]; then
    shift
    dir=build-sanitize
    build=(--sanitize)
fi
scripts/deps.sh --tests
scripts/build.sh "${build[@]}"
cd "$dir"
ctest --output-on-failure -j2 "$@"
