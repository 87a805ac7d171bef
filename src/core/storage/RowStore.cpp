#include "RowStore.h"

#include "Utf8.h"

#include <QDateTime>
#include <QLocale>
#include <QStringEncoder>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numeric>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <utility>

int RealText(double value, char *out)
{
    if (value == 0) // no "-0"
        value = 0;
    const std::to_chars_result r = std::to_chars(out, out + kRealTextMax, value, std::chars_format::fixed);
    return r.ec == std::errc() ? int(r.ptr - out) : 0;
}

QString RealText(double value)
{
    char buf[kRealTextMax];
    return QString::fromLatin1(buf, RealText(value, buf));
}

namespace {

// Rank of a code point in GBK order: ASCII first, then GBK codes, then
// everything GBK cannot encode, by code point.
const std::vector<quint16> &gbkTable()
{
    static const std::vector<quint16> table = [] {
        std::vector<quint16> t(0x10000, 0);
        QStringEncoder toGbk("GBK");
        if (!toGbk.isValid())
            return t;
        // Each character follows a 0x01 marker; no GBK byte sequence holds
        // one, so the output splits back into one piece per character even
        // where a character encodes to nothing or to a substitute.
        QString all;
        for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
            all.append(QChar(0x01));
            all.append((cp >= 0xD800 && cp <= 0xDFFF) ? QChar(u'?') : QChar(char16_t(cp)));
        }
        const QByteArray out = toGbk(all);
        char32_t cp = 0x7F;
        for (int i = 0; i < out.size(); ++i) {
            if (out[i] != '\x01')
                continue;
            ++cp;
            if (cp >= 0x10000 || i + 2 >= out.size())
                break;
            const unsigned char b = static_cast<unsigned char>(out[i + 1]);
            if (b >= 0x81 && b <= 0xFE && out[i + 2] != '\x01')
                t[cp] = quint16(b << 8 | static_cast<unsigned char>(out[i + 2]));
        }
        return t;
    }();
    return table;
}

// Appends the cell's sort key: its text with every code point replaced by
// an order-preserving, prefix-free byte code, so that comparing two keys
// byte by byte (a shorter key first) orders the texts as their ranks do.
// ASCII is one byte (00-7F); a GBK character its two GBK bytes (lead 81-FE);
// anything else FF and three bytes of its code point.  Malformed bytes rank
// by their byte value, as the code point of that value.
void appendSortKey(std::string_view s, std::string &out)
{
    const std::vector<quint16> &table = gbkTable();
    ForEachCodePoint(s, [&](char32_t cp) {
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x10000 && table[cp]) {
            out.push_back(char(table[cp] >> 8));
            out.push_back(char(table[cp] & 0xFF));
        } else {
            out.push_back(char(0xFF));
            out.push_back(char(cp >> 16));
            out.push_back(char(cp >> 8));
            out.push_back(char(cp));
        }
    });
}

// The first eight bytes of a key, big-endian, zero-padded: a smaller prefix
// means a smaller key; equal prefixes need the whole keys.
inline quint64 keyPrefix(const char *p, size_t n)
{
    quint64 v = 0;
    for (size_t i = 0; i < 8; ++i)
        v = v << 8 | (i < n ? static_cast<unsigned char>(p[i]) : 0u);
    return v;
}

inline char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
}

} // namespace

void RowStore::reset(const QStringList &columns)
{
    m_names = columns;
    m_index.clear();
    for (int i = columns.size() - 1; i >= 0; --i)
        m_index.insert(columns[i].toLower(), i); // the first of equal names wins
    m_cols.clear();
    m_cols.resize(size_t(columns.size()));
    m_rows = 0;
}

int RowStore::columnIndex(const QString &name) const
{
    return m_index.value(name.toLower(), -1);
}

void RowStore::Bytes::append(const char *p, size_t n)
{
    if (m_size + n > m_capacity) {
        const size_t capacity = std::max({m_capacity * 2, m_size + n, size_t(4096)});
        std::unique_ptr<char[]> grown(new char[capacity]);
        if (m_size)
            std::memcpy(grown.get(), m_data.get(), m_size);
        m_data = std::move(grown);
        m_capacity = capacity;
    }
    if (n)
        std::memcpy(m_data.get() + m_size, p, n);
    m_size += n;
}

void RowStore::appendCell(int col, CellType t, const char *data, size_t len)
{
    Column &c = m_cols[size_t(col)];
    c.data.append(data, len);
    if (c.data.size() > kEndMask)
        throw std::length_error("a column of the result is larger than 512 MB");
    c.cell.push_back(quint32(c.data.size()) | quint32(t) << kTypeShift);
}

