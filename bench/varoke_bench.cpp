// Measures the program at the size of a growing sales company.  It builds a
// database of N customers and M activity records (reproducibly from a seed),
// drives the real windows in-process, and compares each data operation with
// the same work done by the thinnest means (its floor).  Each operation is
// timed the first time in its run; start-up is timed in fresh processes,
// each this program again in its probe mode.
//
// With --team the same operations run in team mode, on a PostgreSQL server
// of the benchmark's own (started for the run, stopped at its end); the
// generated file is uploaded to it first, and the floors are the same
// statements through the server's client library.
//
//   varoke_bench [--customers N] [--follows M] [--others K] [--seed S]
//                [--runs R] [--cache DIR] [--team]
//   varoke_bench --start-probe PROGRAM-FOLDER/ [CONNECTION]   (started by the benchmark)

#include "AppSettings.h"
#include "CustomerImport.h"
#include "DM.h"
#include "Db.h"
#include "Dialogs.h"
#include "DuplicateList.h"
#include "GridExport.h"
#include "Login.h"
#include "LongWork.h"
#include "Password.h"
#include "PgServer.h"
#include "RecordSet.h"
#include "Routines.h"
#include "Server.h"
#include "ServerCopy.h"
#include "ServerRows.h"
#include "SqlText.h"
#include "TableExport.h"
#include "TableReader.h"
#include "Ut_AreaSet.h"
#include "Ut_BackUpRecover.h"
#include "Ut_CRM.h"
#include "Ut_CustomInfo.h"
#include "Ut_CustomManage.h"
#include "Ut_CustomTell.h"
#include "Ut_CutomFollow.h"
#include "Ut_CutomLinkMan.h"
#include "Ut_DictSet.h"
#include "Ut_GoodsPrice.h"
#include "Ut_ManageUser.h"
#include "Ut_ModiPassWord.h"
#include "Ut_MoreQuery.h"
#include "Ut_Remind.h"
#include "Ut_SellAfter.h"
#include "Ut_Statistics.h"
#include "Ut_TradeRecord.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QScreen>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <libpq-fe.h>
#include <random>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

namespace {

// The run's settings, filled from the command line in main; the defaults here match the parser's
// defaults there. customers, follows, others and seed both shape the generated data and name its
// cached file, so any change to them makes a new file; runs is raised to at least 1 by main.
struct Options {
    int customers = 100000;
    int follows = 1000000;
    int others = 100000;
    quint32 seed = 20261213;
    int runs = 5;
    QString cache;
    bool team = false;
};

// Below this floor a ratio says more about the fixed cost of a grid than
// about the data: the 100 ms rule alone applies.
constexpr double kSmallFloorMs = 20;

// Nanoseconds over 1e6 keep the fraction, so a span of 1,234,567 ns reads as 1.234567 ms where
// QElapsedTimer::elapsed() would give a whole 1.
double elapsedMs(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// The clock shared by the benchmark and the start-up probe it starts.
qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds and nanoseconds folded into one count: 3 s and 500 ns give 3,000,000,500. The probe
    // prints such counts and freshStart subtracts its own from them, which only has a meaning
    // because both processes read CLOCK_MONOTONIC on the same machine.
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The detail tabs' records, as the table lines name them.
const char *const kRecordKinds[6] = {"follow-up", "contact", "price quote", "trade", "return visit", "complaint"};

// Takes the vector by value so the sort leaves the caller's order alone. An odd count gives the
// middle value; an even count the mean of the two middle ones, so {4, 1, 3, 2} sorts to 1, 2, 3, 4
// and gives 2.5. An empty vector, as when every run of a measurement failed, gives NAN.
double median(std::vector<double> v)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// VmHWM is the process's peak resident size in kB: a line "VmHWM:   204800 kB" becomes "204800 kB"
// after the label, its first word 204800, over 1024 that is 200 MB. NAN when the file cannot be
// opened or holds no such line, which is the case off Linux.
double peakMemoryMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return NAN;
}

// For set-up statements only: any failure prints the statement and SQLite's message and ends the
// process with status 1, since nothing after it could be measured.
void exec(sqlite3 *h, const char *sql)
{
    char *error = nullptr;
    if (sqlite3_exec(h, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "bench: %s: %s\n", sql, error ? error : "?");
        std::exit(1);
    }
}

// VACUUM INTO with the target bound, as the program runs it; false on failure.
bool vacuumInto(sqlite3 *h, const QString &target)
{
    // sqlite3_finalize is a no-op on the null statement a failed prepare leaves, so the one call
    // covers both paths. SQLITE_TRANSIENT makes SQLite copy the name before the QByteArray goes
    // away.
    sqlite3_stmt *s = nullptr;
    const QByteArray name = target.toUtf8();
    bool ok = sqlite3_prepare_v2(h, "VACUUM INTO ?", -1, &s, nullptr) == SQLITE_OK
              && sqlite3_bind_text(s, 1, name.constData(), name.size(), SQLITE_TRANSIENT) == SQLITE_OK
              && sqlite3_step(s) == SQLITE_DONE;
    sqlite3_finalize(s);
    return ok;
}

// The connection as the program sets its own up: foreign keys (the cascade)
// and the Now() its statements call.
void setUpAsProgram(sqlite3 *h)
{
    // Registers a zero-argument Now() that returns the local time as "yyyy-MM-dd HH:mm:ss" text;
    // the lambda captures nothing, so it converts to the plain function pointer SQLite wants. The
    // text is bound SQLITE_TRANSIENT because the QByteArray dies when the lambda returns.
    sqlite3_create_function_v2(
        h, "Now", 0, SQLITE_UTF8, nullptr,
        [](sqlite3_context *ctx, int, sqlite3_value **) {
            const QByteArray text =
                QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
            sqlite3_result_text(ctx, text.constData(), text.size(), SQLITE_TRANSIENT);
        },
        nullptr, nullptr, nullptr);
    // Without foreign keys on, a delete of a customer would not cascade to its records and a floor
    // would do less work than the program.
    exec(h, "PRAGMA foreign_keys=ON");
}

// What went wrong since the run began: messages nobody expected, checks
// that failed.  Team mode skips an operation during which any did.
QStringList &failures()
{
    // A function-local static, made on first use and never cleared during the run; Bench remembers
    // its size in markFailures so that only entries added later count against a step.
    static QStringList list;
    return list;
}

void complain(const QString &what)
{
    std::fprintf(stderr, "bench: %s\n", qPrintable(what));
    // Printed at once, so the message shows even when the step is not skipped (file mode never
    // skips), and kept for failureReason.
    failures() << what;
}

// Nothing may stop the run to ask a question it does not expect.
QMessageBox::StandardButton unexpectedMessage(const MsgBoxCall &call)
{
    // Installed as the message-box hook for the whole run: answering Ok closes the modal question
    // so the run goes on, and the recorded text lets team mode skip the step during which it came.
    std::fprintf(stderr, "bench: unexpected message: %s %s\n", qPrintable(call.caption), qPrintable(call.text));
    failures() << call.caption + QLatin1Char(' ') + call.text;
    return QMessageBox::Ok;
}

// ---------------------------------------------------------------------------
// The database.

class Generator {
public:
    // Every random choice comes from this one mt19937 seeded once, so the same seed, counts,
    // shipped dictionary and standard library give the same rows in the same order.
    Generator(sqlite3 *h, quint32 seed) : m_h(h), m_rng(seed) {}

    // The dictionary is read first because every fill picks from it, and customers come before
    // records because records pick from the customer codes. Each lambda's binds draw random
    // numbers in a fixed sequence, so adding or moving a single draw changes every row generated
    // after it. Follow-ups get follows rows; each of the other five tables gets others.
    void run(const Options &o)
    {
        loadDictionary();
        addCustomers(o.customers);
        addRecords(
            "insert into T_CustomFollow(CustomCode,FollowDate,FollowTopic,FollowMan,FollowStyle,Customer,"
            "FollowRemark,OperMan,InputDate) values(?,?,?,?,?,?,?,?,?)",
            o.follows, [this](sqlite3_stmt *s) {
                text(s, 2, date());
                text(s, 3, one({"产品演示", "报价跟进", "合同洽谈", "需求调研", "技术交流", "售后回访", "回款催收"}));
                text(s, 4, one(m_dict["D_YWY"]));
                text(s, 5, one(m_dict["D_QTFS"]));
                text(s, 6, one({"陈经理", "周总", "吴工", "郑主任", "孙会计"}));
                text(s, 7, remark());
                text(s, 8, QStringLiteral("系统管理员"));
                text(s, 9, date() + QStringLiteral(" 10:00:00"));
            });
        addRecords("insert into T_CustomLinkMan(CustomCode,linkMan,sex,birthday,BelongDept,job,officeTel,Moible,"
                   "OperMan,InputDate) values(?,?,?,?,?,?,?,?,?,?)",
                   o.others, [this](sqlite3_stmt *s) {
                       text(s, 2, personName());
                       text(s, 3, one({"男", "女"}));
                       text(s, 4, QStringLiteral("1980-05-01"));
                       text(s, 5, one(m_dict["D_DWBM"]));
                       text(s, 6, one(m_dict["D_ZW"]));
                       text(s, 7, phone());
                       text(s, 8, QStringLiteral("139%1").arg(pickInt(10000000, 99999999)));
                       text(s, 9, QStringLiteral("系统管理员"));
                       text(s, 10, date() + QStringLiteral(" 10:00:00"));
                   });
        addRecords("insert into T_CustomGoodsOffer(CustomCode,OfferDate,OfferGoods,norm,model,price,OfferCount,"
                   "OfferMan,Remark,OperMan,InputDate) values(?,?,?,?,?,?,?,?,?,?,?)",
                   o.others, [this](sqlite3_stmt *s) {
                       text(s, 2, date());
                       text(s, 3, one(m_dict["D_SPMC"]));
                       text(s, 4, QStringLiteral("标准型"));
                       text(s, 5, QStringLiteral("VK-%1").arg(pickInt(100, 999)));
                       sqlite3_bind_double(s, 6, pickInt(100, 99999) / 10.0);
                       sqlite3_bind_double(s, 7, pickInt(1, 500));
                       text(s, 8, one(m_dict["D_YWY"]));
                       text(s, 9, remark());
                       text(s, 10, QStringLiteral("系统管理员"));
                       text(s, 11, date() + QStringLiteral(" 10:00:00"));
                   });
        addRecords("insert into T_CustomBuyGoods(CustomCode,BuyDate,BuyGoods,norm,model,price,RunExpenses,OpenTicket,"
                   "PayInfo,FromDate,endDate,BuyCount,Chief,Remark,OperMan,InputDate) "
                   "values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
                   o.others, [this](sqlite3_stmt *s) {
                       text(s, 2, date());
                       text(s, 3, one(m_dict["D_SPMC"]));
                       text(s, 4, QStringLiteral("标准型"));
                       text(s, 5, QStringLiteral("VK-%1").arg(pickInt(100, 999)));
                       sqlite3_bind_double(s, 6, pickInt(100, 99999) / 10.0);
                       sqlite3_bind_double(s, 7, pickInt(0, 2000));
                       text(s, 8, one({"已开票", "未开票"}));
                       text(s, 9, one({"已付款", "部分付款", "未付款"}));
                       text(s, 10, date());
                       text(s, 11, date());
                       sqlite3_bind_double(s, 12, pickInt(1, 200));
                       text(s, 13, one(m_dict["D_YWY"]));
                       text(s, 14, remark());
                       text(s, 15, QStringLiteral("系统管理员"));
                       text(s, 16, date() + QStringLiteral(" 10:00:00"));
                   });
        addRecords("insert into T_CustomReturnCall(CustomCode,RCDate,RCContent,RCMan,RCResult,OperMan,InputDate) "
                   "values(?,?,?,?,?,?,?)",
                   o.others, [this](sqlite3_stmt *s) {
                       text(s, 2, date());
                       text(s, 3, one({"使用情况回访", "满意度调查", "故障回访"}));
                       text(s, 4, one(m_dict["D_YWY"]));
                       text(s, 5, remark());
                       text(s, 6, QStringLiteral("系统管理员"));
                       text(s, 7, date() + QStringLiteral(" 10:00:00"));
                   });
        addRecords("insert into T_CustomTell(CustomCode,TellDate,EnterTainer,TellContent,DoResult,DoDate,DoMan,"
                   "OperMan,InputDate) values(?,?,?,?,?,?,?,?,?)",
                   o.others, [this](sqlite3_stmt *s) {
                       text(s, 2, date());
                       text(s, 3, one(m_dict["D_YWY"]));
                       text(s, 4, one({"发货延迟", "质量问题", "服务态度"}));
                       text(s, 5, remark());
                       text(s, 6, date());
                       text(s, 7, one(m_dict["D_YWY"]));
                       text(s, 8, QStringLiteral("系统管理员"));
                       text(s, 9, date() + QStringLiteral(" 10:00:00"));
                   });
    }

private:
    void loadDictionary()
    {
        // Groups every dictionary name under its DictKind, so m_dict["D_YWY"] holds all names of
        // that kind in the order the file returns them.
        sqlite3_stmt *s = prepare("select DictKind, DictName from D_Dict");
        while (sqlite3_step(s) == SQLITE_ROW)
            m_dict[column(s, 0)].push_back(column(s, 1));
        sqlite3_finalize(s);
        // Top-level areas (PerNo 0) joined with their direct children: one pair per child, the
        // first used as the customer's province and the second as its city.
        s = prepare(
            "select p.AreaName, c.AreaName from D_AreaTree p join D_AreaTree c on c.PerNo = p.ID where p.PerNo = 0");
        while (sqlite3_step(s) == SQLITE_ROW)
            m_areas.push_back({column(s, 0), column(s, 1)});
        sqlite3_finalize(s);
    }

