/*
 * Edits the operator table D_UserManage through one RecordSet, qry, shown in a read-only grid
 * beside bound code and name edits, two password fields and a check list of rights. Moving to a
 * row loads its rights string into the ticks and, for the administrator row, disables the code,
 * the rights and Delete. Typing a password or ticking a right puts the row into edit. On save,
 * qryBeforePost validates the fields, hashes any typed password and writes a rights string rebuilt
 * from the ticks. qryStateChanged keeps the previous state in m_lastState to react to state
 * transitions, and updateButtons re-enables the buttons after every change.
 */
#include "Ut_ManageUser.h"

#include "DM.h"
#include "Dialogs.h"
#include "Password.h"
#include "Routines.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QTableView>
#include <QVBoxLayout>

// Set by the constructor; the destructor clears it only while it still points at the instance
// being destroyed.
TFrm_ManageUser *Frm_ManageUser = nullptr;

namespace {

// Compared with the trimmed UserCode; a row with this code is treated as the administrator.
const QString kAdminCode = QStringLiteral("admin");

// The rights, in the order the rights string lists them; the first two
// characters of each are its code.
const QStringList &rightItems()
{
    // With both of these ticked, BuildPower produces "$01;$30;".
    static const QStringList items = {QStringLiteral("01.[增加]客户"), QStringLiteral("30.用户管理")};
    return items;
}

QString rightCode(const QString &item)
{
    // Every code is therefore exactly two characters: "30.用户管理" gives "30".
    return item.left(2);
}

// A check list laid out in three columns.
class ThreeColumnList : public QListWidget {
public:
    using QListWidget::QListWidget;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QListWidget::resizeEvent(event);
        // Each cell is a third of the viewport, at least 60 px wide. A 390 px viewport gives 130
        // px cells and three per row; a 150 px viewport gives 60 px cells and two per row.
        setGridSize(QSize(std::max(60, viewport()->width() / 3), 24));
    }
};

} // namespace

