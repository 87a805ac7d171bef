// Backup and restore of the whole database through its engine, without a
// window: what a restore takes and refuses, what it keeps of the database it
// replaces, and that a failure at any step changes nothing.  The cases that
// hold for both storages run on the file and on a server.

#include "Db.h"
#include "Engine.h"
#include "PgServer.h"
#include "RestoreFiles.h"
#include "Routines.h"
#include "TestFolder.h"
#include "TestRegistry.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <memory>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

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
    int exec(const QString &sql) { return sqlite3_exec(m_h, sql.toUtf8().constData(), nullptr, nullptr, nullptr); }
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

const QString kDiskFull = QStringLiteral("磁盘空间已满，本次修改没有保存。请释放磁盘空间后再试。");
const QString kFileDiskFull = QStringLiteral("磁盘空间已满，文件没有保存。请释放磁盘空间后再试。");

// A program folder whose database is the file or a server, with the
// restore's folders beside it as the backup window gives them.
struct Place {
    explicit Place(TestFolder::Storage storage) : folder(storage) {}
    explicit Place(const SmallDisk &disk) : folder(disk) {}
    db::Engine &engine() const { return db::Engine::forConnStr(folder.connStr()); }
    QString backups() const { return folder.appPath() + "backupData"; }
    // A consistent copy of the database now; empty when it failed.
    QString backUp(const QString &name = QStringLiteral("备份.mdb")) const
    {
        QDir().mkpath(backups());
        const QString target = backups() + "/" + name;
        QString reason;
        return engine().backup(target, &reason) ? target : QString();
    }
    // Restores `source`, keeping the database as `keepName` in backupData.
    bool restore(const QString &source, QString *kept, QString *reason,
                 const QString &keepName = QStringLiteral("恢复前_1.mdb")) const
    {
        db::RestoreRequest request;
        request.source = source;
        request.keepFolder = backups();
        request.keepName = keepName;
        request.scratchFolder = folder.appPath() + "Data";
        return engine().restore(request, kept, reason);
    }
    QStringList customers() const
    {
        return rowsOf(folder.connStr(), "select CustomCode || '|' || CustomName from T_CustomInfo order by CustomCode");
    }
    TestFolder folder;
};

} // namespace

class TestRestore : public QObject {
    Q_OBJECT

    std::unique_ptr<Place> place;

private slots:
    void initTestCase_data() { addStorageRows(); }
    void init()
    {
        place = std::make_unique<Place>(storageOfGlobalRow());
        QVERIFY2(place->folder.isValid(), qPrintable(PgServer::why()));
    }
    void cleanup()
    {
        db::Engine::closeIdleConnections();
        place.reset();
    }

