/*
 * The customer editor dialog. A record set on T_CustomInfo is bound to the text fields, and the
 * code edit, spell edit and drop-downs are written into the row by the before-post hook. FormShow
 * fills the lists, opens either a new appended row or the row with sCustomID, records the input as
 * a baseline, and starts reading duplicate keys in the background. Typing in the name, tel, mobile
 * or fax field restarts a single-shot timer, whose timeout looks the text up in the index and
 * shows DuplicateList. Saving posts the row with conflict handling, refreshes the manage window's
 * list and adds the saved customer to the index.
 */
#include "Ut_CustomInfo.h"

#include "CustomerLists.h"
#include "DM.h"
#include "Dialogs.h"
#include "DuplicateIndex.h"
#include "DuplicateList.h"
#include "GuiRoutines.h"
#include "Routines.h"
#include "SqlText.h"
#include "Ut_CustomManage.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

TFrm_CustomInfo::TFrm_CustomInfo(QWidget *parent) : TfrmDialog(parent)
{
    setWindowTitle(QStringLiteral("客户信息管理"));
    Label1->setText(QStringLiteral("客户信息的管理"));
    setClientSize(721, 398);

    ADO_CustomInfo = new RecordSet(this);
    ADO_CustomInfo->setObjectName(QStringLiteral("ADO_CustomInfo"));
    // "where 1=0" opens with no rows. FormShow either appends to it or replaces the statement with
    // one that selects a row by ID.
    ADO_CustomInfo->setSql(QStringLiteral("select * from T_CustomInfo where 1=0"));
    ADO_CustomInfo->setUpdateTable(QStringLiteral("T_CustomInfo"));
    // The post goes ahead only when this hook returns true. ADO_CustomInfoBeforePost returns false
    // for a code that already exists.
    ADO_CustomInfo->beforePost = [this] { return ADO_CustomInfoBeforePost(); };

    QWidget *area = clientArea();
    auto make = [area](auto *w, const char *name) {
        w->setParent(area);
        return named(w, name);
    };
    // A bound edit reads and writes its field of the current row. The code, spell and drop-down
    // controls are not bound; their values reach the row only in ADO_CustomInfoBeforePost.
    auto bound = [&](const char *name, const char *field) {
        auto *e = make(new BoundEdit, name);
        e->bind(ADO_CustomInfo, QString::fromLatin1(field));
        return e;
    };
    RzEd_CustomCode = make(new FramedEdit, "RzEd_CustomCode");
    RzEd_CustomCode->setMaxLength(20);
    RzChk_ifAuto = make(new QCheckBox(QStringLiteral("自动编号")), "RzChk_ifAuto");
    RzDBEdit3 = bound("RzDBEdit3", "CustomName");
    RzCmb_SSHY = make(new DropDown, "RzCmb_SSHY");
    RzCmb_KHLY = make(new DropDown, "RzCmb_KHLY");
    RzCmb_KHLX = make(new DropDown, "RzCmb_KHLX");
    RzEd_Spell = make(new FramedEdit, "RzEd_Spell");
    RzCmb_Prov = make(new DropDown, "RzCmb_Prov");
    RzCmb_City = make(new DropDown, "RzCmb_City");
    RzCmb_YWY = make(new DropDown, "RzCmb_YWY");
    RzCmb_HYCD = make(new DropDown, "RzCmb_HYCD");
    RzDBEdit5 = bound("RzDBEdit5", "address");
    RzDBEdit6 = bound("RzDBEdit6", "Tel");
    RzDBEdit8 = bound("RzDBEdit8", "Fax");
    RzDBEdit10 = bound("RzDBEdit10", "CompanyNet");
    RzDBEdit7 = bound("RzDBEdit7", "Chief");
    RzDBEdit9 = bound("RzDBEdit9", "Mobile");
    RzDBEdit2 = bound("RzDBEdit2", "MainBusiness");
    RzDBEdit11 = bound("RzDBEdit11", "Email");
    RzDBCheckBox1 = make(new BoundCheckBox(QStringLiteral("是否使用")), "RzDBCheckBox1");
    RzDBCheckBox1->bind(ADO_CustomInfo, QStringLiteral("ifUse"));
    RzDBMemo1 = make(new BoundMemo, "RzDBMemo1");
    RzDBMemo1->bind(ADO_CustomInfo, QStringLiteral("Remark"));

    auto *outer = new QVBoxLayout(area);
    outer->setContentsMargins(14, 10, 14, 6);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(8);
    outer->addLayout(grid, 1);
    // Each logical column takes two grid columns: the label at col*2, aligned right, and the
    // control at col*2+1. For example, cell(3, 2, ...) puts the label in grid column 4 and the
    // edit in 5.
    auto cell = [&](int row, int col, const QString &label, QWidget *w, int span = 1) {
        if (!label.isEmpty())
            grid->addWidget(makeBuddyLabel(label, w, area), row, col * 2, Qt::AlignRight);
        grid->addWidget(w, row, col * 2 + 1, 1, span);
    };
    auto *codeRow = new QHBoxLayout;
    codeRow->addWidget(RzEd_CustomCode, 1);
    codeRow->addWidget(RzChk_ifAuto);
    grid->addWidget(makeBuddyLabel(QStringLiteral("客户编号"), RzEd_CustomCode, area), 0, 0, Qt::AlignRight);
    grid->addLayout(codeRow, 0, 1, 1, 3);
    cell(0, 2, QStringLiteral("客户名称"), RzDBEdit3, 3);
    cell(1, 0, QStringLiteral("所属行业"), RzCmb_SSHY);
    cell(1, 1, QStringLiteral("客户来源"), RzCmb_KHLY);
    cell(1, 2, QStringLiteral("客户类型"), RzCmb_KHLX);
    cell(1, 3, QStringLiteral("拼音助记"), RzEd_Spell);
    cell(2, 0, QStringLiteral("所属省份"), RzCmb_Prov);
    cell(2, 1, QStringLiteral("所属地市"), RzCmb_City);
    cell(2, 2, QStringLiteral("业务员"), RzCmb_YWY);
    cell(2, 3, QStringLiteral("活跃程序"), RzCmb_HYCD);
    cell(3, 0, QStringLiteral("客户地址"), RzDBEdit5, 3);
    cell(3, 2, QStringLiteral("电话"), RzDBEdit6);
    cell(3, 3, QStringLiteral("传真"), RzDBEdit8);
    cell(4, 0, QStringLiteral("公司网址"), RzDBEdit10, 3);
    cell(4, 2, QStringLiteral("公司负责人"), RzDBEdit7);
    cell(4, 3, QStringLiteral("手机"), RzDBEdit9);
    cell(5, 0, QStringLiteral("主营业务"), RzDBEdit2, 3);
    cell(5, 2, QStringLiteral("公司邮箱"), RzDBEdit11);
    grid->addWidget(RzDBCheckBox1, 5, 7);
    cell(6, 0, QStringLiteral("备注"), RzDBMemo1, 7);
    grid->setRowStretch(6, 1);
    // Only the control columns 1, 3, 5 and 7 stretch; the label columns keep their width.
    for (int c = 1; c < 8; c += 2)
        grid->setColumnStretch(c, 1);

    RzBit_Save = new GlyphButton(QStringLiteral("保存"));
    RzBit_Save->setObjectName(QStringLiteral("RzBit_Save"));
    addFooterButton(RzBit_Save);

    setTabChain({RzEd_CustomCode, RzDBEdit3,  RzCmb_SSHY, RzCmb_KHLY, RzCmb_KHLX,  RzEd_Spell,
                 RzCmb_Prov,      RzCmb_City, RzCmb_YWY,  RzCmb_HYCD, RzDBEdit5,   RzDBEdit6,
                 RzDBEdit8,       RzDBEdit10, RzDBEdit7,  RzDBEdit9,  RzDBEdit2,   RzDBEdit11,
                 RzDBCheckBox1,   RzDBMemo1,  RzBtn_Exit, RzBit_Save, RzChk_ifAuto});

    // Over the controls, under the field being typed in; never in the tab chain.
    RzLst_Duplicate = named(new DuplicateList(this), "RzLst_Duplicate");
    // Every edit restarts this single-shot timer, so a check runs once typing has paused for
    // kDuplicateDelayMs.
    m_dupTimer = new QTimer(this);
    m_dupTimer->setSingleShot(true);
    m_dupTimer->setInterval(kDuplicateDelayMs);
    connect(m_dupTimer, &QTimer::timeout, this, &TFrm_CustomInfo::CheckDuplicates);
    // textEdited fires for typing only, not for setText, so showing a loaded row does not start a
    // check.
    for (QLineEdit *field : {static_cast<QLineEdit *>(RzDBEdit3), static_cast<QLineEdit *>(RzDBEdit6),
                             static_cast<QLineEdit *>(RzDBEdit9), static_cast<QLineEdit *>(RzDBEdit8)})
        connect(field, &QLineEdit::textEdited, this, [this, field] { DuplicateFieldEdited(field); });
    connect(RzLst_Duplicate, &DuplicateList::customerChosen, this, &TFrm_CustomInfo::RzLst_DuplicateClick);
    // Only focus moving to another widget inside this dialog hides the list. Focus moving to
    // another window leaves it as it is.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // The list belongs to its field: going elsewhere puts it away.
        if (now && RzLst_Duplicate->isVisible() && now != RzLst_Duplicate->field() && isAncestorOf(now))
            RzLst_Duplicate->showMatches(nullptr, {}, 0);
    });

    connect(RzCmb_Prov, &DropDown::changedByUser, this, &TFrm_CustomInfo::RzCmb_ProvChange);
    connect(RzChk_ifAuto, &QCheckBox::clicked, this, &TFrm_CustomInfo::RzChk_ifAutoClick);
    connect(RzBit_Save, &QPushButton::clicked, this, &TFrm_CustomInfo::RzBit_SaveClick);
    FormCreate();
}

