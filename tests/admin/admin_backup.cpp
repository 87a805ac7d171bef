// The backup window, on the database file and on a server (team mode): dated
// copies of the same file format either way, the boxes of a backup or a
// restore that succeeds or fails, the right a restore needs, its progress
// while the work waits, and the shared connection closed while the window is
// open and opened again after.  What a backup and a restore do with the
// database itself is tested through the engine: tests/core/core_restore.cpp.

#include "DM.h"
#include "GuiFixture.h"
#include "RecordSet.h"
#include "RestoreFiles.h"
#include "Routines.h"
#include "TestRegistry.h"
#include "Ut_BackUpRecover.h"
#include "Ut_CustomManage.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSqlQuery>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

// A query on the shared connection, as any list of the program runs it.
QStringList sharedRows(const QString &sql, const QString &field)
{
    // Goes through the program's shared connection, unlike the folder() queries, so a result
    // proves that connection is open again.
    RecordSet set;
    set.setSql(sql);
    set.open();
    set.fetchAll();
    return fieldValues(&set, field);
}

// Opens the backup window as the main window does and runs `work` once its
// opening compaction is done; closed afterwards.
void withBackupWindow(const std::function<void(TFrm_BackUpRecover *)> &work)
{
    // The window is created and run modal as the main window runs it; work runs inside its modal
    // loop.
    QVERIFY(withModal<TFrm_BackUpRecover>([] { (new TFrm_BackUpRecover)->exec(); },
                                          [&](TFrm_BackUpRecover *w) {
                                              // The window compacts the database as it opens. work
                                              // waits up to 20000 ms for isBusy() to clear, so it
                                              // never runs under the compaction.
                                              QTRY_VERIFY_WITH_TIMEOUT(!w->isBusy(), 20000);
                                              work(w);
                                          }));
}

// A backup's file name: a four-digit year, a month and a day, an underscore, six digits of time,
// then .mdb.
const QRegularExpression kBackupName(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}_\\d{6}\\.mdb$"));
// The same stamp after 恢复前_, naming the copy of the replaced database that a restore keeps.
const QRegularExpression kKeptName(QStringLiteral("^恢复前_\\d{4}-\\d{2}-\\d{2}_\\d{6}\\.mdb$"));

} // namespace

// Drives the backup window on both storages, each case with a fresh Session. The window closes the
// shared connection while it is open, which cases check by querying that connection again
// afterwards.
class TestBackUpRecover : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session;
    // The default backup folder, backupData under the program's folder; it does not exist until a
    // first backup makes it.
    QString backupFolder;

    // Picks a file for the restore through the window's "浏览".
    void choose(QPushButton *browse, const QString &path, const QString &expectedCaption)
    {
        QString caption;
        // The hook stands in for the dialog: it records the caption asked for and answers path. An
        // empty path acts as a cancelled dialog.
        ui_hooks::setChooserHook([&](const QString &c) {
            caption = c;
            return path;
        });
        QTest::mouseClick(browse, Qt::LeftButton);
        // Cleared at once, so later clicks in the case are not answered with this path.
        ui_hooks::setChooserHook(nullptr);
        QCOMPARE(caption, expectedCaption);
    }
    // Makes a backup through the window; its file.
    QString backUp(TFrm_BackUpRecover *w)
    {
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        // The new file is found by comparing the folder's entries before and after the click. The
        // result is empty when the box differs or when not exactly one entry appeared.
        const QStringList before = entries(w->RzEd_BackUpPath->text());
        QTest::mouseClick(w->RzBit_BackUP, Qt::LeftButton);
        if (boxes.seen() != QStringList{"VarokeCRM|备份成功!!"})
            return {};
        QStringList added = entries(w->RzEd_BackUpPath->text());
        for (const QString &e : before)
            added.removeAll(e);
        return added.size() == 1 ? w->RzEd_BackUpPath->text() + "/" + added.first() : QString();
    }
    bool onServer() const { return session->folder.storage() == TestFolder::Server; }
    void addPadding()
    {
        // Rows written and deleted again leave free pages for a compaction to
        // drop.  (A server keeps its own tables in order: nothing to compact.)
        if (onServer())
            return;
        session->folder.exec("create table Padding(x)");
        // 3000 rows of 200 random bytes, about 600 KB, dropped at once so that the file keeps free
        // pages.
        session->folder.exec("with recursive n(i) as (select 1 union all select i+1 from n where i<3000) "
                             "insert into Padding select randomblob(200) from n");
        session->folder.exec("drop table Padding");
    }

