// Data in and out: every list exports what it shows to Excel or CSV, and the
// customer import wizard brings customers in from awkward files.

#include "CustomerImport.h"
#include "DataGrid.h"
#include "GridExport.h"
#include "GuiFixture.h"
#include "LongWork.h"
#include "RecordSet.h"
#include "Routines.h"
#include "TableReader.h"
#include "TestRegistry.h"
#include "Ut_CustomManage.h"
#include "Ut_ImportCustom.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStringEncoder>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <xlsxwriter.h>

namespace {

// Reads a workbook back with a reader that is not ours: each cell as
// [type, value], the title row's boldness, frozen panes and column widths.
const char *kReadXlsx = R"PY(
import datetime, json, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
def cell(c):
    v = c.value
    if isinstance(v, datetime.datetime):
        v = v.isoformat(sep=' ')
    return [type(c.value).__name__, v]
print(json.dumps({
    "sheet": ws.title,
    "freeze": ws.freeze_panes,
    "bold": [bool(c.font.b) for c in ws[1]],
    "widths": [ws.column_dimensions[openpyxl.utils.get_column_letter(i + 1)].width for i in range(ws.max_column)],
    "rows": [[cell(c) for c in row] for row in ws.iter_rows()],
}, ensure_ascii=False))
)PY";

QJsonObject readXlsx(const QString &file, QString *error)
{
    QProcess python; // its destructor ends it, also when a check fails
    // Debian's interpreter, which has Debian's openpyxl, before any other on the path.
    const QString interpreter = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                  : QStringLiteral("python3");
    python.start(interpreter, {QStringLiteral("-c"), QString::fromUtf8(kReadXlsx), file});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        *error = QString::fromUtf8(python.readAllStandardError());
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// "type:value" of every cell of a row read back by openpyxl.
QStringList rowOf(const QJsonObject &book, int row)
{
    QStringList out;
    for (const QJsonValue &c : book.value("rows").toArray().at(row).toArray()) {
        const QJsonArray a = c.toArray();
        const QJsonValue v = a.at(1);
        out << a.at(0).toString() + ':' + (v.isDouble() ? QString::number(v.toDouble()) : v.toString());
    }
    return out;
}

QByteArray gbk(const QString &text)
{
    QStringEncoder encoder("GBK");
    return encoder(text);
}

// Answers save choosers with `answer` and remembers what they proposed.
struct SaveChooser {
    explicit SaveChooser(const QString &answer)
    {
        ui_hooks::setSaveChooserHook([this, answer](const QString &caption, const QString &p) {
            captions << caption;
            proposed << p;
            return answer;
        });
    }
    ~SaveChooser() { ui_hooks::setSaveChooserHook({}); }
    QStringList captions, proposed;
};

const QString kQuoted = QStringLiteral("He said \"hi\", ok");
const QString kTwoLines = QStringLiteral("第一行\n第二行");

} // namespace

class TestExport : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session;
    std::unique_ptr<ManagerHost> host;
    TFrm_CustomManage *m = nullptr;
    std::unique_ptr<QTemporaryDir> out;

    QString target(const QString &name) const { return out->filePath(name); }

