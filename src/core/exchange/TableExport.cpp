#include "TableExport.h"

#include "Db.h"
#include "DbLog.h"
#include "RecordSet.h"
#include "SafeFile.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <xlsxwriter.h>

namespace {

enum class Kind { Plain, Date, DateTime };

bool digits(std::string_view s, size_t from, size_t n)
{
    if (from + n > s.size())
        return false;
    for (size_t i = from; i < from + n; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

int number(std::string_view s, size_t from, size_t n)
{
    int v = 0;
    for (size_t i = from; i < from + n; ++i)
        v = v * 10 + (s[i] - '0');
    return v;
}

// "yyyy-MM-dd", "yyyy-MM-dd HH:mm" or "yyyy-MM-dd HH:mm:ss", as the program
// stores dates.  False for anything else, including impossible dates.
bool parseStoredDate(std::string_view s, lxw_datetime &dt, bool &withTime)
{
    if (s.size() != 10 && s.size() != 16 && s.size() != 19)
        return false;
    if (!digits(s, 0, 4) || s[4] != '-' || !digits(s, 5, 2) || s[7] != '-' || !digits(s, 8, 2))
        return false;
    dt = {};
    dt.year = number(s, 0, 4);
    dt.month = number(s, 5, 2);
    dt.day = number(s, 8, 2);
    if (dt.year < 1900 || !QDate::isValid(dt.year, dt.month, dt.day))
        return false;
    withTime = s.size() > 10;
    if (withTime) {
        if (s[10] != ' ' || !digits(s, 11, 2) || s[13] != ':' || !digits(s, 14, 2))
            return false;
        dt.hour = number(s, 11, 2);
        dt.min = number(s, 14, 2);
        if (s.size() == 19) {
            if (s[16] != ':' || !digits(s, 17, 2))
                return false;
            dt.sec = number(s, 17, 2);
        }
        if (dt.hour > 23 || dt.min > 59 || dt.sec > 59)
            return false;
    }
    return true;
}

// A column goes out as dates only when every value in it is one: a text
// column that merely holds a date here and there stays text.
Kind columnKind(const RowStore &store, const std::vector<int> &rows, int col)
{
    bool any = false, withTime = false;
    lxw_datetime dt;
    for (int r : rows) {
        const RowStore::CellType t = store.type(r, col);
        if (t == RowStore::Null)
            continue;
        bool timed = false;
        if (t != RowStore::Text || !parseStoredDate(store.raw(r, col), dt, timed))
            return Kind::Plain;
        any = true;
        withTime = withTime || timed;
    }
    return !any ? Kind::Plain : withTime ? Kind::DateTime : Kind::Date;
}

// What the operator reads when the file could not be written.
[[noreturn]] void failWriting(const SafeFile &file)
{
    throw DbError(QStringLiteral("导出失败：%1\n%2").arg(QDir::toNativeSeparators(file.target()), file.errorString()));
}

// The longest cell text a workbook takes (in characters); longer texts are
// cut at a character boundary.
constexpr size_t kMaxCellChars = 32767;

void clipUtf8(std::string &s)
{
    if (s.size() <= kMaxCellChars)
        return;
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && ++chars > kMaxCellChars) {
            s.resize(i);
            return;
        }
    }
}

// A text a spreadsheet program would run as a formula when it opens the
// CSV file; tabs and carriage returns in front do not stop it.  Phone
// numbers such as "+86 139..." or "-" stay as they are.
bool looksLikeFormula(std::string_view s)
{
    const size_t start = s.find_first_not_of("\t\r");
    if (start == std::string_view::npos)
        return false;
    s.remove_prefix(start);
    if (s[0] == '=' || s[0] == '@')
        return true;
    if (s[0] != '+' && s[0] != '-')
        return false;
    for (size_t i = 1; i < s.size(); ++i)
        if (!std::strchr("0123456789 -().", s[i]))
            return true;
    return false;
}

// The reader takes the leading apostrophe off a quoted field when the rest,
// past apostrophes, tabs and carriage returns, starts like a formula
// (TableReader.cpp).  A text that itself begins so gets one more apostrophe,
// so that it reads back as it was.
bool readerWouldTakeApostrophe(std::string_view s)
{
    if (s.empty() || s[0] != '\'')
        return false;
    const size_t start = s.find_first_not_of("'\t\r");
    return start != std::string_view::npos && std::strchr("=+-@", s[start]);
}

void appendCsvField(QByteArray &out, std::string_view s, bool text)
{
    bool quote = false;
    for (char c : s)
        if (c == ',' || c == '"' || c == '\r' || c == '\n') {
            quote = true;
            break;
        }
    if (!s.empty() && (s.front() == ' ' || s.back() == ' '))
        quote = true;
    const bool guard = text && (looksLikeFormula(s) || readerWouldTakeApostrophe(s));
    if (guard)
        quote = true;
    if (!quote) {
        out.append(s.data(), qsizetype(s.size()));
        return;
    }
    out.append('"');
    if (guard)
        out.append('\'');
    for (char c : s) {
        if (c == '"')
            out.append('"');
        out.append(c);
    }
    out.append('"');
}

} // namespace