    void restoreBringsABackupBackAndKeepsWhatItReplaced()
    {
        TestFolder &folder = place->folder;
        folder.addCustomer("OLD", "O'Brien 备份前");
        const QString backup = place->backUp();
        QVERIFY(!backup.isEmpty());
        QCOMPARE(scalarOfFile(backup, "pragma integrity_check").toString(), QString("ok"));
        QCOMPARE(scalarOfFile(backup, "select CustomName from T_CustomInfo where CustomCode='OLD'").toString(),
                 QString("O'Brien 备份前"));
        // A backup on a read-only medium still gives a database the program can write.
        QVERIFY(QFile::setPermissions(backup, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        folder.addCustomer("NEW", "后来的客户");

        QString kept, reason;
        QVERIFY2(place->restore(backup, &kept, &reason), qPrintable(reason));
        QCOMPARE(kept, place->backups() + "/恢复前_1.mdb");
        QCOMPARE(rowsOf(db::connStrForFile(kept), "select CustomCode from T_CustomInfo order by CustomCode"),
                 (QStringList{"NEW", "OLD"}));
        QCOMPARE(place->customers(), QStringList{"OLD|O'Brien 备份前"});
        // Nothing of the restore is left beside the database.
        QCOMPARE(entries(folder.appPath() + "Data"), QStringList{"Kesh_CRM.mdb"});
        if (folder.storage() == TestFolder::File)
            QCOMPARE(journalFormat(folder.dbFile()), 1);
        folder.addCustomer("AFTER", "恢复后的客户");
        QCOMPARE(place->customers().size(), 2);
    }

    // `reason`: how the refusal begins; `fault`: what its detail names.
    void restoreRefusesWhatIsNotTheProgramsDatabase_data()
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
        QTest::newRow("file gone since it was chosen") << "missing"
                                                       << "无法打开数据库文件。请检查文件是否存在以及文件的权限。"
                                                       << "";
        QTest::newRow("no folder for the kept copy") << "no backup folder"
                                                     << "文件夹不存在，文件没有保存。请换一个文件夹。"
                                                     << "";
        for (const HostileFile &f : hostileFiles())
            QTest::newRow(f.name) << f.name << kNotProgramDatabase << QString::fromUtf8(f.fault);
    }
    void restoreRefusesWhatIsNotTheProgramsDatabase()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QFETCH(QString, fault);
        TestFolder sound;
        sound.exec(
            "with recursive n(i) as (select 0 union all select i+1 from n where i<299) "
            "insert into T_CustomInfo(CustomCode, CustomName) select 'C' || i, '客户' || i || '号 有限公司' from n");
        const QString good = sound.dbFile();
        sqliteRun(good, "vacuum"); // no free pages: every page holds data
        const QString chosen = place->folder.appPath() + "选择的 文件.mdb";
        if (hostileFile(kind)) {
            QVERIFY(makeHostileFile(kind, good, chosen));
        } else if (kind == "text" || kind == "empty") {
            QFile f(chosen);
            QVERIFY(f.open(QIODevice::WriteOnly));
            if (kind == "text")
                f.write("这不是数据库 not a database\n");
        } else if (kind == "pipe") {
            QVERIFY(::mkfifo(QFile::encodeName(chosen).constData(), 0600) == 0);
        } else if (kind == "foreign") {
            QVERIFY(sqliteRun(chosen, "create table Other(a, b); insert into Other values(1, 2)"));
        } else if (kind == "truncated" || kind == "overwritten") {
            QVERIFY(QFile::copy(good, chosen));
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
        } else if (kind == "no backup folder") {
            QVERIFY(QFile::copy(good, chosen));
        }
        place->folder.addCustomer("NOW", "现在的客户");
        const QByteArray before = fileHash(place->folder.dbFile());
        const QStringList data = entries(place->folder.appPath() + "Data");

        db::RestoreRequest request;
        request.source = chosen;
        request.keepFolder = kind == "no backup folder" ? place->folder.appPath() + "没有/备份" : place->backups();
        request.keepName = "恢复前_1.mdb";
        request.scratchFolder = place->folder.appPath() + "Data";
        QString kept, why;
        QVERIFY(!place->engine().restore(request, &kept, &why));
        QVERIFY2(why.startsWith(reason), qPrintable(why));
        if (!fault.isEmpty())
            QVERIFY2(why.section('\n', 1).startsWith("详细信息：") && why.contains(fault), qPrintable(why));
        QCOMPARE(kept, QString());
        QCOMPARE(fileHash(place->folder.dbFile()), before);
        QCOMPARE(entries(place->folder.appPath() + "Data"), data);
        QCOMPARE(entries(place->backups()), QStringList());
        QCOMPARE(place->customers(), QStringList{"NOW|现在的客户"});
        QCOMPARE(rowsOf(place->folder.connStr(), "select count(*) from D_UserManage where UserCode='admin'"),
                 QStringList{"1"});
    }

    // A database file the program can use moves in whole (a local
    // database sent to a server, say); one it cannot use changes nothing.
    void uploadReplacesTheContentOrNothing()
    {
        TestFolder local;
        local.addCustomer("L1", "本机客户");
        local.exec("insert into T_CustomTell (CustomCode, TellContent) values ('L1', '电话''内容')");
        place->folder.addCustomer("S1", "原有客户");
        place->engine().upload(local.dbFile());
        QCOMPARE(place->customers(), QStringList{"L1|本机客户"});
        QCOMPARE(place->folder.rows("select TellContent from T_CustomTell"), QStringList{"电话'内容"});

        const QString hostile = place->folder.appPath() + "hostile.mdb";
        QVERIFY(makeHostileFile("a trigger that deletes the other customers", local.dbFile(), hostile));
        try {
            place->engine().upload(hostile);
            QFAIL("a file with a trigger of its own was taken");
        } catch (const DbError &e) {
            QVERIFY2(e.message().contains("trigger T_Clean"), qPrintable(e.message()));
        }
        QCOMPARE(place->customers(), QStringList{"L1|本机客户"});
    }

