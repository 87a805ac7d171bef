// The customer editor and manager when text arrives without typing, when
// values hold control characters (on the database file and on a server), and
// when the database refuses: what reaches the database and what the operator
// is told.

#include "DM.h"
#include "GuiFixture.h"
#include "TestRegistry.h"
#include "Ut_CustomInfo.h"
#include "Ut_CustomManage.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QSqlQuery>
#include <sqlite3.h>

namespace {

const QString kDuplicate = QStringLiteral("此客户编号已经存在,请重新输入...");
const QString kContinue = QStringLiteral("是否继续添加客户信息");

// Puts text into a control by one of the ways that involve no key press.
void putText(QWidget *control, const QString &how, const QString &text)
{
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(control);
    if (how == "code") {
        if (auto *line = qobject_cast<QLineEdit *>(control))
            line->setText(text);
        else
            qobject_cast<QPlainTextEdit *>(control)->setPlainText(text);
    } else if (how == "paste") {
        QGuiApplication::clipboard()->setText(text);
        if (auto *line = qobject_cast<QLineEdit *>(control))
            line->paste();
        else
            qobject_cast<QPlainTextEdit *>(control)->paste();
    } else if (how == "assistive value" && qobject_cast<QLineEdit *>(control)) {
        a->setText(QAccessible::Value, text);
    } else if (how == "assistive replace") {
        auto *t = a->textInterface();
        a->editableTextInterface()->replaceText(0, t->characterCount(), text);
    } else { // assistive insert (memos take text this way)
        a->editableTextInterface()->insertText(0, text);
    }
}

} // namespace

class TestCustomerReliability : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session;
    std::unique_ptr<ManagerHost> host;
    QPointer<TFrm_CustomInfo> editor;

    TestFolder &folder() { return session->folder; }

    TFrm_CustomInfo *openNew() { return editor = openNewCustomer(host.get()); }

    // Saves, answering "no more" to the question that follows a new customer.
    void save(BoxRecorder &boxes)
    {
        boxes.answer(QMessageBox::No);
        QTest::mouseClick(editor->RzBit_Save, Qt::LeftButton);
    }

