#include "Progress.h"

#include <QCoreApplication>
#include <QProgressDialog>

namespace {
ui_hooks::ProgressHook &progressHook()
{
    static ui_hooks::ProgressHook hook;
    return hook;
}
// How long the work may run before the window shows, and how often it lets
// the program handle its events.
constexpr int kShowAfterMs = 400;
constexpr int kEventsEveryMs = 40;
} // namespace

void ui_hooks::setProgressHook(ProgressHook hook)
{
    progressHook() = std::move(hook);
}

WorkProgress::WorkProgress(QWidget *owner, const QString &label, int total)
    : m_label(label), m_total(qMax(total, 1))
{
    m_sinceEvents.start();
    if (progressHook())
        return;
    m_dialog = new QProgressDialog(label, QStringLiteral("取消"), 0, m_total, owner);
    m_dialog->setObjectName(QStringLiteral("WorkProgress"));
    m_dialog->setWindowTitle(QStringLiteral("请稍候"));
    m_dialog->setWindowModality(Qt::ApplicationModal);
    m_dialog->setMinimumDuration(kShowAfterMs);
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->setValue(0);
}

WorkProgress::~WorkProgress()
{
    delete m_dialog.data();
}

bool WorkProgress::step(int done)
{
    if (m_cancelled)
        return false;
    if (progressHook()) {
        m_cancelled = !progressHook()(m_label, done, m_total);
        return !m_cancelled;
    }
    if (!m_dialog || m_sinceEvents.elapsed() < kEventsEveryMs)
        return true;
    m_sinceEvents.restart();
    m_dialog->setValue(qMin(done, m_total)); // shows the window once it is due
    // Until the window is up nothing may reach the other windows.
    if (m_dialog->isVisible())
        QCoreApplication::processEvents();
    m_cancelled = m_dialog->wasCanceled();
    return !m_cancelled;
}
