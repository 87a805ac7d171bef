// The main window opens backup and restore from its band and its menu, and
// shows the customer lists again once that window has closed.

#include "DM.h"
#include "GuiFixture.h"
#include "Login.h"
#include "RecordSet.h"
#include "SafeFile.h"
#include "TestRegistry.h"
#include "Ut_BackUpRecover.h"
#include "Ut_CRM.h"
#include "Ut_CustomManage.h"

#include <QDir>
#include <QMenu>

// Each test starts from a fresh Session with customer BK1 and one follow-up for it. It logs in and
// shows the main window. Cleanup destroys them in the reverse order of creation, the window first
// and then the session.
class TestMainWindowBackup : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session;
    std::unique_ptr<TFrm_CRM> crm;

    // Runs open, which must raise the backup window modally. It then waits up to 20000 ms for the
    // window to stop being busy and checks that the customer dataset is closed while the window is
    // up. Only then does it hand the window to work.
    void withBackupWindow(const std::function<void()> &open, const std::function<void(TFrm_BackUpRecover *)> &work)
    {
        QVERIFY(withModal<TFrm_BackUpRecover>(open, [&](TFrm_BackUpRecover *w) {
            QTRY_VERIFY_WITH_TIMEOUT(!w->isBusy(), 20000);
            QVERIFY(!Frm_CustomManage->Ado_CustomInfo->isOpen());
            work(w);
        }));
    }

private slots:
    void init()
    {
        session = std::make_unique<Session>();
        session->folder.addCustomer("BK1", "备份前的客户");
        session->folder.exec("insert into T_CustomFollow(CustomCode, FollowTopic) values('BK1', '第一次跟进')");
        // Cleared so that a login from an earlier test does not carry over into this FormCreate.
        ifLogin = false;
        crm = std::make_unique<TFrm_CRM>();
        // The login window is accepted by pressing Return on its login button, using whatever
        // operator and password the window has filled in.
        QVERIFY(withModal<TFrm_Login>([&] { QVERIFY(crm->FormCreate()); },
                                      [](TFrm_Login *login) { QTest::keyClick(login->RzBit_Login, Qt::Key_Return); }));
        crm->show();
        // The customer list must be open before the backup window closes it, so the later checks
        // on reopening mean something.
        QVERIFY(Frm_CustomManage && Frm_CustomManage->Ado_CustomInfo->isOpen());
    }
    void cleanup()
    {
        crm.reset();
        session.reset();
    }

    // Backs up, adds BK2 to the database, then restores the backup. BK2 must be gone, BK1 must be
    // back, and BK1's follow-up must be reachable through the detail list.
    void listsShowTheRestoredDataAfterTheWindowCloses()
    {
        TFrm_CustomManage *m = Frm_CustomManage;
        QString backup;
        withBackupWindow([&] { QTest::mouseClick(crm->RzBit_2, Qt::LeftButton); },
                         [&](TFrm_BackUpRecover *w) {
                             // The recorder answers the success box with Ok and records every box
                             // as "title|text".
                             BoxRecorder boxes;
                             boxes.answer(QMessageBox::Ok);
                             QTest::mouseClick(w->RzBit_BackUP, Qt::LeftButton);
                             QCOMPARE(boxes.seen(), QStringList{"VarokeCRM|备份成功!!"});
                             // The backup folder must hold exactly one file, the new backup. Its
                             // full path is kept for the restore below.
                             const QStringList files = QDir(w->RzEd_BackUpPath->text()).entryList(QDir::Files);
                             QCOMPARE(files.size(), 1);
                             backup = w->RzEd_BackUpPath->text() + "/" + files.first();
                         });
        QVERIFY(m->Ado_CustomInfo->isOpen());
        QVERIFY(fieldValues(m->Ado_CustomInfo, "CustomCode").contains("BK1"));
        QCOMPARE(m->RZTv->topLevelItemCount(), 2);

        session->folder.addCustomer("BK2", "备份后的客户");
        withBackupWindow([&] { crm->mniN_BackData->trigger(); },
                         [&](TFrm_BackUpRecover *w) {
                             // The chooser hook returns the saved backup path instead of showing a
                             // dialog. It is cleared straight after, so later choosers are
                             // unaffected.
                             ui_hooks::setChooserHook([&](const QString &) { return backup; });
                             QTest::mouseClick(w->RzBit_OpenFile, Qt::LeftButton);
                             ui_hooks::setChooserHook(nullptr);
                             BoxRecorder boxes;
                             // The first box is the confirmation, answered Yes. The second is the
                             // success notice, answered Ok, which is the one checked through
                             // value(1).
                             boxes.answer(QMessageBox::Yes);
                             boxes.answer(QMessageBox::Ok);
                             QTest::mouseClick(w->RzBit_Recover, Qt::LeftButton);
                             QCOMPARE(boxes.seen().value(1), QString("提法|恢复成功!"));
                         });
        QVERIFY(frm_DM->isConnected());
        QVERIFY(m->Ado_CustomInfo->isOpen());
        // All rows are fetched before the codes are read, so the checks see every customer.
        m->Ado_CustomInfo->fetchAll();
        const QStringList codes = fieldValues(m->Ado_CustomInfo, "CustomCode");
        QVERIFY(codes.contains("BK1"));
        QVERIFY(!codes.contains("BK2"));
        // The detail lists follow the customer list again.
        QVERIFY(m->Ado_CustomInfo->setRecNo(codes.indexOf("BK1")));
        QCOMPARE(fieldValues(m->ADO_YWLink, "FollowTopic"), QStringList{"第一次跟进"});
    }
};

