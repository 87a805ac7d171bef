/*
 * Imports spreadsheet rows into T_CustomInfo inside one transaction on a private connection. The
 * caller's mapping names a field for each column. ImportCustomers keeps the first column for each
 * importable field, adds CustomCode and Spell when the mapping lacks them, and prepares one insert
 * and one update over that same column list. Known is filled from the stored customers before the
 * transaction starts and grows with each row written, so later rows are checked against earlier
 * ones too. Each row is inserted, updated, or skipped with a reason; a cancel through progress or
 * any thrown error rolls the whole import back.
 */
#include "CustomerImport.h"

#include "Db.h"
#include "RecordSet.h"
#include "Routines.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

namespace {

constexpr int kMaxCodeLength = 20; // the column's limit
constexpr int kProgressEvery = 100;

// Names a customer in skip messages, name first and then code.
QString describe(const QString &code, const QString &name)
{
    return QStringLiteral("“%1”（编号 %2）").arg(name, code);
}

// Begins on construction; rolls back unless committed.
class Transaction {
public:
    // Throwing here means the destructor never runs for a transaction that did not begin.
    explicit Transaction(QSqlDatabase db) : m_db(db)
    {
        if (!m_db.transaction())
            throw DbError(QStringLiteral("无法开始导入：") + db::errorText(m_db.lastError()));
    }
    // A failed commit leaves m_done false, so the destructor still rolls back.
    ~Transaction()
    {
        if (!m_done)
            m_db.rollback();
    }
    void commit()
    {
        if (!m_db.commit())
            throw DbError(QStringLiteral("导入没有完成：") + db::errorText(m_db.lastError()));
        m_done = true;
    }

private:
    QSqlDatabase m_db;
    bool m_done = false;
};

// What the import knows about the customers so far: the stored ones, then
// each one it writes.
class Known {
public:
    // A later entry with the same key replaces the earlier one, so a look-alike report names the
    // customer seen last. Blank keys are left out, so an empty name or a too-short phone never
    // matches anything.
    void add(const QString &code, const QString &name, const QStringList &phones)
    {
        codes.insert(code, name);
        const QString who = describe(code, name);
        if (const QString k = LookAlikeNameKey(name); !k.isEmpty())
            m_names.insert(k, who);
        for (const QString &p : phones)
            if (const QString k = LookAlikePhoneKey(p); !k.isEmpty())
                m_phones.insert(k, who);
    }
    // Whom a new customer looks like; "" for nobody.
    QString lookAlike(const QString &name, const QStringList &phones) const
    {
        // The name is checked before any phone, so a row that resembles one customer by name and
        // another by phone is reported against the name match.
        if (const QString who = m_names.value(LookAlikeNameKey(name)); !who.isEmpty())
            return who;
        for (const QString &p : phones)
            if (const QString k = LookAlikePhoneKey(p); !k.isEmpty())
                if (const QString who = m_phones.value(k); !who.isEmpty())
                    return who;
        return {};
    }
    QHash<QString, QString> codes; // code -> name

private:
    QHash<QString, QString> m_names;
    QHash<QString, QString> m_phones;
};

// The mapped fields whose values count as phone numbers for look-alike matching.
const QStringList kPhoneFields = {QStringLiteral("Tel"), QStringLiteral("Mobile"), QStringLiteral("Fax")};

} // namespace

const QVector<CustomerField> &CustomerImportFields()
{
    // Each entry gives the column, the title shown for it, and other titles a sheet may use for
    // that column.
    static const QVector<CustomerField> fields = {
        {"CustomCode", "客户编号", {"编号"}},
        {"CustomName", "客户名称", {"名称", "单位名称", "公司名称"}},
        {"Tel", "联系电话", {"电话"}},
        {"Chief", "公司负责人", {"负责人"}},
        {"Mobile", "手机", {"手机号码", "移动电话"}},
        {"address", "客户地址", {"地址"}},
        {"CustomKind", "客户类型", {}},
        {"TradeName", "所属行业", {"行业"}},
        {"CustomSource", "客户来源", {}},
        {"BelongProv", "所属省份", {"省份"}},
        {"BelongCity", "所属城市", {"所属地市", "城市"}},
        {"MainBusiness", "主营业务", {}},
        {"Email", "邮箱", {"公司邮箱", "电子邮箱", "E-mail"}},
        {"Fax", "传真", {}},
        {"CompanyNet", "公司网址", {"网址"}},
        {"salesMan", "业务员", {}},
        {"ActiveDegree", "活跃程度", {"活跃程序"}},
        {"Spell", "拼音助记", {}},
        {"Remark", "备注", {}},
    };
    return fields;
}