    // Values SQLite keeps but the server's columns cannot: the file serves
    // as the program's database file, and a server refuses it whole, with
    // the file named as the reason, and stays as it was.
    void valuesOnlyAFileCanHold_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("text in a number column") << "update T_CustomGoodsOffer set price = '一百'";
        QTest::newRow("a NUL inside a text") << "update T_CustomInfo set CustomName = 'a' || char(0) || 'b'";
        QTest::newRow("a whole number beyond the server's") << "update D_AreaTree set PerNo = 99999999999 where ID = 7";
        QTest::newRow("text that is not UTF-8") << "update T_CustomInfo set Remark = cast(x'C328' as text)";
    }
    void valuesOnlyAFileCanHold()
    {
        QFETCH(QString, sql);
        const bool server = storageOfGlobalRow() == TestFolder::Server;
        TestFolder other;
        other.addCustomer("F1", "文件客户");
        other.exec("insert into T_CustomGoodsOffer(CustomCode, OfferGoods, price) values('F1', '电脑', 1)");
        const QString chosen = place->folder.appPath() + "chosen.mdb";
        QVERIFY(QFile::copy(other.dbFile(), chosen));
        QVERIFY(sqliteRun(chosen, sql));
        place->folder.addCustomer("S1", "原有客户");
        QString kept, reason;
        QCOMPARE(place->restore(chosen, &kept, &reason), !server);
        if (server)
            QVERIFY2(reason.startsWith(kNotProgramDatabase + "\n详细信息：表 "), qPrintable(reason));
        QCOMPARE(entries(place->backups()).size(), server ? 0 : 1);
        QCOMPARE(place->customers().value(0).left(3), server ? QString("S1|") : QString("F1|"));
    }

    // The copy a restore keeps never takes the place of one kept before in
    // the same second (a second restore, or another copy's).
    void theCopyKeptLeavesEarlierOnesAlone()
    {
        place->folder.addCustomer("S1", "原有客户");
        TestFolder other;
        other.addCustomer("F1", "文件客户");
        QVERIFY(QDir().mkpath(place->backups()));
        for (const char *name : {"恢复前_1.mdb", "恢复前_1_2.mdb"}) {
            QFile f(place->backups() + "/" + QString::fromUtf8(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("kept by an earlier restore");
        }
        QString kept, reason;
        QVERIFY2(place->restore(other.dbFile(), &kept, &reason), qPrintable(reason));
        QCOMPARE(kept, place->backups() + "/恢复前_1_3.mdb");
        for (const char *name : {"恢复前_1.mdb", "恢复前_1_2.mdb"})
            QCOMPARE(fileBytes(place->backups() + "/" + QString::fromUtf8(name)),
                     QByteArray("kept by an earlier restore"));
        QCOMPARE(rowsOf(db::connStrForFile(kept), "select CustomCode from T_CustomInfo"), QStringList{"S1"});
        QCOMPARE(place->customers(), QStringList{"F1|文件客户"});
    }

    // A backup to a disk that fills says so, and leaves no file there.
    void backupToAFullDiskLeavesNothing()
    {
        place->folder.exec("insert into T_CustomInfo(CustomCode, Remark) values ('BIG', ?)",
                           {QString(600000, QLatin1Char('x'))});
        SmallDisk disk(512 * 1024);
        if (!disk.isValid())
            QSKIP(qPrintable(disk.why()));
        disk.fill(64 * 1024);
        QString reason;
        QVERIFY(!place->engine().backup(disk.path() + "/备份.mdb", &reason));
        QCOMPARE(reason, kFileDiskFull);
        QCOMPARE(disk.files(), QStringList());
    }
};

// What only the file has: other programs with the file open, its journal,
// its pages, its disk.
class TestFileRestore : public QObject {
    Q_OBJECT

    std::unique_ptr<Place> place;

private slots:
    void init() { place = std::make_unique<Place>(TestFolder::File); }
    void cleanup() { place.reset(); }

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
        TestFolder &folder = place->folder;
        folder.addCustomer("OLD", "备份时的客户");
        const QString backup = place->backUp();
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
        folder.addCustomer("NEW", "后来的客户");
        if (kind == "damaged")
            folder.damageTable("T_CustomFollow");

        QString kept, reason;
        QVERIFY2(place->restore(backup, &kept, &reason), qPrintable(reason));
        QVERIFY(QFileInfo::exists(kept));
        QCOMPARE(journalFormat(folder.dbFile()), 1);
        QCOMPARE(entries(folder.appPath() + "Data"), QStringList{"Kesh_CRM.mdb"});
        // Opened again as the program does, it passes the test the file taken in passed.
        place->engine().reopenAfterRestore(
            kept,
            [&] {
                QSqlDatabase c = db::open(folder.connStr(), db::kSharedConnection);
                place->engine().addMissingIndexes(c);
                return c;
            },
            [] { db::closeAndRemove(db::kSharedConnection); });
        db::closeAndRemove(db::kSharedConnection);
        QCOMPARE(folder.scalar("pragma integrity_check").toString(), QString("ok"));
        QCOMPARE(folder.rows("select CustomCode from T_CustomInfo order by CustomCode"),
                 kind == "wal" ? QStringList({"OLD", "WAL"}) : QStringList{"OLD"});
        if (kind == "own table")
            QCOMPARE(folder.rows("select Line from Notes"), QStringList{"自己的表"});
        if (kind == "no date indexes")
            QCOMPARE(folder
                         .scalar("select count(*) from sqlite_master where name in "
                                 "('IX_CustomFollow_CodeDate', 'IX_CustomTell_Open')")
                         .toInt(),
                     2);
        folder.addCustomer("AFTER", "恢复后的客户");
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
        TestFolder &folder = place->folder;
        folder.addCustomer("OLD", "备份时的客户");
        const QString backup = place->backUp();
        folder.addCustomer("NOW", "现在的客户");
        const QString dbFile = folder.dbFile();
        {
            OtherCopy other(dbFile);
            std::unique_ptr<FileLocker> locker;
            if (hold == "write") {
                QCOMPARE(other.exec(
                             "begin; with recursive n(i) as (select 1 union all select i+1 from n where i<2988) "
                             "insert into T_CustomInfo(CustomCode, CustomName) select 'B' || i, '另一个程序的' from n"),
                         SQLITE_OK);
            } else if (hold == "read") {
                other.startReading("select CustomCode from T_CustomInfo");
            } else {
                locker = std::make_unique<FileLocker>(dbFile);
            }
            QString kept, reason;
            QVERIFY(!place->restore(backup, &kept, &reason));
            QCOMPARE(reason, kDatabaseInUse);
            QCOMPARE(kept, QString());
            QCOMPARE(entries(place->backups()), QStringList{QFileInfo(backup).fileName()}); // no kept copy
            locker.reset();
            other.stopReading();
            if (hold == "write")
                QCOMPARE(other.exec("commit"), SQLITE_OK);
            QCOMPARE(other.exec("insert into T_CustomInfo(CustomCode, CustomName) values('B0', '之后写的')"),
                     SQLITE_OK);
        }
        QCOMPARE(entries(folder.appPath() + "Data"), QStringList{"Kesh_CRM.mdb"});
        QCOMPARE(folder.scalar("pragma integrity_check").toString(), QString("ok"));
        QCOMPARE(folder.rows("select CustomCode from T_CustomInfo where CustomCode in ('OLD', 'NOW', 'B0') "
                             "order by CustomCode"),
                 (QStringList{"B0", "NOW", "OLD"}));
        QCOMPARE(folder.scalar("select count(*) from T_CustomInfo where CustomCode like 'B%'").toInt(),
                 hold == "write" ? 2989 : 1);
    }

    // Another copy that merely has the file open reads the restored data
    // and writes to it, instead of to a file gone from its folder.
    void anotherCopyGoesOnWithTheRestoredData()
    {
        place->folder.addCustomer("OLD", "备份时的客户");
        const QString backup = place->backUp();
        place->folder.addCustomer("NEW", "后来的客户");
        OtherCopy other(place->folder.dbFile());
        QCOMPARE(other.scalar("select count(*) from T_CustomInfo"), QString("2"));
        QString kept, reason;
        QVERIFY2(place->restore(backup, &kept, &reason), qPrintable(reason));
        QCOMPARE(other.scalar("select group_concat(CustomCode) from T_CustomInfo"), QString("OLD"));
        QCOMPARE(other.exec("insert into T_CustomInfo(CustomCode, CustomName) values('B1', '另一个程序的客户')"),
                 SQLITE_OK);
        QCOMPARE(place->folder.rows("select CustomCode from T_CustomInfo order by CustomCode"),
                 (QStringList{"B1", "OLD"}));
    }

    // Another copy commits while the restore waits for the database: the
    // kept copy holds what the restore replaced, that write included.
    void aWriteCommittedWhileTheRestoreWaitsIsKept()
    {
        place->folder.addCustomer("OLD", "备份时的客户");
        const QString backup = place->backUp();
        OtherCopy other(place->folder.dbFile());
        QCOMPARE(other.exec("begin; insert into T_CustomInfo(CustomCode, CustomName) values('LATE', '最后写的')"),
                 SQLITE_OK);
        QString kept, reason;
        bool restored = false;
        std::unique_ptr<QThread> restore(QThread::create([&] { restored = place->restore(backup, &kept, &reason); }));
        restore->start();
        QThread::msleep(500);
        QCOMPARE(other.exec("commit"), SQLITE_OK);
        QVERIFY(restore->wait(20000));
        QVERIFY2(restored, qPrintable(reason));
        QCOMPARE(scalarOfFile(kept, "select CustomName from T_CustomInfo where CustomCode='LATE'").toString(),
                 QString("最后写的"));
        QCOMPARE(place->folder.rows("select CustomCode from T_CustomInfo"), QStringList{"OLD"});
    }

    // A program killed in the middle of a write left its journal: the kept
    // copy holds the database as it was before that write, not its half
    // written pages, and the restored file does not get them either.
    void aWriteLeftHalfDoneIsUndoneBeforeTheRestore()
    {
        place->folder.addCustomer("OLD", "备份时的客户");
        const QString backup = place->backUp();
        place->folder.addCustomer("NEW", "后来的客户");
        const QString dbFile = place->folder.dbFile();
        const QString journal = dbFile + "-journal";
        {
            // Pages of a write that never committed reach the file when the
            // writer's cache is small; then the writer dies.
            OtherCopy killed(dbFile);
            QCOMPARE(killed.exec(
                         "pragma cache_size=10; begin; "
                         "with recursive n(i) as (select 1 union all select i+1 from n where i<3000) "
                         "insert into T_CustomInfo(CustomCode, Remark) select 'X' || i, hex(randomblob(200)) from n"),
                     SQLITE_OK);
            const QByteArray halfWritten = fileBytes(dbFile);
            const QByteArray itsJournal = fileBytes(journal);
            QVERIFY(itsJournal.size() > 0);
            QCOMPARE(killed.exec("rollback"), SQLITE_OK);
            killed.close();
            QVERIFY(writeFile(dbFile, halfWritten));
            QVERIFY(writeFile(journal, itsJournal));
        }
        QString kept, reason;
        QVERIFY2(place->restore(backup, &kept, &reason), qPrintable(reason));
        QCOMPARE(scalarOfFile(kept, "pragma integrity_check").toString(), QString("ok"));
        QCOMPARE(
            scalarOfFile(
                kept, "select group_concat(CustomCode) from (select CustomCode from T_CustomInfo order by CustomCode)")
                .toString(),
            QString("NEW,OLD"));
        QVERIFY(!QFileInfo::exists(journal));
        QCOMPARE(place->folder.scalar("pragma integrity_check").toString(), QString("ok"));
        QCOMPARE(place->folder.rows("select CustomCode from T_CustomInfo"), QStringList{"OLD"});
    }

    // A disk that fills at any step of a restore: the database stays as it
    // was, nothing is left behind, and the database serves once there is room.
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
        QTemporaryDir outside;
        const QString chosen = outside.filePath("大的备份.mdb");
        {
            TestFolder big;
            big.exec("with recursive n(i) as (select 1 union all select i+1 from n where i<3000) "
                     "insert into T_CustomInfo(CustomCode, Remark) select 'C' || i, hex(randomblob(300)) from n");
            QVERIFY(BackupDatabase(big.dbFile(), chosen));
        }
        SmallDisk disk(8 << 20);
        if (!disk.isValid())
            QSKIP(qPrintable(disk.why()));
        Place small(disk);
        QVERIFY(small.folder.isValid());
        small.folder.addCustomer("NOW", "现在的客户");
        const QString dbFile = small.folder.dbFile();
        const qint64 incoming = QFileInfo(chosen).size();
        const qint64 live = QFileInfo(dbFile).size();
        QVERIFY(incoming > 4 * live);
        const qint64 leave = step == "in"     ? incoming / 2
                             : step == "keep" ? incoming + live / 2
                                              : incoming + live + incoming / 2;
        QVERIFY(QDir().mkdir(small.backups()));
        disk.fill(leave);
        const QByteArray before = fileHash(dbFile);
        QString kept, reason;
        QVERIFY(!small.restore(chosen, &kept, &reason));
        QCOMPARE(reason, kDiskFull);
        QCOMPARE(fileHash(dbFile), before);
        QCOMPARE(entries(small.folder.appPath() + "Data"), QStringList{"Kesh_CRM.mdb"});
        QCOMPARE(entries(small.backups()), QStringList());
        disk.empty();
        QCOMPARE(small.folder.scalar("pragma integrity_check").toString(), QString("ok"));
        small.folder.addCustomer("AFTER", "之后的客户");
        QCOMPARE(small.folder.rows("select CustomCode from T_CustomInfo order by CustomCode"),
                 (QStringList{"AFTER", "NOW"}));
    }

    // Should the restored file be unusable when the program opens it again
    // (the same test as the file taken in), the database it replaced goes
    // back and serves; the failure is still told.
    void reopeningThatFailsPutsTheKeptDatabaseBack_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("error");
        QTest::newRow("a table dropped") << "drop table D_Dict"
                                         << "数据库中缺少表 D_Dict";
        QTest::newRow("a trigger added")
            << "create trigger T_Clean after insert on T_CustomInfo begin delete from T_CustomInfo; end"
            << "数据库中有本程序没有的触发器或视图：trigger T_Clean";
    }
    void reopeningThatFailsPutsTheKeptDatabaseBack()
    {
        QFETCH(QString, damage);
        QFETCH(QString, error);
        TestFolder &folder = place->folder;
        folder.addCustomer("KEEP", "原来的客户");
        const QString backup = place->backUp();
        folder.exec("update T_CustomInfo set CustomName='最新的名字' where CustomCode='KEEP'");
        QString kept, reason;
        QVERIFY2(place->restore(backup, &kept, &reason), qPrintable(reason));
        QVERIFY(sqliteRun(folder.dbFile(), damage)); // behind the program's back
        int opened = 0, closed = 0;
        try {
            place->engine().reopenAfterRestore(
                kept,
                [&] {
                    ++opened;
                    return db::open(folder.connStr(), db::kSharedConnection);
                },
                [&] {
                    ++closed;
                    db::closeAndRemove(db::kSharedConnection);
                });
            QFAIL("a restored database that cannot serve was taken");
        } catch (const DbError &e) {
            QCOMPARE(e.message(), error);
        }
        QCOMPARE(opened, 2); // opened again on the database put back
        QCOMPARE(closed, 1);
        QVERIFY(QSqlDatabase::database(db::kSharedConnection, false).isOpen());
        db::closeAndRemove(db::kSharedConnection);
        QCOMPARE(folder.rows("select CustomName from T_CustomInfo where CustomCode='KEEP'"), QStringList{"最新的名字"});
        QVERIFY(folder.scalar("select count(*) from D_Dict").toInt() > 0);
        QCOMPARE(folder.scalar("select count(*) from sqlite_master where type='trigger'").toInt(), 0);
    }
};

VAROKE_REGISTER_TEST(TestRestore)
VAROKE_REGISTER_TEST(TestFileRestore)
#include "core_restore.moc"
