// Sorting and finding in the column store, checked against plain
// definitions of the order and of a match on awkward values.

#include "RowStore.h"
#include "TestRegistry.h"

#include <QStringEncoder>
#include <QTest>
#include <algorithm>
#include <numeric>
#include <random>
#include <sqlite3.h>

namespace {

// The order by its definition: nulls, numbers by value, texts, blobs; texts
// and blobs compare code point by code point, each ranked as ASCII, then by
// its GBK code, then (not in GBK) after all of them by code point.
std::vector<quint32> ranks(const QByteArray &utf8)
{
    std::vector<quint32> out;
    QStringEncoder gbk("GBK");
    for (char32_t cp : QString::fromUtf8(utf8).toUcs4()) {
        if (cp < 0x80) {
            out.push_back(cp);
            continue;
        }
        const QByteArray b = gbk(QString::fromUcs4(&cp, 1));
        const bool twoBytes = b.size() == 2 && quint8(b[0]) >= 0x81 && quint8(b[0]) <= 0xFE;
        out.push_back(twoBytes ? quint32(quint8(b[0]) << 8 | quint8(b[1])) : 0x10000 + quint32(cp));
    }
    return out;
}

std::vector<int> referenceSort(const RowStore &store, std::vector<int> rows, bool descending)
{
    struct Key {
        int cls;
        double number;
        std::vector<quint32> text;
    };
    std::vector<Key> keys(size_t(store.rowCount()));
    for (int r = 0; r < store.rowCount(); ++r) {
        const RowStore::CellType t = store.type(r, 0);
        const std::string_view raw = store.raw(r, 0);
        Key &k = keys[size_t(r)];
        k.cls = t == RowStore::Null                                ? 0
                : (t == RowStore::Integer || t == RowStore::Float) ? 1
                : t == RowStore::Text                              ? 2
                                                                   : 3;
        k.number = k.cls == 1 ? QByteArray(raw.data(), qsizetype(raw.size())).toDouble() : 0;
        if (k.cls >= 2)
            k.text = ranks(QByteArray(raw.data(), qsizetype(raw.size())));
    }
    auto less = [&](int a, int b) {
        const Key &x = keys[size_t(a)], &y = keys[size_t(b)];
        if (x.cls != y.cls)
            return x.cls < y.cls;
        if (x.cls == 1)
            return x.number < y.number;
        return x.text < y.text;
    };
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) { return descending ? less(b, a) : less(a, b); });
    return rows;
}

RowStore oneColumn(const QVariantList &cells)
{
    RowStore store;
    store.reset({QStringLiteral("V")});
    for (const QVariant &v : cells)
        store.appendValues({v});
    return store;
}

QStringList shown(const RowStore &store, const std::vector<int> &rows)
{
    QStringList out;
    for (int r : rows)
        out << QStringLiteral("%1:%2").arg(r).arg(store.text(r, 0));
    return out;
}

// A match by its definition: the cell's bytes contain the needle's, Latin
// letters in either case; blobs never match.
int referenceFind(const RowStore &store, const std::vector<int> &rows, int from, const QString &needle)
{
    auto lower = [](QByteArray b) {
        for (char &c : b)
            if (c >= 'A' && c <= 'Z')
                c = char(c + 32);
        return b;
    };
    const QByteArray n = lower(needle.toUtf8());
    const int count = int(rows.size());
    from = ((from % count) + count) % count;
    for (int step = 0; step < count; ++step) {
        const int pos = (from + step) % count;
        const int r = rows[size_t(pos)];
        const std::string_view raw = store.raw(r, 0);
        if (store.type(r, 0) != RowStore::Blob && lower(QByteArray(raw.data(), qsizetype(raw.size()))).contains(n))
            return pos;
    }
    return -1;
}

} // namespace