TFrm_CustomInfo::~TFrm_CustomInfo()
{
    delete m_dupLoader; // stops the reading of the keys and waits for it
}

void TFrm_CustomInfo::FillLists()
{
    // The order follows CustomerLists: source, industry, kind, salesman, activity, province. "SF"
    // becomes the province placeholder's value.
    FillCustomerLists({RzCmb_KHLY, RzCmb_SSHY, RzCmb_KHLX, RzCmb_YWY, RzCmb_HYCD, RzCmb_Prov}, QStringLiteral("SF"));
}

void TFrm_CustomInfo::FillCities()
{
    FillCityList(RzCmb_Prov, RzCmb_City);
}

void TFrm_CustomInfo::FormShow()
{
    // The lists are filled before the row is opened, so ShowStoredLists sets stored values on
    // drop-downs that are already filled.
    FillLists();
    FillCities();
    Guarded(this, [&] {
        // New customer: open the empty set and append a row for the bound edits to write into.
        if (ifAdd) {
            ADO_CustomInfo->open();
            ADO_CustomInfo->append();
            return;
        }
        // When editing an existing customer, its code cannot be changed, by hand or automatically.
        RzEd_CustomCode->setEnabled(false);
        RzChk_ifAuto->setEnabled(false);
        ADO_CustomInfo->close();
        // The customer id is passed as a bound parameter.
        ADO_CustomInfo->setSql(QStringLiteral("select * from T_CustomInfo where ID=?"), {sCustomID});
        ADO_CustomInfo->open();
        ADO_CustomInfo->edit();
        ShowStoredLists();
    });
    // The baseline is taken after the row is shown, so RzLst_DuplicateClick asks only about
    // changes made since then.
    m_savedState = InputState();
    StartDuplicateKeys();
}

