#include "ProgramDatabase.h"

#include "Db.h"
#include "Password.h"
#include "SafeFile.h"
#include "Server.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSqlDatabase>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>
#include <sqlite3.h>

namespace db {
namespace {

// A handle of SQLite's own, closed when it goes.
struct Handle {
    sqlite3 *h = nullptr;
    Handle() = default;
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    ~Handle() { close(); }
    void close()
    {
        if (h)
            sqlite3_close_v2(h);
        h = nullptr;
    }
    // SQLite's result code.
    int open(const QString &path, int flags)
    {
        close();
        const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &h, flags, nullptr);
        if (h)
            sqlite3_extended_result_codes(h, 1);
        return rc;
    }
};

// The rows of a statement, each value as text ("<null>" for NULL).  Throws
// DbError.
QList<QStringList> rowsOf(sqlite3 *h, const char *sql, const QString &param = QString())
{
    const Statement statement = prepare(h, QByteArray(sql));
    sqlite3_stmt *stmt = statement.get();
    if (!param.isNull()) {
        const QByteArray bytes = param.toUtf8();
        sqlite3_bind_text(stmt, 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    }
    QList<QStringList> rows;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        QStringList row;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c)
            row << (sqlite3_column_type(stmt, c) == SQLITE_NULL
                        ? QStringLiteral("<null>")
                        : QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c))));
        rows << row;
    }
    if (rc != SQLITE_DONE)
        throw errorOf(h);
    return rows;
}

struct TableShape {
    QString name;       // as spelled in the database
    QString definition; // its CREATE TABLE, blanks made single
    bool isVirtual = false;
    QStringList columns;     // name|type|not null|default|primary key position|hidden, in order
    QStringList foreignKeys; // sorted
    QStringList uniqueKeys;  // sorted
};

struct Shape {
    QMap<QString, TableShape> tables; // by lower-case name
    QStringList triggersAndViews;
    // The indexes a statement made: lower-case name -> table (lower case)
    // and CREATE INDEX, blanks made single.
    QMap<QString, QPair<QString, QString>> indexes;
};

