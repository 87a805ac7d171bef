// Backup and restore: dated compacted copies, restores that refuse what is
// not this program's database and keep the database they replace, and the
// shared connection closed while the window is open.

#include "BackupWindow.h"
#include "DM.h"
#include "GuiFixture.h"
#include "RecordSet.h"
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

namespace {

QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// Runs one statement with SQLite alone on any file (the program's own
// connections refuse foreign files).
void sqliteExec(const QString &file, const char *sql)
{
    sqlite3 *h = nullptr;
    QVERIFY(sqlite3_open(QFile::encodeName(file).constData(), &h) == SQLITE_OK);
    char *error = nullptr;
    const int rc = sqlite3_exec(h, sql, nullptr, nullptr, &error);
    sqlite3_free(error);
    sqlite3_close(h);
    QCOMPARE(rc, SQLITE_OK);
}

QVariant scalarOf(const QString &file, const QString &sql)
{
    db::PrivateConnection c(db::connStrForFile(file));
    QSqlQuery q = db::exec(c.db(), sql);
    return q.next() ? q.value(0) : QVariant();
}

// A query on the shared connection, as any list of the program runs it.
QStringList sharedRows(const QString &sql, const QString &field)
{
    RecordSet set;
    set.setSql(sql);
    set.open();
    set.fetchAll();
    return fieldValues(&set, field);
}

const QRegularExpression kBackupName(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}_\\d{6}\\.mdb$"));
const QRegularExpression kKeptName(QStringLiteral("^恢复前_\\d{4}-\\d{2}-\\d{2}_\\d{6}\\.mdb$"));

} // namespace

class TestBackUpRecover : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session;
    QString backupFolder;

    // Picks a file for the restore through the window's "浏览".
    void choose(QPushButton *browse, const QString &path, const QString &expectedCaption)
    {
        QString caption;
        ui_hooks::setChooserHook([&](const QString &c) {
            caption = c;
            return path;
        });
        QTest::mouseClick(browse, Qt::LeftButton);
        ui_hooks::setChooserHook(nullptr);
        QCOMPARE(caption, expectedCaption);
    }
    // Makes a backup through the window; its file.
    QString backUp(TFrm_BackUpRecover *w)
    {
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        const QStringList before = entries(w->RzEd_BackUpPath->text());
        QTest::mouseClick(w->RzBit_BackUP, Qt::LeftButton);
        if (boxes.seen() != QStringList{"VarokeCRM|备份成功!!"})
            return {};
        QStringList added = entries(w->RzEd_BackUpPath->text());
        for (const QString &e : before)
            added.removeAll(e);
        return added.size() == 1 ? w->RzEd_BackUpPath->text() + "/" + added.first() : QString();
    }
    void addPadding()
    {
        // Rows written and deleted again leave free pages for a compaction to drop.
        session->folder.exec("create table Padding(x)");
        session->folder.exec("with recursive n(i) as (select 1 union all select i+1 from n where i<3000) "
                             "insert into Padding select randomblob(200) from n");
        session->folder.exec("drop table Padding");
    }

