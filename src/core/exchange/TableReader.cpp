#include "TableReader.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <cmath>
#include <unzip.h>
#include <vector>

namespace {

// What a file may expand to.  A workbook is a zip, and a zip can hold text
// compressed a thousandfold: a few kilobytes can stand for gigabytes of
// cells.  Parts are read as a stream (never whole into memory) and refused
// past these bounds, before the memory is taken.
constexpr qint64 kMaxPartBytes = 512LL * 1024 * 1024; // a part of a workbook unpacked, or a text table
constexpr int kMaxColumns = 1024;                     // columns that hold a value
constexpr qint64 kMaxCells = 5000000;  // cells that hold a value, shared strings, cells of the built table
constexpr int kMaxListEntries = 10000; // sheets, and relations of the workbook
// What the XML reader may take in before it hands over the next piece (a
// text, a tag with its attributes), and what one cell's text may grow to: it
// holds a piece whole, so one huge cell would otherwise take the memory the
// part bound allows several times over.  A cell holds at most 32,767
// characters in a spreadsheet program, far below this.
constexpr qint64 kMaxPieceBytes = 4LL * 1024 * 1024;
constexpr int kSheetColumns = 16384; // A..XFD
constexpr int kSheetRows = 1048576;
// How often (in rows, or strings) the reading reports its progress; and,
// within rows or strings, every so many bytes read.
constexpr int kProgressEvery = 64;
constexpr qint64 kProgressBytes = 256 * 1024;

DbError unreadable(const QString &path, const QString &why = QString())
{
    return DbError(
        QStringLiteral("无法读取文件“%1”%2")
            .arg(QFileInfo(path).fileName(), why.isEmpty() ? QStringLiteral("。") : QStringLiteral("：") + why));
}

// A device or a pipe chosen through "所有文件" has no end to read to (or
// blocks the window opening it): only plain files are read.
void requirePlainFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        throw unreadable(path, QStringLiteral("文件不存在。"));
    if (!info.isFile())
        throw unreadable(path, QStringLiteral("这不是一个普通的文件，无法导入。"));
}

QString damaged()
{
    return QStringLiteral("工作簿已损坏。");
}

QString tooBig()
{
    return QStringLiteral("文件解压后超过%1 MB，无法导入。请把数据分成几个较小的文件。")
        .arg(kMaxPartBytes / (1024 * 1024));
}

QString pieceTooBig()
{
    return QStringLiteral("工作簿中有一个单元格或标记超过%1 MB，电子表格程序不会写出这样的内容，无法导入。")
        .arg(kMaxPieceBytes / (1024 * 1024));
}

// One part of a workbook as a device that unpacks while it is read.
class ZipPart : public QIODevice {
public:
    ZipPart(unzFile zip, qint64 size) : m_zip(zip), m_size(size) { open(QIODevice::ReadOnly | QIODevice::Unbuffered); }
    ~ZipPart() override
    {
        if (!m_closed)
            unzCloseCurrentFile(m_zip);
    }
    bool isSequential() const override { return true; }
    qint64 declaredSize() const { return m_size; }
    qint64 produced() const { return m_produced; }
    bool failed() const { return m_failed; }
    bool tooLarge() const { return m_tooLarge; }
    bool pieceTooLarge() const { return m_pieceTooLarge; }
    // The reader has handed over a piece: what it reads next counts towards the next one.
    void pieceRead() { m_pieceStart = m_produced; }
    void refusePiece() { m_pieceTooLarge = true; }
    // Ends the reading; false when the data was damaged (checked against
    // its CRC when it was read to its end).
    bool finish()
    {
        m_closed = true;
        return unzCloseCurrentFile(m_zip) == UNZ_OK && !m_failed;
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_failed || m_tooLarge || m_pieceTooLarge)
            return -1;
        const int n = unzReadCurrentFile(m_zip, data, unsigned(std::min<qint64>(maxSize, 1 << 20)));
        if (n < 0) {
            m_failed = true;
            return -1;
        }
        m_produced += n;
        // The size the zip declares bounds what it unpacks; this holds
        // should a damaged entry say otherwise.
        if (m_produced > kMaxPartBytes) {
            m_tooLarge = true;
            return -1;
        }
        if (m_produced - m_pieceStart > kMaxPieceBytes) {
            m_pieceTooLarge = true;
            return -1;
        }
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    unzFile m_zip;
    qint64 m_size;
    qint64 m_produced = 0, m_pieceStart = 0;
    bool m_failed = false, m_tooLarge = false, m_pieceTooLarge = false, m_closed = false;
};