VAROKE_REGISTER_TEST(TestMainWindowBackup)

class TestLeftovers : public QObject {
    Q_OBJECT
private slots:
    // A program killed while it restored or backed up left its temporary
    // files; the next start removes them, and nothing else: not a file of
    // another naming, not one elsewhere, not one another running copy is
    // writing.
    void leftoversOfAKilledProgramGoAtTheNextStart()
    {
        TestFolder folder;
        const QString data = folder.appPath() + "Data/";
        const QString backups = folder.appPath() + "backupData/";
        QVERIFY(QDir().mkpath(backups) && QDir().mkpath(data + "sub"));
        auto make = [](const QString &path, qint64 size) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.resize(size);
        };
        // These are the three leftovers: two temporary files and a journal beside one of them.
        // Each is made 8 << 20 = 8388608 bytes.
        const QStringList left = {data + "~SMa1B2c3.tmp", data + "~SMa1B2c3.tmp-journal", backups + "~SMzz99QQ.tmp"};
        for (const QString &path : left)
            QVERIFY(make(path, 8 << 20));
        // Each of these differs from a leftover in one respect: a suffix after ".tmp", another
        // prefix, a two-character name, a subfolder, the app folder itself, or an ordinary backup
        // name. None of them may be removed.
        const QStringList others = {data + "~SMa1B2c3.tmp.bak",
                                    data + "笔记.tmp",
                                    data + "~SMab.tmp",
                                    data + "sub/~SMx1y2z3.tmp",
                                    folder.appPath() + "~SMq1w2e3.tmp",
                                    backups + "2024-03-15_142530.mdb"};
        for (const QString &path : others)
            QVERIFY(make(path, 10));
        // A backup still being written through SafeFile must keep its temporary file across the
        // start. It must also still commit with its full content afterwards.
        SafeFile writing(backups + "2099-01-01_000000.mdb");
        QVERIFY(writing.open());
        QVERIFY(writing.write("still being written"));

        Tfrm_DM dm;
        // Creating the data module on the folder acts as the next start, which does the cleanup.
        QVERIFY(dm.DataModuleCreate(folder.appPath()));
        for (const QString &path : left)
            QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
        for (const QString &path : others)
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        QVERIFY(QFileInfo::exists(folder.dbFile()));
        QVERIFY(QFileInfo::exists(writing.tempPath()));
        QVERIFY(writing.commit());
        QFile written(backups + "2099-01-01_000000.mdb");
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), QByteArray("still being written"));
    }
};
VAROKE_REGISTER_TEST(TestLeftovers)
#include "app_backup.moc"
