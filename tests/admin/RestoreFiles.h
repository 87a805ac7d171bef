/*
 * Test helpers that write the database files a restore is offered, using SQLite directly.
 * sqliteRun runs any SQL on a path. hostileFiles lists named cases, each giving the statements
 * that turn a sound copy, or an empty file, into one the restore must refuse, together with the
 * text its refusal must contain. makeHostileFile builds a case by name at a path, and hostileFile
 * looks one up for its expected fault. The two message constants are the texts the tests expect in
 * the restore's error boxes.
 */
#pragma once
// Files a restore is offered: made with SQLite alone (the program's own
// connections refuse foreign files), from a sound copy of the program's
// database or from nothing.

#include <QFile>
#include <QList>
#include <QString>
#include <QTest>
#include <sqlite3.h>

// Runs statements on any file; false (with a warning) when SQLite refuses.
inline bool sqliteRun(const QString &file, const QString &sql)
{
    sqlite3 *h = nullptr;
    // sqlite3_open creates the file when it is missing, so a fromNothing case starts from an empty
    // database.
    bool ok = sqlite3_open(QFile::encodeName(file).constData(), &h) == SQLITE_OK;
    char *error = nullptr;
    // This is skipped when opening failed. Otherwise exec runs every statement in the string in
    // order and stops at the first error.
    ok = ok && sqlite3_exec(h, sql.toUtf8().constData(), nullptr, nullptr, &error) == SQLITE_OK;
    if (error)
        qWarning("%s", error);
    // sqlite3_free and sqlite3_close both accept null. A close is needed even after a failed open,
    // which still hands back a handle.
    sqlite3_free(error);
    sqlite3_close(h);
    return ok;
}

// Databases that hold the program's ten tables by name but could not serve
// it, or would turn on its data.
struct HostileFile {
    // The key used by makeHostileFile and hostileFile, and the row name in the tests.
    const char *name;
    bool fromNothing; // false: the statements change a sound copy
    const char *sql;
    // Checked as a substring of the refusal box's text.
    const char *fault; // what the refusal names
};

