// The customer editor: new customers and changes, driven through its
// controls, with the customer manager standing behind it as in the program.

#include "DM.h"
#include "Db.h"
#include "GuiFixture.h"
#include "Login.h"
#include "TestRegistry.h"
#include "Ut_CRM.h"
#include "Ut_CustomInfo.h"
#include "Ut_CustomManage.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Texts of the editor's boxes, compared through BoxRecorder as "caption|text" with the caption in
// front; kCodeEmpty and kNameEmpty come on an empty or all-blank code or name, kDuplicate on a
// code already stored.
const QString kCodeEmpty = QStringLiteral("\"客户编号\"不能为空,请重新输入...");
const QString kNameEmpty = QStringLiteral("\"客户名称\"不能为空,请重新输入...");
const QString kDuplicate = QStringLiteral("此客户编号已经存在,请重新输入...");
// kContinue is the Yes/No question after each saved new customer: Yes keeps the editor open for
// the next one, and No closes it.
const QString kContinue = QStringLiteral("是否继续添加客户信息");
// The columns an editor writes, in one line per customer.
const char kColumns[] = "CustomCode,CustomName,TradeName,CustomSource,CustomKind,Spell,BelongProv,BelongCity,"
                        "salesMan,ActiveDegree,address,Tel,Fax,CompanyNet,Chief,Mobile,MainBusiness,Email,"
                        "ifUse,Remark";

} // namespace

// Qt Test cases for the customer editor. Each case gets a fresh session seeded with customers C1
// and C2 and a manager window. It then opens the editor either as a new customer (openNew) or from
// a row of the manager's list (editCustomerAt), works its controls, and checks the boxes shown,
// the editor's state and the stored rows.
class TestCustomerEditor : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session;
    // Owns the manager window; cleanup resets it before the session so the window goes before the
    // data folder it reads.
    std::unique_ptr<ManagerHost> host;
    // Borrowed from host; a QPointer turns null if the widget is deleted, so a deleted manager
    // shows as null rather than a dangling pointer.
    QPointer<TFrm_CustomManage> manager;
    // Set by openNew; tests check isNull after flushDeletes to show that the editor deleted
    // itself, and cleanup deletes whatever is left (deleting a null pointer does nothing).
    QPointer<TFrm_CustomInfo> editor;

    // Valid only between init and cleanup, since session is created in init and reset in cleanup.
    TestFolder &folder() { return session->folder; }

    // Keeps the new editor in the member so cleanup can delete it if a check fails midway.
    TFrm_CustomInfo *openNew() { return editor = openNewCustomer(host.get()); }

    // Counts stored customers straight from the table, independent of the manager's list.
    int customers() { return folder().scalar("select count(*) from T_CustomInfo").toInt(); }

    // Returns the kColumns values of one customer as one text, with columns separated by '|' (so
    // section('|', 1, 1) is CustomName).
    QString row(const QString &code)
    {
        // The code is bound as a parameter, so codes with quotes such as O'B-1 need no escaping.
        const QStringList r = folder().rows(
            QStringLiteral("select %1 from T_CustomInfo where CustomCode=?").arg(QLatin1String(kColumns)), {code});
        // Unless exactly one row matches, this returns e.g. "<0 rows>", so a missing or duplicated
        // code shows in the failure message instead of a misleading row.
        return r.size() == 1 ? r.first() : QStringLiteral("<%1 rows>").arg(r.size());
    }

    // Opens the editor for the customer in `listRow` of the manager's list by a
    // double click and runs `drive` while it is up.  The editor is modal, so
    // it is closed afterwards if still open: a failed check must not leave
    // the modal loop running.
    bool editCustomerAt(int listRow, const std::function<void(TFrm_CustomInfo *)> &drive)
    {
        // The table view behind the manager's grid; row numbers are its model rows.
        QTableView *view = manager->DBGridEh1->view();
        // Double clicks column 3 of the row; withModal reports whether the editor came up, and
        // callers QVERIFY that result.
        return withModal<TFrm_CustomInfo>([&] { doubleClick(view, view->model()->index(listRow, 3)); },
                                          [&](TFrm_CustomInfo *e) {
                                              (void)QTest::qWaitForWindowActive(e);
                                              // Waits for the dialog to be active first, so the
                                              // clicks and keys that `drive` sends reach it.
                                              drive(e);
                                          });
    }

