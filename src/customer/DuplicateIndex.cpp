/*
 * Builds and queries an in-memory index of every customer's name and telephone keys, used for
 * duplicate warnings. load reads every row through a private connection into compact entries.
 * keyEntry then files each entry's hashed name key, initials key and phone keys into three vectors
 * of (hash, entry) pairs, and finish sorts them. Lookups search these vectors by hash. findByName
 * rechecks the name key and ranks exact names before close ones, while findByPhone lists each
 * entry only once across numbers. A customer added after finish is inserted in sorted place, so a
 * customer saved during editing can be found at once.
 */
#include "DuplicateIndex.h"

#include "Db.h"
#include "Routines.h"
#include "RowCursor.h"
#include "TextFold.h"

#include <QHash>
#include <QStringEncoder>
#include <algorithm>

namespace dupkeys {

// Blanks are dropped from the folded text, then at most one ending is chopped. The longest endings
// are tried first, so "某某股份有限公司" loses all of "股份有限公司", not just "有限公司". A name that is only "公司"
// gives an empty key.
QString NameKey(const QString &name)
{
    QString key;
    key.reserve(name.size());
    for (const QChar c : FoldText(name))
        if (!c.isSpace())
            key.append(c);
    static const QString endings[] = {QStringLiteral("股份有限公司"), QStringLiteral("有限责任公司"),
                                      QStringLiteral("有限公司"), QStringLiteral("公司")};
    for (const QString &ending : endings)
        if (key.endsWith(ending)) {
            key.chop(ending.size());
            break;
        }
    return key;
}

// Only bytes above 0x7F are kept, so ASCII letters and digits add no initials. The kept bytes are
// read in pairs, and a lone last byte is paired with 0. An invalid encoder gives an empty result.
QString Initials(const QString &nameKey, QStringEncoder &gbk)
{
    // GetSpell's reading, with one encoder for many names.
    const QByteArray bytes = gbk.isValid() ? QByteArray(gbk.encode(nameKey)) : QByteArray();
    QByteArray kept;
    kept.reserve(bytes.size());
    for (char c : bytes)
        if (static_cast<unsigned char>(c) > 0x7F)
            kept.append(c);
    QString spell;
    for (int i = 0; i < kept.size(); i += 2)
        spell.append(GetSpellChar(static_cast<unsigned char>(kept.at(i)),
                                  i + 1 < kept.size() ? static_cast<unsigned char>(kept.at(i + 1)) : 0));
    return spell;
}

bool NamesClose(const QString &a, const QString &b)
{
    // One character in four may differ, one in any name of three or more.
    const int longer = int(std::max(a.size(), b.size()));
    // Worked values: a longer length of 8 allows 2 differences; lengths 3 to 7 allow 1; lengths 0
    // to 2 allow 0, and such names are never close. A length difference above the allowance fails
    // before any distance is computed.
    const int allowed = longer < 3 ? 0 : std::max(1, longer / 4);
    if (allowed < 1 || std::abs(int(a.size() - b.size())) > allowed)
        return false;
    // Edit distance, row by row; stops once every way is over the allowance.
    std::vector<int> previous(size_t(b.size()) + 1), current(size_t(b.size()) + 1);
    for (int j = 0; j <= b.size(); ++j)
        previous[size_t(j)] = j;
    for (int i = 1; i <= a.size(); ++i) {
        current[0] = i;
        int best = current[0];
        for (int j = 1; j <= b.size(); ++j) {
            const int substitute = previous[size_t(j - 1)] + (a.at(i - 1) == b.at(j - 1) ? 0 : 1);
            current[size_t(j)] = std::min({previous[size_t(j)] + 1, current[size_t(j - 1)] + 1, substitute});
            best = std::min(best, current[size_t(j)]);
        }
        // No cell of a row can be smaller than the smallest cell of the row before it. So once a
        // whole row exceeds the allowance, the final distance must exceed it too.
        if (best > allowed)
            return false;
        std::swap(previous, current);
    }
    return previous[size_t(b.size())] <= allowed;
}

// The text is split into parts at the separators, and each part yields at most one number. add and
// load join tel, mobile and fax with '\n', so each field is also split here.
QStringList PhoneKeys(const QString &phone)
{
    QStringList keys;
    const QString folded = FoldText(phone);
    QString part;
    auto take = [&keys](const QString &text) {
        // The number proper: digits, with '+' only in front; blanks, dashes,
        // dots and brackets do not count; other text before it (a label) is
        // passed over and other text after it (an extension) ends it.
        QString compact;
        // Example: "Tel: 010-1234567" passes over "Tel:" while compact is still empty, skips the
        // dash, and collects "0101234567". In "1234567 ext 8", the 'e' ends the number.
        for (const QChar c : text) {
            if (c.isDigit() && c.unicode() < 0x80)
                compact.append(c);
            else if (c == QLatin1Char('+') && compact.isEmpty())
                compact.append(c);
            else if (c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char('(')
                     || c == QLatin1Char(')') || c == QChar(0x2014) || c == QChar(0x2013))
                continue;
            else if (!compact.isEmpty() && compact != QLatin1String("+"))
                break;
        }
        // Example: "+86 10 12345678" becomes "1012345678", then gets a leading 0 and is
        // "01012345678". "0086 13800000000" is an 11-digit number starting with 1, so it stays
        // "13800000000".
        bool international = false;
        if (compact.startsWith(QLatin1String("+86"))) {
            compact.remove(0, 3);
            international = true;
        } else if (compact.startsWith(QLatin1String("0086"))) {
            compact.remove(0, 4);
            international = true;
        }
        compact.remove(QLatin1Char('+'));
        const bool mobile = compact.size() == 11 && compact.startsWith(QLatin1Char('1'));
        if (international && !mobile && !compact.startsWith(QLatin1Char('0')) && !compact.isEmpty())
            compact.prepend(QLatin1Char('0'));
        // Fewer than seven digits, such as a bare extension "8021", gives no key. A number
        // repeated within the text is kept once.
        if (compact.size() >= 7 && !keys.contains(compact))
            keys << compact;
    };
    for (const QChar c : folded) {
        if (c == QLatin1Char('/') || c == QLatin1Char(',') || c == QLatin1Char(';') || c == QChar(0x3001)
            || c == QLatin1Char('\n')) {
            take(part);
            part.clear();
        } else {
            part.append(c);
        }
    }
    take(part);
    return keys;
}

} // namespace dupkeys

