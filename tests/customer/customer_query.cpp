// The multi-condition query, opened from the customer manager's
// "多条件查询" as the operator does: the conditions it forms and the list
// the manager then shows.

#include "GuiFixture.h"
#include "TestRegistry.h"
#include "Ut_CustomManage.h"
#include "Ut_MoreQuery.h"

#include <QStyleOptionButton>
#include <QVBoxLayout>

namespace {

// Latin text is typed key by key; Chinese goes in as an input method does.
void enter(QLineEdit *edit, const QString &text)
{
    // Any character at or above 0x80 sends the whole text through typeText. For example, " my "
    // and "O'Brien's" are keyed, while "  北京 " is not.
    bool latin = true;
    for (QChar c : text)
        latin = latin && c.unicode() < 0x80;
    if (latin) {
        edit->setFocus();
        QTest::keyClicks(edit, text);
    } else {
        typeText(edit, text);
    }
}

// Clicks a radio button where it takes clicks (its circle and caption),
// which is not the middle of a button stretched by its layout.
void clickRadio(QRadioButton *radio)
{
    // The option is filled as the button would fill it for painting, so that subElementRect
    // returns the area that takes clicks. The caption is set because that area spans the text as
    // well as the circle.
    QStyleOptionButton option;
    option.initFrom(radio);
    option.text = radio->text();
    const QRect area = radio->style()->subElementRect(QStyle::SE_RadioButtonClickRect, &option, radio);
    // The empty braces mean no keyboard modifiers. The click lands at the centre of the
    // circle-and-caption area, not at the widget's centre.
    QTest::mouseClick(radio, Qt::LeftButton, {}, area.center());
}

// closed stays false unless the dialog emitted finished. ifOK and sWhere are the dialog's fields
// as they stood at that moment.
struct QueryResult {
    bool closed = false;
    bool ifOK = false;
    QString sWhere;
};

} // namespace

class TestMoreQuery : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session;
    // The host owns the manager. The QPointer below goes null if the host deletes it.
    std::unique_ptr<ManagerHost> host;
    QPointer<TFrm_CustomManage> manager;

    TestFolder &folder() { return session->folder; }

    // Clicks "多条件查询", lets `choose` work in the dialog, then leaves it
    // by "确定" (or "退出"); the result is what the manager read.
    QueryResult query(const std::function<void(TFrm_MoreQuery *)> &choose, bool confirm = true)
    {
        // The first lambda clicks the button that opens the modal dialog. The second lambda acts
        // inside the dialog while it is up.
        QueryResult result;
        withModal<TFrm_MoreQuery>(
            [&] { QTest::mouseClick(manager->RzBit_MoreQuery, Qt::LeftButton); },
            [&](TFrm_MoreQuery *d) {
                (void)QTest::qWaitForWindowActive(d);
                // The dialog is the connection's context, so the slot ends with it. The result is
                // recorded on finished, whichever way the dialog was left: 确定, 退出 or the close
                // box.
                QObject::connect(d, &QDialog::finished, d, [&result, d] { result = {true, d->ifOK, d->sWhere}; });
                choose(d);
                // With confirm false the 退出 button is clicked, so the manager should keep its
                // list.
                QTest::mouseClick(confirm ? d->RzBitBtn1 : d->RzBtn_Exit, Qt::LeftButton);
            });
        return result;
    }

    // Narrows the list by the quick query, so that a change of it shows.
    void quickQuery(const QString &text)
    {
        // The text goes in as typed and is then applied by the quick-query button. Later queries
        // then start from a narrowed list.
        typeText(manager->RzEd_Query, text);
        QTest::mouseClick(manager->RzBit_Query, Qt::LeftButton);
    }

