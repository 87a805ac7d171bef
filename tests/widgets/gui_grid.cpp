// The grid, the drop-down, the bound controls and the numeric key filter.

#include "Controls.h"
#include "DM.h"
#include "DataGrid.h"
#include "GuiFixture.h"
#include "GuiRoutines.h"
#include "RecordSet.h"
#include "SqlText.h"
#include "TestRegistry.h"

#include <QHeaderView>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>

namespace {

// Each entry gives field, title, width, whether a title click sorts, footer kind, footer text and
// colour; address is the only column whose title does not sort, and its footer stays empty.
QList<DataGrid::Column> customerColumns()
{
    return {
        {"CustomCode", "客户编号", 100, true, DataGrid::Footer::Text, "合计", QColor(255, 255, 225)},
        {"CustomName", "客户名称", 200, true, DataGrid::Footer::Count, {}, {}},
        {"address", "客户地址", 200, false, DataGrid::Footer::None, {}, {}},
        {"Tel", "联系电话", 300, true, DataGrid::Footer::None, {}, {}},
        {"Email", "邮箱", 300, true, DataGrid::Footer::None, {}, {}},
    };
}

// Clicks a column title as the operator does.
void clickTitle(DataGrid *grid, int column)
{
    // Clicks the middle of the section in the header's viewport coordinates, so the click lands on
    // that title even when columns are frozen or scrolled.
    QHeaderView *header = grid->view()->horizontalHeader();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

} // namespace

class TestGrid : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session;
    // The grid is declared after the record set it shows, and cleanup resets it first so it never
    // points at a destroyed set.
    std::unique_ptr<RecordSet> set;
    std::unique_ptr<DataGrid> grid;

private slots:
    // The three customers are added out of code order, and the first loaded row is C3 (北京), which
    // the later cases rely on as the current row.
    void init()
    {
        session = std::make_unique<Session>();
        TestFolder &f = session->folder;
        f.addCustomer("C3", "张伟", {{"address", "北京"}});
        f.addCustomer("C1", "阿明", {{"address", "上海"}});
        f.addCustomer("C2", "李娜", {{"address", "广州"}});
        set = std::make_unique<RecordSet>();
        set->setSql("select * from T_CustomInfo");
        set->setUpdateTable("T_CustomInfo");
        grid = std::make_unique<DataGrid>();
        grid->setColumns(customerColumns());
        // The first two columns, code and name at 100 and 200 wide, also show in a separate frozen
        // view.
        grid->setFrozenColumns(2);
        grid->setFooterVisible(true);
        grid->setFindEnabled(true);
        grid->setDataSet(set.get());
        grid->resize(500, 300);
        grid->show();
        // The set opens after the grid is shown and bound, so the grid fills from the set's open.
        set->open();
    }
    void cleanup()
    {
        grid.reset();
        set.reset();
        session.reset();
    }

    void footerShowsTextAndCount()
    {
        QCOMPARE(grid->footerText(0), QString("合计"));
        // Count footers show the number of rows loaded: 3 here, 2 after a delete and 0 once the
        // set is closed.
        QCOMPARE(grid->footerText(1), QString("3"));
        QCOMPARE(grid->footerText(2), QString());
        // Catches any message box the delete may raise, so the case never blocks.
        BoxRecorder boxes;
        set->deleteRecord();
        QCOMPARE(grid->footerText(1), QString("2"));
        set->close();
        QCOMPARE(grid->footerText(1), QString("0"));
    }

