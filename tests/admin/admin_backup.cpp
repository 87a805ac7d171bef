// Backup and restore: dated compacted copies, restores that refuse what is
// not this program's database and keep the database they replace, and the
// shared connection closed while the window is open.

#include "BackupWindow.h"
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
#include <QTemporaryDir>
#include <sqlite3.h>
#include <sys/stat.h>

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

// Another copy of the program on the same database file: a connection of
// its own, as another process has.
class OtherCopy {
public:
    explicit OtherCopy(const QString &file)
    {
        sqlite3_open_v2(QFile::encodeName(file).constData(), &m_h, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_busy_timeout(m_h, 2000);
    }
    ~OtherCopy() { close(); }
    void close()
    {
        m_read.reset();
        sqlite3_close_v2(m_h);
        m_h = nullptr;
    }
    // SQLite's result, and its message in `error`.
    int exec(const QString &sql, QString *error = nullptr)
    {
        char *message = nullptr;
        const int rc = sqlite3_exec(m_h, sql.toUtf8().constData(), nullptr, nullptr, &message);
        if (error)
            *error = QString::fromUtf8(message ? message : "");
        sqlite3_free(message);
        return rc;
    }
    QString scalar(const QString &sql)
    {
        sqlite3_stmt *stmt = nullptr;
        QString value;
        if (sqlite3_prepare_v2(m_h, sql.toUtf8().constData(), -1, &stmt, nullptr) == SQLITE_OK
            && sqlite3_step(stmt) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        sqlite3_finalize(stmt);
        return value;
    }
    // A list half read: its read lock stays until the statement ends.
    void startReading(const QString &sql)
    {
        sqlite3_stmt *stmt = nullptr;
        sqlite3_prepare_v2(m_h, sql.toUtf8().constData(), -1, &stmt, nullptr);
        m_read.reset(stmt);
        sqlite3_step(stmt);
    }
    void stopReading() { m_read.reset(); }

private:
    struct Finalize {
        void operator()(sqlite3_stmt *s) const { sqlite3_finalize(s); }
    };
    sqlite3 *m_h = nullptr;
    std::unique_ptr<sqlite3_stmt, Finalize> m_read;
};

// The journal format the file's header names: 1 rollback journal, 2 write-ahead log.
int journalFormat(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray header = f.read(20);
    return header.size() == 20 && header[18] == header[19] ? header[18] : -1;
}

QByteArray contentOf(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A program folder on a small disk of its own, opened as the program opens it.
struct DiskSession {
    explicit DiskSession(qint64 bytes) : disk(bytes), folder(disk)
    {
        if (!disk.isValid() || !folder.isValid())
            return;
        dm = std::make_unique<Tfrm_DM>();
        if (!dm->DataModuleCreate(folder.appPath(), folder.connStr()))
            dm.reset();
        sUserCode = QStringLiteral("admin");
        sUserName = QStringLiteral("测试员");
        ifLogin = true;
    }
    ~DiskSession()
    {
        disk.empty();
        flushDeletes();
        dm.reset();
    }
    SmallDisk disk;
    TestFolder folder;
    std::unique_ptr<Tfrm_DM> dm;
};

const QString kDiskFull = QStringLiteral("磁盘空间已满，本次修改没有保存。请释放磁盘空间后再试。");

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
        QTest::newRow("disk full") << "full" << QStringLiteral("磁盘空间已满，文件没有保存。请释放磁盘空间后再试。");
    }
    void failedBackupSaysSoAndLeavesNoFile()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        // A large enough database that its copy cannot fit.
        session->folder.exec("with recursive n(i) as (select 1 union all select i+1 from n where i<2000) "
                             "insert into T_CustomInfo(CustomCode, Remark) select 'P' || i, hex(randomblob(300)) from n");
        std::unique_ptr<SmallDisk> disk;
        QString folder = backupFolder;
        if (kind == "no parent")
            folder = session->folder.appPath() + "没有/backupData";
        if (kind == "full") {
            disk = std::make_unique<SmallDisk>(1 << 20);
            if (!disk->isValid())
                QSKIP(qPrintable(disk->why()));
            folder = disk->path() + "/备份";
            QVERIFY(QDir().mkdir(folder));
        }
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
            if (kind == "no parent" || kind == "full")
                choose(w->RzBit_OpenPath, folder, "选择备份路径");
            if (disk)
                disk->fill(64 * 1024);
            const QByteArray db = fileHash(session->folder.dbFile());
            BoxRecorder boxes;
            boxes.answer(QMessageBox::Ok);
            QTest::mouseClick(w->RzBit_BackUP, Qt::LeftButton);
            QCOMPARE(boxes.seen(), QStringList{"错误|备份失败!\n" + reason});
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

    // `reason`: the line under "恢复失败!"; `fault`: what its detail names.
    void restoreRefusesWhatIsNotThisProgramsDatabase_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("fault");
        QTest::newRow("text file") << "text" << kNotProgramDatabase << "";
        QTest::newRow("empty file") << "empty" << kNotProgramDatabase << "数据库中缺少表";
        QTest::newRow("SQLite file without the tables") << "foreign" << kNotProgramDatabase << "数据库中缺少表";
        QTest::newRow("backup cut short") << "truncated" << kNotProgramDatabase << "";
        QTest::newRow("backup with pages overwritten") << "overwritten" << kNotProgramDatabase << "";
        QTest::newRow("a named pipe") << "pipe" << kNotProgramDatabase << "";
        QTest::newRow("file gone since it was chosen")
            << "missing" << "无法打开数据库文件。请检查文件是否存在以及文件的权限。" << "";
        QTest::newRow("no folder for the kept copy")
            << "no backup folder" << "文件夹不存在，文件没有保存。请换一个文件夹。" << "";
        for (const HostileFile &f : hostileFiles())
            QTest::newRow(f.name) << f.name << kNotProgramDatabase << QString::fromUtf8(f.fault);
    }
    void restoreRefusesWhatIsNotThisProgramsDatabase()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QFETCH(QString, fault);
        session->folder.exec("with recursive n(i) as (select 0 union all select i+1 from n where i<299) "
                             "insert into T_CustomInfo(CustomCode, CustomName) "
                             "select 'C' || i, '客户' || i || '号 有限公司' from n");
        const QString chosen = session->folder.appPath() + "选择的 文件.mdb";
        QFile::copy(session->folder.dbFile(), chosen + ".good");
        sqliteExec(chosen + ".good", "vacuum"); // no free pages: every page holds data
        if (hostileFile(kind)) {
            QVERIFY(makeHostileFile(kind, chosen + ".good", chosen));
        } else if (kind == "text" || kind == "empty" || kind == "missing") {
            QFile f(chosen);
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (kind == "text")
                f.write("这不是数据库 not a database\n");
        } else if (kind == "pipe") {
            QVERIFY(::mkfifo(QFile::encodeName(chosen).constData(), 0600) == 0);
        } else if (kind == "foreign") {
            sqliteExec(chosen, "create table Other(a, b); insert into Other values(1, 2)");
        } else if (kind != "no backup folder") {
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
            QCOMPARE(boxes.seen().size(), 2);
            QCOMPARE(boxes.seen()[0], QString("警告|你确定要恢复当前数据吗？请慎重！！！"));
            const QString text = boxes.calls()[1].text;
            QCOMPARE(boxes.calls()[1].caption, QString("错误"));
            QVERIFY2(text.startsWith("恢复失败!\n" + reason), qPrintable(text));
            if (!fault.isEmpty())
                QVERIFY2(text.section('\n', 2).startsWith("详细信息：") && text.contains(fault), qPrintable(text));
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

    // What the program can use is restored as it is, into the database
    // file itself, which stays in the rollback journal's format.
    void restoreTakesWhatTheProgramCanUse_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a backup with a table of its own") << "own table";
        QTest::newRow("a database another program writes in write-ahead-log format") << "wal";
        QTest::newRow("over a database with a damaged table") << "damaged";
        QTest::newRow("a backup made before the date indexes") << "no date indexes";
    }
    void restoreTakesWhatTheProgramCanUse()
    {
        QFETCH(QString, kind);
        session->folder.addCustomer("OLD", "备份时的客户");
        QString backup;
        withBackupWindow([&](TFrm_BackUpRecover *w) { backup = backUp(w); });
        QVERIFY(!backup.isEmpty());
        std::unique_ptr<OtherCopy> writer;
        if (kind == "own table")
            QVERIFY(sqliteRun(backup, "create table Notes(Line text); insert into Notes values('自己的表')"));
        if (kind == "no date indexes")
            QVERIFY(sqliteRun(backup, "drop index IX_CustomFollow_CodeDate; drop index IX_CustomTell_Open"));
        if (kind == "wal") {
            // The last row is still in the log beside the file, which its
            // writer holds open.
            writer = std::make_unique<OtherCopy>(backup);
            QCOMPARE(writer->exec("pragma journal_mode=wal; pragma wal_autocheckpoint=0"), SQLITE_OK);
            QCOMPARE(writer->exec("insert into T_CustomInfo(CustomCode, CustomName) values('WAL', '日志中的客户')"),
                     SQLITE_OK);
            QVERIFY(QFileInfo(backup + "-wal").size() > 0);
        }
        session->folder.addCustomer("NEW", "后来的客户");
        if (kind == "damaged")
            session->folder.damageTable("T_CustomFollow");

        withBackupWindow([&](TFrm_BackUpRecover *w) {
            choose(w->RzBit_OpenFile, backup, "选择恢复文件");
            BoxRecorder boxes;
            boxes.answer(QMessageBox::Yes);
            boxes.answer(QMessageBox::Ok);
            QTest::mouseClick(w->RzBit_Recover, Qt::LeftButton);
            QCOMPARE(boxes.seen(), (QStringList{"警告|你确定要恢复当前数据吗？请慎重！！！", "提法|恢复成功!"}));
            QVERIFY(QFileInfo::exists(w->sSafetyCopy));
            QCOMPARE(journalFormat(session->folder.dbFile()), 1);
            QCOMPARE(entries(session->folder.appPath() + "Data"), QStringList{"Kesh_CRM.mdb"});
        });
        QVERIFY(frm_DM->isConnected());
        QCOMPARE(session->folder.scalar("pragma integrity_check").toString(), QString("ok"));
        QCOMPARE(session->folder.rows("select CustomCode from T_CustomInfo order by CustomCode"),
                 kind == "wal" ? QStringList({"OLD", "WAL"}) : QStringList{"OLD"});
        if (kind == "own table")
            QCOMPARE(session->folder.rows("select Line from Notes"), QStringList{"自己的表"});
        if (kind == "no date indexes") // made again as the connection opened, and the file passes as before
            QCOMPARE(session->folder.scalar("select count(*) from sqlite_master where name in "
                                            "('IX_CustomFollow_CodeDate', 'IX_CustomTell_Open')").toInt(), 2);
        QVERIFY(RunSQL(sConnStr, "insert into T_CustomInfo(CustomCode, CustomName) values('AFTER', '恢复后的客户')"));
    }

