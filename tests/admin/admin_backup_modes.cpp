// Backup and restore on the database file and on a server (team mode): the
// backup is a database file of the same format either way, and a restore
// (of any of the program's database files, so also the moving in of a local
// database) replaces what the database holds.

#include "BackupWindow.h"
#include "DM.h"
#include "Db.h"
#include "GuiFixture.h"
#include "RecordSet.h"
#include "RestoreFiles.h"
#include "TestRegistry.h"
#include "Ut_BackUpRecover.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>

namespace {

QStringList customersOf(const QString &connStr)
{
    db::PrivateConnection c(connStr);
    QSqlQuery q = db::exec(c.db(), "select CustomCode, CustomName from T_CustomInfo order by CustomCode");
    QStringList rows;
    while (q.next())
        rows << q.value(0).toString() + "|" + q.value(1).toString();
    return rows;
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

} // namespace

class TestBackUpRecoverModes : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session;
    QString backupFolder;

    void restoreFrom(TFrm_BackUpRecover *w, const QString &file, const QStringList &expectedBoxes)
    {
        ui_hooks::setChooserHook([&](const QString &) { return file; });
        QTest::mouseClick(w->RzBit_OpenFile, Qt::LeftButton);
        ui_hooks::setChooserHook(nullptr);
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Yes);
        boxes.answer(QMessageBox::Ok);
        QTest::mouseClick(w->RzBit_Recover, Qt::LeftButton);
        QCOMPARE(boxes.seen(), expectedBoxes);
    }

