#pragma once
// Finding the customers that an entry in the customer editor may duplicate.
// Two entries look like one customer when their names are the same once
// blanks, full-width forms, letter case and the company-form ending are put
// aside; when the names have the same pinyin initials and differ in at most
// a quarter of their characters (one in a short name); or when they share a telephone number, read
// as its digits.  The keys of every customer are read once per editor
// opening, away from the window's thread, so that a keystroke costs a few
// look-ups and typing never waits for the database.

#include "LongWork.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>
#include <vector>

class QStringEncoder;

namespace dupkeys {

// The name as compared: no blanks, folded (TextFold.h), without a trailing
// "股份有限公司", "有限责任公司", "有限公司" or "公司".
QString NameKey(const QString &name);
// Pinyin initials of a name key, as the editor computes them (GetSpell).
QString Initials(const QString &nameKey, QStringEncoder &gbk);
// True when two different name keys are close enough to be one customer
// mistyped: at most one character in four differs (one in a name of three
// characters or more; names of two must be the same).
bool NamesClose(const QString &a, const QString &b);
// The numbers in a telephone field, as digits: blanks, dashes, dots and the
// brackets around an area code do not count, "+86" (or "0086") stands for the
// trunk prefix 0 of a fixed line and for nothing before a mobile number.
// Several numbers may be separated by "/", ",", ";", "、".  Numbers of fewer
// than seven digits are left out.
QStringList PhoneKeys(const QString &phone);

} // namespace dupkeys

class DuplicateIndex {
public:
    struct Customer {
        qint64 id = 0;
        QString code, name, tel, mobile, fax;
    };
    struct Match {
        qint64 id = 0;
        QString code, name, phone;
        QString reason; // "名称相同", "名称相近", "电话相同"
    };

    DuplicateIndex();
    ~DuplicateIndex();

    // Adds a customer; after finish() it is sorted into place.
    void add(const Customer &customer);
    // Call once after the first adds, before finding.
    void finish();
    bool contains(qint64 id) const;
    int size() const { return int(m_entries.size()); }

    // The customers (other than `excludeID`) that a typed name or telephone
    // number may duplicate, the likeliest first; at most `limit` of them,
    // `total` set to how many there are.
    QVector<Match> findByName(const QString &typed, qint64 excludeID, int limit, int *total = nullptr) const;
    QVector<Match> findByPhone(const QString &typed, qint64 excludeID, int limit, int *total = nullptr) const;

    // Reads every customer through a connection of its own.  Stops early,
    // returning nothing, when `cancelled` says so; throws DbError.
    static std::shared_ptr<DuplicateIndex> load(const QString &connStr, const std::function<bool()> &cancelled);

private:
    // Code, name and the telephone shown, in one text (one allocation per
    // customer: a hundred thousand of them are held).
    struct Entry {
        qint64 id;
        QString text;
        QStringView field(int n) const;
    };
    using Keys = std::vector<std::pair<size_t, int>>; // key hash, entry; sorted
    std::vector<int> lookup(const Keys &keys, const QString &key) const;
    Match matchOf(const Entry &e, const QString &reason) const;
    // Computes the keys of entry `at` and files them.
    void keyEntry(int at, const QString &phones);
    static Entry entryOf(qint64 id, const QString &code, const QString &name, const QString &tel, const QString &mobile,
                         const QString &fax);

    std::vector<Entry> m_entries;
    Keys m_byName, m_byInitials, m_byPhone;
    std::unique_ptr<QStringEncoder> m_gbk;
    bool m_finished = false;
};

// Builds a DuplicateIndex beside the editor (BackgroundWork: a thread of
// its own, the editor usable meanwhile); `finished` says it is there.
// Destroying the loader stops it.
class DuplicateIndexLoader : public BackgroundWork {
    Q_OBJECT
public:
    explicit DuplicateIndexLoader(const QString &connStr, QObject *parent = nullptr);
    // The index once finished; null when it could not be read.
    std::shared_ptr<DuplicateIndex> index() const;

private:
    std::shared_ptr<std::shared_ptr<DuplicateIndex>> m_index; // written by the work
};