TFrm_ManageUser::TFrm_ManageUser(QWidget *parent) : TfrmDialog(parent)
{
    Frm_ManageUser = this;
    setObjectName(QStringLiteral("Frm_ManageUser"));
    setWindowTitle(QString());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    Label1->setText(QStringLiteral("操作员的管理，可以进行权限的增加、删除、修改及权限分配的操作"));
    Panel2->hide(); // Esc or the close box close this window
    setClientSize(640, 430);

    qry = new RecordSet(this);
    qry->setObjectName(QStringLiteral("qry"));
    // Posts are written to D_UserManage, with rows identified by UserCode.
    qry->setUpdateTable(QStringLiteral("D_UserManage"), QStringLiteral("UserCode"));
    // A save is refused by qryBeforePost returning false, which leaves the row pending.
    qry->beforePost = [this] { return qryBeforePost(); };

    QWidget *area = clientArea();
    auto make = [area](auto *w, const char *name) {
        w->setParent(area);
        return named(w, name);
    };

    Label5 = make(
        new QLabel(QStringLiteral("注：用户Admin为系统管理员，不能删除，且Admin具有全部权限，建议立即修改密码！")),
        "Label5");
    QPalette red = Label5->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    Label5->setPalette(red);

    DBGridEh1 = make(new DataGrid, "DBGridEh1");
    DBGridEh1->setColumns({{QStringLiteral("UserCode"), QStringLiteral("操作员编号"), 65},
                           {QStringLiteral("UserName"), QStringLiteral("操作员姓名"), 85}});
    // The grid is only for choosing a row; all editing goes through the bound edits below it.
    DBGridEh1->setReadOnly(true);
    DBGridEh1->setDataSet(qry);
    DBGridEh1->setFixedWidth(200);
    DBGridEh1->view()->setTabKeyNavigation(false); // Tab leaves the list for the fields

    DBEdit1 = make(new BoundEdit, "DBEdit1");
    DBEdit1->setMaxLength(6);
    DBEdit1->bind(qry, QStringLiteral("UserCode"));
    DBEdit2 = make(new BoundEdit, "DBEdit2");
    DBEdit2->setMaxLength(20);
    DBEdit2->bind(qry, QStringLiteral("UserName"));
    Ed_First = make(new FramedEdit, "Ed_First");
    Ed_Pass = make(new FramedEdit, "Ed_Pass");
    for (FramedEdit *e : {Ed_First, Ed_Pass}) {
        e->setEchoMode(QLineEdit::Password);
        e->setMaxLength(20);
    }

    Label4 = make(new QLabel(QStringLiteral("会员权限分配(点击此标签全部选择)")), "Label4");
    QPalette blue = Label4->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    Label4->setPalette(blue);
    QFont underlined = Label4->font();
    underlined.setUnderline(true);
    Label4->setFont(underlined);
    Label4->setCursor(Qt::PointingHandCursor);

    // The 130 px grid size set below only lasts until the first resize recomputes it.
    Check_box = make(new ThreeColumnList, "Check_box");
    Check_box->setFlow(QListView::LeftToRight);
    Check_box->setWrapping(true);
    Check_box->setResizeMode(QListView::Adjust);
    Check_box->setGridSize(QSize(130, 24));
    // One user-checkable item per right, in rightItems order, all starting unchecked.
    for (const QString &text : rightItems()) {
        auto *item = new QListWidgetItem(text, Check_box);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }

    auto button = [&](const QString &caption, const QString &hint, const char *name) {
        auto *b = make(new GlyphButton(caption), name);
        b->setToolTip(hint);
        b->setMinimumSize(75, 25);
        return b;
    };
    RzBit_Add = button(QStringLiteral("增加"), QStringLiteral("增加操作员"), "RzBit_Add");
    RzBit_Modi = button(QStringLiteral("修改"), QStringLiteral("修改操作员信息"), "RzBit_Modi");
    RzBit_Save = button(QStringLiteral("保存"), QStringLiteral("保存信息"), "RzBit_Save");
    RzBit_Cancel = button(QStringLiteral("取消"), QStringLiteral("取消保存"), "RzBit_Cancel");
    RzBit_Delete = button(QStringLiteral("删除"), QStringLiteral("删除当前操作员"), "RzBit_Delete");

    auto *outer = new QVBoxLayout(area);
    outer->setContentsMargins(10, 6, 10, 10);
    outer->setSpacing(8);
    outer->addWidget(Label5);
    auto *middle = new QHBoxLayout;
    middle->setSpacing(14);
    outer->addLayout(middle, 1);
    middle->addWidget(DBGridEh1);
    auto *right = new QVBoxLayout;
    middle->addLayout(right, 1);
    auto *fields = new QGridLayout;
    fields->setHorizontalSpacing(6);
    fields->setVerticalSpacing(10);
    const QList<QPair<QString, QWidget *>> rows = {{QStringLiteral("操作员编号："), DBEdit1},
                                                   {QStringLiteral("操作员姓名："), DBEdit2},
                                                   {QStringLiteral("密码："), Ed_First},
                                                   {QStringLiteral("确认密码："), Ed_Pass}};
    for (int r = 0; r < rows.size(); ++r) {
        fields->addWidget(makeBuddyLabel(rows[r].first, rows[r].second, area), r, 0, Qt::AlignRight);
        fields->addWidget(rows[r].second, r, 1);
    }
    fields->setColumnStretch(1, 1);
    right->addLayout(fields);
    right->addSpacing(6);
    right->addWidget(Label4);
    right->addWidget(Check_box, 1);
    Label4->setBuddy(Check_box);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    for (GlyphButton *b : {RzBit_Add, RzBit_Modi, RzBit_Save, RzBit_Cancel, RzBit_Delete})
        buttons->addWidget(b);
    outer->addLayout(buttons);

    setTabChain({DBGridEh1, DBEdit1, DBEdit2, Ed_First, Ed_Pass, Check_box, RzBit_Add, RzBit_Modi, RzBit_Save,
                 RzBit_Cancel, RzBit_Delete});

    connect(qry, &RecordSet::afterScroll, this, &TFrm_ManageUser::qryAfterScroll);
    connect(qry, &RecordSet::stateChanged, this, &TFrm_ManageUser::qryStateChanged);
    connect(RzBit_Add, &QPushButton::clicked, this, &TFrm_ManageUser::RzBit_AddClick);
    connect(RzBit_Modi, &QPushButton::clicked, this, &TFrm_ManageUser::RzBit_ModiClick);
    connect(RzBit_Save, &QPushButton::clicked, this, &TFrm_ManageUser::RzBit_SaveClick);
    connect(RzBit_Cancel, &QPushButton::clicked, this, &TFrm_ManageUser::RzBit_CancelClick);
    connect(RzBit_Delete, &QPushButton::clicked, this, &TFrm_ManageUser::DataSetDelete1Execute);
    // Only the operator's typing starts an edit; emptying the fields does not.
    connect(Ed_First, &QLineEdit::textEdited, this, &TFrm_ManageUser::Ed_FirstChange);
    connect(Ed_Pass, &QLineEdit::textEdited, this, &TFrm_ManageUser::Ed_FirstChange);
    // While setTicks is running, m_showing is true, so ticks set by code do not put the row into
    // edit; only the operator's own clicks do.
    connect(Check_box, &QListWidget::itemChanged, this, [this] {
        if (!m_showing)
            Check_boxClick();
    });
    // This is called last so that the afterScroll and stateChanged handlers from the first open
    // find every widget and connection in place.
    FormCreate();
}