private slots:
    // Every case runs on the database file and on a server (team mode).
    void initTestCase_data() { addStorageRows(); }
    void init()
    {
        session = std::make_unique<Session>(QStringLiteral("测试员"), storageOfGlobalRow());
        backupFolder = session->folder.appPath() + "backupData";
        // A static of the window class, set again in every case because the waiting case sets it
        // to 0.
        TFrm_BackUpRecover::iProgressDelay = 400;
    }
    void cleanup()
    {
        // Cleared here too, for a case that stopped before its own reset.
        ui_hooks::setChooserHook(nullptr);
        session.reset();
    }

    void opensWithTheConnectionClosedCompactsAndReopensOnClose()
    {
        session->folder.addCustomer("K1", "开窗前客户");
        addPadding();
        // On the file storage, free pages must exist before opening, or the compaction check below
        // would prove nothing.
        QVERIFY(onServer() || session->folder.scalar("pragma freelist_count").toInt() > 0);
        const qint64 sizeBefore = QFileInfo(session->folder.dbFile()).size();
        ManagerHost host;
        // The manager's customer dataset is open before, and must be closed while the backup
        // window is open.
        QVERIFY(host.manager->Ado_CustomInfo->isOpen());
        withBackupWindow([&](TFrm_BackUpRecover *w) {
            QVERIFY(!frm_DM->isConnected());
            QVERIFY(!host.manager->Ado_CustomInfo->isOpen());
            QCOMPARE(w->windowTitle(), QString());
            QCOMPARE(w->Label1->text(), QString("数据备份、恢复管理"));
            QVERIFY(!w->Panel2->isVisible());
            QVERIFY(w->isMaximized());
            QCOMPARE(w->RzPageControl1->currentIndex(), 0);
            QCOMPARE(w->RzPageControl1->tabText(0), QString("数据备份"));
            QCOMPARE(w->RzPageControl1->tabText(1), QString("数据恢复"));
            QCOMPARE(w->RzEd_BackUpPath->text(), backupFolder);
            QVERIFY(!QFileInfo::exists(backupFolder)); // made by the first backup
            QVERIFY(w->RzEd_BackUpPath->isReadOnly());
            QVERIFY(w->RzEd_Recover->isReadOnly());
            QCOMPARE(w->RzEd_Recover->text(), QString());
            QCOMPARE(w->RzBit_OpenPath->toolTip(), QString("选择备份路径"));
            QCOMPARE(w->RzBit_BackUP->toolTip(), QString("开始备份数据"));
            QCOMPARE(w->RzBit_OpenFile->toolTip(), QString("选择恢复文件"));
            QCOMPARE(w->RzBit_Recover->text(), QString("恢复数据"));
            QVERIFY(w->RzBit_BackUP->font().bold());
            if (!onServer()) { // compacted on opening
                QCOMPARE(session->folder.scalar("pragma freelist_count").toInt(), 0);
                QVERIFY(QFileInfo(session->folder.dbFile()).size() < sizeBefore);
            }
        });
        // The connection is back once the window closes: a read and a write through the shared
        // connection both succeed.
        QVERIFY(frm_DM->isConnected());
        QCOMPARE(sharedRows("select CustomName from T_CustomInfo where CustomCode='K1'", "CustomName"),
                 QStringList{"开窗前客户"});
        QVERIFY(RunSQL(sConnStr, "update T_CustomInfo set CustomName='又改了' where CustomCode='K1'"));
    }

    void backupWritesADatedCompactedCopy()
    {
        session->folder.addCustomer("B1", "备份客户");
        addPadding();
        withBackupWindow([&](TFrm_BackUpRecover *w) {
            // One second of slack, since the name carries only whole seconds.
            const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
            const QString file = backUp(w);
            QVERIFY(!file.isEmpty());
            const QString name = QFileInfo(file).fileName();
            QVERIFY2(kBackupName.match(name).hasMatch(), qPrintable(name));
            // left(17) is the stamp: 10 characters of date, 1 underscore and 6 of time.
            const QDateTime stamp = QDateTime::fromString(name.left(17), "yyyy-MM-dd_HHmmss");
            // before is cut to whole seconds, so a name written in that same second still compares
            // as not earlier.
            QVERIFY(stamp >= before.addMSecs(-before.time().msec()) && stamp <= QDateTime::currentDateTime());
            QCOMPARE(scalarOfFile(file, "select CustomName from T_CustomInfo where CustomCode='B1'").toString(),
                     QString("备份客户"));
            // The copy has no free pages, even though the padding left some in the live file.
            QCOMPARE(scalarOfFile(file, "pragma freelist_count").toInt(), 0);
            QCOMPARE(scalarOfFile(file, "pragma integrity_check").toString(), QString("ok"));
            QCOMPARE(entries(backupFolder), QStringList{name}); // no temporary file left behind
        });
    }

    // The folder comes from the chooser; its name must not change what the
    // copy statement does.
    void backupGoesToTheChosenFolder()
    {
        // A quote and SQL text in the folder name; afterwards both the copy and the live database
        // must still hold T_CustomInfo.
        const QString folder = session->folder.appPath() + "it's 备份'); drop table T_CustomInfo; --";
        QVERIFY(QDir().mkpath(folder));
        withBackupWindow([&](TFrm_BackUpRecover *w) {
            choose(w->RzBit_OpenPath, folder, "选择备份路径");
            QCOMPARE(w->RzEd_BackUpPath->text(), folder);
            const QString file = backUp(w);
            QVERIFY(!file.isEmpty());
            // The file lands in the chosen folder, and the default folder is never made.
            QCOMPARE(QFileInfo(file).absolutePath(), QFileInfo(folder).absoluteFilePath());
            QVERIFY(!QFileInfo::exists(backupFolder));
            QVERIFY(scalarOfFile(file, "select count(*) from T_CustomInfo").isValid());
            QVERIFY(session->folder.scalar("select count(*) from T_CustomInfo").isValid());
            // A cancelled chooser changes nothing.
            choose(w->RzBit_OpenPath, QString(), "选择备份路径");
            QCOMPARE(w->RzEd_BackUpPath->text(), folder);
        });
    }

    // `reason`: the line under "备份失败!".
    void failedBackupSaysSoAndLeavesNoFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        const QString noFolder = QStringLiteral("文件夹不存在，文件没有保存。请换一个文件夹。");
        QTest::newRow("parent folder missing") << "no parent" << noFolder;
        QTest::newRow("a file where the folder should be") << "file" << noFolder;
        QTest::newRow("the backup's name taken by a folder")
            << "name taken" << QStringLiteral("这个名字是一个文件夹，文件没有保存。请换一个文件名。");
    }
    void failedBackupSaysSoAndLeavesNoFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        // no parent puts the folder under a missing folder; file puts a plain file at the folder's
        // path; name taken fills the folder with directories under every name the backup could
        // give.
        QString folder = backupFolder;
        if (kind == "no parent")
            folder = session->folder.appPath() + "没有/backupData";
        if (kind == "file") {
            QFile f(folder);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        if (kind == "name taken") {
            QVERIFY(QDir().mkdir(folder));
            // Every name the next seconds can give is taken by a folder.
            for (int s = 0; s < 30; ++s)
                QVERIFY(QDir().mkdir(folder + "/"
                                     + QDateTime::currentDateTime().addSecs(s).toString("yyyy-MM-dd_HHmmss") + ".mdb"));
        }
        // Entries of both the program's folder and the target, to show that nothing was added or
        // left behind.
        const QStringList before = entries(session->folder.appPath()) + entries(folder);
        withBackupWindow([&](TFrm_BackUpRecover *w) {
            // A folder under a missing parent is only reachable through the chooser.
            if (kind == "no parent")
                choose(w->RzBit_OpenPath, folder, "选择备份路径");
            // The live database must be byte for byte the same after the failure.
            const QByteArray db = fileHash(session->folder.dbFile());
            BoxRecorder boxes;
            boxes.answer(QMessageBox::Ok);
            QTest::mouseClick(w->RzBit_BackUP, Qt::LeftButton);
            QCOMPARE(boxes.seen(), QStringList{"错误|备份失败!\n" + reason});
            QCOMPARE(boxes.calls()[0].icon, QMessageBox::Critical);
            // The error box is owned by the backup window.
            QCOMPARE(boxes.calls()[0].owner.data(), w);
            QCOMPARE(entries(session->folder.appPath()) + entries(folder), before);
            QCOMPARE(fileHash(session->folder.dbFile()), db);
        });
        // Even after a failed backup, the shared connection reopens when the window closes.
        QVERIFY(frm_DM->isConnected());
    }

    // A backup that has to wait for the database: the window keeps painting
    // and shows its progress, cannot be closed under the work, and a backup
    // of the same second stays whole under its name until the new one is.
    void backupThatWaitsKeepsTheWindowAliveAndTheOldFileWhole()
    {
        if (onServer())
            QSKIP("another program's lock on the database file");
        // No delay, so the progress dialog shows during the short wait.
        TFrm_BackUpRecover::iProgressDelay = 0;
        QVERIFY(QDir().mkdir(backupFolder));
        withBackupWindow([&](TFrm_BackUpRecover *w) {
            QStringList names;
            // Placeholder files named for this second and the next four. Whichever second the
            // backup stamps, its name is already taken by a file holding the placeholder text.
            for (int s = 0; s < 5; ++s) {
                const QString name = backupFolder + "/"
                                     + QDateTime::currentDateTime().addSecs(s).toString("yyyy-MM-dd_HHmmss") + ".mdb";
                QFile f(name);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write("the first backup of this second");
                names << name;
            }
            sqlite3 *lock = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(session->folder.dbFile()).constData(), &lock), SQLITE_OK);
            // A separate connection holds an exclusive transaction, so the backup must wait until
            // it ends.
            QCOMPARE(sqlite3_exec(lock, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);

            int ticks = 0;
            bool progressShown = false, waitCursor = false, oldFilesWhole = true, closeRefused = false;
            // The click blocks while the backup runs. This timer keeps firing meanwhile and
            // samples the window's state every 20 ms; the tick count below proves that it did.
            QTimer timer;
            timer.setInterval(20);
            QObject::connect(&timer, &QTimer::timeout, [&] {
                ++ticks;
                if (auto *p = w->findChild<QProgressDialog *>();
                    p && p->isVisible() && p->labelText() == "正在备份数据，请稍候……")
                    progressShown = true;
                if (QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor)
                    waitCursor = true;
                // While the database is locked the backup cannot be done:
                // the file of this second must still be the first one, whole.
                for (const QString &n : names)
                    oldFilesWhole = oldFilesWhole
                                    && (!lock
                                        || fileHash(n)
                                               == QCryptographicHash::hash("the first backup of this second",
                                                                           QCryptographicHash::Sha256));
                // About 100 ms in, a close attempt must leave the window visible.
                if (ticks == 5) {
                    w->close();
                    closeRefused = w->isVisible();
                }
                // After about 300 ms the lock is released, so the backup can finish.
                if (ticks == 15 && lock) {
                    sqlite3_exec(lock, "rollback", nullptr, nullptr, nullptr);
                    sqlite3_close(lock);
                    lock = nullptr;
                }
            });
            timer.start();
            BoxRecorder boxes;
            boxes.answer(QMessageBox::Ok);
            QTest::mouseClick(w->RzBit_BackUP, Qt::LeftButton);
            timer.stop();
            // The lock is still held here only if the backup ended before tick 15; the tick check
            // below then fails.
            if (lock)
                sqlite3_close(lock);
            QCOMPARE(boxes.seen(), QStringList{"VarokeCRM|备份成功!!"});
            // At least 15 ticks shows that the backup waited for the lock to go.
            QVERIFY(ticks >= 15);
            QVERIFY(progressShown);
            QVERIFY(waitCursor);
            QVERIFY(oldFilesWhole);
            QVERIFY(closeRefused);
            // No override cursor remains once the work has ended.
            QVERIFY(!QApplication::overrideCursor());
            int replaced = 0;
            for (const QString &n : names)
                replaced += QFileInfo(n).size() > 1000;
            // Exactly one was replaced: the file of the backup's second, with the other
            // placeholders untouched.
            QCOMPARE(replaced, 1);
        });
    }

    void restoreAsksFirstAndNeedsAFile()
    {
        withBackupWindow([&](TFrm_BackUpRecover *w) {
            BoxRecorder boxes;
            // No leaves everything undone. The second try answers Yes with no file chosen, which
            // brings the Information box.
            boxes.answer(QMessageBox::No);
            QTest::mouseClick(w->RzBit_Recover, Qt::LeftButton);
            boxes.answer(QMessageBox::Yes);
            boxes.answer(QMessageBox::Ok);
            QTest::mouseClick(w->RzBit_Recover, Qt::LeftButton);
            QCOMPARE(boxes.seen(),
                     (QStringList{"警告|你确定要恢复当前数据吗？请慎重！！！",
                                  "警告|你确定要恢复当前数据吗？请慎重！！！", "提示|请选择要恢复的数据!"}));
            const MsgBoxCall &question = boxes.calls()[0];
            QCOMPARE(question.icon, QMessageBox::Question);
            QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
            // No is the default button, so Enter alone does not restore.
            QCOMPARE(question.defaultButton, QMessageBox::No);
            QCOMPARE(boxes.calls()[2].icon, QMessageBox::Information);
        });
    }

    // The box of a refused restore: "恢复失败!" with the reason, and the
    // detail line when the file was examined.  (What a restore refuses:
    // tests/core/core_restore.cpp.)  `reason`: the line under "恢复失败!";
    // `fault`: what its detail names.
    void restoreRefusesWhatIsNotThisProgramsDatabase_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("fault");
        QTest::newRow("text file") << "text" << kNotProgramDatabase << "";
        QTest::newRow("file gone since it was chosen") << "missing"
                                                       << "无法打开数据库文件。请检查文件是否存在以及文件的权限。"
                                                       << "";
        QTest::newRow("no folder for the kept copy") << "no backup folder"
                                                     << "文件夹不存在，文件没有保存。请换一个文件夹。"
                                                     << "";
        QTest::newRow("a view of its own")
            << "a view of its own" << kNotProgramDatabase << QString::fromUtf8(hostileFile("a view of its own")->fault);
    }
    void restoreRefusesWhatIsNotThisProgramsDatabase()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QFETCH(QString, fault);
        // A name with a space. The .good file is a sound copy taken before NOW is added, so a
        // restore that went through would drop NOW.
        const QString chosen = session->folder.appPath() + "选择的 文件.mdb";
        QFile::copy(session->folder.dbFile(), chosen + ".good");
        // Hostile kinds are built from the sound copy. text gets one line of text, and missing
        // starts as an empty file that is removed after it is chosen.
        if (hostileFile(kind)) {
            QVERIFY(makeHostileFile(kind, chosen + ".good", chosen));
        } else if (kind == "text" || kind == "missing") {
            QFile f(chosen);
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (kind == "text")
                f.write("这不是数据库 not a database\n");
        }
        const QString good = session->folder.dbFile();
        session->folder.addCustomer("NOW", "现在的客户");

        withBackupWindow([&](TFrm_BackUpRecover *w) {
            // no backup folder chooses the sound copy but points the backup path at a folder that
            // does not exist, so the kept copy of the current database cannot be written.
            choose(w->RzBit_OpenFile, kind == "no backup folder" ? chosen + ".good" : chosen, "选择恢复文件");
            if (kind == "missing")
                QFile::remove(chosen);
            if (kind == "no backup folder") {
                ui_hooks::setChooserHook(
                    [&](const QString &) -> QString { return session->folder.appPath() + "没有/备份"; });
                QTest::mouseClick(w->RzBit_OpenPath, Qt::LeftButton);
                ui_hooks::setChooserHook(nullptr);
            }
            // The live file's hash and the Data folder's entries before the restore; both must
            // match afterwards.
            const QByteArray before = fileHash(good);
            const QStringList data = entries(session->folder.appPath() + "Data");
            BoxRecorder boxes;
            boxes.answer(QMessageBox::Yes);
            boxes.answer(QMessageBox::Ok);
            QTest::mouseClick(w->RzBit_Recover, Qt::LeftButton);
            QCOMPARE(boxes.seen().size(), 2);
            QCOMPARE(boxes.seen()[0], QString("警告|你确定要恢复当前数据吗？请慎重！！！"));
            const QString text = boxes.calls()[1].text;
            QCOMPARE(boxes.calls()[1].caption, QString("错误"));
            // The first lines are fixed. For examined files, the text from the third line on
            // starts with 详细信息： and names the fault.
            QVERIFY2(text.startsWith("恢复失败!\n" + reason), qPrintable(text));
            if (!fault.isEmpty())
                QVERIFY2(text.section('\n', 2).startsWith("详细信息：") && text.contains(fault), qPrintable(text));
            QCOMPARE(boxes.calls()[1].icon, QMessageBox::Critical);
            QCOMPARE(fileHash(good), before);
            QCOMPARE(entries(session->folder.appPath() + "Data"), data);
            // No kept copy was written, whatever the failure.
            QVERIFY(!QFileInfo::exists(backupFolder) || entries(backupFolder).isEmpty());
            // sSafetyCopy names a kept copy only after a restore that went through.
            QCOMPARE(w->sSafetyCopy, QString());
        });
        QVERIFY(frm_DM->isConnected());
        // NOW survives, so the current data was never replaced.
        QCOMPARE(sharedRows("select CustomName from T_CustomInfo where CustomCode='NOW'", "CustomName"),
                 QStringList{"现在的客户"});
    }

    void restoreBringsABackupBackAndKeepsTheReplacedDatabase()
    {
        session->folder.addCustomer("OLD", "备份时的客户");
        QString backup;
        withBackupWindow([&](TFrm_BackUpRecover *w) { backup = backUp(w); });
        QVERIFY(!backup.isEmpty());
        // A backup on a read-only medium still gives a database the program can write.
        QVERIFY(QFile::setPermissions(backup, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        // Added after the backup: it must be in the kept copy and gone after the restore.
        QVERIFY(RunSQL(sConnStr, "insert into T_CustomInfo(CustomCode, CustomName) values('NEW', '后来的客户')"));

        withBackupWindow([&](TFrm_BackUpRecover *w) {
            w->RzPageControl1->setCurrentIndex(1);
            choose(w->RzBit_OpenFile, backup, "选择恢复文件");
            QCOMPARE(w->RzEd_Recover->text(), backup);
            BoxRecorder boxes;
            boxes.answer(QMessageBox::Yes);
            boxes.answer(QMessageBox::Ok);
            QTest::mouseClick(w->RzBit_Recover, Qt::LeftButton);
            QCOMPARE(boxes.seen(), (QStringList{"警告|你确定要恢复当前数据吗？请慎重！！！", "提法|恢复成功!"}));
            QCOMPARE(boxes.calls()[1].icon, QMessageBox::Information);
            QVERIFY(!frm_DM->isConnected()); // opened again when the window closes
            QStringList kept = entries(backupFolder).filter(kKeptName);
            QCOMPARE(kept.size(), 1);
            // The kept copy sits in the backup folder under 恢复前_ and its stamp.
            QCOMPARE(w->sSafetyCopy, backupFolder + "/" + kept.first());
            QCOMPARE(
                scalarOfFile(w->sSafetyCopy, "select CustomName from T_CustomInfo where CustomCode='NEW'").toString(),
                QString("后来的客户"));
            // Only the database file is left in Data after the swap.
            QCOMPARE(entries(session->folder.appPath() + "Data"), QStringList{"Kesh_CRM.mdb"});
        });
        QVERIFY(frm_DM->isConnected());
        // OLD comes from the backup; NEW went with the replaced data.
        QCOMPARE(sharedRows("select CustomCode from T_CustomInfo where CustomCode in ('OLD', 'NEW')", "CustomCode"),
                 QStringList{"OLD"});
        QVERIFY(RunSQL(sConnStr, "insert into T_CustomInfo(CustomCode, CustomName) values('AFTER', '恢复后的客户')"));
        QCOMPARE(session->folder.scalar("select CustomName from T_CustomInfo where CustomCode='AFTER'").toString(),
                 QString("恢复后的客户"));
        // The lists write on the restored data too.
        RecordSet set;
        set.setSql("select * from T_CustomInfo");
        // setUpdateTable lets post() write the appended row to T_CustomInfo.
        set.setUpdateTable("T_CustomInfo");
        set.open();
        set.append();
        set.setFieldValue("CustomCode", "LIST");
        QVERIFY(set.post());
        // Three rows in code order: AFTER by SQL, LIST through the list, and OLD from the backup.
        QCOMPARE(session->folder.rows("select CustomCode from T_CustomInfo order by CustomCode"),
                 (QStringList{"AFTER", "LIST", "OLD"}));
    }

    // A restore replaces the operators and their rights: it needs the right
    // to manage operators.  A backup is open to everyone.
    void restoreNeedsTheRightToManageOperators_data()
    {
        QTest::addColumn<QString>("power");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("no rights") << "" << false;
        QTest::newRow("only adding customers") << "$01;" << false;
        // "$301;" holds "$30" only as the start of another code, not "$30;", and must be refused.
        QTest::newRow("look-alike code") << "$301;" << false;
        QTest::newRow("managing operators") << "$30;" << true;
    }
    void restoreNeedsTheRightToManageOperators()
    {
        QFETCH(QString, power);
        QFETCH(bool, allowed);
        // An operator without the system flag, whose rights come only from Power.
        session->folder.exec("insert into D_UserManage (UserCode, UserName, PassWord, Power, IFSys) "
                             "values ('op1', '某人', '', ?, 0)",
                             {power});
        // sUserCode is the current operator whose rights the window checks.
        sUserCode = "op1";
        session->folder.addCustomer("S1", "原有客户");
        withBackupWindow([&](TFrm_BackUpRecover *w) {
            choose(w->RzBit_OpenFile, session->folder.appPath() + "any.mdb", "选择恢复文件");
            BoxRecorder boxes;
            // When allowed, No is answered to the question so nothing is restored; when refused,
            // the notice gets Ok.
            boxes.answer(allowed ? QMessageBox::No : QMessageBox::Ok);
            QTest::mouseClick(w->RzBit_Recover, Qt::LeftButton);
            QCOMPARE(boxes.seen(), QStringList{allowed ? "警告|你确定要恢复当前数据吗？请慎重！！！"
                                                       : "提示|你没有用户管理的权限！"});
            if (!allowed) {
                QCOMPARE(boxes.calls()[0].icon, QMessageBox::Information);
                QCOMPARE(boxes.calls()[0].owner.data(), w);
            }
            // A backup works for every operator.
            QVERIFY(!backUp(w).isEmpty());
        });
        // Only the one backup exists: no kept copy, since nothing was restored.
        QCOMPARE(entries(backupFolder).size(), 1);
        QCOMPARE(session->folder.rows("select CustomCode, CustomName from T_CustomInfo"), QStringList{"S1|原有客户"});
    }

    // The connection opened again after a restore adds the date indexes a
    // backup made before them lacks.  (What a restore takes:
    // tests/core/core_restore.cpp.)
    void aRestoredBackupGetsTheDateIndexesOnReopening()
    {
        if (onServer())
            QSKIP("a server's indexes are its own, not the restored file's");
        session->folder.addCustomer("OLD", "备份时的客户");
        QString backup;
        withBackupWindow([&](TFrm_BackUpRecover *w) { backup = backUp(w); });
        QVERIFY(!backup.isEmpty());
        // The backup loses both date indexes before it is restored.
        QVERIFY(sqliteRun(backup, "drop index IX_CustomFollow_CodeDate; drop index IX_CustomTell_Open"));
        session->folder.addCustomer("NEW", "后来的客户");

        withBackupWindow([&](TFrm_BackUpRecover *w) {
            choose(w->RzBit_OpenFile, backup, "选择恢复文件");
            BoxRecorder boxes;
            boxes.answer(QMessageBox::Yes);
            boxes.answer(QMessageBox::Ok);
            QTest::mouseClick(w->RzBit_Recover, Qt::LeftButton);
            QCOMPARE(boxes.seen(), (QStringList{"警告|你确定要恢复当前数据吗？请慎重！！！", "提法|恢复成功!"}));
            QVERIFY(QFileInfo::exists(w->sSafetyCopy));
        });
        QVERIFY(frm_DM->isConnected());
        QCOMPARE(session->folder.rows("select CustomCode from T_CustomInfo order by CustomCode"), QStringList{"OLD"});
        // Both indexes are back after the connection reopened.
        QCOMPARE(session->folder
                     .scalar("select count(*) from sqlite_master where name in "
                             "('IX_CustomFollow_CodeDate', 'IX_CustomTell_Open')")
                     .toInt(),
                 2);
        // The restored database still takes writes afterwards.
        QVERIFY(RunSQL(sConnStr, "insert into T_CustomInfo(CustomCode, CustomName) values('AFTER', '恢复后的客户')"));
    }

    // Held so that not even the operator's rights can be read, the database
    // is refused before the question.  (A restore refused while another copy
    // reads or writes: tests/core/core_restore.cpp.)
    void aDatabaseHeldLockedIsRefusedBeforeTheQuestion()
    {
        if (onServer())
            QSKIP("another program's lock on the database file");
        session->folder.addCustomer("OLD", "备份时的客户");
        QString backup;
        withBackupWindow([&](TFrm_BackUpRecover *w) { backup = backUp(w); });
        session->folder.addCustomer("NOW", "现在的客户");
        const QString dbFile = session->folder.dbFile();

        withBackupWindow([&](TFrm_BackUpRecover *w) {
            choose(w->RzBit_OpenFile, backup, "选择恢复文件");
            // The lock is taken after choosing the file and held across the click until the reset
            // below.
            auto locker = std::make_unique<FileLocker>(dbFile);
            BoxRecorder boxes;
            boxes.answer(QMessageBox::Ok);
            QTest::mouseClick(w->RzBit_Recover, Qt::LeftButton);
            // Refused before the question: the only box is the error, answered with Ok.
            QCOMPARE(boxes.seen(), QStringList{"错误|恢复失败!\n" + kDatabaseInUse});
            QCOMPARE(w->sSafetyCopy, QString());
            QCOMPARE(entries(backupFolder), QStringList{QFileInfo(backup).fileName()}); // no kept copy
            locker.reset();
            // With the lock gone, Data holds only the database file; the refused restore left
            // nothing there.
            QCOMPARE(entries(session->folder.appPath() + "Data"), QStringList{"Kesh_CRM.mdb"});
        });
        QVERIFY(frm_DM->isConnected());
        // Both customers stay, so the current data was kept.
        QCOMPARE(sharedRows("select CustomCode from T_CustomInfo order by CustomCode", "CustomCode"),
                 (QStringList{"NOW", "OLD"}));
    }

    // Should the restored file be unusable when the connection opens again,
    // the database it replaced goes back, the program goes on, and the
    // reason is told as the window closes.  (The putting back:
    // tests/core/core_restore.cpp.)
    void reopeningThatFailsPutsTheKeptDatabaseBack()
    {
        if (onServer())
            QSKIP("the database file changed behind the program's back");
        session->folder.addCustomer("KEEP", "原来的客户");
        QString backup;
        withBackupWindow([&](TFrm_BackUpRecover *w) { backup = backUp(w); });
        // Updated after the backup, so the name shows which database the program ends up on.
        session->folder.exec("update T_CustomInfo set CustomName='最新的名字' where CustomCode='KEEP'");
        BoxRecorder boxes; // the error report comes as the window closes
        // Yes to the question, Ok to the success box, and Ok to the error shown as the window
        // closes.
        boxes.answer(QMessageBox::Yes);
        boxes.answer(QMessageBox::Ok);
        boxes.answer(QMessageBox::Ok);
        withBackupWindow([&](TFrm_BackUpRecover *w) {
            choose(w->RzBit_OpenFile, backup, "选择恢复文件");
            QTest::mouseClick(w->RzBit_Recover, Qt::LeftButton);
            QCOMPARE(boxes.seen().value(1), QString("提法|恢复成功!"));
            QVERIFY(sqliteRun(session->folder.dbFile(), "drop table D_Dict")); // behind the program's back
        });
        QCOMPARE(boxes.seen().size(), 3);
        // The box gives the reason the reopening failed.
        QCOMPARE(boxes.seen().value(2), QString("错误|数据库中缺少表 D_Dict"));
        QVERIFY(frm_DM->isConnected());
        // The latest name: the database the restore replaced is the one back in use.
        QCOMPARE(sharedRows("select CustomName from T_CustomInfo where CustomCode='KEEP'", "CustomName"),
                 QStringList{"最新的名字"});
    }
};

VAROKE_REGISTER_TEST(TestBackUpRecover)
#include "admin_backup.moc"
