// The quick query and the multi-condition query find what a Chinese
// operator types: full-width letters and digits, letters of any case, and
// '%' and '_' as themselves.

#include "GuiFixture.h"
#include "TestRegistry.h"
#include "Ut_CustomManage.h"
#include "Ut_MoreQuery.h"

// Checks that the customer manager's quick query and its multi-condition query dialog find
// customers as the operator types them. For every case, init adds seven customers to a fresh
// Session and opens a ManagerHost, and the case drives that host's manager window through m.
// cleanup removes the host before the session, the reverse of their creation. Quick-query cases
// compare the edit's upper-cased text, the listed codes and the current customer. Multi-condition
// cases compare the where fragment the dialog builds, the manager's resulting SQL and the listed
// codes.
class TestSearchAsTyped : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session;
    std::unique_ptr<ManagerHost> host;
    TFrm_CustomManage *m = nullptr;

private slots:
    // Every case runs on the database file and on a server (team mode).
    void initTestCase_data() { addStorageRows(); }
    void init()
    {
        session = std::make_unique<Session>(QStringLiteral("测试员"), storageOfGlobalRow());
        TestFolder &f = session->folder;
        f.addCustomer("S1", "ＢＪ华信科技", {{"Spell", "HXKJ"}});
        // S2 and S3 differ only in '%' against '0', so a '%' read as a LIKE wildcard would make
        // '50%' list S3 as well.
        f.addCustomer("S2", "打折50%商行", {{"Spell", "DZSH"}});
        f.addCustomer("S3", "打折500商行", {{"Spell", "DZSH"}});
        // S4 and S5 differ only in '_' against 'X', so an '_' read as the one-character wildcard
        // would list both.
        f.addCustomer("S4", "A_B公司", {{"Spell", "GS"}});
        f.addCustomer("S5", "AXB公司", {{"Spell", "GS"}});
        // Typed 'müller' reaches the edit as 'MÜLLER', so the match must fold case beyond ASCII.
        f.addCustomer("S6", "Müller 贸易", {{"Spell", "MY"}});
        // The code holds 139, so full-width '１３９' must also be matched against customer codes.
        f.addCustomer("Z139001", "北方公司", {{"Spell", "BFGS"}});
        host = std::make_unique<ManagerHost>();
        m = host->manager;
    }
    void cleanup()
    {
        host.reset();
        session.reset();
    }

    void quickQuery_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("half-width finds full-width") << "bj" << QStringList{"S1"};
        QTest::newRow("full-width finds full-width") << "ｂｊ华信" << QStringList{"S1"};
        QTest::newRow("full-width digits") << "１３９" << QStringList{"Z139001"};
        QTest::newRow("case beyond ASCII") << "müller" << QStringList{"S6"};
        QTest::newRow("percent as itself") << "50%" << QStringList{"S2"};
        // As a wildcard, a bare '%' (or '_' below) would list all seven customers; only S2 (or S4)
        // holds the character itself.
        QTest::newRow("percent alone") << "%" << QStringList{"S2"};
        QTest::newRow("underscore as itself") << "a_b" << QStringList{"S4"};
        QTest::newRow("underscore alone") << "_" << QStringList{"S4"};
        QTest::newRow("full-width percent") << "５０％" << QStringList{"S2"};
    }
    void quickQuery()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, expected);
        typeText(m->RzEd_Query, typed);
        // The edit still shows, and searches for, what was typed in capitals.
        QCOMPARE(m->RzEd_Query->text(), typed.toUpper());
        // Return runs the query; the codes are compared in listed order, and the first listed
        // becomes the current customer.
        QTest::keyClick(m->RzEd_Query, Qt::Key_Return);
        QCOMPARE(listedCodes(m), expected);
        QCOMPARE(m->sCurCustomCode, expected.first());
    }

    void quickQueryText()
    {
        typeText(m->RzEd_Query, "50%_");
        QTest::mouseClick(m->RzBit_Query, Qt::LeftButton);
        // '50%_' is unchanged by upper-casing. Its '%' and '_' are escaped with a backslash, the
        // whole is wrapped in '%', and the same condition is used for code, name and initials. S2
        // has another character after its '%', so nothing is listed.
        const QString c = "like '%50\\%\\_%' escape '\\'";
        QCOMPARE(m->Ado_CustomInfo->sql(),
                 "select * from T_CustomInfo where CustomCode " + c + " or CustomName " + c + " or Spell " + c);
        QCOMPARE(listedCodes(m), QStringList());
    }

    void moreQuery_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("spell");
        QTest::addColumn<QString>("sWhere");
        QTest::addColumn<QStringList>("expected");
        // The name condition keeps the text as typed, while the initials are upper-cased: 'ｈｘ'
        // becomes 'ＨＸ'.
        QTest::newRow("full-width name") << "ｂｊ华信"
                                         << ""
                                         << " and CustomName like '%ｂｊ华信%'" << QStringList{"S1"};
        QTest::newRow("full-width initials") << ""
                                             << "ｈｘ"
                                             << " and Spell like '%ＨＸ%'" << QStringList{"S1"};
        QTest::newRow("case beyond ASCII") << "MÜLLER"
                                           << ""
                                           << " and CustomName like '%MÜLLER%'" << QStringList{"S6"};
        // An escape clause is added only to a condition whose text holds '%' or '_'.
        QTest::newRow("percent in the name") << "50%"
                                             << ""
                                             << " and CustomName like '%50\\%%' escape '\\'" << QStringList{"S2"};
        QTest::newRow("underscore in the name")
            << "a_b"
            << "gs"
            << " and CustomName like '%a\\_b%' escape '\\' and Spell like '%GS%'" << QStringList{"S4"};
    }
    void moreQuery()
    {
        QFETCH(QString, name);
        QFETCH(QString, spell);
        QFETCH(QString, sWhere);
        QFETCH(QStringList, expected);
        QString got;
        // withModal runs the first lambda to open the dialog and the second on the dialog itself,
        // so sWhere is read while d is in hand.
        QVERIFY(withModal<TFrm_MoreQuery>([&] { QTest::mouseClick(m->RzBit_MoreQuery, Qt::LeftButton); },
                                          [&](TFrm_MoreQuery *d) {
                                              (void)QTest::qWaitForWindowActive(d);
                                              if (!name.isEmpty())
                                                  typeText(d->RzEd_CustomName, name);
                                              if (!spell.isEmpty())
                                                  typeText(d->RzEd_Spell, spell);
                                              QTest::mouseClick(d->RzBitBtn1, Qt::LeftButton);
                                              got = d->sWhere;
                                          }));
        QCOMPARE(got, sWhere);
        // The manager's query is a fixed prefix ending in '1=1', followed by the fragment, which
        // is why every fragment starts with ' and'.
        QCOMPARE(m->Ado_CustomInfo->sql(), "select * from T_CustomInfo where 1=1 " + sWhere);
        QCOMPARE(listedCodes(m), expected);
    }
};

VAROKE_REGISTER_TEST(TestSearchAsTyped)
#include "customer_search.moc"
