#pragma once
// Rows of a query result held column by column: each column's cell texts sit
// in one byte buffer with end offsets and a type byte per cell.  A hundred
// thousand customers load close to the speed of stepping the statement and
// take a fraction of the memory of one QVariant per cell.

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <string_view>
#include <vector>

struct sqlite3_stmt;
class FoldedSearch;

// A real number as the lists, the exports and the editors show it: the
// fewest digits that read back as the same number, never an exponent
// ("3", "0.0000001", "100000000000000000").  Writes at most kRealTextMax
// bytes to `out` and returns how many.
inline constexpr int kRealTextMax = 400;
int RealText(double value, char *out);
QString RealText(double value);

class RowStore {
public:
    // A Float cell holds its number as RealText writes it, whatever the
    // source gave ("3.0", "1e+17"), so that every reader shows one form.
    enum CellType : quint8 { Null, Integer, Float, Text, Blob };

    void reset(const QStringList &columns);
    const QStringList &columns() const { return m_names; }
    int columnCount() const { return int(m_cols.size()); }
    int rowCount() const { return m_rows; }
    // Case-insensitive, as column names are in SQL; -1 when absent.
    int columnIndex(const QString &name) const;

    // Appends the current row of a stepped statement.  With `map`, store
    // column i takes statement column map[i] (-1: null).  Returns the row.
    int appendFromStatement(sqlite3_stmt *stmt, const std::vector<int> *map = nullptr);
    // Appends a row given as raw cells, one per column: types[i], and the
    // bytes data[i] of length lengths[i] (unused for Null).
    int appendCells(const CellType *types, const char *const *data, const int *lengths);
    // Appends a row given as values, one per column.
    int appendValues(const QVector<QVariant> &values);

    CellType type(int row, int col) const { return CellType(m_cols[size_t(col)].cell[size_t(row)] >> kTypeShift); }
    std::string_view raw(int row, int col) const;
    QVariant value(int row, int col) const;
    // The cell as the grids show it ("" for null).
    QString text(int row, int col) const;

    // Stable sort of `rows` by column `col`: nulls first, then numbers by
    // value, then texts in GBK order (common Chinese characters by pinyin),
    // then blobs.  Texts sort on a 64-bit prefix of their order-preserving
    // key, comparing whole keys only where prefixes are equal.
    void sortRows(std::vector<int> &rows, int col, bool descending) const;
    // First position at or after `from` (wrapping once) whose cell in one of
    // `cols` contains `needle`, ignoring the case of Latin letters; -1 if none.
    // The first kFindNearbyRows positions are searched cell by cell, the
    // rest column by column through each column's whole text.
    int find(const std::vector<int> &rows, const std::vector<int> &cols, int from, const QString &needle) const;
    static constexpr int kFindNearbyRows = 256;

    qint64 memoryBytes() const;

private:
    void markMatches(int col, const FoldedSearch &search, std::vector<char> &hit) const;
    void appendCell(int col, CellType t, const char *data, size_t len);

    // Each cell is one word: where its text ends in `data` (low 29 bits)
    // and its type (high 3 bits).
    static constexpr int kTypeShift = 29;
    static constexpr quint32 kEndMask = (1u << kTypeShift) - 1;
    // Grows without zero-filling what is about to be overwritten.
    class Bytes {
    public:
        void append(const char *p, size_t n);
        const char *data() const { return m_data.get(); }
        size_t size() const { return m_size; }
        size_t capacity() const { return m_capacity; }

    private:
        std::unique_ptr<char[]> m_data;
        size_t m_size = 0;
        size_t m_capacity = 0;
    };
    struct Column {
        Bytes data;
        std::vector<quint32> cell;
    };
    QStringList m_names;
    QHash<QString, int> m_index;
    std::vector<Column> m_cols;
    int m_rows = 0;
};
