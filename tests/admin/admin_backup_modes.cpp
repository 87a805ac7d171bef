// The backup window on the database file and on a server (team mode): the
// backup is a database file of the same format either way, a restore
// replaces what the database holds, and only an operator who may manage
// operators restores.  What a restore takes and refuses, on both:
// tests/core/core_restore.cpp.

#include "BackupWindow.h"
#include "DM.h"
#include "Db.h"
#include "GuiFixture.h"
#include "RecordSet.h"
#include "TestRegistry.h"
#include "Ut_BackUpRecover.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>

namespace {

// Opens its own connection on the given connection string and returns each customer as
// "code|name", ordered by code, so one list comparison checks both the rows and their order.
QStringList customersOf(const QString &connStr)
{
    db::PrivateConnection c(connStr);
    QSqlQuery q = db::exec(c.db(), "select CustomCode, CustomName from T_CustomInfo order by CustomCode");
    QStringList rows;
    while (q.next())
        rows << q.value(0).toString() + "|" + q.value(1).toString();
    return rows;
}

// Returns only plain files, sorted by name; after a single backup the backup folder is expected to
// hold exactly one.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

} // namespace

class TestBackUpRecoverModes : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session;
    QString backupFolder;

    // The chooser hook hands back the file instead of showing a dialog, and it is cleared at once
    // so later choosers are unaffected. The recorder's answers are used in order: Yes confirms the
    // restore, then Ok closes the success box. The caption|text pairs that were shown must equal
    // expectedBoxes.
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
    // Every test runs once for each storage row, so both the database file and the server are
    // covered.
    void initTestCase_data() { addStorageRows(); }
    void init()
    {
        session = std::make_unique<Session>(QStringLiteral("测试员"), storageOfGlobalRow());
        backupFolder = session->folder.appPath() + "backupData";
        TFrm_BackUpRecover::iProgressDelay = 400;
    }
    // The hook is cleared here as well, because a failing check can leave a test before it clears
    // the hook itself.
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
        // The name must be four, two and two digits joined by hyphens, then an underscore, six
        // digits and ".mdb".
        QVERIFY(QRegularExpression("^\\d{4}-\\d{2}-\\d{2}_\\d{6}\\.mdb$").match(made.first()).hasMatch());
        backup = backupFolder + "/" + made.first();
        // At the moment of the backup, only K1 exists.
        QCOMPARE(customersOf(db::connStrForFile(backup)), QStringList{"K1|O'Brien 备份前"});

        // K2 is added after the backup, so the restore must remove it.
        folder.addCustomer("K2", "备份后");
        withBackupWindow([&](TFrm_BackUpRecover *w) {
            restoreFrom(w, backup, {"警告|你确定要恢复当前数据吗？请慎重！！！", "提法|恢复成功!"});
            // A safety copy is taken before the data is replaced, and it keeps both customers from
            // before the restore.
            QVERIFY(!w->sSafetyCopy.isEmpty());
            QCOMPARE(customersOf(db::connStrForFile(w->sSafetyCopy)), (QStringList{"K1|O'Brien 备份前", "K2|备份后"}));
        });
        QCOMPARE(customersOf(folder.connStr()), QStringList{"K1|O'Brien 备份前"});
        // The program goes on working on the restored data.
        QVERIFY(frm_DM->isConnected());
        // A new insert after the restore shows the connection is still usable. The count goes from
        // one (K1) to two.
        RecordSet set;
        set.setSql("select * from T_CustomInfo");
        set.setUpdateTable("T_CustomInfo");
        set.open();
        set.append();
        set.setFieldValue("CustomCode", "K3");
        QVERIFY(set.post());
        QCOMPARE(customersOf(folder.connStr()).size(), 2);
    }

    // A restore replaces the operators and their rights: it needs the right
    // to manage operators.  A backup is open to everyone.
    void restoreNeedsTheRightToManageOperators_data()
    {
        QTest::addColumn<QString>("power");
        QTest::addColumn<bool>("allowed");
        // An empty Power string grants nothing, so the restore is refused.
        QTest::newRow("no rights") << "" << false;
        QTest::newRow("only adding customers") << "$01;" << false;
        // "$301;" contains "$30" as a prefix, so this row checks that the right is matched as a
        // whole code and not by prefix.
        QTest::newRow("look-alike code") << "$301;" << false;
        QTest::newRow("managing operators") << "$30;" << true;
    }
    void restoreNeedsTheRightToManageOperators()
    {
        QFETCH(QString, power);
        QFETCH(bool, allowed);
        // The Power value is bound as a parameter. Setting sUserCode makes op1 the current
        // operator.
        session->folder.exec("insert into D_UserManage (UserCode, UserName, PassWord, Power, IFSys) "
                             "values ('op1', '某人', '', ?, 0)", {power});
        sUserCode = "op1";
        session->folder.addCustomer("S1", "原有客户");
        withBackupWindow([&](TFrm_BackUpRecover *w) {
            ui_hooks::setChooserHook([&](const QString &) -> QString { return session->folder.appPath() + "any.mdb"; });
            QTest::mouseClick(w->RzBit_OpenFile, Qt::LeftButton);
            ui_hooks::setChooserHook(nullptr);
            BoxRecorder boxes;
            // When the restore is allowed, answering No to the warning cancels it, so neither row
            // restores anything.
            boxes.answer(allowed ? QMessageBox::No : QMessageBox::Ok);
            QTest::mouseClick(w->RzBit_Recover, Qt::LeftButton);
            QCOMPARE(boxes.seen(), QStringList{allowed ? "警告|你确定要恢复当前数据吗？请慎重！！！"
                                                       : "提示|你没有用户管理的权限！"});
            if (!allowed) {
                // A refusal is shown as an information box owned by the backup window.
                QCOMPARE(boxes.calls()[0].icon, QMessageBox::Information);
                QCOMPARE(boxes.calls()[0].owner.data(), w);
            }
            // A backup succeeds whatever the operator's rights are.
            boxes.clear();
            boxes.answer(QMessageBox::Ok);
            QTest::mouseClick(w->RzBit_BackUP, Qt::LeftButton);
            QCOMPARE(boxes.seen(), QStringList{"VarokeCRM|备份成功!!"});
        });
        QCOMPARE(filesIn(backupFolder).size(), 1);
        // Whether the restore was refused or cancelled, the customer data is unchanged.
        QCOMPARE(customersOf(session->folder.connStr()), QStringList{"S1|原有客户"});
    }
};
VAROKE_REGISTER_TEST(TestBackUpRecoverModes)
#include "admin_backup_modes.moc"
