/*
 * Turns a .xlsx workbook or a CSV file into numbered rows of cell texts. For a workbook, Zip pulls
 * single parts out of the archive under a size cap, and sheets pairs each sheet's name with its
 * part through the relationships file. sharedStrings then loads the string table, and readSheet
 * walks the sheet XML, resolving shared-string indexes and reformatting numbers. Any other file is
 * read whole, DecodeText picks its encoding and ParseCsv splits the text. Every failure is thrown
 * as a DbError built by unreadable, naming the file's name without its folder.
 */
#include "TableReader.h"

#include "Db.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <cmath>
#include <unzip.h>

namespace {

// Larger parts of a workbook than this are refused: a small file that
// unpacks to gigabytes must not take the machine's memory.
constexpr qint64 kMaxPartBytes = 512LL * 1024 * 1024;

DbError unreadable(const QString &path, const QString &why = QString())
{
    return DbError(QStringLiteral("无法读取文件“%1”%2").arg(QFileInfo(path).fileName(),
                                                          why.isEmpty() ? QStringLiteral("。") : QStringLiteral("：") + why));
}

// Owns one minizip handle; read relies on has() having made the wanted part the archive's current
// entry before it opens it.
class Zip {
public:
    explicit Zip(const QString &path) : m_path(path)
    {
        const QByteArray name = QFile::encodeName(path);
        m_zip = unzOpen64(name.constData());
        if (!m_zip)
            throw unreadable(path, QStringLiteral("不是有效的Excel工作簿（.xlsx）。"));
    }
    ~Zip()
    {
        if (m_zip)
            unzClose(m_zip);
    }
    Zip(const Zip &) = delete;
    Zip &operator=(const Zip &) = delete;

    bool has(const QString &part) { return unzLocateFile(m_zip, part.toUtf8().constData(), 0) == UNZ_OK; }

    // The bytes of one part; empty when the workbook has no such part.
    QByteArray read(const QString &part, bool required = true)
    {
        if (!has(part)) {
            if (required)
                throw unreadable(m_path, QStringLiteral("工作簿缺少“%1”。").arg(part));
            return {};
        }
        if (unzOpenCurrentFile(m_zip) != UNZ_OK)
            throw unreadable(m_path, QStringLiteral("工作簿已损坏。"));
        QByteArray out;
        char buffer[65536];
        int n;
        while ((n = unzReadCurrentFile(m_zip, buffer, sizeof buffer)) > 0) {
            out.append(buffer, n);
            // Checked after each 64 KiB chunk, so the data held can pass the cap by at most one
            // buffer before the throw.
            if (out.size() > kMaxPartBytes) {
                unzCloseCurrentFile(m_zip);
                throw unreadable(m_path, QStringLiteral("工作簿太大。"));
            }
        }
        // n below zero means a read error; a nonzero close result means the data did not match its
        // stored checksum.
        const int closed = unzCloseCurrentFile(m_zip); // checks the CRC
        if (n < 0 || closed != UNZ_OK)
            throw unreadable(m_path, QStringLiteral("工作簿已损坏。"));
        return out;
    }

private:
    QString m_path;
    unzFile m_zip = nullptr;
};

// Column index from a cell reference such as "C7" (0-based); -1 when there
// are no letters.
int columnOf(QStringView ref)
{
    // "C7": C gives 3, '7' stops the loop, result 2; "AA1": 1*26+1 = 27, result 26. More than
    // three letters exceeds any sheet column and gives -1.
    int col = 0, letters = 0;
    for (QChar c : ref) {
        const char16_t u = c.toUpper().unicode();
        if (u < u'A' || u > u'Z')
            break;
        col = col * 26 + (u - u'A' + 1);
        if (++letters > 3)
            return -1;
    }
    return letters ? col - 1 : -1;
}

// A number as a person would type it: whole numbers without a decimal point
// or exponent (a phone number stored as a number reads back as its digits).
QString numberText(const QString &v)
{
    // A text that is not a number comes back unchanged; "1.3812345678E10" becomes "13812345678",
    // "0.1" stays "0.1" with up to 15 significant digits.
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
    // Most texts hold no escape, and these skip the regular expression.
    if (!text.contains(QLatin1String("_x")))
        return text;
    static const QRegularExpression escaped(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype last = 0;
    for (auto it = escaped.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        // The four hex digits are the UTF-16 code, so "_x0041_" becomes "A".
        out += QChar(char16_t(m.captured(1).toUShort(nullptr, 16)));
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

// Text of the element the reader is at, reading runs' <t> and skipping
// phonetic guides (<rPh>), which are not part of the value.
QString readRichText(QXmlStreamReader &xml)
{
    QString text;
    // The loop ends at the end tag of the element it started in; the phonetic counter keeps nested
    // <rPh> runs out of the text.
    const QString end = xml.name().toString();
    int phonetic = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("rPh"))
                ++phonetic;
            else if (xml.name() == QLatin1String("t") && phonetic == 0)
                text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("rPh"))
                --phonetic;
            else if (xml.name() == end)
                break;
        }
    }
    return unescapeControls(text);
}

