// LIKE on the program's connections: full-width forms and letter case of any
// script are folded, '%' and '_' are wildcards unless escaped; and the
// condition text the searches build around what the operator typed.

#include "Db.h"
#include "SqlText.h"
#include "TestFolder.h"
#include "TestRegistry.h"
#include "TextFold.h"

#include <QTest>

class TestFoldingLike : public QObject {
    Q_OBJECT

    TestFolder folder;
    std::unique_ptr<TestFolder> server; // made when first needed

    // 1, 0, or "NULL", as the connection answers "select <value> like <pattern> [escape ...]".
    QString like(const QVariant &value, const QVariant &pattern, const QVariant &escape = {})
    {
        // The escape goes in as a third bound parameter rather than being spliced into the SQL, so
        // any character can be tried as the escape without quoting it.
        const QString sql = escape.isValid() ? QStringLiteral("select ? like ? escape ?")
                                             : QStringLiteral("select ? like ?");
        QVariantList params{value, pattern};
        if (escape.isValid())
            params << escape;
        const QVariant r = folder.scalar(sql, params);
        // A SQL NULL is reported as the text "NULL" so rows can tell it apart from a 0 result;
        // anything else is turned into its string form, usually "1" or "0".
        return r.isNull() ? QStringLiteral("NULL") : r.toString();
    }

private slots:
    // Each row gives a value, a pattern, an optional escape character, and the text that the
    // like() helper should return.
    void foldsWidthAndCase_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("escape"); // empty: none
        QTest::addColumn<QString>("expected");
        // Width and case.
        QTest::newRow("full-width value, half-width pattern") << "ＢＪ贸易"
                                                              << "%bj%"
                                                              << ""
                                                              << "1";
        QTest::newRow("half-width value, full-width pattern") << "北京BJ"
                                                              << "%ＢＪ%"
                                                              << ""
                                                              << "1";
        // The pattern's full-width digits fold to ASCII, so "%１３９%" finds 139 inside the plain
        // number.
        QTest::newRow("full-width digits typed") << "13912345678"
                                                 << "%１３９%"
                                                 << ""
                                                 << "1";
        QTest::newRow("full-width digits stored") << "１３９１２３４５６７８"
                                                  << "139%"
                                                  << ""
                                                  << "1";
        // The ideographic space in the value folds to an ordinary space, so the typed pattern "%信
        // 科%" matches.
        QTest::newRow("ideographic space") << "华信　科技"
                                           << "%信 科%"
                                           << ""
                                           << "1";
        QTest::newRow("Latin beyond ASCII") << "MÜLLER GmbH"
                                            << "%müller%"
                                            << ""
                                            << "1";
        QTest::newRow("Cyrillic") << "МОСКВА"
                                  << "москва"
                                  << ""
                                  << "1";
        // The stored capital sigma has to fold to the medial form σ, not the final form ς, for
        // this row to give 1.
        QTest::newRow("Greek final sigma") << "ΟΔΟΣ"
                                           << "οδοσ"
                                           << ""
                                           << "1";
        // Folding must not merge distinct ideographs: 信 and 新 differ, so the result is 0.
        QTest::newRow("different letters stay different") << "北京华信"
                                                          << "%华新%"
                                                          << ""
                                                          << "0";
        // Without wildcards the pattern must cover the whole value, so "bj" does not match the
        // four characters "ＢＪ贸易".
        QTest::newRow("whole value, not a part") << "ＢＪ贸易"
                                                 << "bj"
                                                 << ""
                                                 << "0";
        // Wildcards.
        QTest::newRow("% matches nothing too") << ""
                                               << "%"
                                               << ""
                                               << "1";
        QTest::newRow("_ is one character") << "a北c"
                                            << "a_c"
                                            << ""
                                            << "1";
        QTest::newRow("_ is exactly one") << "a北京c"
                                          << "a_c"
                                          << ""
                                          << "0";
        // One trace: the first % takes "x", then a, then the second % takes "y", then b, then _
        // takes "y", then c, which uses the whole string.
        QTest::newRow("% then _ backtracks") << "xaybyc"
                                             << "%a%b_c"
                                             << ""
                                             << "1";
        // ％ folds to %, but it stays a literal, so the pattern needs the text "50%" and "打折50%"
        // has it.
        QTest::newRow("full-width ％ is not a wildcard") << "打折50%"
                                                         << "%５０％%"
                                                         << ""
                                                         << "1";
        // Here the value holds "500" but no percent sign after "50", so the literal ％ finds
        // nothing to match.
        QTest::newRow("full-width ％ is a literal") << "打折500"
                                                    << "%５０％%"
                                                    << ""
                                                    << "0";
        // ESCAPE.
        QTest::newRow("escaped % is literal") << "打50%折"
                                              << "%50\\%%"
                                              << "\\"
                                              << "1";
        // Under this escape, "\%" stands for a literal %, so "500" does not match.
        QTest::newRow("escaped % needs a %") << "打500折"
                                             << "%50\\%%"
                                             << "\\"
                                             << "0";
        QTest::newRow("escaped _ is literal") << "A_B公司"
                                              << "%a\\_b%"
                                              << "\\"
                                              << "1";
        QTest::newRow("escaped _ needs a _") << "AxB公司"
                                             << "%a\\_b%"
                                             << "\\"
                                             << "0";
        // Written out, the value is C:\数据 and the pattern is %:\\数%; the doubled backslash is one
        // literal backslash.
        QTest::newRow("escaped escape") << "C:\\数据"
                                        << "%:\\\\数%"
                                        << "\\"
                                        << "1";
        // A pattern that ends with its own escape character never matches, even when it is
        // identical to the value.
        QTest::newRow("escape at the end matches nothing") << "abc\\"
                                                           << "abc\\"
                                                           << "\\"
                                                           << "0";
        // With "!" as the escape, "%0!%" means any text that ends in "0%".
        QTest::newRow("another escape character") << "100%"
                                                  << "%0!%"
                                                  << "!"
                                                  << "1";
    }
    void foldsWidthAndCase()
    {
        QFETCH(QString, value);
        QFETCH(QString, pattern);
        QFETCH(QString, escape);
        QFETCH(QString, expected);
        // An empty escape column becomes an invalid QVariant, which makes like() use the
        // two-parameter form with no ESCAPE clause.
        QCOMPARE(like(value, pattern, escape.isEmpty() ? QVariant() : QVariant(escape)), expected);

        // A server's LIKE answers the same, for what the program writes: no
        // escape or a backslash, and no pattern ending in its escape.
        if (escape.size() > 1 || escape == "!" || pattern.endsWith('\\'))
            return;
        // The server connection is only opened when a row gets through the filter above, and it is
        // then kept in the member for the rows that follow.
        if (!server)
            server = std::make_unique<TestFolder>(TestFolder::Server);
        // The escape is written into the SQL as '\\' and not bound; after the filter, the rows
        // that reach here have either no escape or a backslash.
        const QVariant r = server->scalar(escape.isEmpty() ? QStringLiteral("select ? like ?")
                                                           : QStringLiteral("select ? like ? escape '\\'"),
                                          {value, pattern});
        // toBool turns a NULL answer into "0", so the server's result is only ever compared as 1
        // or 0.
        QCOMPARE(r.toBool() ? QString("1") : QString("0"), expected);
    }

    void nullAndBadEscape()
    {
        // A NULL value, a NULL pattern, or a NULL escape each make the whole LIKE return NULL.
        QCOMPARE(like(QVariant(QMetaType::fromType<QString>()), "%"), QString("NULL"));
        QCOMPARE(like("abc", QVariant(QMetaType::fromType<QString>())), QString("NULL"));
        QCOMPARE(folder.scalar("select 'abc' like 'a%' escape null").isNull(), true);
        // An escape of two characters, or an empty one, is refused with a DbError instead of being
        // treated as "no escape".
        QVERIFY_THROWS_EXCEPTION(DbError, folder.scalar("select 'abc' like 'a%' escape '!!'"));
        QVERIFY_THROWS_EXCEPTION(DbError, folder.scalar("select 'abc' like 'a%' escape ''"));
        // Numbers are compared as their text, as LIKE always did.
        QCOMPARE(folder.scalar("select 13912345678 like '%１２３４%'").toInt(), 1);
        // NOT LIKE and a column in a table use it as well.
        folder.addCustomer("F1", "ＡＢＣ商行");
        // F2's name has no "abc" under any folding, so it should show up only in the NOT LIKE
        // result.
        folder.addCustomer("F2", "xyz");
        // ＡＢＣ商行 folds to "abc商行", so a WHERE on the column picks F1.
        QCOMPARE(
            folder.scalar("select group_concat(CustomCode) from T_CustomInfo where CustomName like '%abc%'").toString(),
            QString("F1"));
        QCOMPARE(folder.scalar("select group_concat(CustomCode) from T_CustomInfo where CustomName not like '%abc%'")
                     .toString(),
                 QString("F2"));
    }

    // Each row pairs what the operator typed with the exact condition text that LikeContains
    // should build for the CustomName column.
    void likeContainsText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("condition");
        QTest::newRow("ordinary text reads as before") << "北京"
                                                       << "CustomName like '%北京%'";
        QTest::newRow("full-width text as typed") << "ＢＪ"
                                                  << "CustomName like '%ＢＪ%'";
        // A single quote is doubled so that it stays inside the SQL string literal.
        QTest::newRow("quote") << "O'Brien"
                               << "CustomName like '%O''Brien%'";
        // Typed text that contains %, _ or a backslash gets an ESCAPE '\' clause, and each of
        // those characters is prefixed with a backslash; plain text gets neither.
        QTest::newRow("percent") << "50%"
                                 << "CustomName like '%50\\%%' escape '\\'";
        QTest::newRow("underscore") << "A_B"
                                    << "CustomName like '%A\\_B%' escape '\\'";
        // For "C:\_" the backslash is doubled and the underscore escaped, which gives C:\\\_
        // between the wildcards.
        QTest::newRow("backslash with a wildcard") << "C:\\_"
                                                   << "CustomName like '%C:\\\\\\_%' escape '\\'";
        QTest::newRow("backslash alone") << "C:\\x"
                                         << "CustomName like '%C:\\\\x%' escape '\\'";
    }
    void likeContainsText()
    {
        QFETCH(QString, typed);
        QFETCH(QString, condition);
        // Only the text is compared here; what the condition actually finds is checked in the next
        // test.
        QCOMPARE(LikeContains("CustomName", typed), condition);
    }

    // What each condition finds: the text typed, and nothing that a wildcard
    // reading of it would add.
    void likeContainsFindsTheTypedText()
    {
        // L2, L4 and L6 are near misses: a wildcard reading of "50%", "A_B" or "C:\_" would also
        // pick them up.
        folder.addCustomer("L1", "打折50%商行");
        folder.addCustomer("L2", "打折500商行");
        folder.addCustomer("L3", "A_B公司");
        folder.addCustomer("L4", "AXB公司");
        folder.addCustomer("L5", "C:\\_数据");
        folder.addCustomer("L6", "C:\\x数据");
        // "５０％" finds only L1, because the folded ％ is a literal; a bare "%" or "_" works as a
        // literal search, so "_" gives L3 and L5, the two names that contain an underscore.
        const QList<QPair<QString, QString>> cases = {{"50%", "L1"},   {"５０％", "L1"}, {"a_b", "L3"}, {"C:\\_", "L5"},
                                                      {"c:\\x", "L6"}, {"%", "L1"},      {"_", "L3,L5"}};
        // The inner query orders by CustomCode so that group_concat lists matches in a fixed
        // order, as in "L3,L5".
        for (const auto &c : cases)
            QCOMPARE(folder
                         .scalar("select group_concat(CustomCode) from (select CustomCode from T_CustomInfo where "
                                 + LikeContains("CustomName", c.first) + " order by CustomCode)")
                         .toString(),
                     c.second);
    }

    void foldText()
    {
        // Full-width letters, digits, the ideographic space and the full-width comma all come down
        // to lowercase ASCII.
        QCOMPARE(FoldText("ＡＢＣ　１２３，Ｘｙ"), QString("abc 123,xy"));
        // CJK stays as it is, Ä and Ö are lowercased, and the full-width yen sign becomes ¥.
        QCOMPARE(FoldText("北京ÄÖ￥"), QString("北京äö¥"));
        // A letter outside the BMP is stored as a surrogate pair and must still be lowercased as
        // one character.
        QCOMPARE(FoldText(QString::fromUcs4(U"\U00010400")), QString::fromUcs4(U"\U00010428")); // beyond the BMP
    }
};

VAROKE_REGISTER_TEST(TestFoldingLike)
#include "core_textfold.moc"