private slots:
    // Every case runs on the database file and on a server (team mode),
    // but for the refusals of SQLite's own.
    void initTestCase_data() { addStorageRows(); }
    void init()
    {
        session = std::make_unique<Session>(QStringLiteral("测试员"), storageOfGlobalRow());
        folder().addCustomer("C1", "北京贸易公司");
        host = std::make_unique<ManagerHost>();
    }
    void cleanup()
    {
        delete editor;
        host.reset();
        session.reset();
    }

    // Text that reaches a bound control without a key press is saved.
    void textPutInWithoutTypingIsSaved_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("setText by code") << "code";
        QTest::newRow("paste") << "paste";
        QTest::newRow("assistive technology sets the value") << "assistive value";
        QTest::newRow("assistive technology replaces the text") << "assistive replace";
        QTest::newRow("assistive technology inserts text") << "assistive insert";
    }
    void textPutInWithoutTypingIsSaved()
    {
        QFETCH(QString, how);
        openNew();
        typeText(editor->RzEd_CustomCode, "K9");
        const QList<QPair<QWidget *, QString>> texts = {
            {editor->RzDBEdit3, "放入的名称"},    {editor->RzDBEdit5, "人民路8号"},  {editor->RzDBEdit6, "010-1234"},
            {editor->RzDBEdit8, "010-5678"},      {editor->RzDBEdit10, "www.k9.cn"}, {editor->RzDBEdit7, "张三"},
            {editor->RzDBEdit9, "13800000000"},   {editor->RzDBEdit2, "机床"},       {editor->RzDBEdit11, "k9@k9.cn"},
            {editor->RzDBMemo1, "第一行\n第二行"}};
        for (const auto &t : texts)
            putText(t.first, how, t.second);
        if (how.startsWith("assistive")) {
            QAccessibleInterface *box = QAccessible::queryAccessibleInterface(editor->RzDBCheckBox1);
            box->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        } else {
            editor->RzDBCheckBox1->setChecked(false);
        }
        QVERIFY(!editor->RzDBCheckBox1->isChecked());
        BoxRecorder boxes;
        save(boxes);
        QCOMPARE(boxes.seen(), QStringList{"提示|" + kContinue});
        QCOMPARE(folder().rows("select CustomName,address,Tel,Fax,CompanyNet,Chief,Mobile,MainBusiness,Email,"
                               "Remark,ifUse from T_CustomInfo where CustomCode='K9'"),
                 QStringList{"放入的名称|人民路8号|010-1234|010-5678|www.k9.cn|张三|13800000000|机床|"
                             "k9@k9.cn|第一行\n第二行|0"});
    }

    // A code pasted with a NUL in it is the code without it, for the row
    // written, the duplicate check and the detail lists alike.
    void controlCharactersLeaveCodeAndName_data()
    {
        QTest::addColumn<QString>("again");
        QTest::newRow("the same code") << QString("a") + QChar(0) + "b";
        QTest::newRow("without the NUL") << "ab";
        QTest::newRow("NUL at the end") << QString("ab") + QChar(0);
        QTest::newRow("another control character") << QString("a\x01") + "b";
    }
    void controlCharactersLeaveCodeAndName()
    {
        QFETCH(QString, again);
        openNew();
        editor->RzEd_CustomCode->setText(QString("a") + QChar(0) + "b");
        editor->RzDBEdit3->setText(QString("名") + QChar(0) + "称" + QChar(0xD800));
        BoxRecorder boxes;
        save(boxes);
        QCOMPARE(folder().rows("select CustomCode,CustomName from T_CustomInfo where CustomCode<>'C1'"),
                 QStringList{QString("ab|名称\uFFFD")});
        flushDeletes();

        openNew();
        editor->RzEd_CustomCode->setText(again);
        editor->RzDBEdit3->setText("另一个");
        boxes.answer(QMessageBox::Ok);
        QTest::mouseClick(editor->RzBit_Save, Qt::LeftButton);
        QCOMPARE(boxes.seen(), (QStringList{"提示|" + kContinue, "提示|" + kDuplicate}));
        QCOMPARE(folder().scalar("select count(*) from T_CustomInfo").toInt(), 2);
    }

    // A code or name of control characters alone is empty once cleaned.
    void controlCharactersAloneAreEmpty_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        QTest::newRow("code of a NUL") << QString(QChar(0)) << "甲"
                                       << "\"客户编号\"不能为空,请重新输入...";
        QTest::newRow("code of blanks around a control character") << QString(" \x01 ") << "甲"
                                                                   << "\"客户编号\"不能为空,请重新输入...";
        QTest::newRow("name of a NUL and a blank") << "K7" << QString(QChar(0)) + " "
                                                   << "\"客户名称\"不能为空,请重新输入...";
    }
    void controlCharactersAloneAreEmpty()
    {
        QFETCH(QString, code);
        QFETCH(QString, name);
        QFETCH(QString, message);
        openNew();
        editor->RzEd_CustomCode->setText(code);
        editor->RzDBEdit3->setText(name);
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        QTest::mouseClick(editor->RzBit_Save, Qt::LeftButton);
        QCOMPARE(boxes.seen(), QStringList{"提示|" + message});
        QCOMPARE(folder().scalar("select count(*) from T_CustomInfo").toInt(), 1);
    }

    // When the database refuses a save the operator reads why and what to
    // do; the editor stays open with its input and saves once the cause is gone.
    void refusedSaveSaysWhyAndKeepsTheInput_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("message");
        QTest::newRow("read-only")
            << "read-only"
            << "数据库文件是只读的，无法保存。请检查文件的权限。\n详细信息：attempt to write a readonly database";
        QTest::newRow("locked by another program")
            << "locked"
            << "数据库正被其他程序使用，本次操作没有完成。请稍后再试。\n详细信息：database is locked";
        QTest::newRow("disk full")
            << "full"
            << "磁盘空间已满，本次修改没有保存。请释放磁盘空间后再试。\n详细信息：database or disk is full";
    }
    void refusedSaveSaysWhyAndKeepsTheInput()
    {
        if (folder().storage() == TestFolder::Server)
            QSKIP("the database file's own refusals");
        QFETCH(QString, situation);
        QFETCH(QString, message);
        QSqlDatabase shared = frm_DM->ADOConnection();
        openNew();
        typeText(editor->RzEd_CustomCode, "K5");
        typeText(editor->RzDBEdit3, "上海新公司");
        const QString remark = situation == "full" ? QString(100000, QChar(0x5907)) : QString("备注");
        editor->RzDBMemo1->setPlainText(remark);

        std::unique_ptr<FileLocker> locker;
        if (situation == "read-only") {
            db::exec(shared, "pragma query_only=1");
        } else if (situation == "locked") {
            locker = std::make_unique<FileLocker>(folder().dbFile());
        } else {
            QSqlQuery pages = db::exec(shared, "pragma page_count");
            QVERIFY(pages.next());
            db::exec(shared, QString("pragma max_page_count=%1").arg(pages.value(0).toInt()));
        }
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        const db::LockWaitTally before = db::lockWaitTally();
        QTest::mouseClick(editor->RzBit_Save, Qt::LeftButton);
        QCOMPARE(boxes.seen(), QStringList{"错误|" + message});
        QCOMPARE(boxes.calls()[0].owner.data(), editor.data());
        if (situation == "locked") {
            // The duplicate check and the write share one wait: it spends
            // the budget once and gives up.
            const db::LockWaitTally wait = db::lockWaitTally() - before;
            QCOMPARE(wait.waits, 1);
            QVERIFY(wait.gaveUp >= 1);
            QVERIFY2(wait.waitedMs >= db::kBusyTimeoutMs, qPrintable(QString::number(wait.waitedMs)));
        }
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->ADO_CustomInfo->state(), RecordSet::Insert);
        QCOMPARE(editor->RzEd_CustomCode->text(), QString("K5"));
        QCOMPARE(editor->RzDBEdit3->text(), QString("上海新公司"));
        QCOMPARE(editor->RzDBMemo1->toPlainText(), remark);

        if (situation == "read-only")
            db::exec(shared, "pragma query_only=0");
        else if (situation == "full")
            db::exec(shared, "pragma max_page_count=1073741823");
        locker.reset();
        QCOMPARE(folder().scalar("select count(*) from T_CustomInfo").toInt(), 1);
        boxes.clear();
        save(boxes);
        QCOMPARE(boxes.seen(), QStringList{"提示|" + kContinue});
        QCOMPARE(folder().scalar("select CustomName from T_CustomInfo where CustomCode='K5'").toString(),
                 QString("上海新公司"));
    }

    // A search text past SQLite's pattern limit (50000 bytes; an edit holds
    // 32767 characters, so it takes Chinese ones) is reported as too long.
    void searchTextTooLong()
    {
        if (folder().storage() == TestFolder::Server)
            QSKIP("SQLite's own pattern limit");
        TFrm_CustomManage *manager = host->manager;
        manager->RzEd_Query->setText(QString(20000, QChar(0x4EAC)));
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        QTest::mouseClick(manager->RzBit_Query, Qt::LeftButton);
        QCOMPARE(boxes.seen(),
                 QStringList{"错误|查询的文字太长。请缩短后再试。\n详细信息：LIKE or GLOB pattern too complex"});
        // A search within the limit works as before.
        manager->RzEd_Query->setText("北京");
        QTest::mouseClick(manager->RzBit_Query, Qt::LeftButton);
        QCOMPARE(fieldValues(manager->Ado_CustomInfo, "CustomCode"), QStringList{"C1"});
    }
};
VAROKE_REGISTER_TEST(TestCustomerReliability)

#include "customer_reliability.moc"
