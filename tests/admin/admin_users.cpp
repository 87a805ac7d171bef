// Operators: the rights check of the main window, the operator manager and
// the password change, driven through their controls.

#include "AppSettings.h"
#include "DM.h"
#include "GuiFixture.h"
#include "Login.h"
#include "Password.h"
#include "TestRegistry.h"
#include "Ut_CRM.h"
#include "Ut_CustomInfo.h"
#include "Ut_ManageUser.h"
#include "Ut_ModiPassWord.h"

#include <QClipboard>
#include <QListWidget>
#include <QMenu>
#include <QTableView>

namespace {

// The title of the operator manager's validation boxes. seen() entries have the form "title|text".
const QString kWarn = QStringLiteral("警告");

// Adds an operator; `password` is stored hashed, a null one as no password.
void addOperator(const TestFolder &folder, const QString &code, const QString &name, const QString &power,
                 int ifSys = 0, const QString &password = QString())
{
    // A null QVariant writes SQL NULL. Otherwise the column gets HashPassword's result, which is
    // why the tests check passwords with VerifyPassword and never compare plain text.
    folder.exec("insert into D_UserManage (UserCode, UserName, PassWord, Power, IFSys) values (?,?,?,?,?)",
                {code, name, password.isNull() ? QVariant() : QVariant(HashPassword(password)), power, ifSys});
}

QString storedPassword(const TestFolder &folder, const QString &code)
{
    // A NULL column converts to an empty string, so an operator without a password reads as "".
    return folder.scalar("select PassWord from D_UserManage where UserCode=?", {code}).toString();
}

// code|name|Power|IFSys of every operator, administrator first.
QStringList operators(const TestFolder &folder)
{
    // IFSys descending puts every system administrator first, then the rest by code. The
    // assertions on whole lists rely on this order.
    return folder.rows("select UserCode, UserName, Power, IFSys from D_UserManage order by IFSys desc, UserCode");
}
QStringList ticked(const QListWidget *list)
{
    // Collects the texts of the ticked items in list order, not in the order they were ticked.
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            out << list->item(i)->text();
    return out;
}

// Ticks or clears a right as the operator does: a click on its check box.
void clickRight(QListWidget *list, int row)
{
    QListWidgetItem *item = list->item(row);
    // setCheckState makes the list emit itemChanged, so the window reacts to the change just as it
    // would to a click on the box.
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

// Puts `text` into a password field by one of the ways text reaches it:
// every one of them must meet the same check.
void enterBy(const QString &route, QLineEdit *edit, const QString &text)
{
    // Focusing the field and selecting all makes every route replace what is there rather than
    // append to it.
    edit->setFocus();
    edit->selectAll();
    if (route == "typed") {
        QTest::keyClicks(edit, text);
    } else if (route == "pasted") {
        // This route goes through the clipboard and the platform's Paste shortcut.
        QGuiApplication::clipboard()->setText(text);
        QTest::keySequence(edit, QKeySequence::Paste);
    } else if (route == "input method") {
        typeText(edit, text);
    } else {
        // Any other route name sets the text directly, bypassing key handling.
        edit->setText(text);
    }
    // Each route has to leave exactly the given text in the field. A later refusal is then due to
    // the password check, not to a route that dropped characters.
    QCOMPARE(edit->text(), text);
}

// A password with a blank inside, by each way it may arrive.
void addBlankPasswordRows()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("password");
    // The first four rows feed "a b" through each route. The rest cover the full-width blank, a
    // tab, blanks at both ends, and unusual blanks at one end.
    QTest::newRow("typed") << "typed"
                           << "a b";
    QTest::newRow("pasted") << "pasted"
                            << "a b";
    QTest::newRow("input method") << "input method"
                                  << "a b";
    QTest::newRow("set by code") << "code"
                                 << "a b";
    QTest::newRow("full-width blank") << "input method"
                                      << "密　码";
    QTest::newRow("tab, pasted") << "pasted"
                                 << "a\tb";
    QTest::newRow("blanks around too") << "typed"
                                       << " a b ";
    // The login drops only plain blanks: any other at an end stays there.
    QTest::newRow("full-width blank at the end") << "input method"
                                                 << "密码　";
    // U+00A0, the no-break space, stands in front of the password.
    QTest::newRow("no-break blank in front, pasted") << "pasted" << QString::fromUtf8("\u00a0abc");
}

} // namespace

// The two rights guard the main window's commands; the administrator holds
// every right whatever its rights string says.
class TestRights : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session;
    // A fresh main window for each case, since both commands are triggered from it.
    std::unique_ptr<TFrm_CRM> crm;