private slots:
    void initTestCase_data() { addStorageRows(); }
    void init()
    {
        session = std::make_unique<Session>(QStringLiteral("测试员"), storageOfGlobalRow());
        backupFolder = session->folder.appPath() + "backupData";
        TFrm_BackUpRecover::iProgressDelay = 400;
    }
    void cleanup()
    {
        ui_hooks::setChooserHook(nullptr);
        session.reset();
    }

    void backupThenRestoreReturnsToTheBackup()
    {
        TestFolder &folder = session->folder;
        folder.addCustomer("K1", "O'Brien 备份前");
        QString backup;
        withBackupWindow([&](TFrm_BackUpRecover *w) {
            BoxRecorder boxes;
            boxes.answer(QMessageBox::Ok);
            QTest::mouseClick(w->RzBit_BackUP, Qt::LeftButton);
            QCOMPARE(boxes.seen(), QStringList{"VarokeCRM|备份成功!!"});
        });
        const QStringList made = filesIn(backupFolder);
        QCOMPARE(made.size(), 1);
        QVERIFY(QRegularExpression("^\\d{4}-\\d{2}-\\d{2}_\\d{6}\\.mdb$").match(made.first()).hasMatch());
        backup = backupFolder + "/" + made.first();
        QCOMPARE(customersOf(db::connStrForFile(backup)), QStringList{"K1|O'Brien 备份前"});

        folder.addCustomer("K2", "备份后");
        withBackupWindow([&](TFrm_BackUpRecover *w) {
            restoreFrom(w, backup, {"警告|你确定要恢复当前数据吗？请慎重！！！", "提法|恢复成功!"});
            QVERIFY(!w->sSafetyCopy.isEmpty());
            QCOMPARE(customersOf(db::connStrForFile(w->sSafetyCopy)), (QStringList{"K1|O'Brien 备份前", "K2|备份后"}));
        });
        QCOMPARE(customersOf(folder.connStr()), QStringList{"K1|O'Brien 备份前"});
        // The program goes on working on the restored data.
        QVERIFY(frm_DM->isConnected());
        RecordSet set;
        set.setSql("select * from T_CustomInfo");
        set.setUpdateTable("T_CustomInfo");
        set.open();
        set.append();
        set.setFieldValue("CustomCode", "K3");
        QVERIFY(set.post());
        QCOMPARE(customersOf(folder.connStr()).size(), 2);
    }

    // A local database (another program folder's) moves in through the restore.
    void aLocalDatabaseMovesIn()
    {
        TestFolder local;
        local.addCustomer("L1", "本机客户");
        local.exec("insert into T_CustomTell (CustomCode, TellContent) values ('L1', '电话''内容')");
        session->folder.addCustomer("S1", "原有客户");
        withBackupWindow([&](TFrm_BackUpRecover *w) {
            restoreFrom(w, local.dbFile(), {"警告|你确定要恢复当前数据吗？请慎重！！！", "提法|恢复成功!"});
        });
        QCOMPARE(customersOf(session->folder.connStr()), QStringList{"L1|本机客户"});
        QCOMPARE(session->folder.rows("select TellContent from T_CustomTell"), QStringList{"电话'内容"});
    }

    // What is not a database the program can use is refused, through the
    // same test on a server; nothing changes.
    void whatTheProgramCannotUseChangesNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("text file") << "text";
        for (const char *kind : {"a trigger that deletes the other customers", "foreign keys dropped", "no administrator",
                                 "a follow-up of a customer the file does not hold"})
            QTest::newRow(kind) << kind;
    }
    void whatTheProgramCannotUseChangesNothing()
    {
        QFETCH(QString, kind);
        TestFolder sound;
        const QString chosen = session->folder.appPath() + "chosen.mdb";
        if (kind == "text") {
            QFile f(chosen);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a database at all");
        } else {
            QVERIFY(makeHostileFile(kind, sound.dbFile(), chosen));
        }
        session->folder.addCustomer("S1", "原有客户");
        withBackupWindow([&](TFrm_BackUpRecover *w) {
            ui_hooks::setChooserHook([&](const QString &) { return chosen; });
            QTest::mouseClick(w->RzBit_OpenFile, Qt::LeftButton);
            ui_hooks::setChooserHook(nullptr);
            BoxRecorder boxes;
            boxes.answer(QMessageBox::Yes);
            boxes.answer(QMessageBox::Ok);
            QTest::mouseClick(w->RzBit_Recover, Qt::LeftButton);
            QCOMPARE(boxes.seen().size(), 2);
            QVERIFY2(boxes.seen()[1].startsWith("错误|恢复失败!\n" + kNotProgramDatabase), qPrintable(boxes.seen()[1]));
            QVERIFY(filesIn(backupFolder).isEmpty());
        });
        QCOMPARE(customersOf(session->folder.connStr()), QStringList{"S1|原有客户"});
        QCOMPARE(session->folder.scalar("select count(*) from D_UserManage where UserCode='admin'").toInt(), 1);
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
        const QString chosen = session->folder.appPath() + "chosen.mdb";
        QVERIFY(QFile::copy(other.dbFile(), chosen));
        QVERIFY(sqliteRun(chosen, sql));
        session->folder.addCustomer("S1", "原有客户");
        withBackupWindow([&](TFrm_BackUpRecover *w) {
            ui_hooks::setChooserHook([&](const QString &) { return chosen; });
            QTest::mouseClick(w->RzBit_OpenFile, Qt::LeftButton);
            ui_hooks::setChooserHook(nullptr);
            BoxRecorder boxes;
            boxes.answer(QMessageBox::Yes);
            boxes.answer(QMessageBox::Ok);
            QTest::mouseClick(w->RzBit_Recover, Qt::LeftButton);
            QCOMPARE(boxes.seen().size(), 2);
            const QString result = boxes.seen()[1];
            if (server)
                QVERIFY2(result.startsWith("错误|恢复失败!\n" + kNotProgramDatabase + "\n详细信息：表 "),
                         qPrintable(result));
            else
                QCOMPARE(result, QString("提法|恢复成功!"));
            QCOMPARE(filesIn(backupFolder).size(), server ? 0 : 1);
        });
        QCOMPARE(customersOf(session->folder.connStr()).value(0).left(3), server ? QString("S1|") : QString("F1|"));
    }

    // The copy a restore keeps never takes the place of one kept before in
    // the same second (a second restore, or another copy's).
    void theCopyKeptLeavesEarlierOnesAlone()
    {
        session->folder.addCustomer("S1", "原有客户");
        TestFolder other;
        other.addCustomer("F1", "文件客户");
        QVERIFY(QDir().mkpath(backupFolder));
        QStringList earlier;
        for (int s = 0; s < 30; ++s) {
            const QString name = backupFolder + "/恢复前_"
                + QDateTime::currentDateTime().addSecs(s).toString("yyyy-MM-dd_HHmmss") + ".mdb";
            QFile f(name);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("kept by an earlier restore");
            earlier << QFileInfo(name).fileName();
        }
        withBackupWindow([&](TFrm_BackUpRecover *w) {
            restoreFrom(w, other.dbFile(), {"警告|你确定要恢复当前数据吗？请慎重！！！", "提法|恢复成功!"});
            for (const QString &name : earlier) {
                QFile f(backupFolder + "/" + name);
                QVERIFY(f.open(QIODevice::ReadOnly));
                QCOMPARE(f.readAll(), QByteArray("kept by an earlier restore"));
            }
            QStringList added = filesIn(backupFolder);
            for (const QString &name : earlier)
                added.removeAll(name);
            QCOMPARE(added.size(), 1);
            QVERIFY2(QRegularExpression("^恢复前_\\d{4}-\\d{2}-\\d{2}_\\d{6}_\\d+\\.mdb$").match(added.first()).hasMatch(),
                     qPrintable(added.first()));
            QCOMPARE(w->sSafetyCopy, backupFolder + "/" + added.first());
            QCOMPARE(customersOf(db::connStrForFile(w->sSafetyCopy)), QStringList{"S1|原有客户"});
        });
        QCOMPARE(customersOf(session->folder.connStr()), QStringList{"F1|文件客户"});
    }

    // A restore replaces the operators and their rights: it needs the right
    // to manage operators.  A backup is open to everyone.
    void restoreNeedsTheRightToManageOperators_data()
    {
        QTest::addColumn<QString>("power");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("no rights") << "" << false;
        QTest::newRow("only adding customers") << "$01;" << false;
        QTest::newRow("look-alike code") << "$301;" << false;
        QTest::newRow("managing operators") << "$30;" << true;
    }
    void restoreNeedsTheRightToManageOperators()
    {
        QFETCH(QString, power);
        QFETCH(bool, allowed);
        session->folder.exec("insert into D_UserManage (UserCode, UserName, PassWord, Power, IFSys) "
                             "values ('op1', '某人', '', ?, 0)", {power});
        sUserCode = "op1";
        session->folder.addCustomer("S1", "原有客户");
        withBackupWindow([&](TFrm_BackUpRecover *w) {
            ui_hooks::setChooserHook([&](const QString &) { return session->folder.appPath() + "any.mdb"; });
            QTest::mouseClick(w->RzBit_OpenFile, Qt::LeftButton);
            ui_hooks::setChooserHook(nullptr);
            BoxRecorder boxes;
            boxes.answer(allowed ? QMessageBox::No : QMessageBox::Ok);
            QTest::mouseClick(w->RzBit_Recover, Qt::LeftButton);
            QCOMPARE(boxes.seen(), QStringList{allowed ? "警告|你确定要恢复当前数据吗？请慎重！！！"
                                                       : "提示|你没有用户管理的权限！"});
            if (!allowed) {
                QCOMPARE(boxes.calls()[0].icon, QMessageBox::Information);
                QCOMPARE(boxes.calls()[0].owner.data(), w);
            }
            boxes.clear();
            boxes.answer(QMessageBox::Ok);
            QTest::mouseClick(w->RzBit_BackUP, Qt::LeftButton);
            QCOMPARE(boxes.seen(), QStringList{"VarokeCRM|备份成功!!"});
        });
        QCOMPARE(filesIn(backupFolder).size(), 1);
        QCOMPARE(customersOf(session->folder.connStr()), QStringList{"S1|原有客户"});
    }

    // A backup to a disk that fills says so, and leaves no file there.
    void backupToAFullDiskLeavesNothing()
    {
        session->folder.exec("insert into T_CustomInfo(CustomCode, Remark) values ('BIG', ?)",
                             {QString(600000, QLatin1Char('x'))});
        SmallDisk disk(512 * 1024);
        if (!disk.isValid())
            QSKIP(qPrintable(disk.why()));
        const QString folder = disk.path() + "/备份";
        QVERIFY(QDir().mkdir(folder));
        withBackupWindow([&](TFrm_BackUpRecover *w) {
            ui_hooks::setChooserHook([&](const QString &) { return folder; });
            QTest::mouseClick(w->RzBit_OpenPath, Qt::LeftButton);
            ui_hooks::setChooserHook(nullptr);
            disk.fill(64 * 1024);
            BoxRecorder boxes;
            boxes.answer(QMessageBox::Ok);
            QTest::mouseClick(w->RzBit_BackUP, Qt::LeftButton);
            QCOMPARE(boxes.seen(),
                     QStringList{"错误|备份失败!\n磁盘空间已满，文件没有保存。请释放磁盘空间后再试。"});
            QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        });
    }
};
VAROKE_REGISTER_TEST(TestBackUpRecoverModes)
#include "admin_backup_modes.moc"
