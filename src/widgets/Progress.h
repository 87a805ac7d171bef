#pragma once
// The progress window of long work done on the window thread (an export, an
// import): it appears after a moment, keeps the program painting and
// answering between steps, and offers "取消".  While it is up the other
// windows take no input, so the data being worked on cannot change.

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <functional>

class QProgressDialog;
class QWidget;

class WorkProgress {
public:
    WorkProgress(QWidget *owner, const QString &label, int total);
    ~WorkProgress();
    WorkProgress(const WorkProgress &) = delete;
    WorkProgress &operator=(const WorkProgress &) = delete;

    // Shows how far the work is; false once the operator has cancelled.
    bool step(int done);
    bool wasCancelled() const { return m_cancelled; }

private:
    QString m_label;
    int m_total;
    bool m_cancelled = false;
    QPointer<QProgressDialog> m_dialog;
    QElapsedTimer m_sinceEvents;
};

namespace ui_hooks {
// While set, stands in for the progress window: told each step, returns
// false to cancel.
using ProgressHook = std::function<bool(const QString &label, int done, int total)>;
void setProgressHook(ProgressHook hook);
} // namespace ui_hooks