private slots:
    // Every case runs on the database file and on a server (team mode).
    void initTestCase_data() { addStorageRows(); }
    void init()
    {
        session = std::make_unique<Session>(QStringLiteral("测试员"), storageOfGlobalRow());
        crm = std::make_unique<TFrm_CRM>();
        crm->resize(1100, 700);
        crm->show();
    }
    void cleanup()
    {
        crm.reset();
        session.reset();
        // sUserCode is global state for the current operator. It goes back to "admin", which the
        // other classes expect.
        sUserCode = QStringLiteral("admin");
    }

    void commandsFollowTheOperatorsRights_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("power");
        QTest::addColumn<int>("ifSys");
        QTest::addColumn<bool>("manage");
        QTest::addColumn<bool>("addCustomer");
        QTest::newRow("admin without rights string") << "admin"
                                                     << "" << 1 << true << true;
        QTest::newRow("second system administrator") << "sys2"
                                                     << "" << 1 << true << true;
        // A right counts only as a whole "$NN;" token. So "$301;", "$010;" and "$30$01" grant
        // nothing.
        QTest::newRow("both rights") << "op1"
                                     << "$01;$30;" << 0 << true << true;
        QTest::newRow("only user management") << "op1"
                                              << "$30;" << 0 << true << false;
        QTest::newRow("only add customer") << "op1"
                                           << "$01;" << 0 << false << true;
        QTest::newRow("no rights") << "op1"
                                   << "" << 0 << false << false;
        QTest::newRow("look-alike codes") << "op1"
                                          << "$301;$010;$30$01" << 0 << false << false;
        QTest::newRow("quote in the code") << "o'k"
                                           << "$01;" << 0 << false << true;
        // The rights string "-" means no row is inserted, so the current code matches no operator.
        QTest::newRow("operator deleted meanwhile") << "gone"
                                                    << "-" << 0 << false << false;
    }
    void commandsFollowTheOperatorsRights()
    {
        QFETCH(QString, code);
        QFETCH(QString, power);
        QFETCH(int, ifSys);
        QFETCH(bool, manage);
        QFETCH(bool, addCustomer);
        // The admin row already exists, so its rights string is overwritten. Every other code
        // except "gone" is inserted with the password "pw".
        if (code == "admin")
            session->folder.exec("update D_UserManage set Power=? where UserCode='admin'", {power});
        else if (power != "-")
            addOperator(session->folder, code, "某人", power, ifSys, "pw");
        sUserCode = code;
        QCOMPARE(HasRight("30"), manage);
        QCOMPARE(HasRight("01"), addCustomer);

        BoxRecorder boxes;
        if (!manage)
            boxes.answer(QMessageBox::Ok);
        // withModal's result has to match the right: the manager window comes up only when the
        // operator holds right 30.
        QCOMPARE(withModal<TFrm_ManageUser>([&] { crm->N_UserManage->trigger(); }), manage);
        QCOMPARE(boxes.seen(), manage ? QStringList() : QStringList{"提示|你没有用户管理的权限！"});
        if (!manage) {
            // When the right is missing, the refusal box is owned by the main window and offers Ok
            // only.
            QCOMPARE(boxes.calls()[0].owner.data(), crm.get());
            QCOMPARE(boxes.calls()[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        }

        // Clears the record before the second command so its boxes are checked on their own.
        boxes.clear();
        if (!addCustomer)
            boxes.answer(QMessageBox::Ok);
        // RzBitBtn1 is the button that opens the add-customer window.
        QCOMPARE(withModal<TFrm_CustomInfo>([&] { QTest::mouseClick(crm->RzBitBtn1, Qt::LeftButton); }), addCustomer);
        QCOMPARE(boxes.seen(), addCustomer ? QStringList() : QStringList{"提示|你没有增加客户的权限！"});
        // No customer row is written whether the window opened or not.
        QCOMPARE(session->folder.scalar("select count(*) from T_CustomInfo").toInt(), 0);
    }

    // Every operator may change the own password: it needs no right.
    void passwordChangeNeedsNoRight()
    {
        // An operator with an empty rights string.
        addOperator(session->folder, "op1", "某人", "", 0, "pw");
        sUserCode = "op1";
        BoxRecorder boxes;
        QVERIFY(withModal<TFrm_ModiPassWord>([&] { crm->N_ModiPassWord->trigger(); }));
        QCOMPARE(boxes.calls().size(), 0);
    }
};
VAROKE_REGISTER_TEST(TestRights)

class TestManageUser : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session;
    QPointer<TFrm_ManageUser> w;

    TestFolder &folder() { return session->folder; }

    // The window, shown without a modal loop of its own so that the test
    // can go on driving it.
    TFrm_ManageUser *open()
    {
        w = new TFrm_ManageUser;
        w->show();
        // Activating the window before waiting makes sure events land in it rather than in a
        // window left over from before.
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w))
            qWarning("the operator manager did not become the active window");
        return w;
    }

    // Selects a row of the grid as a click does.
    void select(int row)
    {
        QTableView *view = w->DBGridEh1->view();
        // Clicks column 1 of the row, which makes that operator the current record.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(view->model()->index(row, 1)).center());
    }

    // The grid position of the code in the recordset's order, or -1 when the code is not listed.
    int rowOf(const QString &code) { return fieldValues(w->qry, "UserCode").indexOf(code); }