    void addCustomers(int n)
    {
        static const QStringList cities = {"北京", "上海", "广州", "深圳", "杭州", "南京", "苏州",
                                           "成都", "武汉", "西安", "重庆", "天津", "宁波", "青岛",
                                           "厦门", "长沙", "郑州", "济南", "合肥", "福州"};
        static const QString brand = QStringLiteral(
            "华信金鼎宏达新恒通嘉禾瑞丰鑫源天成博远中科远洋明德汇永盛海纳东方长城光明振兴富达安泰"
            "凯旋创维腾飞卓越锦程和润佳美百川立信同仁德胜开元华夏众诚宝利旭日星辰蓝图鸿运");
        static const QStringList suffixes = {"科技有限公司",     "贸易有限公司",     "电子有限公司",
                                             "建筑工程有限公司", "餐饮管理有限公司", "教育咨询有限公司",
                                             "机械制造厂",       "信息技术有限公司", "实业有限公司",
                                             "物流有限公司",     "商贸中心",         "医疗器械有限公司"};
        sqlite3_stmt *s = prepare(
            "insert into T_CustomInfo(CustomCode,CustomName,Spell,CustomSource,TradeName,CustomKind,BelongProv,"
            "BelongCity,address,Tel,Chief,Fax,Mobile,CompanyNet,Email,MainBusiness,Remark,salesMan,ActiveDegree,ifUse) "
            "values(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        const QDateTime base(QDate(2020, 1, 1), QTime(8, 0, 0));
        for (int i = 0; i < n; ++i) {
            // A name is a city, two characters drawn from the brand string (possibly the same
            // twice) and a suffix, so names repeat across a large run.
            const QString name = one(cities) + brand.at(pickInt(0, int(brand.size()) - 1))
                                 + brand.at(pickInt(0, int(brand.size()) - 1)) + one(suffixes);
            const auto &area = m_areas[size_t(pickInt(0, int(m_areas.size()) - 1))];
            // Each code comes from an instant 37 s after the previous customer's: customer 0 at
            // the base time, customer 1000 at base plus 37,000 s. m_codes keeps them in insert
            // order, which addRecords relies on to load the first customers most.
            const QString code = GetTimeStamp(base.addSecs(qint64(i) * 37));
            m_codes.push_back(code);
            text(s, 1, code);
            text(s, 2, name);
            text(s, 3, GetSpell(name));
            text(s, 4, one(m_dict["D_KHLY"]));
            text(s, 5, one(m_dict["D_SSHY"]));
            text(s, 6, one(m_dict["D_KHLX"]));
            text(s, 7, area.first);
            text(s, 8, area.second);
            text(s, 9, area.first + area.second + QStringLiteral("人民路%1号").arg(pickInt(1, 999)));
            text(s, 10, phone());
            text(s, 11, personName());
            text(s, 12, phone());
            text(s, 13, QStringLiteral("13%1").arg(pickInt(100000000, 999999999)));
            text(s, 14, QStringLiteral("www.c%1.example.com").arg(i));
            text(s, 15, QStringLiteral("sales%1@example.com").arg(i));
            text(s, 16, one({"办公设备", "软件服务", "系统集成", "原材料", "工程承包"}));
            // i % 5 is zero for i = 0, 5, 10, …, so one customer in five has a remark; the others
            // get a null QString, which text() binds as SQL NULL rather than an empty string.
            text(s, 17, i % 5 ? QString() : remark());
            text(s, 18, one(m_dict["D_YWY"]));
            text(s, 19, one(m_dict["D_HYCD"]));
            // i % 20 is zero for i = 0, 20, 40, …, so one customer in twenty has ifUse 0: 5,000 of
            // the default 100,000.
            sqlite3_bind_int(s, 20, i % 20 ? 1 : 0);
            step(s);
        }
        sqlite3_finalize(s);
    }

    // Records go unevenly to the customers: the first customers have
    // thousands, most have a handful or none.
    void addRecords(const char *sql, int count, const std::function<void(sqlite3_stmt *)> &fill)
    {
        sqlite3_stmt *s = prepare(sql);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (int i = 0; i < count; ++i) {
            // The index is the customer count times u to the power 2.5, and the share of records
            // landing below index k is (k/N)^0.4. With N = 100,000 the first customer gets 1% of
            // them, about 10,000 of 1,000,000 follow-ups, and the first 1% of customers about 16%;
            // u = 0.5 lands on index 17,677. The min keeps the index inside m_codes if the product
            // rounds up to N.
            const size_t at = std::min(m_codes.size() - 1, size_t(double(m_codes.size()) * std::pow(u(m_rng), 2.5)));
            text(s, 1, m_codes[at]);
            // Column 1 is always the customer code; each fill binds columns 2 onwards. Bindings
            // survive sqlite3_reset, and each fill binds all of its columns again on every row.
            fill(s);
            step(s);
        }
        sqlite3_finalize(s);
    }

    sqlite3_stmt *prepare(const char *sql)
    {
        sqlite3_stmt *s = nullptr;
        // Any failure ends the process; the half-written .part file it leaves is removed by
        // databaseFor before the next generation.
        if (sqlite3_prepare_v2(m_h, sql, -1, &s, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "bench: %s\n", sqlite3_errmsg(m_h));
            std::exit(1);
        }
        return s;
    }
    void step(sqlite3_stmt *s)
    {
        // Each insert must finish with SQLITE_DONE; the reset then lets the same statement run
        // again with new bindings.
        if (sqlite3_step(s) != SQLITE_DONE) {
            std::fprintf(stderr, "bench: %s\n", sqlite3_errmsg(m_h));
            std::exit(1);
        }
        sqlite3_reset(s);
    }
    static QString column(sqlite3_stmt *s, int i)
    {
        // Reads a column as UTF-8 text; loadDictionary uses it for names and area names.
        return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, i)));
    }
    // A null QString becomes SQL NULL, an empty one empty text. SQLITE_TRANSIENT makes SQLite copy
    // b, which is freed when the function returns.
    static void text(sqlite3_stmt *s, int at, const QString &value)
    {
        if (value.isNull()) {
            sqlite3_bind_null(s, at);
            return;
        }
        const QByteArray b = value.toUtf8();
        sqlite3_bind_text(s, at, b.constData(), b.size(), SQLITE_TRANSIENT);
    }
    // Both ends are inclusive: pickInt(1, 28) can give 1 and 28. A fresh distribution per call
    // draws from the one shared engine.
    int pickInt(int from, int to) { return std::uniform_int_distribution<int>(from, to)(m_rng); }
    QString one(const QStringList &list) { return list.at(pickInt(0, int(list.size()) - 1)); }
    // The vector overload serves the dictionary lists; the others serve the fixed QStringLists and
    // the inline lists of literals, which are UTF-8 text.
    QString one(const std::vector<QString> &list) { return list.at(size_t(pickInt(0, int(list.size()) - 1))); }
    QString one(std::initializer_list<const char *> list)
    {
        return QString::fromUtf8(*(list.begin() + pickInt(0, int(list.size()) - 1)));
    }
    // A day from 0 to 2500 days after the base day, as yyyy-MM-dd text; records and input dates
    // add a fixed time to it.
    QString date() { return QDate(2020, 1, 1).addDays(pickInt(0, 2500)).toString(QStringLiteral("yyyy-MM-dd")); }
    // "0", an area part of 10 to 999 and an eight-digit number: draws of 21 and 12345678 give
    // "021-12345678".
    QString phone() { return QStringLiteral("0%1-%2").arg(pickInt(10, 999)).arg(pickInt(10000000, 99999999)); }
    QString personName()
    {
        static const QString family = QStringLiteral("王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗");
        static const QString given = QStringLiteral("伟芳娜敏静丽强磊军洋勇艳杰娟涛明超秀霞平刚");
        // One family character and two given characters, each drawn on its own, so three-character
        // names with repeats are possible.
        return QString(family.at(pickInt(0, int(family.size()) - 1))) + given.at(pickInt(0, int(given.size()) - 1))
               + given.at(pickInt(0, int(given.size()) - 1));
    }
    QString remark()
    {
        static const QStringList parts = {"客户对方案比较满意，",   "希望下周安排技术交流，",
                                          "价格方面还需要再商量，", "已发送产品资料和报价单，",
                                          "对交货期有较高要求，",   "决策人是总经理，"};
        // Two fragments, possibly the same twice, and a closing sentence with a day from 1 to 28.
        return one(parts) + one(parts) + QStringLiteral("约定%1日前再联系。").arg(pickInt(1, 28));
    }

    // Borrowed, not owned: databaseFor opens and closes the connection around the Generator's
    // whole life.
    sqlite3 *m_h;
    std::mt19937 m_rng;
    std::map<QString, std::vector<QString>> m_dict;
    std::vector<std::pair<QString, QString>> m_areas;
    // Every customer code in insert order; index 0 is the customer addRecords loads most.
    std::vector<QString> m_codes;
};

// The file is named after seed and counts, so with the defaults it is
// bench-<seed>-100000-1000000-100000.mdb in the cache folder. An existing file is returned as it
// stands, unchecked. A new one is built in a .part file and renamed only when complete, so an
// interrupted generation never leaves a file the exists check would accept.
QString databaseFor(const Options &o)
{
    QDir().mkpath(o.cache);
    const QString path = QStringLiteral("%1/bench-%2-%3-%4-%5.mdb")
                             .arg(o.cache)
                             .arg(o.seed)
                             .arg(o.customers)
                             .arg(o.follows)
                             .arg(o.others);
    if (QFile::exists(path))
        return path;
    std::printf("Generating %s ...\n", qPrintable(path));
    std::fflush(stdout);
    QElapsedTimer clock;
    clock.start();
    const QString part = path + QStringLiteral(".part");
    QFile::remove(part);
    // Generation starts from a copy of the program's shipped database, so the schema, dictionary
    // and area tree are the program's own.
    if (!QFile::copy(QStringLiteral(VAROKE_SHIPPED_DB), part)) {
        std::fprintf(stderr, "bench: cannot copy the shipped database\n");
        std::exit(1);
    }
    // Owner read and write whatever the shipped file's permissions, so the generator can write
    // into it.
    QFile(part).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    sqlite3 *h = nullptr;
    sqlite3_open(QFile::encodeName(part).constData(), &h);
    // No journal, no syncing, a cache of 200,000 KiB (a negative size counts KiB) and one
    // transaction for all rows: only the result matters, and a failure exits anyway and the .part
    // is thrown away next time.
    exec(h, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-200000; BEGIN");
    Generator(h, o.seed).run(o);
    // Back to the DELETE journal so the program meets an ordinary file, and ANALYZE gives SQLite's
    // planner statistics for the new row counts.
    exec(h, "COMMIT; PRAGMA journal_mode=DELETE; ANALYZE");
    sqlite3_close(h);
    QFile::rename(part, path);
    std::printf("  done in %.1f s\n", elapsedMs(clock) / 1000);
    return path;
}

// ---------------------------------------------------------------------------
// Floors: the same statement with the SQLite C API alone, stepped to its
// last row with every column read as text.

double floorOf(const QString &file, const QString &sql, int runs, const QVariantList &params = {})
{
    sqlite3 *h = nullptr;
    // A connection of its own for each call, opened and closed outside the timed part; nothing is
    // set up on it, as the selects it times need no Now() and no foreign keys.
    sqlite3_open_v2(QFile::encodeName(file).constData(), &h, SQLITE_OPEN_READWRITE, nullptr);
    std::vector<double> times;
    const QByteArray text = sql.toUtf8();
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer clock;
        clock.start();
        sqlite3_stmt *s = nullptr;
        // Preparing is inside the timed part, as each run of the program's own statement also has
        // to prepare it.
        sqlite3_prepare_v2(h, text.constData(), text.size(), &s, nullptr);
        for (int p = 0; p < params.size(); ++p) {
            // Only Int parameters are bound as integers; every other type, including longlong and
            // double, goes in as its text.
            if (params[p].typeId() == QMetaType::Int) {
                sqlite3_bind_int(s, p + 1, params[p].toInt());
            } else {
                const QByteArray value = params[p].toString().toUtf8();
                sqlite3_bind_text(s, p + 1, value.constData(), value.size(), SQLITE_TRANSIENT);
            }
        }
        const int columns = sqlite3_column_count(s);
        size_t bytes = 0;
        while (sqlite3_step(s) == SQLITE_ROW)
            for (int c = 0; c < columns; ++c) {
                // Asking for the text converts each value as a reader of text must; the byte count
                // is summed only so the reads count as used.
                sqlite3_column_text(s, c);
                bytes += size_t(sqlite3_column_bytes(s, c));
            }
        sqlite3_finalize(s);
        times.push_back(elapsedMs(clock));
        (void)bytes;
    }
    sqlite3_close(h);
    // Callers pass runs as 1, so this is the single run's time; more runs would give their median.
    return median(times);
}

// ---------------------------------------------------------------------------
// Team mode: the server, and floors through its client library.

struct Team {
    QString connStr;      // empty: the database file
    PGconn *pg = nullptr; // the floors' own connection
    QString log;          // the server's log: what a refused statement was
    QString version;
    // Team mode is on exactly when connStr is set, and every choice between file and server in
    // Bench tests this one member.
    bool on() const { return !connStr.isEmpty(); }
};

// A failure is recorded, not fatal: team mode goes on and the failure marks the step that was
// running.
void pgRun(PGconn *pg, const char *sql)
{
    PGresult *r = PQexec(pg, sql);
    const ExecStatusType status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        complain(QStringLiteral("%1: %2").arg(QString::fromUtf8(sql), QString::fromUtf8(PQerrorMessage(pg)).trimmed()));
    PQclear(r);
}

// A statement's parameters as the program sends them.
struct PgParams {
    // ServerParamText gives each value the text the program would send and reports a null, which
    // becomes a nullptr value that libpq sends as SQL NULL. values is filled only after texts is
    // complete, so no pointer refers to an element that can still move.
    explicit PgParams(const QVariantList &params)
    {
        for (const QVariant &p : params) {
            bool null = false;
            texts.push_back(ServerParamText(p, &null));
            nulls.push_back(null);
        }
        for (size_t i = 0; i < texts.size(); ++i)
            values.push_back(nulls[i] ? nullptr : texts[i].constData());
    }
    int count() const { return int(values.size()); }
    std::vector<QByteArray> texts;
    std::vector<bool> nulls;
    std::vector<const char *> values;
};

// Each cell's value is fetched and its length summed so the floor reads every value, as the
// program must; a result with no rows gives 0.
size_t readEveryValue(const PGresult *r)
{
    size_t bytes = 0;
    for (int row = 0, rows = PQntuples(r), columns = PQnfields(r); row < rows; ++row)
        for (int c = 0; c < columns; ++c) {
            PQgetvalue(r, row, c);
            bytes += size_t(PQgetlength(r, row, c));
        }
    return bytes;
}

bool resultOk(const PGresult *r)
{
    const ExecStatusType s = PQresultStatus(r);
    // PGRES_SINGLE_TUPLE is each row in single-row mode; that mode's closing result is the
    // ordinary PGRES_TUPLES_OK with no rows.
    return s == PGRES_TUPLES_OK || s == PGRES_COMMAND_OK || s == PGRES_SINGLE_TUPLE;
}

// One run of a statement, every value read: the whole result at once, or
// a row at a time.
double pgStatementOnce(PGconn *pg, const QByteArray &sql, const PgParams &params, bool singleRow)
{
    QElapsedTimer clock;
    clock.start();
    bool ok = true;
    size_t bytes = 0;
    if (!singleRow) {
        // The whole result in one call: libpq holds every row in memory before the first is read.
        PGresult *r = PQexecParams(pg, sql.constData(), params.count(), nullptr, params.values.data(), nullptr, nullptr,
                                   0);
        ok = resultOk(r);
        bytes += readEveryValue(r);
        PQclear(r);
    } else {
        // PQsetSingleRowMode must come right after the send and before any result is read; with &&
        // it is not called when sending failed.
        ok = PQsendQueryParams(pg, sql.constData(), params.count(), nullptr, params.values.data(), nullptr, nullptr, 0)
             && PQsetSingleRowMode(pg);
        // PQgetResult has to be drained until it returns null, or the connection is still busy
        // when the next statement is sent.
        while (PGresult *r = PQgetResult(pg)) {
            ok = ok && resultOk(r);
            bytes += readEveryValue(r);
            PQclear(r);
        }
    }
    const double ms = elapsedMs(clock);
    // The complaint comes after the clock is read, so its own cost stays out of the time.
    if (!ok)
        complain(QStringLiteral("floor statement failed: %1: %2")
                     .arg(QString::fromUtf8(sql), QString::fromUtf8(PQerrorMessage(pg)).trimmed()));
    (void)bytes;
    return ms;
}

// A select's floor: the program's statement as the server reads it, with
// the same parameters, by the faster of the two ways to read it.
double pgSelectFloor(PGconn *pg, const QString &sql, const QVariantList &params)
{
    // db::serverSql gives the program's statement in the form it sends to the server, so the floor
    // runs the same text.
    const QByteArray text = db::serverSql(sql).toUtf8();
    const PgParams p(params);
    // Each way runs once and the lower of the two times is the floor.
    return std::min(pgStatementOnce(pg, text, p, false), pgStatementOnce(pg, text, p, true));
}