class Zip {
public:
    explicit Zip(const QString &path) : m_path(path)
    {
        requirePlainFile(path);
        const QByteArray name = QFile::encodeName(path);
        m_zip = unzOpen64(name.constData());
        if (!m_zip)
            throw unreadable(path, QStringLiteral("不是有效的Excel工作簿（.xlsx）。"));
        // A constructor that throws runs no destructor: close the file here.
        try {
            refuseTwins();
        } catch (...) {
            unzClose(m_zip);
            throw;
        }
    }
    ~Zip()
    {
        if (m_zip)
            unzClose(m_zip);
    }
    Zip(const Zip &) = delete;
    Zip &operator=(const Zip &) = delete;

    const QString &path() const { return m_path; }

    // The unpacked size of a part; -1 when the workbook has no such part.
    // Refuses a part that would unpack past the bound.
    qint64 size(const QString &part)
    {
        if (unzLocateFile(m_zip, part.toUtf8().constData(), 0) != UNZ_OK)
            return -1;
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(m_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            throw unreadable(m_path, damaged());
        if (info.uncompressed_size > quint64(kMaxPartBytes))
            throw unreadable(m_path, tooBig());
        return qint64(info.uncompressed_size);
    }

    // A part to read as a stream; nullptr when the workbook has no such part
    // and it is not required.
    std::unique_ptr<ZipPart> open(const QString &part, bool required = true)
    {
        const qint64 bytes = size(part);
        if (bytes < 0) {
            if (required)
                throw unreadable(m_path, QStringLiteral("工作簿缺少“%1”。").arg(part));
            return nullptr;
        }
        if (unzOpenCurrentFile(m_zip) != UNZ_OK)
            throw unreadable(m_path, damaged());
        return std::make_unique<ZipPart>(m_zip, bytes);
    }

    // After an XML part was read: its damage, if any, as the operator reads it.
    void check(ZipPart &device, const QXmlStreamReader &xml, const QString &part)
    {
        if (device.tooLarge())
            throw unreadable(m_path, tooBig());
        if (device.pieceTooLarge())
            throw unreadable(m_path, pieceTooBig());
        const bool intact = device.finish();
        if (device.failed() || (xml.hasError() && !intact))
            throw unreadable(m_path, damaged());
        if (xml.hasError())
            throw unreadable(
                m_path, QStringLiteral("工作簿已损坏：“%1”的第%2行有错误，无法读取。").arg(part).arg(xml.lineNumber()));
        if (!intact)
            throw unreadable(m_path, damaged());
    }

private:
    // Part names are told apart regardless of case; two of one name would
    // show one program the one and another the other.
    void refuseTwins()
    {
        QHash<QString, QString> names; // case-folded: as first seen
        char name[1024];
        for (int at = unzGoToFirstFile(m_zip); at == UNZ_OK; at = unzGoToNextFile(m_zip)) {
            unz_file_info64 info;
            if (unzGetCurrentFileInfo64(m_zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
                throw unreadable(m_path, damaged());
            const QString part = QString::fromUtf8(name,
                                                   qsizetype(std::min<quint64>(info.size_filename, sizeof name - 1)));
            const QString key = part.toCaseFolded();
            if (const auto seen = names.constFind(key); seen != names.constEnd())
                throw unreadable(m_path, QStringLiteral("工作簿已损坏：其中有两个部分同名（“%1”）。").arg(*seen));
            names.insert(key, part);
        }
    }

    QString m_path;
    unzFile m_zip = nullptr;
};

// The cells read so far, kept as they are present (a row with one cell in
// column XFD holds one cell, not 16,384), and built into rows at the end
// with only the columns that hold something.
class TableBuilder {
public:
    explicit TableBuilder(const QString &path) : m_path(path), m_used(kSheetColumns, false) {}

    void beginRow(int number)
    {
        m_rowStart.push_back(m_cells.size());
        m_numbers.push_back(number);
    }
    // A later cell of the same row and column replaces an earlier one.
    void cell(int column, QString text)
    {
        if (blank(text))
            return;
        if (column >= kSheetColumns)
            throw unreadable(m_path, QStringLiteral("超过了%1列，无法导入。").arg(kSheetColumns));
        if (!m_used[size_t(column)]) {
            m_used[size_t(column)] = true;
            if (++m_usedColumns > kMaxColumns)
                throw unreadable(m_path, QStringLiteral("有内容的列超过%1列，无法导入。").arg(kMaxColumns));
        }
        if (qint64(m_cells.size()) >= kMaxCells)
            throw tooManyCells();
        m_cells.push_back({column, std::move(text)});
    }
    void endRow()
    {
        if (m_rowStart.back() == m_cells.size()) { // nothing in it
            m_rowStart.pop_back();
            m_numbers.pop_back();
        }
    }

    QVector<TableRow> finish(QVector<int> *columns)
    {
        std::vector<int> place(kSheetColumns, -1);
        int count = 0;
        if (columns)
            columns->clear();
        for (int c = 0; c < kSheetColumns; ++c)
            if (m_used[size_t(c)]) {
                place[size_t(c)] = count++;
                if (columns)
                    columns->push_back(c);
            }
        const size_t rowCount = m_numbers.size();
        m_rowStart.push_back(m_cells.size());
        // Each row runs to its last cell: the total is known before anything is built.
        std::vector<int> widths(rowCount, 0);
        qint64 total = 0;
        for (size_t r = 0; r < rowCount; ++r) {
            for (size_t i = m_rowStart[r]; i < m_rowStart[r + 1]; ++i)
                widths[r] = std::max(widths[r], place[size_t(m_cells[i].column)] + 1);
            total += widths[r];
        }
        if (total > kMaxCells)
            throw tooManyCells();
        QVector<TableRow> rows;
        rows.reserve(qsizetype(rowCount));
        for (size_t r = 0; r < rowCount; ++r) {
            TableRow row{m_numbers[r], QStringList(widths[r])};
            for (size_t i = m_rowStart[r]; i < m_rowStart[r + 1]; ++i)
                row.cells[place[size_t(m_cells[i].column)]] = std::move(m_cells[i].text);
            rows.push_back(std::move(row));
        }
        return rows;
    }

private:
    struct Cell {
        int column;
        QString text;
    };
    static bool blank(const QString &text)
    {
        if (text.isEmpty())
            return true;
        if (!text.front().isSpace() && !text.back().isSpace())
            return false;
        return text.trimmed().isEmpty();
    }
    DbError tooManyCells() const
    {
        return unreadable(
            m_path,
            QStringLiteral("有内容的单元格超过%1万个，无法导入。请把数据分成几个较小的文件。").arg(kMaxCells / 10000));
    }

    QString m_path;
    std::vector<bool> m_used;
    int m_usedColumns = 0;
    std::vector<Cell> m_cells;
    std::vector<size_t> m_rowStart;
    std::vector<int> m_numbers;
};

// Column index from a cell reference such as "C7" (0-based); -1 when there
// are no letters, kSheetColumns or more when it lies past the last column.
int columnOf(QStringView ref)
{
    int col = 0, letters = 0;
    for (QChar c : ref) {
        const char16_t u = c.toUpper().unicode();
        if (u < u'A' || u > u'Z')
            break;
        col = col * 26 + (u - u'A' + 1);
        if (++letters > 3)
            return kSheetColumns;
    }
    return letters ? col - 1 : -1;
}

// A number as a person would type it: whole numbers without a decimal point
// or exponent (a phone number stored as a number reads back as its digits).
QString numberText(const QString &v)
{
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok)
        return v;
    if (std::floor(d) == d && std::fabs(d) < 1e15)
        return QString::number(qint64(d));
    return QString::number(d, 'g', 15);
}

// Characters XML cannot hold are written "_xHHHH_" in a workbook.
QString unescapeControls(QString text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    static const QRegularExpression escaped(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype last = 0;
    for (auto it = escaped.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += QChar(char16_t(m.captured(1).toUShort(nullptr, 16)));
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

// The next piece of a part.  A workbook never declares a document type: one
// that does could define entities from outside the file, which the reader
// would leave out of the text without a word.
QXmlStreamReader::TokenType next(QXmlStreamReader &xml)
{
    const QXmlStreamReader::TokenType token = xml.readNext();
    static_cast<ZipPart *>(xml.device())->pieceRead();
    if (token == QXmlStreamReader::DTD)
        xml.raiseError(QStringLiteral("document type declaration"));
    return xml.tokenType();
}

// Text of the element the reader is at, reading runs' <t> and skipping
// phonetic guides (<rPh>), which are not part of the value.
QString readRichText(QXmlStreamReader &xml)
{
    QString text;
    const QString end = xml.name().toString();
    int phonetic = 0;
    while (!xml.atEnd()) {
        next(xml);
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("rPh")) {
                ++phonetic;
            } else if (xml.name() == QLatin1String("t") && phonetic == 0) {
                text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
                if (text.size() > kMaxPieceBytes) { // many runs can add up to more than one piece
                    static_cast<ZipPart *>(xml.device())->refusePiece();
                    xml.raiseError(pieceTooBig());
                }
            }
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("rPh"))
                --phonetic;
            else if (xml.name() == end)
                break;
        }
    }
    return unescapeControls(text);
}

// Reports progress through the parts of one reading.
class Progress {
public:
    Progress(const ReadProgress &report, qint64 total) : m_report(report), m_total(std::max<qint64>(total, 1)) {}
    void at(qint64 done)
    {
        m_last = done;
        if (m_report && !m_report(std::min(done, m_total), m_total))
            throw ReadCancelled();
    }
    // Reports once the reading has come far enough since the last report.
    void moved(qint64 done)
    {
        if (done - m_last >= kProgressBytes)
            at(done);
    }

private:
    const ReadProgress &m_report;
    qint64 m_total;
    qint64 m_last = 0;
};

const QString kSharedStrings = QStringLiteral("xl/sharedStrings.xml");

QStringList sharedStrings(Zip &zip, Progress &progress)
{
    QStringList strings;
    std::unique_ptr<ZipPart> part = zip.open(kSharedStrings, false);
    if (!part)
        return strings;
    QXmlStreamReader xml(part.get());
    while (!xml.atEnd()) {
        if (next(xml) != QXmlStreamReader::StartElement || xml.name() != QLatin1String("si"))
            continue;
        if (strings.size() >= kMaxCells)
            throw unreadable(zip.path(), QStringLiteral("共享字符串超过%1万个，无法导入。").arg(kMaxCells / 10000));
        strings << readRichText(xml);
        if (strings.size() % (kProgressEvery * 16) == 0)
            progress.at(part->produced());
        else
            progress.moved(part->produced());
    }
    zip.check(*part, xml, kSharedStrings);
    return strings;
}

struct SheetRef {
    QString name;
    QString part;
};

QVector<SheetRef> sheets(Zip &zip)
{
    auto tooMany = [&] { return unreadable(zip.path(), QStringLiteral("工作簿中的工作表太多。")); };
    QHash<QString, QString> targets;
    {
        const QString name = QStringLiteral("xl/_rels/workbook.xml.rels");
        std::unique_ptr<ZipPart> part = zip.open(name);
        QXmlStreamReader rels(part.get());
        while (!rels.atEnd())
            if (next(rels) == QXmlStreamReader::StartElement && rels.name() == QLatin1String("Relationship")) {
                if (targets.size() >= kMaxListEntries)
                    throw tooMany();
                QString target = rels.attributes().value(QLatin1String("Target")).toString();
                target = target.startsWith(QLatin1Char('/')) ? target.mid(1) : QStringLiteral("xl/") + target;
                targets.insert(rels.attributes().value(QLatin1String("Id")).toString(), target);
            }
        zip.check(*part, rels, name);
    }
    QVector<SheetRef> out;
    const QString name = QStringLiteral("xl/workbook.xml");
    std::unique_ptr<ZipPart> part = zip.open(name);
    QXmlStreamReader xml(part.get());
    while (!xml.atEnd()) {
        if (next(xml) != QXmlStreamReader::StartElement || xml.name() != QLatin1String("sheet"))
            continue;
        if (out.size() >= kMaxListEntries)
            throw tooMany();
        QString id;
        for (const QXmlStreamAttribute &a : xml.attributes())
            if (a.name() == QLatin1String("id")) // r:id, whatever the prefix
                id = a.value().toString();
        out.push_back({xml.attributes().value(QLatin1String("name")).toString(), targets.value(id)});
    }
    zip.check(*part, xml, name);
    return out;
}

void readSheet(Zip &zip, ZipPart &part, const QString &partName, const QStringList &strings, TableBuilder &table,
               Progress &progress, qint64 progressBase)
{
    const QString &path = zip.path();
    QXmlStreamReader xml(&part);
    int lastRow = 0, nextCol = 0, rowsRead = 0;
    bool inRow = false;
    while (!xml.atEnd()) {
        next(xml);
        if (xml.isEndElement() && inRow && xml.name() == QLatin1String("row")) {
            table.endRow();
            inRow = false;
            if (++rowsRead % kProgressEvery == 0)
                progress.at(progressBase + part.produced());
            continue;
        }
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("row")) {
            // Rows come in ascending order, each within the sheet: anything
            // else would put a cell's report under another row's number.
            const QXmlStreamAttributes a = xml.attributes();
            const QStringView r = a.value(QLatin1String("r"));
            bool ok = true;
            const qint64 number = r.isEmpty() ? qint64(lastRow) + 1 : r.toLongLong(&ok);
            if (!ok || number <= lastRow || number > kSheetRows)
                throw unreadable(path, QStringLiteral("工作簿已损坏：行号“%1”无效（应大于%2、不超过%3）。")
                                           .arg(r.isEmpty() ? QString::number(number) : r.toString())
                                           .arg(lastRow)
                                           .arg(kSheetRows));
            lastRow = int(number);
            table.beginRow(lastRow);
            nextCol = 0;
            inRow = true;
        } else if (xml.name() == QLatin1String("c") && inRow) {
            const QXmlStreamAttributes a = xml.attributes();
            const QStringView ref = a.value(QLatin1String("r"));
            const int refCol = columnOf(ref);
            if (refCol >= kSheetColumns)
                throw unreadable(path,
                                 QStringLiteral("工作簿已损坏：单元格“%1”超出了工作表的范围。").arg(ref.toString()));
            const int col = refCol >= 0 ? refCol : nextCol;
            if (col >= kSheetColumns)
                throw unreadable(path, QStringLiteral("工作簿已损坏：第%1行的单元格超出了工作表的范围。").arg(lastRow));
            nextCol = col + 1;
            const QStringView type = a.value(QLatin1String("t"));
            QString value;
            bool inlineText = false;
            while (!xml.atEnd()) {
                next(xml);
                if (xml.isEndElement() && xml.name() == QLatin1String("c"))
                    break;
                if (!xml.isStartElement())
                    continue;
                if (xml.name() == QLatin1String("v")) {
                    value = xml.readElementText();
                } else if (xml.name() == QLatin1String("is")) {
                    value = readRichText(xml);
                    inlineText = true;
                } else {
                    xml.skipCurrentElement(); // <f>: the formula; its cached value is <v>
                }
            }
            if (xml.hasError())
                break;
            if (type == QLatin1String("s")) {
                bool ok = false;
                const int i = value.toInt(&ok);
                if (!ok || i < 0 || i >= strings.size())
                    throw unreadable(path, damaged());
                value = strings[i];
            } else if (!inlineText && (type.isEmpty() || type == QLatin1String("n")) && !value.isEmpty()) {
                value = numberText(value);
            }
            table.cell(col, std::move(value));
            progress.moved(progressBase + part.produced()); // a row can hold millions of cells
        }
    }
    zip.check(part, xml, partName);
}

// Splits CSV text into rows: fields separated by commas, a quoted field may
// hold commas, doubled quotes and line breaks.  A quote that never ends, or
// a field over several lines whose closing quote is followed by more text
// (an odd quote pairing with one in a later row), would carry the rows after
// it into one field: the file is refused instead, naming the line.
void parseCsv(const QString &path, const QString &text, TableBuilder &table, Progress &progress)
{
    QString field;
    int number = 1, column = 0, line = 1, quoteLine = 0;
    bool quoted = false, wasQuoted = false, any = false, spansLines = false;
    table.beginRow(number);
    auto endField = [&] {
        // A text a spreadsheet program would have run as a formula (also
        // behind tabs or carriage returns), or one that began with such an
        // apostrophe itself, was written with a leading apostrophe
        // (TableExport.cpp); it is taken off again.
        if (wasQuoted && field.startsWith(QLatin1Char('\''))) {
            qsizetype i = 1;
            while (i < field.size() && QStringLiteral("'\t\r").contains(field[i]))
                ++i;
            if (i < field.size() && QStringLiteral("=+-@").contains(field[i]))
                field.remove(0, 1);
        }
        table.cell(column++, std::move(field));
        field = QString();
        wasQuoted = false;
    };
    auto endRow = [&] {
        endField();
        table.endRow();
        table.beginRow(++number);
        column = 0;
        any = false;
    };
    auto badQuote = [&] {
        return unreadable(path,
                          QStringLiteral("第%1行的引号没有正确结束，后面的行会被当成这一格的内容。请检查这一行的引号。")
                              .arg(quoteLine));
    };
    const int n = int(text.size());
    for (int i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\n') || (c == QLatin1Char('\r') && (i + 1 == n || text[i + 1] != QLatin1Char('\n'))))
            ++line;
        if ((i & 0xFFFF) == 0)
            progress.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                    if (spansLines) {
                        int j = i + 1;
                        while (j < n && (text[j] == QLatin1Char(' ') || text[j] == QLatin1Char('\t')))
                            ++j;
                        if (j < n && text[j] != QLatin1Char(',') && text[j] != QLatin1Char('\r')
                            && text[j] != QLatin1Char('\n'))
                            throw badQuote();
                    }
                }
            } else {
                if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
                    spansLines = true;
                field += c;
            }
            continue;
        }
        any = true;
        if (c == QLatin1Char('"') && field.trimmed().isEmpty()) {
            field.clear();
            quoted = wasQuoted = true;
            spansLines = false;
            quoteLine = line;
        } else if (c == QLatin1Char(',')) {
            endField();
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n')) {
                ++i;
                ++line;
            }
            endRow();
        } else {
            field += c;
        }
    }
    if (quoted)
        throw badQuote();
    if (any || !field.isEmpty())
        endField();
    table.endRow();
}

} // namespace

