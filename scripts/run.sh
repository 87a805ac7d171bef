#!/usr/bin/env bash
# Installs what the program needs, builds it and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh VarokeCRM
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: start a desktop session (or run under xvfb-run) and start build/VarokeCRM." >&2
    exit 1
fi
exec build/VarokeCRM
