/*
 * Sets Qt's override cursor to the wait cursor for each WaitCursor's lifetime, and registers a
 * database write observer that hands back such a guard only on the GUI thread.
 */
#include "WaitCursor.h"

#include "Db.h"

#include <QCursor>
#include <QGuiApplication>
#include <QThread>

WaitCursor::WaitCursor()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

WaitCursor::~WaitCursor()
{
    QGuiApplication::restoreOverrideCursor();
}

void ShowWaitCursorDuringWrites()
{
    db::setWriteObserver([]() -> std::shared_ptr<void> {
        // The cursor belongs to the window thread.
        if (!qApp || QThread::currentThread() != qApp->thread())
            return nullptr;
        return std::make_shared<WaitCursor>();
    });
}