    // While another copy of the program reads or writes the database, or
    // another program holds it locked, it is not replaced; every copy goes
    // on with the database as it was.
    void restoreIsRefusedWhileAnotherCopyHoldsTheDatabase_data()
    {
        QTest::addColumn<QString>("hold");
        QTest::newRow("another copy in the middle of a write") << "write";
        QTest::newRow("another copy reading a list") << "read";
        QTest::newRow("another program holding the file locked") << "lock";
    }
    void restoreIsRefusedWhileAnotherCopyHoldsTheDatabase()
    {
        QFETCH(QString, hold);
        session->folder.addCustomer("OLD", "备份时的客户");
        QString backup;
        withBackupWindow([&](TFrm_BackUpRecover *w) { backup = backUp(w); });
        session->folder.addCustomer("NOW", "现在的客户");
        const QString dbFile = session->folder.dbFile();

        withBackupWindow([&](TFrm_BackUpRecover *w) {
            choose(w->RzBit_OpenFile, backup, "选择恢复文件");
            OtherCopy other(dbFile);
            std::unique_ptr<FileLocker> locker;
            if (hold == "write") {
                QCOMPARE(other.exec("begin; with recursive n(i) as (select 1 union all select i+1 from n where i<2988) "
                                    "insert into T_CustomInfo(CustomCode, CustomName) select 'B' || i, '另一个程序的' from n"),
                         SQLITE_OK);
            } else if (hold == "read") {
                other.startReading("select CustomCode from T_CustomInfo");
            } else {
                locker = std::make_unique<FileLocker>(dbFile);
            }
            BoxRecorder boxes;
            boxes.answer(QMessageBox::Yes);
            boxes.answer(QMessageBox::Ok);
            QTest::mouseClick(w->RzBit_Recover, Qt::LeftButton);
            // Held so that not even the operator's rights can be read, it is
            // refused before the question.
            QStringList expected{"警告|你确定要恢复当前数据吗？请慎重！！！", "错误|恢复失败!\n" + kDatabaseInUse};
            if (hold == "lock")
                expected.removeFirst();
            QCOMPARE(boxes.seen(), expected);
            QCOMPARE(w->sSafetyCopy, QString());
            QCOMPARE(entries(backupFolder), QStringList{QFileInfo(backup).fileName()}); // no kept copy
            locker.reset();
            other.stopReading();
            if (hold == "write")
                QCOMPARE(other.exec("commit"), SQLITE_OK);
            QString error;
            QCOMPARE(other.exec("insert into T_CustomInfo(CustomCode, CustomName) values('B0', '之后写的')", &error),
                     SQLITE_OK);
            other.close();
            QCOMPARE(entries(session->folder.appPath() + "Data"), QStringList{"Kesh_CRM.mdb"});
        });
        QVERIFY(frm_DM->isConnected());
        QCOMPARE(session->folder.scalar("pragma integrity_check").toString(), QString("ok"));
        QCOMPARE(sharedRows("select CustomCode from T_CustomInfo where CustomCode in ('OLD', 'NOW', 'B0') "
                            "order by CustomCode", "CustomCode"),
                 (QStringList{"B0", "NOW", "OLD"}));
        QCOMPARE(session->folder.scalar("select count(*) from T_CustomInfo where CustomCode like 'B%'").toInt(),
                 hold == "write" ? 2989 : 1);
    }