private slots:
    // Every case runs on the database file and on a server (team mode).
    void initTestCase_data() { addStorageRows(); }
    void init()
    {
        session = std::make_unique<Session>(QStringLiteral("测试员"), storageOfGlobalRow());
        // op1 holds right 01 and the password old1. op2 holds no rights and the password old2.
        // admin comes from the session.
        addOperator(folder(), "op1", "张三", "$01;", 0, "old1");
        addOperator(folder(), "op2", "李四", "", 0, "old2");
    }
    void cleanup()
    {
        delete w;
        session.reset();
    }

    void opensOnTheProtectedAdministrator()
    {
        open();
        QCOMPARE(w->Label1->text(), QString("操作员的管理，可以进行权限的增加、删除、修改及权限分配的操作"));
        // The window has no title.
        QCOMPARE(w->windowTitle(), QString());
        QVERIFY(!w->Panel2->isVisible());
        QVERIFY(!(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(fieldValues(w->qry, "UserCode"), (QStringList{"admin", "op1", "op2"}));
        // The first record, admin, is current when the window opens.
        QCOMPARE(w->qry->recNo(), 0);
        QCOMPARE(w->DBEdit1->text(), QString("admin"));
        // On admin, the code field, the rights list and the delete button are all disabled.
        QVERIFY(!w->DBEdit1->isEnabled());
        QVERIFY(!w->Check_box->isEnabled());
        QVERIFY(!w->RzBit_Delete->isEnabled());
        // admin shows both rights ticked.
        QCOMPARE(ticked(w->Check_box), (QStringList{"01.[增加]客户", "30.用户管理"}));
        // In Browse state only 修改 is usable, not 保存 or 取消.
        QVERIFY(w->RzBit_Modi->isEnabled() && !w->RzBit_Save->isEnabled() && !w->RzBit_Cancel->isEnabled());
        QCOMPARE(w->RzBit_Delete->toolTip(), QString("删除当前操作员"));

        select(1);
        QCOMPARE(w->DBEdit2->text(), QString("张三"));
        // Selecting an ordinary operator enables its code, its rights and the delete button.
        QVERIFY(w->DBEdit1->isEnabled() && w->Check_box->isEnabled() && w->RzBit_Delete->isEnabled());
        QCOMPARE(ticked(w->Check_box), QStringList{"01.[增加]客户"});
    }

    void passwordFieldsShowStars()
    {
        open();
        select(1);
        QTest::keyClicks(w->Ed_First, "ab1");
        QCOMPARE(w->Ed_First->echoMode(), QLineEdit::Password);
        // Each typed character shows as one star.
        QCOMPARE(w->Ed_First->displayText(), QString("***"));
        QCOMPARE(w->Ed_First->maxLength(), 20);
        QCOMPARE(w->Ed_Pass->echoMode(), QLineEdit::Password);
        // Codes take at most 6 characters, names and passwords 20.
        QCOMPARE(w->DBEdit1->maxLength(), 6);
        QCOMPARE(w->DBEdit2->maxLength(), 20);
    }

    // The rights string lists the ticked rights in list order.
    void addsAnOperatorWithHashedPasswordAndRights_data()
    {
        // Each row gives the rights rows to click, in order, and the rights string expected.
        // Clicking row 1 before row 0 still yields "$01;$30;", and clicking a row twice leaves it
        // unticked.
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<QString>("power");
        QTest::newRow("both") << QList<int>{1, 0} << "$01;$30;";
        QTest::newRow("only user management") << QList<int>{1} << "$30;";
        QTest::newRow("none") << QList<int>{} << "";
        QTest::newRow("ticked and cleared again") << QList<int>{0, 0} << "";
    }
    void addsAnOperatorWithHashedPasswordAndRights()
    {
        QFETCH(QList<int>, clicks);
        QFETCH(QString, power);
        open();
        QTest::mouseClick(w->RzBit_Add, Qt::LeftButton);
        // 增加 starts an insert and puts the focus in the code field, with an empty, enabled rights
        // list.
        QCOMPARE(w->qry->state(), RecordSet::Insert);
        QVERIFY(hasFocusIn(w, w->DBEdit1));
        QVERIFY(w->Check_box->isEnabled() && w->DBEdit1->isEnabled());
        QCOMPARE(ticked(w->Check_box), QStringList());
        typeText(w->DBEdit1, "op3");
        typeText(w->DBEdit2, "王五");
        // The trailing blank in both fields shows how the password is trimmed before hashing.
        typeText(w->Ed_First, "s3cret ");
        typeText(w->Ed_Pass, "s3cret ");
        for (int row : clicks)
            clickRight(w->Check_box, row);
        BoxRecorder boxes;
        QTest::mouseClick(w->RzBit_Save, Qt::LeftButton);
        // A valid new operator is saved without any box.
        QCOMPARE(boxes.calls().size(), 0);
        QCOMPARE(w->qry->state(), RecordSet::Browse);
        // No right is an empty rights string, not NULL.
        QCOMPARE(
            folder().rows("select UserName, coalesce(Power, 'NULL'), IFSys from D_UserManage where UserCode='op3'"),
            QStringList{"王五|" + power + "|0"});
        const QString hash = storedPassword(folder(), "op3");
        QVERIFY(!hash.contains("s3cret"));
        QVERIFY(VerifyPassword("s3cret", hash)); // stored trimmed
        QVERIFY(!VerifyPassword("s3cret ", hash));
        QCOMPARE(w->Ed_First->text(), QString()); // forgotten after the save
        QCOMPARE(w->Ed_Pass->text(), QString());
        // The new operator is appended at the end of the grid's list.
        QCOMPARE(fieldValues(w->qry, "UserCode").last(), QString("op3"));
    }

    void takingTheLastRightAwayStoresAnEmptyRightsString()
    {
        open();
        // op1 holds only "$01;". Clearing row 0 takes its last right away.
        select(rowOf("op1"));
        clickRight(w->Check_box, 0);
        QTest::mouseClick(w->RzBit_Save, Qt::LeftButton);
        QCOMPARE(w->qry->state(), RecordSet::Browse);
        QCOMPARE(folder().scalar("select coalesce(Power, 'NULL') from D_UserManage where UserCode='op1'").toString(),
                 QString(""));
    }

    // The login drops typed blanks: a password with a blank inside could
    // never be entered there, so it is not accepted, however it arrived.
    void aPasswordWithABlankInsideIsRefused_data() { addBlankPasswordRows(); }
    void aPasswordWithABlankInsideIsRefused()
    {
        QFETCH(QString, route);
        QFETCH(QString, password);
        open();
        // A snapshot of every operator row, compared after the refusal.
        const QStringList before = operators(folder());
        QTest::mouseClick(w->RzBit_Add, Qt::LeftButton);
        typeText(w->DBEdit1, "op3");
        typeText(w->DBEdit2, "王五");
        enterBy(route, w->Ed_First, password);
        enterBy(route, w->Ed_Pass, password);
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        QTest::mouseClick(w->RzBit_Save, Qt::LeftButton);
        QCOMPARE(boxes.seen(), QStringList{kWarn + "|密码中不能有空格，请重新输入！"});
        QCOMPARE(boxes.calls()[0].icon, QMessageBox::Warning);
        // The refusal moves the focus to the first password field, and the new row stays in Insert
        // state.
        QCOMPARE(w->focusWidget()->objectName(), QString("Ed_First"));
        QCOMPARE(w->qry->state(), RecordSet::Insert);
        QCOMPARE(operators(folder()), before);

        // An operator's own password is checked the same way.
        QTest::mouseClick(w->RzBit_Cancel, Qt::LeftButton);
        select(rowOf("op1"));
        enterBy(route, w->Ed_First, password);
        enterBy(route, w->Ed_Pass, password);
        // The passwords go in before 修改 is pressed, and the save is refused just the same.
        QTest::mouseClick(w->RzBit_Modi, Qt::LeftButton);
        boxes.clear();
        boxes.answer(QMessageBox::Ok);
        QTest::mouseClick(w->RzBit_Save, Qt::LeftButton);
        QCOMPARE(boxes.seen(), QStringList{kWarn + "|密码中不能有空格，请重新输入！"});
        // op1 keeps its old password.
        QVERIFY(VerifyPassword("old1", storedPassword(folder(), "op1")));
    }

    void storedRightsStringShowsOnlyKnownRights()
    {
        // $99 is not a right the list knows, so it is left out of the ticks.
        folder().exec("update D_UserManage set Power='$30;$99;' where UserCode='op2'");
        open();
        select(rowOf("op2"));
        QCOMPARE(ticked(w->Check_box), QStringList{"30.用户管理"});
        // Switching back to op1 shows only op1's tick, so the ticks are reloaded for each row
        // rather than added up.
        select(rowOf("op1"));
        QCOMPARE(ticked(w->Check_box), QStringList{"01.[增加]客户"});
    }

    // Each refusal names its field, keeps the row in editing and writes nothing.
    void saveRefusals_data()
    {
        // Each row gives the four field values, the warning expected and the control that must get
        // the focus.
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        QTest::newRow("no code") << ""
                                 << "王五"
                                 << ""
                                 << ""
                                 << "操作员编号不能为空！"
                                 << "DBEdit1";
        // A code made only of blanks counts as empty.
        QTest::newRow("blank code") << "  "
                                    << "王五"
                                    << ""
                                    << ""
                                    << "操作员编号不能为空！"
                                    << "DBEdit1";
        // Differing passwords are not reported while the code is empty, because the code is
        // checked before them.
        QTest::newRow("code checked first") << ""
                                            << ""
                                            << "a"
                                            << "b"
                                            << "操作员编号不能为空！"
                                            << "DBEdit1";
        QTest::newRow("blank name") << "op3"
                                    << "   "
                                    << ""
                                    << ""
                                    << "操作员名称不能为空！"
                                    << "DBEdit2";
        QTest::newRow("passwords differ") << "op3"
                                          << "王五"
                                          << "abc"
                                          << "abd"
                                          << "两次输入的密码不一致，请在输入一次！"
                                          << "Ed_First";
        // Passwords are compared as typed, so a trailing blank makes them differ even though
        // storage trims it.
        QTest::newRow("blank counts in the comparison") << "op3"
                                                        << "王五"
                                                        << "abc"
                                                        << "abc "
                                                        << "两次输入的密码不一致，请在输入一次！"
                                                        << "Ed_First";
        // An empty first password with a confirmation is refused as a mismatch.
        QTest::newRow("only a confirmation") << "op3"
                                             << "王五"
                                             << ""
                                             << "abc"
                                             << "两次输入的密码不一致，请在输入一次！"
                                             << "Ed_First";
        QTest::newRow("existing code") << "op1"
                                       << "王五"
                                       << ""
                                       << ""
                                       << "你输入的编号已经存在，请再输入一个编号！"
                                       << "DBEdit1";
        // The existing-code lookup trims blanks first, so " op1 " collides with op1.
        QTest::newRow("existing code, blanks around") << " op1 "
                                                      << "王五"
                                                      << ""
                                                      << ""
                                                      << "你输入的编号已经存在，请再输入一个编号！"
                                                      << "DBEdit1";
        // The administrator's code is taken like any other.
        QTest::newRow("the administrator's code") << "admin"
                                                  << "王五"
                                                  << ""
                                                  << ""
                                                  << "你输入的编号已经存在，请再输入一个编号！"
                                                  << "DBEdit1";
    }
    void saveRefusals()
    {
        QFETCH(QString, code);
        QFETCH(QString, name);
        QFETCH(QString, pass);
        QFETCH(QString, confirm);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        open();
        const QStringList before = operators(folder());
        QTest::mouseClick(w->RzBit_Add, Qt::LeftButton);
        typeText(w->DBEdit1, code);
        typeText(w->DBEdit2, name);
        typeText(w->Ed_First, pass);
        typeText(w->Ed_Pass, confirm);
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        QTest::mouseClick(w->RzBit_Save, Qt::LeftButton);
        // Exactly one warning appears, with Ok only, owned by the manager.
        QCOMPARE(boxes.seen(), QStringList{kWarn + "|" + message});
        QCOMPARE(boxes.calls()[0].icon, QMessageBox::Warning);
        QCOMPARE(boxes.calls()[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(boxes.calls()[0].owner.data(), w.data());
        QCOMPARE(w->focusWidget()->objectName(), focus);
        QCOMPARE(w->qry->state(), RecordSet::Insert);
        QCOMPARE(w->Ed_First->text(), pass); // nothing typed is lost
        QCOMPARE(operators(folder()), before);
    }

    void editKeepsPasswordWhenFieldsAreEmptyAndRunsNoLookupForItsOwnCode()
    {
        const QString old = storedPassword(folder(), "op1");
        open();
        select(rowOf("op1"));
        typeText(w->DBEdit2, "张三丰");
        // Typing the name alone puts the record into Edit state.
        QCOMPARE(w->qry->state(), RecordSet::Edit);
        BoxRecorder boxes; // its own code "op1" exists: a lookup would refuse the save
        QTest::mouseClick(w->RzBit_Save, Qt::LeftButton);
        QCOMPARE(boxes.calls().size(), 0);
        // The name changes, and the rights string stays as it was.
        QCOMPARE(folder().rows("select UserName, Power from D_UserManage where UserCode='op1'"),
                 QStringList{"张三丰|$01;"});
        // Empty password fields leave the stored hash as it is.
        QCOMPARE(storedPassword(folder(), "op1"), old);
    }

    void reKeyingIsCheckedAgainstOtherOperators()
    {
        open();
        select(rowOf("op2"));
        // op2's code is changed to one op1 already holds.
        typeText(w->DBEdit1, "op1");
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        QTest::mouseClick(w->RzBit_Save, Qt::LeftButton);
        QCOMPARE(boxes.seen(), QStringList{kWarn + "|你输入的编号已经存在，请再输入一个编号！"});
        // The refusal keeps the record in Edit state, so the code can be retyped.
        QCOMPARE(w->qry->state(), RecordSet::Edit);

        typeText(w->DBEdit1, "op9");
        QTest::mouseClick(w->RzBit_Save, Qt::LeftButton);
        // The re-keyed row keeps op2's name, its empty rights string and its password under the
        // code op9.
        QCOMPARE(operators(folder()), (QStringList{"admin|系统管理员|$01;$30;|1", "op1|张三|$01;|0", "op9|李四||0"}));
        QVERIFY(VerifyPassword("old2", storedPassword(folder(), "op9")));
    }

    // A code added just before, by this window, is found by the lookup too.
    void codeOfTheOperatorAddedJustBeforeIsTaken()
    {
        open();
        BoxRecorder boxes;
        // The first pass saves o'k as 王五. The second tries the same code again and has to be
        // refused; Ok is queued for it only.
        for (const QString &name : {QStringLiteral("王五"), QStringLiteral("赵六")}) {
            QTest::mouseClick(w->RzBit_Add, Qt::LeftButton);
            typeText(w->DBEdit1, "o'k");
            typeText(w->DBEdit2, name);
            if (name == "赵六")
                boxes.answer(QMessageBox::Ok);
            // The code contains a quote, so the lookup has to handle quotes too.
            QTest::mouseClick(w->RzBit_Save, Qt::LeftButton);
        }
        QCOMPARE(boxes.seen(), QStringList{kWarn + "|你输入的编号已经存在，请再输入一个编号！"});
        QCOMPARE(folder().rows(
                     "select UserName, case when PassWord is null then 1 else 0 end from D_UserManage where UserCode=?",
                     {"o'k"}),
                 QStringList{"王五|1"}); // saved without a password: none stored
    }

    void quotesInNamesAndPasswordsAreStoredAsTyped()
    {
        open();
        select(rowOf("op2"));
        // The name contains both kinds of quote, and the password contains a single quote.
        typeText(w->DBEdit2, "O'Brien \"李\"");
        typeText(w->Ed_First, "it's");
        typeText(w->Ed_Pass, "it's");
        QTest::mouseClick(w->RzBit_Save, Qt::LeftButton);
        QCOMPARE(folder().scalar("select UserName from D_UserManage where UserCode='op2'").toString(),
                 QString("O'Brien \"李\""));
        QVERIFY(VerifyPassword("it's", storedPassword(folder(), "op2")));
    }

    // Text typed for one operator never becomes another's password.
    void passwordFieldsAreEmptiedOnSelectionSaveAndCancel()
    {
        // op2's hash is kept to show it never changes in this test.
        const QString op2Hash = storedPassword(folder(), "op2");
        open();
        select(rowOf("op1"));
        typeText(w->Ed_First, "typed");
        typeText(w->Ed_Pass, "typed");
        QCOMPARE(w->qry->state(), RecordSet::Edit);
        // Cancel returns the record to Browse state and empties both password fields.
        QTest::mouseClick(w->RzBit_Cancel, Qt::LeftButton);
        QCOMPARE(w->qry->state(), RecordSet::Browse);
        QCOMPARE(w->Ed_First->text(), QString());
        QCOMPARE(w->Ed_Pass->text(), QString());
        QVERIFY(VerifyPassword("old1", storedPassword(folder(), "op1")));

        // Moving on saves the pending row first: the password is op1's own.
        typeText(w->Ed_First, "new1");
        typeText(w->Ed_Pass, "new1");
        BoxRecorder boxes;
        // Selecting another row posts op1 first, so the password new1 is stored for op1.
        select(rowOf("op2"));
        // The posted row let the grid move on to op2.
        QCOMPARE(w->qry->fieldText("UserCode"), QString("op2"));
        QCOMPARE(w->Ed_First->text(), QString());
        QCOMPARE(w->Ed_Pass->text(), QString());
        QVERIFY(VerifyPassword("new1", storedPassword(folder(), "op1")));
        // 修改 and then 保存 on op2 with empty fields must keep op2's hash.
        QTest::mouseClick(w->RzBit_Modi, Qt::LeftButton);
        QTest::mouseClick(w->RzBit_Save, Qt::LeftButton);
        QCOMPARE(storedPassword(folder(), "op2"), op2Hash);
        QCOMPARE(boxes.calls().size(), 0);
    }

    // A refused row does not let the grid move: the typed text stays.
    void refusedRowKeepsTheSelection()
    {
        open();
        select(rowOf("op1"));
        typeText(w->Ed_First, "abc");
        typeText(w->Ed_Pass, "abd");
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        // Moving away triggers the save of op1, and the mismatch refuses it.
        select(rowOf("op2"));
        QCOMPARE(boxes.seen(), QStringList{kWarn + "|两次输入的密码不一致，请在输入一次！"});
        // After the refusal op1 stays current, and the typed text stays in the fields.
        QCOMPARE(w->qry->fieldText("UserCode"), QString("op1"));
        QCOMPARE(w->Ed_First->text(), QString("abc"));
        QVERIFY(VerifyPassword("old1", storedPassword(folder(), "op1")));
    }

    void rightsClicksStartAnEditExceptOnTheAdministrator()
    {
        open();
        select(rowOf("op2"));
        // A click on Label4 ticks every right and starts an edit on an ordinary operator.
        QTest::mouseClick(w->Label4, Qt::LeftButton);
        QCOMPARE(ticked(w->Check_box), (QStringList{"01.[增加]客户", "30.用户管理"}));
        QCOMPARE(w->qry->state(), RecordSet::Edit);
        QVERIFY(w->RzBit_Save->isEnabled());
        QTest::mouseClick(w->RzBit_Save, Qt::LeftButton);
        QCOMPARE(folder().scalar("select Power from D_UserManage where UserCode='op2'").toString(),
                 QString("$01;$30;"));

        clickRight(w->Check_box, 0);
        QCOMPARE(w->qry->state(), RecordSet::Edit);
        QTest::mouseClick(w->RzBit_Cancel, Qt::LeftButton);
        // Cancel brings back the ticks that were stored, not the ones clicked.
        QCOMPARE(ticked(w->Check_box), (QStringList{"01.[增加]客户", "30.用户管理"})); // the stored ticks again

        // admin's rights string is cleared and the window reopened, so it reloads admin.
        folder().exec("update D_UserManage set Power='' where UserCode='admin'");
        delete w;
        open();
        // On admin the same click changes nothing and starts no edit.
        QTest::mouseClick(w->Label4, Qt::LeftButton);
        // admin shows both rights even with an empty rights string.
        QCOMPARE(ticked(w->Check_box).size(), 2);
        QCOMPARE(w->qry->state(), RecordSet::Browse);
        // Saved with a change of the name, the ticks give the administrator every right.
        typeText(w->DBEdit2, "管理员");
        QTest::mouseClick(w->RzBit_Save, Qt::LeftButton);
        QCOMPARE(operators(folder()).first(), QString("admin|管理员|$01;$30;|1"));
    }

    void administratorPasswordCanBeChangedHere()
    {
        // The window opens on admin, so these fields set admin's password.
        open();
        typeText(w->Ed_First, "9z");
        typeText(w->Ed_Pass, "9z");
        QTest::mouseClick(w->RzBit_Save, Qt::LeftButton);
        const QString hash = storedPassword(folder(), "admin");
        QVERIFY(VerifyPassword("9z", hash));
        QVERIFY(!VerifyPassword(QString::fromLatin1(kInitialPassword), hash));
        // Only the password changes. admin's name, rights and IFSys stay as they were.
        QCOMPARE(operators(folder()).first(), QString("admin|系统管理员|$01;$30;|1"));
    }

    // Keys typed past the fields' 20 characters are dropped alike when the
    // password is set and at the login, so the same keys log in.
    void aPasswordTypedLongerThanTheFieldsLogsIn()
    {
        // 25 characters. keyClicks stops at the fields' maxLength of 20, so only the first 20 are
        // stored.
        const QString typed = "abcdefghij0123456789XYZ!?";
        open();
        QTest::keyClicks(w->Ed_First, typed);
        QTest::keyClicks(w->Ed_Pass, typed);
        QTest::mouseClick(w->RzBit_Save, Qt::LeftButton);
        QCOMPARE(w->qry->state(), RecordSet::Browse);
        // ifLogin starts false, and the login has to set it once it succeeds.
        ifLogin = false;
        TFrm_Login login;
        login.show();
        login.ed_Password->clear();
        // Typing the same 25 keys into the login's field loses the same last 5.
        QTest::keyClicks(login.ed_Password, typed);
        BoxRecorder boxes;
        QTest::mouseClick(login.RzBit_Login, Qt::LeftButton);
        // The login succeeds without any box.
        QCOMPARE(boxes.seen(), QStringList());
        QVERIFY(ifLogin);
        // Clears any termination request the login left behind, so the test program goes on.
        ClearTerminationRequest();
    }

    void deleteAsksAndNeverRemovesASystemAdministrator()
    {
        // A second system administrator, marked only by IFSys=1.
        addOperator(folder(), "sys2", "备用管理员", "", 1, "x");
        open();
        // IFSys=1 sorts sys2 right after admin.
        QCOMPARE(fieldValues(w->qry, "UserCode"), (QStringList{"admin", "sys2", "op1", "op2"}));
        BoxRecorder boxes;
        // The marker protects a system administrator whose code is not "admin".
        select(1);
        // The delete button is enabled on sys2, because it is disabled only on admin. The command
        // refuses anyway.
        QVERIFY(w->RzBit_Delete->isEnabled());
        boxes.answer(QMessageBox::Ok);
        QTest::mouseClick(w->RzBit_Delete, Qt::LeftButton);
        QCOMPARE(boxes.seen(), QStringList{"提示|不能删除系统管理员！"});
        QCOMPARE(boxes.calls()[0].icon, QMessageBox::Information);

        boxes.clear();
        select(rowOf("op1"));
        boxes.answer(QMessageBox::No);
        QTest::mouseClick(w->RzBit_Delete, Qt::LeftButton);
        QCOMPARE(boxes.seen(), QStringList{"提示|你确定要删除此用户吗？"});
        // The question offers Yes and No, and No removes nothing.
        QCOMPARE(boxes.calls()[0].buttons, QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No));
        QCOMPARE(folder().scalar("select count(*) from D_UserManage").toInt(), 4);
        boxes.answer(QMessageBox::Yes);
        QTest::mouseClick(w->RzBit_Delete, Qt::LeftButton);
        QCOMPARE(folder().rows("select UserCode from D_UserManage order by UserCode"),
                 (QStringList{"admin", "op2", "sys2"}));
        // The grid drops op1 and keeps the others in their order.
        QCOMPARE(fieldValues(w->qry, "UserCode"), (QStringList{"admin", "sys2", "op2"}));

        // On "admin" the button is off and the command refuses as well.
        select(0);
        // On admin the delete button is disabled.
        QVERIFY(!w->RzBit_Delete->isEnabled());
        boxes.clear();
        boxes.answer(QMessageBox::Ok);
        // Called directly, the delete command still refuses admin.
        w->DataSetDelete1Execute();
        QCOMPARE(boxes.seen(), QStringList{"提示|不能删除系统管理员！"});
        QCOMPARE(folder().scalar("select count(*) from D_UserManage where UserCode='admin'").toInt(), 1);
    }

    void tabOrderFollowsTheForm()
    {
        open();
        select(rowOf("op1"));
        const QList<QWidget *> controls = {w->DBGridEh1, w->DBEdit1,   w->DBEdit2,    w->Ed_First,    w->Ed_Pass,
                                           w->Check_box, w->RzBit_Add, w->RzBit_Modi, w->RzBit_Delete};
        // The walk starts at the grid's view and takes 8 Tab presses.
        QCOMPARE(tabWalk(w->DBGridEh1->view(), controls, 8),
                 (QStringList{"DBEdit1", "DBEdit2", "Ed_First", "Ed_Pass", "Check_box", "RzBit_Add", "RzBit_Modi",
                              "RzBit_Delete"})); // 保存 and 取消 are off while browsing
    }

    void enterMovesOnAndEscCloses()
    {
        open();
        select(rowOf("op1"));
        w->DBEdit1->setFocus();
        // Return moves the focus to the next field, as Tab does.
        QTest::keyClick(w->DBEdit1, Qt::Key_Return);
        QVERIFY(hasFocusIn(w, w->DBEdit2));
        QTest::keyClick(w->DBEdit2, Qt::Key_Return);
        QVERIFY(hasFocusIn(w, w->Ed_First));
        // Escape in a password field hides the window, and it then deletes itself.
        QTest::keyClick(w->Ed_First, Qt::Key_Escape);
        QVERIFY(!w->isVisible());
        flushDeletes();
        QVERIFY(w.isNull());
        // The global form pointer is cleared as well.
        QVERIFY(!Frm_ManageUser);
    }
};
VAROKE_REGISTER_TEST(TestManageUser)

class TestModiPassWord : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session;
    QPointer<TFrm_ModiPassWord> w;

    TestFolder &folder() { return session->folder; }

    TFrm_ModiPassWord *open()
    {
        w = new TFrm_ModiPassWord;
        w->show();
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w))
            qWarning("the password window did not become the active window");
        return w;
    }

    // Types into the three fields in order: the old password, the new one, the confirmation.
    void fill(const QString &old, const QString &fresh, const QString &again)
    {
        typeText(w->RzEd_Pass, old);
        typeText(w->RzEd_NewPass, fresh);
        typeText(w->RzEd_NewPassOk, again);
    }

