// The reminder list: its entries and their order, the days setting, opening
// after the login, and a double click that lands on the customer.

#include "DM.h"
#include "GuiFixture.h"
#include "RecordSet.h"
#include "Routines.h"
#include "StatQueries.h"
#include "TestRegistry.h"
#include "Ut_CRM.h"
#include "Ut_CustomManage.h"
#include "Ut_Remind.h"

#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>

namespace {

// Formats today shifted by offset days as yyyy-MM-dd, the same form the fixture stores and the
// lists return, so expected values follow the clock; with today 2026-05-10, day(-31) gives
// "2026-04-09".
QString day(int offset)
{
    return QDate::currentDate().addDays(offset).toString("yyyy-MM-dd");
}

// Customers R1..R5 (R4 not in use) with follow-ups, complaints and contacts
// dated around today.
void addFixture(TestFolder &f)
{
    // All five customers share one trade; only R4 gets ifUse 0, which keeps it out of the
    // follow-up list while its contact still shows in the birthday list.
    for (const char *code : {"R1", "R2", "R3", "R4", "R5"})
        f.addCustomer(code, QString("客户") + code,
                      {{"ifUse", QString(code) == "R4" ? 0 : 1}, {"TradeName", "制造业"}});
    // R3 and R4 get no follow-up at all, so R3 is listed with empty LastFollow and IdleDays; R1 at
    // 31 days crosses the default 30 while R2 at exactly 30 does not.
    const char *follow = "insert into T_CustomFollow(CustomCode,FollowDate,FollowTopic) values(?,?,'电话')";
    f.exec(follow, {"R1", day(-31)});
    f.exec(follow, {"R2", day(-30)}); // exactly 30 days: not yet overdue
    f.exec(follow, {"R5", day(-100)});
    f.exec(follow, {"R5", QVariant()}); // an undated follow-up tells nothing
    // R1 has a DoDate but no DoResult and R2 a DoResult but no DoDate, and both are expected as
    // open; only R3, which has both, is expected as handled.
    const char *tell = "insert into T_CustomTell(CustomCode,TellDate,TellContent,DoResult,DoDate) values(?,?,?,?,?)";
    f.exec(tell, {"R2", day(-5), "发货慢", "已联系", QVariant()});
    f.exec(tell, {"R1", day(-20), "质量问题", QVariant(), day(-19)});
    f.exec(tell, {"R3", day(-40), "已处理", "换货", day(-38)});
    f.exec(tell, {"R5", QVariant(), "没有日期", QVariant(), QVariant()});
    const char *link = "insert into T_CustomLinkMan(CustomCode,linkMan,birthday,ifMainLink) values(?,?,?,?)";
    const QDate today = QDate::currentDate();
    // Gives a birth date in the given year on the month and day of today plus offset; 29 February
    // becomes the 28th because QDate(1975, 2, 29) is invalid and would format as an empty string.
    auto born = [&](int offset, int year) {
        const QDate d = today.addDays(offset);
        return QDate(year, d.month(), d.month() == 2 && d.day() == 29 ? 28 : d.day()).toString("yyyy-MM-dd");
    };
    // 王经理 falls 3 days ahead and 赵主任 today; 钱助理 is not a main contact and 孙总 at 8 days is past the
    // 7-day window, so neither is listed.
    f.exec(link, {"R1", "王经理", born(3, 1980), 1});
    f.exec(link, {"R2", "赵主任", born(0, 1975), 1});
    f.exec(link, {"R3", "钱助理", born(0, 1990), 0}); // not a main contact
    f.exec(link, {"R5", "孙总", born(8, 1970), 1});   // too far ahead
    f.exec(link, {"R4", "李总", born(7, 1985), 1});
}

// Loads every row before reading the field, so the comparison covers the whole result.
QStringList column(RecordSet *set, const QString &field)
{
    set->fetchAll();
    return fieldValues(set, field);
}

} // namespace