using namespace dupkeys;

namespace {
// Keys are filed and looked up only by this hash. The fixed seed makes a key hash alike at filing
// time and at lookup time.
size_t keyHash(const QString &key)
{
    return qHash(key, size_t(0));
}
} // namespace

DuplicateIndex::DuplicateIndex() : m_gbk(std::make_unique<QStringEncoder>("GBK")) {}
DuplicateIndex::~DuplicateIndex() = default;

namespace {
// Separates code, name and shown phone inside Entry::text. field(n) counts these separators.
const QChar kSeparator(0x1F);
} // namespace

// Skips n separators; the last field runs to the end of the text. With text "C01␟Name␟123",
// field(2) is "123".
QStringView DuplicateIndex::Entry::field(int n) const
{
    qsizetype from = 0;
    for (int i = 0; i < n; ++i)
        from = text.indexOf(kSeparator, from) + 1;
    const qsizetype to = text.indexOf(kSeparator, from);
    return QStringView(text).mid(from, to < 0 ? -1 : to - from);
}

DuplicateIndex::Entry DuplicateIndex::entryOf(qint64 id, const QString &code, const QString &name, const QString &tel,
                                              const QString &mobile, const QString &fax)
{
    // The phone shown is the first of tel, mobile and fax that is not blank, trimmed. squeeze
    // drops spare capacity in the joined text.
    QString shown;
    for (const QString *p : {&tel, &mobile, &fax})
        if (!p->trimmed().isEmpty()) {
            shown = p->trimmed();
            break;
        }
    QString text = code;
    text.append(kSeparator).append(name).append(kSeparator).append(shown);
    text.squeeze();
    return {id, text};
}

