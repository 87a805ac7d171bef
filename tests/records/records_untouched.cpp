// What the operator leaves alone in a record editor stays as stored: dates
// in other forms or out of the picker's reach, CRLF line breaks, very long
// texts, numbers the keys cannot type.  Numbers show alike in the editor,
// the lists and the exports.  On the database file and on a server.

#include "Db.h"
#include "GuiFixture.h"
#include "RecordEditor.h"
#include "RecordSet.h"
#include "TableExport.h"
#include "TestRegistry.h"
#include "Ut_CustomManage.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHeaderView>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QTemporaryDir>
#include <cmath>
#include <limits>

namespace {

// Seeds rows holding values the record editors cannot display as stored: slashed and dotted dates,
// dates before 1900 or NULL, CRLF line breaks, a very long text, and tiny, huge and infinite
// numbers. It opens each row with the manager's modify button, saves, and compares a typed image
// of the row taken before and after. StoredCase describes one such row per detail tab. seed
// inserts a row and returns its ID, and image reads the row back over its own connection. Other
// cases type dates into pickers, clear and restore optional dates, and check how REAL prices read
// in the grid, in its sort and in the CSV export.
const QString kCode = QStringLiteral("U-1");
const QString kEntered = QStringLiteral("赵录入");
// Longer than a one-line edit holds by default (32,767 characters).
const QString kLong = QString(39990, QLatin1Char('x')) + QStringLiteral("到这里是尾巴");
// Seeded as BuyCount, and the editor has to show it as inf.
const double kInf = std::numeric_limits<double>::infinity();

// A stored record of one editor, with values its controls cannot show as
// stored, and the one control a "changed" case changes.
struct StoredCase {
    int tab;
    const char *name;
    const char *table;
    // QVariantMap keeps its keys sorted, and seed relies on keys() and values() coming out in that
    // same order.
    QVariantMap row;   // column -> stored value
    // Each entry is objectName=expected text, split at the first '=' when compared.
    QStringList shown; // control=what it shows
    // Used by the "changed back" and "another field changed" variants; the untouched variant
    // leaves it alone.
    QString control;   // changed in the "changed" variant ...
    QString column;    // ... which writes this column ...
    QString value;     // ... with this value
};

// clang-format off: one row of the table per case
QList<StoredCase> storedCases()
{
    // The entries are in tab order 0 to 5, which picksAnyRealDate and
    // optionalDateClearedAndSetAgain rely on when they index the list by tab.
    return {
        {0,
         "follow-up",
         "T_CustomFollow",
         {{"FollowDate", "2026/01/05"},
          {"FollowTopic", "  旧主题  "},
          {"FollowMan", kLong},
          {"FollowStyle", "电话"},
          {"Customer", "陈经理"},
          {"FollowRemark", "第一行\r\n第二行\r\n"}},
         {"RzDTP=2026-01-05", "RzEd_Topic=旧主题", "RzCmb_YWY=" + kLong, "RzMm_Remark=第一行\n第二行"},
         "RzEd_custom",
         "Customer",
         "李四"},
        {1,
         "contact",
         "T_CustomLinkMan",
         {{"linkMan", kLong},
          {"sex", "M"},
          {"birthday", "1899-12-31"},
          {"ifMainLink", 0},
          {"ifWork", 2},
          {"BelongDept", "采购部"},
          {"job", "会计"},
          {"officeTel", "010"},
          {"Moible", "139"},
          {"homeTel", QVariant()},
          {"EMail", "a@b.cn"},
          {"Address", "北京"},
          {"PersonLike", "钓鱼"},
          {"Remark", "  第一行\r\n第二行  "}},
         {"RzEd_LinkMan=" + kLong, "RzDTP_Birthday=1899-12-31", "RzChk_Main=unticked", "RzChk_ifJob=ticked",
          "RzMemo_QTXX=  第一行\n第二行  "},
         "RzEd_Address",
         "Address",
         "上海"},
        {2,
         "quote",
         "T_CustomGoodsOffer",
         {{"OfferDate", "2026-1-5"},
          {"OfferGoods", "服务器"},
          {"norm", kLong},
          {"model", "X1"},
          {"price", 0.12345},
          {"OfferCount", -100.0},
          {"OfferMan", "刘洋"},
          {"Remark", "a\r\nb"}},
         {"RzDTP=2026-01-05", "RzEd_GG=" + kLong, "RzEd_Price=0.12345", "RzEd_count=-100", "RzMm_Remark=a\nb"},
         "RzEd_Price",
         "price",
         "5.5"},
        {3,
         "trade",
         "T_CustomBuyGoods",
         {{"BuyDate", "1900-01-01"},
          {"BuyGoods", "办公电脑"},
          {"norm", "i7"},
          {"model", "T"},
          {"price", 1e-7},
          {"RunExpenses", 1e17},
          {"BuyCount", kInf},
          {"OpenTicket", kLong},
          {"PayInfo", "已付"},
          {"FromDate", "2026.01.05"},
          {"endDate", "0050-01-01"},
          {"Chief", "张伟"},
          {"Remark", "x\r\ny"}},
         {"RzDTP=1900-01-01", "RzDTP_From=2026-01-05", "RzDTP_End=(无日期)", "RzEd_Price=0.0000001",
          "RzEd_FY=100000000000000000", "RzEd_count=inf", "RzEd_Pictket=" + kLong},
         "RzEd_Pay",
         "PayInfo",
         "未付"},
        {4,
         "return visit",
         "T_CustomReturnCall",
         {{"RCDate", QVariant()}, {"RCContent", kLong}, {"RCMan", "王强"}, {"RCResult", "满意\r\n"}},
         {"RzDTP=(无日期)", "RzEd_Topic=" + kLong, "RzMm_Remark=满意\n"},
         "RzCmb_YWY",
         "RCMan",
         "李娜"},
        {5,
         "complaint",
         "T_CustomTell",
         {{"TellDate", "2026/1/5 10:30"},
          {"EnterTainer", kLong},
          {"TellContent", "  投诉  "},
          {"DoResult", "  结果\r\n  "},
          {"DoDate", "1900-01-01"},
          {"DoMan", "张伟"}},
         {"RzDTP=2026-01-05", "RzDTP_CLRQ=1900-01-01", "RzEd_Topic=  投诉  ", "RzCmb_YWY=" + kLong,
          "RzMm_Remark=  结果\n  "},
         "RzCmb_CLRY",
         "DoMan",
         "王强"},
    };
}
// clang-format on

} // namespace

