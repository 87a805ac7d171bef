// The customer editor's duplicate warning: what the list under a field shows
// while the operator types, what it leaves out, and where a click on it leads.

#include "DM.h"
#include "DuplicateList.h"
#include "GuiFixture.h"
#include "Login.h"
#include "Routines.h"
#include "TestRegistry.h"
#include "Ut_CRM.h"
#include "Ut_CustomInfo.h"
#include "Ut_CustomManage.h"

#include <QStringEncoder>
#include <QTableView>
#include <QTreeWidget>

namespace {

// Runs `open` and drives each customer editor that comes up, in turn, with
// the next of `steps`, closing it afterwards if it is still open.  Returns
// how many came up.
int withEditors(const std::function<void()> &open, const QList<std::function<void(TFrm_CustomInfo *)>> &steps)
{
    // The state is held through a shared pointer, so the poll keeps it alive on later ticks and
    // the caller reads the same flag and count.
    struct State {
        bool active = true;
        int count = 0;
    };
    auto state = std::make_shared<State>();
    // The poll keeps a shared pointer to its own holder, which lets each tick schedule the same
    // function again.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [state, poll, steps] {
        // Once open() has returned, the poll clears its holder and stops rescheduling. This breaks
        // the holder's reference to itself, so the function and its state can both be released.
        if (!state->active) {
            *poll = nullptr;
            return;
        }
        // Each tick scans every top-level widget and drives at most one editor, as the break below
        // shows.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *e = qobject_cast<TFrm_CustomInfo *>(w);
            // An editor that is hidden or already marked is passed over, so the same window is
            // never driven twice.
            if (!e || !e->isVisible() || e->property("driven").toBool())
                continue;
            // The editor is marked before its step runs, so later ticks skip it even if it stays
            // open.
            e->setProperty("driven", true);
            // Editors beyond the number of steps still count, but they are closed without being
            // driven. A test expecting two editors that gets three can therefore tell.
            if (state->count < steps.size()) {
                (void)QTest::qWaitForWindowActive(e);
                // The wait for the window to become active has its result ignored; it only gives
                // keystrokes a chance to reach the editor.
                steps[state->count](e);
            }
            ++state->count;
            // A step may already have closed the editor, for example by clicking a listed
            // customer. Only an editor that is still visible is closed here.
            if (e->isVisible())
                e->close();
            break;
        }
        // The poll reschedules itself every 10 ms, whether or not it found an editor.
        QTimer::singleShot(10, *poll);
    };
    // The first tick is queued before open() runs because open() may not return until its editors
    // are gone. The timer fires from inside whatever event loop open() enters.
    QTimer::singleShot(0, *poll);
    open();
    // Setting this flag lets the next tick clear the poll.
    state->active = false;
    flushDeletes();
    // The count includes editors that had no step, so comparing it with the number of steps proves
    // that exactly that many editors came up.
    return state->count;
}

void clickRow(DuplicateList *list, int row)
{
    // Item views take mouse input on their viewport, so the click lands on the viewport at the
    // centre of the row's rectangle.
    QTest::mouseClick(list->view()->viewport(), Qt::LeftButton, {}, list->rowRect(row).center());
}

} // namespace

class TestDuplicateWarning : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session;
    std::unique_ptr<ManagerHost> host;
    QPointer<TFrm_CustomManage> manager;
    // The QPointer members become null when their widget is destroyed elsewhere. This makes the
    // delete in cleanup harmless after an editor has closed and been freed.
    QPointer<TFrm_CustomInfo> editor;

    TestFolder &folder() { return session->folder; }

    // Storing the editor here is what lets cleanup delete it.
    TFrm_CustomInfo *openNew() { return editor = openNewCustomer(host.get()); }

    QString idOf(const QString &code)
    {
        // The code is passed as a bound parameter, and the ID comes back as text so it can be
        // compared with the editor's sCustomID and sOpenCustomID.
        return folder().scalar("select ID from T_CustomInfo where CustomCode=?", {code}).toString();
    }

    // Waits until the keys are in and a check after the last keystroke has run.
    static void settle(TFrm_CustomInfo *e)
    {
        // The debounce wait below means nothing until the editor's keys are ready.
        QTRY_VERIFY(e->duplicateKeysReady());
        // This waits out the editor's own delay plus a 60 ms margin, so a check started by the
        // last keystroke has finished. An empty list afterwards then means no match rather than
        // "not checked yet".
        QTest::qWait(TFrm_CustomInfo::kDuplicateDelayMs + 60);
    }

    static QLineEdit *fieldOf(TFrm_CustomInfo *e, const QString &name)
    {
        const QMap<QString, QLineEdit *> fields{
            {"name", e->RzDBEdit3}, {"tel", e->RzDBEdit6}, {"mobile", e->RzDBEdit9}, {"fax", e->RzDBEdit8}};
        // An unknown name yields nullptr from QMap::value.
        return fields.value(name);
    }

