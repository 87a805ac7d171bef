// Editing in place in the grid: typing into cells, posting on moving on, and
// rows that are dropped staying unwritten; on the database file and on a
// server (team mode).

#include "DataGrid.h"
#include "GuiFixture.h"
#include "RecordSet.h"
#include "TestRegistry.h"

#include <QLineEdit>
#include <QTableView>

class TestGridEditing : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session;
    std::unique_ptr<RecordSet> set;
    std::unique_ptr<DataGrid> grid;

    QStringList stored()
    {
        return session->folder.rows("select DictName from D_Dict where DictKind='D_ZW' order by ID");
    }
    QModelIndex cell(int row) { return grid->view()->model()->index(row, 0); }
    void clickRow(int row)
    {
        QTest::mouseClick(grid->view()->viewport(), Qt::LeftButton, {}, grid->view()->visualRect(cell(row)).center());
    }

private slots:
    // Every case runs on the database file and on a server (team mode).
    void initTestCase_data() { addStorageRows(); }
    void init()
    {
        session = std::make_unique<Session>(QStringLiteral("测试员"), storageOfGlobalRow());
        set = std::make_unique<RecordSet>();
        set->setSql("select * from D_Dict where DictKind='D_ZW'");
        set->setUpdateTable("D_Dict");
        set->beforePost = [this] {
            set->setFieldValue("DictKind", "D_ZW");
            return true;
        };
        grid = std::make_unique<DataGrid>();
        grid->setColumns({{"DictName", "职务名称", 200}});
        grid->setDataSet(set.get());
        grid->resize(300, 300);
        grid->show();
        QVERIFY(QTest::qWaitForWindowActive(grid.get()));
        set->open();
    }
    void cleanup()
    {
        grid.reset();
        set.reset();
        session.reset();
    }

    void gridsAreNotEditableUnlessMadeSo()
    {
        QTableView *view = grid->view();
        clickRow(1);
        QTest::keyClick(view, 'X');
        QTest::keyClick(view, Qt::Key_F2);
        doubleClick(view, cell(1));
        QVERIFY(!grid->cellEditor());
        QVERIFY(!(view->model()->flags(cell(1)) & Qt::ItemIsEditable));
        QCOMPARE(set->state(), RecordSet::Browse);
        QVERIFY(!grid->commitEdit());
    }

    void typedTextIsPostedWhenAnotherRowBecomesCurrent()
    {
        grid->setEditable(true);
        const QStringList before = stored();
        QTableView *view = grid->view();
        clickRow(1);
        QTest::keyClick(view, Qt::Key_F2); // the editor starts with the cell's text
        auto *editor = qobject_cast<QLineEdit *>(grid->cellEditor());
        QVERIFY(editor);
        QCOMPARE(editor->text(), before[1]);
        typeText(editor, "O'Brien");
        QTest::keyClick(editor, Qt::Key_Return); // the row stays pending
        QTRY_VERIFY(!grid->cellEditor());
        QCOMPARE(set->state(), RecordSet::Edit);
        QCOMPARE(stored(), before);
        QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(set->state(), RecordSet::Browse);
        QCOMPARE(set->recNo(), 2);
        QStringList after = before;
        after[1] = "O'Brien";
        QCOMPARE(stored(), after);

        // An unchanged cell leaves the row as it was.
        QTest::keyClick(view, Qt::Key_F2);
        QVERIFY(grid->commitEdit());
        QCOMPARE(set->state(), RecordSet::Browse);
    }

    // A cell longer than a line edit holds by default (32,767 characters)
    // opens whole in the cell editor; committed unchanged, nothing is
    // written, and one more character typed stores all of it.
    void longCellsAreEditedWhole()
    {
        const QString longName = QString(39990, QLatin1Char('x')) + QStringLiteral("到这里是尾巴");
        session->folder.exec("update D_Dict set DictName=? where ID=(select min(ID) from D_Dict where DictKind='D_ZW')",
                             {longName});
        set->close();
        set->open();
        grid->setEditable(true);
        clickRow(0);
        QTest::keyClick(grid->view(), Qt::Key_F2);
        auto *editor = qobject_cast<QLineEdit *>(grid->cellEditor());
        QVERIFY(editor);
        QCOMPARE(editor->text(), longName);
        QVERIFY(grid->commitEdit());
        QCOMPARE(set->state(), RecordSet::Browse);

        QTest::keyClick(grid->view(), Qt::Key_F2);
        editor = qobject_cast<QLineEdit *>(grid->cellEditor());
        editor->end(false);
        QTest::keyClick(editor, 'Z');
        QVERIFY(grid->commitEdit());
        QVERIFY(set->post());
        QCOMPARE(stored().value(0), longName + "Z");
    }

    // Dropping a row that is being added, by a cancel or by new columns
    // while the grid has the focus, never writes it.
    void droppedRowsStayUnwritten()
    {
        grid->setEditable(true);
        const QStringList before = stored();
        set->append();
        grid->view()->setFocus();
        grid->view()->edit(grid->view()->currentIndex());
        typeText(grid->cellEditor(), "临时");
        QVERIFY(grid->commitEdit());
        set->cancel();
        QCOMPARE(stored(), before);
        QCOMPARE(set->state(), RecordSet::Browse);
        QCOMPARE(grid->view()->currentIndex().row(), set->recNo());

        set->append();
        grid->view()->edit(grid->view()->currentIndex());
        typeText(grid->cellEditor(), "也是临时");
        grid->setColumns({{"DictName", "新标题", 200}}); // the editor goes, unwritten
        QVERIFY(!grid->cellEditor());
        QCOMPARE(set->state(), RecordSet::Insert);
        QCOMPARE(grid->view()->currentIndex().row(), set->recNo());
        set->close();
        QCOMPARE(stored(), before);
    }

    void keyDownCanClearAKey()
    {
        grid->setReadOnly(false);
        QList<int> seen;
        grid->keyDown = [&](int &key, Qt::KeyboardModifiers modifiers) {
            if (key != Qt::Key_Control)
                seen << key;
            if (key == Qt::Key_Delete && (modifiers & Qt::ControlModifier))
                key = 0;
        };
        BoxRecorder boxes; // a question would fail the test
        QTest::keyClick(grid->view(), Qt::Key_Delete, Qt::ControlModifier);
        QTest::keyClick(grid->view(), Qt::Key_Down);
        QCOMPARE(seen, (QList<int>{Qt::Key_Delete, Qt::Key_Down}));
        QCOMPARE(set->recNo(), 1); // keys left alone still work
        QCOMPARE(stored().size(), set->recordCount());
    }
};
VAROKE_REGISTER_TEST(TestGridEditing)

#include "gui_grid_edit.moc"
