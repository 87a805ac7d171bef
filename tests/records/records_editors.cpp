// The six record editors, each opened from its tab of the customer manager
// as the operator opens it, checked by what reaches the database, on the
// database file and on a server (team mode).  One table of cases covers the
// editors where they share a shape.

#include "DM.h"
#include "Db.h"
#include "GuiFixture.h"
#include "RecordEditor.h"
#include "RecordSet.h"
#include "TestRegistry.h"
#include "Ut_CustomManage.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLocale>
#include <QMimeData>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>

namespace {

// Exercises the six detail-record editors of the customer manager through their own controls, and
// checks what they write by reading the database directly. kinds() describes each tab by its
// index, from 0 (follow-up) to 5 (complaint): its table, its header, the text and memo columns the
// conflict cases change, and its date pickers. seed(), stored() and rowCount() use that
// description to write rows by hand and to read them back as 'column=value' strings. init gives
// every case a fresh Session that holds the one customer kCode, plus a ManagerHost whose manager
// opens the editors. Cases open an editor with withDetailEditor or withModal, fill it through
// enter(), and answer or record message boxes with BoxRecorder. The customer's code and name both
// carry an apostrophe.
const QString kCode = QStringLiteral("C'01");
// The name the editors show, disabled, for the customer; opensANewRecord compares it.
const QString kCustomer = QStringLiteral("O'Brien 贸易");
// The operator name of every session. A record added through an editor stores it in OperMan, and
// addingAndChanging checks that it stays there after another operator changes the row.
const QString kEntered = QStringLiteral("赵录入");
// Text that would break a statement made by plain concatenation.
const QString kOdd = QStringLiteral("O'Brien \"引号\" \\ %_ ;-- ') or 1=1 😀");
// The exact question of the conflict case. changedRecord compares it, then follows each answer:
// Yes rereads the row, No overwrites it, and Cancel keeps the editor open.
const QString kChangedQuestion = QStringLiteral("该记录已被其他操作员修改。\n\n"
                                                "是：重新读取该记录，放弃你的修改；\n"
                                                "否：用你的修改覆盖对方的修改；\n"
                                                "取消：返回继续编辑。");

// What each tab's editor is, and how a row of its table is made by hand.
struct Kind {
    // The data-row tag that every table-driven case gives this kind.
    const char *name;
    const char *table;
    // The exact text expected in the editor's Label1.
    const char *header;
    // The control and column that the conflict cases change, on both sides.
    const char *textControl;
    const char *textColumn;
    const char *remarkColumn;  // the memo's column
    QStringList dateColumns;   // every date column
    QStringList datePickers;   // their pickers, in the same order
    QStringList optionalDates; // pickers that a new record leaves without a date
    QString seedColumns;       // a hand-made row: its columns ...
    QString seedValues;        // ... and values, dates as %1, %2, ...
};

// Built once, on the first call. The list order is the tab index used everywhere (kind(tab), the
// SaveCase tab numbers, the literal 2 and 3 for quote and trade), so the rows keep this order.
// Contact's only date is optional, which is why mainDateCannotBeCleared leaves tab 1 out.
const QList<Kind> &kinds()
{
    // clang-format off: one row of the table per case
    static const QList<Kind> all = {
        {"follow-up",
         "T_CustomFollow",
         "业务跟进情况",
         "RzEd_Topic",
         "FollowTopic",
         "FollowRemark",
         {"FollowDate"},
         {"RzDTP"},
         {},
         "FollowDate,FollowTopic,FollowMan,FollowStyle,Customer,FollowRemark",
         "%1,'旧主题','李娜','电话','陈经理','旧描述'"},
        {"contact",
         "T_CustomLinkMan",
         "客户联系人信息管理",
         "RzEd_LinkMan",
         "linkMan",
         "Remark",
         {"birthday"},
         {"RzDTP_Birthday"},
         {"RzDTP_Birthday"},
         "linkMan,sex,birthday,ifMainLink,BelongDept,job,officeTel,Moible,homeTel,EMail,Address,PersonLike,ifWork,"
         "Remark",
         "'陈经理','男',%1,1,'采购部','部门经理','010-1','139','020-2','c@d.cn','北京','钓鱼',1,'旧信息'"},
        {"quote",
         "T_CustomGoodsOffer",
         "产品报价情况",
         "RzEd_GG",
         "norm",
         "Remark",
         {"OfferDate"},
         {"RzDTP"},
         {},
         "OfferDate,OfferGoods,norm,model,price,OfferCount,OfferMan,Remark",
         "%1,'服务器','旧规格','X1',100.5,2,'刘洋','旧备注'"},
        {"trade",
         "T_CustomBuyGoods",
         "产品交易情况",
         "RzEd_GG",
         "norm",
         "Remark",
         {"BuyDate", "FromDate", "endDate"},
         {"RzDTP", "RzDTP_From", "RzDTP_End"},
         {"RzDTP_From", "RzDTP_End"},
         "BuyDate,BuyGoods,norm,model,price,RunExpenses,OpenTicket,PayInfo,FromDate,endDate,BuyCount,Chief,Remark",
         "%1,'办公电脑','旧规格','X2',4999,30,'已开票','已付清',%2,%3,3,'张伟','旧备注'"},
        {"return visit",
         "T_CustomReturnCall",
         "售后回访记录",
         "RzEd_Topic",
         "RCContent",
         "RCResult",
         {"RCDate"},
         {"RzDTP"},
         {},
         "RCDate,RCContent,RCMan,RCResult",
         "%1,'旧回访','王强','满意'"},
        {"complaint",
         "T_CustomTell",
         "客户投诉信息",
         "RzEd_Topic",
         "TellContent",
         "DoResult",
         {"TellDate", "DoDate"},
         {"RzDTP", "RzDTP_CLRQ"},
         {"RzDTP_CLRQ"},
         "TellDate,EnterTainer,TellContent,DoResult,DoDate,DoMan",
         "%1,'李娜','旧投诉','旧结果',%2,'张伟'"},
    };
    // clang-format on
    return all;
}

// One thing the operator does to a control: types into an edit or memo,
// picks (or types) in a drop-down, ticks a check box, gives a date (a null
// date clears an optional picker with its check box).
struct Entry {
    QString control;
    // A QDate for a picker, a bool for a check box, and text otherwise. enter() decides by the
    // widget's type, not by the variant's, and an invalid QDate means 'no date'.
    QVariant value;
};
using Entries = QList<Entry>;
// Stored columns as "column=value" ("column=NULL" for NULL).
using Stored = QStringList;
// Controls as "control=shown text" (see shownText).
using Shown = QStringList;

// Adding a record, then changing it.
struct SaveCase {
    int tab;
    QString name;
    Entries add;
    // Checked through storedAs, so only the columns named here are compared.
    Stored added;
    Shown shownForChange;
    Entries change;
    Stored changed;
};

// findChild searches the whole editor by object name. A wrong name only logs a warning and returns
// null; it does not fail the case at that point.
QWidget *control(QWidget *editor, const QString &name)
{
    auto *w = editor->findChild<QWidget *>(name);
    if (!w)
        qWarning("no control %s", qPrintable(name));
    return w;
}

void clickCheckBox(QCheckBox *box)
{
    // On its indicator: a wide box does not react to clicks beyond its text.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
}

// The picker branch comes first. An invalid date unticks the picker only when it holds a date. A
// valid date first ticks the picker if it is unticked, then sets the date, so the same entry works
// on a fresh picker and on a dated one.
void enter(QWidget *editor, const Entry &entry)
{
    QWidget *w = control(editor, entry.control);
    if (auto *picker = qobject_cast<DatePicker *>(w)) {
        if (!entry.value.toDate().isValid()) {
            if (picker->isDateSet())
                clickCheckBox(picker->checkBox());
        } else {
            if (!picker->isDateSet())
                clickCheckBox(picker->checkBox());
            picker->setDate(entry.value.toDate());
        }
    } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
        // pick() is tried first. When the text is not among the items (a name outside the
        // dictionary, or text with blanks round it), the text is typed into the combo's line edit
        // instead.
        if (!pick(combo, entry.value.toString()))
            typeText(combo->lineEdit(), entry.value.toString());
    } else if (auto *box = qobject_cast<QCheckBox *>(w)) {
        // Clicked only when the state differs, so an entry names the wanted state rather than a
        // toggle.
        if (box->isChecked() != entry.value.toBool())
            clickCheckBox(box);
    } else if (entry.value.toString().isEmpty()) {
        // Selected and deleted, as the operator empties an edit.
        w->setFocus();
        if (auto *edit = qobject_cast<QLineEdit *>(w))
            edit->selectAll();
        else if (auto *memo = qobject_cast<QPlainTextEdit *>(w))
            memo->selectAll();
        QTest::keyClick(w, Qt::Key_Delete);
    } else {
        typeText(w, entry.value.toString());
    }
}

