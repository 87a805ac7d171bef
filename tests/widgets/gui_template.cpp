// The dialog template and the styling walk.

#include "Controls.h"
#include "DataGrid.h"
#include "DialogUnit.h"
#include "GuiFixture.h"
#include "Styling.h"
#include "TestRegistry.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// A button of a class derived from the styled button class.
class OtherButton : public GlyphButton {
    Q_OBJECT
public:
    using GlyphButton::GlyphButton;
};

class SampleDialog : public TfrmDialog {
    Q_OBJECT
public:
    explicit SampleDialog(QWidget *parent = nullptr) : TfrmDialog(parent)
    {
        Label1->setText(QStringLiteral("样例"));
        auto *layout = new QVBoxLayout(clientArea());
        readOnlyEdit = new FramedEdit(clientArea());
        readOnlyEdit->setReadOnly(true);
        plainEdit = new FramedEdit(clientArea());
        boundEdit = new BoundEdit(clientArea());
        boundEdit->setReadOnly(true);
        button = new GlyphButton(QStringLiteral("保存"), clientArea());
        other = new OtherButton(QStringLiteral("别的"), clientArea());
        panel = new StyledPanel(clientArea());
        grid = new DataGrid(clientArea());
        combo = new DropDown(clientArea());
        for (QWidget *w :
             std::initializer_list<QWidget *>{readOnlyEdit, plainEdit, boundEdit, button, other, panel, grid, combo})
            layout->addWidget(w);
        addFooterButton(save = new GlyphButton(QStringLiteral("确定")));
        connect(save, &QPushButton::clicked, this, [this] { ++saveClicks; });
        FormCreate();
    }
    bool FormKeyPress(QKeyEvent *event) override
    {
        previewed << event->key();
        return swallow && event->key() == Qt::Key_A;
    }
    FramedEdit *readOnlyEdit, *plainEdit;
    BoundEdit *boundEdit;
    GlyphButton *button, *save;
    OtherButton *other;
    StyledPanel *panel;
    DataGrid *grid;
    DropDown *combo;
    QList<int> previewed;
    bool swallow = false;
    int saveClicks = 0;
};

// Counts the drop-down's changes, and those that reached it after its
// destructor had run (statics: the object is gone by then).
class ClosingDialog : public SampleDialog {
public:
    static inline int changes = 0, lateChanges = 0;
    static inline bool gone = false;
    ClosingDialog()
    {
        changes = lateChanges = 0;
        gone = false;
        combo->addItems({QStringLiteral("北京"), QStringLiteral("上海")});
        connect(combo, &DropDown::changedByUser, this, &ClosingDialog::comboChanged);
    }
    ~ClosingDialog() override { gone = true; }
    void comboChanged()
    {
        ++changes;
        if (gone)
            ++lateChanges;
    }
};

} // namespace

class TestTemplate : public QObject {
    Q_OBJECT
private slots:
    void frameOfTheTemplate()
    {
        QPointer<SampleDialog> d = new SampleDialog;
        d->show();
        QCOMPARE(d->Panel1->height(), 47);
        QCOMPARE(d->Panel2->height(), 43);
        QCOMPARE(d->RzBtn_Exit->text(), QString("退出"));
        QCOMPARE(d->RzBtn_Exit->toolTip(), QString("退出当前窗口"));
        QVERIFY(!d->Bevel1->isVisible());
        QCOMPARE(d->Label1->palette().color(QPalette::WindowText), style::kTitleBlue);
        QCOMPARE(d->palette().color(QPalette::Window), style::kBackgroundBlue);
        // The footer button stands left of the exit button.
        QVERIFY(d->save->geometry().right() < d->RzBtn_Exit->geometry().left());
        d->close();
    }

    void closingReleasesTheWindow_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("exit button") << 0;
        QTest::newRow("close box") << 1;
        QTest::newRow("own code") << 2;
    }
    void closingReleasesTheWindow()
    {
        QFETCH(int, how);
        QPointer<SampleDialog> d = new SampleDialog;
        d->show();
        if (how == 0)
            QTest::mouseClick(d->RzBtn_Exit, Qt::LeftButton);
        else if (how == 1)
            d->close();
        else
            d->accept();
        QVERIFY(!d->isVisible());
        flushDeletes();
        QVERIFY(d.isNull());
        // Opening it again makes a fresh window.
        QPointer<SampleDialog> again = new SampleDialog;
        QVERIFY(!again.isNull());
        QVERIFY(again->previewed.isEmpty());
        delete again;
    }

    // A window deleted while a drop-down holds the focus with a name typed
    // into it: the focus leaving as the window goes picks that item, and
    // the change reaches none of the window's handlers (its object is gone).
    void deletingAWindowCallsNoneOfItsHandlers()
    {
        auto *d = new ClosingDialog;
        d->show();
        QApplication::setActiveWindow(d);
        QVERIFY(QTest::qWaitForWindowActive(d));
        // While it lives, the focus leaving is a change.
        d->combo->lineEdit()->setFocus();
        d->combo->lineEdit()->setText(QStringLiteral("上海"));
        d->plainEdit->setFocus();
        QCOMPARE(ClosingDialog::changes, 1);
        d->combo->lineEdit()->setFocus();
        d->combo->lineEdit()->setText(QStringLiteral("北京"));
        delete d;
        QCOMPARE(ClosingDialog::lateChanges, 0);
    }

    void walkStylesByExactClass()
    {
        SampleDialog d;
        QVERIFY(!d.readOnlyEdit->isEnabled()); // a read-only plain edit is shown disabled
        QVERIFY(d.plainEdit->isEnabled());
        QVERIFY(d.boundEdit->isEnabled()); // a read-only bound edit is not
        QCOMPARE(d.button->palette().color(QPalette::Button), style::kButtonBlue);
        QVERIFY(d.other->palette().color(QPalette::Button) != style::kButtonBlue);
        QCOMPARE(d.panel->palette().color(QPalette::Window), style::kBackgroundBlue);
        QCOMPARE(d.Panel1->palette().color(QPalette::Window), style::kBackgroundBlue);
        QCOMPARE(d.grid->view()->horizontalHeader()->palette().color(QPalette::Button), style::kBackgroundBlue);
        QCOMPARE(d.combo->palette().color(QPalette::Disabled, QPalette::Base), QColor(Qt::white));
    }

    // The window sees keys first; Enter presses only a focused button;
    // Esc does not close it.
    void keyboard()
    {
        SampleDialog d;
        d.show();
        d.plainEdit->setFocus();
        QTest::keyClick(d.plainEdit, Qt::Key_B);
        QCOMPARE(d.plainEdit->text(), QString("b"));
        QCOMPARE(d.previewed, QList<int>{Qt::Key_B});
        d.swallow = true;
        QTest::keyClick(d.plainEdit, Qt::Key_A);
        QCOMPARE(d.plainEdit->text(), QString("b"));
        QTest::keyClick(d.plainEdit, Qt::Key_Return);
        QCOMPARE(d.saveClicks, 0);
        QCOMPARE(d.previewed.count(Qt::Key_Return), 1); // previewed once, not per parent
        QTest::keyClick(d.save, Qt::Key_Return);
        QCOMPARE(d.saveClicks, 1);
        QTest::keyClick(d.plainEdit, Qt::Key_Escape);
        QVERIFY(d.isVisible());
    }
};
VAROKE_REGISTER_TEST(TestTemplate)

#include "gui_template.moc"