inline const QList<HostileFile> &hostileFiles()
{
    // Built once, on the first call, so pointers handed out by hostileFile stay valid. The
    // writable_schema cases rewrite the CREATE text stored in sqlite_master: the file keeps its
    // rows but declares other constraints, collations or checks.
    static const QList<HostileFile> files = {
        {"the table names alone", true,
         "create table T_CustomInfo(x); create table T_CustomFollow(x); create table T_CustomLinkMan(x);"
         "create table T_CustomGoodsOffer(x); create table T_CustomBuyGoods(x); create table T_CustomReturnCall(x);"
         "create table T_CustomTell(x); create table D_Dict(x); create table D_AreaTree(x);"
         "create table D_UserManage(x)",
         "的列与本程序的不同"},
        {"a trigger that deletes the other customers", false,
         "create trigger T_Clean after insert on T_CustomInfo begin "
         "delete from T_CustomInfo where CustomCode <> new.CustomCode; end",
         "触发器或视图：trigger T_Clean"},
        {"customers without their name", false, "alter table T_CustomInfo drop column CustomName",
         "表 T_CustomInfo 的列与本程序的不同"},
        {"foreign keys dropped", false,
         "pragma writable_schema=on; update sqlite_master set sql = replace(sql, "
         "'REFERENCES T_CustomInfo (CustomCode) ON DELETE CASCADE', '') where type = 'table'",
         "的外键与本程序的不同"},
        {"complaints no longer deleted with their customer", false,
         "pragma writable_schema=on; update sqlite_master set sql = replace(sql, 'ON DELETE CASCADE', '') "
         "where name = 'T_CustomTell'",
         "表 T_CustomTell 的外键与本程序的不同"},
        {"one follow-up per customer", false, "create unique index IX_One on T_CustomFollow (CustomCode)",
         "表 T_CustomFollow 的唯一键与本程序的不同"},
        {"a view of its own", false, "create view V_All as select * from T_CustomInfo", "触发器或视图：view V_All"},
        {"a table of its own that holds customers back", false,
         "create table Notes (Code text references T_CustomInfo (CustomCode))",
         "表 Notes 引用了本程序的表 T_CustomInfo"},
        {"no administrator", false, "delete from D_UserManage where UserCode = 'admin'", "系统管理员"},
        {"the administrator demoted", false, "update D_UserManage set IFSys = 0", "系统管理员"},
        {"follow-ups read under a code of another case", false,
         "pragma writable_schema=on; update sqlite_master set sql = replace(sql, "
         "'CustomCode    VARCHAR(20) NOT NULL REFERENCES', 'CustomCode    VARCHAR(20) NOT NULL COLLATE NOCASE REFERENCES') "
         "where name = 'T_CustomFollow'",
         "表 T_CustomFollow 的定义与本程序的不同"},
        {"complaints that can never be added", false,
         "pragma writable_schema=on; update sqlite_master set sql = replace(sql, 'DoMan         TEXT', "
         "'DoMan         TEXT CHECK (0)') where name = 'T_CustomTell'",
         "表 T_CustomTell 的定义与本程序的不同"},
        {"an index the program's searches read otherwise", false,
         "create index IX_Like on T_CustomInfo (CustomCode) where CustomName like 'abc%'",
         "表 T_CustomInfo 有本程序没有的索引 ix_like"},
        {"a follow-up of a customer the file does not hold", false,
         "insert into T_CustomFollow(CustomCode, FollowTopic) values('GONE', '别的客户的跟进')",
         "表 T_CustomFollow 有记录属于表 T_CustomInfo 中没有的记录"},
        {"the administrator without a password", false,
         "update D_UserManage set PassWord = null where UserCode = 'admin'", "系统管理员（编号 admin）的口令"},
        {"the administrator's password takes years to check", false,
         "update D_UserManage set PassWord = '$argon2id$v=19$m=19456,t=4294967295,p=1$ONSzrwyPUqOI9JK7vJThVA$"
         "i1EtreobxMvvAzF3w/+ng7r6ZE+HziR0niLrulDoOpc' where UserCode = 'admin'",
         "系统管理员（编号 admin）的口令"},
    };
    return files;
}

// Writes the hostile file `kind` (a name of hostileFiles()) to `path`, from
// `sound` (a sound database of the program) where it starts from one.
inline bool makeHostileFile(const QString &kind, const QString &sound, const QString &path)
{
    for (const HostileFile &f : hostileFiles()) {
        if (kind != QLatin1String(f.name))
            continue;
        // The old file is removed first, because QFile::copy does not overwrite and a fromNothing
        // case must start empty.
        QFile::remove(path);
        if (!f.fromNothing && !QFile::copy(sound, path))
            return false;
        // The statements run on the copy at path, never on sound.
        return sqliteRun(path, QString::fromUtf8(f.sql));
    }
    // For an unknown kind this returns false, and nothing is removed or written.
    return false;
}

// Looks a case up by name. nullptr lets callers tell hostile kinds apart from their own kinds,
// such as "text".
inline const HostileFile *hostileFile(const QString &kind)
{
    for (const HostileFile &f : hostileFiles())
        if (kind == QLatin1String(f.name))
            return &f;
    return nullptr;
}

// The restore's error line for a file it cannot use; tests compare the box text against it.
inline const QString kNotProgramDatabase =
    QStringLiteral("所选的文件不是本程序可以使用的数据库，或者已经损坏；当前的数据没有改变。");
// The restore's error line when another program holds the database.
inline const QString kDatabaseInUse =
    QStringLiteral("另一个正在运行的VarokeCRM程序（或其他程序）正在使用数据库，数据没有恢复。"
                   "请先退出其他正在使用数据库的程序，然后再试。");
