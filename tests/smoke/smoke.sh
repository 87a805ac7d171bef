#!/usr/bin/env bash
# End to end: the real program binary in a fresh program folder (a path with
# blanks and Chinese characters), on a virtual X server.
#  1. Installed there with `cmake --install` (the program and its database):
#     the login appears, Enter logs in, the main window
#     "Varoke客户资源管理系统(CRM)" appears; "退出系统" and Yes end it with 0.
#  2. Without its database: the failure message appears, OK ends the program
#     with 0, no main window is shown and no database file is created.
# The program runs on the virtual X server whatever QT_QPA_PLATFORM says
# (offscreen windows are invisible to xdotool), and a program this script
# started never outlives it, whether a step fails or not.
# usage: smoke.sh <build folder>
set -euo pipefail
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/Varoke 冒烟 XXXXXX")
started=()
cleanup() {
    local p
    for p in "${started[@]}"; do
        if kill -0 "$p" 2>/dev/null; then
            kill "$p" 2>/dev/null || true
            for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$p" 2>/dev/null || break; sleep 0.2; done
            kill -9 "$p" 2>/dev/null || true
        fi
        wait "$p" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

start() { # program -> pid
    env -u QT_QPA_PLATFORM "$1" &
    pid=$!
    started+=("$pid")
}

wait_window() { # name -> window id
    timeout 20 xdotool search --sync --onlyvisible --name "$1" | head -n 1
}
press() { # window key
    xdotool windowfocus --sync "$1" 2>/dev/null || true
    xdotool key --clearmodifiers "$2"
}
fail() { echo "FAIL: $*" >&2; exit 1; }

scenario_login() {
    cmake --install "$build" --prefix "$work/ok" >/dev/null
    start "$work/ok/VarokeCRM"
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
    started=() # ended and reaped: nothing left to end
    [ "$status" -eq 0 ] || fail "exit code $status after leaving"
}

scenario_no_database() {
    mkdir -p "$work/none/Data"
    cp "$build/VarokeCRM" "$work/none/"
    start "$work/none/VarokeCRM"
    box=$(wait_window '^提示$') || fail "the connection failure message did not appear"
    if xdotool search --onlyvisible --name 'Varoke客户资源管理系统' >/dev/null 2>&1; then
        fail "a main window appeared without a database"
    fi
    sleep 0.5
    press "$box" Return
    status=0
    timeout 20 tail --pid="$pid" -f /dev/null || fail "the program did not end after the message"
    wait "$pid" || status=$?
    started=() # ended and reaped: nothing left to end
    [ "$status" -eq 0 ] || fail "exit code $status without a database"
    [ ! -e "$work/none/Data/Kesh_CRM.mdb" ] || fail "an empty database file was created"
    grep -q "varoke.db warning: start-up open failed" "$work/none/Data/varoke.log" ||
        fail "the failed opening left no trace in Data/varoke.log"
    echo "no database: message shown, exit code 0, failure logged"
}

if [ -z "${VAROKE_SMOKE_IN_X:-}" ]; then
    export VAROKE_SMOKE_IN_X=1
    exec xvfb-run -a -s "-screen 0 1280x800x24" "$0" "$@"
fi
scenario_login
scenario_no_database
echo "smoke test passed"