private slots:
    void init()
    {
        session = std::make_unique<Session>();
        backupFolder = session->folder.appPath() + "backupData";
        TFrm_BackUpRecover::iProgressDelay = 400;
    }
    void cleanup()
    {
        ui_hooks::setChooserHook(nullptr);
        session.reset();
    }

    void opensWithTheConnectionClosedCompactsAndReopensOnClose()
    {
        session->folder.addCustomer("K1", "开窗前客户");
        addPadding();
        QVERIFY(session->folder.scalar("pragma freelist_count").toInt() > 0);
        const qint64 sizeBefore = QFileInfo(session->folder.dbFile()).size();
        ManagerHost host;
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
            // Compacted on opening.
            QCOMPARE(session->folder.scalar("pragma freelist_count").toInt(), 0);
            QVERIFY(QFileInfo(session->folder.dbFile()).size() < sizeBefore);
        });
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
            const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
            const QString file = backUp(w);
            QVERIFY(!file.isEmpty());
            const QString name = QFileInfo(file).fileName();
            QVERIFY2(kBackupName.match(name).hasMatch(), qPrintable(name));
            const QDateTime stamp = QDateTime::fromString(name.left(17), "yyyy-MM-dd_HHmmss");
            QVERIFY(stamp >= before.addMSecs(-before.time().msec()) && stamp <= QDateTime::currentDateTime());
            QCOMPARE(scalarOf(file, "select CustomName from T_CustomInfo where CustomCode='B1'").toString(),
                     QString("备份客户"));
            QCOMPARE(scalarOf(file, "pragma freelist_count").toInt(), 0);
            QCOMPARE(scalarOf(file, "pragma integrity_check").toString(), QString("ok"));
            QCOMPARE(entries(backupFolder), QStringList{name}); // no temporary file left behind
        });
    }

    // The folder comes from the chooser; its name must not change what the
    // copy statement does.
    void backupGoesToTheChosenFolder()
    {
        const QString folder = session->folder.appPath() + "it's 备份'); drop table T_CustomInfo; --";
        QVERIFY(QDir().mkpath(folder));
        withBackupWindow([&](TFrm_BackUpRecover *w) {
            choose(w->RzBit_OpenPath, folder, "选择备份路径");
            QCOMPARE(w->RzEd_BackUpPath->text(), folder);
            const QString file = backUp(w);
            QVERIFY(!file.isEmpty());
            QCOMPARE(QFileInfo(file).absolutePath(), QFileInfo(folder).absoluteFilePath());
            QVERIFY(!QFileInfo::exists(backupFolder));
            QVERIFY(scalarOf(file, "select count(*) from T_CustomInfo").isValid());
            QVERIFY(session->folder.scalar("select count(*) from T_CustomInfo").isValid());
            // A cancelled chooser changes nothing.
            choose(w->RzBit_OpenPath, QString(), "选择备份路径");
            QCOMPARE(w->RzEd_BackUpPath->text(), folder);
        });
    }

    void failedBackupSaysSoAndLeavesNoFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("parent folder missing") << "no parent";
        QTest::newRow("a file where the folder should be") << "file";
        QTest::newRow("the backup's name taken by a folder") << "name taken";
    }
    void failedBackupSaysSoAndLeavesNoFile()
    {
        QFETCH(QString, kind);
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
                QVERIFY(QDir().mkdir(folder + "/" + QDateTime::currentDateTime().addSecs(s).toString("yyyy-MM-dd_HHmmss")
                                     + ".mdb"));
        }
        const QStringList before = entries(session->folder.appPath()) + entries(folder);
        withBackupWindow([&](TFrm_BackUpRecover *w) {
            if (kind == "no parent")
                choose(w->RzBit_OpenPath, folder, "选择备份路径");
            const QByteArray db = fileHash(session->folder.dbFile());
            BoxRecorder boxes;
            boxes.answer(QMessageBox::Ok);
            QTest::mouseClick(w->RzBit_BackUP, Qt::LeftButton);
            QCOMPARE(boxes.seen(), QStringList{"错误|备份失败!"});
            QCOMPARE(boxes.calls()[0].icon, QMessageBox::Critical);
            QCOMPARE(boxes.calls()[0].owner.data(), w);
            QCOMPARE(entries(session->folder.appPath()) + entries(folder), before);
            QCOMPARE(fileHash(session->folder.dbFile()), db);
        });
        QVERIFY(frm_DM->isConnected());
    }

    // A backup that has to wait for the database: the window keeps painting
    // and shows its progress, cannot be closed under the work, and a backup
    // of the same second stays whole under its name until the new one is.
    void backupThatWaitsKeepsTheWindowAliveAndTheOldFileWhole()
    {
        TFrm_BackUpRecover::iProgressDelay = 0;
        QVERIFY(QDir().mkdir(backupFolder));
        withBackupWindow([&](TFrm_BackUpRecover *w) {
            QStringList names;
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
            QCOMPARE(sqlite3_exec(lock, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);

            int ticks = 0;
            bool progressShown = false, waitCursor = false, oldFilesWhole = true, closeRefused = false;
            QTimer timer;
            timer.setInterval(20);
            QObject::connect(&timer, &QTimer::timeout, [&] {
                ++ticks;
                if (auto *p = w->findChild<QProgressDialog *>(); p && p->isVisible()
                    && p->labelText() == "正在备份数据，请稍候……")
                    progressShown = true;
                if (QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor)
                    waitCursor = true;
                // While the database is locked the backup cannot be done:
                // the file of this second must still be the first one, whole.
                for (const QString &n : names)
                    oldFilesWhole = oldFilesWhole && (!lock || fileHash(n) == QCryptographicHash::hash(
                        "the first backup of this second", QCryptographicHash::Sha256));
                if (ticks == 5) {
                    w->close();
                    closeRefused = w->isVisible();
                }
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
            if (lock)
                sqlite3_close(lock);
            QCOMPARE(boxes.seen(), QStringList{"VarokeCRM|备份成功!!"});
            QVERIFY(ticks >= 15);
            QVERIFY(progressShown);
            QVERIFY(waitCursor);
            QVERIFY(oldFilesWhole);
            QVERIFY(closeRefused);
            QVERIFY(!QApplication::overrideCursor());
            int replaced = 0;
            for (const QString &n : names)
                replaced += QFileInfo(n).size() > 1000;
            QCOMPARE(replaced, 1);
        });
    }

    void restoreAsksFirstAndNeedsAFile()
    {
        withBackupWindow([&](TFrm_BackUpRecover *w) {
            BoxRecorder boxes;
            boxes.answer(QMessageBox::No);
            QTest::mouseClick(w->RzBit_Recover, Qt::LeftButton);
            boxes.answer(QMessageBox::Yes);
            boxes.answer(QMessageBox::Ok);
            QTest::mouseClick(w->RzBit_Recover, Qt::LeftButton);
            QCOMPARE(boxes.seen(), (QStringList{"警告|你确定要恢复当前数据吗？请慎重！！！",
                                                "警告|你确定要恢复当前数据吗？请慎重！！！",
                                                "提示|请选择要恢复的数据!"}));
            const MsgBoxCall &question = boxes.calls()[0];
            QCOMPARE(question.icon, QMessageBox::Question);
            QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
            QCOMPARE(question.defaultButton, QMessageBox::No);
            QCOMPARE(boxes.calls()[2].icon, QMessageBox::Information);
        });
    }

    void restoreRefusesWhatIsNotThisProgramsDatabase_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("text file") << "text";
        QTest::newRow("empty file") << "empty";
        QTest::newRow("SQLite file without the tables") << "foreign";
        QTest::newRow("backup cut short") << "truncated";
        QTest::newRow("backup with pages overwritten") << "overwritten";
        QTest::newRow("file gone since it was chosen") << "missing";
        QTest::newRow("no folder for the kept copy") << "no backup folder";
    }
    void restoreRefusesWhatIsNotThisProgramsDatabase()
    {
        QFETCH(QString, kind);
        for (int i = 0; i < 300; ++i)
            session->folder.addCustomer(QString("C%1").arg(i), QString("客户%1号 有限公司").arg(i));
        const QString chosen = session->folder.appPath() + "选择的 文件.mdb";
        QFile::copy(session->folder.dbFile(), chosen + ".good");
        sqliteExec(chosen + ".good", "vacuum"); // no free pages: every page holds data
        if (kind == "text" || kind == "empty" || kind == "missing") {
            QFile f(chosen);
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (kind == "text")
                f.write("这不是数据库 not a database\n");
        } else if (kind == "foreign") {
            sqliteExec(chosen, "create table Other(a, b); insert into Other values(1, 2)");
        } else {
            QVERIFY(QFile::copy(chosen + ".good", chosen));
            QFile f(chosen);
            QVERIFY(f.open(QIODevice::ReadWrite));
            const qint64 size = f.size();
            QVERIFY(size > 8 * 4096);
            if (kind == "truncated")
                QVERIFY(f.resize(size / 2));
            if (kind == "overwritten") {
                f.seek(4 * 4096);
                f.write(QByteArray(2 * 4096, '\xA5'));
            }
        }
        const QString good = session->folder.dbFile();
        session->folder.addCustomer("NOW", "现在的客户");

        withBackupWindow([&](TFrm_BackUpRecover *w) {
            choose(w->RzBit_OpenFile, kind == "no backup folder" ? chosen + ".good" : chosen, "选择恢复文件");
            if (kind == "missing")
                QFile::remove(chosen);
            if (kind == "no backup folder") {
                ui_hooks::setChooserHook([&](const QString &) { return session->folder.appPath() + "没有/备份"; });
                QTest::mouseClick(w->RzBit_OpenPath, Qt::LeftButton);
                ui_hooks::setChooserHook(nullptr);
            }
            const QByteArray before = fileHash(good);
            const QStringList data = entries(session->folder.appPath() + "Data");
            BoxRecorder boxes;
            boxes.answer(QMessageBox::Yes);
            boxes.answer(QMessageBox::Ok);
            QTest::mouseClick(w->RzBit_Recover, Qt::LeftButton);
            QCOMPARE(boxes.seen(), (QStringList{"警告|你确定要恢复当前数据吗？请慎重！！！", "错误|恢复失败!"}));
            QCOMPARE(boxes.calls()[1].icon, QMessageBox::Critical);
            QCOMPARE(fileHash(good), before);
            QCOMPARE(entries(session->folder.appPath() + "Data"), data);
            QVERIFY(!QFileInfo::exists(backupFolder) || entries(backupFolder).isEmpty());
            QCOMPARE(w->sSafetyCopy, QString());
        });
        QVERIFY(frm_DM->isConnected());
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
            QCOMPARE(w->sSafetyCopy, backupFolder + "/" + kept.first());
            QCOMPARE(scalarOf(w->sSafetyCopy, "select CustomName from T_CustomInfo where CustomCode='NEW'").toString(),
                     QString("后来的客户"));
            QCOMPARE(entries(session->folder.appPath() + "Data"), QStringList{"Kesh_CRM.mdb"});
        });
        QVERIFY(frm_DM->isConnected());
        QCOMPARE(sharedRows("select CustomCode from T_CustomInfo where CustomCode in ('OLD', 'NEW')", "CustomCode"),
                 QStringList{"OLD"});
        QVERIFY(RunSQL(sConnStr, "insert into T_CustomInfo(CustomCode, CustomName) values('AFTER', '恢复后的客户')"));
        QCOMPARE(session->folder.scalar("select CustomName from T_CustomInfo where CustomCode='AFTER'").toString(),
                 QString("恢复后的客户"));
    }

    // Should the restored file be unusable when the connection opens again,
    // the database it replaced goes back and the program goes on.
    void reopeningThatFailsPutsTheKeptDatabaseBack()
    {
        session->folder.addCustomer("KEEP", "原来的客户");
        QString backup;
        withBackupWindow([&](TFrm_BackUpRecover *w) { backup = backUp(w); });
        session->folder.exec("update T_CustomInfo set CustomName='最新的名字' where CustomCode='KEEP'");
        BoxRecorder boxes; // the error report comes as the window closes
        boxes.answer(QMessageBox::Yes);
        boxes.answer(QMessageBox::Ok);
        boxes.answer(QMessageBox::Ok);
        withBackupWindow([&](TFrm_BackUpRecover *w) {
            choose(w->RzBit_OpenFile, backup, "选择恢复文件");
            QTest::mouseClick(w->RzBit_Recover, Qt::LeftButton);
            QCOMPARE(boxes.seen().value(1), QString("提法|恢复成功!"));
            sqliteExec(session->folder.dbFile(), "drop table D_Dict"); // damaged behind the program's back
        });
        QCOMPARE(boxes.seen().size(), 3);
        QCOMPARE(boxes.seen().value(2), QString("错误|数据库中缺少表 D_Dict"));
        QVERIFY(frm_DM->isConnected());
        QCOMPARE(sharedRows("select CustomName from T_CustomInfo where CustomCode='KEEP'", "CustomName"),
                 QStringList{"最新的名字"});
        QVERIFY(session->folder.scalar("select count(*) from D_Dict").toInt() > 0);
    }
};

VAROKE_REGISTER_TEST(TestBackUpRecover)
#include "admin_backup.moc"
