// Operators other than the administrator: each logs in as themselves, is
// the current operator everywhere, and gets exactly their own rights.

#include "DM.h"
#include "GuiFixture.h"
#include "Login.h"
#include "Password.h"
#include "RecordEditor.h"
#include "TestRegistry.h"
#include "Ut_BackUpRecover.h"
#include "Ut_CRM.h"
#include "Ut_CustomInfo.h"
#include "Ut_CustomManage.h"
#include "Ut_CutomFollow.h"
#include "Ut_ImportCustom.h"
#include "Ut_ManageUser.h"

#include <QMenu>

namespace {

// Inserts an operator with IFSys 0. The password is stored through HashPassword, and power is the
// rights string, such as "$01;".
void addOperator(const TestFolder &folder, const QString &code, const QString &name, const QString &power,
                 const QString &password)
{
    folder.exec("insert into D_UserManage (UserCode, UserName, PassWord, Power, IFSys) values (?,?,?,?,0)",
                {code, name, HashPassword(password), power});
}

} // namespace

class TestOperatorLogin : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session;
    // A QPointer becomes null if the window is destroyed elsewhere, so the delete in cleanup then
    // acts on null and does nothing.
    QPointer<TFrm_Login> login;

    void showLogin()
    {
        // Both the login flag and the termination request are reset, so a test that ended the
        // program does not affect the next window.
        ifLogin = false;
        ClearTerminationRequest();
        login = new TFrm_Login;
        login->show();
    }

private slots:
    // Every test in this class runs once for each storage row; init picks up the current one
    // through storageOfGlobalRow.
    void initTestCase_data() { addStorageRows(); }
    void init()
    {
        session = std::make_unique<Session>(QStringLiteral("测试员"), storageOfGlobalRow());
        // Gives the administrator a known password, boss1, for the rows that log in as
        // administrator.
        session->folder.exec("update D_UserManage set PassWord=? where UserCode='admin'", {HashPassword("boss1")});
        // Codes on either side of "admin", so that only the rule puts it first.
        addOperator(session->folder, "op7", "小王", "$01;", "wang7");
        // An empty power string gives this operator no rights at all.
        addOperator(session->folder, "a1", "阿一", "", "yi1");
        showLogin();
    }
    void cleanup()
    {
        delete login;
        session.reset();
        ClearTerminationRequest();
    }

    void listsEveryOperatorWithTheAdministratorFirstAndSelected()
    {
        // The combo box shows names, while value and valueAt give codes: the administrator is
        // "admin" at index 0 and op7 is at index 2.
        QCOMPARE(items(login->RzCmb_WorkID), (QStringList{"系统管理员", "阿一", "小王"}));
        QCOMPARE(login->RzCmb_WorkID->currentIndex(), 0);
        QCOMPARE(login->RzCmb_WorkID->value(), QString("admin"));
        QCOMPARE(login->RzCmb_WorkID->valueAt(2), QString("op7"));
        // The login button starts with focus, so a bare Return logs in the selected administrator.
        QCOMPARE(login->focusWidget(), login->RzBit_Login);
    }

    // Each password opens its own operator only; the initial password the
    // window fills in is gone once another operator is picked.
    void eachOperatorLogsInWithTheirOwnPassword_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("code"); // empty: refused
        QTest::newRow("operator, own password") << "小王" << "wang7" << "op7";
        QTest::newRow("operator without rights") << "阿一" << "yi1" << "a1";
        QTest::newRow("operator, another's password") << "小王" << "yi1" << "";
        QTest::newRow("operator, administrator's password") << "小王" << "boss1" << "";
        QTest::newRow("administrator, an operator's password") << "系统管理员" << "wang7" << "";
        QTest::newRow("administrator, own password") << "系统管理员" << "boss1" << "admin";
    }
    void eachOperatorLogsInWithTheirOwnPassword()
    {
        QFETCH(QString, who);
        QFETCH(QString, typed);
        QFETCH(QString, code);
        BoxRecorder boxes;
        QVERIFY(pick(login->RzCmb_WorkID, who));
        // Picking an operator empties the password field and moves focus into it.
        QCOMPARE(login->ed_Password->text(), QString());
        QVERIFY(hasFocusIn(login, login->ed_Password));
        QTest::keyClicks(login->ed_Password, typed);
        QTest::keyClick(login->ed_Password, Qt::Key_Return);
        if (code.isEmpty())
            boxes.answer(QMessageBox::Ok);
        QTest::keyClick(login->RzBit_Login, Qt::Key_Return);
        // The login flag is set exactly when the row expects a code.
        QCOMPARE(ifLogin, !code.isEmpty());
        if (code.isEmpty()) {
            QCOMPARE(boxes.seen(), QStringList{"警告|输入口令错误"});
            QVERIFY(login->isVisible());
            return;
        }
        // A successful login raises no message box at all.
        QCOMPARE(boxes.calls().size(), 0);
        QCOMPARE(sUserCode, code);
        QCOMPARE(sUserName, who);
    }

    // A wrong password for one operator counts towards the three that end
    // the program, whoever is picked next.
    void wrongPasswordsCountAcrossOperators()
    {
        BoxRecorder boxes;
        // Four Ok answers cover the three refusals plus the closing notice.
        for (int i = 0; i < 4; ++i)
            boxes.answer(QMessageBox::Ok);
        // Each operator fails once. The third failure overall still brings the closing notice, so
        // the count is not kept per operator.
        for (const char *who : {"小王", "阿一", "系统管理员"}) {
            // The program must not ask to end before the third wrong password.
            QVERIFY(!TerminationRequested());
            QVERIFY(pick(login->RzCmb_WorkID, who));
            QTest::keyClicks(login->ed_Password, "nope");
            QTest::mouseClick(login->RzBit_Login, Qt::LeftButton);
        }
        QCOMPARE(boxes.seen(), (QStringList{"警告|输入口令错误", "警告|输入口令错误", "警告|输入口令错误",
                                            "警告|你已经多次输错口令，系统将自动关闭"}));
        QVERIFY(TerminationRequested());
        QVERIFY(!ifLogin);
    }
};
VAROKE_REGISTER_TEST(TestOperatorLogin)

