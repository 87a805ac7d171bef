#include "LongWork.h"

#include "Db.h"
#include "WaitCursor.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <QWindow>

namespace {

ui_hooks::ProgressHook &progressHook()
{
    static ui_hooks::ProgressHook hook;
    return hook;
}

// How often the progress window shows how far the work is.
constexpr int kUpdateEveryMs = 50;

// Runs `call` in the thread of `relay` and waits for it; what it threw is
// thrown again in the calling thread, so nothing crosses the event loop.
void callOnThreadOf(QObject *relay, const std::function<void()> &call)
{
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        relay,
        [&] {
            try {
                call();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error)
        std::rethrow_exception(error);
}

// While long work holds up the windows, what the operator does reaches only
// its progress window: the data being worked on cannot change, and the
// work cannot be started twice.  Before the progress window is up (and
// with the test hook, when there is none) nothing reaches any window.
class InputBlock : public QObject {
public:
    InputBlock() { qApp->installEventFilter(this); }
    ~InputBlock() override { qApp->removeEventFilter(this); }
    void allow(QWidget *window) { m_allowed = window; }

protected:
    bool eventFilter(QObject *target, QEvent *event) override
    {
        if (!isInput(event))
            return false;
        if (!m_allowed)
            return true;
        if (auto *w = qobject_cast<QWidget *>(target))
            return w != m_allowed && !m_allowed->isAncestorOf(w);
        if (auto *window = qobject_cast<QWindow *>(target))
            return window != m_allowed->windowHandle();
        return false;
    }

private:
    static bool isInput(const QEvent *event)
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease: return true;
        case QEvent::Close: // the window system's close box; code may still close
            return event->spontaneous();
        default: return false;
        }
    }
    QPointer<QWidget> m_allowed;
};

// The progress window: shown by LongWork's own timer, closed by the work's
// end alone.  Without "取消" neither Esc nor the close box puts it away.
class WorkDialog : public QProgressDialog {
public:
    WorkDialog(QWidget *owner, const QString &label, const LongWork::Options &options)
        : QProgressDialog(label, options.cancellable ? QStringLiteral("取消") : QString(), 0, qMax(options.total, 0),
                          owner),
          m_cancellable(options.cancellable)
    {
        setObjectName(QStringLiteral("WorkProgress"));
        setWindowTitle(options.title);
        if (!m_cancellable)
            setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        setWindowModality(Qt::ApplicationModal);
        setAutoClose(false);
        setAutoReset(false);
        // Not the dialog's own timing: it would show itself after a while.
        setMinimumDuration(24 * 3600 * 1000);
        setMinimumWidth(360);
        m_bar = findChild<QProgressBar *>();
    }
    // Straight to the bar: QProgressDialog::setValue runs the event loop.
    void showDone(int done)
    {
        if (m_bar && m_bar->maximum() > 0)
            m_bar->setValue(qBound(0, done, m_bar->maximum()));
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        event->ignore();
        reject();
    }
    void reject() override
    {
        if (m_cancellable && !wasCanceled())
            emit canceled();
    }

private:
    bool m_cancellable;
    QPointer<QProgressBar> m_bar;
};

} // namespace

void ui_hooks::setProgressHook(ProgressHook hook)
{
    progressHook() = std::move(hook);
}

WorkControl::WorkControl(QObject *relay, const QString &label, int total, bool hooked)
    : m_relay(relay), m_label(label), m_total(total), m_hooked(hooked)
{
}

bool WorkControl::step(int done)
{
    m_done.store(done, std::memory_order_relaxed);
    if (cancelled())
        return false;
    if (m_hooked) {
        bool goOn = true;
        callOnThreadOf(m_relay, [&] {
            if (const ui_hooks::ProgressHook hook = progressHook())
                goOn = hook(m_label, done, m_total);
        });
        if (!goOn)
            cancel();
    }
    return !cancelled();
}

void WorkControl::onWindowThread(const std::function<void()> &check)
{
    if (!m_relay)
        throw DbError(QStringLiteral("后台工作不能在窗口线程中运行检查。"));
    callOnThreadOf(m_relay, check);
}

void LongWork::exec(QWidget *owner, const QString &label, const Options &options,
                    const std::function<void(WorkControl &)> &work)
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    QObject relay;
    const bool hooked = bool(progressHook());
    WorkControl control(&relay, label, options.total, hooked);
    std::exception_ptr error;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        db::LockWaitBudget lockWaits; // one operator action, as in a handler
        try {
            work(control);
        } catch (...) { // nothing may leave the thread
            error = std::current_exception();
        }
    }));

    std::optional<WaitCursor> cursor(std::in_place);
    std::optional<InputBlock> block(std::in_place);
    // Made only when due: short work is spared building a window.
    QPointer<WorkDialog> dialog;
    QPointer<QWidget> dialogOwner(owner);
    QTimer showLater, update;
    showLater.setSingleShot(true);
    QObject::connect(&showLater, &QTimer::timeout, &relay, [&] {
        dialog = new WorkDialog(dialogOwner, label, options);
        QObject::connect(dialog.data(), &QProgressDialog::canceled, &relay, [&control] { control.cancel(); });
        block->allow(dialog);
        dialog->showDone(control.m_done.load(std::memory_order_relaxed));
        dialog->show();
        update.start(kUpdateEveryMs);
    });
    QObject::connect(&update, &QTimer::timeout, &relay, [&] {
        if (dialog)
            dialog->showDone(control.m_done.load(std::memory_order_relaxed));
    });
    if (!hooked)
        showLater.start(qMax(options.showAfterMs, 0));

    QEventLoop loop;
    // The windows are free again the moment the work ends, also when an
    // event loop opened meanwhile still runs above this one.
    QObject::connect(thread.get(), &QThread::finished, &loop, [&] {
        showLater.stop();
        update.stop();
        delete dialog.data();
        block.reset();
        cursor.reset();
        if (options.ended) {
            try {
                options.ended();
            } catch (...) { // nothing may cross the event loop
            }
        }
        loop.quit();
    });
    thread->start();
    loop.exec();
    thread->wait();
    if (error)
        std::rethrow_exception(error);
}

BackgroundWork::BackgroundWork(QObject *parent) : QObject(parent) {}

BackgroundWork::~BackgroundWork()
{
    if (m_thread) {
        m_control->cancel();
        m_thread->wait();
    }
}

void BackgroundWork::start(std::function<void(WorkControl &)> work)
{
    if (m_thread)
        return;
    m_control.reset(new WorkControl(nullptr, QString(), 0, false));
    // The work keeps what it makes in what it captured: members of a class
    // derived from this one are gone before this destructor waits.
    m_thread.reset(QThread::create([this, work = std::move(work)] {
        QElapsedTimer clock;
        clock.start();
        db::LockWaitBudget lockWaits;
        try {
            work(*m_control);
        } catch (...) { // nothing may leave the thread
            m_error = std::current_exception();
        }
        m_elapsedMs = double(clock.nsecsElapsed()) / 1e6;
    }));
    connect(m_thread.get(), &QThread::finished, this, [this] {
        m_finished = true;
        emit finished();
    });
    m_thread->start(QThread::LowPriority);
}