private slots:
    // Every case runs on the database file and on a server (team mode).
    void initTestCase_data() { addStorageRows(); }
    // Runs before every case and data row. The two customers are added before the ManagerHost is
    // built, so the manager's list opens with them, C1 at row 0 and C2 at row 1.
    void init()
    {
        session = std::make_unique<Session>(QStringLiteral("测试员"), storageOfGlobalRow());
        folder().addCustomer("C1", "北京贸易公司", {{"address", "长安街1号"}, {"Spell", "BJMYGS"}});
        folder().addCustomer("C2", "上海科技", {{"address", "南京路2号"}});
        host = std::make_unique<ManagerHost>();
        manager = host->manager;
        // Guards every case: the list must be open before any case double clicks into it.
        QVERIFY(manager->Ado_CustomInfo->isOpen());
    }
    // Tears down in reverse: editor first, then the manager, then the session and its data.
    void cleanup()
    {
        delete editor;
        host.reset();
        session.reset();
    }

    // The code is checked before the name: with both empty, only the code's message appears.
    // Blanks alone count as empty for either field.
    void refusesAnEmptyCodeOrName_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("no code") << ""
                                 << "甲公司" << kCodeEmpty;
        QTest::newRow("blanks for code") << "   "
                                         << "甲公司" << kCodeEmpty;
        QTest::newRow("code checked first") << ""
                                            << "" << kCodeEmpty;
        QTest::newRow("no name") << "A1"
                                 << "" << kNameEmpty;
        QTest::newRow("blanks for name") << "A1"
                                         << "   " << kNameEmpty;
    }
    // A refusal shows exactly one Information box with only Ok, owned by the editor. It writes
    // nothing and leaves the editor open in Insert state with every typed text kept as typed,
    // blanks included.
    void refusesAnEmptyCodeOrName()
    {
        QFETCH(QString, code);
        QFETCH(QString, name);
        QFETCH(QString, message);
        openNew();
        typeText(editor->RzEd_CustomCode, code);
        typeText(editor->RzDBEdit3, name);
        typeText(editor->RzDBEdit5, "人民路8号");
        // The recorder answers the box with Ok instead of waiting for a click.
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        QTest::mouseClick(editor->RzBit_Save, Qt::LeftButton);
        QCOMPARE(boxes.seen(), QStringList{"提示|" + message});
        QCOMPARE(boxes.calls()[0].icon, QMessageBox::Information);
        QCOMPARE(boxes.calls()[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(boxes.calls()[0].owner.data(), editor.data());
        QCOMPARE(customers(), 2);
        QVERIFY(editor->isVisible());
        // The record set still holds the unsaved insert, which is what lets the operator correct
        // the value and save again.
        QCOMPARE(editor->ADO_CustomInfo->state(), RecordSet::Insert);
        QCOMPARE(editor->RzEd_CustomCode->text(), code);
        QCOMPARE(editor->RzDBEdit3->text(), name);
        QCOMPARE(editor->RzDBEdit5->text(), QString("人民路8号"));
    }

    // The duplicate test runs on the trimmed code; a refused customer keeps
    // everything typed and saves once the code is changed.
    void duplicateCodeIsRefusedUntilChanged()
    {
        openNew();
        // The blanks around "C1" are trimmed before the duplicate test, so this collides with C1;
        // the edit itself keeps the blanks.
        typeText(editor->RzEd_CustomCode, "  C1 ");
        typeText(editor->RzDBEdit3, "北京新贸易");
        typeText(editor->RzDBEdit5, "长安街9号");
        typeText(editor->RzDBEdit6, "010-1234");
        QVERIFY(pick(editor->RzCmb_SSHY, "制造业"));
        QVERIFY(pick(editor->RzCmb_Prov, "北京市"));
        QVERIFY(pick(editor->RzCmb_City, "朝阳区"));
        QVERIFY(pick(editor->RzCmb_YWY, "王强"));
        typeText(editor->RzEd_Spell, "BJXMY");
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        QTest::mouseClick(editor->RzBit_Save, Qt::LeftButton);
        QCOMPARE(boxes.seen(), QStringList{"提示|" + kDuplicate});
        QCOMPARE(boxes.calls()[0].icon, QMessageBox::Information);
        QCOMPARE(boxes.calls()[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(customers(), 2);
        // The stored C1 keeps its name, so the refused save touched nothing.
        QCOMPARE(row("C1").section('|', 1, 1), QString("北京贸易公司"));
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->ADO_CustomInfo->state(), RecordSet::Insert);
        QCOMPARE(editor->RzEd_CustomCode->text(), QString("  C1 "));
        QCOMPARE(editor->RzDBEdit3->text(), QString("北京新贸易"));
        QCOMPARE(editor->RzDBEdit5->text(), QString("长安街9号"));
        QCOMPARE(editor->RzCmb_City->currentText(), QString("朝阳区"));
        QCOMPARE(editor->RzEd_Spell->text(), QString("BJXMY"));

        // The new code also carries blanks; row("C3") finds it, so the code is stored trimmed as
        // well.
        typeText(editor->RzEd_CustomCode, "  C3  ");
        // No to the continue question closes the editor.
        boxes.answer(QMessageBox::No);
        QTest::mouseClick(editor->RzBit_Save, Qt::LeftButton);
        QCOMPARE(boxes.seen(), (QStringList{"提示|" + kDuplicate, "提示|" + kContinue}));
        // The lists left untouched (source, kind, activity) store their placeholder item, fields
        // not typed store empty texts, and ifUse stores 1 from the ticked box.
        QCOMPARE(row("C3"), QString("C3|北京新贸易|制造业|-其它-|-其它-|BJXMY|北京市|朝阳区|王强|-其它-|长安街9号|"
                                    "010-1234|||||||1|"));
        // Once pending deletions run, the QPointer is null: closing the editor also deleted it.
        flushDeletes();
        QVERIFY(editor.isNull());
    }

    // A change skips the duplicate test (C1 would otherwise meet itself), locks the code edit and
    // the auto box, saves without any box and closes the editor, and the count stays at two.
    void changeRunsNoDuplicateTestAndKeepsTheCode()
    {
        BoxRecorder boxes;
        const bool shown = editCustomerAt(0, [&](TFrm_CustomInfo *e) {
            QVERIFY(!e->ifAdd);
            QCOMPARE(e->RzEd_CustomCode->text(), QString("C1"));
            QVERIFY(!e->RzEd_CustomCode->isEnabled());
            QVERIFY(!e->RzChk_ifAuto->isEnabled());
            QCOMPARE(e->RzDBEdit3->text(), QString("北京贸易公司"));
            typeText(e->RzDBEdit5, "长安街100号");
            QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
            QVERIFY(!e->isVisible());
        });
        QVERIFY(shown);
        QCOMPARE(boxes.calls().size(), 0);
        QCOMPARE(customers(), 2);
        QCOMPARE(folder().rows("select CustomCode,address from T_CustomInfo order by ID"),
                 (QStringList{"C1|长安街100号", "C2|南京路2号"}));
    }

    // Ticking the auto box replaces the typed code with the local time as yyyyMMddHHmmss and
    // disables the edit. Unticking enables the edit again and keeps the generated code.
    void autoCodeTakesTheClockAndLocksTheEdit()
    {
        openNew();
        typeText(editor->RzEd_CustomCode, "X1");
        // The code has only whole seconds, so the lower bound is moved back one second: a click at
        // 10:00:00.700 yields a stamp of 10:00:00, which is before the click but not before
        // 09:59:59.700.
        const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
        QTest::mouseClick(editor->RzChk_ifAuto, Qt::LeftButton);
        const QDateTime after = QDateTime::currentDateTime();
        QVERIFY(editor->RzChk_ifAuto->isChecked());
        const QString code = editor->RzEd_CustomCode->text();
        QVERIFY2(QRegularExpression("^\\d{14}$").match(code).hasMatch(), qPrintable(code));
        const QDateTime stamp = QDateTime::fromString(code, "yyyyMMddHHmmss");
        QVERIFY2(stamp >= before && stamp <= after, qPrintable(code));
        QVERIFY(!editor->RzEd_CustomCode->isEnabled());

        QTest::mouseClick(editor->RzChk_ifAuto, Qt::LeftButton);
        QVERIFY(!editor->RzChk_ifAuto->isChecked());
        QVERIFY(editor->RzEd_CustomCode->isEnabled());
        QCOMPARE(editor->RzEd_CustomCode->text(), code);

        // Saved with the clock's code.
        QTest::mouseClick(editor->RzChk_ifAuto, Qt::LeftButton);
        // Read again after re-ticking, because a new second may have given a different code than
        // the first tick.
        const QString saved = editor->RzEd_CustomCode->text();
        typeText(editor->RzDBEdit3, "自动公司");
        BoxRecorder boxes;
        boxes.answer(QMessageBox::No);
        QTest::mouseClick(editor->RzBit_Save, Qt::LeftButton);
        // Only the continue question appears: a clock code meets no stored code here.
        QCOMPARE(boxes.seen(), QStringList{"提示|" + kContinue});
        QCOMPARE(folder().scalar("select CustomName from T_CustomInfo where CustomCode=?", {saved}).toString(),
                 QString("自动公司"));
    }

    // Initials are the first letters of the Chinese characters only. Latin letters and digits add
    // nothing, so "ABC 123" yields an empty text and "3M中国" yields "ZG".
    void leavingTheNameFillsTheInitials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        QTest::newRow("chinese") << "北京贸易"
                                 << "BJMY";
        QTest::newRow("latin and digits") << "ABC 123"
                                          << "";
        QTest::newRow("mixed") << "3M中国"
                               << "ZG";
    }
    // The prior "OLD" is replaced even when the result is empty, so leaving the name overwrites
    // the initials rather than filling them only when blank.
    void leavingTheNameFillsTheInitials()
    {
        QFETCH(QString, name);
        QFETCH(QString, initials);
        openNew();
        typeText(editor->RzEd_Spell, "OLD");
        typeText(editor->RzDBEdit3, name);
        // Focus must be in the name before the Tab so that the Tab really leaves it; the initials
        // are taken on leaving, not while typing.
        QVERIFY(hasFocusIn(editor, editor->RzDBEdit3));
        QTest::keyClick(editor->RzDBEdit3, Qt::Key_Tab);
        QVERIFY(!hasFocusIn(editor, editor->RzDBEdit3));
        QCOMPARE(editor->RzEd_Spell->text(), initials);
    }

    // The initials stand as the operator leaves them after the name.
    void initialsEditedAfterTheNameAreStored()
    {
        // The initials are typed after the name has been left, and the save stores them as typed
        // without taking them from the name again.
        openNew();
        typeText(editor->RzEd_CustomCode, "A1");
        typeText(editor->RzDBEdit3, "北京贸易");
        typeText(editor->RzEd_Spell, "BJMY2");
        BoxRecorder boxes;
        boxes.answer(QMessageBox::No);
        QTest::mouseClick(editor->RzBit_Save, Qt::LeftButton);
        QCOMPARE(folder().scalar("select Spell from T_CustomInfo where CustomCode='A1'").toString(), QString("BJMY2"));
    }

    // Each drop-down starts on its placeholder, the city list holds only its own placeholder until
    // a province is chosen, and a save stores the placeholders verbatim.
    void untouchedDropDownsStoreTheirPlaceholders()
    {
        openNew();
        QCOMPARE(editor->RzCmb_SSHY->currentText(), QString("-其它行业-"));
        QCOMPARE(items(editor->RzCmb_Prov),
                 (QStringList{"-选择省份-", "北京市", "上海市", "广东省", "浙江省", "江苏省", "四川省"}));
        QCOMPARE(items(editor->RzCmb_City), QStringList{"-选择城市-"});
        QCOMPARE(items(editor->RzCmb_HYCD), (QStringList{"-其它-", "活跃", "一般", "不活跃"}));
        typeText(editor->RzEd_CustomCode, "A1");
        typeText(editor->RzDBEdit3, "北京贸易");
        BoxRecorder boxes;
        boxes.answer(QMessageBox::No);
        QTest::mouseClick(editor->RzBit_Save, Qt::LeftButton);
        QCOMPARE(boxes.seen(), QStringList{"提示|" + kContinue});
        // Spell holds "BJMY" although nothing was typed there: the click on save leaves the name
        // edit, which fills the initials.
        QCOMPARE(folder().rows("select TradeName,CustomSource,CustomKind,BelongProv,BelongCity,salesMan,ActiveDegree,"
                               "Spell,ifUse from T_CustomInfo where CustomCode='A1'"),
                 QStringList{"-其它行业-|-其它-|-其它-|-选择省份-|-选择城市-|-选择业务员-|-其它-|BJMY|1"});
    }

    // Choosing a province rebuilds the city list and puts it back on its placeholder, even after a
    // city was chosen. The province placeholder leaves only the city placeholder.
    void provinceFillsTheCityList()
    {
        openNew();
        QVERIFY(pick(editor->RzCmb_Prov, "广东省"));
        QCOMPARE(items(editor->RzCmb_City), (QStringList{"-选择城市-", "广州市", "深圳市", "东莞市", "佛山市"}));
        QCOMPARE(editor->RzCmb_City->currentText(), QString("-选择城市-"));
        QVERIFY(pick(editor->RzCmb_City, "深圳市"));
        QVERIFY(pick(editor->RzCmb_Prov, "四川省"));
        QCOMPARE(items(editor->RzCmb_City), (QStringList{"-选择城市-", "成都市", "绵阳市"}));
        QCOMPARE(editor->RzCmb_City->currentText(), QString("-选择城市-"));
        QVERIFY(pick(editor->RzCmb_Prov, "-选择省份-"));
        QCOMPARE(items(editor->RzCmb_City), QStringList{"-选择城市-"});
        // Typing a province's name is a change of the province too.
        typeText(editor->RzCmb_Prov->lineEdit(), "浙江省");
        // A full province name typed into the edit counts as choosing it; the partial text then
        // matches no province, so the city list empties again.
        QCOMPARE(items(editor->RzCmb_City), (QStringList{"-选择城市-", "杭州市", "宁波市", "温州市"}));
        typeText(editor->RzCmb_Prov->lineEdit(), "浙江");
        QCOMPARE(items(editor->RzCmb_City), QStringList{"-选择城市-"});
    }

    // A customer opened for a change shows its stored texts, also those no
    // longer in the lists, and writes them back as they were; only the
    // initials follow the name once it is left.
    void openingACustomerShowsWhatIsStored_data()
    {
        // The stored province and city, and the city list the editor should build from that
        // province.
        QTest::addColumn<QString>("province");
        QTest::addColumn<QString>("city");
        QTest::addColumn<QStringList>("cities");
        QTest::newRow("city in the list")
            << "广东省"
            << "深圳市" << QStringList{"-选择城市-", "广州市", "深圳市", "东莞市", "佛山市"};
        QTest::newRow("city no longer in the list")
            << "广东省"
            << "珠海市" << QStringList{"-选择城市-", "广州市", "深圳市", "东莞市", "佛山市"};
        QTest::newRow("province not in the list") << "台湾省"
                                                  << "台北市" << QStringList{"-选择城市-"};
    }
    // A stored province not in the list still shows, with only the city placeholder; a stored city
    // missing from its province's list still shows as current. Untrimmed texts such as "展会 " and "
    // GD " are shown unchanged.
    void openingACustomerShowsWhatIsStored()
    {
        QFETCH(QString, province);
        QFETCH(QString, city);
        QFETCH(QStringList, cities);
        // Clearing the table makes G1 the only customer, so it is row 0 of the list.
        folder().exec("delete from T_CustomInfo");
        folder().addCustomer("G1", "广东电子",
                             {{"BelongProv", province},
                              {"BelongCity", city},
                              {"TradeName", "旧行业"},
                              {"CustomKind", "重点客户"},
                              {"CustomSource", "展会 "},
                              {"salesMan", "离职的人"},
                              {"ActiveDegree", "一般"},
                              {"Spell", " GD "},
                              {"Tel", "020-1"},
                              {"ifUse", 0},
                              {"Remark", "第一行\n第二行"}});
        // Reopening reloads the manager's list so it sees the row written directly to the database
        // after init.
        manager->Ado_CustomInfo->close();
        manager->Ado_CustomInfo->open();
        // The stored row before editing; afterwards only the initials may differ from it.
        const QString before = row("G1");
        BoxRecorder boxes;
        const bool shown = editCustomerAt(0, [&](TFrm_CustomInfo *e) {
            QCOMPARE(e->RzCmb_Prov->currentText(), province);
            QCOMPARE(items(e->RzCmb_City), cities);
            QCOMPARE(e->RzCmb_City->currentText(), city);
            QCOMPARE(e->RzCmb_SSHY->currentText(), QString("旧行业"));
            QCOMPARE(e->RzCmb_KHLX->currentText(), QString("重点客户"));
            QCOMPARE(e->RzCmb_KHLY->currentText(), QString("展会 "));
            QCOMPARE(e->RzCmb_YWY->currentText(), QString("离职的人"));
            QCOMPARE(e->RzCmb_HYCD->currentText(), QString("一般"));
            QCOMPARE(e->RzEd_Spell->text(), QString(" GD "));
            QCOMPARE(e->RzDBEdit6->text(), QString("020-1"));
            // ifUse 0 shows as an unticked box.
            QVERIFY(!e->RzDBCheckBox1->isChecked());
            QCOMPARE(e->RzDBMemo1->toPlainText(), QString("第一行\n第二行"));
            // Leaving the name for 保存 takes its initials afresh.
            e->RzDBEdit3->setFocus();
            QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
        });
        QVERIFY(shown);
        QCOMPARE(boxes.calls().size(), 0);
        // Only the initials change, from " GD " to "GDDZ" (the initials of "广东电子"); the replace
        // spans the separators, so it matches that whole field and no other.
        QCOMPARE(row("G1"), QString(before).replace("| GD |", "|GDDZ|"));
    }

    // Three ways of saving a change: untouched, with the phone changed, and with fields typed into
    // and put back.
    void untouchedFieldsStayAsStored_data()
    {
        QTest::addColumn<bool>("telChanged");
        QTest::addColumn<bool>("changedBack");
        QTest::newRow("nothing changed") << false << false;
        QTest::newRow("telephone changed") << true << false;
        QTest::newRow("fields changed and put back") << false << true;
    }
    // A change keeps what the operator left alone exactly as stored: texts
    // longer than a one-line edit holds by default (32,767 characters), in
    // bound edits and drop-downs alike, CRLF line breaks, missing values.
    // A field typed into and put back as it was counts as left alone.
    void untouchedFieldsStayAsStored()
    {
        QFETCH(bool, telChanged);
        QFETCH(bool, changedBack);
        // 39990 characters plus a six-character tail make 39996, beyond the default limit; the
        // distinct tail shows whether the end survives.
        const QString longText = QString(39990, QLatin1Char('x')) + QStringLiteral("到这里是尾巴");
        folder().exec("delete from T_CustomInfo");
        folder().addCustomer("L1", "广东电子",
                             {{"Spell", "GDDZ"},
                              {"address", longText},
                              {"TradeName", longText},
                              {"MainBusiness", "  主营 "},
                              {"Tel", "020-1"},
                              {"Email", QVariant()},
                              {"BelongCity", QVariant()},
                              {"Remark", "第一行\r\n第二行\r\n"}});
        manager->Ado_CustomInfo->close();
        manager->Ado_CustomInfo->open();
        // Every column with its type; long texts by length and digest.
        auto image = [&] {
            db::PrivateConnection c(folder().connStr());
            QSqlQuery q = db::exec(c.db(), "select * from T_CustomInfo where CustomCode='L1'");
            QStringList out;
            // With no row the list is empty, and the final comparison then fails showing every
            // expected column.
            if (!q.next())
                return out;
            for (int i = 0; i < q.record().count(); ++i) {
                QString text = q.value(i).toString();
                // Texts over 100 characters become length and MD5, e.g. "39996 " followed by the
                // hex digest, which keeps failure messages short but still catches any change.
                if (text.size() > 100)
                    text = QString::number(text.size()) + " "
                           + QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex();
                out << q.record().fieldName(i).toLower() + "="
                           + (q.isNull(i) ? QString("NULL") : QString(q.value(i).typeName()) + ":" + text);
            }
            return out;
        };
        // Taken before the editor opens, so it records exactly what was stored.
        QStringList expected = image();
        BoxRecorder boxes;
        QVERIFY(editCustomerAt(0, [&](TFrm_CustomInfo *e) {
            QCOMPARE(e->RzDBEdit5->text(), longText);
            QCOMPARE(e->RzCmb_SSHY->currentText(), longText);
            // The memo shows CRLF as LF, yet the stored CRLF must come back unchanged when the
            // memo is left alone.
            QCOMPARE(e->RzDBMemo1->toPlainText(), QString("第一行\n第二行\n"));
            if (telChanged)
                typeText(e->RzDBEdit6, "020-9");
            // Every field is given another value and then its first one back, and the box is
            // clicked twice; none of these may count as a change.
            if (changedBack) {
                typeText(e->RzDBMemo1, "别的");
                typeText(e->RzDBMemo1, "第一行\n第二行\n");
                // The e-mail is stored as NULL; typed and then erased, it must stay NULL, not
                // become an empty text.
                typeText(e->RzDBEdit11, "a@b.cn");
                e->RzDBEdit11->selectAll();
                QTest::keyClick(e->RzDBEdit11, Qt::Key_Backspace);
                typeText(e->RzDBEdit5, "别处");
                typeText(e->RzDBEdit5, longText);
                e->RzDBCheckBox1->click();
                e->RzDBCheckBox1->click();
            }
            QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
            QVERIFY(!e->isVisible());
        }));
        QCOMPARE(boxes.calls().size(), 0);
        // Only the tel entry of the image is expected to differ, and only when the phone was
        // changed.
        if (telChanged)
            expected.replaceInStrings(QRegularExpression("^tel=.*"), "tel=QString:020-9");
        QCOMPARE(image(), expected);
    }

    // After Yes, the editor stays in Insert with a new 14-digit clock code in an enabled edit.
    // Name, address and memo are cleared and the box is back at its default tick, while
    // drop-downs, initials and the city list carry over from the customer just saved.
    void continuingStartsTheNextCustomer()
    {
        openNew();
        typeText(editor->RzEd_CustomCode, "A1");
        typeText(editor->RzDBEdit3, "甲公司");
        typeText(editor->RzDBEdit5, "甲地址");
        typeText(editor->RzDBMemo1, "甲备注");
        QVERIFY(pick(editor->RzCmb_SSHY, "信息技术"));
        QVERIFY(pick(editor->RzCmb_Prov, "江苏省"));
        QVERIFY(pick(editor->RzCmb_City, "苏州市"));
        QVERIFY(pick(editor->RzCmb_YWY, "李娜"));
        typeText(editor->RzEd_Spell, "JGS");
        QVERIFY(editor->RzDBCheckBox1->isChecked()); // the column's default
        QTest::mouseClick(editor->RzDBCheckBox1, Qt::LeftButton);
        QVERIFY(!editor->RzDBCheckBox1->isChecked());
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Yes);
        // One second earlier for the same whole-second reason as the auto code.
        const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
        QTest::mouseClick(editor->RzBit_Save, Qt::LeftButton);
        const QDateTime after = QDateTime::currentDateTime();
        QCOMPARE(boxes.seen(), QStringList{"提示|" + kContinue});
        QCOMPARE(boxes.calls()[0].icon, QMessageBox::Information);
        // The question offers Yes and No with No as default, so Enter alone ends adding.
        QCOMPARE(boxes.calls()[0].buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(boxes.calls()[0].defaultButton, QMessageBox::No);
        QCOMPARE(boxes.calls()[0].owner.data(), editor.data());
        // The unticked box stores ifUse 0; the untouched lists store their placeholders.
        QCOMPARE(row("A1"), QString("A1|甲公司|信息技术|-其它-|-其它-|JGS|江苏省|苏州市|李娜|-其它-|甲地址|||||||"
                                    "|0|甲备注"));

        QVERIFY(editor->isVisible());
        QCOMPARE(editor->ADO_CustomInfo->state(), RecordSet::Insert);
        const QString code = editor->RzEd_CustomCode->text();
        QVERIFY2(QRegularExpression("^\\d{14}$").match(code).hasMatch(), qPrintable(code));
        const QDateTime stamp = QDateTime::fromString(code, "yyyyMMddHHmmss");
        QVERIFY2(stamp >= before && stamp <= after, qPrintable(code));
        QVERIFY(editor->RzEd_CustomCode->isEnabled());
        QCOMPARE(editor->RzDBEdit3->text(), QString());
        QCOMPARE(editor->RzDBEdit5->text(), QString());
        QCOMPARE(editor->RzDBMemo1->toPlainText(), QString());
        QVERIFY(editor->RzDBCheckBox1->isChecked());
        QCOMPARE(editor->RzCmb_SSHY->currentText(), QString("信息技术"));
        QCOMPARE(editor->RzCmb_Prov->currentText(), QString("江苏省"));
        QCOMPARE(editor->RzCmb_City->currentText(), QString("苏州市"));
        QCOMPARE(editor->RzCmb_YWY->currentText(), QString("李娜"));
        QCOMPARE(editor->RzEd_Spell->text(), QString("JGS"));

        typeText(editor->RzDBEdit3, "乙公司");
        typeText(editor->RzEd_Spell, "YGS");
        boxes.answer(QMessageBox::No);
        QTest::mouseClick(editor->RzBit_Save, Qt::LeftButton);
        // Two boxes: the continue question after each of the two saves.
        QCOMPARE(boxes.calls().size(), 2);
        // The second customer is stored under the generated code, with the kept drop-downs and
        // initials, empty address and memo, and ifUse 1 from the re-ticked box.
        QCOMPARE(row(code), code
                                + "|乙公司|信息技术|-其它-|-其它-|YGS|江苏省|苏州市|李娜|-其它-||||||||"
                                  "|1|");
        QCOMPARE(row("A1").section('|', 1, 1), QString("甲公司"));
        // Four customers: C1, C2, A1 and the generated code.
        QCOMPARE(customers(), 4);
        QVERIFY(!editor->isVisible());
        flushDeletes();
        QVERIFY(editor.isNull());
    }

    // With the auto box ticked, continuing keeps it ticked, keeps the edit locked and fills a
    // fresh clock code.
    void continuingKeepsTheAutoCodeTicked()
    {
        openNew();
        QTest::mouseClick(editor->RzChk_ifAuto, Qt::LeftButton);
        typeText(editor->RzDBEdit3, "甲公司");
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Yes);
        QTest::mouseClick(editor->RzBit_Save, Qt::LeftButton);
        QCOMPARE(boxes.seen(), QStringList{"提示|" + kContinue});
        QVERIFY(editor->RzChk_ifAuto->isChecked());
        QVERIFY(!editor->RzEd_CustomCode->isEnabled());
        QVERIFY(QRegularExpression("^\\d{14}$").match(editor->RzEd_CustomCode->text()).hasMatch());
    }

    // Leaving writes nothing and does not run the manager's list again.
    void leavingWritesNothing_data()
    {
        QTest::addColumn<bool>("byExitButton");
        QTest::newRow("退出") << true;
        QTest::newRow("close box") << false;
    }
    // Closing by the exit button or the window's close box writes nothing, shows no box and
    // deletes the editor.
    void leavingWritesNothing()
    {
        QFETCH(bool, byExitButton);
        openNew();
        typeText(editor->RzEd_CustomCode, "A1");
        typeText(editor->RzDBEdit3, "甲公司");
        typeText(editor->RzDBEdit5, "甲地址");
        QVERIFY(pick(editor->RzCmb_Prov, "北京市"));
        // Added behind the manager's back: a reload of its list would show three rows.
        folder().addCustomer("C9", "背后加的");
        BoxRecorder boxes;
        if (byExitButton)
            QTest::mouseClick(editor->RzBtn_Exit, Qt::LeftButton);
        else
            editor->close();
        flushDeletes();
        QVERIFY(editor.isNull());
        QCOMPARE(boxes.calls().size(), 0);
        QCOMPARE(folder().rows("select CustomCode from T_CustomInfo order by ID"), (QStringList{"C1", "C2", "C9"}));
        // The list still counts two although the table holds three, so leaving did not query the
        // list again.
        QCOMPARE(manager->Ado_CustomInfo->recordCount(), 2);
    }

    // After a change the list runs its filter again and stands on its first
    // row, not on the customer changed.
    void savingRerunsTheManagersList()
    {
        // Only C1 and C3 contain the query text, so the filtered list holds those two, in that
        // order.
        folder().addCustomer("C3", "北京科技", {{"address", "中关村"}});
        typeText(manager->RzEd_Query, "北京");
        QTest::mouseClick(manager->RzBit_Query, Qt::LeftButton);
        // The list's SQL with the filter, compared after the save to show the same filter runs
        // again.
        const QString filter = manager->Ado_CustomInfo->sql();
        QCOMPARE(manager->Ado_CustomInfo->recordCount(), 2);
        BoxRecorder boxes;
        const bool shown = editCustomerAt(1, [&](TFrm_CustomInfo *e) {
            QCOMPARE(e->RzEd_CustomCode->text(), QString("C3"));
            // The manager tracks the double-clicked customer in sCurCustomCode.
            QCOMPARE(manager->sCurCustomCode, QString("C3"));
            // Added while the editor is open: C4 matches the filter and C5 does not, so three rows
            // after the save prove that the filter ran again.
            folder().addCustomer("C4", "北京饭店");
            folder().addCustomer("C5", "天津饭店");
            typeText(e->RzDBEdit3, "北京新科技");
            QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
        });
        QVERIFY(shown);
        QCOMPARE(boxes.calls().size(), 0);
        RecordSet *list = manager->Ado_CustomInfo;
        QCOMPARE(list->sql(), filter);
        QCOMPARE(list->recordCount(), 3);
        // The list stands on row 0 (C1) after the re-query, and sCurCustomCode follows it.
        QCOMPARE(list->recNo(), 0);
        QCOMPARE(list->fieldText("CustomCode"), QString("C1"));
        QCOMPARE(manager->sCurCustomCode, QString("C1"));
        QCOMPARE(folder().scalar("select CustomName from T_CustomInfo where CustomCode='C3'").toString(),
                 QString("北京新科技"));
    }

    // Enter moves on in tab order and changes nothing it passes.
    // Tab walks the same order, past the memo, and never types a tab.
    void tabMovesThroughTheTabOrder()
    {
        // Twenty-three widgets in tab order; starting at the code edit, a walk of that many Tabs
        // visits each one in turn and wraps back to the code edit.
        openNew();
        const QList<QWidget *> order = {
            editor->RzEd_CustomCode, editor->RzDBEdit3,  editor->RzCmb_SSHY,  editor->RzCmb_KHLY,    editor->RzCmb_KHLX,
            editor->RzEd_Spell,      editor->RzCmb_Prov, editor->RzCmb_City,  editor->RzCmb_YWY,     editor->RzCmb_HYCD,
            editor->RzDBEdit5,       editor->RzDBEdit6,  editor->RzDBEdit8,   editor->RzDBEdit10,    editor->RzDBEdit7,
            editor->RzDBEdit9,       editor->RzDBEdit2,  editor->RzDBEdit11,  editor->RzDBCheckBox1, editor->RzDBMemo1,
            editor->RzBtn_Exit,      editor->RzBit_Save, editor->RzChk_ifAuto};
        QStringList expected;
        // The expected walk starts at the second widget, since the first holds focus before the
        // first Tab, and ends on the first again.
        for (int i = 1; i < order.size(); ++i)
            expected << order[i]->objectName();
        expected << order[0]->objectName();
        QCOMPARE(tabWalk(editor->RzEd_CustomCode, order, int(order.size())), expected);
        // The memo is still empty, so passing it by Tab typed no tab character into it.
        QCOMPARE(editor->RzDBMemo1->toPlainText(), QString());
    }

    // Return moves focus one widget along the tab order, up to the memo, without saving, choosing
    // or clearing anything on the way.
    void enterMovesThroughTheTabOrder()
    {
        openNew();
        typeText(editor->RzEd_CustomCode, "A1");
        typeText(editor->RzDBEdit3, "北京贸易");
        typeText(editor->RzDBEdit5, "长安街");
        // The walk starts from the code edit regardless of where typing left focus.
        editor->RzEd_CustomCode->setFocus();
        BoxRecorder boxes;
        const QList<QWidget *> order = {
            editor->RzDBEdit3,  editor->RzCmb_SSHY, editor->RzCmb_KHLY,    editor->RzCmb_KHLX, editor->RzEd_Spell,
            editor->RzCmb_Prov, editor->RzCmb_City, editor->RzCmb_YWY,     editor->RzCmb_HYCD, editor->RzDBEdit5,
            editor->RzDBEdit6,  editor->RzDBEdit8,  editor->RzDBEdit10,    editor->RzDBEdit7,  editor->RzDBEdit9,
            editor->RzDBEdit2,  editor->RzDBEdit11, editor->RzDBCheckBox1, editor->RzDBMemo1};
        // One Enter, one step; the walk stops where it leaves the path.
        QStringList expected, walked;
        // The loop stops at the first step that misses the expected widget, so the comparison
        // shows where the path broke.
        for (QWidget *next : order) {
            expected << next->objectName();
            QTest::keyClick(editor->focusWidget(), Qt::Key_Return);
            QWidget *now = nullptr;
            for (QWidget *w : order)
                if (hasFocusIn(editor, w))
                    now = w;
            // When no listed widget has focus, the entry is the focus widget's objectName in angle
            // brackets, naming where focus went.
            walked << (now ? now->objectName()
                           : QStringLiteral("<%1>").arg(editor->focusWidget() ? editor->focusWidget()->objectName()
                                                                              : QString()));
            if (now != next)
                break;
        }
        QCOMPARE(walked, expected);
        // No box means Return never triggered the save.
        QCOMPARE(boxes.calls().size(), 0);
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->RzEd_CustomCode->text(), QString("A1"));
        QCOMPARE(editor->RzDBEdit3->text(), QString("北京贸易"));
        // The initials were filled when Return left the name.
        QCOMPARE(editor->RzEd_Spell->text(), QString("BJMY"));
        QCOMPARE(editor->RzDBEdit5->text(), QString("长安街"));
        QCOMPARE(editor->RzCmb_SSHY->currentText(), QString("-其它行业-"));
        // Return on the drop-downs changed no choice, so the province placeholder and the bare
        // city list remain.
        QCOMPARE(editor->RzCmb_Prov->currentText(), QString("-选择省份-"));
        QCOMPARE(items(editor->RzCmb_City), QStringList{"-选择城市-"});
        QVERIFY(editor->RzDBCheckBox1->isChecked());
        QCOMPARE(customers(), 2);
    }

    // Values travel as values: quotes in any field are stored as typed, and
    // the duplicate test still finds a code that has one.
    void quotesAreStoredAsTyped()
    {
        // Every field gets quotes, including a doubled one; the row must read back exactly, "市''"
        // still with two quotes.
        openNew();
        typeText(editor->RzEd_CustomCode, "O'B-1");
        typeText(editor->RzDBEdit3, "O'Brien");
        typeText(editor->RzCmb_SSHY->lineEdit(), "O'行业");
        typeText(editor->RzCmb_KHLY->lineEdit(), "'来源");
        typeText(editor->RzCmb_KHLX->lineEdit(), "类型'");
        typeText(editor->RzEd_Spell, "O'B");
        typeText(editor->RzCmb_Prov->lineEdit(), "省'");
        typeText(editor->RzCmb_City->lineEdit(), "市''");
        typeText(editor->RzCmb_YWY->lineEdit(), "D'Arcy");
        typeText(editor->RzCmb_HYCD->lineEdit(), "'");
        typeText(editor->RzDBEdit5, "St. John's Rd");
        typeText(editor->RzDBEdit6, "'010");
        typeText(editor->RzDBEdit8, "0'20");
        typeText(editor->RzDBEdit10, "http://o'b.example");
        typeText(editor->RzDBEdit7, "O'Neil");
        typeText(editor->RzDBEdit9, "139'");
        typeText(editor->RzDBEdit2, "rock 'n' roll");
        typeText(editor->RzDBEdit11, "o'b@example.com");
        typeText(editor->RzDBMemo1, "it's\n'quoted'");
        BoxRecorder boxes;
        boxes.answer(QMessageBox::No);
        QTest::mouseClick(editor->RzBit_Save, Qt::LeftButton);
        QCOMPARE(boxes.seen(), QStringList{"提示|" + kContinue});
        const QString stored = "O'B-1|O'Brien|O'行业|'来源|类型'|O'B|省'|市''|D'Arcy|'|St. John's Rd|'010|0'20|"
                               "http://o'b.example|O'Neil|139'|rock 'n' roll|o'b@example.com|1|it's\n'quoted'";
        QCOMPARE(row("O'B-1"), stored);
        flushDeletes();

        // A second new customer with a blank before the same code must meet the duplicate test
        // despite the quote.
        openNew();
        typeText(editor->RzEd_CustomCode, " O'B-1");
        typeText(editor->RzDBEdit3, "另一个");
        boxes.answer(QMessageBox::Ok);
        QTest::mouseClick(editor->RzBit_Save, Qt::LeftButton);
        QCOMPARE(boxes.seen().last(), "提示|" + kDuplicate);
        // Three customers: C1, C2 and O'B-1.
        QCOMPARE(customers(), 3);
        editor->close();
        flushDeletes();

        // Opened for a change and saved again, it reads back the same.
        manager->Ado_CustomInfo->close();
        manager->Ado_CustomInfo->open();
        manager->Ado_CustomInfo->last();
        const int last = manager->Ado_CustomInfo->recNo();
        const bool shown = editCustomerAt(last, [&](TFrm_CustomInfo *e) {
            QCOMPARE(e->RzEd_CustomCode->text(), QString("O'B-1"));
            QCOMPARE(e->RzCmb_City->currentText(), QString("市''"));
            QCOMPARE(e->RzEd_Spell->text(), QString("O'B"));
            // Leaving the name takes its initials afresh; the operator types them again.
            e->RzDBEdit3->setFocus();
            typeText(e->RzEd_Spell, "O'B");
            QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
        });
        QVERIFY(shown);
        // Two boxes in all, the continue question and the duplicate refusal; the change saves
        // without one.
        QCOMPARE(boxes.calls().size(), 2);
        QCOMPARE(row("O'B-1"), stored);
    }

    // A write the database refuses reaches the error report; the editor
    // stays with the row unsaved and can save once the value is fixed.
    void databaseErrorIsReportedAndTheEditorStays()
    {
        // A code the database refuses gets its error shown in a Critical box captioned "错误" with a
        // non-empty text. Nothing is written, the editor stays in Insert with its texts, and the
        // next save with a shorter code succeeds.
        openNew();
        editor->RzEd_CustomCode->setFocus();
        QTest::keyClicks(editor->RzEd_CustomCode, "ABCDEFGHIJKLMNOPQRSTUVWXY");
        // The edit accepts at most 20 characters: of 25 typed, 20 remain.
        QCOMPARE(editor->RzEd_CustomCode->text(), QString("ABCDEFGHIJKLMNOPQRST"));
        // The edit's limit is raised so that a 21-character code can reach the database at all.
        editor->RzEd_CustomCode->setMaxLength(100);
        editor->RzEd_CustomCode->setText("ABCDEFGHIJKLMNOPQRSTU");
        typeText(editor->RzDBEdit3, "长名公司");
        typeText(editor->RzDBEdit5, "某地");
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        QTest::mouseClick(editor->RzBit_Save, Qt::LeftButton);
        QCOMPARE(boxes.calls().size(), 1);
        QCOMPARE(boxes.calls()[0].caption, QString("错误"));
        QCOMPARE(boxes.calls()[0].icon, QMessageBox::Critical);
        QVERIFY(!boxes.calls()[0].text.isEmpty());
        QCOMPARE(customers(), 2);
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->ADO_CustomInfo->state(), RecordSet::Insert);
        QCOMPARE(editor->RzDBEdit3->text(), QString("长名公司"));

        // A 20-character code, which the database accepts.
        typeText(editor->RzEd_CustomCode, "ABCDEFGHIJKLMNOPQRST");
        boxes.answer(QMessageBox::No);
        QTest::mouseClick(editor->RzBit_Save, Qt::LeftButton);
        QCOMPARE(boxes.seen().last(), "提示|" + kContinue);
        QCOMPARE(folder().rows("select CustomName,address from T_CustomInfo where CustomCode='ABCDEFGHIJKLMNOPQRST'"),
                 QStringList{"长名公司|某地"});
    }

    // Another operator deletes the customer while it is open here: the
    // change is not saved, the operator is told, and the editor stays.
    void changeOfADeletedCustomerIsReported()
    {
        // Saving a change of a row deleted meanwhile shows one box with the deleted-record
        // message, keeps the editor open with the typed phone, and stores nothing, leaving only
        // C1.
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        // The list row is found by code rather than assumed from order.
        const int at = fieldValues(manager->Ado_CustomInfo, "CustomCode").indexOf("C2");
        const bool shown = editCustomerAt(at, [&](TFrm_CustomInfo *e) {
            folder().exec("delete from T_CustomInfo where CustomCode='C2'");
            typeText(e->RzDBEdit6, "021-5");
            QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
            QVERIFY(e->isVisible());
            QCOMPARE(e->RzDBEdit6->text(), QString("021-5"));
        });
        QVERIFY(shown);
        QCOMPARE(boxes.seen(), QStringList{"提示|该记录已被删除，修改没有保存。"});
        QCOMPARE(customers(), 1);
    }

    // Another operator changes the customer's industry while this one
    // changes the phone: nothing is overwritten without the operator's say,
    // and overwriting writes only what this operator changed.
    void changeOfAChangedCustomerAsksFirst_data()
    {
        // Per answer to the conflict box: the stored TradeName and Tel afterwards, whether the
        // editor stays open, and the phone it then shows.
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("stored"); // TradeName|Tel afterwards
        QTest::addColumn<bool>("editorOpen");
        QTest::addColumn<QString>("shownPhone"); // in the editor afterwards
        // Cancel keeps editing: the other operator's change stays and the typed phone remains on
        // screen only.
        QTest::newRow("cancel: keep editing") << int(QMessageBox::Cancel) << "新行业|010-1" << true << "010-999";
        // Yes reads the row again: the phone returns to the stored value and the new industry
        // appears.
        QTest::newRow("yes: read it again") << int(QMessageBox::Yes) << "新行业|010-1" << true << "010-1";
        // No overwrites, but only Tel, the field this operator changed; the other operator's
        // TradeName stays and the editor closes.
        QTest::newRow("no: overwrite") << int(QMessageBox::No) << "新行业|010-999" << false << "";
    }
    void changeOfAChangedCustomerAsksFirst()
    {
        QFETCH(int, answer);
        QFETCH(QString, stored);
        QFETCH(bool, editorOpen);
        QFETCH(QString, shownPhone);
        // A known phone is stored and the list reloaded so the editor opens on it.
        folder().exec("update T_CustomInfo set Tel='010-1' where CustomCode='C1'");
        manager->Ado_CustomInfo->close();
        manager->Ado_CustomInfo->open();
        BoxRecorder boxes;
        boxes.answer(QMessageBox::StandardButton(answer));
        const int at = fieldValues(manager->Ado_CustomInfo, "CustomCode").indexOf("C1");
        const bool shown = editCustomerAt(at, [&](TFrm_CustomInfo *e) {
            // The other operator's change comes after the editor has read the row, so the save
            // sees a row differing from what it loaded.
            folder().exec("update T_CustomInfo set TradeName='新行业' where CustomCode='C1'");
            typeText(e->RzDBEdit6, "010-999");
            QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
            QCOMPARE(e->isVisible(), editorOpen);
            if (editorOpen) {
                QCOMPARE(e->RzDBEdit6->text(), shownPhone);
                if (answer == QMessageBox::Yes)
                    QCOMPARE(e->RzCmb_SSHY->currentText(), QString("新行业"));
            }
        });
        QVERIFY(shown);
        // One box in every case; only the start of its text is fixed, the rest is not checked.
        QCOMPARE(boxes.calls().size(), 1);
        QCOMPARE(boxes.calls()[0].caption, QString("提示"));
        QVERIFY(boxes.calls()[0].text.startsWith("该记录已被其他操作员修改。"));
        // ifnull turns a NULL industry into an empty text so the row compares as text.
        QCOMPARE(folder().rows("select ifnull(TradeName,''),Tel from T_CustomInfo where CustomCode='C1'"),
                 QStringList{stored});
    }

    // Overwriting another's change writes only what this operator changed:
    // a field typed into and put back is not one of them.
    void overwritingKeepsAnotherOperatorsFieldThatWasPutBack()
    {
        // Tel 010-1 and Fax NULL are what the editor loads. The other operator then changes Tel to
        // 010-2, while this one puts Tel back after typing and sets Fax. Overwriting must write
        // only Fax, so the stored row is 010-2 and 010-3.
        folder().exec("update T_CustomInfo set Tel='010-1', Fax=NULL where CustomCode='C1'");
        manager->Ado_CustomInfo->close();
        manager->Ado_CustomInfo->open();
        BoxRecorder boxes;
        boxes.answer(QMessageBox::No);
        const int at = fieldValues(manager->Ado_CustomInfo, "CustomCode").indexOf("C1");
        QVERIFY(editCustomerAt(at, [&](TFrm_CustomInfo *e) {
            folder().exec("update T_CustomInfo set Tel='010-2' where CustomCode='C1'");
            typeText(e->RzDBEdit6, "010-999");
            typeText(e->RzDBEdit6, "010-1");
            typeText(e->RzDBEdit8, "010-3");
            QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
            QVERIFY(!e->isVisible());
        }));
        QCOMPARE(boxes.calls().size(), 1);
        QCOMPARE(folder().rows("select Tel,Fax from T_CustomInfo where CustomCode='C1'"), QStringList{"010-2|010-3"});
    }
};
// Hands the class to the registry declared in TestRegistry.h.
VAROKE_REGISTER_TEST(TestCustomerEditor)