private slots:
    // Every case runs on the database file and on a server (team mode).
    void initTestCase_data() { addStorageRows(); }
    void init()
    {
        // Each data row of initTestCase_data gives a fresh session on its own storage, so no case
        // sees another's customers.
        session = std::make_unique<Session>(QStringLiteral("测试员"), storageOfGlobalRow());
        struct Customer {
            const char *code, *name, *spell, *trade, *source, *kind, *prov, *city, *sales, *degree;
            int use;
        };
        // The values split the customers differently per condition. 北京 names C1 and C2, the
        // initials MY C1 and C3, ifUse 1 C1, C3 and C5, 广东省 C3 and C4.
        const Customer customers[] = {
            {"C1", "北京贸易公司", "BJMYGS", "制造业", "展会", "重点客户", "北京市", "朝阳区", "张伟", "活跃", 1},
            {"C2", "北京科技", "BJKJ", "信息技术", "电话营销", "普通客户", "北京市", "海淀区", "李娜", "一般", 0},
            {"C3", "广州贸易", "GZMY", "制造业", "展会", "重点客户", "广东省", "广州市", "张伟", "活跃", 1},
            {"C4", "深圳电子", "SZDZ", "信息技术", "网络推广", "代理商", "广东省", "深圳市", "王强", "不活跃", 0},
            {"C5", "上海批发", "SHPF", "批发零售", "展会", "潜在客户", "上海市", "浦东新区", "刘洋", "活跃", 1},
        };
        for (const Customer &c : customers)
            folder().addCustomer(c.code, c.name,
                                 {{"Spell", c.spell},
                                  {"TradeName", c.trade},
                                  {"CustomSource", c.source},
                                  {"CustomKind", c.kind},
                                  {"BelongProv", c.prov},
                                  {"BelongCity", c.city},
                                  {"salesMan", c.sales},
                                  {"ActiveDegree", c.degree},
                                  {"ifUse", c.use}});
        host = std::make_unique<ManagerHost>();
        manager = host->manager;
        // Precondition for every case: all five customers are listed, in code order.
        QCOMPARE(listedCodes(manager), (QStringList{"C1", "C2", "C3", "C4", "C5"}));
    }
    void cleanup()
    {
        host.reset();
        session.reset();
    }

    // After the quick query leaves only C5, confirming with nothing chosen must give an empty
    // sWhere. The manager's SQL must fall back to the bare "where 1=1 " text, so the list returns
    // to all five, with the first row current and no message box.
    void nothingChosenListsEveryCustomer()
    {
        quickQuery("上海");
        QCOMPARE(listedCodes(manager), QStringList{"C5"});
        BoxRecorder boxes;
        const QueryResult r = query([](TFrm_MoreQuery *) {});
        QVERIFY(r.closed);
        QVERIFY(r.ifOK);
        QCOMPARE(r.sWhere, QString());
        QCOMPARE(manager->Ado_CustomInfo->sql(), QString("select * from T_CustomInfo where 1=1 "));
        QCOMPARE(listedCodes(manager), (QStringList{"C1", "C2", "C3", "C4", "C5"}));
        QCOMPARE(manager->Ado_CustomInfo->recNo(), 0);
        QCOMPARE(manager->sCurCustomCode, QString("C1"));
        QCOMPARE(boxes.calls().size(), 0);
    }

    void conditionsFormTheWhereText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("spell");
        // Each pick is "objectName=item"; the part before '=' finds the drop-down by object name.
        QTest::addColumn<QStringList>("picks"); // "drop-down=item", picked in this order
        // Comma-separated radio captions; an empty string clicks none.
        QTest::addColumn<QString>("states");    // radio buttons clicked in this order
        QTest::addColumn<QString>("sWhere");
        QTest::addColumn<QStringList>("codes");
        const QStringList all{"C1", "C2", "C3", "C4", "C5"};
        // Blanks around the name are trimmed: "  北京 " becomes like '%北京%'.
        QTest::newRow("blanks around the name") << "  北京 "
                                                << "" << QStringList{} << ""
                                                << " and CustomName like '%北京%'" << QStringList{"C1", "C2"};
        // Blank-only text adds no condition at all.
        QTest::newRow("blanks only") << "   "
                                     << "  " << QStringList{} << ""
                                     << "" << all;
        // The initials edit upper-cases as typed (checked in the test), and the blanks are
        // trimmed, giving '%MY%'.
        QTest::newRow("initials in lower case") << ""
                                                << " my " << QStringList{} << ""
                                                << " and Spell like '%MY%'" << QStringList{"C1", "C3"};
        // A province with the city left at its placeholder adds only BelongProv.
        QTest::newRow("province, city left") << ""
                                             << "" << QStringList{"RzCmb_Prov=广东省"} << ""
                                             << " and BelongProv='广东省'" << QStringList{"C3", "C4"};
        QTest::newRow("province and city") << ""
                                           << "" << QStringList{"RzCmb_Prov=广东省", "RzCmb_City=深圳市"} << ""
                                           << " and BelongProv='广东省' and BelongCity='深圳市'" << QStringList{"C4"};
        // The picks are made in one order, but sWhere keeps the dialog's own order: name, spell,
        // ActiveDegree, TradeName, CustomSource, BelongProv, BelongCity, CustomKind, salesMan,
        // ifUse.
        QTest::newRow("every condition, chosen backwards")
            << "贸易"
            << "my" << QStringList{"RzCmb_YWY=张伟",  "RzCmb_KHLX=重点客户", "RzCmb_Prov=广东省", "RzCmb_City=广州市",
                                   "RzCmb_KHLY=展会", "RzCmb_SSHY=制造业",   "RzCmb_HYCD=活跃"}
            << "正常"
            << " and CustomName like '%贸易%' and Spell like '%MY%' and ActiveDegree='活跃' and TradeName='制造业'"
               " and CustomSource='展会' and BelongProv='广东省' and BelongCity='广州市' and CustomKind='重点客户'"
               " and salesMan='张伟' and ifUse=True"
            << QStringList{"C3"};
        // Here 展会 is picked before 活跃, yet ActiveDegree still comes first in the text.
        QTest::newRow("two lists, other order")
            << ""
            << "" << QStringList{"RzCmb_KHLY=展会", "RzCmb_HYCD=活跃"} << ""
            << " and ActiveDegree='活跃' and CustomSource='展会'" << QStringList{"C1", "C3", "C5"};
        QTest::newRow("停用") << ""
                              << "" << QStringList{} << "停用"
                              << " and ifUse=False" << QStringList{"C2", "C4"};
        QTest::newRow("正常") << ""
                              << "" << QStringList{} << "正常"
                              << " and ifUse=True" << QStringList{"C1", "C3", "C5"};
        // Only the last radio clicked counts; 全部客户 adds no ifUse condition.
        QTest::newRow("全部客户 again") << ""
                                        << "" << QStringList{} << "停用,全部客户"
                                        << "" << all;
        // Returning 所属行业 to -其它行业- drops its condition, leaving only the salesman.
        QTest::newRow("a list back at its placeholder")
            << ""
            << "" << QStringList{"RzCmb_SSHY=信息技术", "RzCmb_SSHY=-其它行业-", "RzCmb_YWY=王强"} << ""
            << " and salesMan='王强'" << QStringList{"C4"};
    }
    void conditionsFormTheWhereText()
    {
        QFETCH(QString, name);
        QFETCH(QString, spell);
        QFETCH(QStringList, picks);
        QFETCH(QString, states);
        QFETCH(QString, sWhere);
        QFETCH(QStringList, codes);
        // Starting from the C5-only list makes any change to the list visible.
        quickQuery("上海");
        BoxRecorder boxes;
        const QueryResult r = query([&](TFrm_MoreQuery *d) {
            if (!name.isEmpty())
                enter(d->RzEd_CustomName, name);
            if (!spell.isEmpty()) {
                enter(d->RzEd_Spell, spell);
                QCOMPARE(d->RzEd_Spell->text(), spell.toUpper());
            }
            for (const QString &p : picks) {
                // section('=', 1) takes everything after the first '=', so items containing '='
                // stay whole.
                auto *combo = d->findChild<DropDown *>(p.section('=', 0, 0));
                // The message names the failed pick. It fails when the drop-down is missing or
                // pick cannot choose the item.
                QVERIFY2(combo && pick(combo, p.section('=', 1)), qPrintable(p));
            }
            const QMap<QString, QRadioButton *> radios{
                {"全部客户", d->RzRb_All}, {"正常", d->RzRb_Normal}, {"停用", d->RzRb_Stopped}};
            for (const QString &s : states.split(',', Qt::SkipEmptyParts)) {
                // Checking the caption confirms the map pairs each name with the right button.
                QCOMPARE(radios.value(s)->text(), s);
                clickRadio(radios.value(s));
                QVERIFY(radios.value(s)->isChecked());
            }
        });
        QVERIFY(r.closed);
        QVERIFY(r.ifOK);
        QCOMPARE(r.sWhere, sWhere);
        // The manager appends sWhere verbatim to the fixed base text.
        QCOMPARE(manager->Ado_CustomInfo->sql(), "select * from T_CustomInfo where 1=1 " + sWhere);
        QCOMPARE(listedCodes(manager), codes);
        // The current customer becomes the first one listed.
        QCOMPARE(manager->sCurCustomCode, codes.first());
        QCOMPARE(boxes.calls().size(), 0);
    }

    void leavingLeavesTheListAsItWas_data()
    {
        QTest::addColumn<bool>("byExitButton");
        QTest::newRow("退出") << true;
        QTest::newRow("close box") << false;
    }
    void leavingLeavesTheListAsItWas()
    {
        QFETCH(bool, byExitButton);
        quickQuery("上海");
        const QString before = manager->Ado_CustomInfo->sql();
        BoxRecorder boxes;
        // confirm is false, so the dialog is left by 退出 unless choose already closed it.
        const QueryResult r = query(
            [&](TFrm_MoreQuery *d) {
                typeText(d->RzEd_CustomName, "北京");
                QVERIFY(pick(d->RzCmb_Prov, "北京市"));
                clickRadio(d->RzRb_Stopped);
                // The close-box row closes the dialog from inside choose, before 退出 would be
                // clicked.
                if (!byExitButton)
                    d->close();
            },
            false);
        QVERIFY(r.closed);
        // Leaving either way reports not OK, even though name, province and state were all set.
        QVERIFY(!r.ifOK);
        // The manager keeps the quick query's SQL, its C5-only list and its current customer.
        QCOMPARE(manager->Ado_CustomInfo->sql(), before);
        QCOMPARE(listedCodes(manager), QStringList{"C5"});
        QCOMPARE(manager->sCurCustomCode, QString("C5"));
        QCOMPARE(boxes.calls().size(), 0);
    }

    // Every opening starts afresh: lists at their placeholders, the cities
    // following the province chosen.
    void provinceFillsTheCityList()
    {
        BoxRecorder boxes;
        const QueryResult r = query([&](TFrm_MoreQuery *d) {
            // Nothing picked before is kept: each drop-down starts at its placeholder and 全部客户 is
            // checked.
            QCOMPARE(d->RzCmb_Prov->currentText(), QString("-选择省份-"));
            QCOMPARE(items(d->RzCmb_Prov),
                     (QStringList{"-选择省份-", "北京市", "上海市", "广东省", "浙江省", "江苏省", "四川省"}));
            QCOMPARE(items(d->RzCmb_City), QStringList{"-选择城市-"});
            QCOMPARE(items(d->RzCmb_YWY), (QStringList{"-选择业务员-", "张伟", "李娜", "王强", "刘洋"}));
            QCOMPARE(d->RzCmb_SSHY->currentText(), QString("-其它行业-"));
            QCOMPARE(d->RzCmb_KHLY->currentText(), QString("-其它-"));
            QVERIFY(d->RzRb_All->isChecked());
            QVERIFY(pick(d->RzCmb_Prov, "浙江省"));
            // Each province fills the city list with its own cities behind the placeholder, and
            // resets the chosen city.
            QCOMPARE(items(d->RzCmb_City), (QStringList{"-选择城市-", "杭州市", "宁波市", "温州市"}));
            QCOMPARE(d->RzCmb_City->currentText(), QString("-选择城市-"));
            QVERIFY(pick(d->RzCmb_City, "宁波市"));
            QVERIFY(pick(d->RzCmb_Prov, "江苏省"));
            QCOMPARE(items(d->RzCmb_City), (QStringList{"-选择城市-", "南京市", "苏州市", "无锡市"}));
            QCOMPARE(d->RzCmb_City->currentText(), QString("-选择城市-"));
            QVERIFY(pick(d->RzCmb_City, "苏州市"));
            // Returning the province to its placeholder leaves the city list holding only its
            // placeholder.
            QVERIFY(pick(d->RzCmb_Prov, "-选择省份-"));
            QCOMPARE(items(d->RzCmb_City), QStringList{"-选择城市-"});
            QCOMPARE(d->RzCmb_City->currentText(), QString("-选择城市-"));
        });
        QVERIFY(r.ifOK);
        // With both lists back at placeholders, the dialog forms no condition.
        QCOMPARE(r.sWhere, QString());
        QCOMPARE(boxes.calls().size(), 0);
    }

    // Quotes in what is typed and in dictionary names find the customer
    // that holds them.
    void quotesFindTheirCustomer()
    {
        // The names are passed as bound values, so their apostrophes are stored as written and
        // then offered by the dialog's drop-downs.
        folder().exec("insert into D_Dict (DictKind, DictName) values ('D_YWY', ?), ('D_SSHY', ?)",
                      {"O'Neil", "Men's Wear"});
        // C6 matches every condition below. C7 matches the name "O'Brien" and the trade, but not
        // the salesman.
        folder().addCustomer("C6", "O'Brien's 商行",
                             {{"Spell", "O'B"}, {"salesMan", "O'Neil"}, {"TradeName", "Men's Wear"}});
        folder().addCustomer("C7", "O'Brien", {{"salesMan", "张伟"}, {"TradeName", "Men's Wear"}});
        BoxRecorder boxes;
        const QueryResult r = query([&](TFrm_MoreQuery *d) {
            enter(d->RzEd_CustomName, "O'Brien's");
            // The text is keyed in lower case; the edit turns it into O'B.
            enter(d->RzEd_Spell, "o'b");
            QVERIFY(pick(d->RzCmb_SSHY, "Men's Wear"));
            QVERIFY(pick(d->RzCmb_YWY, "O'Neil"));
        });
        QVERIFY(r.ifOK);
        // No box at all means the quotes formed no broken SQL.
        QCOMPARE(boxes.seen(), QStringList{});
        QCOMPARE(listedCodes(manager), QStringList{"C6"});
        QCOMPARE(manager->sCurCustomCode, QString("C6"));

        // The name alone finds both; the list of the salesman alone the one.
        query([&](TFrm_MoreQuery *d) { enter(d->RzEd_CustomName, "O'Brien"); });
        QCOMPARE(listedCodes(manager), (QStringList{"C6", "C7"}));
        // Only the salesman: just C6 is O'Neil's.
        query([&](TFrm_MoreQuery *d) { QVERIFY(pick(d->RzCmb_YWY, "O'Neil")); });
        QCOMPARE(listedCodes(manager), QStringList{"C6"});
        QCOMPARE(boxes.calls().size(), 0);
    }
};
// Registers the class so the test runner runs it.
VAROKE_REGISTER_TEST(TestMoreQuery)

#include "customer_query.moc"