void DuplicateIndex::add(const Customer &c)
{
    m_entries.push_back(entryOf(c.id, c.code, c.name, c.tel, c.mobile, c.fax));
    // The new entry is the last one. Its phones are joined with '\n' so that PhoneKeys reads each
    // as a separate number.
    keyEntry(int(m_entries.size()) - 1, c.tel + QLatin1Char('\n') + c.mobile + QLatin1Char('\n') + c.fax);
}

void DuplicateIndex::keyEntry(int at, const QString &phones)
{
    const QString nameKey = NameKey(m_entries[size_t(at)].field(1).toString());
    // Before finish, pairs are appended and later sorted once by finish. After finish, each pair
    // is inserted at its upper bound, which keeps the vectors sorted for lookup.
    auto put = [this, at](Keys &keys, const QString &key) {
        const std::pair<size_t, int> k{keyHash(key), at};
        if (m_finished)
            keys.insert(std::upper_bound(keys.begin(), keys.end(), k), k);
        else
            keys.push_back(k);
    };
    if (!nameKey.isEmpty()) {
        put(m_byName, nameKey);
        const QString initials = Initials(nameKey, *m_gbk);
        // A name giving fewer than two initials gets no initials key, so only an exact name key
        // can find it.
        if (initials.trimmed().size() >= 2)
            put(m_byInitials, initials);
    }
    for (const QString &key : PhoneKeys(phones))
        put(m_byPhone, key);
}

void DuplicateIndex::finish()
{
    // lookup's binary search relies on this sort by (hash, entry). Searching before finish would
    // not find all matches.
    for (Keys *keys : {&m_byName, &m_byInitials, &m_byPhone})
        std::sort(keys->begin(), keys->end());
    m_finished = true;
}

bool DuplicateIndex::contains(qint64 id) const
{
    // A linear scan over every entry.
    return std::any_of(m_entries.begin(), m_entries.end(), [id](const Entry &e) { return e.id == id; });
}