private slots:
    // Every case runs on the database file and on a server (team mode).
    void initTestCase_data() { addStorageRows(); }
    void init()
    {
        session = std::make_unique<Session>(QStringLiteral("测试员"), storageOfGlobalRow());
        TestFolder &f = session->folder;
        f.addCustomer("E1", "北京华信科技", {{"Tel", "010-12345678"}, {"address", kTwoLines}});
        f.addCustomer("E2", kQuoted, {{"Tel", "+86 139 0000 0000"}, {"Chief", "=1+1"}});
        f.addCustomer("E3", "阿里 贸易", {{"Tel", "007"}, {"MainBusiness", QString("控制符\x01在此")}});
        f.exec(
            "insert into T_CustomGoodsOffer(CustomCode,OfferDate,OfferGoods,price,OfferCount,Remark,OperMan,InputDate)"
            " values('E1','2026-03-05','打印机',1234.5,3,?,'x','2026-03-05 10:00:00')",
            {kTwoLines});
        f.exec(
            "insert into T_CustomGoodsOffer(CustomCode,OfferDate,OfferGoods,price,OfferCount,Remark,OperMan,InputDate)"
            " values('E1',NULL,?,0.1,12,'','x',Now())",
            {kQuoted});
        host = std::make_unique<ManagerHost>();
        m = host->manager;
        out = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/导出 测试-XXXXXX");
    }
    void cleanup()
    {
        host.reset();
        session.reset();
        out.reset();
    }

    // The button beside "多条件查询" writes the customer list as shown:
    // sorted by the operator's title click, the grid's titles and widths,
    // bold frozen titles; read back by a reader of its own.
    void customerListToXlsx()
    {
        m->DBGridEh1->sortByColumn(1); // 客户名称, ascending: pinyin order
        m->DBGridEh1->view()->horizontalHeader()->resizeSection(2, 140);
        const QStringList shown = fieldValues(m->Ado_CustomInfo, "CustomCode");
        QCOMPARE(shown, (QStringList{"E2", "E3", "E1"}));

        const QString file = target("客户.xlsx");
        SaveChooser chooser(file);
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        QTest::mouseClick(m->RzBit_Export, Qt::LeftButton);
        QCOMPARE(chooser.captions, QStringList{"导出到Excel"});
        QCOMPARE(QFileInfo(chooser.proposed.value(0)).fileName(),
                 "客户列表_" + QDate::currentDate().toString("yyyyMMdd") + ".xlsx");
        QCOMPARE(boxes.seen(), QStringList{"提示|已导出 3 条记录到：\n" + QDir::toNativeSeparators(file)});
        QCOMPARE(QDir(out->path()).entryList(QDir::Files), QStringList{"客户.xlsx"}); // no temporary left

        QString error;
        const QJsonObject book = readXlsx(file, &error);
        QVERIFY2(!book.isEmpty(), qPrintable(error));
        QCOMPARE(book.value("sheet").toString(), QString("客户列表"));
        QCOMPARE(book.value("freeze").toString(), QString("A2"));
        const QJsonArray rows = book.value("rows").toArray();
        QCOMPARE(rows.size(), 4);
        QStringList titles;
        for (const QString &c : rowOf(book, 0))
            titles << c.section(':', 1);
        QCOMPARE(titles, (QStringList{"客户编号", "客户名称", "联系电话", "公司负责人", "手机", "客户地址", "客户类型",
                                      "所属行业", "客户来源", "所属省份", "所属城市", "主营业务", "邮箱"}));
        for (const QJsonValue &b : book.value("bold").toArray())
            QVERIFY(b.toBool());
        QCOMPARE(rowOf(book, 1).mid(0, 4),
                 (QStringList{"str:E2", "str:" + kQuoted, "str:+86 139 0000 0000", "str:=1+1"}));
        QCOMPARE(rowOf(book, 2).mid(0, 3), (QStringList{"str:E3", "str:阿里 贸易", "str:007"}));
        QCOMPARE(rowOf(book, 3).value(5), "str:" + kTwoLines);
        QCOMPARE(rowOf(book, 3).value(6), QString("NoneType:")); // an empty cell stays empty
        // Widths follow the grid's (about 7 pixels a character), including the resized one.
        const QJsonArray widths = book.value("widths").toArray();
        QVERIFY2(qAbs(widths.at(1).toDouble() - 200 / 7.0) < 1.5, qPrintable(QString::number(widths.at(1).toDouble())));
        QVERIFY(qAbs(widths.at(2).toDouble() - 140 / 7.0) < 1.5);
        QVERIFY(widths.at(1).toDouble() > widths.at(0).toDouble());

        // Our own reader takes the workbook (inline strings) back as it was written.
        const QVector<TableRow> back = ReadTable(file);
        QCOMPARE(back.size(), 4);
        QCOMPARE(back[1].cells.mid(0, 4), (QStringList{"E2", kQuoted, "+86 139 0000 0000", "=1+1"}));
        // The control character never reached the database.
        QCOMPARE(back[2].cells.value(11), QString("控制符在此"));
        QCOMPARE(back[3].cells.value(5), kTwoLines);
    }

    // A detail list through its context menu: numbers stay numbers, a date
    // column becomes dates, and the CSV keeps quotes, commas, line breaks
    // and Chinese exactly (UTF-8 with a byte-order mark).
    void detailListNumbersAndDates_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("xlsx") << "报价.xlsx";
        QTest::newRow("csv") << "报价.csv";
    }
    void detailListNumbersAndDates()
    {
        QFETCH(QString, name);
        m->RzPageCtr_Info->setCurrentIndex(2);
        DataGrid *grid = m->DBGridEh4;
        QCOMPARE(m->ADO_GoodsPrice->recordCount(), 2);

        // The menu opens where the operator right-clicks the rows.
        QWidget *viewport = grid->view()->viewport();
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), viewport->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(viewport, &event);
        QTRY_VERIFY(grid->contextMenu()->isVisible());
        QCOMPARE(grid->contextMenu()->actions().value(0)->text(), QString("导出到Excel…"));
        grid->contextMenu()->close();

        const QString file = target(name);
        SaveChooser chooser(file);
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        grid->exportAction()->trigger();
        QCOMPARE(QFileInfo(chooser.proposed.value(0)).fileName(),
                 "产品报价_" + QDate::currentDate().toString("yyyyMMdd") + ".xlsx");
        QCOMPARE(boxes.seen().size(), 1);

        if (name.endsWith(".csv")) {
            // Newest first, as the list shows them; whole numbers of a REAL
            // column as the editor shows them, in both storages.
            const QByteArray expected = "\xEF\xBB\xBF"
                                        "报价日期,商品名称,规格,型号,单价,数量,报价人员,其他信息\r\n"
                                        ",\"He said \"\"hi\"\", ok\",,,0.1,12,,\r\n"
                                        "2026-03-05,打印机,,,1234.5,3,,\"第一行\n第二行\"\r\n";
            QCOMPARE(fileBytes(file), expected);
            // Our own reader takes it back unchanged.
            const QVector<TableRow> back = ReadTable(file);
            QCOMPARE(back.size(), 3);
            QCOMPARE(back[1].cells.value(1), kQuoted);
            QCOMPARE(back[2].cells.value(7), kTwoLines);
            return;
        }
        QString error;
        const QJsonObject book = readXlsx(file, &error);
        QVERIFY2(!book.isEmpty(), qPrintable(error));
        QCOMPARE(rowOf(book, 1).mid(0, 6),
                 (QStringList{"NoneType:", "str:" + kQuoted, "NoneType:", "NoneType:", "float:0.1", "int:12"}));
        QCOMPARE(rowOf(book, 2).mid(0, 6), (QStringList{"datetime:2026-03-05 00:00:00", "str:打印机",
                                                        "NoneType:", "NoneType:", "float:1234.5", "int:3"}));
        QCOMPARE(rowOf(book, 2).value(7), "str:" + kTwoLines);
    }

    // A price beyond what a double holds (stored by another program) is
    // written as its text: a workbook has no number for it, and a cell
    // "inf" made the whole file unreadable.
    void infiniteNumberStaysReadable()
    {
        session->folder.exec(storageOfGlobalRow() == TestFolder::Server
                                 ? "update T_CustomGoodsOffer set price='Infinity' where OfferGoods='打印机'"
                                 : "update T_CustomGoodsOffer set price=9e999 where OfferGoods='打印机'");
        m->RzPageCtr_Info->setCurrentIndex(2);
        m->ADO_GoodsPrice->open();
        const QString file = target("报价.xlsx");
        SaveChooser chooser(file);
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        m->DBGridEh4->exportAction()->trigger();
        QCOMPARE(boxes.seen().size(), 1);
        QString error;
        const QJsonObject book = readXlsx(file, &error);
        QVERIFY2(!book.isEmpty(), qPrintable(error));
        QCOMPARE(rowOf(book, 2).value(4), QString("str:inf"));
        QCOMPARE(rowOf(book, 1).value(4), QString("float:0.1"));
    }

    // Every grid of the manager offers the export, named after its list.
    void everyGridOffersExport()
    {
        const QList<QPair<DataGrid *, QString>> grids = {{m->DBGridEh1, "客户列表"},     {m->DBGridEh2, "业务联系情况"},
                                                         {m->DBGridEh3, "客户联系人"},   {m->DBGridEh4, "产品报价"},
                                                         {m->DBGridEh5, "产品成交记录"}, {m->DBGridEh6, "售后回访"},
                                                         {m->DBGridEh7, "客户投诉"}};
        for (const auto &g : grids) {
            QCOMPARE(g.first->exportAction()->text(), QString("导出到Excel…"));
            QCOMPARE(g.first->exportName(), g.second);
        }
        // A grid nobody named takes its window's title; file names lose what a file name cannot hold.
        DataGrid loose;
        loose.setWindowTitle("操作员 管理");
        QCOMPARE(loose.exportName(), QString("操作员 管理"));
        QCOMPARE(ProposedExportFile("a/b:c*?", QDate(2026, 12, 13)), QString("a_b_c___20261213.xlsx"));
        QCOMPARE(ProposedExportFile("", QDate(2026, 1, 2)), QString("列表_20260102.xlsx"));
    }

    // A cancelled export leaves no file and no temporary, and an older file
    // of that name as it was; an empty list says so and asks nothing.
    void cancelledExportLeavesNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("xlsx") << "大.xlsx";
        QTest::newRow("csv") << "大.csv";
    }
    void cancelledExportLeavesNothing()
    {
        QFETCH(QString, name);
        session->folder.exec("with recursive n(i) as (select 1 union all select i+1 from n where i<1500) "
                             "insert into T_CustomInfo(CustomCode,CustomName) select 'B'||i, '客户'||i from n");
        m->Ado_CustomInfo->close();
        m->Ado_CustomInfo->open();
        const QString file = target(name);
        QVERIFY(writeFile(file, "old"));
        {
            SaveChooser chooser(file);
            ProgressScript progress(2); // cancels at the second step
            BoxRecorder boxes;
            m->RzBit_ExportClick();
            QCOMPARE(progress.steps, 2);
            QCOMPARE(progress.totals.value(0), 1503);
            QCOMPARE(progress.labels.value(0), QString("正在导出“客户列表”……"));
            QVERIFY(boxes.seen().isEmpty());
        }
        QCOMPARE(fileBytes(file), QByteArray("old"));
        QCOMPARE(QDir(out->path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});

        // Finished, it replaces the older file.
        {
            SaveChooser chooser(file);
            ProgressScript progress;
            BoxRecorder boxes;
            boxes.answer(QMessageBox::Ok);
            m->RzBit_ExportClick();
            QCOMPARE(progress.lastDone, 1503);
        }
        QVERIFY(fileBytes(file).size() > 1000);
        QCOMPARE(QDir(out->path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});

        m->Ado_CustomInfo->close();
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        SaveChooser chooser(file);
        m->RzBit_ExportClick();
        QCOMPARE(boxes.seen(), QStringList{"提示|列表中没有可以导出的记录。"});
        QVERIFY(chooser.proposed.isEmpty());
    }

    // The rows are written in the work's own thread, straight from the
    // list: meanwhile the operator's keys and clicks reach no window, so the
    // list stays as it was; a list changed by anything else meanwhile stops
    // the export before the file replaces the older one.
    void theListStaysAsItWasWhileItIsWritten()
    {
        session->folder.exec("with recursive n(i) as (select 1 union all select i+1 from n where i<1500) "
                             "insert into T_CustomInfo(CustomCode,CustomName) select 'B'||i, '客户'||i from n");
        m->Ado_CustomInfo->close();
        m->Ado_CustomInfo->open();
        const QString file = target("客户.csv");
        {
            // The operator types a query and presses "查询" while the rows are written.
            SaveChooser chooser(file);
            ProgressScript progress(0, 1, [&] {
                QTest::keyClicks(m->RzEd_Query, "E1");
                QTest::mouseClick(m->RzBit_Query, Qt::LeftButton);
            });
            BoxRecorder boxes;
            boxes.answer(QMessageBox::Ok);
            m->RzBit_ExportClick();
            QCOMPARE(boxes.seen(), QStringList{"提示|已导出 1503 条记录到：\n" + QDir::toNativeSeparators(file)});
        }
        QCOMPARE(fileBytes(file).count("\r\n"), 1504);
        QCOMPARE(m->RzEd_Query->text(), QString());
        QCOMPARE(m->Ado_CustomInfo->recordCount(), 1503);

        // The list closed by code after its last row went out.
        QVERIFY(writeFile(file, "old"));
        SaveChooser chooser(file);
        ProgressScript progress(0, 3, [&] { m->Ado_CustomInfo->close(); });
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        m->RzBit_ExportClick();
        QCOMPARE(progress.steps, 3);
        QCOMPARE(boxes.seen(), QStringList{"错误|列表在导出过程中发生了变化，导出没有完成。"});
        QCOMPARE(fileBytes(file), QByteArray("old"));
        QCOMPARE(QDir(out->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"客户.csv"});
    }

    // A folder that cannot be written to is reported; nothing is left.
    void unwritableFolderIsReported()
    {
        const QString file = target("没有这个文件夹/客户.xlsx");
        SaveChooser chooser(file);
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        m->RzBit_ExportClick();
        QCOMPARE(boxes.seen(), QStringList{"错误|导出失败：" + QDir::toNativeSeparators(file)
                                           + "\n文件夹不存在，文件没有保存。请换一个文件夹。"});
        QVERIFY(!QFile::exists(file));
    }

    // A CSV text a spreadsheet would run as a formula goes out behind an
    // apostrophe, also behind tabs and carriage returns, and a text that
    // begins with such an apostrophe itself gets one more; our reader gives
    // every text back as it was.
    void csvGuardsFormulas_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("field"); // as the CSV file holds it
        QTest::newRow("formula") << "=1+1" << QByteArray("\"'=1+1\"");
        QTest::newRow("tab, =") << "\t=1+1" << QByteArray("\"'\t=1+1\"");
        QTest::newRow("tab, +") << "\t+cmd|' /C calc'!A0" << QByteArray("\"'\t+cmd|' /C calc'!A0\"");
        QTest::newRow("tab, @") << "\t@SUM(A1)" << QByteArray("\"'\t@SUM(A1)\"");
        QTest::newRow("carriage return, =") << "\r=HYPERLINK(\"x\")" << QByteArray("\"'\r=HYPERLINK(\"\"x\"\")\"");
        QTest::newRow("tab and carriage return, -") << "\t\r-2+3" << QByteArray("\"'\t\r-2+3\"");
        QTest::newRow("phone behind a tab") << "\t+86 139 0000 0000" << QByteArray("\t+86 139 0000 0000");
        QTest::newRow("plain text behind a tab") << "\t备注" << QByteArray("\t备注");
        QTest::newRow("apostrophe before a formula") << "'=a,b" << QByteArray("\"''=a,b\"");
        QTest::newRow("apostrophe, tab, formula") << "'\t@x" << QByteArray("\"''\t@x\"");
        QTest::newRow("apostrophe before text") << "'abc, def" << QByteArray("\"'abc, def\"");
    }
    void csvGuardsFormulas()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, field);
        session->folder.addCustomer("F1", text);
        m->Ado_CustomInfo->close();
        m->Ado_CustomInfo->open();
        const QString file = target("公式.csv");
        SaveChooser chooser(file);
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        m->RzBit_ExportClick();
        QCOMPARE(boxes.seen().size(), 1);
        const QByteArray bytes = fileBytes(file);
        const qsizetype at = bytes.indexOf("\r\nF1,");
        QVERIFY(at > 0);
        QCOMPARE(bytes.mid(at + 5, field.size() + 1), field + ",");
        bool found = false;
        for (const TableRow &row : ReadTable(file))
            if (row.cells.value(0) == "F1") {
                QCOMPARE(row.cells.value(1), text);
                found = true;
            }
        QVERIFY(found);
    }

    // An export the disk cannot take says why, claims nothing, and leaves
    // the older file of that name and no temporary (the workbook library's
    // included); with room again it replaces the file.
    void fullDiskKeepsTheOldFile_data()
    {
        addDiskTroubleRows("客户.xlsx", "导出失败：");
        addDiskTroubleRows("客户.csv", "导出失败：");
    }
    void fullDiskKeepsTheOldFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, how);
        QFETCH(QString, box);
        SmallDisk disk(1024 * 1024);
        if (!disk.isValid())
            QSKIP(qPrintable(disk.why()));
        session->folder.exec(
            "with recursive n(i) as (select 1 union all select i+1 from n where i<1500) "
            "insert into T_CustomInfo(CustomCode,CustomName,Tel) select 'B'||i, '客户'||i, '0571-88'||i from n");
        m->Ado_CustomInfo->close();
        m->Ado_CustomInfo->open();
        const QString file = disk.path() + "/" + name;
        const QByteArray old(16384, 'o');
        QVERIFY(writeFile(file, old));
        SaveChooser chooser(file);
        QVERIFY(disk.trouble(how, true));
        {
            BoxRecorder boxes;
            boxes.answer(QMessageBox::Ok);
            m->RzBit_ExportClick();
            QCOMPARE(boxes.seen(), QStringList{"错误|" + box.arg(QDir::toNativeSeparators(file))});
        }
        QVERIFY(fileBytes(file) == old);
        QCOMPARE(disk.files(), QStringList{name});

        QVERIFY(disk.trouble(how, false));
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        m->RzBit_ExportClick();
        QCOMPARE(boxes.seen(), QStringList{"提示|已导出 1503 条记录到：\n" + QDir::toNativeSeparators(file)});
        QCOMPARE(ReadTable(file).size(), 1504);
        QCOMPARE(disk.files(), QStringList{name});
    }
};
VAROKE_REGISTER_TEST(TestExport)