class TestRowStore : public QObject {
    Q_OBJECT
private slots:
    // Awkward values: nulls, equal numbers as integer and float, empty text,
    // Latin case, characters outside GBK, blobs, and names that agree in far
    // more than the eight bytes a prefix holds.
    void sortEqualsTheDefinedOrder()
    {
        const QVariantList cells = {
            QVariant(),
            QStringLiteral("北京华信科技有限公司"),
            10,
            QStringLiteral("Zoe"),
            QStringLiteral("阿明"),
            2.5,
            QStringLiteral("北京华信科技贸易公司"),
            QString(""),
            QStringLiteral("北京华信"),
            2,
            QStringLiteral("abc"),
            QStringLiteral("北京华信科技有限公司"),
            QVariant(),
            QStringLiteral("张伟"),
            QStringLiteral("北京华信科技有限公司分部"),
            QByteArray("\xff\x01", 2),
            -1,
            QStringLiteral("😀笑"),
            QStringLiteral("李娜"),
            QStringLiteral("€uro"),
            2.0,
            QStringLiteral("A北京"),
            QStringLiteral("a"),
            QStringLiteral("北京华"),
            QByteArray("ab"),
            QStringLiteral("𠀀"),
            QStringLiteral("é"),
            QStringLiteral("abcdefghi"),
            QStringLiteral("abcdefgh"),
            QStringLiteral("abcdefghij"),
            QStringLiteral("李娜"),
        };
        const RowStore store = oneColumn(cells);
        std::vector<int> stored(size_t(store.rowCount()));
        std::iota(stored.begin(), stored.end(), 0);
        std::vector<int> shuffled = stored;
        std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
        for (const std::vector<int> &start : {stored, shuffled})
            for (bool descending : {false, true}) {
                std::vector<int> rows = start;
                store.sortRows(rows, 0, descending);
                QCOMPARE(shown(store, rows), shown(store, referenceSort(store, start, descending)));
            }

        // Spot checks of the definition itself.
        std::vector<int> rows = stored;
        store.sortRows(rows, 0, false);
        QCOMPARE(store.type(rows.front(), 0), RowStore::Null);
        QCOMPARE(store.text(rows[2], 0), QString("-1"));
        QCOMPARE(store.type(rows.back(), 0), RowStore::Blob);
    }

    void realsReadAsTheEditorShowsThem_data()
    {
        QTest::addColumn<QString>("sqliteValue");   // an SQL expression of a REAL
        QTest::addColumn<QByteArray>("serverText"); // how a server spells it
        QTest::addColumn<QString>("shown");
        QTest::newRow("whole") << "3.0" << QByteArray("3") << "3";
        QTest::newRow("million") << "1000000.0" << QByteArray("1000000") << "1000000";
        QTest::newRow("exponent") << "1e17" << QByteArray("1e+17") << "100000000000000000";
        QTest::newRow("small") << "1e-7" << QByteArray("1e-07") << "0.0000001";
        QTest::newRow("negative") << "-100.0" << QByteArray("-100") << "-100";
        QTest::newRow("numeric padding") << "2.5" << QByteArray("2.5000000000000000") << "2.5";
        QTest::newRow("more than fifteen digits")
            << "0.1 + 0.2" << QByteArray("0.30000000000000004") << "0.30000000000000004";
        QTest::newRow("negative zero") << "-0.0" << QByteArray("-0") << "0";
        QTest::newRow("infinity") << "9e999" << QByteArray("Infinity") << "inf";
    }
    // A REAL reads the same from a file and from a server: the editor's
    // digits, not SQLite's "3.0" or the server's exponent, and its value.
    void realsReadAsTheEditorShowsThem()
    {
        QFETCH(QString, sqliteValue);
        QFETCH(QByteArray, serverText);
        QFETCH(QString, shown);
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(":memory:", &db), SQLITE_OK);
        sqlite3_stmt *stmt = nullptr;
        const QByteArray sql = "select " + sqliteValue.toUtf8();
        QCOMPARE(sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
        QCOMPARE(sqlite3_column_type(stmt, 0), SQLITE_FLOAT);
        const double value = sqlite3_column_double(stmt, 0);
        RowStore file;
        file.reset({"price"});
        file.appendFromStatement(stmt);
        sqlite3_finalize(stmt);
        sqlite3_close(db);

        RowStore server;
        server.reset({"price"});
        const RowStore::CellType type = RowStore::Float;
        const char *data = serverText.constData();
        const int length = int(serverText.size());
        server.appendCells(&type, &data, &length);

        for (const RowStore *s : {&file, &server}) {
            QCOMPARE(s->type(0, 0), RowStore::Float);
            QCOMPARE(s->text(0, 0), shown);
            QCOMPARE(s->value(0, 0).toDouble(), value);
        }
    }

    // A server's column may hold NaN, which compares neither less nor more
    // than any number: the numbers around it still sort by value, and NaN
    // comes after them, as the server orders it.
    void sortOfNumbersWithNotANumber()
    {
        std::mt19937 rng(5);
        RowStore store;
        store.reset({"price"});
        const RowStore::CellType type = RowStore::Float;
        for (int i = 0; i < 2000; ++i) {
            const QByteArray text = i % 7 == 3 ? QByteArray("NaN") : QByteArray::number(int(rng() % 1000) - 500);
            const char *data = text.constData();
            const int length = int(text.size());
            store.appendCells(&type, &data, &length);
        }
        std::vector<int> all(size_t(store.rowCount()));
        std::iota(all.begin(), all.end(), 0);
        for (bool descending : {false, true}) {
            std::vector<int> rows = all;
            store.sortRows(rows, 0, descending);
            if (descending)
                std::reverse(rows.begin(), rows.end());
            QStringList texts;
            for (int r : rows)
                texts << store.text(r, 0);
            const int firstNan = int(texts.indexOf("nan"));
            QVERIFY(firstNan > 0);
            QCOMPARE(texts.mid(firstNan), QStringList(texts.size() - firstNan, "nan"));
            for (int i = 1; i < firstNan; ++i)
                QVERIFY2(texts[i - 1].toDouble() <= texts[i].toDouble(), qPrintable(texts[i - 1] + " > " + texts[i]));
        }
    }