std::vector<int> DuplicateIndex::lookup(const Keys &keys, const QString &key) const
{
    const size_t h = keyHash(key);
    // Only hashes are compared, so the range holds every pair with that hash, in entry order.
    auto range = std::equal_range(keys.begin(), keys.end(), std::make_pair(h, 0),
                                  [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<int> found;
    for (auto it = range.first; it != range.second; ++it)
        found.push_back(it->second);
    return found;
}

DuplicateIndex::Match DuplicateIndex::matchOf(const Entry &e, const QString &reason) const
{
    return {e.id, e.field(0).toString(), e.field(1).toString(), e.field(2).toString(), reason};
}

QVector<DuplicateIndex::Match> DuplicateIndex::findByName(const QString &typed, qint64 excludeID, int limit,
                                                          int *total) const
{
    struct Hit {
        int entry;
        int rank; // 0 the same name, then by distance
    };
    std::vector<Hit> hits;
    const QString key = NameKey(typed);
    // Typed names whose key is shorter than two characters give no matches.
    if (key.size() >= 2) {
        // A hash match counts as "the same name" only if the entry's own name key equals the typed
        // key.
        for (int i : lookup(m_byName, key))
            if (m_entries[size_t(i)].id != excludeID && NameKey(m_entries[size_t(i)].field(1).toString()) == key)
                hits.push_back({i, 0});
        const QString initials = Initials(key, *m_gbk);
        if (initials.trimmed().size() >= 2)
            for (int i : lookup(m_byInitials, initials)) {
                const Entry &e = m_entries[size_t(i)];
                if (e.id == excludeID)
                    continue;
                const QString other = NameKey(e.field(1).toString());
                // other != key keeps exact names from being listed twice. Only names that
                // NamesClose accepts rank as close.
                if (other != key && NamesClose(key, other))
                    hits.push_back({i, 1});
            }
    }
    // A stable sort keeps index order within each rank. total counts every hit, including those
    // cut off by limit.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit &a, const Hit &b) { return a.rank < b.rank; });
    if (total)
        *total = int(hits.size());
    QVector<Match> matches;
    for (const Hit &h : hits) {
        if (matches.size() >= limit)
            break;
        matches << matchOf(m_entries[size_t(h.entry)],
                           h.rank == 0 ? QStringLiteral("名称相同") : QStringLiteral("名称相近"));
    }
    return matches;
}

QVector<DuplicateIndex::Match> DuplicateIndex::findByPhone(const QString &typed, qint64 excludeID, int limit,
                                                           int *total) const
{
    std::vector<int> hits;
    // One typed field may hold several numbers. An entry found through two of them is listed once.
    for (const QString &key : PhoneKeys(typed))
        for (int i : lookup(m_byPhone, key)) {
            const Entry &e = m_entries[size_t(i)];
            // (Two numbers with one 64-bit hash are not to be met with.)
            if (e.id != excludeID && std::find(hits.begin(), hits.end(), i) == hits.end())
                hits.push_back(i);
        }
    if (total)
        *total = int(hits.size());
    QVector<Match> matches;
    for (int i : hits) {
        if (matches.size() >= limit)
            break;
        matches << matchOf(m_entries[size_t(i)], QStringLiteral("电话相同"));
    }
    return matches;
}

std::shared_ptr<DuplicateIndex> DuplicateIndex::load(const QString &connStr, const std::function<bool()> &cancelled)
{
    auto index = std::make_shared<DuplicateIndex>();
    db::PrivateConnection connection(connStr);
    // Every customer is read, and quickly, so that the file's read lock is
    // held as briefly as can be.
    db::RowCursor all(connection.db(), "select ID, CustomCode, CustomName, Tel, Mobile, Fax from T_CustomInfo");
    // Read first, keyed after: the read lock is let go before the keying.
    std::vector<QString> phones;
    while (all.step()) {
        // Cancellation is checked at row 0 and then every 1024 rows. It returns null, and nothing
        // read so far is kept.
        if ((phones.size() & 1023) == 0 && cancelled())
            return nullptr;
        const QString tel = all.text(3), mobile = all.text(4), fax = all.text(5);
        index->m_entries.push_back(entryOf(all.id(0), all.text(1), all.text(2), tel, mobile, fax));
        phones.push_back(tel + QLatin1Char('\n') + mobile + QLatin1Char('\n') + fax);
    }
    // Releases the statement before the slower keying.
    all.reset();

    for (size_t i = 0; i < index->m_entries.size(); ++i) {
        if ((i & 1023) == 0 && cancelled())
            return nullptr;
        index->keyEntry(int(i), phones[i]);
        // Each joined phone text is freed once it is keyed, so the read copies do not all stay
        // alive.
        phones[i] = QString();
    }
    index->finish();
    return index;
}

DuplicateIndexLoader::DuplicateIndexLoader(const QString &connStr, QObject *parent)
    : BackgroundWork(parent), m_index(std::make_shared<std::shared_ptr<DuplicateIndex>>())
{
    // m_index is a shared slot. The work captures its own copy of the outer pointer and writes the
    // index into it, and index() reads it only after the work has finished.
    start([connStr, keys = m_index](WorkControl &work) {
        *keys = DuplicateIndex::load(connStr, [&work] { return work.cancelled(); });
    });
}

// Null while loading, after a failed read, or after a cancelled load (load returned null).
std::shared_ptr<DuplicateIndex> DuplicateIndexLoader::index() const
{
    // Without the keys the editor only gives no warning; saving is not
    // affected, and the operator is not troubled with a failed read.
    return isFinished() && !error() ? *m_index : nullptr;
}