// Reads each control named to the left of an expected 'control=text' entry and rebuilds the entry
// from what that control shows, ignoring the expected text. For example, 'RzDTP=2026-03-15' yields
// 'RzDTP=' plus the picker's shownText, so a failed compare lists each control that differs.
Shown shownIn(QWidget *editor, const Shown &expected)
{
    Shown out;
    for (const QString &e : expected) {
        const QString name = e.section(QLatin1Char('='), 0, 0);
        out << name + QLatin1Char('=') + shownText(control(editor, name));
    }
    return out;
}

QDate d(int y, int m, int day)
{
    return QDate(y, m, day);
}

// Taken once, at start-up. New-record dates and the Up-key check are compared against it.
const QDate kToday = QDate::currentDate();

} // namespace

// Each slot runs once per storage row. init skips the two window-only slots on a server. Every
// other case starts from one customer and no detail rows, so row counts of 0 and 1 are meaningful.
class TestRecordEditors : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session;
    std::unique_ptr<ManagerHost> host;
    // The manager window, taken from host; init checks that its current customer is kCode.
    TFrm_CustomManage *m = nullptr;

    // tab must be 0 to 5, a position in kinds().
    const Kind &kind(int tab) const { return kinds().at(tab); }

    // The stored columns of one row.
    Stored stored(int tab, const QString &id, const QStringList &columns) const
    {
        // Reads through a connection of its own, opened from the folder's connection string, not
        // through the window's queries. The ID is bound; the column and table names are spliced
        // into the text.
        db::PrivateConnection c(session->folder.connStr());
        QSqlQuery q = db::exec(c.db(),
                               QStringLiteral("select %1 from %2 where ID=?")
                                   .arg(columns.join(QLatin1Char(',')), QLatin1String(kind(tab).table)),
                               {id});
        Stored out;
        // A missing row gives a single '(no row ID)' entry, which fails any compare against
        // expected columns and names the row.
        if (!q.next())
            return {QStringLiteral("(no row %1)").arg(id)};
        for (int i = 0; i < columns.size(); ++i) {
            const QVariant v = q.value(i);
            // NULL reads as 'NULL'. Doubles are written in fixed notation with the fewest digits
            // that keep the value: 25000000 stays '25000000' instead of an exponent form, 100.5
            // stays '100.5', and 1e308 comes out as '1' followed by 308 zeros, the text
            // numericInput typed.
            const QString text = q.isNull(i) ? QStringLiteral("NULL")
                                 : v.typeId() == QMetaType::Double
                                     ? QString::number(v.toDouble(), 'f', QLocale::FloatingPointShortest)
                                     : v.toString();
            out << columns[i] + QLatin1Char('=') + text;
        }
        return out;
    }
    // The stored values of the columns that `expected` names.
    Stored storedAs(int tab, const QString &id, const Stored &expected) const
    {
        QStringList columns;
        // The column name is taken up to the first '=', so values that hold '=' (kOdd does) still
        // name the right column.
        for (const QString &e : expected)
            columns << e.section(QLatin1Char('='), 0, 0);
        return stored(tab, id, columns);
    }
    int rowCount(int tab) const
    {
        // Counts the whole table; the cases expect 0 or 1 because each session starts without
        // detail rows.
        return session->folder.scalar(QStringLiteral("select count(*) from ") + QLatin1String(kind(tab).table)).toInt();
    }
    QString lastId(int tab) const
    {
        // The highest ID, taken as the newest row. It is returned as text, to compare with
        // sRecordID and with the list's ID field.
        return session->folder.scalar(QStringLiteral("select max(ID) from ") + QLatin1String(kind(tab).table))
            .toString();
    }

    // Makes a row by hand (as another program or an older version would),
    // with the given dates (a null date stores NULL); returns its ID.
    QString seed(int tab, const QList<QDate> &dates)
    {
        const Kind &k = kind(tab);
        QString values = k.seedValues;
        for (int i = 0; i < k.dateColumns.size(); ++i) {
            // value(i) gives a null date past the list's end, so missing dates store NULL. Each
            // arg() fills the lowest placeholder left, so %1, %2 and %3 go to the date columns in
            // order. With the default dates, trade gets '2026-01-05', '2026-01-06' and
            // '2026-01-07' for BuyDate, FromDate and endDate.
            const QDate date = dates.value(i);
            values = values.arg(date.isValid() ? QLatin1Char('\'') + date.toString(QStringLiteral("yyyy-MM-dd"))
                                                     + QLatin1Char('\'')
                                               : QStringLiteral("NULL"));
        }
        // The code is bound as a parameter because it holds an apostrophe. OperMan and InputDate
        // are fixed values, so changedRecord can check that a save keeps them.
        session->folder.exec(QStringLiteral("insert into %1(CustomCode,%2,OperMan,InputDate) values(?,%3,'钱录入',"
                                            "'2026-01-05 09:00:00')")
                                 .arg(QLatin1String(k.table), k.seedColumns, values),
                             {kCode});
        return lastId(tab);
    }
    // Kinds with fewer date columns use only the first dates. The main date 2026-01-05 is what
    // mainDateCannotBeCleared expects a change to keep.
    QString seed(int tab) { return seed(tab, {d(2026, 1, 5), d(2026, 1, 6), d(2026, 1, 7)}); }

    // One case per tab, in tab order. Across them, a drop-down left alone stores its placeholder
    // text, an untouched optional date stores NULL, a count or expense left empty stores 0, and an
    // unticked box stores 0. Which texts are trimmed differs by editor and field: the follow-up
    // topic keeps its blanks, for example, while the follow-up customer is trimmed.
    static QList<SaveCase> saveCases()
    {
        // kOdd goes into a field of every case (on the complaint, only in the change) and must
        // come back unchanged, newline and quotes included.
        return {
            {0,
             "follow-up",
             {{"RzEd_Topic", "  O'Brien 的需求  "},
              {"RzEd_custom", "  周总 "},
              {"RzDTP", d(2026, 3, 15)},
              {"RzCmb_YWY", "王强"},
              {"RzMm_Remark", QString("第一行\n" + kOdd)}},
             {"FollowDate=2026-03-15", "FollowTopic=  O'Brien 的需求  ", "FollowMan=王强", "FollowStyle=-选择方式-",
              "Customer=周总", "FollowRemark=第一行\n" + kOdd},
             // "修改" hands the list's row over trimmed.
             {"RzEd_Topic=O'Brien 的需求", "RzEd_custom=周总", "RzDTP=2026-03-15", "RzCmb_YWY=王强",
              "RzCmb_QTFS=-选择方式-", "RzMm_Remark=第一行\n" + kOdd},
             {{"RzEd_Topic", " 新主题 "},
              {"RzEd_custom", " 李四 "},
              {"RzCmb_QTFS", "电话"},
              {"RzCmb_YWY", "外聘的 D'Arcy"},
              {"RzDTP", d(2026, 3, 16)}},
             {"FollowDate=2026-03-16", "FollowTopic= 新主题 ", "FollowMan=外聘的 D'Arcy", "FollowStyle=电话",
              "Customer=李四", "FollowRemark=第一行\n" + kOdd}},

            {1,
             "contact",
             {{"RzEd_LinkMan", "  张 三  "},
              {"RzChk_Main", true},
              {"RzCmb_Sex", "女"},
              {"RzCmb_ZW", "会计"},
              {"RzEd_OfficeTel", "010-1234'5"},
              {"RzEd_Mobile", kOdd},
              {"RzEd_EMail", "a@b.cn"},
              {"RzEd_Address", "北京市 \"东城区\""},
              {"RzEd_GRAH", "  读书  "},
              {"RzMemo_QTXX", "  第一行\n第二行  \n"}},
             {"linkMan=张 三", "sex=女", "birthday=NULL", "ifMainLink=1", "BelongDept=-选择部门-", "job=会计",
              "officeTel=010-1234'5", "Moible=" + kOdd, "homeTel=", "EMail=a@b.cn", "Address=北京市 \"东城区\"",
              "PersonLike=  读书  ", "ifWork=0", "Remark=  第一行\n第二行  \n"},
             {"RzEd_LinkMan=张 三", "RzChk_Main=ticked", "RzCmb_Sex=女", "RzDTP_Birthday=(无日期)",
              "RzCmb_Dept=-选择部门-", "RzCmb_ZW=会计", "RzEd_Mobile=" + kOdd, "RzChk_ifJob=unticked",
              "RzEd_GRAH=  读书  ", "RzMemo_QTXX=  第一行\n第二行  \n"},
             {{"RzEd_LinkMan", " 张三丰 "},
              {"RzChk_Main", false},
              {"RzChk_ifJob", true},
              {"RzCmb_Sex", "男"},
              {"RzDTP_Birthday", d(1980, 2, 29)},
              {"RzCmb_Dept", "采购部"},
              {"RzEd_HomeTel", "(020) 8888"},
              {"RzMemo_QTXX", "  第一行\n第二行 改  \n"}},
             // The other information, changed, loses its surrounding blanks.
             {"linkMan=张三丰", "sex=男", "birthday=1980-02-29", "ifMainLink=0", "BelongDept=采购部", "job=会计",
              "officeTel=010-1234'5", "Moible=" + kOdd, "homeTel=(020) 8888", "EMail=a@b.cn",
              "Address=北京市 \"东城区\"", "PersonLike=  读书  ", "ifWork=1", "Remark=第一行\n第二行 改"}},

            {2,
             "quote",
             {{"RzCmb_Goods", "服务器"},
              {"RzDTP", d(2026, 3, 15)},
              {"RzEd_GG", "2U 机架式"},
              {"RzEd_XH", kOdd},
              {"RzEd_Price", "12345.678"},
              {"RzMm_Remark", "  备注  "}},
             {"OfferDate=2026-03-15", "OfferGoods=服务器", "norm=2U 机架式", "model=" + kOdd, "price=12345.678",
              "OfferCount=0", "OfferMan=-选择人员-", "Remark=  备注  "},
             {"RzCmb_Goods=服务器", "RzDTP=2026-03-15", "RzEd_XH=" + kOdd, "RzEd_Price=12345.678", "RzEd_count=0",
              "RzCmb_YWY=-选择人员-", "RzMm_Remark=  备注  "},
             {{"RzCmb_Goods", "定制产品 'A'"}, {"RzEd_Price", "0.5"}, {"RzEd_count", "3"}, {"RzCmb_YWY", "刘洋"}},
             {"OfferDate=2026-03-15", "OfferGoods=定制产品 'A'", "norm=2U 机架式", "model=" + kOdd, "price=0.5",
              "OfferCount=3", "OfferMan=刘洋", "Remark=  备注  "}},

            {3,
             "trade",
             {{"RzCmb_Goods", "办公电脑"},
              {"RzDTP", d(2026, 3, 15)},
              {"RzEd_GG", "i7"},
              {"RzEd_XH", "T-1"},
              {"RzEd_Price", "4999.9"},
              {"RzEd_count", "2"},
              {"RzCmb_YWY", "张伟"},
              {"RzEd_Pictket", "已开票 'A'"},
              {"RzEd_Pay", kOdd},
              {"RzMm_Remark", "送货上门\n安装"}},
             {"BuyDate=2026-03-15", "BuyGoods=办公电脑", "norm=i7", "model=T-1", "price=4999.9", "RunExpenses=0",
              "OpenTicket=已开票 'A'", "PayInfo=" + kOdd, "FromDate=NULL", "endDate=NULL", "BuyCount=2", "Chief=张伟",
              "Remark=送货上门\n安装"},
             {"RzCmb_Goods=办公电脑", "RzDTP=2026-03-15", "RzDTP_From=(无日期)", "RzDTP_End=(无日期)",
              "RzEd_Price=4999.9", "RzEd_FY=0", "RzEd_Pay=" + kOdd},
             {{"RzDTP_From", d(2026, 3, 20)},
              {"RzEd_FY", "150.25"},
              {"RzCmb_YWY", "临时工"},
              {"RzCmb_Goods", "  服务器  "}},
             {"BuyDate=2026-03-15", "BuyGoods=  服务器  ", "norm=i7", "model=T-1", "price=4999.9", "RunExpenses=150.25",
              "OpenTicket=已开票 'A'", "PayInfo=" + kOdd, "FromDate=2026-03-20", "endDate=NULL", "BuyCount=2",
              "Chief=临时工", "Remark=送货上门\n安装"}},

            {4,
             "return visit",
             {{"RzEd_Topic", "  回访 'A'  "}, {"RzDTP", d(2026, 3, 15)}, {"RzMm_Remark", kOdd}},
             {"RCDate=2026-03-15", "RCContent=  回访 'A'  ", "RCMan=-选择业务员-", "RCResult=" + kOdd},
             {"RzEd_Topic=  回访 'A'  ", "RzDTP=2026-03-15", "RzCmb_YWY=-选择业务员-", "RzMm_Remark=" + kOdd},
             {{"RzEd_Topic", " 二次回访 "}, {"RzCmb_YWY", "李娜"}},
             {"RCDate=2026-03-15", "RCContent= 二次回访 ", "RCMan=李娜", "RCResult=" + kOdd}},

            {5,
             "complaint",
             {{"RzEd_Topic", "  投诉 \"质量\"  "},
              {"RzDTP", d(2026, 3, 15)},
              {"RzCmb_YWY", "李娜"},
              {"RzMm_Remark", "  已处理 'ok'  "}},
             // Topic and result are trimmed when a complaint is added ...
             {"TellDate=2026-03-15", "EnterTainer=李娜", "TellContent=投诉 \"质量\"", "DoResult=已处理 'ok'",
              "DoDate=NULL", "DoMan=-选择处理人-"},
             {"RzEd_Topic=投诉 \"质量\"", "RzDTP=2026-03-15", "RzCmb_YWY=李娜", "RzDTP_CLRQ=(无日期)",
              "RzCmb_CLRY=-选择处理人-", "RzMm_Remark=已处理 'ok'"},
             {{"RzEd_Topic", " 再投诉 "},
              {"RzMm_Remark", QString(" " + kOdd + " ")},
              {"RzDTP_CLRQ", d(2026, 3, 16)},
              {"RzCmb_CLRY", "王强"}},
             // ... and kept as typed when one is changed.
             {"TellDate=2026-03-15", "EnterTainer=李娜", "TellContent= 再投诉 ", "DoResult= " + kOdd + " ",
              "DoDate=2026-03-16", "DoMan=王强"}},
        };
    }