QString AutoMappedField(const QString &title)
{
    const QString t = title.trimmed();
    if (t.isEmpty())
        return {};
    // Titles are compared exactly and other names case-insensitively, and the first matching entry
    // wins; for example "e-mail" maps to Email through its other names.
    for (const CustomerField &f : CustomerImportFields())
        if (f.title == t || f.others.contains(t, Qt::CaseInsensitive))
            return f.field;
    return {};
}

QString CustomerFieldTitle(const QString &field)
{
    // An empty result means the field is not importable; ImportCustomers uses this to drop unknown
    // mapping entries.
    for (const CustomerField &f : CustomerImportFields())
        if (f.field == field)
            return f.title;
    return {};
}

QString LookAlikeNameKey(const QString &name)
{
    // NFKC turns full-width letters into ordinary ones and case folding evens out case, so once
    // spaces are dropped "ABC Co" and "ａｂｃco" both give the key "abcco".
    const QString folded = name.normalized(QString::NormalizationForm_KC).toCaseFolded();
    QString key;
    key.reserve(folded.size());
    for (QChar c : folded)
        if (!c.isSpace())
            key.append(c);
    return key;
}

QString LookAlikePhoneKey(const QString &phone)
{
    QString digits;
    // NFKC also turns full-width digits into ASCII ones, so they pass the digit test. For example,
    // "+86 139 1234 5678" gives 13 digits starting with 86, which are trimmed to 13912345678.
    for (QChar c : phone.normalized(QString::NormalizationForm_KC))
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    // "+86 139..." and "139..." are one number.
    if (digits.size() >= 13 && digits.startsWith(QLatin1String("86")))
        digits.remove(0, 2);
    // Too short to tell one customer from another.
    return digits.size() >= 7 ? digits : QString();
}