namespace {

// An .xlsx as a spreadsheet program writes it: shared strings, a gap column,
// cells left empty, a phone stored as a number, a second sheet.
void makeWorkbook(const QString &path)
{
    lxw_workbook *book = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet *other = workbook_add_worksheet(book, "说明");
    worksheet_write_string(other, 0, 0, "这一页不是客户", nullptr);
    lxw_worksheet *s = workbook_add_worksheet(book, "客户");
    // Titles in A, C, D, F; B and E are left empty all the way down.
    worksheet_write_string(s, 0, 0, "客户编号", nullptr);
    worksheet_write_string(s, 0, 2, "客户名称", nullptr);
    worksheet_write_string(s, 0, 3, "手机", nullptr);
    worksheet_write_string(s, 0, 5, "所属地市", nullptr);
    worksheet_write_string(s, 1, 0, "X1", nullptr);
    worksheet_write_string(s, 1, 2, "上海宏达贸易", nullptr);
    worksheet_write_number(s, 1, 3, 13912345678.0, nullptr);
    worksheet_write_string(s, 1, 5, "上海", nullptr);
    // Row 3 empty; row 4 without a code or a phone, its city in the far column.
    worksheet_write_string(s, 3, 2, "广州 \"南方\" 公司", nullptr);
    worksheet_write_string(s, 3, 5, "广州", nullptr);
    worksheet_write_number(s, 4, 0, 1001, nullptr);           // a code typed as a number
    worksheet_write_string(s, 4, 2, "上海宏达贸易", nullptr); // a shared string used twice
    QCOMPARE(workbook_close(book), LXW_NO_ERROR);
}

} // namespace