    void titleClickSortsAndReverses()
    {
        // C0 is written after the set loaded, and the sorted lists below leave it out: sorting
        // reorders the rows already loaded.
        session->folder.addCustomer("C0", "后来者"); // not in the loaded rows
        clickTitle(grid.get(), 1);
        QCOMPARE(fieldValues(set.get(), "CustomName"), (QStringList{"阿明", "李娜", "张伟"}));
        QVERIFY(grid->view()->horizontalHeader()->isSortIndicatorShown());
        QCOMPARE(grid->view()->horizontalHeader()->sortIndicatorSection(), 1);
        clickTitle(grid.get(), 1);
        QCOMPARE(fieldValues(set.get(), "CustomName"), (QStringList{"张伟", "李娜", "阿明"}));
        QCOMPARE(grid->view()->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
        // Column 2 is address, whose title does not sort, so the descending order stays.
        clickTitle(grid.get(), 2); // not a title button
        QCOMPARE(fieldValues(set.get(), "CustomName"), (QStringList{"张伟", "李娜", "阿明"}));
        // The frozen titles sort too.
        const QPoint at(grid->frozenView()->horizontalHeader()->sectionViewportPosition(0) + 10, 5);
        QTest::mouseClick(grid->frozenView()->horizontalHeader()->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(fieldValues(set.get(), "CustomCode"), (QStringList{"C1", "C2", "C3"}));
    }

    void frozenColumnsStayWhileScrollingSideways()
    {
        QTableView *frozen = grid->frozenView();
        QVERIFY(frozen->isVisible());
        QVERIFY(!frozen->isColumnHidden(0));
        QVERIFY(!frozen->isColumnHidden(1));
        QVERIFY(frozen->isColumnHidden(2));
        // 300 is the sum of the two frozen widths, 100 and 200.
        QCOMPARE(frozen->width(), 300);
        const QRect before = frozen->geometry();
        grid->view()->horizontalScrollBar()->setValue(grid->view()->horizontalScrollBar()->maximum());
        QVERIFY(grid->view()->horizontalScrollBar()->value() > 0);
        // Scrolling the main view to its far right moves neither the frozen view nor its own
        // scroll bar.
        QCOMPARE(frozen->geometry(), before);
        QCOMPARE(frozen->horizontalScrollBar()->value(), 0);
    }

    void selectingARowMovesTheRecordSet()
    {
        QSignalSpy scroll(set.get(), &RecordSet::afterScroll);
        QTableView *view = grid->view();
        // Row 2 is the third loaded row; clicking it moves the set there and raises afterScroll
        // once.
        const QRect cell = view->visualRect(set->model()->index(2, 3));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(set->recNo(), 2);
        QCOMPARE(scroll.size(), 1);
        // Moving the set also moves the view's current row, so the link works both ways.
        set->first();
        QCOMPARE(view->currentIndex().row(), 0);
    }

    void findDialogMovesToTheNextMatch()
    {
        BoxRecorder boxes;
        QTest::keyClick(grid->view(), Qt::Key_F, Qt::ControlModifier);
        auto *find = qobject_cast<GridFindDialog *>(grid->findDialog());
        QVERIFY(find && find->isVisible());
        // "李" matches a name and "北京" an address, so the search covers more than one column.
        typeText(find->ed_Find, "李");
        QTest::mouseClick(find->btn_FindNext, Qt::LeftButton);
        QCOMPARE(set->fieldText("CustomName"), QString("李娜"));
        typeText(find->ed_Find, "北京");
        QTest::mouseClick(find->btn_FindNext, Qt::LeftButton);
        QCOMPARE(set->fieldText("CustomCode"), QString("C3"));
        // The answer is queued for the not-found message; after it the set stays on C3.
        boxes.answer(QMessageBox::Ok);
        typeText(find->ed_Find, "纽约");
        QTest::mouseClick(find->btn_FindNext, Qt::LeftButton);
        QCOMPARE(boxes.seen(), QStringList{"提示|没有找到“纽约”"});
        QCOMPARE(set->fieldText("CustomCode"), QString("C3"));
        find->close();
    }

    void ctrlDeleteAsksOnEditableGridsOnly()
    {
        BoxRecorder boxes;
        // The grid starts read-only, where Ctrl+Delete asks nothing and deletes nothing.
        QTest::keyClick(grid->view(), Qt::Key_Delete, Qt::ControlModifier); // read-only: nothing
        QCOMPARE(boxes.calls().size(), 0);
        grid->setReadOnly(false);
        boxes.answer(QMessageBox::No);
        // The first answer is No and leaves three rows; the second, Yes, deletes the current row
        // C3.
        QTest::keyClick(grid->view(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(session->folder.scalar("select count(*) from T_CustomInfo").toInt(), 3);
        boxes.answer(QMessageBox::Yes);
        QTest::keyClick(grid->view(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(boxes.seen(), (QStringList{"提示|确定要删除当前记录吗？", "提示|确定要删除当前记录吗？"}));
        // No is the default button, so pressing Return on the question deletes nothing.
        QCOMPARE(boxes.calls()[0].defaultButton, QMessageBox::No);
        QCOMPARE(session->folder.scalar("select count(*) from T_CustomInfo where CustomCode='C3'").toInt(), 0);
        QCOMPARE(set->recordCount(), 2);
    }

    void dropDownValuesAndFilling()
    {
        DropDown combo;
        TestFolder &f = session->folder;
        f.exec("delete from D_Dict");
        FillCombo(sConnStr, DictListSql("D_YWY"), &combo);
        // With no rows FillCombo leaves the box empty with no current item; FillList adds a
        // placeholder whose value is "0".
        QCOMPARE(combo.count(), 0);
        QCOMPARE(combo.currentIndex(), -1);
        FillList(sConnStr, DictListSql("D_YWY"), &combo, "-选择业务员-");
        QCOMPARE(combo.count(), 1);
        QCOMPARE(combo.currentText(), QString("-选择业务员-"));
        QCOMPARE(combo.value(), QString("0"));

        // The padded name comes back trimmed as text and value, and the doubled quote is stored as
        // a single quote.
        f.exec("insert into D_Dict(DictKind,DictName) values('D_YWY','  王强 '),('D_YWY','O''Neil')");
        FillList(sConnStr, DictListSql("D_YWY"), &combo, "-选择业务员-");
        QCOMPARE(combo.count(), 3);
        QCOMPARE(combo.itemText(1), QString("王强"));
        QCOMPARE(combo.valueAt(1), QString("王强"));
        combo.setText("O'Neil");
        QCOMPARE(combo.currentIndex(), 2);
        QCOMPARE(combo.value(), QString("O'Neil"));
        // A name not in the list is kept as typed, and the value returns that text.
        combo.setText("手写的名字");
        QCOMPARE(combo.currentText(), QString("手写的名字"));
        QCOMPARE(combo.value(), QString("手写的名字"));

        DropDown area;
        // With an ID column first, the value of an item is its ID, and looking up that ID returns
        // the chosen name.
        FillCombo(sConnStr, "select ID,AreaName from D_AreaTree where PerNo=0", &area);
        area.setText("北京市");
        QVERIFY(IsSqlInteger(area.value()));
        QCOMPARE(session->folder.scalar("select AreaName from D_AreaTree where ID=?", {area.value()}).toString(),
                 QString("北京市"));
    }

    void boundControlsEditTheCurrentRow()
    {
        BoundEdit edit;
        BoundCheckBox check;
        edit.bind(set.get(), "address");
        check.bind(set.get(), "ifUse");
        QCOMPARE(edit.text(), QString("北京"));
        QVERIFY(check.isChecked());
        // Typing puts the set in Edit; the click then clears ifUse, so the posted row reads
        // "天津|0".
        typeText(&edit, "天津");
        QCOMPARE(set->state(), RecordSet::Edit);
        check.click();
        QVERIFY(set->post());
        QCOMPARE(session->folder.rows("select address, ifUse from T_CustomInfo where CustomCode='C3'"),
                 QStringList{"天津|0"});
        // Moving to the next row, C1, refreshes both controls from it.
        set->next();
        QCOMPARE(edit.text(), QString("上海"));
        QVERIFY(check.isChecked());
    }

    void numericEditsFilterTheirKeys()
    {
        QLineEdit edit;
        // Three integer digits and three decimals: in "-12.3456a.7" the minus, the letter, the
        // second point and every digit past the third decimal are dropped, leaving 12.345.
        InstallNumericFilter(&edit, 3, 3);
        QTest::keyClicks(&edit, "-12.3456a.7");
        QCOMPARE(edit.text(), QString("12.345"));
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QCOMPARE(edit.text(), QString("12.34"));
        QTest::keyClick(&edit, Qt::Key_Home);
        // At the start a point is refused because it would lead, while 9 enters as the third
        // integer digit, giving 912.34.
        QTest::keyClicks(&edit, ".9");
        QCOMPARE(edit.text(), QString("912.34"));
    }

    // Text that arrives other than by keys passes the same filter.
    void numericEditsFilterInputMethodAndDrops()
    {
        QLineEdit edit;
        InstallNumericFilter(&edit, 3, 3);
        edit.show();
        // Pre-edit text is only being composed and does not enter the field.
        QInputMethodEvent compose(QStringLiteral("１２"), {}); // pre-edit only: nothing enters yet
        QApplication::sendEvent(&edit, &compose);
        QCOMPARE(edit.text(), QString());
        QInputMethodEvent commit;
        // Of the committed "1２a3.4567 8" the full-width digit, the letter and the blank are
        // dropped and the digits past three decimals are cut: 13.456.
        commit.setCommitString(QStringLiteral("1２a3.4567 8"));
        QApplication::sendEvent(&edit, &commit);
        QCOMPARE(edit.text(), QString("13.456"));

        edit.clear();
        QMimeData mime;
        mime.setText(QStringLiteral("7x.5.25"));
        const QPoint at = edit.rect().center();
        // The drag must be accepted for the drop to arrive; from "7x.5.25" the x and the second
        // point are dropped, leaving 7.525.
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&edit, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&edit, &drop);
        QCOMPARE(edit.text(), QString("7.525"));
    }

    void numericTextCheck_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("number");
        // An empty text and a trailing point pass, since they are the states a typed number goes
        // through; a leading point, a minus, a blank and full-width digits fail.
        QTest::newRow("empty") << "" << true;
        QTest::newRow("integer") << "120" << true;
        QTest::newRow("three decimals") << "0.125" << true;
        QTest::newRow("trailing point") << "12." << true;
        QTest::newRow("four decimals") << "1.2345" << false;
        QTest::newRow("leading point") << ".5" << false;
        QTest::newRow("two points") << "1.2.3" << false;
        QTest::newRow("minus") << "-3" << false;
        QTest::newRow("blank") << "1 2" << false;
        QTest::newRow("letters") << "12abc" << false;
        QTest::newRow("full-width digits") << "１２" << false;
        // Any character outside digits and one point fails, so such text cannot pass as a number.
        QTest::newRow("statement text") << "1);drop table T_CustomInfo;--" << false;
    }
    void numericTextCheck()
    {
        QFETCH(QString, text);
        QFETCH(bool, number);
        QCOMPARE(IsNumericText(text, 3, 3), number);
    }

    void doubleClickBelowTheRowsMeansTheCurrentRow()
    {
        QSignalSpy clicks(grid.get(), &DataGrid::doubleClicked);
        QTableView *view = grid->findChild<QTableView *>("view");
        QVERIFY(QTest::qWaitForWindowExposed(grid.get()));
        // A point near the bottom right corner, below the three rows, where indexAt finds no cell.
        const QPoint below(view->viewport()->width() - 5, view->viewport()->height() - 5);
        QVERIFY(!view->indexAt(below).isValid());
        // A double click there still emits doubleClicked once, meaning the current row.
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, below);
        QCOMPARE(clicks.count(), 1);

        // With a condition that never holds the set opens empty, and the same double click emits
        // nothing.
        set->setSql("select * from T_CustomInfo where 1=0");
        set->close();
        set->open();
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, below);
        QCOMPARE(clicks.count(), 1); // an empty list: nothing to open
    }

    void optionalDatePickerSetsAndClears()
    {
        DatePicker picker;
        picker.setOptional(true);
        picker.show();
        // An optional picker still starts on today's date until it is cleared.
        QVERIFY(picker.isDateSet()); // starts as a mandatory picker does: today
        // Setting an invalid date clears an optional picker: no date, blank text and the box
        // unticked.
        picker.setDateValue(QDate());
        QVERIFY(!picker.isDateSet());
        QVERIFY(!picker.dateValue().isValid());
        QCOMPARE(picker.text().trimmed(), QString());
        QVERIFY(!picker.checkBox()->isChecked());

        picker.checkBox()->click(); // ticking gives today's date
        QCOMPARE(picker.dateValue(), QDate::currentDate());
        picker.setDateValue(QDate(2024, 2, 29));
        QCOMPARE(picker.text(), QString("2024-02-29"));
        // Delete clears the date; stepping an empty picker with Up starts from today, and the
        // bound of 366 days holds whichever date section the step changes.
        QTest::keyClick(&picker, Qt::Key_Delete);
        QVERIFY(!picker.isDateSet());
        QTest::keyClick(&picker, Qt::Key_Up); // stepping an empty picker starts from today
        QVERIFY(picker.isDateSet());
        QVERIFY(qAbs(picker.date().daysTo(QDate::currentDate())) <= 366);

        DatePicker mandatory;
        // Setting an invalid date on a mandatory picker leaves it with a valid date.
        mandatory.setDateValue(QDate()); // a mandatory picker keeps its date
        QVERIFY(mandatory.isDateSet());
        QVERIFY(mandatory.dateValue().isValid());
    }
};
VAROKE_REGISTER_TEST(TestGrid)

#include "gui_grid.moc"