Shape describe(sqlite3 *h)
{
    Shape shape;
    for (const QStringList &object : rowsOf(
             h, "select type, name, ifnull(sql, '') from sqlite_master where type in ('table', 'view', 'trigger')")) {
        if (object[0] != QLatin1String("table")) {
            shape.triggersAndViews << object[0] + QLatin1Char(' ') + object[1];
            continue;
        }
        if (object[1].startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
            continue; // SQLite's own
        TableShape t;
        t.name = object[1];
        t.definition = object[2].simplified();
        t.isVirtual = object[2].simplified().startsWith(QLatin1String("create virtual"), Qt::CaseInsensitive);
        for (const QStringList &c : rowsOf(h,
                                           "select lower(name), upper(type), \"notnull\", dflt_value, pk, hidden "
                                           "from pragma_table_xinfo(?)",
                                           t.name))
            t.columns << c.join(QLatin1Char('|'));
        // One key per id; a key of several columns is one entry.
        QMap<QString, QStringList> keys;
        for (const QStringList &k : rowsOf(h,
                                           "select id, lower(\"table\"), lower(\"from\"), lower(ifnull(\"to\", '')), "
                                           "upper(on_update), upper(on_delete), upper(\"match\") "
                                           "from pragma_foreign_key_list(?) order by id, seq",
                                           t.name))
            keys[k[0]] << k.mid(1).join(QLatin1Char('|'));
        for (const QStringList &k : keys)
            t.foreignKeys << k.join(QLatin1Char(';'));
        t.foreignKeys.sort();
        for (const QStringList &index :
             rowsOf(h, "select name, partial from pragma_index_list(?) where \"unique\"", t.name)) {
            QStringList columns;
            for (const QStringList &c : rowsOf(h,
                                               "select lower(ifnull(name, '<expression>')) from pragma_index_info(?) "
                                               "order by seqno",
                                               index[0]))
                columns << c[0];
            t.uniqueKeys << columns.join(QLatin1Char(','))
                                + (index[1] == QLatin1String("1") ? QStringLiteral(" where") : QString());
        }
        t.uniqueKeys.sort();
        shape.tables.insert(t.name.toLower(), t);
    }
    shape.triggersAndViews.sort();
    for (const QStringList &index : rowsOf(
             h, "select lower(name), lower(tbl_name), sql from sqlite_master where type = 'index' and sql is not null"))
        shape.indexes.insert(index[0], {index[1], index[2].simplified()});
    return shape;
}

// The shape the schema script gives, made once.
const Shape &reference()
{
    static std::mutex lock;
    static std::optional<Shape> shape;
    std::lock_guard<std::mutex> guard(lock);
    if (!shape) {
        Handle memory;
        if (memory.open(QStringLiteral(":memory:"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) != SQLITE_OK)
            throw errorOf(memory.h);
        const QByteArray script = schemaScript().toUtf8();
        if (script.isEmpty())
            throw DbError(QStringLiteral("本程序的数据库结构脚本不可用"));
        if (sqlite3_exec(memory.h, script.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw errorOf(memory.h);
        shape = describe(memory.h);
    }
    return *shape;
}

QString compare(const Shape &want, const Shape &have)
{
    for (const TableShape &w : want.tables) {
        const auto found = have.tables.constFind(w.name.toLower());
        if (found == have.tables.constEnd())
            return QStringLiteral("数据库中缺少表 ") + w.name;
        const TableShape &h = *found;
        if (h.isVirtual != w.isVirtual || h.columns != w.columns)
            return QStringLiteral("数据库中表 %1 的列与本程序的不同").arg(w.name);
        if (h.foreignKeys != w.foreignKeys)
            return QStringLiteral("数据库中表 %1 的外键与本程序的不同").arg(w.name);
        if (h.uniqueKeys != w.uniqueKeys)
            return QStringLiteral("数据库中表 %1 的唯一键与本程序的不同").arg(w.name);
        // What the lists above do not show: CHECKs, collations, AUTOINCREMENT.
        if (h.definition != w.definition)
            return QStringLiteral("数据库中表 %1 的定义与本程序的不同").arg(w.name);
    }
    for (const QString &object : have.triggersAndViews)
        if (!want.triggersAndViews.contains(object))
            return QStringLiteral("数据库中有本程序没有的触发器或视图：") + object;
    // The program's own connections read some functions otherwise (like
    // folds case and width): an index of another making on its tables would
    // disagree with its rows after the program's first write.  One of the
    // script's may be missing (a file made before it).
    for (auto index = have.indexes.cbegin(); index != have.indexes.cend(); ++index) {
        if (!want.tables.contains(index->first))
            continue;
        if (want.indexes.value(index.key()) != *index)
            return QStringLiteral("数据库中表 %1 有本程序没有的索引 %2")
                .arg(want.tables[index->first].name, index.key());
    }
    // A table of its own must not hold back, or cascade, the program's deletes.
    for (const TableShape &h : have.tables) {
        if (want.tables.contains(h.name.toLower()))
            continue;
        for (const QString &key : h.foreignKeys) {
            const QString parent = key.section(QLatin1Char('|'), 0, 0);
            if (want.tables.contains(parent))
                return QStringLiteral("数据库中的表 %1 引用了本程序的表 %2").arg(h.name, want.tables[parent].name);
        }
    }
    return {};
}

QString sentenceFor(int code)
{
    if (isDamaged(code))
        return notProgramDatabaseSentence();
    if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED)
        return databaseInUseSentence();
    return describeError(code, QString());
}

// Copies every page of `from` into `to` in one step.  SQLite's result code.
int backupAll(sqlite3 *to, sqlite3 *from)
{
    sqlite3_backup *backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup)
        return sqlite3_extended_errcode(to);
    const int step = sqlite3_backup_step(backup, -1);
    const int finish = sqlite3_backup_finish(backup);
    return step == SQLITE_DONE ? finish : step;
}

// A backup into `to` that is given up (and rolled back) unless finished.
class Replacement {
public:
    Replacement(sqlite3 *to, sqlite3 *from) : m_to(to), m_backup(sqlite3_backup_init(to, "main", from, "main")) {}
    ~Replacement() { finish(); }
    int step(int pages)
    {
        if (!m_backup)
            return sqlite3_extended_errcode(m_to);
        return sqlite3_backup_step(m_backup, pages);
    }
    int finish()
    {
        const int rc = m_backup ? sqlite3_backup_finish(m_backup) : SQLITE_OK;
        m_backup = nullptr;
        return rc;
    }

private:
    sqlite3 *m_to;
    sqlite3_backup *m_backup;
};

unsigned dataVersion(sqlite3 *h)
{
    unsigned version = 0;
    sqlite3_file_control(h, "main", SQLITE_FCNTL_DATA_VERSION, &version);
    return version;
}

} // namespace

QString programDatabaseFault(sqlite3 *h)
{
    if (!h)
        return QStringLiteral("数据库没有打开");
    try {
        const QList<QStringList> encoding = rowsOf(h, "pragma encoding");
        if (encoding.isEmpty() || encoding[0].value(0) != QLatin1String("UTF-8"))
            return QStringLiteral("数据库的文字编码不是 UTF-8");
        const QString fault = compare(reference(), describe(h));
        if (!fault.isEmpty())
            return fault;
        // Rows the program's own writes could not have left: a customer
        // added later under the same code would take them over.
        for (const TableShape &t : reference().tables) {
            if (t.foreignKeys.isEmpty())
                continue;
            const QList<QStringList> orphans = rowsOf(h, "select parent from pragma_foreign_key_check(?) limit 1",
                                                      t.name);
            if (!orphans.isEmpty())
                return QStringLiteral("数据库中表 %1 有记录属于表 %2 中没有的记录").arg(t.name, orphans[0].value(0));
        }
        // The login offers this operator first: without the row a new database
        // has nobody who can log in.
        const QList<QStringList> admin = rowsOf(
            h, "select PassWord from D_UserManage where UserCode = 'admin' and IFSys = 1");
        if (admin.isEmpty())
            return QStringLiteral("数据库中没有系统管理员（编号 admin）的记录，无法登录");
        if (!IsPasswordHash(admin[0].value(0)))
            return QStringLiteral("数据库中系统管理员（编号 admin）的口令不是本程序能核对的，无法登录");
        return {};
    } catch (const DbError &e) {
        return e.message();
    }
}

void verifyProgramDatabase(const QSqlDatabase &connection)
{
    const QString fault = programDatabaseFault(handle(connection));
    if (!fault.isEmpty())
        throw DbError(fault);
}

bool IsProgramDatabase(const QString &file, QString *fault)
{
    auto refuse = [fault](const QString &why) {
        if (fault)
            *fault = why;
        return false;
    };
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly) || f.read(16) != QByteArray("SQLite format 3", 16))
            return refuse(QStringLiteral("不是数据库文件"));
    }
    Handle h;
    if (h.open(file, SQLITE_OPEN_READONLY) != SQLITE_OK)
        return refuse(errorOf(h.h).message());
    // Functions in its schema are not run for it.
    sqlite3_exec(h.h, "PRAGMA trusted_schema=OFF", nullptr, nullptr, nullptr);
    try {
        const QList<QStringList> check = rowsOf(h.h, "PRAGMA integrity_check");
        if (check.size() != 1 || check[0].value(0) != QLatin1String("ok"))
            return refuse(QStringLiteral("数据库文件已损坏：") + (check.isEmpty() ? QString() : check[0].value(0)));
    } catch (const DbError &e) {
        return refuse(e.message());
    }
    const QString why = programDatabaseFault(h.h);
    return why.isEmpty() || refuse(why);
}

