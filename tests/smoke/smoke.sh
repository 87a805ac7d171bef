#!/usr/bin/env bash
# End to end: the real program binary in a fresh program folder (a path with
# blanks and Chinese characters), on a virtual X server.
#  1. With its database: the login appears, Enter logs in, the main window
#     "Varoke客户资源管理系统(CRM)" appears; "退出系统" and Yes end it with 0.
#  2. Without its database: the failure message appears, OK ends the program
#     with 0, no main window is shown and no database file is created.
# usage: smoke.sh <program binary> <shipped database>
set -euo pipefail
program=$1
database=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/Varoke 冒烟 XXXXXX")
trap 'rm -rf "$work"' EXIT

wait_window() { # name -> window id
    timeout 20 xdotool search --sync --onlyvisible --name "$1" | head -n 1
}
press() { # window key
    xdotool windowfocus --sync "$1" 2>/dev/null || true
    xdotool key --clearmodifiers "$2"
}
fail() { echo "FAIL: $*" >&2; exit 1; }

scenario_login() {
    mkdir -p "$work/ok/Data"
    cp "$program" "$work/ok/"
    cp "$database" "$work/ok/Data/Kesh_CRM.mdb"
    "$work/ok/$(basename "$program")" &
    pid=$!
    login=$(wait_window '^系统登录$') || fail "the login window did not appear"
    # The window may be mapped a moment before it takes keys: retry Enter.
    main=
    for _ in 1 2 3 4 5; do
        sleep 0.5
        press "$login" Return
        main=$(timeout 4 xdotool search --sync --onlyvisible --name '^Varoke客户资源管理系统\(CRM\)$' | head -n 1) && break
    done
    [ -n "$main" ] || fail "the main window did not appear after Enter"
    title=$(xdotool getwindowname "$main")
    [ "$title" = "Varoke客户资源管理系统(CRM)" ] || fail "main window title is '$title'"
    echo "main window: $title"
    # "退出系统" sits at (307..386, 0..61) in the button band.
    xdotool mousemove --window "$main" 345 30 click 1
    question=$(wait_window '^提示$') || fail "the exit question did not appear"
    sleep 0.5
    press "$question" Return
    status=0
    timeout 20 tail --pid="$pid" -f /dev/null || fail "the program did not end after Yes"
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || fail "exit code $status after leaving"
}

scenario_no_database() {
    mkdir -p "$work/none/Data"
    cp "$program" "$work/none/"
    "$work/none/$(basename "$program")" &
    pid=$!
    box=$(wait_window '^提示$') || fail "the connection failure message did not appear"
    if xdotool search --onlyvisible --name 'Varoke客户资源管理系统' >/dev/null 2>&1; then
        fail "a main window appeared without a database"
    fi
    sleep 0.5
    press "$box" Return
    status=0
    timeout 20 tail --pid="$pid" -f /dev/null || fail "the program did not end after the message"
    wait "$pid" || status=$?
    [ "$status" -eq 0 ] || fail "exit code $status without a database"
    [ ! -e "$work/none/Data/Kesh_CRM.mdb" ] || fail "an empty database file was created"
    echo "no database: message shown, exit code 0"
}

if [ -z "${VAROKE_SMOKE_IN_X:-}" ]; then
    export VAROKE_SMOKE_IN_X=1
    exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi
scenario_login
scenario_no_database
echo "smoke test passed"