    // Many texts sharing long prefixes, where the prefix alone decides
    // nothing and the whole keys do.
    void sortOfManyNearlyEqualNames()
    {
        const QStringList parts = {"北京", "华信", "科技", "a", "B", "有限公司", "😀", "", "1"};
        std::mt19937 rng(11);
        QVariantList cells;
        for (int i = 0; i < 3000; ++i) {
            QString name;
            for (int k = 0, n = int(rng() % 6); k < n; ++k)
                name += parts[int(rng() % parts.size())];
            cells << (i % 97 == 0 ? QVariant() : QVariant(name));
        }
        const RowStore store = oneColumn(cells);
        std::vector<int> all(size_t(store.rowCount()));
        std::iota(all.begin(), all.end(), 0);
        for (bool descending : {false, true}) {
            std::vector<int> rows = all;
            store.sortRows(rows, 0, descending);
            QCOMPARE(shown(store, rows), shown(store, referenceSort(store, all, descending)));
        }
    }

    // Far from the current row the search runs through each column's whole
    // text: a hit must lie inside one cell, whatever its neighbours hold.
    void findMatchesCellsNotBuffers_data()
    {
        QTest::addColumn<QString>("needle");
        QTest::newRow("runs across two cells") << "bc";
        QTest::newRow("first bytes of the buffer") << "start";
        QTest::newRow("last bytes of the buffer") << "theend";
        QTest::newRow("multi-byte text") << "北京";
        QTest::newRow("across a multi-byte boundary") << "北京Y";
        QTest::newRow("Latin case ignored") << "HUAXIN";
        QTest::newRow("other letters keep their case") << "É";
        QTest::newRow("only in a blob") << "blobtext";
        QTest::newRow("longer than any cell") << "填充填充填充填充填充填充";
        QTest::newRow("nowhere") << "华为";
    }
    void findMatchesCellsNotBuffers()
    {
        QFETCH(QString, needle);
        QVariantList cells = {QStringLiteral("start")};
        for (int i = 1; i < 800; ++i)
            cells << QStringLiteral("填充%1").arg(i);
        // Far from row 0 and from each other, so both ways of searching meet them.
        cells[300] = QStringLiteral("ab");
        cells[301] = QStringLiteral("cd");
        cells[302] = QString("");
        cells[303] = QVariant();
        cells[400] = QStringLiteral("X北");
        cells[401] = QStringLiteral("京Y");
        cells[500] = QByteArray("blobtext");
        cells[600] = QStringLiteral("HuaXin 北京");
        cells[650] = QStringLiteral("é");
        cells[700] = QStringLiteral("Y北京Y");
        cells.back() = QStringLiteral("theend");
        const RowStore store = oneColumn(cells);

        std::vector<int> stored(size_t(store.rowCount()));
        std::iota(stored.begin(), stored.end(), 0);
        std::vector<int> reversed(stored.rbegin(), stored.rend());
        std::vector<int> someGone = stored; // rows deleted from the list stay in the store
        someGone.erase(someGone.begin() + 700);
        someGone.erase(someGone.begin() + 600);
        for (const std::vector<int> &rows : {stored, reversed, someGone})
            for (int from : {0, 1, 299, 302, 450, 799, 1000, -1})
                QCOMPARE(store.find(rows, {0}, from, needle), referenceFind(store, rows, from, needle));
    }

    // A column longer than the blocks the search folds at a time: a hit
    // lying across a block's edge is found, one running across two cells
    // at another edge is not.
    void findAcrossTheBlocksOfALongColumn()
    {
        QVariantList cells;
        for (int i = 0; i < 20000; ++i)
            cells << QStringLiteral("x%1").arg(i, 9, 10, QChar('0')); // ten bytes each
        cells[6553] = QStringLiteral("abcdHuaXin");                   // bytes 65530-65539: the hit spans 65536
        cells[13106] = QStringLiteral("xxxxxxxxHU");                  // bytes 131060-131069
        cells[13107] = QStringLiteral("AXINxxxxxx");                  // the rest of the name, in the next cell
        const RowStore store = oneColumn(cells);
        std::vector<int> rows(size_t(store.rowCount()));
        std::iota(rows.begin(), rows.end(), 0);
        for (int from : {0, 6554, 13000})
            QCOMPARE(store.find(rows, {0}, from, "huaxin"), 6553);
        QCOMPARE(store.find(rows, {0}, 0, "HUAXINx"), -1);
        QCOMPARE(store.find(rows, {0}, 0, "x000019999"), 19999);
    }
};

VAROKE_REGISTER_TEST(TestRowStore)

#include "core_rowstore.moc"