bool CopyDatabaseFile(const QString &source, const QString &target, QString *reason)
{
    auto fail = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    // A pipe or a device would hold the opening (and the window) forever.
    const QFileInfo info(source);
    if (info.exists() && !info.isFile())
        return fail(notProgramDatabaseSentence());
    Handle from, to;
    int rc = from.open(source, SQLITE_OPEN_READONLY);
    if (rc != SQLITE_OK)
        return fail(sentenceFor(rc));
    sqlite3_busy_timeout(from.h, kBusyTimeoutMs);
    if ((rc = to.open(target, SQLITE_OPEN_READWRITE)) != SQLITE_OK)
        return fail(sentenceFor(rc));
    // A new file that is thrown away on failure needs no journal.
    sqlite3_exec(to.h, "PRAGMA journal_mode=OFF", nullptr, nullptr, nullptr);
    if ((rc = backupAll(to.h, from.h)) != SQLITE_OK)
        return fail(sentenceFor(rc));
    from.close();
    // A copy of a file in write-ahead-log format says so in its header; put
    // in place as such it would switch the database of every program over.
    to.close();
    if ((rc = to.open(target, SQLITE_OPEN_READWRITE)) != SQLITE_OK)
        return fail(sentenceFor(rc));
    try {
        rowsOf(to.h, "select count(*) from sqlite_master");
        const QList<QStringList> mode = rowsOf(to.h, "PRAGMA journal_mode=DELETE");
        if (mode.isEmpty() || mode[0].value(0) != QLatin1String("delete"))
            return fail(QString());
    } catch (const DbError &e) {
        return fail(sentenceFor(e.code()));
    }
    to.close();
    return true;
}