    // Another copy that merely has the file open reads the restored data
    // and writes to it, instead of to a file gone from its folder.
    void anotherCopyGoesOnWithTheRestoredData()
    {
        session->folder.addCustomer("OLD", "备份时的客户");
        QString backup;
        withBackupWindow([&](TFrm_BackUpRecover *w) { backup = backUp(w); });
        session->folder.addCustomer("NEW", "后来的客户");
        OtherCopy other(session->folder.dbFile());
        QCOMPARE(other.scalar("select count(*) from T_CustomInfo"), QString("2"));

        withBackupWindow([&](TFrm_BackUpRecover *w) {
            choose(w->RzBit_OpenFile, backup, "选择恢复文件");
            BoxRecorder boxes;
            boxes.answer(QMessageBox::Yes);
            boxes.answer(QMessageBox::Ok);
            QTest::mouseClick(w->RzBit_Recover, Qt::LeftButton);
            QCOMPARE(boxes.seen().value(1), QString("提法|恢复成功!"));
        });
        QCOMPARE(other.scalar("select group_concat(CustomCode) from T_CustomInfo"), QString("OLD"));
        QString error;
        QCOMPARE(other.exec("insert into T_CustomInfo(CustomCode, CustomName) values('B1', '另一个程序的客户')", &error),
                 SQLITE_OK);
        QCOMPARE(error, QString());
        QCOMPARE(sharedRows("select CustomCode from T_CustomInfo order by CustomCode", "CustomCode"),
                 (QStringList{"B1", "OLD"}));
    }

