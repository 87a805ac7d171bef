#include "CustomerImport.h"

#include "Db.h"
#include "Engine.h"
#include "Routines.h"
#include "RowCursor.h"
#include "SqlText.h"
#include "Utf8.h"

#include <QHash>
#include <algorithm>
#include <climits>
#include <string_view>
#include <vector>

namespace {

constexpr int kMaxCodeLength = 20; // the column's limit
constexpr int kProgressEvery = 100;

QString describe(const QString &code, const QString &name)
{
    return QStringLiteral("“%1”（编号 %2）").arg(name, code);
}

// Why the database refused a row, for the report.  A trigger's refusal
// speaks for itself.
QString refusalReason(const DbError &e)
{
    switch (db::rowRefusal(e)) {
    case db::RowRefusal::Rule: return e.detail();
    case db::RowRefusal::Duplicate: return QStringLiteral("与已有的记录重复（%1）").arg(e.detail());
    case db::RowRefusal::MissingValue: return QStringLiteral("必须填写的内容为空（%1）").arg(e.detail());
    default: return QStringLiteral("数据库拒绝了这一行（%1）").arg(e.detail());
    }
}

// Look-alike keys as 64-bit fingerprints (FNV-1a over the key's code
// points), computed straight from UTF-8: a hundred thousand stored
// customers are read and keyed in a few tens of milliseconds.
class Fingerprint {
public:
    void add(char32_t c)
    {
        for (int i = 0; i < 4; ++i) {
            m_hash ^= (c >> (8 * i)) & 0xFF;
            m_hash *= 1099511628211ULL;
        }
        ++m_length;
    }
    int length() const { return m_length; }
    quint64 value() const { return m_hash | 1; } // never 0, which means "no key"

private:
    quint64 m_hash = 14695981039346656037ULL;
    int m_length = 0;
};

// Full-width forms (U+FF01..U+FF5E, the ideographic space) as their
// half-width letters, digits and signs.
inline char32_t halfWidth(char32_t c)
{
    if (c >= 0xFF01 && c <= 0xFF5E)
        return c - 0xFEE0;
    return c == 0x3000 ? U' ' : c;
}

// The name without blanks, full-width forms and letter case; 0 when empty.
quint64 nameKey(std::string_view utf8)
{
    Fingerprint f;
    ForEachCodePoint(utf8, [&](char32_t cp) {
        const char32_t c = halfWidth(cp);
        if (c < 0x80) {
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
                return;
            f.add(c >= 'A' && c <= 'Z' ? c + 32 : c);
        } else if (!QChar::isSpace(c)) {
            f.add(QChar::toCaseFolded(c));
        }
    });
    return f.length() ? f.value() : 0;
}

// The phone number's digits ("+86" taken off); 0 when too short to tell
// one customer from another.
quint64 phoneKey(std::string_view utf8)
{
    char digits[64];
    int n = 0;
    ForEachCodePoint(utf8, [&](char32_t cp) {
        const char32_t c = halfWidth(cp);
        if (c >= '0' && c <= '9' && n < int(sizeof digits))
            digits[n++] = char(c);
    });
    int from = 0;
    if (n >= 13 && digits[0] == '8' && digits[1] == '6')
        from = 2;
    if (n - from < 7)
        return 0;
    Fingerprint f;
    for (int i = from; i < n; ++i)
        f.add(char32_t(digits[i]));
    return f.value();
}

std::string_view view(const QByteArray &b)
{
    return std::string_view(b.constData(), size_t(b.size()));
}

// Who a new customer looks like, among the stored customers and those the
// import has written so far: fingerprints of names and phones, each with
// the customer's ID.
class LookAlikes {
public:
    void load(const QSqlDatabase &db)
    {
        db::RowCursor all(db, "select ID, CustomName, Tel, Mobile, Fax from T_CustomInfo");
        while (all.step()) {
            const qint64 id = all.id(0);
            if (const quint64 k = nameKey(all.bytes(1)))
                m_keys.push_back({k, id});
            for (int c = 2; c <= 4; ++c)
                if (const quint64 k = phoneKey(all.bytes(c)))
                    m_keys.push_back({k ^ kPhoneSalt, id});
        }
        std::sort(m_keys.begin(), m_keys.end());
    }
    void add(qint64 id, const QByteArray &name, const QList<QByteArray> &phones)
    {
        if (const quint64 k = nameKey(view(name)))
            m_added.insert(k, id);
        for (const QByteArray &p : phones)
            if (const quint64 k = phoneKey(view(p)))
                m_added.insert(k ^ kPhoneSalt, id);
    }
    // The ID of a look-alike; -1 for none.
    qint64 find(const QByteArray &name, const QList<QByteArray> &phones) const
    {
        qint64 id = lookup(nameKey(view(name)));
        for (int i = 0; id < 0 && i < phones.size(); ++i)
            if (const quint64 k = phoneKey(view(phones[i])))
                id = lookup(k ^ kPhoneSalt);
        return id;
    }

private:
    // Names and phones share one table; a phone key is told apart by this.
    static constexpr quint64 kPhoneSalt = 0x9E3779B97F4A7C15ULL;
    qint64 lookup(quint64 key) const
    {
        if (!key)
            return -1;
        const auto it = std::lower_bound(m_keys.begin(), m_keys.end(), std::pair<quint64, qint64>{key, LLONG_MIN});
        if (it != m_keys.end() && it->first == key)
            return it->second;
        return m_added.value(key, -1);
    }
    std::vector<std::pair<quint64, qint64>> m_keys;
    QHash<quint64, qint64> m_added;
};

const QStringList kPhoneFields = {QStringLiteral("Tel"), QStringLiteral("Mobile"), QStringLiteral("Fax")};

} // namespace

