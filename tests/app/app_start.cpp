// Start-up: the data module, the login and the main window.

#include "AppSettings.h"
#include "DM.h"
#include "DialogUnit.h"
#include "GuiFixture.h"
#include "Login.h"
#include "Password.h"
#include "Styling.h"
#include "TestRegistry.h"
#include "Ut_CRM.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QStatusBar>
#include <sqlite3.h>

class TestDataModule : public QObject {
    Q_OBJECT
private slots:
    void opensTheProgramDatabase()
    {
        TestFolder folder;
        // Sets the globals to other values first, so the checks below prove that DataModuleCreate
        // sets them to the administrator rather than leaving earlier values in place.
        sUserCode = "someone";
        sUserName = "someone";
        Tfrm_DM dm;
        QVERIFY(dm.DataModuleCreate(folder.appPath()));
        QCOMPARE(sUserCode, QString("admin"));
        QCOMPARE(sUserName, QString("管理员"));
        QVERIFY(!ifLogin);
        QCOMPARE(sAppPath, folder.appPath());
        // sAppPath ends with a slash, so names are appended to it directly; the Data folder check
        // further down builds appPath() + "Data" the same way.
        QVERIFY(sAppPath.endsWith('/'));
        // The test folder path holds a blank and Chinese characters, so the connection string
        // check shows that both pass through unchanged.
        QVERIFY(sAppPath.contains(' ') && sAppPath.contains("测试"));
        QCOMPARE(db::fileOfConnStr(sConnStr), folder.dbFile());
        QVERIFY(sConnStr.contains(sAppPath)); // blanks and Chinese as they are
        QVERIFY(dm.isConnected());
    }