// The rows as the list orders them, and the store's column of each exported
// column; taken in the list's thread.
class ExportedRows {
public:
    ExportedRows(RecordSet &set, const QList<ExportColumn> &columns) : m_set(set), m_store(set.store())
    {
        set.fetchAll();
        m_total = set.recordCount();
        m_stored = set.store().rowCount();
        for (int i = 0; i < m_total; ++i)
            if (const int s = set.storeRow(i); s >= 0)
                rows.push_back(s);
        for (const ExportColumn &c : columns)
            cols.push_back(set.store().columnIndex(c.field));
    }
    // Read by the writer, in any thread.
    const RowStore &store() const { return m_store; }
    // The grid's list must stay as it was while it is written out.  In the
    // list's thread.
    void checkUnchanged() const
    {
        if (!m_set.isOpen() || m_set.recordCount() != m_total || m_set.store().rowCount() != m_stored)
            throw DbError(QStringLiteral("列表在导出过程中发生了变化，导出没有完成。"));
    }
    std::vector<int> rows;
    std::vector<int> cols; // -1: the list has no such field
private:
    RecordSet &m_set;
    const RowStore &m_store;
    int m_total = 0;
    int m_stored = 0;
};

namespace {

constexpr int kProgressEvery = 512;

// The library's failure as the system's error number: the file operation
// that failed leaves it in errno (a full disk, ...).
[[noreturn]] void failWorkbook(SafeFile &out, lxw_error error, int errnum)
{
    qCWarning(lcDb, "ExportRows: workbook: %s", lxw_strerror(error));
    out.fail(error == LXW_ERROR_MEMORY_MALLOC_FAILED ? ENOMEM : errnum);
    failWriting(out);
}

bool writeXlsx(const ExportedRows &data, const QList<ExportColumn> &columns, SafeFile &out, const QString &sheetName,
               const ExportProgress &progress, const std::function<void()> &unchanged)
{
    const RowStore &store = data.store();
    const QByteArray file = QFile::encodeName(out.tempPath());
    // The rows wait in files of the library's own beside the target (removed
    // as soon as they are made), so that a full disk is met on the disk the
    // operator chose, and met there only.
    QByteArray tmpdir = QFile::encodeName(QFileInfo(out.tempPath()).absolutePath());
    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE; // rows go to disk as they are written
    options.tmpdir = tmpdir.data();
    errno = 0;
    lxw_workbook *book = workbook_new_opt(file.constData(), &options);
    if (!book)
        failWorkbook(out, LXW_ERROR_MEMORY_MALLOC_FAILED, errno);
    struct Book {
        lxw_workbook *book;
        ~Book()
        {
            if (book)
                lxw_workbook_free(book);
        }
    } owner{book};

    errno = 0;
    lxw_worksheet *sheet = workbook_add_worksheet(book, SafeSheetName(sheetName).toUtf8().constData());
    if (!sheet)
        failWorkbook(out, LXW_ERROR_CREATING_TMPFILE, errno);
    lxw_format *bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format *dateFormat = workbook_add_format(book);
    format_set_num_format(dateFormat, "yyyy-mm-dd");
    lxw_format *timeFormat = workbook_add_format(book);
    format_set_num_format(timeFormat, "yyyy-mm-dd hh:mm:ss");

    std::vector<Kind> kinds;
    for (size_t c = 0; c < data.cols.size(); ++c) {
        kinds.push_back(data.cols[c] < 0 ? Kind::Plain : columnKind(store, data.rows, data.cols[c]));
        // Grid pixels to the workbook's character widths (about 7 pixels each).
        const double width = std::max(4.0, columns[int(c)].widthPx / 7.0);
        lxw_format *format = kinds.back() == Kind::Date       ? dateFormat
                             : kinds.back() == Kind::DateTime ? timeFormat
                                                              : nullptr;
        worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), width, format);
        worksheet_write_string(sheet, 0, lxw_col_t(c), columns[int(c)].title.toUtf8().constData(), bold);
    }
    worksheet_freeze_panes(sheet, 1, 0);

    std::string text;
    lxw_datetime dt;
    const int total = int(data.rows.size());
    for (int i = 0; i < total; ++i) {
        const int r = data.rows[size_t(i)];
        const lxw_row_t row = lxw_row_t(i + 1);
        for (size_t c = 0; c < data.cols.size(); ++c) {
            const int col = data.cols[c];
            if (col < 0)
                continue;
            const RowStore::CellType t = store.type(r, col);
            if (t == RowStore::Null || t == RowStore::Blob)
                continue;
            const std::string_view s = store.raw(r, col);
            if (t == RowStore::Integer) {
                long long v = 0;
                std::from_chars(s.data(), s.data() + s.size(), v);
                // Beyond 2^53 a number loses digits: keep it exact as text.
                if (v > -(1LL << 53) && v < (1LL << 53)) {
                    worksheet_write_number(sheet, row, lxw_col_t(c), double(v), nullptr);
                    continue;
                }
            } else if (t == RowStore::Float) {
                double v = 0;
                // A workbook has no cell for infinity: it stays text.
                if (std::from_chars(s.data(), s.data() + s.size(), v).ec == std::errc() && std::isfinite(v)) {
                    worksheet_write_number(sheet, row, lxw_col_t(c), v, nullptr);
                    continue;
                }
            } else if (kinds[c] != Kind::Plain) {
                bool timed = false;
                parseStoredDate(s, dt, timed);
                worksheet_write_datetime(sheet, row, lxw_col_t(c), &dt,
                                         kinds[c] == Kind::Date ? dateFormat : timeFormat);
                continue;
            }
            if (s.empty())
                continue;
            text.assign(s.data(), s.size());
            clipUtf8(text);
            worksheet_write_string(sheet, row, lxw_col_t(c), text.c_str(), nullptr);
        }
        if ((i + 1) % kProgressEvery == 0 && progress && !progress(i + 1, total))
            return false;
    }
    if (progress && !progress(total, total))
        return false;
    unchanged(); // the rows are read; what follows reads the library's files
    owner.book = nullptr;
    errno = 0;
    const lxw_error error = workbook_close(book);
    if (error != LXW_NO_ERROR)
        failWorkbook(out, error, errno);
    return true;
}

