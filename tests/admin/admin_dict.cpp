// The data dictionary editor: the nine lists, editing in place, the question
// before a delete, and what reaches D_Dict.

#include "DM.h"
#include "GuiFixture.h"
#include "GuiRoutines.h"
#include "RecordSet.h"
#include "TestRegistry.h"
#include "Ut_CRM.h"
#include "Ut_CustomManage.h"
#include "Ut_DictSet.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>

namespace {

// One entry per dictionary list: the caption on its tab, the header of the grid's single column,
// and the DictKind value that marks the list's rows in D_Dict.
struct Kind {
    const char *caption;
    const char *title;
    const char *code;
};
// The entries are in tab order, and the tests index this array by tab number, so entry i has to
// describe tab i of RzTab. opensOnTheFirstList compares the captions against the tab texts one by
// one.
const Kind kKinds[] = {
    {"所属行业", "所属行业名称", "D_SSHY"}, {"客户类型", "客户类型名称", "D_KHLX"},
    {"客户来源", "客户来源名称", "D_KHLY"}, {"单位部门", "单位部门名称", "D_DWBM"},
    {"职务", "职务名称", "D_ZW"},           {"商品名称", "商品名称名称", "D_SPMC"},
    {"洽谈方式", "洽谈方式名称", "D_QTFS"}, {"活跃程序", "活跃程度名称", "D_HYCD"},
    {"业务员", "业务员姓名", "D_YWY"},
};

// Clicks the centre of the tab's rectangle instead of calling setCurrentIndex. The switch then
// goes through the same mouse handling as an operator's click, including whatever the editor does
// with a pending row.
void clickTab(QTabBar *tabs, int index)
{
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(index).center());
}

// Clicks column 0 of the given row inside the viewport. Moving the current row this way is what
// makes the grid post a row still in editing, as movingToAnotherRowPostsIt shows.
void clickRow(DataGrid *grid, int row)
{
    QTableView *view = grid->view();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(row, 0)).center());
}

// Reads the header of column 0 from the view's model. This is the text shown above the names, and
// the delete question quotes the same text.
QString title(DataGrid *grid)
{
    return grid->view()->model()->headerData(0, Qt::Horizontal).toString();
}

} // namespace

// init gives each test a fresh Session and a fresh editor. cleanup deletes the editor before the
// session, so the window never outlives the database it reads.
class TestDictSet : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session;
    // Held as a QPointer so it turns null when the window deletes itself, as escapeClosesTheWindow
    // checks. The delete in cleanup is then a no-op.
    QPointer<TFrm_DictSet> w;

    TestFolder &folder() { return session->folder; }

    // The stored names of a kind, in the order the table returns them.
    QStringList stored(const QString &code)
    {
        // The kind goes in as a bound value, so no code needs quoting here.
        return folder().rows("select DictName from D_Dict where DictKind=?", {code});
    }
    // Reads the recordset behind the grid, not the painted cells. It therefore reflects what the
    // form holds after each post or reload.
    QStringList shown() { return fieldValues(w->ADO_Dict, "DictName"); }

    // Presses "增加" and types a name into the new row's cell.
    void addRow(const QString &name)
    {
        // Adding must open the cell editor at once. The name goes into that editor, so the new row
        // stays in Insert state until something posts it.
        QTest::mouseClick(w->RzBit_Add, Qt::LeftButton);
        QVERIFY(w->DBGridEh1->cellEditor());
        typeText(w->DBGridEh1->cellEditor(), name);
    }