TFrm_ManageUser::~TFrm_ManageUser()
{
    if (Frm_ManageUser == this)
        Frm_ManageUser = nullptr;
}

void TFrm_ManageUser::FormCreate()
{
    TfrmDialog::FormCreate();
    Guarded(this, [&] {
        qry->close();
        // Rows with the larger IFSys value sort first, so first() lands on a system row when one
        // exists.
        qry->setSql(QStringLiteral("select * from D_UserManage order by IFSys desc, UserCode "));
        qry->open();
        qry->first();
    });
    updateButtons();
}

bool TFrm_ManageUser::isAdminCode() const
{
    // A closed set counts as no administrator, so callers treat it as an ordinary row.
    return qry->isOpen() && qry->fieldText(QStringLiteral("UserCode")).trimmed() == kAdminCode;
}

void TFrm_ManageUser::qryAfterScroll()
{
    CurPower = qry->fieldText(QStringLiteral("Power"));
    const bool ordinary = !isAdminCode();
    // The administrator row keeps its code and rights and cannot be deleted, so these three
    // controls are disabled for it.
    Check_box->setEnabled(ordinary);
    DBEdit1->setEnabled(ordinary);
    RzBit_Delete->setEnabled(ordinary);
    ShowPower();
    // What was typed for one operator never becomes another's password.
    clearPasswords();
    updateButtons();
}

void TFrm_ManageUser::setTicks(const std::function<bool(const QString &)> &ticked)
{
    m_showing = true;
    for (int i = 0; i < Check_box->count(); ++i) {
        QListWidgetItem *item = Check_box->item(i);
        item->setCheckState(ticked(rightCode(item->text())) ? Qt::Checked : Qt::Unchecked);
    }
    m_showing = false;
}

void TFrm_ManageUser::ShowPower()
{
    // A right is ticked only when "$" + code + ";" occurs in the string. For "$01;$30;", both "01"
    // and "30" are ticked; the delimiters stop "30" matching inside "$301;".
    setTicks([this](const QString &code) { return CurPower.contains(QLatin1Char('$') + code + QLatin1Char(';')); });
}

QString TFrm_ManageUser::BuildPower() const
{
    QString power = QLatin1String(""); // no right is an empty text, never NULL
    for (int i = 0; i < Check_box->count(); ++i) {
        const QListWidgetItem *item = Check_box->item(i);
        if (item->checkState() == Qt::Checked)
            power += QLatin1Char('$') + rightCode(item->text()) + QLatin1Char(';');
    }
    return power;
}

void TFrm_ManageUser::qryStateChanged()
{
    const RecordSet::State state = qry->state();
    // On Browse to Edit, the field still holds the stored code. qryBeforePost compares against it
    // to skip the duplicate lookup when the code is unchanged.
    if (state == RecordSet::Edit && m_lastState == RecordSet::Browse)
        EditCode = qry->fieldText(QStringLiteral("UserCode")).trimmed(); // the row still holds its stored values
    // Only on first entering Insert, so the focus is not pulled back while the new row is being
    // filled.
    if (state == RecordSet::Insert && m_lastState != RecordSet::Insert) {
        if (DBEdit1->isEnabled())
            DBEdit1->setFocus();
        clearPasswords();
    }
    if (state == RecordSet::Browse && (m_lastState == RecordSet::Edit || m_lastState == RecordSet::Insert)) {
        // Saved or cancelled: show the stored rights again and forget the
        // passwords typed.
        CurPower = qry->fieldText(QStringLiteral("Power"));
        ShowPower();
        clearPasswords();
    }
    // This must follow all the checks above, which compare against the previous state.
    m_lastState = state;
    updateButtons();
}

void TFrm_ManageUser::updateButtons()
{
    const RecordSet::State state = qry->state();
    const bool editing = state == RecordSet::Edit || state == RecordSet::Insert;
    // Add needs an open set; Modify needs a current row in Browse; Save and Cancel work only while
    // editing. Delete is recomputed here as well as in qryAfterScroll.
    RzBit_Add->setEnabled(state != RecordSet::Inactive);
    RzBit_Modi->setEnabled(state == RecordSet::Browse && !qry->isEmpty());
    RzBit_Save->setEnabled(editing);
    RzBit_Cancel->setEnabled(editing);
    RzBit_Delete->setEnabled(qry->isOpen() && !qry->isEmpty() && !isAdminCode());
}

void TFrm_ManageUser::clearPasswords()
{
    Ed_First->clear();
    Ed_Pass->clear();
}

void TFrm_ManageUser::RzBit_AddClick()
{
    // A new row needs a code, even when the administrator row made the field read-only.
    if (!DBEdit1->isEnabled())
        DBEdit1->setEnabled(true);
    Guarded(this, [&] { qry->append(); });
    // Restores the administrator rule for the row that stays current.
    if (qry->state() != RecordSet::Insert) // the pending row was refused and stays
        DBEdit1->setEnabled(!isAdminCode());
}