const QVector<CustomerField> &CustomerImportFields()
{
    static const QVector<CustomerField> fields = {
        {QStringLiteral("CustomCode"), QStringLiteral("客户编号"), {QStringLiteral("编号")}},
        {QStringLiteral("CustomName"),
         QStringLiteral("客户名称"),
         {QStringLiteral("名称"), QStringLiteral("单位名称"), QStringLiteral("公司名称")}},
        {QStringLiteral("Tel"), QStringLiteral("联系电话"), {QStringLiteral("电话")}},
        {QStringLiteral("Chief"), QStringLiteral("公司负责人"), {QStringLiteral("负责人")}},
        {QStringLiteral("Mobile"), QStringLiteral("手机"), {QStringLiteral("手机号码"), QStringLiteral("移动电话")}},
        {QStringLiteral("address"), QStringLiteral("客户地址"), {QStringLiteral("地址")}},
        {QStringLiteral("CustomKind"), QStringLiteral("客户类型"), {}},
        {QStringLiteral("TradeName"), QStringLiteral("所属行业"), {QStringLiteral("行业")}},
        {QStringLiteral("CustomSource"), QStringLiteral("客户来源"), {}},
        {QStringLiteral("BelongProv"), QStringLiteral("所属省份"), {QStringLiteral("省份")}},
        {QStringLiteral("BelongCity"),
         QStringLiteral("所属城市"),
         {QStringLiteral("所属地市"), QStringLiteral("城市")}},
        {QStringLiteral("MainBusiness"), QStringLiteral("主营业务"), {}},
        {QStringLiteral("Email"),
         QStringLiteral("邮箱"),
         {QStringLiteral("公司邮箱"), QStringLiteral("电子邮箱"), QStringLiteral("E-mail")}},
        {QStringLiteral("Fax"), QStringLiteral("传真"), {}},
        {QStringLiteral("CompanyNet"), QStringLiteral("公司网址"), {QStringLiteral("网址")}},
        {QStringLiteral("salesMan"), QStringLiteral("业务员"), {}},
        {QStringLiteral("ActiveDegree"), QStringLiteral("活跃程度"), {QStringLiteral("活跃程序")}},
        {QStringLiteral("Spell"), QStringLiteral("拼音助记"), {}},
        {QStringLiteral("Remark"), QStringLiteral("备注"), {}},
    };
    return fields;
}

QString AutoMappedField(const QString &title)
{
    const QString t = title.trimmed();
    if (t.isEmpty())
        return {};
    for (const CustomerField &f : CustomerImportFields())
        if (f.title == t || f.others.contains(t, Qt::CaseInsensitive))
            return f.field;
    return {};
}

QString CustomerFieldTitle(const QString &field)
{
    for (const CustomerField &f : CustomerImportFields())
        if (f.field == field)
            return f.title;
    return {};
}