private slots:
    // Every case runs on the database file and on a server (team mode).
    void initTestCase_data() { addStorageRows(); }
    void init()
    {
        // The operator name and the storage come from the global data row, so each case runs once
        // per storage kind.
        session = std::make_unique<Session>(QStringLiteral("测试员"), storageOfGlobalRow());
        w = new TFrm_DictSet;
        w->show();
        // Key and mouse events only reach an active window. A failed wait only warns, and the test
        // goes on.
        if (!QTest::qWaitForWindowActive(w))
            qWarning("the dictionary editor did not become the active window");
    }
    void cleanup()
    {
        // The window is deleted before the session so that it never touches a database that is
        // already gone.
        delete w;
        session.reset();
    }

    void opensOnTheFirstList()
    {
        QCOMPARE(w->windowTitle(), QString("字典设置"));
        QCOMPARE(w->Label1->text(), QString("设置程序所需要的基本信息"));
        // The editor is a dialog without minimize or maximize buttons.
        QVERIFY(!(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QStringList captions;
        // Collects the tab texts in order so they can be compared with the captions in kKinds.
        for (int i = 0; i < w->RzTab->count(); ++i)
            captions << w->RzTab->tabText(i);
        QStringList expected;
        for (const Kind &k : kKinds)
            expected << QString::fromUtf8(k.caption);
        QCOMPARE(captions, expected);
        // RoundedWest is the tab shape that stacks the tabs vertically along the left side.
        QCOMPARE(w->RzTab->shape(), QTabBar::RoundedWest);
        // Down the left edge, one under the other.
        QVERIFY(w->RzTab->geometry().right() < w->DBGridEh1->geometry().left());
        QVERIFY(w->RzTab->tabRect(1).top() >= w->RzTab->tabRect(0).bottom());
        QCOMPARE(w->RzTab->currentIndex(), 0);
        QCOMPARE(w->CurDictKind, QString("D_SSHY"));
        QCOMPARE(title(w->DBGridEh1), QString("所属行业名称"));
        // The name column is 200 pixels wide.
        QCOMPARE(w->DBGridEh1->view()->horizontalHeader()->sectionSize(0), 200);
        QCOMPARE(shown(), stored("D_SSHY"));
        // The check on the line before could pass with two empty lists. This line makes sure the
        // first list really has rows to show.
        QVERIFY(!shown().isEmpty());
        // The footer: 增加, 保存, 删除, then 退出.
        const QList<QPushButton *> footer = {w->RzBit_Add, w->RzBit_Save, w->RzBit_Delete, w->RzBtn_Exit};
        QStringList order;
        // Each button is compared with the one before it (i > 0), so the loop checks the order of
        // the texts and the left-to-right placement together.
        for (int i = 0; i < footer.size(); ++i) {
            order << footer[i]->text();
            if (i > 0)
                QVERIFY(footer[i - 1]->x() < footer[i]->x());
        }
        QCOMPARE(order, (QStringList{"增加", "保存", "删除", "退出"}));
    }

    // Every tab shows its own kind under its own title, whichever tab came before.
    void eachTabShowsItsList()
    {
        // The doubled quote is SQL escaping, so the row stored under D_HYCD (tab 7) reads O'Brien.
        folder().exec("insert into D_Dict(DictKind,DictName) values('D_HYCD','O''Brien')");
        // The visiting order jumps around, so each tab is reached from a different previous tab.
        // The walk ends back on tab 0.
        for (int i : {5, 7, 8, 1, 2, 3, 4, 6, 0}) {
            clickTab(w->RzTab, i);
            const QString code = QString::fromLatin1(kKinds[i].code);
            QCOMPARE(w->RzTab->currentIndex(), i);
            QCOMPARE(w->CurDictKind, code);
            QCOMPARE(title(w->DBGridEh1), QString::fromUtf8(kKinds[i].title));
            QCOMPARE(shown(), stored(code));
        }
        clickTab(w->RzTab, 7);
        // A name with a quote in it still shows under its own kind.
        QVERIFY(shown().contains("O'Brien"));
    }

    void addedRowIsFiledUnderTheListOnShow_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("name");
        QTest::newRow("job title") << 4 << "项目经理";
        QTest::newRow("quote in a salesman") << 8 << "O'Brien";
        QTest::newRow("quote in Chinese") << 5 << "北京'牌电脑";
        QTest::newRow("double quote and percent") << 6 << "\"视频\"会议 100%";
        QTest::newRow("name the list already has") << 0 << "制造业";
        QTest::newRow("empty name") << 3 << "";
    }
    void addedRowIsFiledUnderTheListOnShow()
    {
        QFETCH(int, tab);
        QFETCH(QString, name);
        const QString code = QString::fromLatin1(kKinds[tab].code);
        clickTab(w->RzTab, tab);
        const QStringList before = stored(code);
        // Counting every kind, not just this one, proves that exactly one row was written anywhere
        // in D_Dict.
        const int all = folder().scalar("select count(*) from D_Dict").toInt();
        addRow(name);
        QCOMPARE(w->ADO_Dict->state(), RecordSet::Insert);
        QTest::mouseClick(w->RzBit_Save, Qt::LeftButton);
        QCOMPARE(w->ADO_Dict->state(), RecordSet::Browse);
        // The new name lands at the end of its own kind's list, and the rest of the list stays in
        // the same order.
        QCOMPARE(stored(code), before + QStringList{name});
        QCOMPARE(folder().scalar("select count(*) from D_Dict").toInt(), all + 1);
        QCOMPARE(shown(), stored(code));
        // Saving again with nothing in editing writes nothing.
        QTest::mouseClick(w->RzBit_Save, Qt::LeftButton);
        QCOMPARE(folder().scalar("select count(*) from D_Dict").toInt(), all + 1);
    }

    // The grid posts a row when another row becomes current, and each post
    // files the row under the list on show.
    void movingToAnotherRowPostsIt()
    {
        // Tab 4 is D_ZW.
        clickTab(w->RzTab, 4);
        const QStringList before = stored("D_ZW");
        addRow("技术总监");
        QTest::mouseClick(w->RzBit_Add, Qt::LeftButton); // posts the first, starts a second
        typeText(w->DBGridEh1->cellEditor(), "销售'总监");
        // Moving to row 0 posts the second new row.
        clickRow(w->DBGridEh1, 0);
        QCOMPARE(stored("D_ZW"), before + QStringList({"技术总监", "销售'总监"}));

        // Typing into an existing row starts its editor; moving on writes it.
        const QString id =
            folder().scalar("select ID from D_Dict where DictKind='D_ZW' order by ID limit 1 offset 1").toString();
        clickRow(w->DBGridEh1, 1);
        // A plain key press on the view opens the editor with that character already in it, so
        // "TO" completes the replacement name "CTO".
        QTest::keyClick(w->DBGridEh1->view(), 'C');
        QVERIFY(w->DBGridEh1->cellEditor());
        QTest::keyClicks(w->DBGridEh1->cellEditor(), "TO");
        clickRow(w->DBGridEh1, 2);
        // rows() joins the columns with '|'. The edit replaced the name and left the kind alone.
        QCOMPARE(folder().rows("select DictKind, DictName from D_Dict where ID=?", {id}), QStringList{"D_ZW|CTO"});
        QCOMPARE(w->ADO_Dict->state(), RecordSet::Browse);
    }

    void deleteAsksWithTheColumnTitle()
    {
        clickTab(w->RzTab, 4);
        const QStringList before = stored("D_ZW");
        // Row 1 of the job-title list becomes the row to delete.
        clickRow(w->DBGridEh1, 1);
        BoxRecorder boxes;
        // The first answer is No, so nothing should be removed yet.
        boxes.answer(QMessageBox::No);
        QTest::mouseClick(w->RzBit_Delete, Qt::LeftButton);
        // seen() gives "title|text". The question puts the grid's column title inside the angle
        // brackets.
        QCOMPARE(boxes.seen(), QStringList{"提示|你确定要删除当前<职务名称>吗？"});
        QCOMPARE(boxes.calls()[0].icon, QMessageBox::Information);
        QCOMPARE(boxes.calls()[0].buttons, (QMessageBox::Yes | QMessageBox::No));
        // The question box is owned by the editor window.
        QCOMPARE(boxes.calls()[0].owner.data(), w.data());
        QCOMPARE(stored("D_ZW"), before);

        // With Yes, row 1 disappears from the table and from the grid, and the other rows keep
        // their order.
        boxes.answer(QMessageBox::Yes);
        QTest::mouseClick(w->RzBit_Delete, Qt::LeftButton);
        QStringList after = before;
        after.removeAt(1);
        QCOMPARE(stored("D_ZW"), after);
        QCOMPARE(shown(), after);

        // A row being added is dropped, not written, when it is deleted.
        addRow("临时");
        boxes.answer(QMessageBox::Yes);
        QTest::mouseClick(w->RzBit_Delete, Qt::LeftButton);
        QCOMPARE(stored("D_ZW"), after);
        QCOMPARE(shown(), after);
    }

    void deleteOnAnEmptyListAsksNothing()
    {
        // Empties the D_HYCD list, which is tab 7, before that tab is shown.
        folder().exec("delete from D_Dict where DictKind='D_HYCD'");
        clickTab(w->RzTab, 7);
        QVERIFY(w->ADO_Dict->isEmpty());
        BoxRecorder boxes; // any box fails the test
        QTest::mouseClick(w->RzBit_Delete, Qt::LeftButton);
        QCOMPARE(boxes.calls().size(), 0);
    }

    void ctrlDeleteInTheGridDoesNothing()
    {
        const int all = folder().scalar("select count(*) from D_Dict").toInt();
        BoxRecorder boxes; // any box fails the test
        clickRow(w->DBGridEh1, 0);
        // Neither Ctrl+Delete nor Ctrl+Shift+Delete asks anything or deletes anything, and the
        // window stays open.
        QTest::keyClick(w->DBGridEh1->view(), Qt::Key_Delete, Qt::ControlModifier);
        QTest::keyClick(w->DBGridEh1->view(), Qt::Key_Delete, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(boxes.calls().size(), 0);
        QCOMPARE(folder().scalar("select count(*) from D_Dict").toInt(), all);
        QCOMPARE(shown(), stored("D_SSHY"));
        QVERIFY(w->isVisible());
    }

    void switchingTabsDropsAnUnsavedRow()
    {
        const QStringList before = stored("D_SSHY");
        // Leaves a new industry in Insert state, not posted.
        addRow("未保存的行业");
        // Switching the tab drops the pending row instead of posting it.
        clickTab(w->RzTab, 1);
        QCOMPARE(shown(), stored("D_KHLX"));
        clickTab(w->RzTab, 0);
        QCOMPARE(shown(), before);
        QCOMPARE(stored("D_SSHY"), before);
        // The name reached no list at all, not even under another kind.
        QCOMPARE(folder().scalar("select count(*) from D_Dict where DictName='未保存的行业'").toInt(), 0);
    }

    // A post the database refuses is reported; the row stays in editing and
    // can be corrected and saved.
    void refusedPostIsReportedAndTheRowStays()
    {
        // Makes the database refuse inserts into D_Dict whose name is 坏名字, giving the message
        // 名称不能使用.
        folder().refuseWrites("no_bad", "insert", "D_Dict", "new.DictName='坏名字'", "名称不能使用");
        const QStringList before = stored("D_SSHY");
        addRow("坏名字");
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        QTest::mouseClick(w->RzBit_Save, Qt::LeftButton);
        // The refusal appears under the title 错误 with the database's own message.
        QCOMPARE(boxes.seen(), QStringList{"错误|名称不能使用"});
        // The row stays in Insert state, so nothing the operator typed is lost.
        QCOMPARE(w->ADO_Dict->state(), RecordSet::Insert);
        QVERIFY(w->isVisible());
        QCOMPARE(stored("D_SSHY"), before);

        QTableView *view = w->DBGridEh1->view();
        // Reopens the editor on the current cell so the name can be corrected.
        view->edit(view->currentIndex());
        typeText(w->DBGridEh1->cellEditor(), "好名字");
        QTest::mouseClick(w->RzBit_Save, Qt::LeftButton);
        // Only the corrected name reaches the table. The refused one never does.
        QCOMPARE(stored("D_SSHY"), before + QStringList{"好名字"});
    }

    void escapeClosesTheWindow()
    {
        addRow("不要了");
        // Escape inside the cell editor closes the whole window, not just the edit.
        QTest::keyClick(w->DBGridEh1->cellEditor(), Qt::Key_Escape);
        // Runs the deferred deletes so the QPointer turns null.
        flushDeletes();
        QVERIFY(!w);
        QCOMPARE(folder().scalar("select count(*) from D_Dict where DictName='不要了'").toInt(), 0);
    }

    // From the main window's menu; what is saved shows in the drop-downs
    // and in the customer manager's tree the next time they are filled.
    void menuOpensItAndTheListsFollow()
    {
        // The test's own editor goes first, so only the copy opened from the menu exists.
        delete w;
        TFrm_CRM crm;
        crm.resize(1000, 600);
        crm.show();
        // withModal fires the menu command, then runs the second lambda while the modal editor is
        // up.
        QVERIFY(withModal<TFrm_DictSet>([&] { crm.mniN_DictSet->trigger(); },
                                        [&](TFrm_DictSet *dict) {
                                            // The editor opened from the menu has the main window
                                            // as its parent.
                                            QCOMPARE(dict->parentWidget(), &crm);
                                            dict->DBGridEh1->view()->setFocus();
                                            // The dialog opens on the first list, so this row is
                                            // stored as an industry (D_SSHY).
                                            QTest::mouseClick(dict->RzBit_Add, Qt::LeftButton);
                                            typeText(dict->DBGridEh1->cellEditor(), "O'Brien咨询");
                                            QTest::mouseClick(dict->RzBit_Save, Qt::LeftButton);
                                            // Tab 8 is the salesman list, D_YWY.
                                            clickTab(dict->RzTab, 8);
                                            QTest::mouseClick(dict->RzBit_Add, Qt::LeftButton);
                                            typeText(dict->DBGridEh1->cellEditor(), "赵'六");
                                            QTest::mouseClick(dict->RzBit_Save, Qt::LeftButton);
                                        }));
        // The global form pointer is cleared once the dialog is gone.
        QVERIFY(!Frm_DictSet);
        DropDown salesmen;
        // FillList puts the placeholder first and then the names, so the newest salesman comes
        // last.
        FillList(sConnStr, DictListSql("D_YWY"), &salesmen, "-选择业务员-");
        QCOMPARE(items(&salesmen).last(), QString("赵'六"));
        TFrm_CustomManage *m = Frm_CustomManage;
        // Refreshing refills the tree. Its first top-level item holds the industries, and the new
        // one is the last child.
        QTest::mouseClick(m->RzBit_Refresh, Qt::LeftButton);
        QTreeWidgetItem *industries = m->RZTv->topLevelItem(0);
        QCOMPARE(industries->child(industries->childCount() - 1)->text(0), QString("O'Brien咨询"));
        // The new entry selects its customers like any other.
        folder().addCustomer("K9", "咨询公司", {{"TradeName", "O'Brien咨询"}});
        m->RZTv->setCurrentItem(industries->child(industries->childCount() - 1));
        // Choosing the node filters customers by TradeName, so only K9 is listed.
        QCOMPARE(fieldValues(m->Ado_CustomInfo, "CustomCode"), QStringList{"K9"});
    }
};
VAROKE_REGISTER_TEST(TestDictSet)

#include "admin_dict.moc"