void TFrm_CustomInfo::ShowStoredLists()
{
    // m_loaded records what each control showed from the row. ADO_CustomInfoBeforePost writes a
    // control's value only when m_loaded no longer reports it as untouched.
    m_loaded.clear();
    auto show = [this](auto *control, const char *field) {
        const QString name = QString::fromLatin1(field);
        control->setText(ADO_CustomInfo->fieldText(name));
        m_loaded.remember(control);
    };
    show(RzEd_CustomCode, "CustomCode");
    show(RzCmb_KHLX, "CustomKind");
    show(RzCmb_SSHY, "TradeName");
    show(RzCmb_KHLY, "CustomSource");
    show(RzCmb_Prov, "BelongProv");
    // The cities are refilled after the stored province is shown and before the stored city, so
    // the city list belongs to that province.
    FillCities();
    show(RzCmb_City, "BelongCity");
    show(RzCmb_HYCD, "ActiveDegree");
    show(RzCmb_YWY, "salesMan");
    show(RzEd_Spell, "Spell");
}

void TFrm_CustomInfo::RzCmb_ProvChange()
{
    FillCities();
}

void TFrm_CustomInfo::RzDBEdit3Exit()
{
    // Called from eventFilter whenever the name field loses focus. It replaces the spell text with
    // the name's initials each time.
    RzEd_Spell->setText(GetSpell(RzDBEdit3->text()));
}

