#pragma once
// Long work (a backup, a restore, an import, an export, reading a large
// table, the duplicate keys) runs in a thread of its own, so that the
// windows keep painting.  LongWork::run holds up the window that started the
// work: a wait cursor at once, a progress window after a moment (so short
// work shows nothing), "取消" where the work can stop, and no input reaches
// any other window until the work has ended.  BackgroundWork goes on beside
// a window that stays usable.  Either way nothing thrown leaves the thread:
// LongWork::run throws it again in the window's thread, where `Guarded`
// reports it.
//
// The work must not touch widgets or record sets (they belong to the window
// thread) and opens its own database connections; within one work the
// waits for other programs' locks add up to at most db::kBusyTimeoutMs, as
// within one handler.

#include <QObject>
#include <QString>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class QThread;
class QWidget;

// Handed to the work, in its thread.
class WorkControl {
public:
    // Tells how far the work is (of the total given to LongWork::run);
    // false once the operator has cancelled: the work then stops as soon
    // as it can.
    bool step(int done);
    bool cancelled() const { return m_cancelled.load(std::memory_order_relaxed); }
    // Runs `check` in the window's thread, the work waiting meanwhile, and
    // throws here what it threw (only within LongWork::run).
    void onWindowThread(const std::function<void()> &check);

private:
    friend class LongWork;
    friend class BackgroundWork;
    WorkControl(QObject *relay, const QString &label, int total, bool hooked);
    void cancel() { m_cancelled.store(true, std::memory_order_relaxed); }

    QObject *m_relay; // lives in the window's thread
    QString m_label;
    int m_total;
    bool m_hooked;
    std::atomic<bool> m_cancelled{false};
    std::atomic<int> m_done{0};
};

class LongWork {
public:
    struct Options {
        int total = 0;            // what step() counts up to; 0: no measure, a moving bar
        bool cancellable = false; // offers "取消"
        QString title = QStringLiteral("请稍候");
        int showAfterMs = 400; // work that ends sooner shows no progress window
        // Called in the window's thread the moment the work ends, before
        // run() returns (which waits for any event loop opened meanwhile).
        std::function<void()> ended;
    };

    // Runs `work(WorkControl &)` off the window thread and returns its
    // result; the window goes on handling events meanwhile.  What the work
    // threw is thrown again here.
    template <class Work>
    static auto run(QWidget *owner, const QString &label, Work &&work, const Options &options = Options())
        -> std::invoke_result_t<Work &, WorkControl &>
    {
        using Result = std::invoke_result_t<Work &, WorkControl &>;
        if constexpr (std::is_void_v<Result>) {
            exec(owner, label, options, [&](WorkControl &control) { work(control); });
        } else {
            std::optional<Result> result;
            exec(owner, label, options, [&](WorkControl &control) { result.emplace(work(control)); });
            return std::move(*result);
        }
    }

private:
    static void exec(QWidget *owner, const QString &label, const Options &options,
                     const std::function<void(WorkControl &)> &work);
};

// Work that goes on while the operator goes on working: no progress window,
// no wait cursor.  `finished` comes in the thread that started it.
// Destroying it cancels the work and waits for its end.
class BackgroundWork : public QObject {
    Q_OBJECT
public:
    explicit BackgroundWork(QObject *parent = nullptr);
    ~BackgroundWork() override;

    // Starts `work` in a thread of its own, at low priority; once only.
    void start(std::function<void(WorkControl &)> work);
    // True once `finished` has been sent.
    bool isFinished() const { return m_finished; }
    // What the work threw; null when it ended normally.
    std::exception_ptr error() const { return m_error; }
    // How long the work ran, in milliseconds.
    double elapsedMs() const { return m_elapsedMs; }

signals:
    void finished();

private:
    std::unique_ptr<WorkControl> m_control;
    std::unique_ptr<QThread> m_thread;
    std::exception_ptr m_error;
    double m_elapsedMs = 0;
    bool m_finished = false;
};

namespace ui_hooks {
// While set, stands in for the progress window of LongWork::run: told each
// step in the window's thread (the work waits for the answer), returns false
// to cancel.
using ProgressHook = std::function<bool(const QString &label, int done, int total)>;
void setProgressHook(ProgressHook hook);
} // namespace ui_hooks