QStringList sharedStrings(Zip &zip)
{
    // The part is optional: without it the list is empty, and any shared-string cell then fails
    // its index check in readSheet.
    const QByteArray bytes = zip.read(QStringLiteral("xl/sharedStrings.xml"), false);
    QStringList strings;
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("si"))
            strings << readRichText(xml);
    }
    return strings;
}

struct SheetRef {
    QString name;
    QString part;
};

QVector<SheetRef> sheets(Zip &zip, const QString &path)
{
    // Two passes: first the relationship Id to part path table, then the workbook's <sheet>
    // elements in document order, each looked up by its id.
    QHash<QString, QString> targets;
    {
        QXmlStreamReader rels(zip.read(QStringLiteral("xl/_rels/workbook.xml.rels")));
        while (!rels.atEnd())
            if (rels.readNext() == QXmlStreamReader::StartElement && rels.name() == QLatin1String("Relationship")) {
                QString target = rels.attributes().value(QLatin1String("Target")).toString();
                // "/xl/worksheets/a.xml" loses its slash; "worksheets/a.xml" becomes
                // "xl/worksheets/a.xml", the form zip.read expects.
                target = target.startsWith(QLatin1Char('/')) ? target.mid(1) : QStringLiteral("xl/") + target;
                targets.insert(rels.attributes().value(QLatin1String("Id")).toString(), target);
            }
    }
    QVector<SheetRef> out;
    QXmlStreamReader xml(zip.read(QStringLiteral("xl/workbook.xml")));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != QLatin1String("sheet"))
            continue;
        QString id;
        for (const QXmlStreamAttribute &a : xml.attributes())
            if (a.name() == QLatin1String("id")) // r:id, whatever the prefix
                id = a.value().toString();
        // An id with no relationship gives an empty part, which zip.read later refuses as missing.
        out.push_back({xml.attributes().value(QLatin1String("name")).toString(), targets.value(id)});
    }
    if (xml.hasError())
        throw unreadable(path, QStringLiteral("工作簿已损坏。"));
    return out;
}

QVector<TableRow> readSheet(Zip &zip, const QString &path, const QString &part, const QStringList &strings)
{
    QXmlStreamReader xml(zip.read(part));
    QVector<TableRow> rows;
    TableRow row;
    // lastRow only grows: after row 3, r="5" gives 5, a missing r gives 6, and r="4" gives 7, so
    // numbers stay increasing.
    int lastRow = 0, nextCol = 0;
    bool inRow = false;
    auto finishRow = [&] {
        // Trailing empty cells are dropped, and a row left with no cells is not kept.
        while (!row.cells.isEmpty() && row.cells.last().isEmpty())
            row.cells.removeLast();
        if (!row.cells.isEmpty())
            rows.push_back(row);
        inRow = false;
    };
    while (!xml.atEnd()) {
        xml.readNext();
        // inRow keeps a stray </row> from adding the previous row a second time.
        if (xml.isEndElement() && xml.name() == QLatin1String("row") && inRow) {
            finishRow();
            continue;
        }
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("row")) {
            bool ok = false;
            const int r = xml.attributes().value(QLatin1String("r")).toInt(&ok);
            lastRow = ok && r > lastRow ? r : lastRow + 1;
            row = TableRow{lastRow, {}};
            nextCol = 0;
            inRow = true;
        } else if (xml.name() == QLatin1String("c") && inRow) {
            const QXmlStreamAttributes a = xml.attributes();
            const int ref = columnOf(a.value(QLatin1String("r")));
            // A cell without a usable reference takes the column after the previous cell of the
            // row.
            const int col = ref >= 0 ? ref : nextCol;
            nextCol = col + 1;
            const QString type = a.value(QLatin1String("t")).toString();
            QString value;
            bool inlineText = false;
            // Reads the cell's children up to </c>; the value is the last <v> or <is> seen.
            while (!xml.atEnd()) {
                xml.readNext();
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
            if (type == QLatin1String("s")) {
                bool ok = false;
                const int i = value.toInt(&ok);
                if (!ok || i < 0 || i >= strings.size())
                    throw unreadable(path, QStringLiteral("工作簿已损坏。"));
                value = strings[i];
            } else if (!inlineText && (type.isEmpty() || type == QLatin1String("n")) && !value.isEmpty()) {
                value = numberText(value);
            }
            // Columns past 16384, the widest a sheet can be, are dropped instead of growing the
            // list up to 18278 entries.
            if (col < 16384) {
                while (row.cells.size() <= col)
                    row.cells << QString();
                row.cells[col] = value;
            }
        }
    }
    if (xml.hasError())
        throw unreadable(path, QStringLiteral("工作簿已损坏（%1）。").arg(xml.errorString()));
    return rows;
}

} // namespace