private slots:
    // Every case runs on the database file and on a server (team mode).
    void initTestCase_data() { addStorageRows(); }
    void init()
    {
        session = std::make_unique<Session>(QStringLiteral("测试员"), storageOfGlobalRow());
        // K1 and K5 share their first four characters, and their telephone numbers differ only in
        // the last digit. The "one digit off" and "two numbers typed" rows depend on this.
        folder().addCustomer("K1", "北京华信科技有限公司", {{"Tel", "010-62345678"}, {"Mobile", "13912345678"}});
        folder().addCustomer("K2", "上海 Acme 贸易公司", {{"Tel", "(021) 5888 1234"}});
        folder().addCustomer("K3", "深圳华新电子股份有限公司", {{"Tel", "+86 755 8765 4321"}});
        // K4's fax holds two numbers separated by '/'. The "second of two numbers" row expects
        // either one to match.
        folder().addCustomer("K4", "广州明德物流",
                             {{"Mobile", "+86 138-0013-8000"}, {"Fax", "020-3333 4444/020-3333 4445"}});
        folder().addCustomer("K5", "北京华信软件有限公司", {{"Tel", "010-62345679"}});
        host = std::make_unique<ManagerHost>();
        manager = host->manager;
    }
    void cleanup()
    {
        // The editor is deleted before the host and the session it was opened under.
        delete editor;
        host.reset();
        session.reset();
    }

    // The initials are read as the editor reads them for the initials edit.
    void initialsAsTheEditorReadsThem()
    {
        QStringEncoder gbk("GBK");
        // Latin, accented, full-width and digit-only inputs are compared as well, not just Chinese
        // names.
        for (const QString name : {"北京华信科技", "上海acme贸易", "深圳华新电子", "Müller", "ＡＢ北京", "123"})
            QCOMPARE(dupkeys::Initials(name, gbk), GetSpell(name));
    }

    void listsLookAlikes_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("reason");
        // Each expected listing is a one-element list, so a row that expects two customers can
        // join them, as k5 + k2.
        const QStringList k1{"K1 北京华信科技有限公司"}, k2{"K2 上海 Acme 贸易公司"}, k3{"K3 深圳华新电子股份有限公司"},
            k4{"K4 广州明德物流"}, k5{"K5 北京华信软件有限公司"};
        // Names: the same once normalised.
        QTest::newRow("company form left off") << "name"
                                               << "北京华信科技" << k1 << "名称相同";
        QTest::newRow("blank and another company form") << "name"
                                                        << "北京 华信科技有限责任公司" << k1 << "名称相同";
        QTest::newRow("股份有限公司") << "name"
                                      << "北京华信科技股份有限公司" << k1 << "名称相同";
        QTest::newRow("full-width capitals, no blanks") << "name"
                                                        << "上海ＡＣＭＥ贸易" << k2 << "名称相同";
        QTest::newRow("small letters, 有限公司") << "name"
                                                 << "上海acme贸易有限公司" << k2 << "名称相同";
        QTest::newRow("ideographic space") << "name"
                                           << "深圳　华新电子" << k3 << "名称相同";
        // Names: the same initials and one character apart.
        QTest::newRow("homophone") << "name"
                                   << "北京华新科技" << k1 << "名称相近";
        QTest::newRow("homophone with a company form") << "name"
                                                       << "深圳华信电子有限公司" << k3 << "名称相近";
        QTest::newRow("same start, other business") << "name"
                                                    << "北京华信软件" << k5 << "名称相同";
        // Telephone numbers: the same digits.
        QTest::newRow("area code in brackets") << "tel"
                                               << "(010)6234-5678" << k1 << "电话相同";
        QTest::newRow("an extension after it") << "tel"
                                               << "010 6234 5678 转 801" << k1 << "电话相同";
        QTest::newRow("+86 before a mobile") << "mobile"
                                             << "+86 139 1234 5678" << k1 << "电话相同";
        QTest::newRow("stored with +86, typed with 0") << "fax"
                                                       << "0755-87654321" << k3 << "电话相同";
        QTest::newRow("full-width digits") << "mobile"
                                           << "１３８００１３８０００" << k4 << "电话相同";
        QTest::newRow("blanks instead of dashes") << "tel"
                                                  << "021 58881234" << k2 << "电话相同";
        QTest::newRow("second of two numbers") << "tel"
                                               << "020-33334445" << k4 << "电话相同";
        // QTRY_COMPARE compares lists in order, so this row expects K5 to be listed before K2.
        QTest::newRow("two numbers typed") << "tel"
                                           << "010-62345679，021-58881234" << (k5 + k2) << "电话相同";
    }
    void listsLookAlikes()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QStringList, listed);
        QFETCH(QString, reason);
        openNew();
        QLineEdit *edit = fieldOf(editor, field);
        typeText(edit, typed);
        // The list is filled after a delay, so the comparison is retried until it holds or times
        // out.
        QTRY_COMPARE(editor->RzLst_Duplicate->listed(), listed);
        for (int i = 0; i < listed.size(); ++i)
            QCOMPARE(editor->RzLst_Duplicate->view()->topLevelItem(i)->text(3), reason);
        // The list stands under its field and leaves the focus there.
        QCOMPARE(editor->RzLst_Duplicate->field(), edit);
        QCOMPARE(editor->focusWidget(), edit);
        // The list's top edge must lie at or below the field's bottom edge, both measured in the
        // editor's coordinates.
        QVERIFY(editor->RzLst_Duplicate->geometry().top() >= edit->mapTo(editor, QPoint(0, edit->height())).y());
    }

    void differentCustomersGiveNoWarning_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::newRow("same business, other city") << "name"
                                                   << "北京明德物流";
        QTest::newRow("a name's beginning") << "name"
                                            << "北京华信";
        QTest::newRow("without the city") << "name"
                                          << "华信科技有限公司";
        QTest::newRow("longer name") << "name"
                                     << "北京华信软件科技";
        QTest::newRow("same initials, two characters apart") << "name"
                                                             << "北京黄兴科技";
        QTest::newRow("one character") << "name"
                                       << "公";
        QTest::newRow("company form only") << "name"
                                           << "有限公司";
        QTest::newRow("number without its area code") << "tel"
                                                      << "62345678";
        QTest::newRow("one digit off") << "tel"
                                       << "010-62345670";
        QTest::newRow("too short to tell") << "mobile"
                                           << "139 1234";
        QTest::newRow("letters") << "fax"
                                 << "无";
    }
    void differentCustomersGiveNoWarning()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        openNew();
        typeText(fieldOf(editor, field), typed);
        // An absent list cannot be polled for, so the test first waits until the check has surely
        // run.
        settle(editor);
        QCOMPARE(editor->RzLst_Duplicate->listed(), QStringList());
        QVERIFY(!editor->RzLst_Duplicate->isVisible());
    }

    // The list follows the typing, and goes when the operator moves on.
    void listFollowsTheTyping()
    {
        openNew();
        typeText(editor->RzDBEdit3, "北京华信科技");
        QTRY_COMPARE(editor->RzLst_Duplicate->listed(), QStringList{"K1 北京华信科技有限公司"});
        typeText(editor->RzDBEdit3, "北京明德物流");
        // Typing a name with no look-alike must hide the list once the next check runs.
        QTRY_VERIFY(!editor->RzLst_Duplicate->isVisible());
        typeText(editor->RzDBEdit9, "13912345678");
        QTRY_COMPARE(editor->RzLst_Duplicate->listed(), QStringList{"K1 北京华信科技有限公司"});
        QCOMPARE(editor->RzLst_Duplicate->field(), editor->RzDBEdit9);
        editor->RzDBEdit2->setFocus();
        // Moving the focus to another field hides the list at once; no wait is allowed for.
        QVERIFY(!editor->RzLst_Duplicate->isVisible());
    }

    // The customer being changed is not its own duplicate; others still are.
    void theEditedCustomerIsLeftOut()
    {
        QTableView *view = manager->DBGridEh1->view();
        // Double-clicking row 0 of the manager's grid opens K1 for editing.
        const int shown = withEditors([&] { doubleClick(view, view->model()->index(0, 1)); }, {[&](TFrm_CustomInfo *e) {
                                          QCOMPARE(e->RzEd_CustomCode->text(), QString("K1"));
                                          typeText(e->RzDBEdit3, "北京华信科技");
                                          settle(e);
                                          // K1's own name, a homophone of it and K1's own
                                          // telephone number must all leave the list hidden,
                                          // because the customer being edited is excluded.
                                          QVERIFY(!e->RzLst_Duplicate->isVisible());
                                          typeText(e->RzDBEdit3, "北京华新科技");
                                          settle(e);
                                          QVERIFY(!e->RzLst_Duplicate->isVisible());
                                          typeText(e->RzDBEdit6, "010-62345678");
                                          settle(e);
                                          QVERIFY(!e->RzLst_Duplicate->isVisible());
                                          typeText(e->RzDBEdit6, "021-58881234");
                                          // Another customer's number is still found while K1 is
                                          // being edited.
                                          QTRY_COMPARE(e->RzLst_Duplicate->listed(),
                                                       QStringList{"K2 上海 Acme 贸易公司"});
                                      }});
        // Exactly one editor must have come up.
        QCOMPARE(shown, 1);
    }

    // A click opens the listed customer through the manager's way of opening
    // one, after asking, since the operator has typed; "No" stays.
    void clickOpensTheListedCustomer()
    {
        BoxRecorder boxes;
        const QString question = "提示|输入的内容还没有保存。放弃这些内容，打开客户“深圳华新电子股份有限公司”吗？";
        QString secondCode, secondName, secondID;
        QTableView *view = manager->DBGridEh1->view();
        const int shown = withEditors([&] { doubleClick(view, view->model()->index(1, 1)); },
                                      {[&](TFrm_CustomInfo *e) {
                                           QCOMPARE(e->RzEd_CustomCode->text(), QString("K2"));
                                           typeText(e->RzDBEdit3, "深圳华新电子");
                                           QTRY_COMPARE(e->RzLst_Duplicate->listed(),
                                                        QStringList{"K3 深圳华新电子股份有限公司"});
                                           // The first click is answered "No". The question must
                                           // offer Yes and No with No as the default, and the
                                           // editor must stay open without naming a customer to
                                           // open.
                                           boxes.answer(QMessageBox::No);
                                           clickRow(e->RzLst_Duplicate, 0);
                                           QCOMPARE(boxes.seen(), QStringList{question});
                                           QCOMPARE(boxes.calls()[0].buttons, QMessageBox::Yes | QMessageBox::No);
                                           QCOMPARE(boxes.calls()[0].defaultButton, QMessageBox::No);
                                           QVERIFY(e->isVisible());
                                           QCOMPARE(e->sOpenCustomID, QString());
                                           // The second click is answered "Yes". The same question
                                           // is asked again, and this time the editor closes.
                                           boxes.answer(QMessageBox::Yes);
                                           clickRow(e->RzLst_Duplicate, 0);
                                           QCOMPARE(boxes.seen(), (QStringList{question, question}));
                                           QVERIFY(!e->isVisible());
                                       },
                                       [&](TFrm_CustomInfo *e) {
                                           secondID = e->sCustomID;
                                           secondCode = e->RzEd_CustomCode->text();
                                           secondName = e->RzDBEdit3->text();
                                           // The second editor opens K3 for editing rather than
                                           // adding a new customer, and its ID must match K3's row
                                           // in the database.
                                           QVERIFY(!e->ifAdd);
                                       }});
        QCOMPARE(shown, 2);
        QCOMPARE(secondID, idOf("K3"));
        QCOMPARE(secondCode, QString("K3"));
        QCOMPARE(secondName, QString("深圳华新电子股份有限公司"));
        // Nothing of what was typed for K2 was written.
        QCOMPARE(folder().scalar("select CustomName from T_CustomInfo where CustomCode='K2'").toString(),
                 QString("上海 Acme 贸易公司"));
    }

    // Without input there is nothing to lose, so nothing is asked.
    void noQuestionWithoutInput()
    {
        openNew();
        typeText(editor->RzDBEdit6, "0755-87654321");
        QTRY_COMPARE(editor->RzLst_Duplicate->listed(), QStringList{"K3 深圳华新电子股份有限公司"});
        // Clearing the field leaves nothing typed, while the list stays on screen to be clicked.
        editor->RzDBEdit6->clear(); // taken away again before the list goes
        BoxRecorder boxes;
        clickRow(editor->RzLst_Duplicate, 0);
        // No box is shown, the editor closes, and sOpenCustomID names K3.
        QCOMPARE(boxes.calls().size(), 0);
        QVERIFY(!editor->isVisible());
        QCOMPARE(editor->sOpenCustomID, idOf("K3"));
    }

    // It warns and never blocks: the new customer saves; saved here, it is
    // one that the next customer entered may repeat.
    void savingIsNotBlocked()
    {
        openNew();
        typeText(editor->RzEd_CustomCode, "N1");
        typeText(editor->RzDBEdit3, "北京华信科技");
        QTRY_VERIFY(editor->RzLst_Duplicate->isVisible());
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Yes);
        // The box asking whether to go on adding customers is answered "Yes", so the editor stays
        // open for a second customer.
        QTest::mouseClick(editor->RzBit_Save, Qt::LeftButton);
        QCOMPARE(boxes.seen(), QStringList{"提示|是否继续添加客户信息"});
        QCOMPARE(folder().scalar("select CustomName from T_CustomInfo where CustomCode='N1'").toString(),
                 QString("北京华信科技"));
        // After saving, the list is hidden until something new is typed.
        QVERIFY(!editor->RzLst_Duplicate->isVisible());
        typeText(editor->RzDBEdit3, "北京华信科技有限公司");
        // The customer saved just now is listed alongside K1.
        QTRY_COMPARE(editor->RzLst_Duplicate->listed(), (QStringList{"K1 北京华信科技有限公司", "N1 北京华信科技"}));
    }

    // From the main window's "增加客户" too, the chosen customer's editor follows.
    void fromTheMainWindowsNewCustomer()
    {
        // The manager host is dropped, so only the main window's button can open the editor.
        host.reset();
        ifLogin = false;
        ClearTerminationRequest();
        TFrm_CRM crm;
        bool created = false;
        // FormCreate runs under the login dialog, which is dismissed by pressing Return on its
        // login button; FormCreate must report success.
        QVERIFY(withModal<TFrm_Login>([&] { created = crm.FormCreate(); },
                                      [](TFrm_Login *login) { QTest::keyClick(login->RzBit_Login, Qt::Key_Return); }));
        QVERIFY(created);
        crm.show();
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Yes);
        QString second;
        const int shown = withEditors([&] { QTest::mouseClick(crm.RzBitBtn1, Qt::LeftButton); },
                                      {[&](TFrm_CustomInfo *e) {
                                           QVERIFY(e->ifAdd);
                                           typeText(e->RzDBEdit9, "139-1234-5678");
                                           QTRY_COMPARE(e->RzLst_Duplicate->listed(),
                                                        QStringList{"K1 北京华信科技有限公司"});
                                           // This click is answered by the single "Yes" recorded
                                           // above, because a mobile number had been typed.
                                           clickRow(e->RzLst_Duplicate, 0);
                                       },
                                       [&](TFrm_CustomInfo *e) { second = e->RzEd_CustomCode->text(); }});
        QCOMPARE(shown, 2);
        QCOMPARE(boxes.calls().size(), 1);
        QCOMPARE(second, QString("K1"));
        // The customer count stays at the five seeded in init, so nothing typed in the first
        // editor was saved.
        QCOMPARE(folder().scalar("select count(*) from T_CustomInfo").toInt(), 5);
        ClearTerminationRequest();
    }
};

VAROKE_REGISTER_TEST(TestDuplicateWarning)
#include "customer_duplicates.moc"