int RowStore::appendFromStatement(sqlite3_stmt *stmt, const std::vector<int> *map)
{
    // One locked call per cell: the value's own accessors take no lock.  The
    // statement is only ever stepped on the thread that reads it.
    const int n = columnCount();
    for (int i = 0; i < n; ++i) {
        const int sc = map ? (*map)[size_t(i)] : i;
        sqlite3_value *v = sc < 0 ? nullptr : sqlite3_column_value(stmt, sc);
        const int t = v ? sqlite3_value_type(v) : SQLITE_NULL;
        switch (t) {
        case SQLITE_NULL: appendCell(i, Null, nullptr, 0); break;
        case SQLITE_BLOB: {
            const char *p = static_cast<const char *>(sqlite3_value_blob(v));
            appendCell(i, Blob, p, size_t(sqlite3_value_bytes(v)));
            break;
        }
        case SQLITE_FLOAT: {
            // Formatted from the number itself: cheaper than SQLite's text.
            char real[kRealTextMax];
            appendCell(i, Float, real, size_t(RealText(sqlite3_value_double(v), real)));
            break;
        }
        default: {
            const char *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
            appendCell(i, t == SQLITE_INTEGER ? Integer : Text, p, size_t(sqlite3_value_bytes(v)));
        }
        }
    }
    return m_rows++;
}

int RowStore::appendCells(const CellType *types, const char *const *data, const int *lengths)
{
    for (int i = 0, n = columnCount(); i < n; ++i) {
        if (types[i] == Null) {
            appendCell(i, Null, nullptr, 0);
            continue;
        }
        const char *p = data[i];
        size_t len = size_t(lengths[i]);
        char real[kRealTextMax];
        double v = 0;
        // A source's own spelling ("3.0", "1e+17", "Infinity") becomes the
        // one the editors show; what does not read as a number stays as given.
        if (types[i] == Float) {
            const std::from_chars_result r = std::from_chars(p, p + len, v);
            if (r.ec == std::errc() && r.ptr == p + len) {
                len = size_t(RealText(v, real));
                p = real;
            }
        }
        appendCell(i, types[i], p, len);
    }
    return m_rows++;
}

