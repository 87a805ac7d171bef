#pragma once
// The wait cursor for work that holds up the window: shown while the guard
// lives, nestable.

class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

// Every database write shows the wait cursor while it runs: a write may wait
// for another program's lock (at most db::kBusyTimeoutMs).
void ShowWaitCursorDuringWrites();
