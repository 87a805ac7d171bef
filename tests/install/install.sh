#!/usr/bin/env bash
# The install rules: `cmake --install` makes a program folder (a path with
# blanks and Chinese characters) holding the program and Data/Kesh_CRM.mdb,
# the shipped database, and nothing else; installing again replaces the
# program but keeps the operator's database; DESTDIR stages the same folder.
# usage: install.sh <build folder> <shipped database>
set -euo pipefail
build=$1
database=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/Varoke 安装 XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix="$work/程序 文件夹"
cmake --install "$build" --prefix "$prefix" >/dev/null
listing=$(cd "$prefix" && find . -mindepth 1 | LC_ALL=C sort | tr '\n' ' ')
[ "$listing" = "./Data ./Data/Kesh_CRM.mdb ./VarokeCRM " ] || fail "installed: $listing"
[ -x "$prefix/VarokeCRM" ] || fail "the program is not executable"
cmp -s "$database" "$prefix/Data/Kesh_CRM.mdb" || fail "Data/Kesh_CRM.mdb is not the shipped database"
echo "installed: $listing"

# The operator's data survives a reinstall; the program is replaced.
echo "the operator's data" >"$prefix/Data/Kesh_CRM.mdb"
echo "an older program" >"$prefix/VarokeCRM"
cmake --install "$build" --prefix "$prefix" >/dev/null
[ "$(cat "$prefix/Data/Kesh_CRM.mdb")" = "the operator's data" ] || fail "a reinstall overwrote the database"
cmp -s "$build/VarokeCRM" "$prefix/VarokeCRM" || fail "a reinstall kept the older program"
echo "reinstalled: database kept, program replaced"

DESTDIR="$work/stage" cmake --install "$build" --prefix /opt/VarokeCRM >/dev/null
cmp -s "$database" "$work/stage/opt/VarokeCRM/Data/Kesh_CRM.mdb" || fail "DESTDIR: no database in the staged folder"
[ -x "$work/stage/opt/VarokeCRM/VarokeCRM" ] || fail "DESTDIR: no program in the staged folder"
echo "install test passed"