class TestUntouchedFields : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session;
    std::unique_ptr<ManagerHost> host;
    TFrm_CustomManage *m = nullptr;

    QString seed(const QString &table, const QVariantMap &row)
    {
        // There is one placeholder per column, and the values are bound rather than written into
        // the text, so NULL, infinity and the long text reach the table unaltered.
        QStringList marks;
        for (int i = 0; i < row.size(); ++i)
            marks << "?";
        // CustomCode comes first in both lists, matching kCode at the front of the bound values.
        // OperMan and InputDate are fixed values, so a save that rewrote them would show up in the
        // image.
        session->folder.exec(QString("insert into %1(CustomCode,%2,OperMan,InputDate) values(?,%3,'钱录入',"
                                     "'2026-01-05 09:00:00')")
                                 .arg(table, row.keys().join(','), marks.join(',')),
                             QVariantList{kCode} + row.values());
        // max(ID) identifies the row just inserted.
        return session->folder.scalar("select max(ID) from " + table).toString();
    }

    // The stored row, column by column with the value's type; long texts by
    // length and digest.
    QStringList image(const QString &table, const QString &id) const
    {
        // The row is read over a connection of its own, separate from the program's.
        db::PrivateConnection c(session->folder.connStr());
        QSqlQuery q = db::exec(c.db(), "select * from " + table + " where ID=?", {id});
        if (!q.next())
            return {"(no row)"};
        const QSqlRecord r = q.record();
        QStringList out;
        for (int i = 0; i < r.count(); ++i) {
            const QVariant v = q.value(i);
            // Doubles are printed with 17 significant digits, so a price such as 0.12345 or 1e-7
            // that changed even in its last bit would differ.
            QString text = v.typeId() == QMetaType::Double ? QString::number(v.toDouble(), 'g', 17) : v.toString();
            // A text over 100 characters becomes its length plus the MD5 of its UTF-8, for example
            // "39996 chars " followed by hex for kLong.
            if (text.size() > 100)
                text = QString("%1 chars %2")
                           .arg(text.size())
                           .arg(QString::fromLatin1(
                               QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex()));
            // Column names are lowercased so comparisons ignore the case the driver reports them
            // in. NULL is kept distinct from an empty string, and the type name catches a number
            // that was saved back as text.
            out << r.fieldName(i).toLower() + "="
                       + (q.isNull(i) ? QString("NULL") : QString(v.typeName()) + ":" + text);
        }
        return out;
    }

