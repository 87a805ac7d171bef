/*
 * Keeps query results column by column: each column has one growing byte buffer holding all its
 * cells back to back, plus one 32-bit word per cell giving the cell's end offset with its type in
 * the high bits. reset fixes the columns first; each append then adds one cell to every column and
 * returns the new row's number. Rows come from a stepped SQLite statement, from raw cell arrays or
 * from QVariants. Reads slice the buffer between the previous cell's end and this one's, and
 * sorting and searching work on a caller's list of row numbers, ordering text by GBK rank.
 */
#include "RowStore.h"

#include <QDateTime>
#include <QLocale>
#include <QStringEncoder>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <numeric>
#include <sqlite3.h>
#include <stdexcept>

namespace {

// Rank of a code point in GBK order: ASCII first, then GBK codes, then
// everything GBK cannot encode, by code point.
const std::vector<quint16> &gbkTable()
{
    // Built once per process on first use; without a GBK codec every entry stays 0, so all
    // non-ASCII text ranks by code point.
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
            // A lone surrogate cannot be encoded, so '?' stands in for it and each code point
            // still yields one piece.
            all.append((cp >= 0xD800 && cp <= 0xDFFF) ? QChar(u'?') : QChar(char16_t(cp)));
        }
        const QByteArray out = toGbk(all);
        // Starts one below 0x80 so that the first marker advances it to 0x80, in step with the
        // loop that built the input.
        char32_t cp = 0x7F;
        for (int i = 0; i < out.size(); ++i) {
            if (out[i] != '\x01')
                continue;
            ++cp;
            if (cp >= 0x10000 || i + 2 >= out.size())
                break;
            const unsigned char b = static_cast<unsigned char>(out[i + 1]);
            // Only a two-byte code with a lead byte from 0x81 to 0xFE is kept; a character that
            // came out as one byte or as nothing keeps 0 and later ranks after every GBK code. A
            // character encoded as 0xB0 0xA1 gets rank 0xB0A1, above every ASCII rank and below
            // 0x10000.
            if (b >= 0x81 && b <= 0xFE && out[i + 2] != '\x01')
                t[cp] = quint16(b << 8 | static_cast<unsigned char>(out[i + 2]));
        }
        return t;
    }();
    return table;
}

// Decodes UTF-8 into ranks; malformed bytes rank by their byte value.
void appendRanks(std::string_view s, std::vector<quint32> &out)
{
    const std::vector<quint16> &table = gbkTable();
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        size_t n;
        // Continuation bytes are masked without being checked, and a lead byte whose sequence
        // would run past the end takes the last branch, so a lone 0xE4 at the end ranks as 0x10000
        // + 0xE4.
        if (c < 0x80) { cp = c; n = 1; }
        else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) { cp = (c & 0x1F) << 6 | (s[i + 1] & 0x3F); n = 2; }
        else if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) { cp = (c & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F); n = 3; }
        else if ((c & 0xF8) == 0xF0 && i + 3 < s.size()) { cp = (c & 0x07) << 18 | (s[i + 1] & 0x3F) << 12 | (s[i + 2] & 0x3F) << 6 | (s[i + 3] & 0x3F); n = 4; }
        else { cp = c; n = 1; }
        i += n;
        if (cp < 0x80)
            out.push_back(cp);
        else if (cp < 0x10000 && table[cp])
            out.push_back(table[cp]);
        else
            out.push_back(0x10000 + cp);
    }
}

inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

} // namespace

void RowStore::reset(const QStringList &columns)
{
    m_names = columns;
    m_index.clear();
    // Going from last to first lets an earlier column overwrite a later one, so columns "Id" and
    // "ID" map "id" to 0.
    for (int i = columns.size() - 1; i >= 0; --i)
        m_index.insert(columns[i].toLower(), i); // the first of equal names wins
    m_cols.clear();
    m_cols.resize(size_t(columns.size()));
    m_rows = 0;
}

int RowStore::columnIndex(const QString &name) const
{
    // Lookups ignore case; an unknown name gives -1.
    return m_index.value(name.toLower(), -1);
}