double pgWriteFloor(PGconn *pg, const QString &sql, const QVariantList &params)
{
    // A single run in whole-result mode; the result holds no rows to read.
    return pgStatementOnce(pg, db::serverSql(sql).toUtf8(), PgParams(params), false);
}

qint64 pgCount(PGconn *pg, const QString &sql, const QVariantList &params)
{
    const PgParams p(params);
    const QByteArray text = db::serverSql(sql).toUtf8();
    PGresult *r = PQexecParams(pg, text.constData(), p.count(), nullptr, p.values.data(), nullptr, nullptr, 0);
    // The first column of the first row as an integer; -1 when the statement failed or returned no
    // row.
    const qint64 n = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) ? QByteArray(PQgetvalue(r, 0, 0)).toLongLong()
                                                                          : -1;
    PQclear(r);
    return n;
}

// The upload's floor: the tables emptied and the file's rows sent with
// COPY, in one transaction, nothing checked.
double uploadFloor(PGconn *pg, const QString &file)
{
    sqlite3 *h = nullptr;
    sqlite3_open_v2(QFile::encodeName(file).constData(), &h, SQLITE_OPEN_READONLY, nullptr);
    QStringList tables;
    std::vector<QByteArray> selects, copies;
    // The statements are built before the clock starts. For each table, the columns are those the
    // server has, in the server's order, that the file also has, each in double quotes, so the
    // select and the COPY list the same columns in the same order.
    for (const QString &t : db::programTables()) {
        tables << t.toLower();
        QStringList fileColumns, columns;
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(h, "select lower(name) from pragma_table_info(?)", -1, &s, nullptr);
        const QByteArray name = t.toUtf8();
        sqlite3_bind_text(s, 1, name.constData(), name.size(), SQLITE_TRANSIENT);
        while (sqlite3_step(s) == SQLITE_ROW)
            fileColumns << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        const QByteArray lower = t.toLower().toUtf8();
        const char *values[] = {lower.constData()};
        PGresult *r = PQexecParams(pg,
                                   "select column_name from information_schema.columns where table_schema = "
                                   "current_schema() and table_name = $1 order by ordinal_position",
                                   1, nullptr, values, nullptr, nullptr, 0);
        // A column that only one side has is left out of both statements.
        for (int i = 0; i < PQntuples(r); ++i)
            if (const QString c = QString::fromUtf8(PQgetvalue(r, i, 0)); fileColumns.contains(c))
                columns << QLatin1Char('"') + c + QLatin1Char('"');
        PQclear(r);
        selects.push_back(
            (QStringLiteral("select ") + columns.join(QLatin1Char(',')) + QStringLiteral(" from ") + t).toUtf8());
        // The COPY names the table in lower case as the server stores it; the select keeps the
        // program's spelling, which SQLite matches without regard to case.
        copies.push_back((QStringLiteral("copy ") + t.toLower() + QStringLiteral(" (") + columns.join(QLatin1Char(','))
                          + QStringLiteral(") from stdin"))
                             .toUtf8());
    }

    // The timed span holds the truncate, reading every row from the file, sending it and the
    // commit, all in one transaction.
    QElapsedTimer clock;
    clock.start();
    pgRun(pg, "begin");
    // One truncate for every table at once.
    pgRun(pg, ("truncate " + tables.join(QLatin1Char(','))).toUtf8().constData());
    QByteArray buffer;
    // 2 MiB reserved while a flush happens at 1 MiB, so the last row before a flush rarely makes
    // the buffer grow.
    buffer.reserve(1 << 21);
    for (size_t t = 0; t < selects.size(); ++t) {
        // Starting COPY FROM STDIN returns a result that is cleared at once; the connection then
        // waits for data.
        PQclear(PQexec(pg, copies[t].constData()));
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(h, selects[t].constData(), selects[t].size(), &s, nullptr);
        const int n = sqlite3_column_count(s);
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int c = 0; c < n; ++c) {
                if (c)
                    buffer += '\t';
                if (sqlite3_column_type(s, c) == SQLITE_NULL) {
                    // \N is COPY's text-format marker for NULL.
                    buffer += "\\N";
                    continue;
                }
                const char *p = reinterpret_cast<const char *>(sqlite3_column_text(s, c));
                for (const char *end = p + sqlite3_column_bytes(s, c); p < end; ++p)
                    switch (*p) {
                    case '\\': buffer += "\\\\"; break;
                    case '\t': buffer += "\\t"; break;
                    case '\n': buffer += "\\n"; break;
                    case '\r': buffer += "\\r"; break;
                    default: buffer += *p;
                    }
            }
            buffer += '\n';
            // Sends in chunks of about 1 MiB, so memory stays bounded however large a table is.
            if (buffer.size() >= (1 << 20)) {
                PQputCopyData(pg, buffer.constData(), int(buffer.size()));
                buffer.clear();
            }
        }
        sqlite3_finalize(s);
        if (!buffer.isEmpty())
            PQputCopyData(pg, buffer.constData(), int(buffer.size()));
        buffer.clear();
        // Ends this table's COPY; every result after it is read until null, and any but COMMAND_OK
        // is recorded as a failure.
        PQputCopyEnd(pg, nullptr);
        while (PGresult *r = PQgetResult(pg)) {
            if (PQresultStatus(r) != PGRES_COMMAND_OK)
                complain(QStringLiteral("the upload's floor: ") + QString::fromUtf8(PQresultErrorMessage(r)).trimmed());
            PQclear(r);
        }
    }
    pgRun(pg, "commit");
    const double ms = elapsedMs(clock);
    sqlite3_close(h);
    return ms;
}

// The snapshot's floor: every table streamed with COPY ... TO STDOUT in one
// read-only transaction into a new file of the program's schema, in one
// transaction, values bound as the server types them.
double snapshotFloor(PGconn *pg, const QString &target)
{
    struct Table {
        QByteArray copy, insert;
        std::vector<RowStore::CellType> types;
    };
    std::vector<Table> tables;
    for (const QString &t : db::programTables()) {
        Table table;
        // limit 0 returns the column names and types with no rows.
        PGresult *r = PQexec(pg, ("select * from " + t.toLower() + " limit 0").toUtf8().constData());
        QStringList columns, marks;
        for (int c = 0; c < PQnfields(r); ++c) {
            columns << QString::fromUtf8(PQfname(r, c));
            marks << QStringLiteral("?");
            const Oid type = PQftype(r, c);
            // The listed type OIDs go to Integer or Float; every other type is bound as text.
            table.types.push_back(type == 20 || type == 21 || type == 23       ? RowStore::Integer
                                  : type == 700 || type == 701 || type == 1700 ? RowStore::Float
                                                                               : RowStore::Text);
        }
        PQclear(r);
        // COPY names the table in lower case for the server; the insert uses the program's
        // spelling for SQLite.
        table.copy = ("copy " + t.toLower() + " to stdout").toUtf8();
        table.insert = (QStringLiteral("insert into ") + t + QStringLiteral(" (") + columns.join(QLatin1Char(','))
                        + QStringLiteral(") values (") + marks.join(QLatin1Char(',')) + QLatin1Char(')'))
                           .toUtf8();
        tables.push_back(table);
    }
    // Removed first so the open below creates a new file.
    QFile::remove(target);

    QElapsedTimer clock;
    clock.start();
    sqlite3 *h = nullptr;
    sqlite3_open_v2(QFile::encodeName(target).constData(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Foreign keys off so tables can be filled in programTables order whatever references them;
    // one SQLite transaction holds the whole file.
    exec(h, "PRAGMA foreign_keys=OFF; BEGIN");
    exec(h, db::schemaScript().toUtf8().constData());
    // Repeatable read makes every COPY below see one snapshot of the server, as a consistent
    // backup must.
    pgRun(pg, "begin transaction isolation level repeatable read read only");
    for (const Table &t : tables) {
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(h, t.insert.constData(), t.insert.size(), &s, nullptr);
        PQclear(PQexec(pg, t.copy.constData()));
        char *row = nullptr;
        int n;
        // Blocking read of one row at a time; the length n includes the row's newline, and 0 or
        // less ends the loop (-1 at the end of the COPY, -2 on an error).
        while ((n = PQgetCopyData(pg, &row, 0)) > 0) {
            // A row of COPY's text format: fields split at tabs and
            // unescaped in place; \N is null.
            char *in = row, *end = row + n - 1; // the newline
            for (int c = 0; c < int(t.types.size()); ++c) {
                char *start = in, *out = in;
                bool null = false;
                // \N is null only as the whole field, followed by a tab or the row's end; a text
                // holding a backslash is sent escaped as two backslashes, so it never matches.
                if (end - in >= 2 && in[0] == '\\' && in[1] == 'N' && (in + 2 == end || in[2] == '\t')) {
                    null = true;
                    in += 2;
                } else {
                    // Unescaping happens in place: each escape reads two bytes and writes one, so
                    // out never overtakes in. The four bytes a\tb become the three bytes of a, a
                    // tab and b.
                    for (; in < end && *in != '\t'; ++in) {
                        if (*in == '\\' && in + 1 < end) {
                            switch (*++in) {
                            case 't': *out++ = '\t'; break;
                            case 'n': *out++ = '\n'; break;
                            case 'r': *out++ = '\r'; break;
                            case 'b': *out++ = '\b'; break;
                            case 'f': *out++ = '\f'; break;
                            case 'v': *out++ = '\v'; break;
                            // An escaped backslash yields the backslash; any other escaped
                            // character is kept as it stands.
                            default: *out++ = *in;
                            }
                        } else {
                            *out++ = *in;
                        }
                    }
                }
                // Steps over the tab. After the last field it steps past end, where nothing is
                // read any more because the column loop has ended.
                ++in; // the tab
                if (null) {
                    sqlite3_bind_null(s, c + 1);
                    continue;
                }
                *out = '\0';
                // The field was ended with a NUL just above, over its tab or the row's newline,
                // which strtoll and strtod need; "42" in an Integer column binds 42, and text is
                // bound with its length out - start.
                if (t.types[size_t(c)] == RowStore::Integer)
                    sqlite3_bind_int64(s, c + 1, std::strtoll(start, nullptr, 10));
                else if (t.types[size_t(c)] == RowStore::Float)
                    sqlite3_bind_double(s, c + 1, std::strtod(start, nullptr));
                else
                    sqlite3_bind_text(s, c + 1, start, int(out - start), SQLITE_TRANSIENT);
            }
            // A failed insert is recorded and the next row is still read, so the COPY stream is
            // drained either way.
            if (sqlite3_step(s) != SQLITE_DONE)
                complain(QStringLiteral("the snapshot's floor: ") + QString::fromUtf8(sqlite3_errmsg(h)));
            sqlite3_reset(s);
            // Each row buffer comes from libpq and is freed with PQfreemem once its values are
            // bound.
            PQfreemem(row);
        }
        // After the last row the COPY's closing results are read until null, so the connection is
        // free for the next table's COPY or the commit.
        while (PGresult *r = PQgetResult(pg))
            PQclear(r);
        sqlite3_finalize(s);
    }
    // The server's read transaction ends first, then the file's commit; the timed span ends once
    // the file is written.
    pgRun(pg, "commit");
    exec(h, "COMMIT");
    sqlite3_close(h);
    return elapsedMs(clock);
}

// The first error in the server's log since `from`, with the statement
// that caused it.
QString serverErrorSince(const QString &log, qint64 from)
{
    // from is a byte offset remembered by markFailures, so only lines written since then are read;
    // an empty result when the log cannot be opened or nothing matched.
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(from))
        return QString();
    QString error;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line);
        // The first ERROR line sets the message and later ones are ignored; the first STATEMENT
        // line after it completes it. "ERROR:  relation x does not exist" followed by "STATEMENT:
        // select * from x" gives "relation x does not exist in: select * from x". An error with no
        // statement line is returned alone.
        if (const qsizetype at = text.indexOf(QLatin1String("ERROR:")); at >= 0 && error.isEmpty())
            error = text.mid(at + 6).trimmed();
        else if (const qsizetype at = text.indexOf(QLatin1String("STATEMENT:")); at >= 0 && !error.isEmpty())
            return error + QStringLiteral(" in: ") + text.mid(at + 10).trimmed();
    }
    return error;
}

// ---------------------------------------------------------------------------
// The program, driven as the operator drives it.

void waitUntilLoaded(RecordSet *set)
{
    // Each turn handles pending events, waiting up to 5 ms for one, so background fetches can
    // deliver rows; returns at once when the set is not fetching.
    while (set->isFetching())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

// Paints a grid's screen now, as the operator would see it.
void paint(DataGrid *grid)
{
    // Renders what the screen would show: views, titles, footer.  (Rendered
    // into an image: a display of its own is not what is being measured.)
    grid->grab();
}

// The customer list as painted.
void paint()
{
    // Frm_CustomManage is a global that stays null until the main window has made the customer
    // list, so this does nothing before then.
    if (Frm_CustomManage)
        paint(Frm_CustomManage->DBGridEh1);
}

// Runs `action` on the visible window of type T as soon as the modal loop runs.
template <class T>
void whenUp(std::function<void(T *)> action)
{
    // The poll holds a shared_ptr to its own function, so it stays alive through its timer chain;
    // clearing it once the window is found ends that cycle. It retries every 1 ms. Call it before
    // the call that opens the modal window: that call does not return until the window closes, and
    // the timers fire inside its loop.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [action, poll] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *t = qobject_cast<T *>(w); t && t->isVisible()) {
                action(t);
                *poll = nullptr;
                return;
            }
        QTimer::singleShot(1, *poll);
    };
    QTimer::singleShot(0, *poll);
}

// When a grid's rows were last painted for real (by the event loop, as the
// operator sees them): the end of the frame in which its viewport painted,
// marked by the first event after it that is not a paint.
class PaintWatch : public QObject {
public:
    // The filter goes on the application, so it sees every event of every object, not only the
    // grid's.
    explicit PaintWatch(DataGrid *grid) : m_viewport(grid->view()->viewport())
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    // Nanoseconds on the monotonic clock; 0 while none was seen.
    qint64 painted() const { return m_painted; }
    // Call right before the action whose painting is timed; until then painted() keeps the
    // previous frame's time.
    void reset()
    {
        m_painted = 0;
        m_painting = false;
    }
    // A Paint to the viewport, while nothing is recorded yet, opens a frame; the next event that
    // is not a paint, for any object, closes it and stamps the clock. Later frames are ignored
    // until reset. false lets every event through.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            if (watched == m_viewport && !m_painted)
                m_painting = true;
        } else if (m_painting) {
            m_painting = false;
            m_painted = monotonicNs();
        }
        return false;
    }

private:
    QObject *m_viewport;
    bool m_painting = false;
    qint64 m_painted = 0;
};