// "增加客户" in the main window: the saved customer shows in the manager's list.
class TestAddCustomerFromMainWindow : public QObject {
    Q_OBJECT

private slots:
    // From the main window: FormCreate runs the login modally, the button opens the editor
    // modally, and the saved customer must appear in the global manager's list, reloaded and
    // standing on its first row.
    void addedCustomerShowsInTheList()
    {
        Session session;
        session.folder.addCustomer("C1", "北京贸易公司");
        // Process-wide state is set before FormCreate; the termination request is cleared again at
        // the end so later tests start without it.
        ifLogin = false;
        ClearTerminationRequest();
        TFrm_CRM crm;
        bool created = false;
        // FormCreate runs in the first lambda while the login dialog it opens is driven by the
        // second; Return on the login button accepts it.
        QVERIFY(withModal<TFrm_Login>([&] { created = crm.FormCreate(); },
                                      [](TFrm_Login *login) { QTest::keyClick(login->RzBit_Login, Qt::Key_Return); }));
        QVERIFY(created);
        crm.show();
        // The global manager exists once the main window is up, listing only the one seeded
        // customer.
        QVERIFY(Frm_CustomManage);
        QCOMPARE(Frm_CustomManage->Ado_CustomInfo->recordCount(), 1);

        BoxRecorder boxes;
        boxes.answer(QMessageBox::No);
        // RzBitBtn1 opens the editor modally; No to the continue question closes it after one
        // save.
        QVERIFY(withModal<TFrm_CustomInfo>([&] { QTest::mouseClick(crm.RzBitBtn1, Qt::LeftButton); },
                                           [](TFrm_CustomInfo *e) {
                                               (void)QTest::qWaitForWindowActive(e);
                                               typeText(e->RzEd_CustomCode, "N1");
                                               typeText(e->RzDBEdit3, "新客户");
                                               QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
                                           }));
        QCOMPARE(boxes.seen(), QStringList{"提示|" + kContinue});
        RecordSet *list = Frm_CustomManage->Ado_CustomInfo;
        QCOMPARE(list->recordCount(), 2);
        // After the save the list holds both customers and stands on row 0.
        QCOMPARE(list->recNo(), 0);
        QCOMPARE(session.folder.rows("select CustomCode,CustomName from T_CustomInfo order by ID"),
                 (QStringList{"C1|北京贸易公司", "N1|新客户"}));
        ClearTerminationRequest();
    }
};
VAROKE_REGISTER_TEST(TestAddCustomerFromMainWindow)

#include "customer_info.moc"