class TestImport : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session;
    std::unique_ptr<QTemporaryDir> dir;
    TestFolder &folder() { return session->folder; }
    QString path(const QString &name) const { return dir->filePath(name); }

    // Imports a file with its titles mapped automatically.
    CustomerImportResult import(const QString &file, const CustomerImportOptions &options = {}, int sheet = 0)
    {
        QVector<TableRow> rows = ReadTable(file, sheet);
        QStringList mapping;
        for (const QString &t : rows.value(0).cells)
            mapping << AutoMappedField(t);
        rows.removeFirst();
        return ImportCustomers(folder().connStr(), rows, mapping, options, {},
                               QDateTime(QDate(2026, 12, 13), QTime(9, 30, 0)));
    }
    QStringList problems(const CustomerImportResult &r)
    {
        QStringList out;
        for (const ImportProblem &p : r.problems)
            out << QString::number(p.row) + ':' + p.reason;
        return out;
    }

private slots:
    // Every case runs on the database file and on a server (team mode).
    void initTestCase_data() { addStorageRows(); }
    void init()
    {
        session = std::make_unique<Session>(QStringLiteral("测试员"), storageOfGlobalRow());
        dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/导入 测试-XXXXXX");
        folder().addCustomer("K1", "北京华信科技", {{"Tel", "010-12345678"}, {"Spell", "BJHXKJ"}});
    }
    void cleanup()
    {
        session.reset();
        dir.reset();
    }

    // Awkward files read as a person sees them in a spreadsheet program.
    void awkwardFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");   // empty: the workbook above
        QTest::addColumn<QStringList>("stored"); // code|name|Tel|Mobile|address|BelongCity

        const QString gbkText =
            "客户编号,客户名称,联系电话\r\nG1,天津滨海物流,022-5555\r\nG2,重庆山城火锅,023-6666\r\n";
        QTest::newRow("GBK") << "gbk.csv" << gbk(gbkText)
                             << QStringList{"G1|天津滨海物流|022-5555|||", "G2|重庆山城火锅|023-6666|||"};
        QTest::newRow("UTF-8 without a mark")
            << "utf8.csv" << gbkText.toUtf8()
            << QStringList{"G1|天津滨海物流|022-5555|||", "G2|重庆山城火锅|023-6666|||"};
        QTest::newRow("UTF-8 with a mark, quoted fields")
            << "quoted.csv"
            << QByteArray("\xEF\xBB\xBF"
                          "\"客户编号\",客户名称,客户地址,联系电话\n"
                          "Q1,\"甲,乙 \"\"联合\"\" 公司\",\"幸福路1号\r\n3楼\",\"'=1+1\"\n"
                          "\n"
                          "Q2,Ｏ’Brien, \"海淀\"\n")
            << QStringList{"Q1|甲,乙 \"联合\" 公司|=1+1||幸福路1号\r\n3楼|", "Q2|Ｏ’Brien|||海淀|"};
        QTest::newRow("xlsx: shared strings, gaps, numbers")
            << "book.xlsx" << QByteArray()
            << QStringList{"1001|上海宏达贸易||||", "202612130930000001|广州 \"南方\" 公司||||广州",
                           "X1|上海宏达贸易||13912345678||上海"};
    }
    void awkwardFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, stored);
        const QString file = path(name);
        if (bytes.isEmpty())
            makeWorkbook(file);
        else
            QVERIFY(writeFile(file, bytes));
        const int sheet = bytes.isEmpty() ? 1 : 0;
        if (bytes.isEmpty())
            QCOMPARE(WorkbookSheetNames(file), (QStringList{"说明", "客户"}));
        const CustomerImportResult r = import(file, {}, sheet);
        QCOMPARE(problems(r), QStringList());
        QCOMPARE(r.inserted, stored.size());
        QCOMPARE(folder().rows("select CustomCode,CustomName,coalesce(Tel,''),coalesce(Mobile,''),coalesce(address,''),"
                               "coalesce(BelongCity,'') from T_CustomInfo where CustomCode<>'K1' order by CustomCode"),
                 stored);
        // Pinyin initials as the editor computes them.
        for (const QString &row : stored) {
            const QString code = row.section('|', 0, 0), customer = row.section('|', 1, 1);
            QCOMPARE(folder().scalar("select Spell from T_CustomInfo where CustomCode=?", {code}).toString(),
                     GetSpell(customer));
        }
    }

    // The rows of a workbook keep their sheet row numbers, and a cell's
    // column comes from its reference, not its place in the row; columns
    // empty all the way down are left out, the others keep their letters.
    void workbookRowsAndColumns()
    {
        makeWorkbook(path("book.xlsx"));
        QVector<int> columns;
        const QVector<TableRow> rows = ReadTable(path("book.xlsx"), 1, {}, &columns);
        QCOMPARE(rows.size(), 4);
        QList<int> numbers;
        for (const TableRow &r : rows)
            numbers << r.number;
        QCOMPARE(numbers, (QList<int>{1, 2, 4, 5}));
        QCOMPARE(rows[2].cells, (QStringList{"", "广州 \"南方\" 公司", "", "广州"}));
        QCOMPARE(columns, (QVector<int>{0, 2, 3, 5}));
        QCOMPARE(ReadTable(path("book.xlsx"), 0).value(0).cells, QStringList{"这一页不是客户"});
        QVERIFY(writeFile(path("broken.xlsx"), "PK\x03\x04 not really a workbook"));
        QVERIFY_THROWS_EXCEPTION(DbError, ReadTable(path("broken.xlsx")));
    }

    // Bad rows and codes that exist are skipped and listed with their row
    // numbers; the rest goes in.  Missing codes are unique within the import.
    void badRowsAndExistingCodes_data()
    {
        QTest::addColumn<bool>("update");
        QTest::newRow("skip") << false;
        QTest::newRow("update") << true;
    }
    void badRowsAndExistingCodes()
    {
        QFETCH(bool, update);
        QVERIFY(writeFile(path("bad.csv"),
                          "客户编号,客户名称,联系电话,所属行业\n"
                          "N1,新客户甲,021-1,制造业\n"           // 2
                          "N2,,021-2,\n"                         // 3: no name
                          "ABCDEFGHIJKLMNOPQRSTU,太长的编号,,\n" // 4: 21 characters
                          "K1,北京华信科技（新）,,批发零售\n"    // 5: exists
                          "N1,新客户甲二,,\n"                    // 6: twice in the file
                          ",没有编号一,,\n"                      // 7
                          ",没有编号二,,\n"                      // 8
                          ",,,\n"));                             // 9: nothing at all
        CustomerImportOptions options;
        options.updateExisting = update;
        const CustomerImportResult r = import(path("bad.csv"), options);
        QStringList expected{"3:客户名称为空", "4:客户编号“ABCDEFGHIJKLMNOPQRSTU”超过20个字符"};
        if (!update)
            expected << "5:客户编号“K1”已存在，没有导入"
                     << "6:客户编号“N1”已存在，没有导入";
        QCOMPARE(problems(r), expected);
        QCOMPARE(r.inserted, 3);
        QCOMPARE(r.updated, update ? 2 : 0);
        QCOMPARE(r.skipped, expected.size());
        QCOMPARE(folder().rows("select CustomCode,CustomName,coalesce(Tel,''),coalesce(TradeName,''),Spell "
                               "from T_CustomInfo order by ID"),
                 (QStringList{
                     update ? QString("K1|北京华信科技（新）|010-12345678|批发零售|" + GetSpell("北京华信科技（新）"))
                            : QString("K1|北京华信科技|010-12345678||BJHXKJ"),
                     update ? QString("N1|新客户甲二|021-1|制造业|" + GetSpell("新客户甲二"))
                            : QString("N1|新客户甲|021-1|制造业|" + GetSpell("新客户甲")),
                     "202612130930000001|没有编号一|||" + GetSpell("没有编号一"),
                     "202612130930000002|没有编号二|||" + GetSpell("没有编号二")}));
    }

    // A row the database refuses is listed and skipped; the rows after it
    // still go in (on a server one failed statement would otherwise spoil
    // the whole import's transaction).
    void aRowTheDatabaseRefusesIsSkipped()
    {
        folder().refuseWrites("refuse", "insert", "T_CustomInfo", "new.CustomName = '拒绝'", "不许导入");
        QVERIFY(writeFile(path("refused.csv"), "客户编号,客户名称\n"
                                               "R1,前一行\n"
                                               "R2,拒绝\n"
                                               "R3,后一行\n"));
        const CustomerImportResult r = import(path("refused.csv"), CustomerImportOptions());
        QCOMPARE(r.inserted, 2);
        QCOMPARE(r.skipped, 1);
        QCOMPARE(r.problems.size(), 1);
        QCOMPARE(r.problems[0].row, 3);
        QVERIFY2(r.problems[0].reason.contains("不许导入"), qPrintable(r.problems[0].reason));
        QCOMPARE(folder().rows("select CustomCode from T_CustomInfo where CustomCode like 'R%' order by ID"),
                 (QStringList{"R1", "R3"}));
    }

    // A customer whose name (blanks, full-width forms, case) or phone digits
    // match an existing one is skipped and listed, or imported, as chosen.
    void lookAlikeCustomers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tel");
        QTest::addColumn<bool>("alike");
        QTest::newRow("same name, blanks") << " 北京 华信科技"
                                           << "" << true;
        QTest::newRow("full-width letters") << "ＡＢＣ贸易"
                                            << "" << true;
        QTest::newRow("phone with other punctuation") << "另一家公司"
                                                      << "(010) 1234 5678" << true;
        QTest::newRow("phone with +86") << "又一家公司"
                                        << "+86 010-12345678" << true;
        QTest::newRow("different") << "北京华信"
                                   << "010-1234567" << false;
    }
    void lookAlikeCustomers()
    {
        QFETCH(QString, name);
        QFETCH(QString, tel);
        QFETCH(bool, alike);
        folder().addCustomer("K2", "abc贸易");
        const QByteArray csv = ("客户名称,联系电话\n\"" + name + "\"," + tel + "\n").toUtf8();
        QVERIFY(writeFile(path("alike.csv"), csv));
        CustomerImportOptions skip;
        skip.skipLookAlike = true;
        const CustomerImportResult r = import(path("alike.csv"), skip);
        QCOMPARE(r.inserted, alike ? 0 : 1);
        QCOMPARE(r.problems.size(), alike ? 1 : 0);
        if (alike)
            QVERIFY2(r.problems[0].reason.startsWith("与已有客户“"), qPrintable(r.problems[0].reason));
        const CustomerImportResult anyway = import(path("alike.csv"));
        QCOMPARE(anyway.inserted, 1);
    }

    // The wizard as the operator uses it: file, sheet, preview, mapping,
    // choices, import, report; the customer list runs again; the report saves.
    void wizardFromTheManager()
    {
        ManagerHost host;
        TFrm_CustomManage *m = host.manager;
        const QString file = path("客户 资料.xlsx");
        makeWorkbook(file);
        ui_hooks::setChooserHook(
            [&](const QString &caption) { return caption == "选择要导入的文件" ? file : QString(); });
        struct Unhook {
            ~Unhook() { ui_hooks::setChooserHook({}); }
        } unhook;
        const QString report = path("报告.csv");
        SaveChooser saver(report);
        bool shown = withModal<TFrm_ImportCustom>(
            [&] { QTest::mouseClick(m->RzBit_Import, Qt::LeftButton); },
            [&](TFrm_ImportCustom *w) {
                QCOMPARE(w->windowTitle(), QString("导入客户"));
                QVERIFY(!w->RzBit_Next->isEnabled());
                QTest::mouseClick(w->RzBit_Browse, Qt::LeftButton);
                QCOMPARE(w->RzEd_File->text(), QDir::toNativeSeparators(file));
                QCOMPARE(w->grid_Preview->item(0, 0)->text(), QString("这一页不是客户"));
                QVERIFY(pick(w->RzCmb_Sheet, "客户"));
                QCOMPARE(w->grid_Preview->rowCount(), 4);
                QCOMPARE(w->grid_Preview->verticalHeaderItem(2)->text(), QString("4"));
                QCOMPARE(w->grid_Preview->item(1, 1)->text(), QString("上海宏达贸易"));
                QStringList letters;
                for (int c = 0; c < w->grid_Preview->columnCount(); ++c)
                    letters << w->grid_Preview->horizontalHeaderItem(c)->text();
                QCOMPARE(letters, (QStringList{"A", "C", "D", "F"}));
                QTest::mouseClick(w->RzBit_Next, Qt::LeftButton);
                QCOMPARE(w->pages->currentIndex(), 1);
                QStringList mapped;
                for (int c = 0; c < 4; ++c)
                    mapped << w->mappingBox(c)->text();
                QCOMPARE(mapped, (QStringList{"客户编号", "客户名称", "手机", "所属城市"}));
                QVERIFY(pick(w->mappingBox(2), "联系电话"));

                // Two columns for one field are refused.
                BoxRecorder boxes;
                boxes.answer(QMessageBox::Ok);
                QVERIFY(pick(w->mappingBox(3), "客户名称"));
                QTest::mouseClick(w->RzBit_Import, Qt::LeftButton);
                QCOMPARE(boxes.seen(), QStringList{"提示|有多个列对应“客户名称”，请只保留一个。"});
                QVERIFY(pick(w->mappingBox(3), "所属城市"));

                w->RzRad_ImportAlike->setChecked(true);
                ProgressScript progress;
                QTest::mouseClick(w->RzBit_Import, Qt::LeftButton);
                QCOMPARE(w->pages->currentIndex(), 2);
                QCOMPARE(w->lbl_Summary->text(), QString("导入完成：新增 3 个客户，更新 0 个客户，跳过 0 行。"));
                QCOMPARE(progress.labels.value(0), QString("正在导入客户……"));
                QVERIFY(w->ifImported);
                // The customer list ran again while the report shows.
                QVERIFY(fieldValues(m->Ado_CustomInfo, "CustomCode").contains("X1"));
                QCOMPARE(folder().scalar("select Tel from T_CustomInfo where CustomCode='X1'").toString(),
                         QString("13912345678"));
            });
        QVERIFY(shown);

        // A second run skips what now exists, and the report can be saved.
        shown = withModal<TFrm_ImportCustom>(
            [&] { QTest::mouseClick(m->RzBit_Import, Qt::LeftButton); },
            [&](TFrm_ImportCustom *w) {
                QVERIFY(w->LoadFile(file));
                QVERIFY(pick(w->RzCmb_Sheet, "客户"));
                QTest::mouseClick(w->RzBit_Next, Qt::LeftButton);
                QVERIFY(w->RzRad_SkipExisting->isChecked());
                QVERIFY(w->RzRad_SkipAlike->isChecked());
                ProgressScript progress;
                QTest::mouseClick(w->RzBit_Import, Qt::LeftButton);
                QCOMPARE(w->grid_Report->rowCount(), 3);
                QCOMPARE(w->grid_Report->item(0, 0)->text(), QString("2"));
                QCOMPARE(w->grid_Report->item(0, 1)->text(), QString("客户编号“X1”已存在，没有导入"));
                QVERIFY(!w->ifImported);
                QTest::mouseClick(w->RzBit_SaveReport, Qt::LeftButton);
                QCOMPARE(saver.proposed.value(0),
                         QDir(dir->path()).filePath("导入报告_" + QDate::currentDate().toString("yyyyMMdd") + ".csv"));
                const QString saved = QString::fromUtf8(fileBytes(report));
                QVERIFY2(saved.startsWith("\xEF\xBB\xBF行号,原因\r\n2,客户编号“X1”已存在，没有导入\r\n"),
                         qPrintable(saved));
                QCOMPARE(saved.count("\r\n"), 4);
            });
        QVERIFY(shown);
    }

    // A report the disk cannot take says why and leaves an older report of
    // that name as it was; with room again it is saved whole.
    void reportOnAFullDisk_data() { addDiskTroubleRows("报告.csv", "无法保存报告："); }
    void reportOnAFullDisk()
    {
        QFETCH(QString, name);
        QFETCH(QString, how);
        QFETCH(QString, box);
        SmallDisk disk(1024 * 1024);
        if (!disk.isValid())
            QSKIP(qPrintable(disk.why()));
        QByteArray csv = "客户编号,客户名称\n";
        for (int i = 0; i < 400; ++i) // a report of a few pages: each row without a name
            csv += "N" + QByteArray::number(i) + ",\n";
        QVERIFY(writeFile(path("nameless.csv"), csv));
        const QString report = disk.path() + "/" + name;
        const QByteArray old(16384, 'o');
        QVERIFY(writeFile(report, old));
        ManagerHost host;
        ui_hooks::setChooserHook([&](const QString &) { return path("nameless.csv"); });
        struct Unhook {
            ~Unhook() { ui_hooks::setChooserHook({}); }
        } unhook;
        SaveChooser saver(report);
        bool shown = withModal<TFrm_ImportCustom>(
            [&] { host.manager->RzBit_ImportClick(); },
            [&](TFrm_ImportCustom *w) {
                QTest::mouseClick(w->RzBit_Browse, Qt::LeftButton);
                QTest::mouseClick(w->RzBit_Next, Qt::LeftButton);
                ProgressScript progress;
                QTest::mouseClick(w->RzBit_Import, Qt::LeftButton);
                QCOMPARE(w->grid_Report->rowCount(), 400);

                QVERIFY(disk.trouble(how, true));
                {
                    BoxRecorder boxes;
                    boxes.answer(QMessageBox::Ok);
                    QTest::mouseClick(w->RzBit_SaveReport, Qt::LeftButton);
                    QCOMPARE(boxes.seen(), QStringList{"错误|" + box.arg(QDir::toNativeSeparators(report))});
                }
                QVERIFY(fileBytes(report) == old);
                QCOMPARE(disk.files(), QStringList{name});

                QVERIFY(disk.trouble(how, false));
                QTest::mouseClick(w->RzBit_SaveReport, Qt::LeftButton);
                const QVector<TableRow> saved = ReadTable(report);
                QCOMPARE(saved.size(), 401);
                QCOMPARE(saved.last().cells, (QStringList{"401", "客户名称为空"}));
                QCOMPARE(disk.files(), QStringList{name});
            });
        QVERIFY(shown);
    }

    // The report names rows of the file imported: saved over that file (the
    // chooser opens in its folder, among the CSV files), it would leave
    // nothing to look them up in.  Also through another name for the file.
    void reportNeverReplacesTheImportedFile()
    {
        QVERIFY(writeFile(path("客户.csv"), "客户编号,客户名称\nN1,\nN2,甲公司\n"));
        const QByteArray source = fileBytes(path("客户.csv"));
        QVERIFY(QFile::link(path("客户.csv"), path("链接.csv")));
        ManagerHost host;
        ui_hooks::setChooserHook([&](const QString &) { return path("客户.csv"); });
        struct Unhook {
            ~Unhook() { ui_hooks::setChooserHook({}); }
        } unhook;
        bool shown = withModal<TFrm_ImportCustom>(
            [&] { host.manager->RzBit_ImportClick(); },
            [&](TFrm_ImportCustom *w) {
                QTest::mouseClick(w->RzBit_Browse, Qt::LeftButton);
                QTest::mouseClick(w->RzBit_Next, Qt::LeftButton);
                ProgressScript progress;
                QTest::mouseClick(w->RzBit_Import, Qt::LeftButton);
                QCOMPARE(w->grid_Report->rowCount(), 1);
                for (const QString &target :
                     {path("客户.csv"), QString(dir->path() + "/./客户.csv"), path("链接.csv")}) {
                    SaveChooser saver(target);
                    BoxRecorder boxes;
                    boxes.answer(QMessageBox::Ok);
                    QTest::mouseClick(w->RzBit_SaveReport, Qt::LeftButton);
                    QCOMPARE(boxes.seen(),
                             QStringList{"错误|无法保存报告：" + QDir::toNativeSeparators(target)
                                         + "\n这是正在导入的文件，报告不能保存在它上面。请换一个文件名。"});
                    QVERIFY(fileBytes(path("客户.csv")) == source);
                }
            });
        QVERIFY(shown);
        QVERIFY(QFileInfo(path("链接.csv")).isSymLink());
    }

    // Cancelled, an import writes nothing at all, even rows it had passed.
    void cancelledImportWritesNothing()
    {
        QByteArray csv = "客户名称,联系电话\n";
        for (int i = 0; i < 450; ++i)
            csv += "批量客户" + QByteArray::number(i) + ",0571-" + QByteArray::number(1000000 + i) + "\n";
        QVERIFY(writeFile(path("many.csv"), csv));
        const QStringList before = folder().rows("select * from T_CustomInfo");
        ManagerHost host;
        ui_hooks::setChooserHook([&](const QString &) { return path("many.csv"); });
        struct Unhook {
            ~Unhook() { ui_hooks::setChooserHook({}); }
        } unhook;
        bool shown = withModal<TFrm_ImportCustom>([&] { host.manager->RzBit_ImportClick(); },
                                                  [&](TFrm_ImportCustom *w) {
                                                      QTest::mouseClick(w->RzBit_Browse, Qt::LeftButton);
                                                      QTest::mouseClick(w->RzBit_Next, Qt::LeftButton);
                                                      ProgressScript progress(4); // after 300 rows went in
                                                      BoxRecorder boxes;
                                                      boxes.answer(QMessageBox::Ok);
                                                      QTest::mouseClick(w->RzBit_Import, Qt::LeftButton);
                                                      QCOMPARE(progress.lastDone, 300);
                                                      QCOMPARE(boxes.seen(),
                                                               QStringList{"提示|导入已取消，没有写入任何数据。"});
                                                      QCOMPARE(w->pages->currentIndex(), 1);
                                                      QVERIFY(!w->ifImported);
                                                  });
        QVERIFY(shown);
        QCOMPARE(folder().rows("select * from T_CustomInfo"), before);
    }

    // The grid's titles are the titles the import matches automatically.
    void customerListTitlesMapAutomatically()
    {
        ManagerHost host;
        for (const DataGrid::Column &c : host.manager->DBGridEh1->columns())
            QCOMPARE(AutoMappedField(c.title), c.field);
        QCOMPARE(AutoMappedField(" 电话 "), QString("Tel"));
        QCOMPARE(AutoMappedField("不相干"), QString());
    }
};
VAROKE_REGISTER_TEST(TestImport)

#include "customer_io.moc"
