#!/usr/bin/env bash
# Installs the Debian packages that the program needs; with --tests also those
# that the test suite needs (a virtual X server for the end-to-end run, a
# PostgreSQL server for the team-mode tests).
# Does nothing when everything is already installed.
set -euo pipefail

pkgs=(cmake g++ make pkg-config
      qt6-base-dev qt6-charts-dev libqt6opengl6-dev libqt6sql6-sqlite qt6-translations-l10n
      libsodium-dev libsqlite3-dev fonts-wqy-microhei
      libxlsxwriter-dev libminizip-dev libpq-dev libqt6sql6-psql)
if [ "${1:-}" = "--tests" ]; then
    # postgresql: the team-mode tests start a server of their own.
    pkgs+=(xvfb xauth xdotool python3-openpyxl postgresql)
fi

missing=()
for p in "${pkgs[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