void RowStore::Bytes::append(const char *p, size_t n)
{
    if (m_size + n > m_capacity) {
        // Capacity at least doubles and never starts below 4096 bytes, so appends cost amortised
        // constant time; 4000 bytes held in 4096 plus 200 more grows to 8192.
        const size_t capacity = std::max({m_capacity * 2, m_size + n, size_t(4096)});
        std::unique_ptr<char[]> grown(new char[capacity]);
        if (m_size)
            std::memcpy(grown.get(), m_data.get(), m_size);
        m_data = std::move(grown);
        m_capacity = capacity;
    }
    // Empty cells, whose pointer may be null, skip the copy.
    if (n)
        std::memcpy(m_data.get() + m_size, p, n);
    m_size += n;
}

void RowStore::appendCell(int col, CellType t, const char *data, size_t len)
{
    Column &c = m_cols[size_t(col)];
    c.data.append(data, len);
    // The end offset must stay at or below kEndMask, because the type bits sit above it; a larger
    // end would run into them.
    if (c.data.size() > kEndMask)
        throw std::length_error("a column of the result is larger than 512 MB");
    // Only the end is kept: a cell starts where the previous cell of the column ends.
    c.cell.push_back(quint32(c.data.size()) | quint32(t) << kTypeShift);
}

int RowStore::appendFromStatement(sqlite3_stmt *stmt, const std::vector<int> *map)
{
    // One locked call per cell: the value's own accessors take no lock.  The
    // statement is only ever stepped on the thread that reads it.
    const int n = columnCount();
    for (int i = 0; i < n; ++i) {
        // The map picks the statement column for each stored column; a negative entry gives a NULL
        // cell.
        const int sc = map ? (*map)[size_t(i)] : i;
        sqlite3_value *v = sc < 0 ? nullptr : sqlite3_column_value(stmt, sc);
        const int t = v ? sqlite3_value_type(v) : SQLITE_NULL;
        switch (t) {
        case SQLITE_NULL:
            appendCell(i, Null, nullptr, 0);
            break;
        case SQLITE_BLOB: {
            const char *p = static_cast<const char *>(sqlite3_value_blob(v));
            appendCell(i, Blob, p, size_t(sqlite3_value_bytes(v)));
            break;
        }
        default: {
            // Integers and floats are kept as SQLite's text for them, which value() parses back.
            // The text is fetched before the byte count so that the count measures that text.
            const char *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
            appendCell(i, t == SQLITE_INTEGER ? Integer : t == SQLITE_FLOAT ? Float : Text, p,
                       size_t(sqlite3_value_bytes(v)));
        }
        }
    }
    return m_rows++;
}

int RowStore::appendCells(const CellType *types, const char *const *data, const int *lengths)
{
    for (int i = 0, n = columnCount(); i < n; ++i)
        appendCell(i, types[i], types[i] == Null ? nullptr : data[i], types[i] == Null ? 0 : size_t(lengths[i]));
    return m_rows++;
}

int RowStore::appendValues(const QVector<QVariant> &values)
{
    const int n = columnCount();
    for (int i = 0; i < n; ++i) {
        // Missing trailing values become NULL cells; extra values are ignored.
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
            case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
                t = Integer;
                bytes = QByteArray::number(v.toLongLong());
                break;
            case QMetaType::Double: case QMetaType::Float:
                t = Float;
                // The shortest form that reads back as the same double, so 0.1 is stored as "0.1".
                bytes = QByteArray::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
                break;
            case QMetaType::QDate:
                bytes = v.toDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
                break;
            case QMetaType::QDateTime:
                bytes = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
                break;
            case QMetaType::QByteArray:
                t = Blob;
                bytes = v.toByteArray();
                break;
            default:
                bytes = v.toString().toUtf8();
            }
        }
        appendCell(i, t, bytes.constData(), size_t(bytes.size()));
    }
    return m_rows++;
}

std::string_view RowStore::raw(int row, int col) const
{
    const Column &c = m_cols[size_t(col)];
    // With cells "ab", "" and "c" the ends are 2, 2 and 3, so row 2 spans bytes 2 to 3 and row 1
    // is empty.
    const quint32 begin = row == 0 ? 0 : (c.cell[size_t(row) - 1] & kEndMask);
    return std::string_view(c.data.data() + begin, (c.cell[size_t(row)] & kEndMask) - begin);
}