// Only the suffix decides; ReadTable parses every other file as CSV.
bool IsWorkbookFile(const QString &path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) == 0;
}

QStringList WorkbookSheetNames(const QString &path)
{
    Zip zip(path);
    QStringList names;
    for (const SheetRef &s : sheets(zip, path))
        names << s.name;
    return names;
}

QString DecodeText(const QByteArray &bytes)
{
    // A UTF-8 byte-order mark is dropped before decoding.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        // The UTF-16 decoder takes the byte order from the mark itself.
        QStringDecoder utf16(QStringDecoder::Utf16, QStringDecoder::Flag::Default);
        return utf16(bytes);
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    // One invalid sequence anywhere sets the error, and the whole text is then decoded again as
    // GB18030.
    if (!utf8.hasError())
        return text;
    QStringDecoder gbk("GB18030"); // a superset of GBK
    // Without that codec the UTF-8 result, with its replacement characters, is returned.
    return gbk.isValid() ? gbk(bytes) : text;
}

QVector<TableRow> ParseCsv(const QString &text)
{
    QVector<TableRow> rows;
    TableRow row;
    QString field;
    // number counts records, not physical lines: a line break inside quotes does not advance it,
    // but a skipped empty record does.
    int number = 1;
    bool quoted = false, wasQuoted = false, any = false;
    auto endField = [&] {
        // A text a spreadsheet program would have run as a formula (also
        // behind tabs or carriage returns), or one that began with such an
        // apostrophe itself, was written with a leading apostrophe
        // (TableExport.cpp); it is taken off again.
        if (wasQuoted && field.startsWith(QLatin1Char('\''))) {
            // Quoted "'=SUM(A1)" becomes "=SUM(A1)" and "''=x" becomes "'=x"; "'abc" and unquoted
            // "'=x" stay unchanged.
            qsizetype i = 1;
            while (i < field.size() && QStringLiteral("'\t\r").contains(field[i]))
                ++i;
            if (i < field.size() && QStringLiteral("=+-@").contains(field[i]))
                field.remove(0, 1);
        }
        row.cells << field;
        field.clear();
        wasQuoted = false;
    };
    auto endRow = [&] {
        endField();
        // Unlike readSheet, trailing fields holding only spaces are also dropped, so " , " alone
        // makes no row.
        while (!row.cells.isEmpty() && row.cells.last().trimmed().isEmpty())
            row.cells.removeLast();
        if (!row.cells.isEmpty()) {
            row.number = number;
            rows.push_back(row);
        }
        row.cells.clear();
        ++number;
        any = false;
    };
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        any = true;
        // A quote opens a quoted field only after nothing but blanks, which are discarded; a quote
        // later in a field is kept as text, and text after a closing quote is appended.
        if (c == QLatin1Char('"') && field.trimmed().isEmpty()) {
            field.clear();
            quoted = wasQuoted = true;
        } else if (c == QLatin1Char(',')) {
            endField();
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // CR LF ends one record; a lone CR or LF also ends one.
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
                ++i;
            endRow();
        } else {
            field += c;
        }
    }
    // Closes a last record that has no line break; text ending in "\n" leaves everything empty and
    // adds no extra row.
    if (any || !field.isEmpty() || !row.cells.isEmpty())
        endRow();
    return rows;
}

QVector<TableRow> ReadTable(const QString &path, int sheet)
{
    if (IsWorkbookFile(path)) {
        Zip zip(path);
        const QVector<SheetRef> all = sheets(zip, path);
        if (sheet < 0 || sheet >= all.size())
            throw unreadable(path, QStringLiteral("工作簿中没有这个工作表。"));
        return readSheet(zip, path, all[sheet].part, sharedStrings(zip));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw unreadable(path, file.errorString());
    // A CSV file is held to the same size cap as one workbook part.
    if (file.size() > kMaxPartBytes)
        throw unreadable(path, QStringLiteral("文件太大。"));
    return ParseCsv(DecodeText(file.readAll()));
}