bool writeCsv(const ExportedRows &data, const QList<ExportColumn> &columns, SafeFile &file,
              const ExportProgress &progress, const std::function<void()> &unchanged)
{
    const RowStore &store = data.store();
    QByteArray out("\xEF\xBB\xBF");
    auto flush = [&] {
        if (!file.write(out))
            failWriting(file);
        out.clear();
    };
    for (int c = 0; c < columns.size(); ++c) {
        if (c)
            out.append(',');
        const QByteArray title = columns[c].title.toUtf8();
        appendCsvField(out, std::string_view(title.constData(), size_t(title.size())), true);
    }
    out.append("\r\n");
    const int total = int(data.rows.size());
    for (int i = 0; i < total; ++i) {
        const int r = data.rows[size_t(i)];
        for (size_t c = 0; c < data.cols.size(); ++c) {
            if (c)
                out.append(',');
            const int col = data.cols[c];
            if (col < 0)
                continue;
            const RowStore::CellType t = store.type(r, col);
            if (t == RowStore::Null || t == RowStore::Blob)
                continue;
            appendCsvField(out, store.raw(r, col), t == RowStore::Text);
        }
        out.append("\r\n");
        if (out.size() > (1 << 20))
            flush();
        if ((i + 1) % kProgressEvery == 0 && progress && !progress(i + 1, total))
            return false;
    }
    flush();
    if (progress && !progress(total, total))
        return false;
    unchanged();
    return true;
}

} // namespace

ExportFormat ExportFormatOf(const QString &path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("csv"), Qt::CaseInsensitive) == 0 ? ExportFormat::Csv
                                                                                            : ExportFormat::Xlsx;
}

QString SafeSheetName(const QString &text)
{
    QString name;
    for (QChar c : text)
        if (!QStringLiteral("[]:*?/\\").contains(c) && c.unicode() >= 0x20)
            name.append(c);
    name = name.trimmed().left(31);
    // A name may not begin or end with an apostrophe either.
    while (name.startsWith(QLatin1Char('\'')))
        name.remove(0, 1);
    while (name.endsWith(QLatin1Char('\'')))
        name.chop(1);
    return name.isEmpty() ? QStringLiteral("Sheet1") : name;
}

bool ExportRows(RecordSet &set, const QList<ExportColumn> &columns, const QString &path, const QString &sheetName,
                const ExportProgress &progress)
{
    const ListExport list(set, columns);
    return list.write(path, sheetName, progress, [&] { list.checkUnchanged(); });
}

ListExport::ListExport(RecordSet &set, const QList<ExportColumn> &columns) : m_columns(columns)
{
    if (!set.isOpen())
        throw DbError(QStringLiteral("列表没有打开，无法导出。"));
    m_rows = std::make_unique<ExportedRows>(set, columns);
}

ListExport::~ListExport() = default;

int ListExport::rowCount() const
{
    return int(m_rows->rows.size());
}

void ListExport::checkUnchanged() const
{
    m_rows->checkUnchanged();
}

bool ListExport::write(const QString &path, const QString &sheetName, const ExportProgress &progress,
                       const std::function<void()> &unchanged) const
{
    // Written beside the target and renamed over it only when whole: a
    // stopped or failed export leaves an older file of the name as it was.
    SafeFile out(path);
    if (!out.open())
        failWriting(out);
    const bool written = ExportFormatOf(path) == ExportFormat::Csv
                             ? writeCsv(*m_rows, m_columns, out, progress, unchanged)
                             : writeXlsx(*m_rows, m_columns, out, sheetName, progress, unchanged);
    if (!written)
        return false;
    if (!out.commit())
        failWriting(out);
    return true;
}