bool IsWorkbookFile(const QString &path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0;
}

QStringList WorkbookSheetNames(const QString &path)
{
    Zip zip(path);
    QStringList names;
    for (const SheetRef &s : sheets(zip))
        names << s.name;
    return names;
}

QString ColumnName(int column)
{
    QString s;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        s.prepend(QChar(u'A' + (c - 1) % 26));
    return s;
}

QString DecodeText(const QByteArray &bytes, bool *valid)
{
    bool ok = true;
    QString text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = utf8(QByteArrayView(bytes).sliced(3));
        ok = !utf8.hasError();
    } else if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        // The decoder neither flags an odd last byte nor a surrogate without its pair.
        QStringDecoder utf16(QStringDecoder::Utf16, QStringDecoder::Flag::Default);
        text = utf16(bytes);
        ok = !utf16.hasError() && bytes.size() % 2 == 0;
        for (qsizetype i = 0; ok && i < text.size(); ++i) {
            if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                ++i;
            else if (text[i].isSurrogate())
                ok = false;
        }
    } else {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = utf8(bytes);
        if (utf8.hasError()) {
            QStringDecoder gbk("GB18030", QStringDecoder::Flag::Stateless); // a superset of GBK
            if (gbk.isValid()) {
                text = gbk(bytes);
                ok = !gbk.hasError();
            } else {
                ok = false;
            }
        }
    }
    if (valid)
        *valid = ok;
    return text;
}