void TFrm_ManageUser::RzBit_ModiClick()
{
    Guarded(this, [&] { qry->edit(); });
}

void TFrm_ManageUser::RzBit_SaveClick()
{
    Guarded(this, [&] { qry->post(); });
}

void TFrm_ManageUser::RzBit_CancelClick()
{
    Guarded(this, [&] { qry->cancel(); });
}

void TFrm_ManageUser::Ed_FirstChange()
{
    // A non-negative recNo means there is a current row to edit.
    if (qry->state() == RecordSet::Browse && qry->recNo() >= 0)
        Guarded(this, [&] { qry->edit(); });
}

void TFrm_ManageUser::Check_boxClick()
{
    // The administrator's rights are never put into edit from here.
    if (!isAdminCode() && qry->state() == RecordSet::Browse && qry->recNo() >= 0)
        Guarded(this, [&] { qry->edit(); });
}

void TFrm_ManageUser::Label4Click()
{
    // All boxes are ticked even when no edit follows. For an edit already under way, the next save
    // writes every right.
    setTicks([](const QString &) { return true; });
    if (!isAdminCode() && qry->state() == RecordSet::Browse && qry->recNo() >= 0)
        Guarded(this, [&] { qry->edit(); });
}

bool TFrm_ManageUser::qryBeforePost()
{
    auto refuse = [this](const QString &message, QWidget *focus) {
        MsgBox(this, message, QStringLiteral("警告"), QMessageBox::Warning);
        focus->setFocus();
        return false;
    };
    const QString code = DBEdit1->text().trimmed();
    if (code.isEmpty())
        return refuse(QStringLiteral("操作员编号不能为空！"), DBEdit1);
    if (DBEdit2->text().trimmed().isEmpty())
        return refuse(QStringLiteral("操作员名称不能为空！"), DBEdit2);
    // Compared untrimmed, so "ab" and "ab " do not match.
    if (Ed_First->text() != Ed_Pass->text())
        return refuse(QStringLiteral("两次输入的密码不一致，请在输入一次！"), Ed_First);
    // Checked here, not as keys are typed: text also arrives pasted or set.
    if (HasUnusableBlank(Ed_First->text()))
        return refuse(QStringLiteral("密码中不能有空格，请重新输入！"), Ed_First);
    // Editing "a1" and keeping "a1" skips the lookup, which would otherwise find the row itself; a
    // new row or a changed code is always looked up.
    if (qry->state() == RecordSet::Insert || code != EditCode) {
        // A lookup that fails passes; the table's key still refuses a duplicate.
        if (HasRecord(sConnStr, QStringLiteral("select UserCode from D_UserManage where UserCode=?"), {code}))
            return refuse(QStringLiteral("你输入的编号已经存在，请再输入一个编号！"), DBEdit1);
    }
    // The code is kept as it was checked, so "a1" and " a1" cannot both exist.
    if (qry->fieldText(QStringLiteral("UserCode")) != code)
        qry->setFieldValue(QStringLiteral("UserCode"), code);
    // An empty field keeps the stored password.
    if (!Ed_First->text().isEmpty())
        qry->setFieldValue(QStringLiteral("PassWord"), HashPassword(Ed_First->text().trimmed()));
    // The rights are always rewritten from the ticks. For the administrator, the disabled list
    // still shows the stored ticks, so these are written back unchanged.
    qry->setFieldValue(QStringLiteral("Power"), BuildPower());
    return true;
}

void TFrm_ManageUser::DataSetDelete1Execute()
{
    if (!qry->isOpen() || qry->isEmpty())
        return;
    // This refuses rows flagged IFSys "1" whatever their code, in addition to the
    // administrator-code check that disables the button.
    if (qry->fieldText(QStringLiteral("IFSys")) == QLatin1String("1")) {
        MsgBox(this, QStringLiteral("不能删除系统管理员！"), QStringLiteral("提示"), QMessageBox::Information);
        return;
    }
    if (MsgBox(this, QStringLiteral("你确定要删除此用户吗？"), QStringLiteral("提示"), QMessageBox::Information,
               QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    Guarded(this, [&] { qry->deleteRecord(); });
    // Another row is now current, or the set is empty, so Modify and Delete are recomputed.
    updateButtons();
}

bool TFrm_ManageUser::FormKeyPress(QKeyEvent *event)
{
    return EscClosesEnterMovesOn(event);
}

bool TFrm_ManageUser::eventFilter(QObject *watched, QEvent *event)
{
    // The click on the label is seen on button release, and the event still goes on to the base
    // filter.
    if (watched == Label4 && event->type() == QEvent::MouseButtonRelease)
        Label4Click();
    return TfrmDialog::eventFilter(watched, event);
}