    // Another copy commits while the restore waits for the database: the
    // kept copy holds what the restore replaced, that write included.
    void aWriteCommittedWhileTheRestoreWaitsIsKept()
    {
        session->folder.addCustomer("OLD", "备份时的客户");
        QString backup;
        withBackupWindow([&](TFrm_BackUpRecover *w) { backup = backUp(w); });
        withBackupWindow([&](TFrm_BackUpRecover *w) {
            choose(w->RzBit_OpenFile, backup, "选择恢复文件");
            OtherCopy other(session->folder.dbFile());
            QCOMPARE(other.exec("begin; insert into T_CustomInfo(CustomCode, CustomName) values('LATE', '最后写的')"),
                     SQLITE_OK);
            int committed = -1;
            QTimer::singleShot(500, [&] { committed = other.exec("commit"); });
            BoxRecorder boxes;
            boxes.answer(QMessageBox::Yes);
            boxes.answer(QMessageBox::Ok);
            QTest::mouseClick(w->RzBit_Recover, Qt::LeftButton);
            QCOMPARE(committed, SQLITE_OK);
            QCOMPARE(boxes.seen().value(1), QString("提法|恢复成功!"));
            QCOMPARE(scalarOf(w->sSafetyCopy, "select CustomName from T_CustomInfo where CustomCode='LATE'").toString(),
                     QString("最后写的"));
        });
        QCOMPARE(sharedRows("select CustomCode from T_CustomInfo", "CustomCode"), QStringList{"OLD"});
    }