void TFrm_CustomInfo::RzChk_ifAutoClick()
{
    // When checked, the code becomes a GetTimeStamp value and is locked. Unchecking unlocks the
    // code but keeps that value.
    if (RzChk_ifAuto->isChecked()) {
        RzEd_CustomCode->setEnabled(false);
        RzEd_CustomCode->setText(GetTimeStamp());
    } else {
        RzEd_CustomCode->setEnabled(true);
    }
}

bool TFrm_CustomInfo::FormKeyPress(QKeyEvent *event)
{
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return false;
    QWidget *from = focusWidget();
    // Enter moves the focus on. The key is consumed (true) only when it came from inside a combo
    // box; otherwise false lets the control handle it as well.
    focusNextChild();
    // A drop-down would take Enter as a pick of the typed text; the other
    // controls receive it as well.
    for (QWidget *w = from; w && w != this; w = w->parentWidget())
        if (qobject_cast<QComboBox *>(w))
            return true;
    return false;
}

bool TFrm_CustomInfo::eventFilter(QObject *watched, QEvent *event)
{
    // Losing focus from the name field recomputes the spell text, then the base filter runs as
    // usual.
    if (watched == RzDBEdit3 && event->type() == QEvent::FocusOut)
        RzDBEdit3Exit();
    return TfrmDialog::eventFilter(watched, event);
}