QVector<TableRow> ReadTable(const QString &path, int sheet, const ReadProgress &report, QVector<int> *columns)
{
    TableBuilder table(path);
    if (IsWorkbookFile(path)) {
        Zip zip(path);
        const QVector<SheetRef> all = sheets(zip);
        if (sheet < 0 || sheet >= all.size())
            throw unreadable(path, QStringLiteral("工作簿中没有这个工作表。"));
        const QString &part = all[sheet].part;
        // Both parts are checked for size before either is unpacked.
        const qint64 stringBytes = std::max<qint64>(zip.size(kSharedStrings), 0);
        const qint64 sheetBytes = zip.size(part);
        Progress progress(report, stringBytes + std::max<qint64>(sheetBytes, 0));
        const QStringList strings = sharedStrings(zip, progress);
        std::unique_ptr<ZipPart> sheetPart = zip.open(part);
        readSheet(zip, *sheetPart, part, strings, table, progress, stringBytes);
        return table.finish(columns);
    }
    requirePlainFile(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw unreadable(path, file.errorString());
    // Read to the bound and no further, also when the file grows meanwhile.
    const QByteArray bytes = file.read(kMaxPartBytes + 1);
    if (bytes.size() > kMaxPartBytes)
        throw unreadable(
            path,
            QStringLiteral("文件超过%1 MB，无法导入。请把数据分成几个较小的文件。").arg(kMaxPartBytes / (1024 * 1024)));
    bool valid = false;
    const QString text = DecodeText(bytes, &valid);
    // Bytes the encoding cannot hold would come in as replacement
    // characters in place of what the file meant.
    if (!valid)
        throw unreadable(
            path, QStringLiteral("文件中有无法识别的字符（文件的编码不是UTF-8、GBK或UTF-16），导入会把它们变成乱码。"
                                 "请在电子表格程序中把它另存为“CSV UTF-8”文件后再导入。"));
    Progress progress(report, text.size());
    parseCsv(path, text, table, progress);
    return table.finish(columns);
}