    // A program killed in the middle of a write left its journal: the kept
    // copy holds the database as it was before that write, not its half
    // written pages, and the restored file does not get them either.
    void aWriteLeftHalfDoneIsUndoneBeforeTheRestore()
    {
        session->folder.addCustomer("OLD", "备份时的客户");
        QString backup;
        withBackupWindow([&](TFrm_BackUpRecover *w) { backup = backUp(w); });
        session->folder.addCustomer("NEW", "后来的客户");
        const QString dbFile = session->folder.dbFile();
        const QString journal = dbFile + "-journal";

        withBackupWindow([&](TFrm_BackUpRecover *w) {
            {
                // Pages of a write that never committed reach the file when
                // the writer's cache is small; then the writer dies.
                OtherCopy killed(dbFile);
                QCOMPARE(killed.exec("pragma cache_size=10; begin; "
                                     "with recursive n(i) as (select 1 union all select i+1 from n where i<3000) "
                                     "insert into T_CustomInfo(CustomCode, Remark) select 'X' || i, hex(randomblob(200)) from n"),
                         SQLITE_OK);
                const QByteArray halfWritten = contentOf(dbFile);
                const QByteArray itsJournal = contentOf(journal);
                QVERIFY(itsJournal.size() > 0);
                QCOMPARE(killed.exec("rollback"), SQLITE_OK);
                killed.close();
                QVERIFY(writeFile(dbFile, halfWritten));
                QVERIFY(writeFile(journal, itsJournal));
            }
            choose(w->RzBit_OpenFile, backup, "选择恢复文件");
            BoxRecorder boxes;
            boxes.answer(QMessageBox::Yes);
            boxes.answer(QMessageBox::Ok);
            QTest::mouseClick(w->RzBit_Recover, Qt::LeftButton);
            QCOMPARE(boxes.seen().value(1), QString("提法|恢复成功!"));
            QCOMPARE(scalarOf(w->sSafetyCopy, "pragma integrity_check").toString(), QString("ok"));
            QCOMPARE(scalarOf(w->sSafetyCopy, "select group_concat(CustomCode) from "
                                              "(select CustomCode from T_CustomInfo order by CustomCode)").toString(),
                     QString("NEW,OLD"));
            QVERIFY(!QFileInfo::exists(journal));
        });
        QCOMPARE(session->folder.scalar("pragma integrity_check").toString(), QString("ok"));
        QCOMPARE(sharedRows("select CustomCode from T_CustomInfo", "CustomCode"), QStringList{"OLD"});
    }

