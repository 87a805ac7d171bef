// Long work: off the window thread, with a wait cursor, a progress window
// that comes only for work that lasts, "取消", errors brought back to the
// window thread, input held off the other windows, and work that goes on
// beside a window.

#include "GuiFixture.h"
#include "LongWork.h"
#include "TestRegistry.h"

#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <QVBoxLayout>
#include <atomic>
#include <stdexcept>

namespace {

// Runs `poll` every 10 ms on the window thread while it lives.
struct Poller {
    explicit Poller(std::function<void()> poll)
    {
        QObject::connect(&timer, &QTimer::timeout, std::move(poll));
        timer.start(10);
    }
    QTimer timer;
};

QProgressDialog *shownProgress(QWidget *owner)
{
    auto *dialog = owner->findChild<QProgressDialog *>(QStringLiteral("WorkProgress"));
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

// Work that steps until cancelled or released (at most 10 s).
struct Waiting {
    std::atomic<bool> release{false};
    std::atomic<bool> sawCancel{false};
    void operator()(WorkControl &work)
    {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; !release && clock.elapsed() < 10000; ++i) {
            if (!work.step(i % 100)) {
                sawCancel = true;
                return;
            }
            QThread::msleep(5);
        }
    }
};

} // namespace

class TestLongWork : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> owner;

