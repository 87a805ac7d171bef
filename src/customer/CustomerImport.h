#pragma once
// Bringing customers in from a table (an old spreadsheet): the fields a
// column can fill, the automatic matching of column titles, and the import
// itself — one transaction on a connection of its own, every value bound.

#include "TableReader.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

struct CustomerField {
    QString field;      // column of T_CustomInfo
    QString title;      // as the customer list titles it
    QStringList others; // other titles that mean the same (the editor's labels, ...)
};

// Every field an import can fill, in the customer list's order.
const QVector<CustomerField> &CustomerImportFields();
// The field whose title is `title` (blanks around it ignored); "" when none.
QString AutoMappedField(const QString &title);
// The title of a field; "" when it is not one.
QString CustomerFieldTitle(const QString &field);

struct CustomerImportOptions {
    bool updateExisting = false; // a row whose code exists: update that customer (else skip it)
    // A new row that looks like a customer already stored or imported: skip
    // and list it.  Alike means the same name once blanks, full-width forms
    // and letter case are set aside, or the same phone, mobile or fax digits
    // (at least seven; "+86" ignored).
    bool skipLookAlike = false;
};

struct ImportProblem {
    int row = 0; // as the file numbers it
    QString reason;
};

struct CustomerImportResult {
    int inserted = 0;
    int updated = 0;
    int skipped = 0;
    bool cancelled = false; // nothing was written
    QVector<ImportProblem> problems;
};

// Imports `rows` (the data rows, without the title row); `mapping[i]` names
// the field column i fills ("" for none) and must include CustomName.  A row
// without a code gets one made from `now` as the editor makes them, plus a
// number that keeps it unique; the pinyin initials are computed from the
// name unless a column gives them.  Text is cleaned as typed text is
// (CleanText); a code that cleaning would change is refused, since cleaned it
// could be another customer's.  A row that cannot be imported, or that the
// database refuses for its own values (a constraint, a trigger), is skipped
// and listed.  `progress` may stop the import: then nothing is written.
// Any other failure (a full disk, a lock held past the wait, a read-only or
// damaged file, a lost server) ends the import at once with nothing written:
// DbError, whose message begins "导入没有完成，没有写入任何数据。" and goes
// on in the operator's words (db::describeError).  Runs in any thread; a
// list still loading on the shared connection would keep the commit
// waiting, so the window thread completes them first
// (RecordSet::completePendingFetches).
CustomerImportResult ImportCustomers(const QString &connStr, const QVector<TableRow> &rows, const QStringList &mapping,
                                     const CustomerImportOptions &options,
                                     const std::function<bool(int done, int total)> &progress = {},
                                     const QDateTime &now = QDateTime::currentDateTime());