private slots:
    // Every case runs on the database file and on a server (team mode).
    void initTestCase_data() { addStorageRows(); }
    void init()
    {
        // The session runs under the name 张三, and op1 is added with that same name.
        session = std::make_unique<Session>(QStringLiteral("张三"), storageOfGlobalRow());
        addOperator(folder(), "op1", "张三", "", 0, "old1");
        // The window works on the current operator's row, which is op1 here.
        sUserCode = QStringLiteral("op1");
    }
    void cleanup()
    {
        delete w;
        session.reset();
        // Restores the global operator code that the other classes expect.
        sUserCode = QStringLiteral("admin");
    }

    void showsTheOperatorAndTheInitialPassword()
    {
        open();
        QCOMPARE(w->Label1->text(), QString("修改密码"));
        QCOMPARE(w->RzLab_UserName->text(), QString("张三"));
        // The label shows the initial password in plain text.
        QCOMPARE(w->RzLab_Initial->text(), "初始密码：" + QString::fromLatin1(kInitialPassword));
        // The window opens with the focus on the old-password field.
        QVERIFY(hasFocusIn(w, w->RzEd_Pass));
        QCOMPARE(w->RzBit_OK->toolTip(), QString("确定修改密码"));
        QCOMPARE(w->RzEd_Pass->maxLength(), 20);
        QCOMPARE(w->RzEd_NewPass->maxLength(), 20);
        // All three fields mask their text, one star per character.
        for (QLineEdit *e : {w->RzEd_Pass, w->RzEd_NewPass, w->RzEd_NewPassOk}) {
            QTest::keyClicks(e, "abcd");
            QCOMPARE(e->displayText(), QString("****"));
        }
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("old");
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<QString>("again");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        const QString wrongOld = "你输入的原密码不正确，请重新输入...";
        const QString differ = "你输入的两次新密码不一样，请重新输入...";
        QTest::newRow("wrong old password") << "old2"
                                            << "n"
                                            << "n" << wrongOld << "RzEd_Pass";
        // The old password is not trimmed, so a trailing blank makes it wrong.
        QTest::newRow("blank after the old password") << "old1 "
                                                      << "n"
                                                      << "n" << wrongOld << "RzEd_Pass";
        QTest::newRow("empty old password") << ""
                                            << "n"
                                            << "n" << wrongOld << "RzEd_Pass";
        QTest::newRow("new passwords differ") << "old1"
                                              << "new1"
                                              << "new2" << differ << "RzEd_NewPass";
        // An empty confirmation counts as a mismatch.
        QTest::newRow("confirmation missing") << "old1"
                                              << "new1"
                                              << "" << differ << "RzEd_NewPass";
    }
    void refusals()
    {
        QFETCH(QString, old);
        QFETCH(QString, fresh);
        QFETCH(QString, again);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        const QString before = storedPassword(folder(), "op1");
        open();
        fill(old, fresh, again);
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        QTest::mouseClick(w->RzBit_OK, Qt::LeftButton);
        QCOMPARE(boxes.seen(), QStringList{"提示|" + message});
        // This window's refusals use the title 提示 and the Question icon, not a warning.
        QCOMPARE(boxes.calls()[0].icon, QMessageBox::Question);
        QCOMPARE(boxes.calls()[0].owner.data(), w.data());
        QCOMPARE(w->focusWidget()->objectName(), focus);
        QVERIFY(w->isVisible());
        // A refusal keeps the window open and leaves the hash unchanged.
        QCOMPARE(storedPassword(folder(), "op1"), before);
    }

    // The login drops typed blanks: a new password with a blank inside
    // could never be entered there.
    void aNewPasswordWithABlankInsideIsRefused_data() { addBlankPasswordRows(); }
    void aNewPasswordWithABlankInsideIsRefused()
    {
        QFETCH(QString, route);
        QFETCH(QString, password);
        const QString before = storedPassword(folder(), "op1");
        open();
        // The correct old password, so only the new one can be refused.
        typeText(w->RzEd_Pass, "old1");
        enterBy(route, w->RzEd_NewPass, password);
        enterBy(route, w->RzEd_NewPassOk, password);
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        QTest::mouseClick(w->RzBit_OK, Qt::LeftButton);
        QCOMPARE(boxes.seen(), QStringList{"提示|新密码中不能有空格，请重新输入..."});
        QCOMPARE(boxes.calls()[0].icon, QMessageBox::Question);
        // The focus returns to the new-password field.
        QCOMPARE(w->focusWidget()->objectName(), QString("RzEd_NewPass"));
        QVERIFY(w->isVisible());
        QCOMPARE(storedPassword(folder(), "op1"), before);
    }

    void noToTheQuestionChangesNothing()
    {
        const QString before = storedPassword(folder(), "op1");
        open();
        fill("old1", "new1", "new1");
        BoxRecorder boxes;
        boxes.answer(QMessageBox::No);
        QTest::mouseClick(w->RzBit_OK, Qt::LeftButton);
        // The window asks before changing. With No, both the stored hash and the typed fields stay
        // as they were.
        QCOMPARE(boxes.seen(), QStringList{"提示|你确定要修改密码?"});
        QCOMPARE(boxes.calls()[0].buttons, QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No));
        QCOMPARE(storedPassword(folder(), "op1"), before);
        QCOMPARE(w->RzEd_NewPass->text(), QString("new1"));
        QVERIFY(w->isVisible());
    }

    // Blanks around the new password are dropped; the next change needs it
    // as the old one.
    void changeStoresTheTrimmedNewPasswordHashed_data()
    {
        // Each row gives the two new-password fields and the password expected to be stored.
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<QString>("again");
        QTest::addColumn<QString>("stored");
        QTest::newRow("plain") << "n3w"
                               << "n3w"
                               << "n3w";
        // Here the fields are trimmed before they are compared, so "n3w " matches "n3w".
        QTest::newRow("blank in one field only") << "n3w "
                                                 << "n3w"
                                                 << "n3w";
        QTest::newRow("quotes") << "a'b\"c"
                                << "a'b\"c"
                                << "a'b\"c";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
        // Blanks only against an empty field both trim to "", which is stored as a hashed empty
        // password.
        QTest::newRow("blanks only") << "  "
                                     << ""
                                     << "";
    }
    void changeStoresTheTrimmedNewPasswordHashed()
    {
        QFETCH(QString, fresh);
        QFETCH(QString, again);
        QFETCH(QString, stored);
        open();
        fill("old1", fresh, again);
        BoxRecorder boxes;
        // Yes answers the question, and Ok answers the success box that follows.
        boxes.answer(QMessageBox::Yes);
        boxes.answer(QMessageBox::Ok);
        QTest::mouseClick(w->RzBit_OK, Qt::LeftButton);
        QCOMPARE(boxes.seen(), (QStringList{"提示|你确定要修改密码?", "提示|密码修改成功！"}));
        QCOMPARE(boxes.calls()[1].icon, QMessageBox::Question);
        // After a success the window deletes itself.
        flushDeletes();
        QVERIFY(w.isNull());
        const QString hash = storedPassword(folder(), "op1");
        // Even an empty password is stored as a non-empty hash that differs from the plain text.
        QVERIFY(!hash.isEmpty() && hash != stored);
        QVERIFY(VerifyPassword(stored, hash));
        QVERIFY(!VerifyPassword("old1", hash));

        // A second change takes the new password as the old one.
        open();
        // old1 is no longer accepted as the old password.
        fill("old1", "x", "x");
        boxes.clear();
        boxes.answer(QMessageBox::Ok);
        QTest::mouseClick(w->RzBit_OK, Qt::LeftButton);
        QCOMPARE(boxes.seen(), QStringList{"提示|你输入的原密码不正确，请重新输入..."});
        // Puts the new password into the old-password field for the second change.
        w->RzEd_Pass->setText(stored); // may be empty, which typing cannot enter
        boxes.clear();
        boxes.answer(QMessageBox::Yes);
        boxes.answer(QMessageBox::Ok);
        QTest::mouseClick(w->RzBit_OK, Qt::LeftButton);
        QCOMPARE(boxes.seen().last(), QString("提示|密码修改成功！"));
        QVERIFY(VerifyPassword("x", storedPassword(folder(), "op1")));
    }

    // The operator deleted while the question is up: no row changes, and
    // that is reported as the failure it is.
    void vanishedOperatorIsAFailure()
    {
        open();
        fill("old1", "new1", "new1");
        BoxRecorder boxes;
        // Deletes op1 while the question is up, then answers Yes, so the update finds no row.
        boxes.answerWith([&](const MsgBoxCall &) {
            folder().exec("delete from D_UserManage where UserCode='op1'");
            return QMessageBox::Yes;
        });
        // Answers the failure box that follows the Yes.
        boxes.answer(QMessageBox::Ok);
        QTest::mouseClick(w->RzBit_OK, Qt::LeftButton);
        QCOMPARE(boxes.seen(), (QStringList{"提示|你确定要修改密码?", "错误|密码修改不成功！"}));
        // The failure shows with the title 错误 and the Critical icon, and the window stays open.
        QCOMPARE(boxes.calls()[1].icon, QMessageBox::Critical);
        QVERIFY(w->isVisible());

        // Gone before the click: the change cannot be made either.
        boxes.clear();
        boxes.answer(QMessageBox::Ok);
        // With the row already gone, the click goes straight to the failure box without asking the
        // question.
        QTest::mouseClick(w->RzBit_OK, Qt::LeftButton);
        QCOMPARE(boxes.seen(), QStringList{"错误|密码修改不成功！"});
        // Only the administrator's row is left.
        QCOMPARE(folder().scalar("select count(*) from D_UserManage").toInt(), 1);
    }

    void enterMovesOnAndEscCloses()
    {
        open();
        // Return moves the focus on through the fields.
        QTest::keyClick(w->RzEd_Pass, Qt::Key_Return);
        QVERIFY(hasFocusIn(w, w->RzEd_NewPass));
        QTest::keyClick(w->RzEd_NewPass, Qt::Key_Return);
        QVERIFY(hasFocusIn(w, w->RzEd_NewPassOk));
        // Escape in the last field hides the window, and it then deletes itself.
        QTest::keyClick(w->RzEd_NewPassOk, Qt::Key_Escape);
        QVERIFY(!w->isVisible());
        flushDeletes();
        QVERIFY(w.isNull());
    }

    // The login masks its password the same way.
    void loginShowsStarsToo()
    {
        TFrm_Login login;
        login.show();
        // The login opens with the initial password filled in and shows one star per character.
        QCOMPARE(login.ed_Password->displayText(),
                 QString(QString::fromLatin1(kInitialPassword).size(), QLatin1Char('*')));
        login.ed_Password->setText("abc");
        QCOMPARE(login.ed_Password->displayText(), QString("***"));
        ifLogin = true; // closing it must not end the test program
        login.close();
        ClearTerminationRequest();
    }
};
VAROKE_REGISTER_TEST(TestModiPassWord)

#include "admin_users.moc"