private slots:
    void initTestCase_data() { addStorageRows(); }
    void init()
    {
        session = std::make_unique<Session>(kEntered, storageOfGlobalRow());
        session->folder.addCustomer(kCode, "留原样贸易");
        host = std::make_unique<ManagerHost>();
        m = host->manager;
    }
    void cleanup()
    {
        host.reset();
        session.reset();
    }

    void savedAsStored_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("how");
        const QList<StoredCase> cases = storedCases();
        // Each of the six cases gets three variants, making 18 rows.
        for (int i = 0; i < cases.size(); ++i)
            for (const char *how : {"untouched", "changed back", "another field changed"})
                QTest::newRow(qPrintable(QString("%1: %2").arg(cases[i].name, how))) << i << QString(how);
    }
    // "修改" then "保存": every column the operator did not change is written
    // back exactly as stored, without a complaint about it; a control typed
    // into and then put back by code counts as unchanged.
    void savedAsStored()
    {
        QFETCH(int, index);
        QFETCH(QString, how);
        const StoredCase c = storedCases().at(index);
        const QString id = seed(c.table, c.row);
        const QStringList before = image(c.table, id);
        // Shows that the long text was stored whole before anything is saved.
        QVERIFY(before.join('|').contains(QString("%1 chars").arg(kLong.size())));
        BoxRecorder boxes; // no message of any kind
        QVERIFY(withDetailEditor(m, c.tab, m->RzBit_Modi, [&](RecordEditor *e) {
            QCOMPARE(e->sRecordID, id);
            QStringList shown;
            for (const QString &s : c.shown)
                shown << s.section('=', 0, 0) + "=" + shownText(e->findChild<QWidget *>(s.section('=', 0, 0)));
            QCOMPARE(shown, c.shown);
            auto *w = e->findChild<QWidget *>(c.control);
            QVERIFY(w);
            // Typing into a drop-down goes to its line edit.
            QWidget *edit = qobject_cast<QComboBox *>(w) ? qobject_cast<QComboBox *>(w)->lineEdit() : w;
            const QString original = shownText(w);
            if (how != "untouched")
                typeText(edit, c.value);
            if (how == "changed back") {
                // setText on the line edit, after which the drop-down must show the original text
                // again.
                qobject_cast<QLineEdit *>(edit)->setText(original);
                QCOMPARE(shownText(w), original);
            }
            QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
            QVERIFY(!e->isVisible());
        }));
        QCOMPARE(boxes.seen(), QStringList());
        QStringList expected = before;
        // Only the changed column's entry is replaced with what is now stored, so every other
        // column still has to match the first image.
        if (how == "another field changed") {
            const QString column = c.column.toLower() + "=";
            for (QString &entry : expected)
                if (entry.startsWith(column))
                    entry = image(c.table, id).filter(QRegularExpression("^" + column)).value(0);
            // The changed column holds exactly the typed value.
            QCOMPARE(
                session->folder.scalar(QString("select %1 from %2 where ID=?").arg(c.column, c.table), {id}).toString(),
                c.value);
        }
        QCOMPARE(image(c.table, id), expected);
    }

    void picksAnyRealDate_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("picker");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QDate>("date");
        QTest::newRow("follow-up date 1900-01-01") << 0 << "RzDTP"
                                                   << "FollowDate" << QDate(1900, 1, 1);
        QTest::newRow("complaint date 1899-12-31") << 5 << "RzDTP"
                                                   << "TellDate" << QDate(1899, 12, 31);
        QTest::newRow("trade date in 1600") << 3 << "RzDTP"
                                            << "BuyDate" << QDate(1600, 2, 29);
        QTest::newRow("birth date 1900-01-01") << 1 << "RzDTP_Birthday"
                                               << "birthday" << QDate(1900, 1, 1);
        QTest::newRow("arrival 1900-01-01") << 3 << "RzDTP_End"
                                            << "endDate" << QDate(1900, 1, 1);
    }
    // A date typed into a picker is stored as typed, also one on or before
    // 1900-01-01.
    void picksAnyRealDate()
    {
        QFETCH(int, tab);
        QFETCH(QString, picker);
        QFETCH(QString, column);
        QFETCH(QDate, date);
        const char *table = storedCases().at(tab).table;
        QVERIFY(withDetailEditor(m, tab, m->RzBit_Add, [&](RecordEditor *e) {
            // Each tab's main text gets content before the date is typed: tab 1 uses the contact
            // name, tabs 2 and 3 the goods drop-down, and the others the topic.
            const char *text = tab == 1 ? "RzEd_LinkMan" : (tab == 2 || tab == 3) ? "RzCmb_Goods" : "RzEd_Topic";
            auto *w = e->findChild<QWidget *>(text);
            typeText(qobject_cast<QComboBox *>(w) ? qobject_cast<QComboBox *>(w)->lineEdit() : w, "有内容");
            auto *p = e->findChild<DatePicker *>(picker);
            e->activateWindow();
            // Key clicks reach the picker only once its window is active and the picker has the
            // focus.
            QVERIFY(QTest::qWaitForWindowActive(e));
            p->setFocus(Qt::TabFocusReason);
            // Eight digits such as 16000229, a leap day in 1600, must read back with dashes and
            // mark the date as set.
            QTest::keyClicks(p, date.toString("yyyyMMdd"));
            QCOMPARE(p->text(), date.toString("yyyy-MM-dd"));
            QVERIFY(p->isDateSet());
            QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
            QVERIFY(!e->isVisible());
        }));
        // No row was seeded for this case, so the table holds only the new record.
        QCOMPARE(session->folder.scalar(QString("select %1 from %2").arg(column, table)).toString(),
                 date.toString("yyyy-MM-dd"));
    }

    // A main date stored as NULL shows no date; the date the operator then
    // gives is stored.
    void missingMainDateCanBeGiven()
    {
        // The row starts with a NULL RCDate.
        const QString id = seed("T_CustomReturnCall", {{"RCDate", QVariant()}, {"RCContent", "回访"}});
        QVERIFY(withDetailEditor(m, 4, m->RzBit_Modi, [&](RecordEditor *e) {
            auto *p = e->findChild<DatePicker *>("RzDTP");
            // A NULL date shows as unset with blank text, not as some default date.
            QVERIFY(!p->isDateSet());
            QVERIFY(p->text().trimmed().isEmpty());
            e->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(e));
            p->setFocus(Qt::TabFocusReason);
            QTest::keyClicks(p, "20260307");
            QCOMPARE(p->text(), QString("2026-03-07"));
            QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
            QVERIFY(!e->isVisible());
        }));
        QCOMPARE(session->folder.scalar("select RCDate from T_CustomReturnCall where ID=?", {id}).toString(),
                 QString("2026-03-07"));
    }

    void optionalDateClearedAndSetAgain_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("picker");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("storedDate");
        QTest::addColumn<bool>("byDelete");
        QTest::newRow("birth date, box") << 1 << "RzDTP_Birthday"
                                         << "birthday"
                                         << "1980/05/06" << false;
        QTest::newRow("birth date, Delete") << 1 << "RzDTP_Birthday"
                                            << "birthday"
                                            << "1980/05/06" << true;
        QTest::newRow("shipping date, box") << 3 << "RzDTP_From"
                                            << "FromDate"
                                            << "2026-01-05" << false;
        QTest::newRow("handling date, Delete") << 5 << "RzDTP_CLRQ"
                                               << "DoDate"
                                               << "1900-01-01" << true;
    }
    // An optional date the operator clears and sets again with its check box
    // is the date it was, and is kept as stored.
    void optionalDateClearedAndSetAgain()
    {
        QFETCH(int, tab);
        QFETCH(QString, picker);
        QFETCH(QString, column);
        QFETCH(QString, storedDate);
        QFETCH(bool, byDelete);
        const char *table = storedCases().at(tab).table;
        // The main text column of tabs 1, 3 and 5 is filled so the seeded row has content besides
        // the date.
        const QString topic = tab == 1 ? "linkMan" : tab == 3 ? "BuyGoods" : "TellContent";
        const QString id = seed(table, {{topic, "有内容"}, {column, storedDate}});
        QVERIFY(withDetailEditor(m, tab, m->RzBit_Modi, [&](RecordEditor *e) {
            auto *p = e->findChild<DatePicker *>(picker);
            const QDate shown = p->dateValue();
            QVERIFY(shown.isValid());
            QCheckBox *box = p->checkBox();
            if (byDelete) {
                p->setFocus();
                QTest::keyClick(p, Qt::Key_Delete);
            } else {
                // Clicks near the check box's left edge at half its height.
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
            }
            // Whichever way it was cleared, the date is now unset.
            QVERIFY(!p->isDateSet());
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
            // Ticking the box again restores the date that was shown before clearing.
            QCOMPARE(p->dateValue(), shown);
            QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
            QVERIFY(!e->isVisible());
        }));
        // The stored text comes back unchanged, for example 1980/05/06 with its slashes.
        QCOMPARE(session->folder.scalar(QString("select %1 from %2 where ID=?").arg(column, table), {id}).toString(),
                 storedDate);
    }

    // Whole numbers and others in a REAL column read in the quote list, in
    // its sort by value and in its export exactly as the editor shows them.
    void numbersShowAsInTheEditor()
    {
        // Seeded from oldest to newest, and the list shows newest first, so the grid's order is
        // this list reversed.
        const QList<double> prices{3.0, 1000000.0, 1e17, 0.1, -100.0, 2.5};
        for (double p : prices)
            seed("T_CustomGoodsOffer", {{"OfferGoods", "服务器"}, {"price", p}, {"OfferCount", 1.0}});
        showDetailTab(m, 2);
        RecordSet *list = m->detailQuery(2);
        QCOMPARE(list->recordCount(), prices.size());
        DataGrid *grid = m->DBGridEh4;
        QTableView *view = grid->view();
        // The price column is found by its header 单价 rather than by position.
        int priceColumn = -1;
        for (int c = 0; c < view->model()->columnCount(); ++c)
            if (view->model()->headerData(c, Qt::Horizontal).toString() == "单价")
                priceColumn = c;
        QVERIFY(priceColumn >= 0);
        auto gridTexts = [&] {
            QStringList out;
            for (int r = 0; r < view->model()->rowCount(); ++r)
                out << view->model()->index(r, priceColumn).data().toString();
            return out;
        };
        // Newest first; each as the editor shows it.
        QCOMPARE(gridTexts(), (QStringList{"2.5", "-100", "0.1", "100000000000000000", "1000000", "3"}));
        // Only the first two rows, 2.5 and -100, are opened, and each editor's price must match
        // the grid's text.
        for (int r = 0; r < 2; ++r) {
            list->setRecNo(r);
            const QString inGrid = gridTexts().at(r);
            QVERIFY(withModal<RecordEditor>(
                [&] { QTest::mouseClick(m->RzBit_Modi, Qt::LeftButton); },
                [&](RecordEditor *e) { QCOMPARE(e->findChild<QLineEdit *>("RzEd_Price")->text(), inGrid); }));
        }
        // The sort is by value, not text, so -100 comes before 0.1 and 1e17 comes last.
        list->sortBy("price", Qt::AscendingOrder);
        QCOMPARE(gridTexts(), (QStringList{"-100", "0.1", "2.5", "3", "1000000", "100000000000000000"}));

        QTemporaryDir dir;
        const QString file = dir.filePath("报价.csv");
        // Exports only the price column, headed 单价 with width 80, in the list's current sort.
        QVERIFY(ExportRows(*list, {{"price", "单价", 80}}, file, "报价"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // A UTF-8 byte order mark comes first, CRLF ends each line, and the numbers read as the
        // grid shows them.
        QCOMPARE(f.readAll(), QByteArray("\xEF\xBB\xBF"
                                         "单价\r\n-100\r\n0.1\r\n2.5\r\n3\r\n1000000\r\n100000000000000000\r\n"));
    }
};
VAROKE_REGISTER_TEST(TestUntouchedFields)

#include "records_untouched.moc"