int RowStore::appendValues(const QVector<QVariant> &values)
{
    const int n = columnCount();
    for (int i = 0; i < n; ++i) {
        const QVariant v = i < values.size() ? values[i] : QVariant();
        QByteArray bytes;
        CellType t = Text;
        if (v.isNull()) {
            t = Null;
        } else {
            switch (v.typeId()) {
            case QMetaType::Bool:
                t = Integer;
                bytes = v.toBool() ? "1" : "0";
                break;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
                t = Integer;
                bytes = QByteArray::number(v.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                t = Float;
                bytes = RealText(v.toDouble()).toLatin1();
                break;
            case QMetaType::QDate: bytes = v.toDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8(); break;
            case QMetaType::QDateTime:
                bytes = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
                break;
            case QMetaType::QByteArray:
                t = Blob;
                bytes = v.toByteArray();
                break;
            default: bytes = v.toString().toUtf8();
            }
        }
        appendCell(i, t, bytes.constData(), size_t(bytes.size()));
    }
    return m_rows++;
}

std::string_view RowStore::raw(int row, int col) const
{
    const Column &c = m_cols[size_t(col)];
    const quint32 begin = row == 0 ? 0 : (c.cell[size_t(row) - 1] & kEndMask);
    return std::string_view(c.data.data() + begin, (c.cell[size_t(row)] & kEndMask) - begin);
}

QVariant RowStore::value(int row, int col) const
{
    const std::string_view s = raw(row, col);
    switch (type(row, col)) {
    case Null: return QVariant();
    case Integer: {
        qlonglong v = 0;
        std::from_chars(s.data(), s.data() + s.size(), v);
        return v;
    }
    case Float: return QByteArray::fromRawData(s.data(), int(s.size())).toDouble();
    case Blob: return QByteArray(s.data(), int(s.size()));
    case Text: break;
    }
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QString RowStore::text(int row, int col) const
{
    if (type(row, col) == Blob)
        return QString();
    const std::string_view s = raw(row, col);
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

void RowStore::sortRows(std::vector<int> &rows, int col, bool descending) const
{
    // Rows fall into classes (nulls, numbers, texts, blobs) that never mix;
    // each class sorts on its own.  Texts and blobs sort on (prefix,
    // position) pairs: most are placed by the 64-bit prefix alone, equal
    // prefixes compare the whole keys.  Positions break ties, which keeps
    // the sort stable in both directions.
    struct Numbered {
        double number;
        quint32 pos;
    };
    struct Keyed {
        quint64 prefix;
        quint32 pos;
    };
    std::vector<quint32> nulls;
    std::vector<Numbered> numbers;
    std::vector<Keyed> texts, blobs;
    std::string keys;
    keys.reserve(m_cols[size_t(col)].data.size() + rows.size());
    std::vector<quint32> keyEnd(rows.size() + 1, 0); // key of position i: [keyEnd[i], keyEnd[i + 1])
    for (size_t i = 0; i < rows.size(); ++i) {
        const int r = rows[i];
        const CellType t = type(r, col);
        const std::string_view s = raw(r, col);
        if (t == Null) {
            nulls.push_back(quint32(i));
        } else if (t == Integer || t == Float) {
            numbers.push_back({QByteArray::fromRawData(s.data(), int(s.size())).toDouble(), quint32(i)});
        } else {
            const size_t begin = keys.size();
            appendSortKey(s, keys);
            (t == Text ? texts : blobs).push_back({keyPrefix(keys.data() + begin, keys.size() - begin), quint32(i)});
        }
        keyEnd[i + 1] = quint32(keys.size());
    }

    auto keyLess = [&](const Keyed &a, const Keyed &b) {
        if (a.prefix != b.prefix)
            return descending ? a.prefix > b.prefix : a.prefix < b.prefix;
        const std::string_view ka(keys.data() + keyEnd[a.pos], keyEnd[a.pos + 1] - keyEnd[a.pos]);
        const std::string_view kb(keys.data() + keyEnd[b.pos], keyEnd[b.pos + 1] - keyEnd[b.pos]);
        const int c = ka.compare(kb); // std::string_view compares bytes as unsigned char
        if (c != 0)
            return descending ? c > 0 : c < 0;
        return a.pos < b.pos;
    };
    // By prefix first, with a stable radix sort (positions stay in order
    // among equal prefixes); then only runs of equal prefixes by whole key.
    auto sortKeyed = [&](std::vector<Keyed> &v) {
        std::vector<Keyed> spare(v.size());
        std::vector<quint32> count(size_t(1) << 16);
        const quint64 flip = descending ? ~quint64(0) : 0;
        for (int shift = 0; shift < 64 && !v.empty(); shift += 16) {
            auto digit = [&](const Keyed &k) { return size_t(((k.prefix ^ flip) >> shift) & 0xFFFF); };
            std::fill(count.begin(), count.end(), 0u);
            for (const Keyed &k : v)
                ++count[digit(k)];
            if (count[digit(v.front())] == v.size())
                continue; // the same digit everywhere
            quint32 sum = 0;
            for (quint32 &c : count)
                sum += std::exchange(c, sum);
            for (const Keyed &k : v)
                spare[count[digit(k)]++] = k;
            v.swap(spare);
        }
        for (size_t i = 0; i < v.size();) {
            size_t j = i + 1;
            while (j < v.size() && v[j].prefix == v[i].prefix)
                ++j;
            if (j - i > 1)
                std::sort(v.begin() + std::ptrdiff_t(i), v.begin() + std::ptrdiff_t(j), keyLess);
            i = j;
        }
    };
    sortKeyed(texts);
    sortKeyed(blobs);
    std::sort(numbers.begin(), numbers.end(), [descending](const Numbered &a, const Numbered &b) {
        // NaN (a server's column may hold it) compares with no number: it
        // goes after them all, as the server orders it.
        const bool aNan = std::isnan(a.number), bNan = std::isnan(b.number);
        if (aNan != bNan)
            return descending ? aNan : bNan;
        if (a.number < b.number || b.number < a.number)
            return descending ? b.number < a.number : a.number < b.number;
        return a.pos < b.pos;
    });

    std::vector<int> sorted;
    sorted.reserve(rows.size());
    auto takeNulls = [&] {
        for (quint32 p : nulls)
            sorted.push_back(rows[p]);
    };
    auto takeNumbers = [&] {
        for (const Numbered &n : numbers)
            sorted.push_back(rows[n.pos]);
    };
    auto takeKeyed = [&](const std::vector<Keyed> &v) {
        for (const Keyed &k : v)
            sorted.push_back(rows[k.pos]);
    };
    if (descending) {
        takeKeyed(blobs);
        takeKeyed(texts);
        takeNumbers();
        takeNulls();
    } else {
        takeNulls();
        takeNumbers();
        takeKeyed(texts);
        takeKeyed(blobs);
    }
    rows.swap(sorted);
}

// The needle with Latin letters folded, and a way to fold a haystack fast.
class FoldedSearch {
public:
    explicit FoldedSearch(const QByteArray &needle) : m_needle(needle.constData(), size_t(needle.size()))
    {
        fold(m_needle.data(), m_needle.data(), m_needle.size());
        m_letters = std::any_of(m_needle.begin(), m_needle.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    }
    size_t size() const { return m_needle.size(); }
    // Without Latin letters folding changes nothing that could match.
    bool hasLetters() const { return m_letters; }
    const char *data() const { return m_needle.data(); }
    // A folded haystack of `n` bytes: where the needle first starts; null when nowhere.
    const char *in(const char *folded, size_t n) const
    {
        // An empty cell's view has no data: memmem may not be given null.
        if (!folded || n < m_needle.size())
            return nullptr;
        return static_cast<const char *>(memmem(folded, n, m_needle.data(), m_needle.size()));
    }
    bool inCell(std::string_view s) const
    {
        if (!m_letters)
            return in(s.data(), s.size());
        char buffer[256];
        if (s.size() > sizeof buffer) {
            std::string copy(s.size(), '\0');
            fold(s.data(), copy.data(), s.size());
            return in(copy.data(), copy.size());
        }
        fold(s.data(), buffer, s.size());
        return in(buffer, s.size());
    }
    // Copies `n` bytes, Latin capitals made small, eight bytes at a time.
    static void fold(const char *from, char *to, size_t n)
    {
        constexpr quint64 ones = 0x0101010101010101ull;
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            quint64 x;
            std::memcpy(&x, from + i, 8);
            const quint64 low7 = x & (0x7F * ones);
            const quint64 atLeastA = low7 + (0x80 - 'A') * ones;   // high bit set: byte >= 'A'
            const quint64 aboveZ = low7 + (0x80 - 'Z' - 1) * ones; // high bit set: byte > 'Z'
            const quint64 capital = atLeastA & ~aboveZ & ~x & (0x80 * ones);
            x |= capital >> 2; // 0x80 >> 2 is the 0x20 between 'A' and 'a'
            std::memcpy(to + i, &x, 8);
        }
        for (; i < n; ++i)
            to[i] = asciiLower(from[i]);
    }

private:
    std::string m_needle;
    bool m_letters = false;
};

void RowStore::markMatches(int col, const FoldedSearch &search, std::vector<char> &hit) const
{
    const Column &c = m_cols[size_t(col)];
    const char *data = c.data.data();
    const size_t size = c.data.size();
    const size_t n = search.size();
    // Folded in blocks that overlap by the needle's length less one, so that
    // every hit lies whole in the block where it starts.
    const size_t kBlock = search.hasLetters() ? 64 * 1024 : size; // without letters: the buffer as it is
    std::string folded(search.hasLetters() ? kBlock + n : 0, '\0');
    size_t resume = 0; // where the search goes on: after the cell of the last hit
    for (size_t block = 0; block + n <= size; block += kBlock) {
        const size_t end = std::min(size, block + kBlock + n - 1);
        const size_t start = std::max(block, resume);
        if (start + n > end)
            continue;
        const char *text = data + start;
        if (search.hasLetters()) {
            FoldedSearch::fold(data + start, folded.data(), end - start);
            text = folded.data();
        }
        for (size_t at = start; at + n <= end;) {
            const char *p = search.in(text + (at - start), end - at);
            if (!p)
                break;
            // The cell holding the hit's first byte: the first that ends after it.
            const quint32 offset = quint32(start + size_t(p - text));
            const auto cell = std::upper_bound(c.cell.begin(), c.cell.end(), offset,
                                               [](quint32 o, quint32 word) { return o < (word & kEndMask); });
            const quint32 cellEnd = *cell & kEndMask;
            if (offset + n <= cellEnd) {
                if (CellType(*cell >> kTypeShift) != Blob)
                    hit[size_t(cell - c.cell.begin())] = 1;
                at = cellEnd; // one hit per cell is enough
            } else {
                at = offset + 1; // runs on into the next cell: no match in either
            }
            resume = at;
        }
    }
}

int RowStore::find(const std::vector<int> &rows, const std::vector<int> &cols, int from, const QString &needle) const
{
    const QByteArray n = needle.toUtf8();
    if (n.isEmpty() || rows.empty())
        return -1;
    const FoldedSearch search(n);
    const int count = int(rows.size());
    from = ((from % count) + count) % count;
    // The rows just after the current one, cell by cell: a "find next" over
    // a list with many matches stops here.
    const int nearby = std::min(count, kFindNearbyRows);
    for (int step = 0; step < nearby; ++step) {
        const int pos = (from + step) % count;
        for (int c : cols)
            if (type(rows[size_t(pos)], c) != Blob && search.inCell(raw(rows[size_t(pos)], c)))
                return pos;
    }
    if (nearby == count)
        return -1;
    // The rest: each column's whole text at once, hits mapped to rows.
    std::vector<char> hit(size_t(m_rows), 0);
    for (int c : cols)
        markMatches(c, search, hit);
    for (int step = nearby; step < count; ++step) {
        const int pos = (from + step) % count;
        if (hit[size_t(rows[size_t(pos)])])
            return pos;
    }
    return -1;
}

qint64 RowStore::memoryBytes() const
{
    qint64 total = 0;
    for (const Column &c : m_cols)
        total += qint64(c.data.capacity() + c.cell.capacity() * sizeof(quint32));
    return total;
}