    void refusesWhatIsNotItsDatabase_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("text file") << "text";
        QTest::newRow("foreign database") << "foreign";
    }
    // Each case makes the database file unusable in a different way. "missing" leaves no file at
    // all. "text" writes a line of plain text. "foreign" creates a valid SQLite file whose only
    // table is a T_CustomInfo with a single ID column.
    void refusesWhatIsNotItsDatabase()
    {
        QFETCH(QString, kind);
        TestFolder folder;
        QFile::remove(folder.dbFile());
        if (kind == "text") {
            QFile f(folder.dbFile());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("Provider=Microsoft.Jet.OLEDB.4.0;\r\n");
        } else if (kind == "foreign") {
            sqlite3 *h = nullptr;
            // sqlite3_open creates the file when it does not exist, so the foreign case yields a
            // real SQLite database at the program's path.
            sqlite3_open(QFile::encodeName(folder.dbFile()).constData(), &h);
            sqlite3_exec(h, "create table T_CustomInfo(ID integer)", nullptr, nullptr, nullptr);
            sqlite3_close(h);
        }
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        Tfrm_DM dm;
        QVERIFY(!dm.DataModuleCreate(folder.appPath()));
        // All three cases show the same single prompt, with only an Ok button and no owner window.
        QCOMPARE(boxes.seen(), QStringList{"提示|数据库连接失败,请检查配置文件！"});
        QCOMPARE(boxes.calls()[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(boxes.calls()[0].owner.isNull());
        QVERIFY(!dm.isConnected());
        // The refused file is neither deleted nor replaced. The Data folder holds exactly that one
        // file, or none when it was missing, so no new database or copy is left there.
        QCOMPARE(QFile::exists(folder.dbFile()), kind != "missing");
        QCOMPARE(QDir(folder.appPath() + "Data").entryList(QDir::Files).size(), kind == "missing" ? 0 : 1);
    }
};
VAROKE_REGISTER_TEST(TestDataModule)

class TestLogin : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session;
    // A QPointer becomes null if the dialog is destroyed elsewhere; deleting a null pointer in
    // cleanup is then a no-op.
    QPointer<TFrm_Login> login;

    // Resets the login flag and any termination request before building a dialog, because an
    // earlier login or cancel in the same test leaves them set.
    void showLogin()
    {
        ifLogin = false;
        ClearTerminationRequest();
        login = new TFrm_Login;
        login->show();
    }

private slots:
    void init()
    {
        session = std::make_unique<Session>();
        // The stored name has blanks on both sides; the combo box is expected to show it trimmed.
        session->folder.exec("update D_UserManage set UserName='  系统管理员  '");
        showLogin();
    }
    void cleanup()
    {
        // The dialog is deleted before the session that holds the database it read its operators
        // from.
        delete login;
        session.reset();
        ClearTerminationRequest();
    }

    void offersTheAdministratorWithTheInitialPassword()
    {
        // The single operator is offered by name, with its code as the value. The password field
        // is prefilled with kInitialPassword and focus is on the login button, which is why Enter
        // alone logs in.
        QCOMPARE(login->RzCmb_WorkID->count(), 1);
        QCOMPARE(login->RzCmb_WorkID->currentText(), QString("系统管理员"));
        QCOMPARE(login->RzCmb_WorkID->value(), QString("admin"));
        QCOMPARE(login->ed_Password->text(), QString::fromLatin1(kInitialPassword));
        QCOMPARE(login->ed_Password->echoMode(), QLineEdit::Password);
        QCOMPARE(login->focusWidget(), login->RzBit_Login);
        QCOMPARE(login->windowTitle(), QString("系统登录"));
        QVERIFY(login->windowFlags() & Qt::FramelessWindowHint);
    }

    void enterLogsInAtOnce()
    {
        BoxRecorder boxes;
        QTest::keyClick(login->RzBit_Login, Qt::Key_Return);
        QCOMPARE(login->result(), int(QDialog::Accepted));
        QVERIFY(!login->isVisible());
        QVERIFY(ifLogin);
        QCOMPARE(sUserCode, QString("admin"));
        QCOMPARE(sUserName, QString("系统管理员"));
        QVERIFY(!TerminationRequested());
    }

    void passwordEditTakesNoBlanksAndEnterOnlyMovesOn()
    {
        BoxRecorder boxes;
        login->ed_Password->clear();
        login->ed_Password->setFocus();
        QTest::keyClicks(login->ed_Password, "a b");
        QCOMPARE(login->ed_Password->text(), QString("ab"));
        // Enter in the password field moves focus to the login button instead of logging in, and
        // shows no message box.
        QTest::keyClick(login->ed_Password, Qt::Key_Return);
        QVERIFY(login->isVisible());
        QVERIFY(!ifLogin);
        QCOMPARE(login->focusWidget(), login->RzBit_Login);
        QCOMPARE(boxes.calls().size(), 0);

        // Blanks that come by an input method or a drop are kept out too.
        login->ed_Password->clear();
        // Text committed by an input method and text dropped onto the field both lose their
        // blanks. The result "cdef" shows the committed part first and the dropped part after it.
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("c d "));
        QApplication::sendEvent(login->ed_Password, &commit);
        QMimeData mime;
        mime.setText(QStringLiteral(" e f"));
        const QPoint at = login->ed_Password->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(login->ed_Password, &enter);
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(login->ed_Password, &drop);
        QCOMPARE(login->ed_Password->text(), QString("cdef"));
    }

    void threeWrongPasswordsEndTheProgram()
    {
        BoxRecorder boxes;
        login->ed_Password->setText("wrong");
        // Each of the first two wrong passwords shows one warning, raises iErrCount by one and
        // leaves the typed text in place, so the operator can correct it.
        for (int i = 1; i <= 2; ++i) {
            boxes.answer(QMessageBox::Ok);
            QTest::mouseClick(login->RzBit_Login, Qt::LeftButton);
            QVERIFY(login->isVisible());
            QCOMPARE(login->iErrCount, i);
            QCOMPARE(login->ed_Password->text(), QString("wrong"));
            QVERIFY(!TerminationRequested());
        }
        // Two answers are queued because the third failure shows the warning and then the critical
        // closing message.
        boxes.answer(QMessageBox::Ok);
        boxes.answer(QMessageBox::Ok);
        QTest::mouseClick(login->RzBit_Login, Qt::LeftButton);
        QCOMPARE(boxes.seen(), (QStringList{"警告|输入口令错误", "警告|输入口令错误", "警告|输入口令错误",
                                            "警告|你已经多次输错口令，系统将自动关闭"}));
        QCOMPARE(boxes.calls()[0].icon, QMessageBox::Information);
        QCOMPARE(boxes.calls()[3].icon, QMessageBox::Critical);
        // The boxes are owned by the login dialog, not shown without a parent.
        QCOMPARE(boxes.calls()[0].owner.data(), login.data());
        QVERIFY(TerminationRequested());
        QCOMPARE(login->result(), int(QDialog::Rejected));
        QVERIFY(!ifLogin);
    }

    // The password is compared exactly as typed with the one stored.
    void typedPasswordIsComparedExactly_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("same") << "abc" << true;
        QTest::newRow("leading blank") << " abc" << false;
        QTest::newRow("trailing blank") << "abc " << false;
        QTest::newRow("other case") << "ABC" << false;
    }
    // The stored hash is set to that of "abc". Only the exact string logs in, and each rejection
    // shows exactly one box.
    void typedPasswordIsComparedExactly()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        session->folder.exec("update D_UserManage set PassWord=?", {HashPassword("abc")});
        BoxRecorder boxes;
        if (!accepted)
            boxes.answer(QMessageBox::Ok);
        login->ed_Password->setText(typed);
        QTest::mouseClick(login->RzBit_Login, Qt::LeftButton);
        QCOMPARE(ifLogin, accepted);
        QCOMPARE(boxes.calls().size(), accepted ? 0 : 1);
    }

    void cancelAndClosingEndTheProgramWithoutAQuestion()
    {
        BoxRecorder boxes;
        // Cancel requests termination and hides the dialog without asking. A new dialog is then
        // shown so that closing it through the window can be checked the same way.
        QTest::mouseClick(login->RzBit_Cancel, Qt::LeftButton);
        QVERIFY(TerminationRequested());
        QVERIFY(!login->isVisible());
        delete login;
        showLogin();
        login->close();
        QVERIFY(TerminationRequested());
        QCOMPARE(boxes.calls().size(), 0);
    }

    void withoutOperatorsNothingHappens()
    {
        BoxRecorder boxes;
        session->folder.exec("delete from D_UserManage");
        // A new dialog is built so that its operator list is read after the delete. With an empty
        // list, the login click shows nothing and changes nothing.
        delete login;
        showLogin();
        QCOMPARE(login->RzCmb_WorkID->count(), 0);
        QTest::mouseClick(login->RzBit_Login, Qt::LeftButton);
        QVERIFY(login->isVisible());
        QVERIFY(!ifLogin);
        QCOMPARE(boxes.calls().size(), 0);
    }
};
VAROKE_REGISTER_TEST(TestLogin)

class TestMainWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session;
    std::unique_ptr<TFrm_CRM> crm;

private slots:
    void init()
    {
        session = std::make_unique<Session>();
        session->folder.exec("update D_UserManage set UserName='王经理'");
        ifLogin = false;
        ClearTerminationRequest();
        crm = std::make_unique<TFrm_CRM>();
        bool created = false;
        // FormCreate opens the login modally. The second lambda presses Enter on that dialog,
        // which logs in with the prefilled initial password, and created records what FormCreate
        // returned.
        QVERIFY(withModal<TFrm_Login>([&] { created = crm->FormCreate(); },
                                      [](TFrm_Login *login) { QTest::keyClick(login->RzBit_Login, Qt::Key_Return); }));
        QVERIFY(created);
        crm->show();
    }
    void cleanup()
    {
        // The main window is destroyed before the session, reversing the order they were made in
        // init.
        crm.reset();
        session.reset();
        ClearTerminationRequest();
    }

    void showsItsBandMenuAndStatusBar()
    {
        QCOMPARE(crm->windowTitle(), QString("Varoke客户资源管理系统(CRM)"));
        QCOMPARE(crm->StatusPanel1->text(), QString("当前操作员：王经理"));
        QCOMPARE(crm->StatusPanel2->text(), QString("友情提示：VarokeCRM管理系统"));
        // The status panels and the top band have fixed sizes; the version text check below relies
        // on the first panel's width.
        QCOMPARE(crm->StatusPanel0->width(), 300);
        // The project's version, whole in its panel.
        QCOMPARE(QCoreApplication::applicationVersion(), QString(VAROKE_VERSION));
        QCOMPARE(crm->StatusPanel0->text(), QString("Varoke 软件 V%1  服务热线：400-800-6688").arg(VAROKE_VERSION));
        // The whole version text must fit in the panel's content area, so none of it is clipped at
        // width 300.
        QVERIFY(crm->StatusPanel0->fontMetrics().horizontalAdvance(crm->StatusPanel0->text())
                <= crm->StatusPanel0->contentsRect().width());
        QCOMPARE(crm->StatusPanel1->width(), 200);
        QCOMPARE(crm->RzPanel_TOp->height(), 61);
        const QStringList captions = {crm->RzMenuButton1->text(), crm->RzBitBtn1->text(), crm->RzBitBtn2->text(),
                                      crm->RzBit_2->text(), crm->RzBit_1->text()};
        QCOMPARE(captions, (QStringList{"系统", "增加客户", "删除客户", "备份恢复", "退出系统"}));
        QStringList items;
        for (QAction *a : crm->PopupMenu1->actions())
            items << (a->isSeparator() ? "-" : a->text());
        // The trailing blank in the first item is part of its expected text.
        QCOMPARE(items, (QStringList{"用户管理 ", "修改密码", "-", "数据字典", "地区设置", "-", "数据备份", "-",
                                     "统计分析", "今日提醒"}));
        QCOMPARE(crm->RzBit_Stat->text(), QString("统计分析"));
        QCOMPARE(crm->RzBit_Remind->text(), QString("今日提醒"));
        QCOMPARE(crm->RzBitBtn1->palette().color(QPalette::Button), style::kButtonBlue);
        QCOMPARE(crm->RzPanel_TOp->palette().color(QPalette::Window), style::kBackgroundBlue);
    }

    void cancelledLoginEndsTheProgram()
    {
        TFrm_CRM other;
        ifLogin = false;
        // created starts as true, so the check that follows proves FormCreate set it to false when
        // the login was cancelled.
        bool created = true;
        QVERIFY(
            withModal<TFrm_Login>([&] { created = other.FormCreate(); },
                                  [](TFrm_Login *login) { QTest::mouseClick(login->RzBit_Cancel, Qt::LeftButton); }));
        QVERIFY(!created);
        QVERIFY(TerminationRequested());
    }

    void exitAsksFirst()
    {
        BoxRecorder boxes;
        // The answer No keeps the window open and requests nothing. The second click, answered
        // Yes, requests termination. Both questions are identical, with Yes and No buttons, and
        // owned by the main window.
        boxes.answer(QMessageBox::No);
        QTest::mouseClick(crm->RzBit_1, Qt::LeftButton);
        QVERIFY(!TerminationRequested());
        QVERIFY(crm->isVisible());
        boxes.answer(QMessageBox::Yes);
        QTest::mouseClick(crm->RzBit_1, Qt::LeftButton);
        QVERIFY(TerminationRequested());
        QCOMPARE(boxes.seen(), (QStringList{"提示|你确定要离开系统吗?", "提示|你确定要离开系统吗?"}));
        QCOMPARE(boxes.calls()[0].icon, QMessageBox::Information);
        QCOMPARE(boxes.calls()[0].buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(boxes.calls()[0].owner.data(), crm.get());
    }

    void bannersOpenTheMakersPages()
    {
        QStringList opened;
        // The hook collects URLs instead of opening them. It is cleared before returning, so the
        // lambda, which refers to the local list, is not called after this test ends.
        ui_hooks::setUrlHook([&](const QString &url) { opened << url; });
        QTest::mouseClick(crm->img2, Qt::LeftButton);
        QTest::mouseClick(crm->img1, Qt::LeftButton);
        ui_hooks::setUrlHook(nullptr);
        QCOMPARE(opened.size(), 2);
        // The two banners lead to different secure pages.
        QVERIFY(opened[0] != opened[1]);
        QVERIFY(opened[0].startsWith("https://"));
        QCOMPARE(crm->img2->cursor().shape(), Qt::PointingHandCursor);
    }

    void statusBarShowsTheHintUnderTheMouse()
    {
        // The dialog has the main window as its parent, so it is destroyed with the window even if
        // the test fails early.
        TfrmDialog *dialog = new TfrmDialog(crm.get());
        dialog->show();
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(dialog->RzBtn_Exit, &enter);
        QCOMPARE(crm->StatusPanel2->text(), QString("友情提示：退出当前窗口"));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(dialog->RzBtn_Exit, &leave);
        QCOMPARE(crm->StatusPanel2->text(), QString("友情提示：VarokeCRM管理系统"));
        // The same Enter event is reused on a banner, whose hint starts with the same prefix as
        // the default one.
        QApplication::sendEvent(crm->img1, &enter);
        QVERIFY(crm->StatusPanel2->text().startsWith("友情提示：Varoke"));
        QApplication::sendEvent(crm->RzBit_1, &enter); // no hint of its own
        QCOMPARE(crm->StatusPanel2->text(), QString("友情提示：VarokeCRM管理系统"));
        dialog->close();
    }
};
VAROKE_REGISTER_TEST(TestMainWindow)

#include "app_start.moc"