namespace {

// The columns an import writes, from the mapping.
struct ImportColumns {
    QStringList fields;  // mapped fields, the first column winning if two fill one
    QVector<int> source; // the file's column of each
    QStringList written; // the mapped ones, the code and the pinyin initials
    int codeAt = -1, nameAt = -1;
    bool spellGiven = false;
    int writtenCode = -1, writtenSpell = -1;
};

CustomerImportResult importRows(const QString &connStr, const QVector<TableRow> &rows, const ImportColumns &columns,
                                const CustomerImportOptions &options, const std::function<bool(int, int)> &progress,
                                const QDateTime &now)
{
    const QStringList &fields = columns.fields;
    const QStringList &written = columns.written;
    const int codeAt = columns.codeAt, nameAt = columns.nameAt;
    const int writtenCode = columns.writtenCode, writtenSpell = columns.writtenSpell;

    CustomerImportResult result;
    db::PrivateConnection connection(connStr);
    QSqlDatabase database = connection.db();

    LookAlikes alike;
    if (options.skipLookAlike)
        alike.load(database);

    QStringList marks, sets;
    for (const QString &f : written) {
        marks << QStringLiteral("?");
        if (f != QLatin1String("CustomCode"))
            sets << QStringLiteral("%1=coalesce(?,%1)").arg(f);
    }
    // One transaction; on the file it takes the write lock at once (waiting
    // for another program within the lock wait), so a lock is met before
    // any row.
    db::Transaction transaction(database, db::TransactionKind::Immediate);
    db::Prepared insert(database,
                        QStringLiteral("insert into T_CustomInfo(%1) values(%2)")
                            .arg(written.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
                        QStringLiteral("ID"));
    db::Prepared update(
        database, QStringLiteral("update T_CustomInfo set %1 where CustomCode=?").arg(sets.join(QLatin1Char(','))));

    // Inside the transaction these see the rows the import has written.
    db::RowCursor codeLookup(database, "select 1 from T_CustomInfo where CustomCode=?");
    db::RowCursor whoLookup(database, "select CustomCode, CustomName from T_CustomInfo where ID=?");
    QString refusal;
    // True when the row was written; false when the database refused it for
    // its own values (the reason in `refusal`).  Any other failure throws.
    auto runRow = [&](db::Prepared &q, int rowNumber) {
        const std::optional<DbError> refused = transaction.attempt(q);
        if (!refused)
            return true;
        // The database may have ended the transaction by itself (SQLite on a
        // full disk or a trigger's raise(rollback)): no row is ever written
        // on its own.
        if (!transaction.active())
            throw DbError(
                QStringLiteral("数据库拒绝了第%1行，并撤销了整个导入：%2").arg(rowNumber).arg(refusalReason(*refused)));
        refusal = refusalReason(*refused);
        return false;
    };
    auto exists = [&](const QString &code) { return codeLookup.findText(code.toUtf8()); };
    const QString stamp = GetTimeStamp(now);
    int serial = 0;
    auto newCode = [&] {
        QString code;
        do
            code = stamp + QStringLiteral("%1").arg(++serial, 4, 10, QLatin1Char('0'));
        while (exists(code));
        return code;
    };
    auto skip = [&](int row, const QString &reason) {
        ++result.skipped;
        result.problems.push_back({row, reason});
    };

    const int total = int(rows.size());
    QVector<QVariant> values(written.size());
    for (int n = 0; n < total; ++n) {
        if (progress && n % kProgressEvery == 0 && !progress(n, total)) {
            result = CustomerImportResult();
            result.cancelled = true;
            return result; // the transaction rolls back
        }
        const TableRow &row = rows[n];
        bool any = false, codeUnclean = false;
        for (int i = 0; i < fields.size(); ++i) {
            // As typed text is: what the database must not hold goes.
            const QString raw = row.cells.value(columns.source[i]);
            const QString clean = CleanText(raw);
            if (i == codeAt && clean != raw)
                codeUnclean = true;
            const QString v = clean.trimmed();
            values[i] = v.isEmpty() ? QVariant() : QVariant(v);
            any = any || !v.isEmpty();
        }
        if (!any)
            continue; // a row with nothing to import
        const QString name = values[nameAt].toString();
        QString code = codeAt >= 0 ? values[codeAt].toString() : QString();
        if (name.isEmpty()) {
            skip(row.number, QStringLiteral("客户名称为空"));
            continue;
        }
        // Cleaned, such a code could be another customer's ("a\0b" is "ab").
        if (codeUnclean) {
            skip(row.number, QStringLiteral("客户编号“%1”含有不能保存的字符（如控制字符），没有导入").arg(code));
            continue;
        }
        if (code.size() > kMaxCodeLength) {
            skip(row.number, QStringLiteral("客户编号“%1”超过%2个字符").arg(code).arg(kMaxCodeLength));
            continue;
        }
        if (!columns.spellGiven)
            values[writtenSpell] = GetSpell(name);
        QList<QByteArray> phones;
        for (const QString &p : kPhoneFields)
            if (const int at = fields.indexOf(p); at >= 0)
                phones << values[at].toString().toUtf8();

        if (!code.isEmpty() && exists(code)) {
            if (!options.updateExisting) {
                skip(row.number, QStringLiteral("客户编号“%1”已存在，没有导入").arg(code));
                continue;
            }
            for (int i = 0, b = 0; i < written.size(); ++i)
                if (i != writtenCode)
                    update.bind(b++, values[i]);
            update.bind(written.size() - 1, code);
            if (!runRow(update, row.number)) {
                skip(row.number, refusal);
                continue;
            }
            ++result.updated;
            continue;
        }
        if (options.skipLookAlike) {
            if (const qint64 id = alike.find(name.toUtf8(), phones); id >= 0) {
                const QString who = whoLookup.findId(id) ? describe(whoLookup.text(0), whoLookup.text(1)) : QString();
                skip(row.number, QStringLiteral("与已有客户%1相似，没有导入").arg(who));
                continue;
            }
        }
        if (code.isEmpty())
            code = newCode();
        values[writtenCode] = code;
        for (int i = 0; i < written.size(); ++i)
            insert.bind(i, values[i]);
        if (!runRow(insert, row.number)) {
            skip(row.number, refusal);
            continue;
        }
        ++result.inserted;
        if (options.skipLookAlike)
            alike.add(insert.newKey().toLongLong(), name.toUtf8(), phones);
    }
    if (progress && !progress(total, total)) {
        result = CustomerImportResult();
        result.cancelled = true;
        return result;
    }
    insert.finish();
    update.finish();
    codeLookup.reset();
    whoLookup.reset();
    // A server answers COMMIT of a failed transaction by rolling it back.
    if (!transaction.active())
        throw DbError(QStringLiteral("数据库已经撤销了这次导入。"));
    transaction.commit();
    return result;
}

} // namespace

CustomerImportResult ImportCustomers(const QString &connStr, const QVector<TableRow> &rows, const QStringList &mapping,
                                     const CustomerImportOptions &options,
                                     const std::function<bool(int, int)> &progress, const QDateTime &now)
{
    ImportColumns columns;
    for (int i = 0; i < mapping.size(); ++i) {
        const QString f = mapping[i];
        if (f.isEmpty() || CustomerFieldTitle(f).isEmpty() || columns.fields.contains(f))
            continue;
        columns.fields << f;
        columns.source << i;
    }
    if (!columns.fields.contains(QStringLiteral("CustomName")))
        throw DbError(QStringLiteral("请指定“客户名称”对应的列。"));
    columns.codeAt = int(columns.fields.indexOf(QStringLiteral("CustomCode")));
    columns.nameAt = int(columns.fields.indexOf(QStringLiteral("CustomName")));
    columns.spellGiven = columns.fields.contains(QStringLiteral("Spell"));
    columns.written = columns.fields;
    if (columns.codeAt < 0)
        columns.written << QStringLiteral("CustomCode");
    if (!columns.spellGiven)
        columns.written << QStringLiteral("Spell");
    columns.writtenCode = int(columns.written.indexOf(QStringLiteral("CustomCode")));
    columns.writtenSpell = int(columns.written.indexOf(QStringLiteral("Spell")));

    // Whatever stops the import as a whole stops it before the commit, so
    // nothing of it was written; only a server lost during the commit
    // leaves that open.
    try {
        return importRows(connStr, rows, columns, options, progress, now);
    } catch (const db::CommitUncertain &lost) {
        throw DbError(
            QStringLiteral("导入的结果无法确定：提交时与数据库服务器的连接中断，这些客户可能已经写入，也可能没有。"
                           "请刷新客户列表查看。\n")
            + lost.message());
    } catch (const DbError &e) {
        throw DbError(QStringLiteral("导入没有完成，没有写入任何数据。\n") + e.message());
    }
}