QVariant RowStore::value(int row, int col) const
{
    const std::string_view s = raw(row, col);
    switch (type(row, col)) {
    case Null:
        return QVariant();
    case Integer: {
        qlonglong v = 0;
        // Text that from_chars cannot parse leaves 0.
        std::from_chars(s.data(), s.data() + s.size(), v);
        return v;
    }
    case Float:
        return QByteArray::fromRawData(s.data(), int(s.size())).toDouble();
    case Blob:
        return QByteArray(s.data(), int(s.size()));
    case Text:
        break;
    }
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

QString RowStore::text(int row, int col) const
{
    // Blob cells give an empty string.
    if (type(row, col) == Blob)
        return QString();
    const std::string_view s = raw(row, col);
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

void RowStore::sortRows(std::vector<int> &rows, int col, bool descending) const
{
    struct Key {
        quint8 cls;     // 0 null, 1 number, 2 text, 3 blob
        double number;
        quint32 begin, length;
    };
    std::vector<Key> keys(rows.size());
    std::vector<quint32> ranks;
    for (size_t i = 0; i < rows.size(); ++i) {
        const int r = rows[i];
        Key &k = keys[i];
        const CellType t = type(r, col);
        // Ascending order puts NULLs first, then numbers, then text, then blobs; descending
        // reverses the whole order.
        k.cls = t == Null ? 0 : (t == Integer || t == Float) ? 1 : t == Text ? 2 : 3;
        k.number = 0;
        k.begin = quint32(ranks.size());
        if (k.cls == 1) {
            const std::string_view s = raw(r, col);
            k.number = QByteArray::fromRawData(s.data(), int(s.size())).toDouble();
        } else if (k.cls >= 2) {
            // The ranks of every text or blob key share one vector, addressed by begin and length,
            // so each cell is decoded once and not at every comparison.
            appendRanks(raw(r, col), ranks);
        }
        k.length = quint32(ranks.size()) - k.begin;
    }
    auto less = [&](const Key &a, const Key &b) {
        if (a.cls != b.cls)
            return a.cls < b.cls;
        if (a.cls == 1)
            return a.number < b.number;
        return std::lexicographical_compare(ranks.begin() + a.begin, ranks.begin() + a.begin + a.length,
                                            ranks.begin() + b.begin, ranks.begin() + b.begin + b.length);
    };
    std::vector<size_t> perm(rows.size());
    std::iota(perm.begin(), perm.end(), size_t(0));
    // Sorting positions stably keeps equal keys in their incoming order both ways, because
    // descending swaps the arguments instead of reversing the result.
    if (descending)
        std::stable_sort(perm.begin(), perm.end(), [&](size_t a, size_t b) { return less(keys[b], keys[a]); });
    else
        std::stable_sort(perm.begin(), perm.end(), [&](size_t a, size_t b) { return less(keys[a], keys[b]); });
    std::vector<int> sorted(rows.size());
    for (size_t i = 0; i < perm.size(); ++i)
        sorted[i] = rows[perm[i]];
    rows.swap(sorted);
}

int RowStore::find(const std::vector<int> &rows, const std::vector<int> &cols, int from,
                   const QString &needle) const
{
    const QByteArray n = needle.toUtf8();
    if (n.isEmpty() || rows.empty())
        return -1;
    const int count = int(rows.size());
    // from wraps into 0..count-1, negatives included: -1 with 5 rows starts at 4.
    from = ((from % count) + count) % count;
    // Only ASCII letters fold; all other bytes must match exactly.
    auto same = [](char a, char b) { return asciiLower(a) == asciiLower(b); };
    // Each row is tried once, from `from` onward and wrapping; the result is a position in rows,
    // not a row number.
    for (int step = 0; step < count; ++step) {
        const int pos = (from + step) % count;
        for (int c : cols) {
            if (type(rows[size_t(pos)], c) == Blob)
                continue;
            const std::string_view s = raw(rows[size_t(pos)], c);
            if (std::search(s.begin(), s.end(), n.begin(), n.end(), same) != s.end())
                return pos;
        }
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