// The program's data module and main window, owned here so one run's program can be torn down
// before the next run starts another.
struct Program {
    std::unique_ptr<Tfrm_DM> dm;
    std::unique_ptr<TFrm_CRM> crm;
    // The main window goes before the data module it was created after; posted deferred deletes
    // run at once so windows scheduled for deletion are gone before the next start.
    void close()
    {
        crm.reset();
        dm.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// One line of the table: ms is the median of the runs, floor the median of their floors, and
// interactive rows are judged against limitMs.
struct Result {
    QString operation;
    double ms;
    double floor; // NAN: none
    bool interactive;
    double limitRatio = 2.0; // 0: the floor is shown, not judged
    double limitMs = 100;    // an interactive operation's time limit
    double budgetMs = NAN;   // a data operation's time limit of its own (NAN: none)
    QString skipped;         // why team mode skipped it (empty: measured)
};

// Drives the program as an operator would, one step after another on one shared program instance,
// and collects a Result for each measurement.
class Bench {
public:
    // programFolder ends with a slash and dbFile is the program's own copy in that folder, so
    // file-mode floors run on the very file the program uses.
    Bench(const Options &o, const QString &programFolder, const QString &dbFile, const Team &team)
        : m_o(o), m_folder(programFolder), m_db(dbFile), m_team(team)
    {
    }

    // The order matters: start-up in fresh processes first; then the customer list, which creates
    // the program every later step drives; next customer records the most-loaded customer used by
    // save a follow-up; delete comes last because it removes that customer.
    void run()
    {
        struct Step {
            const char *name;
            void (Bench::*run)();
        };
        static const Step steps[] = {
            {"start-up", &Bench::freshStart},
            {"customer list", &Bench::startUp},
            {"tree node selection", &Bench::treeSelection},
            {"quick query", &Bench::quickQuery},
            {"quick query (Chinese)", &Bench::quickQueryChinese},
            {"multi-condition query", &Bench::moreQuery},
            {"next customer", &Bench::detailReload},
            {"detail tabs", &Bench::switchTabs},
            {"sort", &Bench::sortByTitle},
            {"find", &Bench::findNotFound},
            {"open the editors", &Bench::openEditors},
            {"open the record editors", &Bench::openRecordEditors},
            {"open the administration windows", &Bench::openAdminWindows},
            {"duplicate warning", &Bench::duplicateWarning},
            {"save a follow-up", &Bench::saveFollowUp},
            {"save the other records", &Bench::saveRecords},
            {"save a customer", &Bench::saveCustomer},
            {"statistics", &Bench::statistics},
            {"reminder list", &Bench::reminders},
            {"backup", &Bench::backup},
            {"backup and restore through their window", &Bench::backupWindow},
            {"export", &Bench::exportList},
            {"import", &Bench::importCustomers},
            {"delete", &Bench::deleteHeaviest},
        };
        // In team mode the upload comes first: every later step needs the generated data on the
        // server.
        if (m_team.on())
            runStep("upload", &Bench::upload);
        for (const Step &step : steps)
            runStep(step.name, step.run);
        // The program is torn down before the results are printed.
        m_program.close();
    }

    // One entry per measurement, in the order they were taken; skipped steps have NAN times and a
    // reason.
    std::vector<Result> results;

private:
    // In team mode a step the server refuses is skipped, with the reason
    // (and the refused statement from the server's log) instead of a time.
    void runStep(const char *name, void (Bench::*step)())
    {
        // File mode runs the step as it is, so an exception there ends the run.
        if (!m_team.on()) {
            (this->*step)();
            return;
        }
        // Failures from earlier steps must not count against this one.
        markFailures();
        try {
            (this->*step)();
        } catch (const std::exception &e) {
            failures() << QString::fromLocal8Bit(e.what());
            // A step that threw gets one skipped row with NAN times, printed as skipped with the
            // reason below the table.
            Result skipped{QString::fromUtf8(name), NAN, NAN, false};
            skipped.skipped = failureReason();
            std::fprintf(stderr, "bench: team mode skips %s: %s\n", name, qPrintable(skipped.skipped));
            results.push_back(skipped);
        }
    }

    // Failures from here on count against the next measurements.
    void markFailures()
    {
        // The failure count and the server log's size in bytes mark where this measurement begins.
        m_failuresSeen = failures().size();
        m_logSeen = m_team.on() ? QFileInfo(m_team.log).size() : 0;
    }

    QString failureReason() const
    {
        // The server log's error and statement come first, as the more exact reason; otherwise the
        // first failure since the mark, its first line only, or an empty string when there was
        // none.
        if (const QString server = serverErrorSince(m_team.log, m_logSeen); !server.isEmpty())
            return QStringLiteral("the server refused it: ") + server;
        return failures().value(m_failuresSeen).section(QLatin1Char('\n'), 0, 0);
    }

    void add(const QString &op, const std::vector<double> &times, double floor, bool interactive, double limit = 2.0,
             double limitMs = 100)
    {
        // The median of the runs goes in at once. In team mode a failure since the last mark turns
        // the row into a skipped one; in file mode failures are only printed.
        results.push_back({op, median(times), floor, interactive, limit, limitMs});
        if (m_team.on() && failures().size() > m_failuresSeen) {
            results.back().skipped = failureReason();
            std::fprintf(stderr, "bench: team mode skips \"%s\": %s\n", qPrintable(op),
                         qPrintable(results.back().skipped));
        }
    }

    // The program's database: the file in the program folder, or the server.
    bool openDatabase(Tfrm_DM &dm) const
    {
        // The program opens either the file in its folder or the server through the connection
        // string, with the same data module.
        return m_team.on() ? dm.DataModuleCreate(m_folder, m_team.connStr) : dm.DataModuleCreate(m_folder);
    }

    // A select's floor on the database the program works on.
    double selectFloor(const QString &sql, const QVariantList &params = {}) const
    {
        // In file mode floorOf runs the statement once on the program's file.
        return m_team.on() ? pgSelectFloor(m_team.pg, sql, params) : floorOf(m_db, sql, 1, params);
    }

    // Team mode's first step: the generated file onto the prepared server,
    // as "恢复数据" puts a file there (after keeping a snapshot, timed with
    // the restore below).  Floor: the same rows with COPY alone.
    void upload()
    {
        std::vector<double> times, floors;
        // At most three runs, as each one rewrites every table on the server.
        for (int r = 0; r < std::min(m_o.runs, 3); ++r) {
            floors.push_back(uploadFloor(m_team.pg, m_db));
            // The connection is opened before the clock starts and closed when the iteration ends,
            // so only UploadDatabaseFile is timed.
            db::PrivateConnection server(m_team.connStr);
            QElapsedTimer clock;
            clock.start();
            UploadDatabaseFile(m_db, server.db());
            times.push_back(elapsedMs(clock));
        }
        // The statistics the server's autovacuum gathers within a minute of
        // such a change; the operations below meet the server after it.
        pgRun(m_team.pg, "analyze");
        // Whole megabytes by integer division: 350,000,000 bytes show as 333 MB.
        add(QStringLiteral("upload the database file (%1 MB)").arg(QFileInfo(m_db).size() / 1048576), times,
            median(floors), false);
    }

    void startUp()
    {
        std::vector<double> firstScreen, full, floors;
        for (int r = 0; r < m_o.runs; ++r) {
            // Each run starts from nothing: the previous program is torn down and a new data
            // module and main window are made.
            m_program.close();
            m_program.dm = std::make_unique<Tfrm_DM>();
            if (!openDatabase(*m_program.dm)) {
                std::fprintf(stderr, "bench: the program cannot open its database\n");
                std::exit(1);
            }
            m_program.crm = std::make_unique<TFrm_CRM>();
            m_program.crm->resize(1280, 800);
            m_program.crm->ifRemindAfterLogin = false; // timed on its own below
            // Registered before FormCreate, which shows the login window modally; the poll clicks
            // its login button inside that loop.
            whenUp<TFrm_Login>([](TFrm_Login *login) { login->RzBit_Login->click(); });
            if (!m_program.crm->FormCreate()) {
                std::fprintf(stderr, "bench: the login failed\n");
                std::exit(1);
            }
            QElapsedTimer shown;
            shown.start();
            m_program.crm->show();
            // Grabbing renders the whole window now, so the first screen is timed as painted, not
            // just shown.
            m_program.crm->grab(); // the whole window, as it first appears
            firstScreen.push_back(elapsedMs(shown));
            // The second time waits until every customer row is fetched and painted.
            waitUntilLoaded(Frm_CustomManage->Ado_CustomInfo);
            paint();
            full.push_back(elapsedMs(shown));
            // The floor follows each run, so run and floor meet the same state of the machine.
            floors.push_back(listFloor(Frm_CustomManage->Ado_CustomInfo->sql()));
        }
        add(QStringLiteral("customer list: first screen"), firstScreen, NAN, true);
        // The row count in the label is the last run's.
        add(QStringLiteral("customer list: all %1 rows, footer count")
                .arg(Frm_CustomManage->Ado_CustomInfo->recordCount()),
            full, median(floors), false);
    }

    // A list operation runs the list's query and the first customer's
    // follow-ups (the detail list follows the current customer).  Floors are
    // taken right after each run, so that both see the same machine.
    double listFloor(const QString &listSql)
    {
        // The list's floor is the sum of two select floors: the list's own statement and the
        // follow-up list's.
        return selectFloor(listSql) + selectFloor(Frm_CustomManage->ADO_YWLink->sql());
    }

    QTreeWidgetItem *entry(const QString &text)
    {
        // The first node with exactly that text at any depth of the tree, or nullptr when there is
        // none.
        return Frm_CustomManage->RZTv->findItems(text, Qt::MatchExactly | Qt::MatchRecursive).value(0);
    }

    // Runs a change of the customer list `runs` times: the time until its
    // first screen paints, and until every row is in and painted.
    void measureList(const QString &name, const std::function<void(int run)> &change)
    {
        TFrm_CustomManage *m = Frm_CustomManage;
        std::vector<double> first, full, floors;
        for (int r = 0; r < m_o.runs; ++r) {
            QElapsedTimer clock;
            clock.start();
            // run is the run's index, so a change can differ from run to run.
            change(r);
            paint();
            first.push_back(elapsedMs(clock));
            waitUntilLoaded(m->Ado_CustomInfo);
            paint();
            full.push_back(elapsedMs(clock));
            floors.push_back(listFloor(m->Ado_CustomInfo->sql()));
        }
        add(name + QStringLiteral(": first screen"), first, NAN, true);
        // The row count in the label is the last run's.
        add(name + QStringLiteral(": all %1 rows").arg(m->Ado_CustomInfo->recordCount()), full, median(floors), false);
    }

    void treeSelection()
    {
        const QStringList nodes = {QStringLiteral("制造业"), QStringLiteral("批发零售")};
        // Alternating two nodes means each run selects a node other than the current one.
        measureList(QStringLiteral("tree node selection"),
                    [&](int run) { Frm_CustomManage->RZTv->setCurrentItem(entry(nodes[run % 2])); });
    }

    void quickQuery()
    {
        // The text is set once; each run clicks the query button again.
        Frm_CustomManage->RzEd_Query->setText(QStringLiteral("BJ"));
        measureList(QStringLiteral("quick query \"BJ\""), [](int) { Frm_CustomManage->RzBit_QueryClick(); });
    }

    void detailReload()
    {
        TFrm_CustomManage *m = Frm_CustomManage;
        // The tree's first top-level node lists every customer in stored order; this node must be
        // loaded before records 0 and 1 are stepped between.
        m->RZTv->setCurrentItem(m->RZTv->topLevelItem(0)); // every customer, in stored order
        waitUntilLoaded(m->Ado_CustomInfo);
        std::vector<double> first, full, floors;
        int most = 0;
        // Twice the runs: each run moves between records 1 and 0, so every run is a change of
        // customer.
        for (int r = 0; r < m_o.runs * 2; ++r) {
            QElapsedTimer clock;
            clock.start();
            // r = 0 goes to record 1, r = 1 back to record 0, and so on; record 0 is the first
            // customer stored, which the generator loads most.
            m->Ado_CustomInfo->setRecNo(r % 2 ? 0 : 1);
            paint(m->DBGridEh2);
            first.push_back(elapsedMs(clock));
            waitUntilLoaded(m->ADO_YWLink);
            paint(m->DBGridEh2);
            full.push_back(elapsedMs(clock));
            floors.push_back(selectFloor(m->ADO_YWLink->sql()));
            most = std::max(most, m->ADO_YWLink->recordCount());
        }
        // Ends on record 0 with its follow-ups loaded, whose code later steps use as the heaviest
        // customer.
        m->Ado_CustomInfo->setRecNo(0);
        waitUntilLoaded(m->ADO_YWLink);
        m_heavy = m->sCurCustomCode;
        add(QStringLiteral("next customer: follow-ups, first screen"), first, NAN, true);
        add(QStringLiteral("next customer: up to %1 follow-ups").arg(most), full, median(floors), false);
    }

    // Every run sorts the stored order: the list is read again before each
    // click, as a user meets it after opening the list.  The second click
    // (descending) is timed on its own.  Sorting is interactive: no floor.
    void sortByTitle()
    {
        TFrm_CustomManage *m = Frm_CustomManage;
        std::vector<double> ascending, descending;
        for (int r = 0; r < m_o.runs; ++r) {
            // The list is read again before every run, so each ascending sort starts from stored
            // order and not from the last run's descending one.
            reloadWholeList();
            QElapsedTimer clock;
            clock.start();
            // The same column clicked twice: ascending, then descending.
            m->DBGridEh1->sortByColumn(1);
            paint();
            ascending.push_back(elapsedMs(clock));
            clock.restart();
            m->DBGridEh1->sortByColumn(1);
            paint();
            descending.push_back(elapsedMs(clock));
        }
        add(QStringLiteral("title click: sort %1 customers by name").arg(m->Ado_CustomInfo->recordCount()), ascending,
            NAN, true);
        add(QStringLiteral("second title click: the same, descending"), descending, NAN, true);
        reloadWholeList();
    }

    // Every customer in stored order, all rows in, the first one current.
    void reloadWholeList()
    {
        TFrm_CustomManage *m = Frm_CustomManage;
        // Selecting another node first makes the next selection a real change, so the whole list
        // is read again even if the first node was current already.
        m->RZTv->setCurrentItem(entry(QStringLiteral("制造业")));
        m->RZTv->setCurrentItem(m->RZTv->topLevelItem(0));
        waitUntilLoaded(m->Ado_CustomInfo);
        // The first customer current and its follow-ups loaded, the state the next steps begin
        // from.
        m->Ado_CustomInfo->setRecNo(0);
        waitUntilLoaded(m->ADO_YWLink);
        paint();
    }

    template <class T>
    double timeOpening(const std::function<void()> &open)
    {
        QElapsedTimer clock;
        double took = NAN;
        // Registered before open(), as open() does not return until the window closes. took is
        // read once the window is visible and repainted; it stays NAN when the window never
        // appears.
        whenUp<T>([&](T *window) {
            window->repaint();
            took = elapsedMs(clock);
            // A window still busy with its opening work refuses to close.
            for (QPointer<T> w = window; w && w->isVisible();) {
                w->close();
                if (w && w->isVisible())
                    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            }
        });
        // The clock starts right before the opening call, so set-up above is not timed.
        clock.start();
        open();
        // Windows closed with deferred deletion are deleted now, before the next opening.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return took;
    }

    void openEditors()
    {
        TFrm_CustomManage *m = Frm_CustomManage;
        std::vector<double> customer, follow;
        for (int r = 0; r < m_o.runs; ++r) {
            // A double click on the list opens the customer editor; the add button, with the
            // follow-up tab current, opens the follow-up editor.
            customer.push_back(timeOpening<TFrm_CustomInfo>([m] { m->DBGridEh1DblClick(); }));
            follow.push_back(timeOpening<TFrm_CustomFollow>([m] { m->RzBit_AddClick(); }));
        }
        add(QStringLiteral("open the customer editor"), customer, NAN, true);
        add(QStringLiteral("open the follow-up editor"), follow, NAN, true);
    }

    // The customer editor's duplicate warning: the keys of every customer
    // are read in a thread of their own while the window stays free (its
    // longest pause meanwhile is measured); then each keystroke of a name
    // and of a telephone number runs one check and paints the list.
    void duplicateWarning()
    {
        TFrm_CustomManage *m = Frm_CustomManage;
        // The name and telephone of record 1 are typed into the editor opened on record 0, so the
        // check finds a real duplicate other than the customer being edited.
        m->Ado_CustomInfo->setRecNo(1);
        const QString name = m->Ado_CustomInfo->fieldText(QStringLiteral("CustomName"));
        const QString tel = m->Ado_CustomInfo->fieldText(QStringLiteral("Tel"));
        m->Ado_CustomInfo->setRecNo(0); // a customer other than the one whose entry is typed
        std::vector<double> loads, pauses, keystrokes;
        int listed = 0, keys = 0;
        for (int r = 0; r < std::min(m_o.runs, 3); ++r) {
            whenUp<TFrm_CustomInfo>([&](TFrm_CustomInfo *e) {
                QElapsedTimer clock, tick;
                clock.start();
                tick.start();
                double longest = 0;
                // Waits for the keys while events are handled, at most 30 s, and stops early when
                // the loader has finished without an index. The longest gap between two turns is
                // the longest the window stayed unresponsive; the 0.5 ms sleep leaves room for the
                // loader.
                while (!e->duplicateKeysReady() && clock.elapsed() < 30000
                       && !(e->duplicateLoader() && e->duplicateLoader()->isFinished()
                            && !e->duplicateLoader()->index())) {
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                    longest = std::max(longest, elapsedMs(tick));
                    tick.restart();
                    QThread::usleep(500);
                }
                if (!e->duplicateKeysReady())
                    complain(QStringLiteral("the duplicate keys were not read"));
                loads.push_back(e->duplicateLoader()->elapsedMs());
                pauses.push_back(longest);
                // Each prefix is a keystroke: a name of 12 characters gives 12 checks, each timed
                // with its list painted.
                auto type = [&](QLineEdit *field, const QString &text) {
                    for (int i = 1; i <= text.size(); ++i) {
                        field->setText(text.left(i));
                        emit field->textEdited(field->text());
                        QElapsedTimer one;
                        one.start();
                        e->CheckDuplicates();
                        e->RzLst_Duplicate->grab();
                        keystrokes.push_back(elapsedMs(one));
                        listed = std::max(listed, int(e->RzLst_Duplicate->listed().size()));
                    }
                };
                type(e->RzDBEdit3, name);
                type(e->RzDBEdit6, tel);
                // The key count in the label is the last run's, name and telephone together.
                keys = int(name.size() + tel.size());
                e->close();
            });
            // The double click opens the editor modally; the handler above runs inside it and
            // closes it.
            m->DBGridEh1DblClick();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        add(QStringLiteral("duplicate keys of %1 customers (background)").arg(m->Ado_CustomInfo->recordCount()), loads,
            NAN, false);
        // The pause and the keystrokes are judged against 50 ms instead of 100.
        add(QStringLiteral("customer editor: longest pause while keys load"), pauses, NAN, true, 2.0, 50);
        double sum = 0;
        for (double k : keystrokes)
            sum += k;
        // The mean over every keystroke of every run; one value, so its median is itself.
        add(QStringLiteral("duplicate check per keystroke, mean (%1 keys, %2 listed)").arg(keys).arg(listed),
            {keystrokes.empty() ? NAN : sum / double(keystrokes.size())}, NAN, true, 2.0, 50);
        std::sort(keystrokes.begin(), keystrokes.end());
        // The slowest single keystroke of all runs, found by sorting.
        add(QStringLiteral("duplicate check: slowest keystroke"), {keystrokes.empty() ? NAN : keystrokes.back()}, NAN,
            true, 2.0, 50);
    }

    void saveFollowUp()
    {
        TFrm_CustomManage *m = Frm_CustomManage;
        std::vector<double> times;
        for (int r = 0; r < m_o.runs; ++r) {
            double took = NAN;
            // The handler sets the topic, saves, waits for the follow-up list and paints it; the
            // time runs from the save click to that paint.
            whenUp<TFrm_CustomFollow>([&](TFrm_CustomFollow *e) {
                e->RzEd_Topic->setText(QStringLiteral("性能测试的跟进"));
                QElapsedTimer clock;
                clock.start();
                e->RzBit_Save->click();
                waitUntilLoaded(Frm_CustomManage->ADO_YWLink);
                paint(Frm_CustomManage->DBGridEh2);
                took = elapsedMs(clock);
            });
            // The add button opens the editor modally; the handler above runs inside that loop.
            m->RzBit_AddClick();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            times.push_back(took);
        }
        // Floor: the same insert and the list's select, by the thinnest means.
        std::vector<double> floors;
        // The insert the editor would make for the heaviest customer, with the editor's
        // placeholder values. The floor's inserts are real, so they add rows to the database the
        // program uses.
        const QString insert =
            QStringLiteral(
                "Insert into "
                "T_CustomFollow(CustomCode,FollowDate,FollowTopic,FollowMan,FollowStyle,Customer,FollowRemark,"
                "OperMan,InputDate) values(%1,'2026-12-13','性能测试的跟进','-选择业务员-','-选择方式-','','',"
                "'系统管理员','2026-12-13 10:00:00')")
                .arg(QuotedStr(m_heavy));
        // In team mode through the server; in file mode the insert on a connection of its own plus
        // the list's select by floorOf.
        if (m_team.on()) {
            for (int r = 0; r < m_o.runs; ++r)
                floors.push_back(pgWriteFloor(m_team.pg, insert, {}) + selectFloor(m->ADO_YWLink->sql()));
        } else {
            sqlite3 *h = nullptr;
            sqlite3_open_v2(QFile::encodeName(m_db).constData(), &h, SQLITE_OPEN_READWRITE, nullptr);
            const QByteArray text = insert.toUtf8();
            for (int r = 0; r < m_o.runs; ++r) {
                QElapsedTimer clock;
                clock.start();
                sqlite3_exec(h, text.constData(), nullptr, nullptr, nullptr);
                const double write = elapsedMs(clock);
                floors.push_back(write + floorOf(m_db, m->ADO_YWLink->sql(), 1));
            }
            sqlite3_close(h);
        }
        add(QStringLiteral("save a follow-up (list of %1 re-run)").arg(m->ADO_YWLink->recordCount()), times,
            median(floors), true);
    }

    // Every page of the statistics window over this year: the statement, the
    // table and the chart, painted.
    void statistics()
    {
        // A child of the main window, so it closes and is deleted with it.
        auto *w = new TFrm_Statistics(m_program.crm.get());
        w->show();
        // The period is chosen once for every page and view.
        w->RzCmb_Period->setCurrentIndex(int(stats::Period::Year));
        for (StatPage *page : {w->Page_Sales, w->Page_Quote, w->Page_Activity, w->Page_Custom}) {
            w->RzPageCtr_Stat->setCurrentWidget(page);
            for (int v = 0; v < page->cmb_View->count(); ++v) {
                // Each view is its own measurement, so in team mode a refused view skips only that
                // row.
                markFailures(); // each page stands on its own
                page->cmb_View->setCurrentIndex(v);
                std::vector<double> times, floors;
                for (int r = 0; r < m_o.runs; ++r) {
                    QElapsedTimer clock;
                    clock.start();
                    w->RefreshPage();
                    page->grab();
                    times.push_back(elapsedMs(clock));
                    floors.push_back(selectFloor(page->rows->sql(), page->rows->params()));
                }
                // Indexed by page->view(), which must stay within these 13 names, in the order of
                // the views' enumeration.
                static const char *const names[] = {
                    "sales by month",        "sales by salesman", "sales by product",    "sales by industry",
                    "sales by province",     "quotes to trades",  "follow-ups per week", "visits, complaints by month",
                    "customers by industry", "customers by type", "customers by source", "customers by province",
                    "new customers by month"};
                // Ratio 0 shows the floor without judging it, and the time limit is 300 ms instead
                // of 100.
                add(QStringLiteral("statistics, this year: %1 (%2 rows)")
                        .arg(QLatin1String(names[int(page->view())]))
                        .arg(page->rows->recordCount()),
                    // The floor is shown beside it; drawing the chart is most
                    // of the time on small results, so no ratio is judged.
                    times, median(floors), true, 0, 300);
            }
        }
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The reminder list: its window with the first screen of each list, and
    // every row of them.
    void reminders()
    {
        std::vector<double> first, full, floors;
        int rows = 0;
        for (int r = 0; r < m_o.runs; ++r) {
            QElapsedTimer clock;
            clock.start();
            // Asked before opening: a list without entries would time nothing, so the step then
            // records a failure and adds no rows.
            const bool any = TFrm_Remind::HasEntries();
            m_program.crm->N_RemindClick();
            auto *w = m_program.crm->findChild<TFrm_Remind *>();
            // The window is looked up among the main window's children after the menu click has
            // made it.
            if (!any || !w) {
                complain(QStringLiteral("the reminder list has no entries"));
                return;
            }
            w->grab();
            first.push_back(elapsedMs(clock));
            // Each of the three lists is waited for before all of them are painted.
            for (RecordSet *set : {w->Ado_Tell, w->Ado_Follow, w->Ado_Birth})
                waitUntilLoaded(set);
            w->grab();
            full.push_back(elapsedMs(clock));
            double floor = 0;
            rows = 0;
            for (RecordSet *set : {w->Ado_Tell, w->Ado_Follow, w->Ado_Birth}) {
                // The floor is the sum of the three lists' selects, with their parameters; rows
                // counts all three lists.
                floor += selectFloor(set->sql(), set->params());
                rows += set->recordCount();
            }
            floors.push_back(floor);
            w->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        add(QStringLiteral("reminder list: opened, first screens"), first, NAN, true);
        add(QStringLiteral("reminder list: all %1 entries").arg(rows), full, median(floors), false);
    }

    void backup()
    {
        // The backups go inside the program's temporary folder, removed with it at the end.
        const QString folder = m_folder + QStringLiteral("backupData");
        QDir().mkpath(folder);
        if (m_team.on()) {
            backupServer(folder);
            return;
        }
        std::vector<double> times, vacuums;
        for (int r = 0; r < std::min(m_o.runs, 3); ++r) {
            // Floor: VACUUM INTO alone, which is all the backup runs.
            QElapsedTimer clock;
            sqlite3 *h = nullptr;
            sqlite3_open_v2(QFile::encodeName(m_db).constData(), &h, SQLITE_OPEN_READWRITE, nullptr);
            // Removed before and after, so every run writes a new file.
            QFile::remove(folder + QStringLiteral("/floor.mdb"));
            clock.start();
            vacuumInto(h, folder + QStringLiteral("/floor.mdb"));
            vacuums.push_back(elapsedMs(clock));
            sqlite3_close(h);
            QFile::remove(folder + QStringLiteral("/floor.mdb"));

            clock.restart();
            // Each run writes to the same name.
            if (!BackupDatabase(m_db, folder + QStringLiteral("/2026-12-13_120000.mdb")))
                complain(QStringLiteral("the backup failed"));
            times.push_back(elapsedMs(clock));
        }
        // Judged against 1.5 times the floor instead of 2.
        add(QStringLiteral("backup (compacted copy of %1 MB)").arg(QFileInfo(m_db).size() / 1048576), times,
            median(vacuums), false, 1.5);
    }

    // Team mode's backup, as the window runs it (a connection of its own and
    // a snapshot of the server into a new file).  Floor: the same rows
    // streamed with COPY into a file of the same schema.
    void backupServer(const QString &folder)
    {
        const QString target = folder + QStringLiteral("/2026-12-13_120000.mdb");
        std::vector<double> times, floors;
        for (int r = 0; r < std::min(m_o.runs, 3); ++r) {
            // The floor's file is removed before the program's snapshot, and the target too, so
            // the snapshot always makes a new file.
            floors.push_back(snapshotFloor(m_team.pg, folder + QStringLiteral("/floor.mdb")));
            QFile::remove(folder + QStringLiteral("/floor.mdb"));
            QFile::remove(target);
            QElapsedTimer clock;
            clock.start();
            {
                // The braces close the connection inside the timed span, so closing it counts
                // toward the backup.
                db::PrivateConnection server(m_team.connStr);
                SnapshotServer(server.db(), target);
            }
            times.push_back(elapsedMs(clock));
        }
        add(QStringLiteral("backup (server to a %1 MB file)").arg(QFileInfo(target).size() / 1048576), times,
            median(floors), false, 1.5);
    }

    // The backup and the restore driven through their window, opened from
    // the main window.  Floors: VACUUM INTO alone for the backup; for the
    // restore a plain file copy and an integrity check of the copy.
    void backupWindow()
    {
        const int runs = std::min(m_o.runs, 3);
        std::vector<double> backups, backupFloors, restores, restoreFloors;
        QStringList messages;
        // Every message is recorded and answered: Yes where the box offers it, Ok otherwise; the
        // recorded texts tell whether each click succeeded.
        ui_hooks::setMsgBoxHook([&](const MsgBoxCall &call) {
            messages << call.text;
            return call.buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
        });
        // The handler runs inside the window's modal loop and does every backup and restore before
        // closing it.
        whenUp<TFrm_BackUpRecover>([&](TFrm_BackUpRecover *w) {
            while (w->isBusy()) // the compaction on opening
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            const QString folder = w->RzEd_BackUpPath->text();
            QDir().mkpath(folder);
            QString backup;
            for (int r = 0; r < runs; ++r) {
                // The folder's backup files before the click, so the new one can be found after
                // it.
                const QStringList before = QDir(folder).entryList({QStringLiteral("2*.mdb")}, QDir::Files);
                messages.clear();
                QElapsedTimer clock;
                clock.start();
                w->RzBit_BackUP->click();
                backups.push_back(elapsedMs(clock));
                // Success is exactly one message, the window's success text.
                if (messages != QStringList{QStringLiteral("备份成功!!")})
                    complain(QStringLiteral("the backup through the window failed"));
                // Ends on the last listed file that is new, or, while none is chosen yet, on the
                // first file listed.
                for (const QString &f : QDir(folder).entryList({QStringLiteral("2*.mdb")}, QDir::Files))
                    if (!before.contains(f) || backup.isEmpty())
                        backup = folder + QLatin1Char('/') + f;

                const QString floorFile = folder + QStringLiteral("/floor.mdb");
                QFile::remove(floorFile);
                if (m_team.on()) {
                    backupFloors.push_back(snapshotFloor(m_team.pg, floorFile));
                } else {
                    sqlite3 *h = nullptr;
                    sqlite3_open_v2(QFile::encodeName(m_db).constData(), &h, SQLITE_OPEN_READWRITE, nullptr);
                    clock.restart();
                    vacuumInto(h, floorFile);
                    backupFloors.push_back(elapsedMs(clock));
                    sqlite3_close(h);
                }
                QFile::remove(floorFile);
            }
            // Every restore below reads the backup made last.
            w->RzEd_Recover->setText(backup);
            for (int r = 0; r < runs; ++r) {
                messages.clear();
                QElapsedTimer clock;
                clock.start();
                w->RzBit_Recover->click();
                restores.push_back(elapsedMs(clock));
                // The restore counts as successful when the second recorded message is the
                // window's success text.
                if (messages.value(1) != QStringLiteral("恢复成功!"))
                    complain(QStringLiteral("the restore through the window failed"));
                // Files whose names start "恢复前_" are removed after each restore, so they do not
                // pile up.
                for (const QString &f : QDir(folder).entryList({QStringLiteral("恢复前_*.mdb")}, QDir::Files))
                    QFile::remove(folder + QLatin1Char('/') + f);

                if (m_team.on()) {
                    // The server's rows kept in a file, then the backup's
                    // rows sent to it.
                    const QString kept = folder + QStringLiteral("/floor.mdb");
                    // The floor keeps the server's rows in a file and then sends the backup's rows
                    // to it, both by COPY.
                    restoreFloors.push_back(snapshotFloor(m_team.pg, kept) + uploadFloor(m_team.pg, backup));
                    QFile::remove(kept);
                    continue;
                }
                // The file-mode floor is a plain copy of the backup and SQLite's integrity check
                // on it.
                const QString copy = QFileInfo(m_db).absolutePath() + QStringLiteral("/floor-copy.mdb");
                QFile::remove(copy);
                clock.restart();
                QFile::copy(backup, copy);
                sqlite3 *h = nullptr;
                sqlite3_open_v2(QFile::encodeName(copy).constData(), &h, SQLITE_OPEN_READONLY, nullptr);
                sqlite3_exec(h, "PRAGMA integrity_check", nullptr, nullptr, nullptr);
                sqlite3_close(h);
                restoreFloors.push_back(elapsedMs(clock));
                QFile::remove(copy);
            }
            w->close();
        });
        // The menu click opens the window modally; the handler above does all the work before that
        // call returns.
        m_program.crm->mniN_BackDataClick();
        // The run's default hook is back, so later messages count as unexpected again.
        ui_hooks::setMsgBoxHook(unexpectedMessage);
        qint64 mb = QFileInfo(m_db).size() / 1048576;
        if (m_team.on()) {
            const QString folder = m_folder + QStringLiteral("backupData");
            // In team mode the size is the newest backup file's, since the program's folder holds
            // no server data; QDir::Time puts the newest first.
            const QFileInfoList made = QDir(folder).entryInfoList({QStringLiteral("2*.mdb")}, QDir::Files, QDir::Time);
            mb = made.isEmpty() ? 0 : made.first().size() / 1048576;
        }
        add(QStringLiteral("backup through its window (%1 MB)").arg(mb), backups, median(backupFloors), false, 1.5);
        add(QStringLiteral("restore through its window (%1 MB, checked)").arg(mb), restores, median(restoreFloors),
            false, 2.0);
    }

    // The whole customer list to a workbook, as the grid's export writes it;
    // the floor is libxlsxwriter writing the same cells from memory alone.
    void exportList()
    {
        TFrm_CustomManage *m = Frm_CustomManage;
        // The list is replaced by every customer and every row is fetched before timing, so only
        // the writing is measured.
        m->Ado_CustomInfo->close();
        m->Ado_CustomInfo->setSql(QStringLiteral("select * from T_CustomInfo"));
        m->Ado_CustomInfo->open();
        m->Ado_CustomInfo->fetchAll();
        // The columns the grid shows, the same ones the floor writes.
        const QList<ExportColumn> columns = VisibleExportColumns(m->DBGridEh1);
        const QString file = m_folder + QStringLiteral("客户列表.xlsx");
        std::vector<double> times, floors;
        for (int r = 0; r < std::min(m_o.runs, 3); ++r) {
            QFile::remove(file);
            QElapsedTimer clock;
            clock.start();
            if (!ExportList(m, *m->Ado_CustomInfo, columns, file, QStringLiteral("客户列表")))
                complain(QStringLiteral("the export stopped"));
            times.push_back(elapsedMs(clock));
            // The floor is taken after each run from the same rows and columns.
            floors.push_back(xlsxFloor(*m->Ado_CustomInfo, columns, m_folder + QStringLiteral("floor.xlsx")));
        }
        QFile::remove(file);
        add(QStringLiteral("export %1 customers to .xlsx").arg(m->Ado_CustomInfo->recordCount()), times, median(floors),
            false, 1.5);
    }

    // The same cells, taken out of the list beforehand (strings in one
    // buffer, numbers as numbers), written with libxlsxwriter alone.
    static double xlsxFloor(RecordSet &set, const QList<ExportColumn> &columns, const QString &file)
    {
        // Every cell is gathered before the clock starts, so the floor times the writing alone.
        const RowStore &store = set.store();
        std::vector<int> cols;
        for (const ExportColumn &c : columns)
            cols.push_back(store.columnIndex(c.field));
        std::string text;
        // One entry per cell, row by row: an offset into text for a string, kNumber for the next
        // value in numbers, or kNone for an empty cell.
        std::vector<size_t> at; // per cell: offset into text, kNumber, or kNone
        constexpr size_t kNone = SIZE_MAX, kNumber = SIZE_MAX - 1;
        std::vector<double> numbers;
        for (int i = 0; i < set.recordCount(); ++i) {
            const int row = set.storeRow(i);
            for (int c : cols) {
                // A column the store does not have (index below 0) counts as null, an empty cell.
                const RowStore::CellType t = c < 0 ? RowStore::Null : store.type(row, c);
                if (t == RowStore::Integer || t == RowStore::Float) {
                    at.push_back(kNumber);
                    numbers.push_back(store.value(row, c).toDouble());
                } else if (t == RowStore::Text && !store.raw(row, c).empty()) {
                    at.push_back(text.size());
                    text.append(store.raw(row, c));
                    text.push_back('\0');
                } else {
                    at.push_back(kNone);
                }
            }
        }
        QFile::remove(file);
        QElapsedTimer clock;
        clock.start();
        lxw_workbook_options options = {};
        // Constant-memory mode writes each row to a temporary file as it goes, so rows must come
        // in increasing order, as the loop below writes them.
        options.constant_memory = LXW_TRUE;
        QByteArray tmpdir = QFile::encodeName(QDir::tempPath());
        // tmpdir holds the bytes the options point to, and it lives until the function returns,
        // after the workbook is closed.
        options.tmpdir = tmpdir.data();
        lxw_workbook *book = workbook_new_opt(QFile::encodeName(file).constData(), &options);
        lxw_worksheet *sheet = workbook_add_worksheet(book, "floor");
        lxw_format *bold = workbook_add_format(book);
        format_set_bold(bold);
        for (int c = 0; c < columns.size(); ++c) {
            // A width in pixels over 7 gives Excel characters: 140 px becomes 20.
            worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), columns[c].widthPx / 7.0, nullptr);
            worksheet_write_string(sheet, 0, lxw_col_t(c), columns[c].title.toUtf8().constData(), bold);
        }
        worksheet_freeze_panes(sheet, 1, 0);
        size_t cell = 0, number = 0;
        const size_t width = cols.size();
        // The width check avoids dividing by zero when no column is visible; data starts at row 1
        // under the bold header that row 0 holds and the frozen pane keeps.
        for (size_t r = 0; width && r < at.size() / width; ++r)
            for (size_t c = 0; c < width; ++c, ++cell) {
                if (at[cell] == kNumber)
                    worksheet_write_number(sheet, lxw_row_t(r + 1), lxw_col_t(c), numbers[number++], nullptr);
                else if (at[cell] != kNone)
                    worksheet_write_string(sheet, lxw_row_t(r + 1), lxw_col_t(c), text.data() + at[cell], nullptr);
            }
        // Closing writes the file, so it is inside the timed span.
        workbook_close(book);
        const double ms = elapsedMs(clock);
        QFile::remove(file);
        return ms;
    }

    // 10,000 customers from a CSV file, as the wizard imports them (codes
    // that exist skipped, look-alikes skipped and listed); removed again
    // after each run.
    void importCustomers()
    {
        const int count = 10000;
        const QString file = m_folder + QStringLiteral("导入客户.csv");
        {
            QFile out(file);
            out.open(QIODevice::WriteOnly);
            // UTF-8 with a byte order mark and CRLF rows, headed by the columns the wizard maps.
            QByteArray csv = "\xEF\xBB\xBF客户编号,客户名称,联系电话,手机,客户地址,所属行业,客户类型,所属省份\r\n";
            for (int i = 0; i < count; ++i) {
                const QByteArray n = QByteArray::number(i);
                // Even rows carry a code "IMP" and their number (i = 4 gives IMP4); odd rows leave
                // the code empty. Telephone and mobile numbers are padded from i, so row 4 has
                // 0755-80000004.
                csv += (i % 2 ? QByteArray() : "IMP" + n) + ",\"导入测试客户" + n + "有限公司\",0755-8"
                       + n.rightJustified(7, '0') + ",139" + n.rightJustified(8, '0') + ",\"深圳市南山区科技园" + n
                       + "号\",制造业,普通客户,广东\r\n";
            }
            out.write(csv);
        }
        // sConnStr is the program's connection string, file or server.
        const QString connStr = sConnStr;
        std::vector<double> times;
        for (int r = 0; r < std::min(m_o.runs, 3); ++r) {
            // The largest ID before the run; everything above it is removed after the run, so each
            // run meets the same database.
            const qint64 before = [&] {
                db::PrivateConnection c(connStr);
                QSqlQuery q = db::exec(c.db(), QStringLiteral("select max(ID) from T_CustomInfo"));
                return q.next() ? q.value(0).toLongLong() : 0;
            }();
            QElapsedTimer clock;
            clock.start();
            // Reading the file runs under the program's long-work progress and is timed too.
            QVector<TableRow> rows = LongWork::run(Frm_CustomManage, QStringLiteral("正在读取文件……"),
                                                   [&](WorkControl &) { return ReadTable(file); });
            QStringList mapping;
            // Each header cell is mapped to a field the way the wizard maps it automatically; the
            // header row is then removed.
            for (const QString &title : rows.value(0).cells)
                mapping << AutoMappedField(title);
            rows.removeFirst();
            CustomerImportOptions options;
            options.skipLookAlike = true;
            CustomerImportResult result;
            {
                LongWork::Options progress;
                progress.total = int(rows.size());
                progress.cancellable = true;
                // Runs the import with progress, cancellable; the callback passes the count done
                // on to the progress.
                result = LongWork::run(
                    Frm_CustomManage, QStringLiteral("正在导入"),
                    [&](WorkControl &work) {
                        return ImportCustomers(connStr, rows, mapping, options,
                                               [&](int done, int) { return work.step(done); });
                    },
                    progress);
            }
            times.push_back(elapsedMs(clock));
            // Every row must be inserted or skipped: 10,000 in total.
            if (result.inserted + result.skipped != count)
                complain(QStringLiteral("%1 of %2 customers imported").arg(result.inserted).arg(count));
            RunSQL(connStr, QStringLiteral("delete from T_CustomInfo where ID>?"), {before});
        }
        QFile::remove(file);
        // No floor: the row is judged only against its own 2000 ms budget.
        Result result{QStringLiteral("import %1 customers from .csv").arg(count), median(times), NAN, false};
        result.budgetMs = 2000;
        results.push_back(result);
    }

    // Start-up as a user meets it: a fresh process each run (this program
    // again, in its probe mode, which follows app/main.cpp step by step).
    // The clock is taken here before the process is started; the probe
    // reports on the same monotonic clock.
    void freshStart()
    {
        std::vector<double> toLogin, toMain;
        for (int r = 0; r < m_o.runs; ++r) {
            // A fresh QProcess each run; its destructor ends the probe if it is still running.
            QProcess probe; // ended by its destructor if it is still running
            probe.setProgram(QCoreApplication::applicationFilePath());
            QStringList arguments{QStringLiteral("--start-probe"), m_folder};
            if (m_team.on())
                arguments << m_team.connStr;
            probe.setArguments(arguments);
            probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            // The start time is taken before start(), so the process's own creation counts toward
            // start-up.
            const qint64 started = monotonicNs();
            probe.start();
            // A probe that takes over 60 s, crashes or exits non-zero is killed, recorded, and its
            // run left out of the medians.
            if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
                probe.kill();
                probe.waitForFinished();
                complain(QStringLiteral("the start-up probe failed"));
                continue;
            }
            // The probe prints "probe", then the times the login window was painted, Enter was
            // pressed and the main window was painted, all on the monotonic clock.
            const QList<QByteArray> f = probe.readAllStandardOutput().trimmed().split(' ');
            if (f.size() != 4 || f[0] != "probe") {
                complain(QStringLiteral("the start-up probe said nothing useful"));
                continue;
            }
            // Started at 1,000,000,000 ns and login painted at 1,350,000,000 ns gives 350 ms; the
            // second time spans from Enter to the main window's paint, both the probe's own.
            toLogin.push_back(double(f[1].toLongLong() - started) / 1e6);
            toMain.push_back(double(f[3].toLongLong() - f[2].toLongLong()) / 1e6);
        }
        add(QStringLiteral("start-up: exec to the login window painted"), toLogin, NAN, true);
        add(QStringLiteral("start-up: login Enter to the main window painted"), toMain, NAN, true);
    }

    void quickQueryChinese()
    {
        // The same query as quickQuery, with Chinese text.
        Frm_CustomManage->RzEd_Query->setText(QStringLiteral("北京"));
        measureList(QStringLiteral("quick query \"北京\""), [](int) { Frm_CustomManage->RzBit_QueryClick(); });
    }

    // Name contains "科技" and a trade, picked in the dialog; timed from its
    // OK button.
    void moreQuery()
    {
        TFrm_CustomManage *m = Frm_CustomManage;
        std::vector<double> first, full, floors;
        for (int r = 0; r < m_o.runs; ++r) {
            QElapsedTimer clock;
            // The clock starts inside the dialog, right before its OK click, so filling in the
            // dialog is not timed.
            whenUp<TFrm_MoreQuery>([&](TFrm_MoreQuery *q) {
                q->RzEd_CustomName->setText(QStringLiteral("科技"));
                // Cycles the trade from the second entry: with five entries r = 0 to 3 picks 1 to
                // 4, and r = 4 picks 1 again. The max avoids a modulo by zero when the box has one
                // entry or none.
                q->RzCmb_SSHY->setCurrentIndex(1 + r % std::max(1, q->RzCmb_SSHY->count() - 1));
                clock.start();
                q->RzBitBtn1->click();
            });
            // Opens the dialog modally; the handler above fills it and clicks OK inside that loop.
            m->RzBit_MoreQueryClick();
            paint();
            first.push_back(elapsedMs(clock));
            waitUntilLoaded(m->Ado_CustomInfo);
            paint();
            full.push_back(elapsedMs(clock));
            floors.push_back(listFloor(m->Ado_CustomInfo->sql()));
        }
        add(QStringLiteral("multi-condition query: first screen"), first, NAN, true);
        add(QStringLiteral("multi-condition query: all %1 rows").arg(m->Ado_CustomInfo->recordCount()), full,
            median(floors), false);
        // Leaves the whole list loaded for the steps after it.
        reloadWholeList();
    }

    // Each detail tab, for the customer with the most records, until all its
    // rows are in and painted.
    void switchTabs()
    {
        TFrm_CustomManage *m = Frm_CustomManage;
        reloadWholeList();
        // Starts at tab 1 and ends at 0: the list is reloaded onto tab 0, so beginning with 0
        // would change nothing.
        const int order[] = {1, 2, 3, 4, 5, 0};
        std::vector<double> times[6], floors[6];
        for (int r = 0; r < m_o.runs; ++r)
            for (int t : order) {
                QElapsedTimer clock;
                clock.start();
                m->RzPageCtr_Info->setCurrentIndex(t);
                // Each tab's own query is waited for and its own grid painted.
                waitUntilLoaded(m->detailQuery(t));
                paint(detailGrid(t));
                times[t].push_back(elapsedMs(clock));
                floors[t].push_back(selectFloor(m->detailQuery(t)->sql()));
            }
        for (int t : order)
            add(QStringLiteral("detail tab %1 (%2 rows)")
                    .arg(QLatin1String(kRecordKinds[t]))
                    .arg(m->detailQuery(t)->recordCount()),
                times[t], median(floors[t]), true);
    }

    // tab must be 0 to 5, in the order of kRecordKinds and the detail tabs.
    DataGrid *detailGrid(int tab) const
    {
        TFrm_CustomManage *m = Frm_CustomManage;
        DataGrid *grids[6] = {m->DBGridEh2, m->DBGridEh3, m->DBGridEh4, m->DBGridEh5, m->DBGridEh6, m->DBGridEh7};
        return grids[tab];
    }

    // The find dialog (Ctrl+F) over every column of the customer list, for
    // text no customer holds: timed until "没有找到" is shown.
    void findNotFound()
    {
        TFrm_CustomManage *m = Frm_CustomManage;
        reloadWholeList();
        // The dialog opens once and serves every search below.
        m->DBGridEh1->openFindDialog();
        auto *dialog = qobject_cast<GridFindDialog *>(m->DBGridEh1->findDialog());
        for (const QString &needle : {QStringLiteral("华为"), QStringLiteral("zte")}) {
            std::vector<double> times;
            for (int r = 0; r < m_o.runs; ++r) {
                QElapsedTimer clock;
                double took = NAN;
                // The hook stops the clock when the not-found message appears and answers Ok; took
                // stays NAN if the message never comes.
                ui_hooks::setMsgBoxHook([&](const MsgBoxCall &call) {
                    if (call.text.startsWith(QStringLiteral("没有找到")))
                        took = elapsedMs(clock);
                    return QMessageBox::Ok;
                });
                dialog->ed_Find->setText(needle);
                clock.start();
                dialog->btn_FindNext->click();
                // The click returns only after the search, so took is set by then.
                times.push_back(took);
            }
            add(QStringLiteral("find \"%1\" in %2 customers: not found")
                    .arg(needle)
                    .arg(m->Ado_CustomInfo->recordCount()),
                times, NAN, true);
        }
        ui_hooks::setMsgBoxHook(unexpectedMessage);
        dialog->close();
    }

    void openRecordEditors()
    {
        TFrm_CustomManage *m = Frm_CustomManage;
        // Tabs 1 to 5; the follow-up editor on tab 0 was timed by openEditors.
        for (int t = 1; t < 6; ++t) {
            m->RzPageCtr_Info->setCurrentIndex(t);
            waitUntilLoaded(m->detailQuery(t));
            std::vector<double> times;
            for (int r = 0; r < m_o.runs; ++r)
                times.push_back(timeOpening<RecordEditor>([m] { m->RzBit_AddClick(); }));
            add(QStringLiteral("open the %1 editor").arg(QLatin1String(kRecordKinds[t])), times, NAN, true);
        }
        m->RzPageCtr_Info->setCurrentIndex(0);
        waitUntilLoaded(m->ADO_YWLink);
    }

    void openAdminWindows()
    {
        TFrm_CRM *crm = m_program.crm.get();
        // Each window with the menu call that opens it; timeOpening times each one from the call
        // until it is painted.
        struct {
            const char *name;
            std::function<double()> open;
        } windows[] = {
            {"operators", [&] { return timeOpening<TFrm_ManageUser>([crm] { crm->N_UserManageClick(); }); }},
            {"password change", [&] { return timeOpening<TFrm_ModiPassWord>([crm] { crm->N_ModiPassWordClick(); }); }},
            {"dictionary", [&] { return timeOpening<TFrm_DictSet>([crm] { crm->mniN_DictSetClick(); }); }},
            {"areas", [&] { return timeOpening<TFrm_AreaSet>([crm] { crm->N9Click(); }); }},
            {"backup and restore",
             [&] { return timeOpening<TFrm_BackUpRecover>([crm] { crm->mniN_BackDataClick(); }); }},
        };
        for (const auto &w : windows) {
            std::vector<double> times;
            for (int r = 0; r < m_o.runs; ++r)
                times.push_back(w.open());
            add(QStringLiteral("open the %1 window").arg(QLatin1String(w.name)), times, NAN, true);
        }
        // Back to the first customer with its follow-ups loaded, for the steps after it.
        waitUntilLoaded(Frm_CustomManage->Ado_CustomInfo);
        Frm_CustomManage->Ado_CustomInfo->setRecNo(0);
        waitUntilLoaded(Frm_CustomManage->ADO_YWLink);
    }

    // Saving a new record in the other five editors (the follow-up editor
    // above), to its list re-read and painted.  Floor: the editor's insert
    // and the list's select on SQLite alone.
    void saveRecords()
    {
        TFrm_CustomManage *m = Frm_CustomManage;
        for (int t = 1; t < 6; ++t) {
            m->RzPageCtr_Info->setCurrentIndex(t);
            RecordSet *list = m->detailQuery(t);
            waitUntilLoaded(list);
            std::vector<double> times, floors;
            for (int r = 0; r < m_o.runs; ++r) {
                double took = NAN;
                QString insert;
                // The handler fills the editor, keeps its insert statement for the floor, saves,
                // and waits until the list is re-read and painted.
                whenUp<RecordEditor>([&](RecordEditor *e) {
                    fillRecord(e);
                    // Taken before the save, so the floor runs exactly the statement the editor
                    // runs.
                    insert = e->InsertSQL();
                    QElapsedTimer clock;
                    clock.start();
                    e->RzBit_Save->click();
                    waitUntilLoaded(list);
                    paint(detailGrid(t));
                    took = elapsedMs(clock);
                });
                m->RzBit_AddClick();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                times.push_back(took);
                // The floor is the insert and the list's select, taken after each run; its inserts
                // add rows too.
                floors.push_back(writeFloor(insert, {}) + selectFloor(list->sql()));
            }
            add(QStringLiteral("save a %1 (list of %2 re-run)")
                    .arg(QLatin1String(kRecordKinds[t]))
                    .arg(list->recordCount()),
                times, median(floors), true);
        }
        m->RzPageCtr_Info->setCurrentIndex(0);
        waitUntilLoaded(m->ADO_YWLink);
    }

    // Sets one field per editor kind: a text for some, the second entry of the goods box for
    // others. An editor of any other kind is left as it is.
    static void fillRecord(RecordEditor *e)
    {
        const QString text = QStringLiteral("性能测试");
        if (auto *w = qobject_cast<TFrm_CustomLinkMan *>(e))
            w->RzEd_LinkMan->setText(text);
        else if (auto *w = qobject_cast<TFrm_GoodsPrice *>(e))
            w->RzCmb_Goods->setCurrentIndex(1);
        else if (auto *w = qobject_cast<TFrm_TradeRecord *>(e))
            w->RzCmb_Goods->setCurrentIndex(1);
        else if (auto *w = qobject_cast<TFrm_SeffAfter *>(e))
            w->RzEd_Topic->setText(text);
        else if (auto *w = qobject_cast<TFrm_CustomTell *>(e))
            w->RzEd_Topic->setText(text);
        else if (auto *w = qobject_cast<TFrm_CustomFollow *>(e))
            w->RzEd_Topic->setText(text);
    }

    // A statement on SQLite alone, on a connection set up as the program's.
    double writeFloor(const QString &sql, const QVariantList &params)
    {
        // In team mode the statement runs once through libpq.
        if (m_team.on())
            return pgWriteFloor(m_team.pg, sql, params);
        sqlite3 *h = nullptr;
        sqlite3_open_v2(QFile::encodeName(m_db).constData(), &h, SQLITE_OPEN_READWRITE, nullptr);
        // The connection is set up as the program's so a statement calling Now() or cascading
        // behaves the same; opening and closing stay outside the time.
        setUpAsProgram(h);
        const double took = timeStatement(h, sql, params);
        sqlite3_close(h);
        return took;
    }

    // Times preparing, binding and stepping. Every parameter is bound as text; a failure is
    // recorded and the time still returned.
    static double timeStatement(sqlite3 *h, const QString &sql, const QVariantList &params)
    {
        QElapsedTimer clock;
        clock.start();
        sqlite3_stmt *s = nullptr;
        const QByteArray text = sql.toUtf8();
        std::vector<QByteArray> values;
        bool ok = sqlite3_prepare_v2(h, text.constData(), text.size(), &s, nullptr) == SQLITE_OK;
        for (int i = 0; ok && i < params.size(); ++i) {
            values.push_back(params[i].toString().toUtf8());
            ok = sqlite3_bind_text(s, i + 1, values.back().constData(), values.back().size(), SQLITE_TRANSIENT)
                 == SQLITE_OK;
        }
        ok = ok && sqlite3_step(s) == SQLITE_DONE;
        sqlite3_finalize(s);
        if (!ok)
            complain(QStringLiteral("floor statement failed: ") + QString::fromUtf8(sqlite3_errmsg(h)));
        return elapsedMs(clock);
    }

    // A change of the first customer through its editor, timed from "保存"
    // until the list's first screen is painted with that customer current
    // (the list re-runs and stands on its first row).  Floor for the whole
    // list: the update and the list's statements on SQLite alone.
    void saveCustomer()
    {
        TFrm_CustomManage *m = Frm_CustomManage;
        reloadWholeList();
        // The ID of the first customer after the reload, the one the editor opens on.
        QString id = m->Ado_CustomInfo->fieldText(QStringLiteral("ID"));
        std::vector<double> first, full, floors;
        PaintWatch watch(m->DBGridEh1);
        for (int r = 0; r < m_o.runs; ++r) {
            // In team mode the list may stand on another customer after each save, so the ID is
            // taken again before each run.
            if (m_team.on()) // the customer the list stands on now (see below)
                id = m->Ado_CustomInfo->fieldText(QStringLiteral("ID"));
            QElapsedTimer clock;
            qint64 saved = 0;
            // A different telephone each run, 010-80000000 then 010-80000001, so every save
            // changes the row.
            const QString tel = QStringLiteral("010-%1").arg(80000000 + r);
            whenUp<TFrm_CustomInfo>([&](TFrm_CustomInfo *e) {
                e->RzDBEdit6->setText(tel);
                emit e->RzDBEdit6->textEdited(tel);
                // Reset right before the clock, so only a frame after the save click is taken.
                watch.reset();
                clock.start();
                saved = monotonicNs();
                e->RzBit_Save->click();
            });
            // The double click opens the editor modally; the handler above saves, and the call
            // returns once the editor closes.
            m->DBGridEh1DblClick();
            // The list as the event loop painted it once the editor closed;
            // painted here if the loop had no turn to.
            if (!watch.painted())
                paint();
            // The event loop's paint of the list is measured from the save click on the same
            // clock; when it did not paint, the paint done here is timed instead.
            first.push_back(watch.painted() ? double(watch.painted() - saved) / 1e6 : elapsedMs(clock));
            if (m_team.on()) {
                // The server keeps no stored order: a changed row moves, and
                // the list (no order of its own) stands on another customer.
                if (pgCount(m_team.pg, QStringLiteral("select count(*) from T_CustomInfo where ID=? and Tel=?"),
                            {id, tel})
                    != 1)
                    complain(QStringLiteral("the customer was not saved"));
                else if (m->Ado_CustomInfo->fieldText(QStringLiteral("ID")) != id && r == 0)
                    std::fprintf(stderr, "bench: team mode: after the save the list stands on another customer\n");
            } else if (m->Ado_CustomInfo->fieldText(QStringLiteral("ID")) != id
                       || m->Ado_CustomInfo->fieldText(QStringLiteral("Tel")) != tel) {
                complain(QStringLiteral("the saved customer is not the current one"));
            }
            waitUntilLoaded(m->Ado_CustomInfo);
            paint();
            full.push_back(elapsedMs(clock));
            // The floor is the update with the same values and the list's statements.
            floors.push_back(writeFloor(QStringLiteral("update T_CustomInfo set Tel=? where ID=?"), {tel, id})
                             + listFloor(m->Ado_CustomInfo->sql()));
        }
        add(QStringLiteral("save a customer: list's first screen"), first, NAN, true);
        add(QStringLiteral("save a customer: all %1 rows").arg(m->Ado_CustomInfo->recordCount()), full, median(floors),
            false);
    }

    // "删除客户" on the customer with the most records, once (it is gone
    // afterwards), timed until the list is painted again.  Floor: the same
    // cascade through the C API on an identical copy of the file.
    void deleteHeaviest()
    {
        TFrm_CustomManage *m = Frm_CustomManage;
        reloadWholeList();
        // After the reload the first customer is current: the one the generator loads most.
        const QString id = m->Ado_CustomInfo->fieldText(QStringLiteral("ID"));
        const QString code = m->sCurCustomCode;
        qint64 records = 0;
        double floor = NAN;
        if (m_team.on()) {
            // The records in the six detail tables, counted for the label only.
            for (const char *table : {"T_CustomFollow", "T_CustomLinkMan", "T_CustomGoodsOffer", "T_CustomBuyGoods",
                                      "T_CustomReturnCall", "T_CustomTell"})
                records += pgCount(
                    m_team.pg, QStringLiteral("select count(*) from %1 where CustomCode=?").arg(QLatin1String(table)),
                    {code});
            // The same cascade, undone: the customer stays for the program.
            // The program's delete meets rows that a rolled-back delete has
            // marked (and pays for looking that up), so the timed run is the
            // second, which meets them the same way.
            for (int run = 0; run < 2; ++run) {
                pgRun(m_team.pg, "begin");
                floor = pgWriteFloor(m_team.pg, QStringLiteral("delete from T_CustomInfo where ID=?"), {id});
                pgRun(m_team.pg, "rollback");
            }
        } else {
            sqlite3 *h = nullptr;
            sqlite3_open_v2(QFile::encodeName(m_db).constData(), &h, SQLITE_OPEN_READONLY, nullptr);
            for (const char *table : {"T_CustomFollow", "T_CustomLinkMan", "T_CustomGoodsOffer", "T_CustomBuyGoods",
                                      "T_CustomReturnCall", "T_CustomTell"}) {
                sqlite3_stmt *s = nullptr;
                const QByteArray sql =
                    QStringLiteral("select count(*) from %1 where CustomCode=?").arg(QLatin1String(table)).toUtf8();
                const QByteArray c = code.toUtf8();
                sqlite3_prepare_v2(h, sql.constData(), -1, &s, nullptr);
                sqlite3_bind_text(s, 1, c.constData(), c.size(), SQLITE_TRANSIENT);
                if (sqlite3_step(s) == SQLITE_ROW)
                    records += sqlite3_column_int64(s, 0);
                sqlite3_finalize(s);
            }
            sqlite3_close(h);
        }
        // Pending fetches end before the delete, so no background read overlaps the timed part.
        RecordSet::completePendingFetches();
        // The file-mode floor runs on a copy made before the program's delete, so both meet the
        // same rows.
        const QString copy = QFileInfo(m_db).absolutePath() + QStringLiteral("/floor-delete.mdb");
        if (!m_team.on()) {
            QFile::remove(copy);
            QFile::copy(m_db, copy);
        }

        bool waitCursor = false;
        // Whether the wait cursor is up is read when the list closes during the delete.
        const QMetaObject::Connection watch = QObject::connect(m->Ado_CustomInfo, &RecordSet::afterClose, [&] {
            waitCursor = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        });
        // Every question the delete asks is answered Yes.
        ui_hooks::setMsgBoxHook([](const MsgBoxCall &) { return QMessageBox::Yes; });
        QElapsedTimer clock;
        clock.start();
        m_program.crm->RzBitBtn2Click();
        paint();
        const double took = elapsedMs(clock);
        ui_hooks::setMsgBoxHook(unexpectedMessage);
        QObject::disconnect(watch);
        // The customer must be gone from the program's database afterwards.
        if (HasRecord(sConnStr, QStringLiteral("select ID from T_CustomInfo where ID=") + QuotedStr(id)))
            complain(QStringLiteral("the customer was not deleted"));

        if (!m_team.on()) {
            sqlite3 *h = nullptr;
            sqlite3_open_v2(QFile::encodeName(copy).constData(), &h, SQLITE_OPEN_READWRITE, nullptr);
            setUpAsProgram(h);
            // The floor is the same delete on the copy, cascading through the foreign keys.
            floor = timeStatement(h, QStringLiteral("delete from T_CustomInfo where ID=?"), {id});
            sqlite3_close(h);
            QFile::remove(copy);
        }
        // Timed once, since the customer is gone after it; judged against 1.5 times the floor.
        add(QStringLiteral("delete the customer with %1 records%2")
                .arg(records)
                .arg(waitCursor ? QStringLiteral(", wait cursor") : QStringLiteral(", NO wait cursor")),
            {took}, floor, false, 1.5);
    }

    Options m_o;
    QString m_folder;
    QString m_db;
    Team m_team;
    // Size of failures() at the last mark; entries beyond it belong to the running measurement.
    qsizetype m_failuresSeen = 0;
    // Size in bytes of the server's log at the last mark; 0 in file mode.
    qint64 m_logSeen = 0;
    // Code of the customer with the most records, set by detailReload and used by saveFollowUp.
    QString m_heavy;
    Program m_program;
};

// ---------------------------------------------------------------------------
// The start-up probe: the program's own start (app/main.cpp, step by step)
// in a process of its own.  It reports on the monotonic clock when the login
// window has been painted, when Enter was pressed in it, and when the main
// window has painted the first screen of the customer list.

class StartProbe : public QObject {
public:
    // A window's frame is painted one widget after another; the first event
    // that is not a paint marks its end.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A non-paint event ends a frame that was being painted. Once the login window's frame has
        // ended, Enter is posted rather than sent from inside the filter; once the main window's
        // has ended, the three times are printed and the process exits.
        const bool paint = event->type() == QEvent::Paint;
        if (!paint && m_state == LoginPainting) {
            m_loginPainted = monotonicNs();
            m_state = LoginUp;
            QTimer::singleShot(0, this, [this] { pressEnter(); });
        } else if (!paint && m_state == MainPainting) {
            const qint64 painted = monotonicNs();
            m_state = Done;
            std::printf("probe %lld %lld %lld\n", m_loginPainted, m_enter, painted);
            std::fflush(stdout);
            QTimer::singleShot(0, this, [] { QCoreApplication::exit(0); });
        }
        if (!paint || !watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        // The first paint of any widget in the login window starts its frame; the customer grid's
        // viewport starts the main window's frame only once the list holds rows.
        if (m_state == Starting && qobject_cast<TFrm_Login *>(w->window())) {
            m_login = w->window();
            m_state = LoginPainting;
        } else if (m_state == LoggingIn && Frm_CustomManage && w == Frm_CustomManage->DBGridEh1->view()->viewport()
                   && Frm_CustomManage->Ado_CustomInfo->recordCount() > 0) {
            m_state = MainPainting;
        }
        return false;
    }

private:
    void pressEnter()
    {
        // The key goes to the login window's focused widget, or to the window itself when none has
        // focus; nothing happens if the window is gone.
        QWidget *target = m_login && m_login->focusWidget() ? m_login->focusWidget() : m_login.data();
        if (!target)
            return;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        // State and time are set before the event is sent, so every paint that follows it is seen
        // in the LoggingIn state.
        m_state = LoggingIn;
        m_enter = monotonicNs();
        QApplication::sendEvent(target, &press);
    }

    // The states run in this order only: Starting, LoginPainting, LoginUp, LoggingIn,
    // MainPainting, Done.
    enum { Starting, LoginPainting, LoginUp, LoggingIn, MainPainting, Done } m_state = Starting;
    QPointer<QWidget> m_login;
    qint64 m_loginPainted = 0;
    qint64 m_enter = 0;
};

int startProbe(int argc, char **argv, const QString &folder, const QString &connStr)
{
    // SIGALRM's default action ends the process after 60 s, which the benchmark sees as a failed
    // probe.
    alarm(60); // a probe that hangs does not outlive its run
    QApplication app(argc, argv);
    StartProbe probe;
    app.installEventFilter(&probe);
    // The filter is on before the program starts, so the login window's first paint is seen.
    InitApplication(app);

    Tfrm_DM dataModule;
    // Exit status 2 tells the benchmark that the database or the login could not be opened.
    if (!(connStr.isEmpty() ? dataModule.DataModuleCreate(folder) : dataModule.DataModuleCreate(folder, connStr)))
        return 2;
    TFrm_CRM mainWindow;
    if (!mainWindow.FormCreate())
        return 2;
    // The window fills the screen's available area before being shown maximized.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        mainWindow.setGeometry(screen->availableGeometry());
    mainWindow.showMaximized();
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    // The offscreen platform unless one was chosen, so the benchmark runs without a display;
    // platform plugin logging is turned off.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
    // Probe mode is detected before option parsing, from exactly two or three arguments after the
    // program name.
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--start-probe") == 0)
        return startProbe(argc, argv, QString::fromLocal8Bit(argv[2]),
                          argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString());
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"customers", "Customers in the database.", "N", "100000"});
    parser.addOption({"follows", "Follow-up records.", "M", "1000000"});
    parser.addOption({"others", "Records of each of the other five kinds.", "K", "100000"});
    parser.addOption({"seed", "Seed of the generated data.", "S", "20261213"});
    parser.addOption({"runs", "Runs per measurement (the median is shown).", "R", "5"});
    parser.addOption(
        {"cache", "Where generated databases are kept.", "DIR", QDir::tempPath() + QStringLiteral("/varoke-bench")});
    parser.addOption({"team", "Team mode: the same operations on a PostgreSQL server of the benchmark's own."});
    parser.process(arguments);
    Options o;
    o.customers = parser.value("customers").toInt();
    o.follows = parser.value("follows").toInt();
    o.others = parser.value("others").toInt();
    o.seed = parser.value("seed").toUInt();
    // At least one run, whatever was given.
    o.runs = std::max(1, parser.value("runs").toInt());
    o.cache = parser.value("cache");
    o.team = parser.isSet("team");