CustomerImportResult ImportCustomers(const QString &connStr, const QVector<TableRow> &rows,
                                     const QStringList &mapping, const CustomerImportOptions &options,
                                     const std::function<bool(int, int)> &progress, const QDateTime &now)
{
    // Which column fills which field; the first column wins if two do.
    QStringList fields;
    // source[i] is the sheet column that fills fields[i]; the two lists stay parallel.
    QVector<int> source;
    for (int i = 0; i < mapping.size(); ++i) {
        const QString f = mapping[i];
        // Skips unmapped columns, names that are not import fields, and repeats of a field already
        // taken.
        if (f.isEmpty() || CustomerFieldTitle(f).isEmpty() || fields.contains(f))
            continue;
        fields << f;
        source << i;
    }
    if (!fields.contains(QStringLiteral("CustomName")))
        throw DbError(QStringLiteral("请指定“客户名称”对应的列。"));
    const int codeAt = fields.indexOf(QStringLiteral("CustomCode"));
    const int nameAt = fields.indexOf(QStringLiteral("CustomName"));
    const bool spellGiven = fields.contains(QStringLiteral("Spell"));
    // Columns written: the mapped ones, the code and the pinyin initials.
    QStringList written = fields;
    // Appended fields come after the mapped ones, so values up to fields.size() come from the
    // cells and the rest are filled per row.
    if (codeAt < 0)
        written << QStringLiteral("CustomCode");
    if (!spellGiven)
        written << QStringLiteral("Spell");
    const int writtenCode = written.indexOf(QStringLiteral("CustomCode"));
    const int writtenSpell = written.indexOf(QStringLiteral("Spell"));

    CustomerImportResult result;
    // A pending read on the shared connection would keep the commit waiting.
    RecordSet::completePendingFetches();
    db::PrivateConnection connection(connStr);
    QSqlDatabase database = connection.db();

    Known known;
    {
        // Reads every stored customer before the transaction begins, so the code, look-alike and
        // update checks below see all existing rows.
        QSqlQuery q = db::exec(database, QStringLiteral("select CustomCode, CustomName, Tel, Mobile, Fax from T_CustomInfo"));
        while (q.next())
            known.add(q.value(0).toString(), q.value(1).toString(),
                      {q.value(2).toString(), q.value(3).toString(), q.value(4).toString()});
    }

    // Every column except the code gets a coalesce, so an empty cell binds null and the update
    // keeps the stored value instead of erasing it; the code is the where key and is bound last.
    QStringList marks, sets;
    for (const QString &f : written) {
        marks << QStringLiteral("?");
        if (f != QLatin1String("CustomCode"))
            sets << QStringLiteral("%1=coalesce(?,%1)").arg(f);
    }
    // Declared after connection, so on any early return or throw it rolls back while the
    // connection is still open.
    Transaction transaction(database);
    QSqlQuery insert(database), update(database);
    if (!insert.prepare(QStringLiteral("insert into T_CustomInfo(%1) values(%2)").arg(written.join(QLatin1Char(',')), marks.join(QLatin1Char(','))))
        || !update.prepare(QStringLiteral("update T_CustomInfo set %1 where CustomCode=?").arg(sets.join(QLatin1Char(',')))))
        throw DbError(db::errorText(insert.lastError().isValid() ? insert.lastError() : update.lastError()));

    const QString stamp = GetTimeStamp(now);
    int serial = 0;
    // A code is the time stamp plus a four-digit serial, giving stamp+"0001", then stamp+"0002";
    // codes already known are passed over. Each written code joins known.codes, so no generated
    // code repeats within an import.
    auto newCode = [&] {
        QString code;
        do
            code = stamp + QStringLiteral("%1").arg(++serial, 4, 10, QLatin1Char('0'));
        while (known.codes.contains(code));
        return code;
    };
    // A skipped row is counted and carries its sheet row number, not its index in rows.
    auto skip = [&](int row, const QString &reason) {
        ++result.skipped;
        result.problems.push_back({row, reason});
    };

    const int total = int(rows.size());
    QVector<QVariant> values(written.size());
    for (int n = 0; n < total; ++n) {
        // Progress is asked at rows 0, 100, 200 and so on; a false answer discards all counts and
        // returns with only cancelled set.
        if (progress && n % kProgressEvery == 0 && !progress(n, total)) {
            result = CustomerImportResult();
            result.cancelled = true;
            return result; // the transaction rolls back
        }
        const TableRow &row = rows[n];
        bool any = false;
        for (int i = 0; i < fields.size(); ++i) {
            const QString v = row.cells.value(source[i]).trimmed();
            // Trimmed blank cells become null, which the update's coalesce treats as "keep the
            // stored value".
            values[i] = v.isEmpty() ? QVariant() : QVariant(v);
            any = any || !v.isEmpty();
        }
        if (!any)
            continue; // a row with nothing to import
        // nameAt is valid here because a mapping without CustomName was refused above.
        const QString name = values[nameAt].toString();
        QString code = codeAt >= 0 ? values[codeAt].toString() : QString();
        if (name.isEmpty()) {
            skip(row.number, QStringLiteral("客户名称为空"));
            continue;
        }
        // Checked before any database call; for example, a 21-character code is refused against
        // the limit of 20.
        if (code.size() > kMaxCodeLength) {
            skip(row.number, QStringLiteral("客户编号“%1”超过%2个字符").arg(code).arg(kMaxCodeLength));
            continue;
        }
        // Recomputed from the name on every row, because values is reused across rows.
        if (!spellGiven)
            values[writtenSpell] = GetSpell(name);
        QStringList phones;
        for (const QString &p : kPhoneFields)
            if (const int at = fields.indexOf(p); at >= 0)
                phones << values[at].toString();

        // A code written earlier in this same import is also in known.codes, so a second row with
        // that code updates that customer or is skipped.
        if (!code.isEmpty() && known.codes.contains(code)) {
            if (!options.updateExisting) {
                skip(row.number, QStringLiteral("客户编号“%1”已存在，没有导入").arg(code));
                continue;
            }
            // b counts the update's placeholders. The code is left out here and bound last, at
            // written.size()-1, for the where clause. For example, written = CustomName, Tel,
            // CustomCode, Spell binds name, Tel and Spell at 0 to 2 and the code at 3.
            for (int i = 0, b = 0; i < written.size(); ++i)
                if (i != writtenCode)
                    update.bindValue(b++, values[i]);
            update.bindValue(written.size() - 1, code);
            // A failed statement only skips the row; the import continues, and the other rows can
            // still be committed.
            if (!update.exec()) {
                skip(row.number, db::errorText(update.lastError()));
                continue;
            }
            ++result.updated;
            known.add(code, name, phones);
            continue;
        }
        // Only new customers are checked; rows that update an existing code never are.
        if (options.skipLookAlike) {
            if (const QString who = known.lookAlike(name, phones); !who.isEmpty()) {
                skip(row.number, QStringLiteral("与已有客户%1相似，没有导入").arg(who));
                continue;
            }
        }
        if (code.isEmpty())
            code = newCode();
        // Set on every insert, since a generated code is not in the cells.
        values[writtenCode] = code;
        for (int i = 0; i < written.size(); ++i)
            insert.bindValue(i, values[i]);
        if (!insert.exec()) {
            skip(row.number, db::errorText(insert.lastError()));
            continue;
        }
        ++result.inserted;
        // Later rows now see this customer's code, name and phones.
        known.add(code, name, phones);
    }
    // This last report can still cancel, after all rows but before the commit.
    if (progress && !progress(total, total)) {
        result = CustomerImportResult();
        result.cancelled = true;
        return result;
    }
    // Both statements are finished before the commit, so neither stays active on the connection.
    insert.finish();
    update.finish();
    transaction.commit();
    return result;
}
