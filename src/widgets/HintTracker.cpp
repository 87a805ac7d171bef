/*
 * Reports the hint under the mouse: one tracker, created on first use, filters every Enter and
 * Leave event in the application, takes the tooltip of the control or its nearest parent, and
 * emits hintChanged only when that text differs from the last one sent.
 */
#include "HintTracker.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

HintTracker *HintTracker::instance()
{
    static HintTracker *tracker = [] {
        auto *t = new HintTracker(qApp);
        qApp->installEventFilter(t);
        return t;
    }();
    return tracker;
}

QString HintTracker::hintOf(const QWidget *widget)
{
    // The walk stops at the window, so a dialog never shows its owner's hint; a null widget yields
    // an empty string.
    for (const QWidget *w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (!w->toolTip().isEmpty())
            return w->toolTip();
    return {};
}

bool HintTracker::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::Enter || type == QEvent::Leave) && watched->isWidgetType()) {
        const auto *w = static_cast<QWidget *>(watched);
        // Leaving a control puts the mouse back over its parent.
        const QString hint = type == QEvent::Enter ? hintOf(w) : hintOf(w->isWindow() ? nullptr : w->parentWidget());
        if (hint != m_last) {
            m_last = hint;
            emit hintChanged(hint);
        }
    }
    return false;
}