// The main window after an operator's login through the real login window.
class TestOperatorAtWork : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session;
    std::unique_ptr<TFrm_CRM> crm;

    // Logs in through the real login window, raised modally by FormCreate, by picking the
    // operator, typing the password and clicking the button.
    void logInAs(const QString &name, const QString &password)
    {
        ifLogin = false;
        ClearTerminationRequest();
        crm = std::make_unique<TFrm_CRM>();
        crm->ifRemindAfterLogin = false;
        bool created = false;
        QVERIFY(withModal<TFrm_Login>([&] { created = crm->FormCreate(); },
                                      [&](TFrm_Login *login) {
                                          QVERIFY(pick(login->RzCmb_WorkID, name));
                                          QTest::keyClicks(login->ed_Password, password);
                                          QTest::mouseClick(login->RzBit_Login, Qt::LeftButton);
                                      }));
        // FormCreate must report success for the login to count.
        QVERIFY(created);
        crm->show();
        QVERIFY(Frm_CustomManage);
    }

private slots:
    void initTestCase_data() { addStorageRows(); }
    void init()
    {
        session = std::make_unique<Session>(QStringLiteral("测试员"), storageOfGlobalRow());
        session->folder.addCustomer("K1", "甲公司");
    }
    void cleanup()
    {
        crm.reset();
        session.reset();
        ClearTerminationRequest();
    }

    void theStatusBarAndTheRecordsNameWhoLoggedIn()
    {
        addOperator(session->folder, "op7", "小王", "", "wang7");
        logInAs("小王", "wang7");
        QCOMPARE(crm->StatusPanel1->text(), QString("当前操作员：小王"));
        // Opens the editor from the first detail list's add button. It fills in the follow-up
        // topic and saves without any box appearing.
        QVERIFY(withDetailEditor(Frm_CustomManage, 0, Frm_CustomManage->RzBit_Add, [](RecordEditor *e) {
            typeText(static_cast<TFrm_CustomFollow *>(e)->RzEd_Topic, "回访");
            BoxRecorder boxes;
            QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
            QCOMPARE(boxes.calls().size(), 0);
        }));
        // The saved follow-up records the logged-in operator's name as OperMan.
        QCOMPARE(session->folder.rows("select FollowTopic, OperMan from T_CustomFollow"), QStringList{"回访|小王"});
    }

    // Adding customers (by hand or by import) needs "01"; managing
    // operators and restoring need "30": whoever logged in.
    void rightsAreThoseOfWhoLoggedIn_data()
    {
        QTest::addColumn<QString>("power");
        QTest::newRow("no rights") << "";
        QTest::newRow("adding customers") << "$01;";
        QTest::newRow("managing operators") << "$30;";
        QTest::newRow("both") << "$01;$30;";
    }
    void rightsAreThoseOfWhoLoggedIn()
    {
        QFETCH(QString, power);
        addOperator(session->folder, "op7", "小王", power, "wang7");
        logInAs("小王", "wang7");
        // For example, "$01;$30;" grants both rights and "" grants neither.
        const bool mayAdd = power.contains("$01;");
        const bool mayManage = power.contains("$30;");
        const QStringList refusedAdding = mayAdd ? QStringList() : QStringList{"提示|你没有增加客户的权限！"};
        const QStringList refusedManaging = mayManage ? QStringList() : QStringList{"提示|你没有用户管理的权限！"};

        BoxRecorder boxes;
        if (!mayAdd)
            boxes.answer(QMessageBox::Ok);
        // The customer form must open exactly when adding is allowed. Otherwise only the refusal
        // box appears.
        QCOMPARE(withModal<TFrm_CustomInfo>([&] { QTest::mouseClick(crm->RzBitBtn1, Qt::LeftButton); }), mayAdd);
        QCOMPARE(boxes.seen(), refusedAdding);
        if (!mayAdd)
            QCOMPARE(boxes.calls()[0].owner.data(), crm.get());

        boxes.clear();
        if (!mayAdd)
            boxes.answer(QMessageBox::Ok);
        // Import is guarded by the same "01" right as adding by hand.
        QCOMPARE(withModal<TFrm_ImportCustom>(
                     [&] { QTest::mouseClick(Frm_CustomManage->RzBit_Import, Qt::LeftButton); }),
                 mayAdd);
        QCOMPARE(boxes.seen(), refusedAdding);

        boxes.clear();
        if (!mayManage)
            boxes.answer(QMessageBox::Ok);
        // Operator management is guarded by "30".
        QCOMPARE(withModal<TFrm_ManageUser>([&] { crm->N_UserManage->trigger(); }), mayManage);
        QCOMPARE(boxes.seen(), refusedManaging);
        if (!mayManage)
            QCOMPARE(boxes.calls()[0].owner.data(), crm.get());

        boxes.clear();
        // Restoring is also guarded by "30". With the right, the confirmation is answered No.
        // Without it, the refusal is answered Ok.
        QVERIFY(withModal<TFrm_BackUpRecover>([&] { crm->mniN_BackData->trigger(); },
                                              [&](TFrm_BackUpRecover *w) {
                                                  QTRY_VERIFY_WITH_TIMEOUT(!w->isBusy(), 20000);
                                                  ui_hooks::setChooserHook([&](const QString &) -> QString {
                                                      return session->folder.appPath() + "any.mdb";
                                                  });
                                                  QTest::mouseClick(w->RzBit_OpenFile, Qt::LeftButton);
                                                  ui_hooks::setChooserHook(nullptr);
                                                  boxes.answer(mayManage ? QMessageBox::No : QMessageBox::Ok);
                                                  QTest::mouseClick(w->RzBit_Recover, Qt::LeftButton);
                                              }));
        QCOMPARE(boxes.seen(), QStringList{mayManage ? "警告|你确定要恢复当前数据吗？请慎重！！！"
                                                     : "提示|你没有用户管理的权限！"});
        // In both cases the data stays as it was, holding only K1.
        QCOMPARE(session->folder.rows("select CustomCode from T_CustomInfo"), QStringList{"K1"});
    }
};
VAROKE_REGISTER_TEST(TestOperatorAtWork)

#include "app_operators.moc"