void TFrm_CustomInfo::RzBit_SaveClick()
{
    // Code and name are checked after CleanText and trimming, so text of blanks alone counts as
    // empty.
    if (CleanText(RzEd_CustomCode->text()).trimmed().isEmpty()) {
        MsgBox(this, QStringLiteral("\"客户编号\"不能为空,请重新输入..."), QStringLiteral("提示"),
               QMessageBox::Information);
        return;
    }
    if (CleanText(RzDBEdit3->text()).trimmed().isEmpty()) {
        MsgBox(this, QStringLiteral("\"客户名称\"不能为空,请重新输入..."), QStringLiteral("提示"),
               QMessageBox::Information);
        return;
    }
    bool saved = false;
    // saved stays false unless PostCustomer returns true; the dialog then stays open with the
    // input kept.
    Guarded(this, [&] { saved = PostCustomer(); });
    if (!saved)
        return;
    // The manage window's list is reopened so that it shows the saved row.
    if (Frm_CustomManage) {
        Guarded(this, [&] {
            Frm_CustomManage->Ado_CustomInfo->close();
            Frm_CustomManage->Ado_CustomInfo->open();
        });
    }
    // RememberSavedCustomer reads the current row, so it must run before append() replaces that
    // row.
    RememberSavedCustomer();
    if (ifAdd) {
        if (MsgBox(this, QStringLiteral("是否继续添加客户信息"), QStringLiteral("提示"), QMessageBox::Information,
                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            == QMessageBox::Yes) {
            // Continuing to add: a fresh row, a new stamped code, the duplicate list hidden and a
            // new baseline.
            Guarded(this, [&] { ADO_CustomInfo->append(); });
            RzEd_CustomCode->setText(GetTimeStamp());
            RzLst_Duplicate->showMatches(nullptr, {}, 0);
            m_savedState = InputState();
            return;
        }
    }
    close();
}

bool TFrm_CustomInfo::PostCustomer()
{
    bool overwrite = false;
    // The loop posts again only after the operator chooses to overwrite.
    for (;;) {
        try {
            if (overwrite)
                ADO_CustomInfo->rebaseCurrentRow();
            return ADO_CustomInfo->post();
        } catch (const RowConflict &conflict) {
            // The row was deleted by someone else: report it and stop without saving.
            if (conflict.kind() == RowConflict::Deleted) {
                ReportRecordDeleted(this);
                return false;
            }
            switch (AskAboutChangedRecord(this)) {
            // Yes reloads the current row, returns it to edit and shows its stored lists; the save
            // stops there.
            case QMessageBox::Yes:
                ADO_CustomInfo->reloadCurrentRow();
                ADO_CustomInfo->edit();
                ShowStoredLists();
                return false;
            // No rebases the row on the next pass and posts again, over the other change.
            case QMessageBox::No: overwrite = true; break;
            default: return false;
            }
        }
    }
}

bool TFrm_CustomInfo::ADO_CustomInfoBeforePost()
{
    // The code is cleaned the same way as in the save check.
    const QString code = CleanText(RzEd_CustomCode->text()).trimmed();
    // A duplicate code is checked only when adding; the code is quoted into the statement.
    if (ifAdd
        && HasRecord(sConnStr,
                     QStringLiteral("select CustomCode from T_CustomInfo where customCode=") + QuotedStr(code))) {
        MsgBox(this, QStringLiteral("此客户编号已经存在,请重新输入..."), QStringLiteral("提示"),
               QMessageBox::Information);
        return false;
    }
    // A control that still shows the stored value leaves it as stored.
    auto put = [this](const QWidget *control, const char *field, const QString &value) {
        if (!m_loaded.untouched(control))
            ADO_CustomInfo->setFieldValue(QString::fromLatin1(field), value);
    };
    put(RzEd_CustomCode, "CustomCode", code);
    put(RzCmb_KHLX, "CustomKind", RzCmb_KHLX->text());
    put(RzCmb_SSHY, "TradeName", RzCmb_SSHY->text());
    put(RzCmb_KHLY, "CustomSource", RzCmb_KHLY->text());
    put(RzCmb_Prov, "BelongProv", RzCmb_Prov->text());
    put(RzCmb_City, "BelongCity", RzCmb_City->text());
    put(RzCmb_HYCD, "ActiveDegree", RzCmb_HYCD->text());
    put(RzCmb_YWY, "salesMan", RzCmb_YWY->text());
    put(RzEd_Spell, "Spell", RzEd_Spell->text());
    return true;
}

QStringList TFrm_CustomInfo::InputState() const
{
    QStringList state;
    // Covers every line edit in the dialog, then the memo and both check boxes. Comparing two such
    // lists detects any change.
    for (const QLineEdit *e : findChildren<QLineEdit *>())
        state << e->text();
    state << RzDBMemo1->toPlainText() << QString::number(RzDBCheckBox1->checkState())
          << QString::number(RzChk_ifAuto->isChecked());
    return state;
}

void TFrm_CustomInfo::StartDuplicateKeys()
{
    // The keys are read at most once per dialog.
    if (m_dupLoader)
        return;
    m_dupLoader = new DuplicateIndexLoader(sConnStr, this);
    connect(m_dupLoader, &BackgroundWork::finished, this, [this] {
        // A null index means no duplicate warnings; saving is not affected.
        std::shared_ptr<DuplicateIndex> index = m_dupLoader->index();
        if (!index)
            return;                                           // no keys, no warnings; saving is not affected
        for (const DuplicateIndex::Customer &c : m_savedHere) // saved before the keys came
            if (!index->contains(c.id))
                index->add(c);
        m_savedHere.clear();
        m_dupIndex = index;
        // A check that was asked for before the keys arrived runs now.
        if (m_dupPending)
            CheckDuplicates();
    });
}

bool TFrm_CustomInfo::duplicateKeysReady() const
{
    return m_dupIndex != nullptr;
}

void TFrm_CustomInfo::DuplicateFieldEdited(QWidget *field)
{
    m_dupField = field;
    m_dupTimer->start();
}

void TFrm_CustomInfo::CheckDuplicates()
{
    // The timer is stopped because this is also called directly from the loader's finished
    // handler.
    m_dupTimer->stop();
    // The field is the one last edited. Only the name field is searched by name; the tel, mobile
    // and fax fields are searched by phone.
    auto *field = qobject_cast<QLineEdit *>(m_dupField);
    if (!field)
        return;
    if (!duplicateKeysReady()) {
        m_dupPending = true; // checked as soon as the keys are in
        return;
    }
    m_dupPending = false;
    Guarded(this, [&] {
        // When editing, the customer's own id is excluded; when adding, 0 is passed.
        const qint64 self = ifAdd ? 0 : sCustomID.toLongLong();
        // At most 8 rows are shown, and total counts the rest.
        const int shown = 8;
        int total = 0;
        const QVector<DuplicateIndex::Match> matches = field == RzDBEdit3
                                                           ? m_dupIndex->findByName(field->text(), self, shown, &total)
                                                           : m_dupIndex->findByPhone(field->text(), self, shown,
                                                                                     &total);
        RzLst_Duplicate->showMatches(field, matches, total);
    });
}

void TFrm_CustomInfo::RememberSavedCustomer()
{
    // A customer saved here is one more that the next entry may repeat.
    Guarded(this, [&] {
        DuplicateIndex::Customer c;
        c.id = ADO_CustomInfo->fieldText(QStringLiteral("ID")).toLongLong();
        c.code = ADO_CustomInfo->fieldText(QStringLiteral("CustomCode"));
        c.name = ADO_CustomInfo->fieldText(QStringLiteral("CustomName"));
        c.tel = ADO_CustomInfo->fieldText(QStringLiteral("Tel"));
        c.mobile = ADO_CustomInfo->fieldText(QStringLiteral("Mobile"));
        c.fax = ADO_CustomInfo->fieldText(QStringLiteral("Fax"));
        // A customer whose id did not read back as positive is not indexed.
        if (c.id <= 0)
            return;
        // While the keys are still loading, the customer waits in m_savedHere until the loader's
        // finished handler adds it.
        if (!m_dupIndex)
            m_savedHere.push_back(c);
        else if (!m_dupIndex->contains(c.id))
            m_dupIndex->add(c);
    });
}

void TFrm_CustomInfo::RzLst_DuplicateClick(qint64 id, const QString &name)
{
    // The operator is asked only when the input differs from the baseline. Any answer but Yes
    // keeps the dialog open.
    if (InputState() != m_savedState
        && MsgBox(this, QStringLiteral("输入的内容还没有保存。放弃这些内容，打开客户“%1”吗？").arg(name),
                  QStringLiteral("提示"), QMessageBox::Information, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
               != QMessageBox::Yes)
        return;
    // The chosen id is left in sOpenCustomID as text, and the dialog closes.
    sOpenCustomID = QString::number(id);
    close();
}