bool TakeInDatabaseFile(const QString &source, SafeFile &incoming, QString *reason)
{
    if (!incoming.open()) {
        if (reason)
            *reason = incoming.errorString();
        return false;
    }
    if (!CopyDatabaseFile(source, incoming.tempPath(), reason))
        return false;
    QString fault;
    if (!IsProgramDatabase(incoming.tempPath(), &fault)) {
        if (reason)
            *reason = notProgramDatabaseSentence() + QStringLiteral("\n详细信息：") + fault;
        return false;
    }
    return true;
}

QString notProgramDatabaseSentence()
{
    return QStringLiteral("所选的文件不是本程序可以使用的数据库，或者已经损坏；当前的数据没有改变。");
}

QString databaseInUseSentence()
{
    return QStringLiteral("另一个正在运行的VarokeCRM程序（或其他程序）正在使用数据库，数据没有恢复。"
                          "请先退出其他正在使用数据库的程序，然后再试。");
}

bool ReplaceDatabase(const QString &incoming, const QString &dbFile, const QString &keep, QString *reason,
                     QString *keptAs)
{
    auto fail = [reason](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    Handle from, live;
    int rc = from.open(incoming, SQLITE_OPEN_READONLY);
    if (rc != SQLITE_OK)
        return fail(sentenceFor(rc));
    const bool existed = QFileInfo::exists(dbFile);
    rc = live.open(dbFile, SQLITE_OPEN_READWRITE | (existed ? 0 : SQLITE_OPEN_CREATE));
    if (rc != SQLITE_OK)
        return fail(sentenceFor(rc));
    sqlite3_busy_timeout(live.h, kBusyTimeoutMs);
    const bool keeping = existed && !keep.isEmpty();

    // Another program may commit between the copy kept and the replacement:
    // then the copy is made again, so that it holds what was replaced.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::unique_ptr<SafeFile> kept;
        unsigned keptVersion = 0;
        if (keeping) {
            kept = std::make_unique<SafeFile>(keep);
            if (!kept->open())
                return fail(kept->errorString());
            Handle copy;
            if ((rc = copy.open(kept->tempPath(), SQLITE_OPEN_READWRITE)) != SQLITE_OK)
                return fail(sentenceFor(rc));
            sqlite3_exec(copy.h, "PRAGMA journal_mode=OFF", nullptr, nullptr, nullptr);
            // A consistent picture of the database, whoever writes to it.
            if ((rc = backupAll(copy.h, live.h)) != SQLITE_OK)
                return fail(sentenceFor(rc));
            copy.close();
            keptVersion = dataVersion(live.h);
        }
        Replacement replacement(live.h, from.h);
        // Takes the database's write lock, copying nothing yet: refused
        // while another connection reads or writes it.
        rc = replacement.step(0);
        if (rc != SQLITE_OK)
            return fail(sentenceFor(rc));
        if (keeping) {
            if (dataVersion(live.h) != keptVersion)
                continue; // changed since the copy was made
            // Chosen under the write lock: another copy of the program
            // restoring in the same second waits for it, then sees this name taken.
            kept->setTarget(UnusedFileName(keep));
            if (!kept->commit())
                return fail(kept->errorString());
        }
        rc = replacement.step(-1);
        if (rc == SQLITE_DONE)
            rc = replacement.finish();
        if (rc != SQLITE_OK) {
            replacement.finish(); // rolls the database back
            if (keeping)
                QFile::remove(kept->target());
            return fail(sentenceFor(rc));
        }
        if (keptAs)
            *keptAs = keeping ? kept->target() : QString();
        return true;
    }
    return fail(databaseInUseSentence());
}

} // namespace db