private slots:
    // Every case runs on the database file and on a server (team mode).
    void initTestCase_data() { addStorageRows(); }
    // The skip comes before the session is made, so a skipped case builds nothing.
    void init()
    {
        // The window alone: the same whatever the storage.
        if (storageOfGlobalRow() == TestFolder::Server
            && QByteArrayList{"tabOrder", "numericEditing"}.contains(QTest::currentTestFunction()))
            QSKIP("nothing here reaches the database");
        session = std::make_unique<Session>(kEntered, storageOfGlobalRow());
        session->folder.addCustomer(kCode, kCustomer);
        host = std::make_unique<ManagerHost>();
        m = host->manager;
        // The only customer is current when the manager opens, so every editor below works for
        // kCode.
        QCOMPARE(m->sCurCustomCode, kCode);
    }
    void cleanup()
    {
        host.reset();
        session.reset();
    }

    // One dictionary kind can feed drop-downs with different placeholders, as D_YWY does for the
    // complaint's two lists.
    void opensANewRecord_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QStringList>("lists"); // drop-down|its placeholder|its dictionary kind
        QTest::newRow("follow-up") << 0 << QStringList{"RzCmb_YWY|-选择业务员-|D_YWY", "RzCmb_QTFS|-选择方式-|D_QTFS"};
        QTest::newRow("contact") << 1 << QStringList{"RzCmb_Dept|-选择部门-|D_DWBM", "RzCmb_ZW|-选择职务-|D_ZW"};
        QTest::newRow("quote") << 2 << QStringList{"RzCmb_Goods|-选择商品-|D_SPMC", "RzCmb_YWY|-选择人员-|D_YWY"};
        QTest::newRow("trade") << 3 << QStringList{"RzCmb_Goods|-选择商品-|D_SPMC", "RzCmb_YWY|-选择人员-|D_YWY"};
        QTest::newRow("return visit") << 4 << QStringList{"RzCmb_YWY|-选择业务员-|D_YWY"};
        QTest::newRow("complaint") << 5 << QStringList{"RzCmb_YWY|-选择接待人-|D_YWY", "RzCmb_CLRY|-选择处理人-|D_YWY"};
    }
    // The header names the editor, the title bar shows nothing, the main
    // date starts at today and cannot be cleared (no check box), the
    // optional dates start without a date.
    void opensANewRecord()
    {
        QFETCH(int, tab);
        QFETCH(QStringList, lists);
        const Kind &k = kind(tab);
        showDetailTab(m, tab);
        // Kept to show, after the editor has gone, that opening it left the manager's list query
        // as it was.
        const QString list = m->detailQuery(tab)->sql();
        QVERIFY(withDetailEditor(m, tab, m->RzBit_Add, [&](RecordEditor *e) {
            QCOMPARE(e->windowTitle(), QString(" "));
            QCOMPARE(e->Label1->text(), QString::fromUtf8(k.header));
            QCOMPARE(e->RzEd_CustomName->text(), kCustomer);
            QVERIFY(!e->RzEd_CustomName->isEnabled());
            QVERIFY(e->ifAdd);
            QCOMPARE(e->sCustomCode, kCode);
            // The editor is handed the list's query text.
            QCOMPARE(e->sListSQL, m->detailQuery(tab)->sql());
            for (const QString &p : k.datePickers) {
                auto *picker = qobject_cast<DatePicker *>(control(e, p));
                QVERIFY(picker);
                if (k.optionalDates.contains(p)) {
                    QVERIFY2(picker->checkBox() && picker->checkBox()->isVisible(), qPrintable(p));
                    QVERIFY2(!picker->isDateSet(), qPrintable(p));
                    QVERIFY(!picker->checkBox()->isChecked());
                } else {
                    // A main date picker has no check box at all, and it starts at today.
                    QVERIFY2(!picker->checkBox(), qPrintable(p));
                    QVERIFY(picker->isDateSet());
                    QCOMPARE(picker->date(), kToday);
                }
            }
            for (const QString &list : lists) {
                const QStringList parts = list.split('|');
                auto *combo = qobject_cast<DropDown *>(control(e, parts[0]));
                QCOMPARE(combo->currentText(), parts[1]);
                // The placeholder is the first item and carries the value '0'.
                QCOMPARE(combo->valueAt(0), QString("0"));
                QStringList expected{parts[1]};
                // Expected items are the placeholder followed by that dictionary kind's names, in
                // ID order.
                for (const QString &row :
                     session->folder.rows("select DictName from D_Dict where DictKind=? order by ID", {parts[2]}))
                    expected << row;
                QCOMPARE(items(combo), expected);
            }
            if (tab == 1) {
                auto *sex = qobject_cast<DropDown *>(control(e, "RzCmb_Sex"));
                // The contact's sex list is fixed to two items and starts with nothing chosen.
                QCOMPARE(items(sex), (QStringList{"男", "女"}));
                QCOMPARE(sex->currentText(), QString());
            }
        }));
        QCOMPARE(m->detailQuery(tab)->sql(), list);
    }

    void addingAndChanging_data()
    {
        QTest::addColumn<int>("index");
        const QList<SaveCase> cases = saveCases();
        // Each row carries only an index; the case rebuilds saveCases() and takes its entry.
        for (int i = 0; i < cases.size(); ++i)
            QTest::newRow(qPrintable(cases[i].name)) << i;
    }
    // "增加" stores what was entered, column by column; "修改" shows the
    // stored row, stores the change and keeps who entered it and when.
    void addingAndChanging()
    {
        QFETCH(int, index);
        const SaveCase c = saveCases().at(index);
        const int tab = c.tab;
        showDetailTab(m, tab);
        const QString list = m->detailQuery(tab)->sql();
        QVERIFY(withDetailEditor(m, tab, m->RzBit_Add, [&](RecordEditor *e) {
            // Entries are made in list order, the way the operator fills the form.
            for (const Entry &entry : c.add)
                enter(e, entry);
            BoxRecorder boxes; // a save shows nothing
            QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
            QVERIFY(!e->isVisible());
        }));
        // Exactly one row, so the save inserted once.
        QCOMPARE(rowCount(tab), 1);
        const QString id = lastId(tab);
        QCOMPARE(storedAs(tab, id, c.added), c.added);
        QCOMPARE(stored(tab, id, {"CustomCode", "OperMan"}), (Stored{"CustomCode=" + kCode, "OperMan=" + kEntered}));
        // InputDate is read without an ID because the table holds only this one row.
        const QString entered =
            session->folder.scalar(QStringLiteral("select InputDate from ") + kind(tab).table).toString();
        // The stamp must parse as 'yyyy-MM-dd HH:mm:ss' and lie within a minute of the current
        // time.
        QVERIFY2(qAbs(QDateTime::fromString(entered, "yyyy-MM-dd HH:mm:ss").secsTo(QDateTime::currentDateTime())) < 60,
                 qPrintable(entered));
        // The list shows the new row, on its own query.
        QCOMPARE(m->detailQuery(tab)->sql(), list);
        // The list shows the new row alone. That row is the current one, which '修改' opens below.
        QCOMPARE(fieldValues(m->detailQuery(tab), "ID"), QStringList{id});

        // The global operator name changes before the edit. The checks after the change require
        // OperMan and InputDate to keep the first operator's name and the stamp of the add.
        sUserName = QStringLiteral("孙修改"); // another operator changes it
        QVERIFY(withModal<RecordEditor>([&] { QTest::mouseClick(m->RzBit_Modi, Qt::LeftButton); },
                                        [&](RecordEditor *e) {
                                            QVERIFY(!e->ifAdd);
                                            QCOMPARE(e->sRecordID, id);
                                            QCOMPARE(e->windowTitle(), QString(" "));
                                            // shownForChange names only some controls; the others
                                            // are not checked here.
                                            QCOMPARE(shownIn(e, c.shownForChange), c.shownForChange);
                                            for (const Entry &entry : c.change)
                                                enter(e, entry);
                                            QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
                                            QVERIFY(!e->isVisible());
                                        }));
        QCOMPARE(rowCount(tab), 1);
        QCOMPARE(storedAs(tab, id, c.changed), c.changed);
        QCOMPARE(stored(tab, id, {"CustomCode", "OperMan", "InputDate"}),
                 (Stored{"CustomCode=" + kCode, "OperMan=" + kEntered, "InputDate=" + entered}));
        QCOMPARE(m->detailQuery(tab)->sql(), list);
    }

    // 'how' chooses the path the text takes into the edit. 'typed' goes through enter(); 'set'
    // calls setText; 'insert' clears the edit and calls insert; 'paste' pastes the clipboard over
    // a full selection. The last three do not go through key presses, so the save itself has to
    // refuse the text. Rows whose adding is false change the seeded row.
    void refusals_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("adding");
        QTest::addColumn<QString>("controlName");
        QTest::addColumn<QString>("how"); // typed, set, insert, paste
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("message");
        const QString topic = "跟进主题不能为空！";
        QTest::newRow("follow-up: blank topic") << 0 << true << "RzEd_Topic"
                                                << "typed"
                                                << " \t  " << topic;
        QTest::newRow("follow-up: topic blanked") << 0 << false << "RzEd_Topic"
                                                  << "typed"
                                                  << "  " << topic;
        QTest::newRow("return visit: blank topic") << 4 << true << "RzEd_Topic"
                                                   << "typed"
                                                   << "   " << topic;
        QTest::newRow("complaint: blank topic") << 5 << true << "RzEd_Topic"
                                                << "typed"
                                                << "   " << topic;
        QTest::newRow("complaint: topic blanked") << 5 << false << "RzEd_Topic"
                                                  << "typed"
                                                  << "" << topic;
        QTest::newRow("contact: blank name") << 1 << true << "RzEd_LinkMan"
                                             << "typed"
                                             << "   "
                                             << "联系人不能为空！";
        QTest::newRow("contact: name blanked") << 1 << false << "RzEd_LinkMan"
                                               << "typed"
                                               << " "
                                               << "联系人不能为空！";
        const QString goods = "请选择一件商品！";
        QTest::newRow("quote: product left at its placeholder") << 2 << true << "RzCmb_Goods"
                                                                << "typed"
                                                                << "-选择商品-" << goods;
        QTest::newRow("quote: placeholder with blanks") << 2 << true << "RzCmb_Goods"
                                                        << "typed"
                                                        << "  -选择商品- " << goods;
        QTest::newRow("trade: product left at its placeholder") << 3 << true << "RzCmb_Goods"
                                                                << "typed"
                                                                << "-选择商品-" << goods;
        QTest::newRow("trade: placeholder picked on a change") << 3 << false << "RzCmb_Goods"
                                                               << "typed"
                                                               << "-选择商品-" << goods;
        // The numeric message names its field. Each set, inserted or pasted text below breaks one
        // rule: a comma, letters, a fourth decimal, an exponent, a sign, a leading blank, a second
        // point, or statement text.
        auto number = [](const char *label) {
            return QString("“%1”只能填写数字（最多三位小数），请重新输入！").arg(QString::fromUtf8(label));
        };
        QTest::newRow("quote: price set as text") << 2 << true << "RzEd_Price"
                                                  << "set"
                                                  << "12,5" << number("单价");
        QTest::newRow("quote: count inserted") << 2 << true << "RzEd_count"
                                               << "insert"
                                               << "三个" << number("数量");
        QTest::newRow("quote: price pasted on a change") << 2 << false << "RzEd_Price"
                                                         << "paste"
                                                         << "1.2345" << number("单价");
        QTest::newRow("trade: price pasted") << 3 << true << "RzEd_Price"
                                             << "paste"
                                             << "1e3" << number("单价");
        QTest::newRow("trade: count pasted") << 3 << true << "RzEd_count"
                                             << "paste"
                                             << "-2" << number("数量");
        QTest::newRow("trade: expenses pasted") << 3 << true << "RzEd_FY"
                                                << "paste"
                                                << " 15" << number("业务费用");
        QTest::newRow("trade: expenses set on a change") << 3 << false << "RzEd_FY"
                                                         << "set"
                                                         << "1.2.3" << number("业务费用");
        QTest::newRow("trade: statement text pasted") << 3 << true << "RzEd_count"
                                                      << "paste"
                                                      << "1,CustomCode=1" << number("数量");
        // Digits the keys let through, but more than a number column holds.
        QTest::newRow("quote: price of 400 digits") << 2 << true << "RzEd_Price"
                                                    << "insert" << QString(400, '9') << number("单价");
        // '1' followed by 309 zeros is 1e309, beyond the largest double (about 1.8e308).
        // numericInput, by contrast, stores 1e308.
        QTest::newRow("trade: expenses of 310 digits on a change")
            << 3 << false << "RzEd_FY"
            << "paste"
            << "1" + QString(309, '0') + ".5" << number("业务费用");
    }
    // A refused input says why (captioned "提示", information icon), writes
    // nothing and leaves the editor open with what was entered.
    void refusals()
    {
        QFETCH(int, tab);
        QFETCH(bool, adding);
        QFETCH(QString, controlName);
        QFETCH(QString, how);
        QFETCH(QString, input);
        QFETCH(QString, message);
        const QString id = seed(tab);
        // Seeded first, so a change has a row to open and the list is not empty. 'before' records
        // what no refused save may touch.
        const Stored before = stored(tab, id, QStringList{kind(tab).textColumn, "OperMan", "InputDate"});
        BoxRecorder boxes;
        // Ok dismisses the refusal box.
        boxes.answer(QMessageBox::Ok);
        QVERIFY(withDetailEditor(m, tab, adding ? m->RzBit_Add : m->RzBit_Modi, [&](RecordEditor *e) {
            // Everything else fine, so that the refusal is this input's.
            if (tab == 2 || tab == 3)
                enter(e, {"RzCmb_Goods", "服务器"});
            QWidget *w = control(e, controlName);
            auto *edit = qobject_cast<QLineEdit *>(w);
            if (how == "typed") {
                enter(e, {controlName, input});
            } else if (how == "set") {
                edit->setText(input);
            } else if (how == "insert") {
                edit->clear();
                edit->insert(input);
            } else {
                QApplication::clipboard()->setText(input);
                edit->selectAll();
                edit->paste();
            }
            // Read after the input has arrived, so the compare after saving shows that the refusal
            // left the text as it was.
            const QString entered = shownText(w);
            QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
            QVERIFY(e->isVisible());
            QCOMPARE(shownText(w), entered);
        }));
        // Exactly one box, recorded as 'caption|text'.
        QCOMPARE(boxes.seen(), QStringList{"提示|" + message});
        QCOMPARE(boxes.calls().at(0).icon, QMessageBox::Information);
        QCOMPARE(rowCount(tab), 1);
        QCOMPARE(stored(tab, id, QStringList{kind(tab).textColumn, "OperMan", "InputDate"}), before);
        // The list stays open on the one seeded row.
        QVERIFY(m->detailQuery(tab)->isOpen());
        QCOMPARE(fieldValues(m->detailQuery(tab), "ID"), QStringList{id});
    }

    void numericInput_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("controlName");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("how"); // keys, input method, drop
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("storedValue");
        const struct {
            int tab;
            const char *control;
            const char *column;
        } edits[] = {{2, "RzEd_Price", "price"},
                     {2, "RzEd_count", "OfferCount"},
                     {3, "RzEd_Price", "price"},
                     {3, "RzEd_count", "BuyCount"},
                     {3, "RzEd_FY", "RunExpenses"}};
        for (const auto &e : edits) {
            const QString row = QString("%1 %2: ").arg(kind(e.tab).name, e.control);
            // Each numeric edit gets the same three inputs. The keys '1a2.3.4567 ' keep 1, 2, the
            // first point and three decimals; the letter, the second point, the fourth and later
            // decimals and the blank are dropped, which gives '12.345'.
            QTest::newRow(qPrintable(row + "keys")) << e.tab << e.control << e.column << "keys"
                                                    << "1a2.3.4567 "
                                                    << "12.345"
                                                    << "12.345";
            // The full-width '２' is dropped, not converted, so '1２a3.4567' shows '13.456'.
            QTest::newRow(qPrintable(row + "input method")) << e.tab << e.control << e.column << "input method"
                                                            << "1２a3.4567"
                                                            << "13.456"
                                                            << "13.456";
            QTest::newRow(qPrintable(row + "drop")) << e.tab << e.control << e.column << "drop"
                                                    << "9x8.12345"
                                                    << "98.123"
                                                    << "98.123";
        }
        // A point with no digit before it is refused, so '.5' shows '5'.
        QTest::newRow("quote RzEd_Price: a point first") << 2 << "RzEd_Price"
                                                         << "price"
                                                         << "keys"
                                                         << ".5"
                                                         << "5"
                                                         << "5";
        QTest::newRow("trade RzEd_FY: blanks, minus and letters") << 3 << "RzEd_FY"
                                                                  << "RunExpenses"
                                                                  << "keys"
                                                                  << " -1 0e2"
                                                                  << "102"
                                                                  << "102";
        // Only the decimals are limited; seven digits before the point pass.
        QTest::newRow("trade RzEd_count: digits before the point unlimited") << 3 << "RzEd_count"
                                                                             << "BuyCount"
                                                                             << "input method"
                                                                             << "1234567.1"
                                                                             << "1234567.1"
                                                                             << "1234567.1";
        // A trailing point is shown as typed and stored as the whole number 5.
        QTest::newRow("quote RzEd_Price: a point last") << 2 << "RzEd_Price"
                                                        << "price"
                                                        << "keys"
                                                        << "5."
                                                        << "5."
                                                        << "5";
        // An empty numeric edit stores 0.
        QTest::newRow("quote RzEd_count: nothing") << 2 << "RzEd_count"
                                                   << "OfferCount"
                                                   << "keys"
                                                   << ""
                                                   << ""
                                                   << "0";
        // One key event that carries several characters is filtered character by character.
        QTest::newRow("trade RzEd_Price: several characters in one key") << 3 << "RzEd_Price"
                                                                         << "price"
                                                                         << "one key"
                                                                         << "7a.b8"
                                                                         << "7.8"
                                                                         << "7.8";
        const QString large = "1" + QString(308, '0'); // 1e308: still a number the column holds
        QTest::newRow("quote RzEd_Price: 309 digits") << 2 << "RzEd_Price"
                                                      << "price"
                                                      << "input method" << large << large << large;
    }
    // The numeric edits let through only what makes a number with up to
    // three decimals, however the characters arrive; the number is stored.
    void numericInput()
    {
        QFETCH(int, tab);
        QFETCH(QString, controlName);
        QFETCH(QString, column);
        QFETCH(QString, how);
        QFETCH(QString, input);
        QFETCH(QString, shown);
        QFETCH(QString, storedValue);
        QVERIFY(withDetailEditor(m, tab, m->RzBit_Add, [&](RecordEditor *e) {
            // Every row is a quote or a trade, and either needs a product before it saves.
            enter(e, {"RzCmb_Goods", "服务器"});
            auto *edit = qobject_cast<QLineEdit *>(control(e, controlName));
            edit->setFocus();
            if (how == "keys") {
                QTest::keyClicks(edit, input);
            } else if (how == "one key") {
                // Key_unknown plus text: the filter has only the event's text to go on.
                QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, input);
                QApplication::sendEvent(edit, &key);
            } else if (how == "input method") {
                QInputMethodEvent commit;
                commit.setCommitString(input);
                QApplication::sendEvent(edit, &commit);
            } else {
                QMimeData mime;
                mime.setText(input);
                const QPoint at = edit->rect().center();
                // The drop is sent only after an accepted drag-enter, as in a real drag, so the
                // edit's acceptance of a text drag is part of the case.
                QDragEnterEvent enterEvent(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(edit, &enterEvent);
                QVERIFY(enterEvent.isAccepted());
                QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(edit, &drop);
            }
            // The filtering is done as the text arrives, before any save.
            QCOMPARE(edit->text(), shown);
            BoxRecorder boxes;
            QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
            QVERIFY(!e->isVisible());
        }));
        QCOMPARE(stored(tab, lastId(tab), QStringList{column}), Stored{column + "=" + storedValue});
    }

    // Backspace passes; Ctrl+V does not paste; a typed key replaces the selection.
    void numericEditing()
    {
        // '77' would pass the filter, so unchanged text after Ctrl+V shows that the paste was
        // blocked, not filtered.
        QApplication::clipboard()->setText("77");
        QVERIFY(withDetailEditor(m, 2, m->RzBit_Add, [&](RecordEditor *e) {
            auto *edit = qobject_cast<QLineEdit *>(control(e, "RzEd_Price"));
            edit->setFocus();
            QTest::keyClicks(edit, "12.34");
            QTest::keyClick(edit, Qt::Key_Backspace);
            QCOMPARE(edit->text(), QString("12.3"));
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
            QCOMPARE(edit->text(), QString("12.3"));
            edit->selectAll();
            QTest::keyClicks(edit, "9");
            QCOMPARE(edit->text(), QString("9"));
            // Enter and Esc pass the filter and do nothing in the window.
            QTest::keyClick(edit, Qt::Key_Return);
            QTest::keyClick(edit, Qt::Key_Escape);
            QVERIFY(e->isVisible());
            QCOMPARE(edit->text(), QString("9"));
        }));
        // Neither Return nor Escape saved, so no quote row exists.
        QCOMPARE(rowCount(2), 0);
    }

    void storedNumbersKept_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QStringList>("numbers"); // column=value=shown in control
        QTest::newRow("quote") << 2 << QStringList{"price=1000000=RzEd_Price", "OfferCount=0.001=RzEd_count"};
        QTest::newRow("trade") << 3
                               << QStringList{"price=25000000=RzEd_Price", "BuyCount=100=RzEd_count",
                                              "RunExpenses=1500000.5=RzEd_FY"};
    }
    // Stored numbers show as the operator would type them (no exponent), so
    // that changing something else saves without a complaint about them.
    void storedNumbersKept()
    {
        QFETCH(int, tab);
        QFETCH(QStringList, numbers);
        const Kind &k = kind(tab);
        const QString id = seed(tab);
        Stored expected;
        Shown shown;
        for (const QString &n : numbers) {
            const QStringList parts = n.split('=');
            // The value is spliced in unquoted, so the column holds a number. Printed in the
            // default short form, 25000000 would become 2.5e+07; the editor must show the plain
            // digits instead.
            session->folder.exec(QString("update %1 set %2=%3 where ID=?").arg(k.table, parts[0], parts[1]), {id});
            expected << parts[0] + "=" + parts[1];
            shown << parts[2] + "=" + parts[1];
        }
        QVERIFY(withDetailEditor(m, tab, m->RzBit_Modi, [&](RecordEditor *e) {
            QCOMPARE(shownIn(e, shown), shown);
            // Only the text control changes, and the save must pass the numeric check with the
            // numbers as they are shown.
            enter(e, {k.textControl, "改了别的"});
            BoxRecorder boxes;
            QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
            QVERIFY(!e->isVisible());
        }));
        QCOMPARE(storedAs(tab, id, expected), expected);
    }

    void vanishedRecord_data()
    {
        QTest::addColumn<int>("tab");
        for (int t = 0; t < 6; ++t)
            QTest::newRow(kind(t).name) << t;
    }
    // A record deleted by someone else while it is being changed is not
    // written back: the operator is told and keeps the input.
    void vanishedRecord()
    {
        QFETCH(int, tab);
        const QString id = seed(tab);
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        QVERIFY(withDetailEditor(m, tab, m->RzBit_Modi, [&](RecordEditor *e) {
            QCOMPARE(e->sRecordID, id);
            enter(e, {kind(tab).textControl, "我的修改"});
            // Deleted behind the open editor, after the operator's input.
            session->folder.exec(QStringLiteral("delete from ") + kind(tab).table + " where ID=?", {id});
            QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
            QVERIFY(e->isVisible());
            QCOMPARE(shownText(control(e, kind(tab).textControl)), QString("我的修改"));
        }));
        QCOMPARE(boxes.seen(), QStringList{"提示|该记录已被删除，修改没有保存。"});
        // Nothing was written back, and the list is open and empty.
        QCOMPARE(rowCount(tab), 0);
        QVERIFY(m->detailQuery(tab)->isOpen());
        QVERIFY(m->detailQuery(tab)->isEmpty());
    }

    // A record added for a customer deleted meanwhile is not written; the
    // operator is told why in plain words.
    void customerGoneWhileAdding_data()
    {
        QTest::addColumn<int>("tab");
        for (int t = 0; t < 6; ++t)
            QTest::newRow(kind(t).name) << t;
    }
    void customerGoneWhileAdding()
    {
        QFETCH(int, tab);
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        QVERIFY(withDetailEditor(m, tab, m->RzBit_Add, [&](RecordEditor *e) {
            // For quote and trade the text control is the specification edit, so a product is
            // picked as well.
            enter(e, {kind(tab).textControl, "新记录"});
            if (tab == 2 || tab == 3)
                enter(e, {"RzCmb_Goods", "服务器"});
            // Only the customer row goes; the open editor still holds its code.
            session->folder.exec("delete from T_CustomInfo where CustomCode=?", {kCode});
            QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
            // The editor stays open with the operator's text, as after every refusal.
            QVERIFY(e->isVisible());
            QCOMPARE(shownText(control(e, kind(tab).textControl)), QString("新记录"));
        }));
        QCOMPARE(boxes.seen(), QStringList{"提示|该客户已被删除，记录没有保存。"});
        QCOMPARE(boxes.calls().at(0).icon, QMessageBox::Information);
        QCOMPARE(rowCount(tab), 0);
        QVERIFY(m->detailQuery(tab)->isOpen());
    }

    void changedRecord_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<int>("answer");
        for (int t = 0; t < 6; ++t) {
            // The answer travels as an int and is cast back to a button in the callback.
            QTest::newRow(qPrintable(QString(kind(t).name) + ": reload")) << t << int(QMessageBox::Yes);
            QTest::newRow(qPrintable(QString(kind(t).name) + ": overwrite")) << t << int(QMessageBox::No);
            QTest::newRow(qPrintable(QString(kind(t).name) + ": go on editing")) << t << int(QMessageBox::Cancel);
        }
    }
    // A record changed by someone else since the editor read it: the
    // operator chooses to read it again, to overwrite, or to go on editing.
    // Overwriting writes what this operator changed; the other's change to
    // a field this operator left alone stays.
    void changedRecord()
    {
        QFETCH(int, tab);
        QFETCH(int, answer);
        const Kind &k = kind(tab);
        const QString id = seed(tab);
        const QString mine = "我的修改", theirs = "别人的修改";
        // The text column's value, taken after the first '='.
        auto storedText = [&] { return stored(tab, id, QStringList{k.textColumn}).value(0).section('=', 1); };
        BoxRecorder boxes;
        boxes.answerWith([&](const MsgBoxCall &call) {
            // The checks sit in a lambda that returns void, because QCOMPARE returns from the
            // function it is in, and the callback itself must return a button.
            [&] {
                QCOMPARE(call.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
                QCOMPARE(call.icon, QMessageBox::Question);
                QCOMPARE(storedText(), theirs); // nothing written before the answer
            }();
            return QMessageBox::StandardButton(answer);
        });
        QVERIFY(withDetailEditor(m, tab, m->RzBit_Modi, [&](RecordEditor *e) {
            QWidget *w = control(e, k.textControl);
            enter(e, {k.textControl, mine});
            // Another writer changes the text and the memo after the editor read the row and
            // before the save.
            session->folder.exec(
                QString("update %1 set %2=?, %3='别人的备注' where ID=?").arg(k.table, k.textColumn, k.remarkColumn),
                {theirs, id});
            QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
            QCOMPARE(boxes.seen(), QStringList{"提示|" + kChangedQuestion});
            switch (answer) {
            // Yes keeps the editor open, now showing the other's text, and writes nothing yet.
            case QMessageBox::Yes:
                QVERIFY(e->isVisible());
                QCOMPARE(shownText(w), theirs);
                QCOMPARE(storedText(), theirs);
                // Read again, it saves without another question.
                enter(e, {k.textControl, "再改"});
                QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
                QVERIFY(!e->isVisible());
                QCOMPARE(storedText(), QString("再改"));
                break;
            // No closes the editor and writes only this operator's text; the memo this operator
            // left alone keeps the other's value, which is checked after the switch.
            case QMessageBox::No:
                QVERIFY(!e->isVisible());
                QCOMPARE(storedText(), mine);
                break;
            default:
                QVERIFY(e->isVisible());
                QCOMPARE(shownText(w), mine);
                QCOMPARE(storedText(), theirs);
                // Saving again asks again.
                boxes.answer(QMessageBox::No);
                QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
                // Two questions in all: the one answered through the callback and the one answered
                // No.
                QCOMPARE(boxes.calls().size(), 2);
                QVERIFY(!e->isVisible());
                QCOMPARE(storedText(), mine);
            }
        }));
        QCOMPARE(rowCount(tab), 1);
        // Whatever the answer, the seeding operator and stamp survive and the other's memo stays.
        QCOMPARE(stored(tab, id, {"OperMan", "InputDate", k.remarkColumn}),
                 (Stored{"OperMan=钱录入", "InputDate=2026-01-05 09:00:00", QString(k.remarkColumn) + "=别人的备注"}));
        QCOMPARE(fieldValues(m->detailQuery(tab), "ID"), QStringList{id});
    }

    void changedBeforeOpening_data()
    {
        QTest::addColumn<int>("tab");
        for (int t = 0; t < 6; ++t)
            QTest::newRow(kind(t).name) << t;
    }
    // A record changed by someone else after the list was read shows as it
    // is stored now, so that saving does not undo the other's change unseen.
    void changedBeforeOpening()
    {
        QFETCH(int, tab);
        const Kind &k = kind(tab);
        const QString id = seed(tab);
        // The list is read here, before the other's update, so the editor must read the row afresh
        // rather than use the list's stale copy.
        showDetailTab(m, tab);
        session->folder.exec(QString("update %1 set %2='别人的修改', %3='别人的备注' where ID=?")
                                 .arg(k.table, k.textColumn, k.remarkColumn),
                             {id});
        QVERIFY(withModal<RecordEditor>([&] { QTest::mouseClick(m->RzBit_Modi, Qt::LeftButton); },
                                        [&](RecordEditor *e) {
                                            QCOMPARE(shownText(control(e, k.textControl)), QString("别人的修改"));
                                            enter(e, {k.textControl, "我的修改"});
                                            BoxRecorder boxes; // nothing to ask
                                            QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
                                            QVERIFY(!e->isVisible());
                                        }));
        QCOMPARE(stored(tab, id, QStringList{k.textColumn}), Stored{QString(k.textColumn) + "=我的修改"});
        // The memo, left untouched, keeps the other's change.
        QCOMPARE(stored(tab, id, QStringList{k.remarkColumn}), Stored{QString(k.remarkColumn) + "=别人的备注"});
    }

    void optionalDates_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("picker");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("storedValue");
        const struct {
            int tab;
            const char *picker, *column;
        } pickers[] = {{1, "RzDTP_Birthday", "birthday"},
                       {3, "RzDTP_From", "FromDate"},
                       {3, "RzDTP_End", "endDate"},
                       {5, "RzDTP_CLRQ", "DoDate"}};
        for (const auto &p : pickers) {
            const QString row = QString("%1 %2: ").arg(kind(p.tab).name, p.picker);
            // 'steps' holds space-separated actions, run in order. The 'up' row leaves its stored
            // value empty; the case fills it in.
            QTest::newRow(qPrintable(row + "untouched")) << p.tab << p.picker << p.column << ""
                                                         << "NULL";
            QTest::newRow(qPrintable(row + "ticked"))
                << p.tab << p.picker << p.column << "tick" << kToday.toString("yyyy-MM-dd");
            QTest::newRow(qPrintable(row + "ticked, dated, Delete"))
                << p.tab << p.picker << p.column << "tick date delete"
                << "NULL";
            // Unticking after giving a date stores NULL, even though a date was given.
            QTest::newRow(qPrintable(row + "dated, unticked")) << p.tab << p.picker << p.column << "tick date tick"
                                                               << "NULL";
            QTest::newRow(qPrintable(row + "stepped with the Up key")) << p.tab << p.picker << p.column << "up"
                                                                       << "";
            // Typing '19800229' into an empty picker after tab or click gives 1980-02-29, a leap
            // day, and ticks the picker.
            QTest::newRow(qPrintable(row + "tabbed into and typed")) << p.tab << p.picker << p.column << "tabbed type"
                                                                     << "1980-02-29";
            QTest::newRow(qPrintable(row + "clicked into and typed")) << p.tab << p.picker << p.column << "clicked type"
                                                                      << "1980-02-29";
        }
    }
    // An optional date is stored only when the operator gives one.
    void optionalDates()
    {
        QFETCH(int, tab);
        QFETCH(QString, picker);
        QFETCH(QString, column);
        QFETCH(QString, steps);
        QFETCH(QString, storedValue);
        QVERIFY(withDetailEditor(m, tab, m->RzBit_Add, [&](RecordEditor *e) {
            // Fills the field each editor requires: the contact's name, the trade's product, or
            // the complaint's topic.
            enter(e, {tab == 1   ? "RzEd_LinkMan"
                      : tab == 3 ? "RzCmb_Goods"
                                 : "RzEd_Topic",
                      tab == 3 ? "服务器" : "主题"});
            auto *p = qobject_cast<DatePicker *>(control(e, picker));
            // Every optional picker starts empty, with blank text.
            QVERIFY(!p->isDateSet());
            QVERIFY(p->text().trimmed().isEmpty());
            for (const QString &step : steps.split(' ', Qt::SkipEmptyParts)) {
                if (step == "tick") {
                    clickCheckBox(p->checkBox());
                } else if (step == "date") {
                    QVERIFY(p->isDateSet());
                    QCOMPARE(p->date(), kToday);
                    p->setDate(d(2025, 7, 8));
                    QCOMPARE(p->text(), QString("2025-07-08"));
                } else if (step == "delete") {
                    p->setFocus();
                    QTest::keyClick(p, Qt::Key_Delete);
                } else if (step == "tabbed" || step == "clicked") {
                    // Typing needs the window active, as the operator has it.
                    e->activateWindow();
                    QVERIFY(QTest::qWaitForWindowActive(e));
                    if (step == "tabbed")
                        p->setFocus(Qt::TabFocusReason);
                    else
                        QTest::mouseClick(p, Qt::LeftButton, {}, QPoint(p->width() / 2, p->height() / 2));
                    QVERIFY(p->hasFocus());
                } else if (step == "type") {
                    QTest::keyClicks(p, "19800229");
                    QCOMPARE(p->text(), QString("1980-02-29"));
                } else if (step == "up") {
                    // Stepping an empty picker starts near today, not in 1900.
                    p->setFocus();
                    QTest::keyClick(p, Qt::Key_Up);
                    QVERIFY(qAbs(p->date().daysTo(kToday)) <= 366);
                    // The Up key's date depends on today, so the expected stored value is taken
                    // from the picker.
                    storedValue = p->date().toString("yyyy-MM-dd");
                }
            }
            // The check box is ticked exactly when a date is to be stored.
            QCOMPARE(p->checkBox()->isChecked(), storedValue != "NULL");
            QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
            QVERIFY(!e->isVisible());
        }));
        QCOMPARE(stored(tab, lastId(tab), QStringList{column}), Stored{column + "=" + storedValue});
    }

    void mainDateCannotBeCleared_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("adding");
        // Contact (tab 1) has no main date, so it is left out.
        for (int t : {0, 2, 3, 4, 5}) {
            QTest::newRow(qPrintable(QString(kind(t).name) + ": new")) << t << true;
            QTest::newRow(qPrintable(QString(kind(t).name) + ": change")) << t << false;
        }
    }
    // The main date has no check box: Delete or emptying its text leave it
    // with its date, and the record stores one.
    void mainDateCannotBeCleared()
    {
        QFETCH(int, tab);
        QFETCH(bool, adding);
        // Only the change rows need a seeded record.
        const QString id = adding ? QString() : seed(tab);
        const QString column = kind(tab).dateColumns.first();
        QVERIFY(withDetailEditor(m, tab, adding ? m->RzBit_Add : m->RzBit_Modi, [&](RecordEditor *e) {
            if (adding)
                enter(e,
                      {tab == 2 || tab == 3 ? "RzCmb_Goods" : "RzEd_Topic", tab == 2 || tab == 3 ? "服务器" : "主题"});
            auto *p = qobject_cast<DatePicker *>(control(e, "RzDTP"));
            const QDate shown = p->date();
            QVERIFY(!p->checkBox());
            // The picker has no check box among its children at all, hidden or not.
            QVERIFY(!p->findChild<QCheckBox *>());
            e->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(e));
            p->setFocus(Qt::MouseFocusReason);
            // Delete, then select-all with Backspace: two ways an operator empties text.
            QTest::keyClick(p, Qt::Key_Delete);
            p->selectAll();
            QTest::keyClick(p, Qt::Key_Backspace);
            QVERIFY(p->isDateSet());
            QCOMPARE(p->dateValue(), shown);
            QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
            QVERIFY(!e->isVisible());
        }));
        const QString stored =
            session->folder
                .scalar(QString("select %1 from %2 where ID=?").arg(column, QLatin1String(kind(tab).table)),
                        {adding ? lastId(tab) : id})
                .toString();
        // A new record stores today; a changed one keeps the seed's first date, 2026-01-05.
        QCOMPARE(stored, adding ? kToday.toString("yyyy-MM-dd") : QString("2026-01-05"));
    }

    void storedDatesKept_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("dated");
        for (int t = 0; t < 6; ++t) {
            QTest::newRow(qPrintable(QString(kind(t).name) + ": dates")) << t << true;
            QTest::newRow(qPrintable(QString(kind(t).name) + ": no dates")) << t << false;
        }
    }
    // A change saved without touching the dates keeps them as stored, a
    // missing date (NULL) included: it does not become today.
    void storedDatesKept()
    {
        QFETCH(int, tab);
        QFETCH(bool, dated);
        const Kind &k = kind(tab);
        // Three dates cover the kind with the most date columns; kinds with fewer use the first
        // ones.
        const QList<QDate> dates = dated ? QList<QDate>{d(2001, 2, 3), d(2002, 3, 4), d(2003, 4, 5)}
                                         : QList<QDate>{QDate(), QDate(), QDate()};
        const QString id = seed(tab, dates);
        Stored expected;
        Shown shown;
        for (int i = 0; i < k.dateColumns.size(); ++i) {
            expected << k.dateColumns[i] + "=" + (dated ? dates[i].toString("yyyy-MM-dd") : "NULL");
            // '(无日期)' is what shownText gives for a picker without a date, as in saveCases.
            shown << k.datePickers[i] + "=" + (dated ? dates[i].toString("yyyy-MM-dd") : "(无日期)");
        }
        // The seed is checked first, so the final compare shows that the save kept the dates.
        QCOMPARE(storedAs(tab, id, expected), expected);
        QVERIFY(withDetailEditor(m, tab, m->RzBit_Modi, [&](RecordEditor *e) {
            QCOMPARE(shownIn(e, shown), shown);
            enter(e, {k.textControl, "改了别的"});
            QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
            QVERIFY(!e->isVisible());
        }));
        QCOMPARE(stored(tab, id, QStringList{k.textColumn}), Stored{QString(k.textColumn) + "=改了别的"});
        QCOMPARE(storedAs(tab, id, expected), expected);
    }

    void tabOrder_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QStringList>("order"); // after the button panel
        QTest::newRow("follow-up") << 0 << QStringList{"RzEd_Topic",  "RzDTP",     "RzCmb_QTFS",
                                                       "RzMm_Remark", "RzCmb_YWY", "RzEd_custom"};
        QTest::newRow("contact") << 1 << QStringList{"RzEd_LinkMan", "RzChk_Main",     "RzCmb_Dept",     "RzCmb_ZW",
                                                     "RzCmb_Sex",    "RzDTP_Birthday", "RzEd_OfficeTel", "RzEd_Mobile",
                                                     "RzEd_HomeTel", "RzChk_ifJob",    "RzEd_EMail",     "RzEd_Address",
                                                     "RzEd_GRAH",    "RzMemo_QTXX"};
        QTest::newRow("quote") << 2 << QStringList{"RzDTP",   "RzMm_Remark", "RzCmb_Goods", "RzEd_GG",
                                                   "RzEd_XH", "RzEd_Price",  "RzCmb_YWY",   "RzEd_count"};
        QTest::newRow("trade") << 3
                               << QStringList{"RzDTP",      "RzMm_Remark",  "RzCmb_Goods", "RzEd_GG",    "RzEd_XH",
                                              "RzEd_Price", "RzCmb_YWY",    "RzEd_count",  "RzDTP_From", "RzDTP_End",
                                              "RzEd_FY",    "RzEd_Pictket", "RzEd_Pay"};
        QTest::newRow("return visit") << 4 << QStringList{"RzEd_Topic", "RzDTP", "RzMm_Remark", "RzCmb_YWY"};
        QTest::newRow("complaint") << 5 << QStringList{"RzEd_Topic", "RzDTP",      "RzMm_Remark",
                                                       "RzCmb_YWY",  "RzCmb_CLRY", "RzDTP_CLRQ"};
    }
    // Tab goes round the button panel ("退出", "保存") and then the
    // controls in the editor's order; every control is on the way.
    void tabOrder()
    {
        QFETCH(int, tab);
        QFETCH(QStringList, order);
        QVERIFY(withDetailEditor(m, tab, m->RzBit_Add, [&](RecordEditor *e) {
            // The walk starts at the exit button, then the save button, then the editor's
            // controls.
            const QStringList cycle = QStringList{"RzBtn_Exit", "RzBit_Save"} + order;
            QList<QWidget *> controls;
            for (const QString &name : cycle)
                controls << control(e, name);
            // The disabled customer name is handed to tabWalk with the others but is not in the
            // expected order.
            controls << e->RzEd_CustomName;
            // Tab from RzBtn_Exit visits the rest in order and wraps back to it. For return visit
            // that is RzBit_Save, RzEd_Topic, RzDTP, RzMm_Remark, RzCmb_YWY, then RzBtn_Exit.
            QStringList expected = cycle.mid(1) + cycle.mid(0, 1);
            QCOMPARE(tabWalk(e->RzBtn_Exit, controls, int(cycle.size())), expected);
        }));
    }

    void doubleClickBelowRows_data()
    {
        QTest::addColumn<int>("tab");
        for (int t = 0; t < 6; ++t)
            QTest::newRow(kind(t).name) << t;
    }
    // A double click on the empty part of a detail grid under its rows
    // changes the current row, as "修改" does.
    void doubleClickBelowRows()
    {
        QFETCH(int, tab);
        // Two rows, the older one seeded first.
        const QString older = seed(tab);
        seed(tab);
        showDetailTab(m, tab);
        // The detail grids are named DBGridEh2 to DBGridEh7 for tabs 0 to 5.
        auto *grid = m->findChild<DataGrid *>(QString("DBGridEh%1").arg(tab + 2));
        QTableView *view = grid->view();
        QCOMPARE(view->model()->rowCount(), 2);
        // The older record (second row) is the current one.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(1, 0)).center());
        QCOMPARE(m->detailQuery(tab)->fieldText("ID"), older);
        // 15 pixels below the second row's bottom: under all rows, and the next line checks it is
        // still inside the viewport.
        const QPoint below(view->viewport()->width() / 2, view->visualRect(view->model()->index(1, 0)).bottom() + 15);
        QVERIFY(below.y() < view->viewport()->height());
        QString opened;
        QVERIFY(withModal<RecordEditor>([&] { QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, below); },
                                        [&](RecordEditor *e) { opened = e->ifAdd ? "add" : e->sRecordID; }));
        QCOMPARE(opened, older);
    }
};
// Registers the class with the test runner.
VAROKE_REGISTER_TEST(TestRecordEditors)

#include "records_editors.moc"