    // A disk that fills at any step of a restore: the database stays as it
    // was, nothing is left behind, and the program goes on once there is room.
    void restoreOnAFullDiskChangesNothing_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("taking the chosen file in") << "in";
        QTest::newRow("keeping the database") << "keep";
        QTest::newRow("replacing the database") << "replace";
    }
    void restoreOnAFullDiskChangesNothing()
    {
        QFETCH(QString, step);
        session.reset();
        QTemporaryDir outside;
        const QString chosen = outside.filePath("大的备份.mdb");
        {
            TestFolder big;
            big.exec("with recursive n(i) as (select 1 union all select i+1 from n where i<3000) "
                     "insert into T_CustomInfo(CustomCode, Remark) select 'C' || i, hex(randomblob(300)) from n");
            QVERIFY(BackupDatabase(big.dbFile(), chosen));
        }
        DiskSession disk(8 << 20);
        if (!disk.disk.isValid())
            QSKIP(qPrintable(disk.disk.why()));
        QVERIFY(disk.dm);
        disk.folder.addCustomer("NOW", "现在的客户");
        const QString dbFile = disk.folder.dbFile();
        const QString backups = disk.folder.appPath() + "backupData";
        withBackupWindow([&](TFrm_BackUpRecover *w) {
            const qint64 incoming = QFileInfo(chosen).size();
            const qint64 live = QFileInfo(dbFile).size();
            QVERIFY(incoming > 4 * live);
            const qint64 leave = step == "in" ? incoming / 2
                : step == "keep"              ? incoming + live / 2
                                              : incoming + live + incoming / 2;
            choose(w->RzBit_OpenFile, chosen, "选择恢复文件");
            QVERIFY(QDir().mkdir(backups));
            disk.disk.fill(leave);
            const QByteArray before = fileHash(dbFile);
            BoxRecorder boxes;
            boxes.answer(QMessageBox::Yes);
            boxes.answer(QMessageBox::Ok);
            QTest::mouseClick(w->RzBit_Recover, Qt::LeftButton);
            QCOMPARE(boxes.seen(), (QStringList{"警告|你确定要恢复当前数据吗？请慎重！！！",
                                                "错误|恢复失败!\n" + kDiskFull}));
            QCOMPARE(fileHash(dbFile), before);
            QCOMPARE(entries(disk.folder.appPath() + "Data"), QStringList{"Kesh_CRM.mdb"});
            QCOMPARE(entries(backups), QStringList());
            disk.disk.empty();
        });
        QVERIFY(frm_DM->isConnected());
        QCOMPARE(disk.folder.scalar("pragma integrity_check").toString(), QString("ok"));
        QVERIFY(RunSQL(sConnStr, "insert into T_CustomInfo(CustomCode, CustomName) values('AFTER', '之后的客户')"));
        QCOMPARE(disk.folder.rows("select CustomCode from T_CustomInfo order by CustomCode"),
                 (QStringList{"AFTER", "NOW"}));
    }

    // Should the restored file be unusable when the connection opens again
    // (the same test as the file taken in), the database it replaced goes
    // back and the program goes on.
    void reopeningThatFailsPutsTheKeptDatabaseBack_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("error");
        QTest::newRow("a table dropped") << "drop table D_Dict" << "错误|数据库中缺少表 D_Dict";
        QTest::newRow("a trigger added")
            << "create trigger T_Clean after insert on T_CustomInfo begin delete from T_CustomInfo; end"
            << "错误|数据库中有本程序没有的触发器或视图：trigger T_Clean";
    }
    void reopeningThatFailsPutsTheKeptDatabaseBack()
    {
        QFETCH(QString, damage);
        QFETCH(QString, error);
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
            QVERIFY(sqliteRun(session->folder.dbFile(), damage)); // behind the program's back
        });
        QCOMPARE(boxes.seen().size(), 3);
        QCOMPARE(boxes.seen().value(2), error);
        QVERIFY(frm_DM->isConnected());
        QCOMPARE(sharedRows("select CustomName from T_CustomInfo where CustomCode='KEEP'", "CustomName"),
                 QStringList{"最新的名字"});
        QVERIFY(session->folder.scalar("select count(*) from D_Dict").toInt() > 0);
        QCOMPARE(session->folder.scalar("select count(*) from sqlite_master where type='trigger'").toInt(), 0);
    }
};

VAROKE_REGISTER_TEST(TestBackUpRecover)
#include "admin_backup.moc"