// Runs once per storage row from initTestCase_data; init rebuilds the session and fixture for each
// case, so no case sees another's rows or days setting.
class TestRemind : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session;
    // Scripts answers to message boxes with answer() and reports them through seen() and calls()
    // as "title|text".
    std::unique_ptr<BoxRecorder> boxes;
    // Lives as long as the test object, so the settings path set in initTestCase stays valid for
    // every case.
    QTemporaryDir settingsDir;

private slots:
    // Every case runs on the database file and on a server (team mode).
    void initTestCase_data() { addStorageRows(); }
    // Must run before any QSettings object is made, so that saving the days setting writes under
    // the temporary directory.
    void initTestCase()
    {
        // The days setting of the tests stays out of the user's own settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    }
    void init()
    {
        // Removing the saved file restores the default of 30 days at the start of each case;
        // without it a value from daysSettingChangesTheListAndIsKept would carry over.
        QFile::remove(settingsDir.filePath("Varoke/VarokeCRM.conf"));
        session = std::make_unique<Session>(QStringLiteral("测试员"), storageOfGlobalRow());
        boxes = std::make_unique<BoxRecorder>();
        addFixture(session->folder);
    }
    // Boxes go before the session, in reverse of how init made them.
    void cleanup()
    {
        boxes.reset();
        session.reset();
    }

    void entriesAndTheirOrder()
    {
        QCOMPARE(TFrm_Remind::FollowDays(), 30);
        auto *w = new TFrm_Remind;
        w->show();
        // Open complaints oldest first, the undated one last; handled ones not listed.
        QCOMPARE(column(w->Ado_Tell, "CustomCode"), (QStringList{"R1", "R2", "R5"}));
        // Customers in use without a follow-up in 30 days, in entry order.
        QCOMPARE(column(w->Ado_Follow, "CustomCode"), (QStringList{"R1", "R3", "R5"}));
        // The empty middle entry is R3, which never had a follow-up; R5's undated follow-up is
        // ignored, so its last one stays 100 days back.
        QCOMPARE(column(w->Ado_Follow, "LastFollow"), (QStringList{day(-31), "", day(-100)}));
        QCOMPARE(column(w->Ado_Follow, "IdleDays"), (QStringList{"31", "", "100"}));
        // Main contacts with a birthday today to 7 days ahead, soonest first.
        QCOMPARE(column(w->Ado_Birth, "linkMan"), (QStringList{"赵主任", "王经理", "李总"}));
        // DaysLeft counts from today, so the window runs from 0 to 7 inclusive, and BirthdayOn is
        // this year's date of the birthday.
        QCOMPARE(column(w->Ado_Birth, "DaysLeft"), (QStringList{"0", "3", "7"}));
        QCOMPARE(column(w->Ado_Birth, "BirthdayOn"), (QStringList{day(0), day(3), day(7)}));
        // Each tab title carries the row count of its list in brackets.
        QCOMPARE(w->RzPageCtr_Remind->tabText(0), QString("未处理的投诉 (3)"));
        QCOMPARE(w->RzPageCtr_Remind->tabText(1), QString("久未跟进的客户 (3)"));
        QCOMPARE(w->RzPageCtr_Remind->tabText(2), QString("近7天过生日的主要联系人 (3)"));
        w->close();
    }

    void daysSettingChangesTheListAndIsKept()
    {
        auto *w = new TFrm_Remind;
        w->show();
        QCOMPARE(w->RzEd_Days->text(), QString("30"));
        // At 10 days R2's 30-day-old follow-up becomes overdue and is added in entry order; R4
        // stays out because it is not in use.
        w->RzEd_Days->setText("10");
        QTest::keyClick(w->RzEd_Days, Qt::Key_Return);
        QCOMPARE(column(w->Ado_Follow, "CustomCode"), (QStringList{"R1", "R2", "R3", "R5"}));
        QCOMPARE(TFrm_Remind::FollowDays(), 10);
        w->close();
        // Runs pending deferred deletions so the first window is gone before a new one reads the
        // saved setting.
        flushDeletes();

        auto *again = new TFrm_Remind;
        again->show();
        QCOMPARE(again->RzEd_Days->text(), QString("10"));
        // Not a number of days: said so, the setting stays.
        again->RzEd_Days->setText("");
        // The answer is queued before the key press because the message box opens during it.
        boxes->answer(QMessageBox::Ok);
        QTest::keyClick(again->RzEd_Days, Qt::Key_Return);
        QCOMPARE(boxes->seen(), QStringList{"提示|请输入1到3650之间的天数！"});
        // A rejected entry puts the last valid value back in the field.
        QCOMPARE(again->RzEd_Days->text(), QString("10"));
        QCOMPARE(TFrm_Remind::FollowDays(), 10);
        again->close();
    }

    // Each row fixes today's date, so year ends and leap years are checked without the clock; -1
    // marks a birthday that must not be listed.
    void birthdayWindow_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("birthday");
        QTest::addColumn<int>("daysLeft"); // -1: not listed
        QTest::newRow("today") << QDate(2026, 5, 10) << "1980-05-10" << 0;
        QTest::newRow("in seven days") << QDate(2026, 5, 10) << "1980-05-17" << 7;
        QTest::newRow("in eight days") << QDate(2026, 5, 10) << "1980-05-18" << -1;
        QTest::newRow("yesterday") << QDate(2026, 5, 10) << "1980-05-09" << -1;
        QTest::newRow("over the new year") << QDate(2026, 12, 29) << "1990-01-02" << 4;
        // In the common year 2027 a 29 February birthday counts as 28 February, 3 days after the
        // 25th; in 2028 it stays on the 29th, 4 days after.
        QTest::newRow("29 February in a common year") << QDate(2027, 2, 25) << "1992-02-29" << 3;
        QTest::newRow("29 February in a leap year") << QDate(2028, 2, 25) << "1992-02-29" << 4;
    }
    void birthdayWindow()
    {
        QFETCH(QDate, today);
        QFETCH(QString, birthday);
        QFETCH(int, daysLeft);
        // Clears the fixture's contacts so the one inserted row is the only possible result.
        session->folder.exec("delete from T_CustomLinkMan");
        session->folder.exec(
            "insert into T_CustomLinkMan(CustomCode,linkMan,birthday,ifMainLink) values('R1','甲',?,1)", {birthday});
        RecordSet set;
        // The statement takes today as its parameter, which is what lets the data rows choose the
        // date.
        const stats::Statement s = stats::comingBirthdays(today);
        set.setSql(s.sql, s.params);
        set.open();
        // Exactly one row with the expected count, or none when daysLeft is -1.
        QCOMPARE(column(&set, "DaysLeft"), daysLeft < 0 ? QStringList{} : QStringList{QString::number(daysLeft)});
    }

    void opensAfterLoginOnlyWithEntries()
    {
        {
            TFrm_CRM crm;
            crm.show();
            // QTRY_VERIFY polls because the list opens after login rather than during show().
            QTRY_VERIFY(crm.findChild<TFrm_Remind *>() && crm.findChild<TFrm_Remind *>()->isVisible());
            // The button brings the same list forward, it does not open another.
            QTest::mouseClick(crm.RzBit_Remind, Qt::LeftButton);
            QCOMPARE(crm.findChildren<TFrm_Remind *>().size(), 1);
        }
        flushDeletes();
        // Emptying complaints, contacts and customers leaves all three lists without entries; the
        // follow-up list is built from customers.
        for (const char *t : {"T_CustomTell", "T_CustomLinkMan", "T_CustomInfo"})
            session->folder.exec(QString("delete from %1").arg(t));
        TFrm_CRM crm;
        crm.show();
        // Gives a delayed open the time to happen, so its absence means something.
        QTest::qWait(50);
        QVERIFY(!crm.findChild<TFrm_Remind *>());
        QVERIFY(!TFrm_Remind::HasEntries());
    }

    void doubleClickLandsOnTheCustomer_data()
    {
        QTest::addColumn<int>("list");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("tab");
        // Columns are the tab of the list, the row double-clicked, the customer expected and the
        // manager's info tab expected; row 1 of the complaints is R2, row 2 of the follow-ups R5
        // and row 1 of the birthdays 王经理 of R1.
        QTest::newRow("complaint") << 0 << 1 << "R2" << 5;
        QTest::newRow("not followed up") << 1 << 2 << "R5" << 0;
        QTest::newRow("birthday") << 2 << 1 << "R1" << 1;
    }
    void doubleClickLandsOnTheCustomer()
    {
        QFETCH(int, list);
        QFETCH(int, row);
        QFETCH(QString, code);
        QFETCH(int, tab);
        TFrm_CRM crm;
        // Turning off the opening after login leaves the button as the only way to the list, so
        // exactly one list exists.
        crm.ifRemindAfterLogin = false;
        crm.resize(1100, 700);
        crm.show();
        TFrm_CustomManage *m = Frm_CustomManage;
        QVERIFY(m);
        // The manager lists other customers: the one asked for is looked up.
        m->RzEd_Query->setText("R3");
        m->RzBit_QueryClick();
        QCOMPARE(m->sCurCustomCode, QString("R3"));

        QTest::mouseClick(crm.RzBit_Remind, Qt::LeftButton);
        auto *w = crm.findChild<TFrm_Remind *>();
        QVERIFY(w);
        w->RzPageCtr_Remind->setCurrentIndex(list);
        DataGrid *grid = list == 0 ? w->DBGrid_Tell : list == 1 ? w->DBGrid_Follow : w->DBGrid_Birth;
        QTableView *view = grid->view();
        doubleClick(view, view->model()->index(row, 2));
        QCOMPARE(w->sChosenCode, code);
        QCOMPARE(m->sCurCustomCode, code);
        QCOMPARE(m->Ado_CustomInfo->fieldText("CustomCode"), code);
        QCOMPARE(m->RzPageCtr_Info->currentIndex(), tab);
        // The detail query of the chosen tab must be open, hold rows and belong only to the chosen
        // customer.
        RecordSet *detail = m->detailQuery(tab);
        QVERIFY(detail->isOpen() && !detail->isEmpty());
        for (const QString &c : column(detail, "CustomCode"))
            QCOMPARE(c, code);
        // Landing on the customer shows no message box.
        QVERIFY(boxes->calls().isEmpty());
    }

    void customerInTheListBecomesCurrentWithoutANewQuery()
    {
        TFrm_CRM crm;
        crm.ifRemindAfterLogin = false;
        crm.show();
        TFrm_CustomManage *m = Frm_CustomManage;
        const QString listSql = m->Ado_CustomInfo->sql();
        // R3 already sits in the manager's list, so it is made current and its tab 4 shown without
        // changing the list's query.
        QVERIFY(m->ShowCustomer("R3", 4));
        QCOMPARE(m->Ado_CustomInfo->sql(), listSql); // the list and its filter stay
        QCOMPARE(m->sCurCustomCode, QString("R3"));
        QCOMPARE(m->RzPageCtr_Info->currentIndex(), 4);
    }

    void customerDeletedMeanwhileIsReported()
    {
        TFrm_CRM crm;
        crm.ifRemindAfterLogin = false;
        crm.show();
        QTest::mouseClick(crm.RzBit_Remind, Qt::LeftButton);
        auto *w = crm.findChild<TFrm_Remind *>();
        // Deletes R1 behind the open list; the grid still shows its complaint in row 0, the oldest
        // first.
        QVERIFY(RunSQL(sConnStr, "delete from T_CustomInfo where CustomCode=?", {"R1"}));
        boxes->answer(QMessageBox::Ok);
        doubleClick(w->DBGrid_Tell->view(), w->DBGrid_Tell->view()->model()->index(0, 1));
        // The double click reports the missing customer instead of landing on it.
        QCOMPARE(boxes->seen(), QStringList{"提示|没有找到该客户，可能已被删除。"});
    }
};
VAROKE_REGISTER_TEST(TestRemind)

#include "stats_remind.moc"