private slots:
    void init()
    {
        owner = std::make_unique<QWidget>();
        owner->show();
    }
    void cleanup() { owner.reset(); }

    // Short work: its result comes back, it ran in another thread, the
    // window went on handling events with the wait cursor up, and no
    // progress window came.
    void shortWorkRunsBesideAnAnsweringWindow()
    {
        int ticks = 0;
        bool waitCursor = false, progressShown = false;
        Poller poll([&] {
            ++ticks;
            waitCursor = waitCursor
                         || (QApplication::overrideCursor()
                             && QApplication::overrideCursor()->shape() == Qt::WaitCursor);
            progressShown = progressShown || shownProgress(owner.get());
        });
        QThread *workThread = nullptr;
        const QString result = LongWork::run(owner.get(), "短的工作", [&](WorkControl &) {
            workThread = QThread::currentThread();
            QThread::msleep(150);
            return QStringLiteral("结果");
        });
        QCOMPARE(result, QString("结果"));
        QVERIFY(workThread && workThread != qApp->thread());
        QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks)));
        QVERIFY(waitCursor);
        QVERIFY(!progressShown);
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(!owner->findChild<QProgressDialog *>());
    }

    // Work that lasts shows its progress window after a moment: with
    // "取消" when the work can stop (a click stops it), without it when it
    // cannot (Esc and the close box do not put the window away then).
    void progressWindowAfterAMoment_data()
    {
        QTest::addColumn<bool>("cancellable");
        QTest::newRow("can stop") << true;
        QTest::newRow("cannot stop") << false;
    }
    void progressWindowAfterAMoment()
    {
        QFETCH(bool, cancellable);
        Waiting work;
        QString label, title, button;
        bool stayedUp = false, seen = false;
        QElapsedTimer clock;
        Poller poll([&] {
            QProgressDialog *dialog = shownProgress(owner.get());
            if (!dialog || seen)
                return;
            seen = true;
            label = dialog->labelText();
            title = dialog->windowTitle();
            QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
            QVERIFY(clock.elapsed() >= 300);
            auto *cancel = dialog->findChild<QPushButton *>();
            button = cancel ? cancel->text() : QString();
            if (cancel) {
                QTest::mouseClick(cancel, Qt::LeftButton);
                return;
            }
            QTest::keyClick(dialog, Qt::Key_Escape);
            dialog->close();
            stayedUp = dialog->isVisible();
            work.release = true;
        });
        LongWork::Options options;
        options.cancellable = cancellable;
        options.total = 100;
        clock.start();
        LongWork::run(owner.get(), "正在做一件长的工作……", std::ref(work), options);
        QVERIFY(seen);
        QCOMPARE(label, QString("正在做一件长的工作……"));
        QCOMPARE(title, QString("请稍候"));
        QCOMPARE(button, cancellable ? QString("取消") : QString());
        QCOMPARE(work.sawCancel.load(), cancellable);
        QCOMPARE(stayedUp, !cancellable);
        QVERIFY(!owner->findChild<QProgressDialog *>());
        QVERIFY(!QApplication::overrideCursor());
    }

    // What the work throws, or a check it runs in the window thread, comes
    // back in the window thread and is reported the usual way.
    void errorsComeBackToTheWindowThread_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("box");
        QTest::newRow("database error in the work")
            << "work"
            << "错误|磁盘空间已满，本次修改没有保存。请释放磁盘空间后再试。\n详细信息：full";
        QTest::newRow("other failure in the work") << "other"
                                                   << "错误|坏了";
        QTest::newRow("check in the window thread") << "check"
                                                    << "错误|列表变了";
    }
    void errorsComeBackToTheWindowThread()
    {
        QFETCH(QString, where);
        QFETCH(QString, box);
        QThread *checkThread = nullptr;
        bool after = false;
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        Guarded(owner.get(), [&] {
            LongWork::run(owner.get(), "会失败的工作", [&](WorkControl &work) {
                if (where == "work")
                    throw DbError(13, "full"); // SQLITE_FULL
                if (where == "other")
                    throw std::runtime_error("坏了");
                work.onWindowThread([&] {
                    checkThread = QThread::currentThread();
                    throw DbError(QStringLiteral("列表变了"));
                });
                after = true; // not reached
            });
        });
        QCOMPARE(boxes.seen(), QStringList{box});
        QVERIFY(!after);
        if (where == "check")
            QCOMPARE(checkThread, qApp->thread());
        QVERIFY(!QApplication::overrideCursor());
    }

    // While the work runs no click or key reaches another window (the data
    // it works on cannot change, nor can it be started twice); afterwards
    // they do again.
    void inputReachesNoOtherWindowMeanwhile()
    {
        QWidget other;
        auto *layout = new QVBoxLayout(&other);
        auto *button = new QPushButton("再来一次", &other);
        auto *edit = new QLineEdit(&other);
        layout->addWidget(button);
        layout->addWidget(edit);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        int clicks = 0;
        connect(button, &QPushButton::clicked, [&] { ++clicks; });

        Waiting work;
        int tries = 0;
        Poller poll([&] {
            QTest::mouseClick(button, Qt::LeftButton);
            QTest::keyClicks(edit, "ab");
            if (++tries == 5)
                work.release = true;
        });
        LongWork::run(owner.get(), "工作", std::ref(work));
        poll.timer.stop();
        QVERIFY(tries >= 5);
        QCOMPARE(clicks, 0);
        QCOMPARE(edit->text(), QString());

        QTest::mouseClick(button, Qt::LeftButton);
        QTest::keyClicks(edit, "ab");
        QCOMPARE(clicks, 1);
        QCOMPARE(edit->text(), QString("ab"));
    }

    // The tests' stand-in for the progress window is asked at each step, in
    // the window thread, while the work waits; "no" cancels.
    void theHookAnswersEachStep()
    {
        struct Step {
            QString label;
            int done, total;
            bool windowThread;
        };
        QList<Step> steps;
        ui_hooks::setProgressHook([&](const QString &label, int done, int total) {
            steps << Step{label, done, total, QThread::currentThread() == qApp->thread()};
            return steps.size() < 3;
        });
        QList<bool> answers;
        LongWork::Options options;
        options.total = 10;
        options.cancellable = true;
        LongWork::run(
            owner.get(), "逐步",
            [&](WorkControl &work) {
                for (int i = 1; i <= 5; ++i)
                    answers << work.step(i);
            },
            options);
        ui_hooks::setProgressHook({});
        QCOMPARE(answers, (QList<bool>{true, true, false, false, false}));
        QCOMPARE(steps.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(steps[i].label, QString("逐步"));
            QCOMPARE(steps[i].done, i + 1);
            QCOMPARE(steps[i].total, 10);
            QVERIFY(steps[i].windowThread);
        }
        QVERIFY(!owner->findChild<QProgressDialog *>());
    }

    // Work beside a window: no wait cursor, `finished` in the window
    // thread with what the work threw; destroyed early, it stops the work
    // and waits for it.
    void backgroundWork()
    {
        {
            BackgroundWork work;
            QSignalSpy finished(&work, &BackgroundWork::finished);
            bool cursor = true;
            work.start([&](WorkControl &) {
                QThread::msleep(50);
                throw DbError(QStringLiteral("读不出来"));
            });
            cursor = QApplication::overrideCursor() != nullptr;
            QVERIFY(!work.isFinished());
            QVERIFY(finished.wait(5000));
            QVERIFY(!cursor);
            QVERIFY(work.isFinished());
            QVERIFY(work.elapsedMs() >= 40);
            try {
                std::rethrow_exception(work.error());
            } catch (const DbError &e) {
                QCOMPARE(e.message(), QString("读不出来"));
            }
        }
        auto waiting = std::make_shared<Waiting>();
        QElapsedTimer clock;
        {
            BackgroundWork work;
            work.start([waiting](WorkControl &control) { (*waiting)(control); });
            QTest::qWait(50);
            clock.start();
        }
        QVERIFY(waiting->sawCancel);
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed()))); // not the work's 10 s
    }
};
VAROKE_REGISTER_TEST(TestLongWork)

#include "gui_longwork.moc"