    // The data is generated in a child process: its page cache is not the
    // program's memory.
    if (const pid_t child = fork(); child == 0) {
        databaseFor(o);
        std::fflush(stdout);
        _exit(0);
    } else {
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return 1;
    }
    // The child has made the file, so this call finds it and returns its path at once.
    const QString source = databaseFor(o);

    QApplication app(argc, argv);
    InitApplication(app);
    // The program gets a temporary folder of its own with a Data folder in it, removed when the
    // benchmark ends.
    QTemporaryDir program(QDir::tempPath() + QStringLiteral("/varoke bench 程序-XXXXXX"));
    QDir(program.path()).mkpath(QStringLiteral("Data"));
    const QString db = program.path() + QStringLiteral("/Data/Kesh_CRM.mdb");
    // The program works on a copy, so the cached file stays as generated for later runs.
    QFile::copy(source, db);
    QFile(db).setPermissions(QFile::ReadOwner | QFile::WriteOwner);

    // From here on any message box nobody expects is answered and recorded.
    ui_hooks::setMsgBoxHook(unexpectedMessage);

    Team team;
    if (o.team) {
        // Stopped when the benchmark ends, however it ends (PgServer.h).
        PgServer *server = PgServer::instance();
        if (!server) {
            std::fprintf(stderr, "bench: no PostgreSQL server: %s\n", qPrintable(PgServer::why()));
            return 1;
        }
        // A new database on the benchmark's server, which is then prepared with the program's
        // schema and initial password.
        team.connStr = server->connStr(server->createDatabase());
        team.log = server->socketDir() + QStringLiteral("/server.log");
        try {
            db::PrivateConnection c(team.connStr);
            db::prepareServer(c.db(), HashPassword(QString::fromLatin1(kInitialPassword)));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "bench: the server cannot be prepared: %s\n", e.what());
            return 1;
        }
        const db::ServerSettings where = db::serverOfConnStr(team.connStr);
        const QByteArray host = where.host.toUtf8(), port = QByteArray::number(where.port),
                         name = where.database.toUtf8(), user = where.user.toUtf8();
        // The floors' own connection, with the same server, database and user and the reader
        // options.
        const char *keys[] = {"host", "port", "dbname", "user", "options", nullptr};
        const char *values[] = {host.constData(), port.constData(), name.constData(),
                                user.constData(), kReaderOptions,   nullptr};
        team.pg = PQconnectdbParams(keys, values, 0);
        if (PQstatus(team.pg) != CONNECTION_OK) {
            std::fprintf(stderr, "bench: %s\n", PQerrorMessage(team.pg));
            return 1;
        }
        const int v = PQserverVersion(team.pg);
        // libpq gives the version as one number: 160004 becomes 16.4.
        team.version = QStringLiteral("%1.%2").arg(v / 10000).arg(v % 10000);
    }
    // The floors' connection is closed when main returns, on every path after this.
    struct Finish {
        PGconn *pg;
        ~Finish() { PQfinish(pg); }
    } finishFloors{team.pg};

    // The first start on a database made before the date indexes builds them
    // (once); the timed start-ups below are the ones after it.  (A server
    // gets them when it is prepared.)
    if (!team.on()) {
        QElapsedTimer clock;
        clock.start();
        // The data module is destroyed at the end of this block, before the benchmark opens its
        // own.
        Tfrm_DM first;
        if (!first.DataModuleCreate(program.path() + QLatin1Char('/'))) {
            std::fprintf(stderr, "bench: the program cannot open its database\n");
            return 1;
        }
        std::printf("first start on this database (date indexes built once): %.0f ms\n", elapsedMs(clock));
    }

    // The folder passed with a trailing slash, as the program's data module expects.
    Bench bench(o, program.path() + QLatin1Char('/'), db, team);
    bench.run();

    std::printf(
        "\nVarokeCRM benchmark%s: %d customers, %d follow-ups, %d of each other record; seed %u; median of %d runs\n",
        team.on() ? ", team mode" : "", o.customers, o.follows, o.others, o.seed, o.runs);
    if (team.on())
        std::printf(
            "machine: %s, %d cores, Qt %s, SQLite %s, PostgreSQL %s (on this machine, Unix socket, fsync off)\n\n",
            qPrintable(QSysInfo::prettyProductName()), QThread::idealThreadCount(), qVersion(), sqlite3_libversion(),
            qPrintable(team.version));
    else
        std::printf("machine: %s, %d cores, Qt %s, SQLite %s\n\n", qPrintable(QSysInfo::prettyProductName()),
                    QThread::idealThreadCount(), qVersion(), sqlite3_libversion());
    std::printf("%-52s %10s %10s %7s  %s\n", "operation", "time ms", "floor ms", "ratio", "target");
    // Interactive rows count against their time limits; data rows against their floor ratio or
    // budget.
    int interactiveOk = 0, interactiveAll = 0, dataOk = 0, dataAll = 0;
    for (const Result &r : bench.results) {
        // Skipped rows count in neither total; their reasons are listed below the table.
        if (!r.skipped.isEmpty()) {
            const QByteArray name = r.operation.toUtf8();
            std::printf("%-52s %10s %10s %7s  %s\n", name.constData(), "-", "-", "-", "SKIPPED in team mode (below)");
            continue;
        }
        QStringList verdicts;
        bool ok = true;
        if (r.interactive) {
            ++interactiveAll;
            // An interactive row is judged against its limit: 100 ms unless set lower or higher.
            const bool fast = r.ms < r.limitMs;
            interactiveOk += fast;
            ok = ok && fast;
            verdicts << QStringLiteral("<%1ms %2").arg(r.limitMs).arg(fast ? "ok" : "MISSED");
        }
        // Only the import sets a budget of its own: it must finish under 2000 ms.
        if (!std::isnan(r.budgetMs)) {
            ++dataAll;
            const bool fast = r.ms < r.budgetMs;
            dataOk += fast;
            verdicts << QStringLiteral("<%1ms %2").arg(r.budgetMs).arg(fast ? "ok" : "MISSED");
        }
        // No ratio without a positive floor.
        const double ratio = std::isnan(r.floor) || r.floor <= 0 ? NAN : r.ms / r.floor;
        if (!std::isnan(ratio) && r.limitRatio > 0 && r.floor < kSmallFloorMs) {
            // Building and painting a grid costs more than such a floor:
            // the 100 ms rule alone applies.
            if (!r.interactive) {
                // A non-interactive row with a small floor counts among the interactive ones: 150
                // ms against a 15 ms floor is judged MISSED under the 100 ms rule, not as a
                // tenfold ratio.
                ++interactiveAll;
                const bool fast = r.ms < 100;
                interactiveOk += fast;
                verdicts << (fast ? "<100ms ok (floor<20ms)" : "<100ms MISSED (floor<20ms)");
            }
        } else if (!std::isnan(ratio) && r.limitRatio > 0) {
            // A ratio up to the limit passes: 150 ms against a 60 ms floor is 2.5, MISSED under
            // the default 2.
            ++dataAll;
            const bool near = ratio <= r.limitRatio;
            dataOk += near;
            verdicts << QStringLiteral("<=%1x %2").arg(r.limitRatio).arg(near ? "ok" : "MISSED");
        }
        const QByteArray name = r.operation.toUtf8();
        std::printf("%-52s %10.1f %10s %7s  %s\n", name.constData(), r.ms,
                    std::isnan(r.floor) ? "-" : qPrintable(QString::number(r.floor, 'f', 1)),
                    std::isnan(ratio) ? "-" : qPrintable(QString::number(ratio, 'f', 2)),
                    qPrintable(verdicts.join(QStringLiteral(", "))));
    }
    // The peak of this process only; the data was generated in the child.
    const double peak = peakMemoryMB();
    std::printf("\npeak memory: %.0f MB (target < 300 MB)\n", peak);
    std::printf("summary: %d/%d operations under their limit (100 ms; statistics pages 300 ms); %d/%d data operations "
                "within their floor ratio or time; "
                "peak %.0f MB%s\n",
                interactiveOk, interactiveAll, dataOk, dataAll, peak, peak < 300 ? "" : " (over 300 MB)");
    // Skipped rows were shown without times; their reasons come last.
    for (const Result &r : bench.results)
        if (!r.skipped.isEmpty())
            std::printf("skipped in team mode: %s: %s\n", qPrintable(r.operation), qPrintable(r.skipped));
    return 0;
}
