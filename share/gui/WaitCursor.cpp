/*
 * Sets the application-wide wait cursor for each WaitCursor's lifetime, and registers a db write
 * observer that creates one.
 */
#include "WaitCursor.h"

#include "Db.h"

#include <QCursor>
#include <QGuiApplication>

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
    db::setWriteObserver([] { return std::make_shared<WaitCursor>(); });
}
