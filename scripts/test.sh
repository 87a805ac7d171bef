#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every test with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --tests
scripts/build.sh
cd build
ctest --output-on-failure -j2 "$@"
