// The customer import against what goes wrong: a full, read-only or damaged
// disk, another program holding the database, a server that goes away,
// codes and texts with control characters, hostile and malformed files,
// and an operator without the right to add customers.

#include "CustomerImport.h"
#include "DM.h"
#include "GuiFixture.h"
#include "LongWork.h"
#include "TableReader.h"
#include "TestRegistry.h"
#include "Ut_CustomManage.h"
#include "Ut_ImportCustom.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <sys/resource.h>
#include <sys/stat.h>
#include <xlsxwriter.h>
#include <zip.h>

namespace {

// The peak memory of this process so far, in megabytes.
qint64 peakMemoryMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// How many of this process's file descriptors are open on `file`.
int descriptorsOpenOn(const QString &file)
{
    const QString target = QFileInfo(file).canonicalFilePath();
    int n = 0;
    for (const QFileInfo &fd :
         QDir("/proc/self/fd").entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        n += fd.symLinkTarget() == target;
    return n;
}

// A workbook written part by part, so that a test can say exactly what it holds.
class ZipWriter {
public:
    explicit ZipWriter(const QString &path, int mode = APPEND_STATUS_CREATE)
        : m_zip(zipOpen64(QFile::encodeName(path).constData(), mode))
    {
    }
    ~ZipWriter() { close(); }
    void add(const char *name, const QByteArray &bytes)
    {
        zip_fileinfo info{};
        zipOpenNewFileInZip(m_zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9);
        zipWriteInFileInZip(m_zip, bytes.constData(), unsigned(bytes.size()));
        zipCloseFileInZip(m_zip);
    }
    // Stored as it is, under a size it does not have (as a zip bomb declares its own).
    void addDeclaring(const char *name, const QByteArray &bytes, quint64 declaredSize)
    {
        zip_fileinfo info{};
        zipOpenNewFileInZip2(m_zip, name, &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1);
        zipWriteInFileInZip(m_zip, bytes.constData(), unsigned(bytes.size()));
        zipCloseFileInZipRaw64(m_zip, declaredSize, 0);
    }
    void close()
    {
        if (m_zip)
            zipClose(m_zip, nullptr);
        m_zip = nullptr;
    }

private:
    zipFile m_zip;
};

// The least a workbook needs: one sheet named "客户" with `rows` (the XML
// inside <sheetData>), and shared strings when given; the sheet's document
// type declaration when given.
void writeWorkbook(const QString &path, const QByteArray &rows, const QByteArray &strings = {},
                   quint64 declaredSheetSize = 0, const QByteArray &doctype = {})
{
    ZipWriter zip(path);
    zip.add("xl/workbook.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                               "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                               "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                               "<sheets><sheet name=\"客户\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    zip.add("xl/_rels/workbook.xml.rels",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
            "Target=\"worksheets/sheet1.xml\"/></Relationships>");
    const QByteArray sheet =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + doctype
        + "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + rows
        + "</sheetData></worksheet>";
    if (declaredSheetSize)
        zip.addDeclaring("xl/worksheets/sheet1.xml", sheet, declaredSheetSize);
    else
        zip.add("xl/worksheets/sheet1.xml", sheet);
    if (!strings.isNull())
        zip.add("xl/sharedStrings.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                        "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                            + strings + "</sst>");
}

// An inline-string cell.
QByteArray cell(const char *ref, const QByteArray &text)
{
    return "<c r=\"" + QByteArray(ref) + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

// The program's connection string pointed at a database of the test's own
// for as long as this lives (the wizard imports into sConnStr).
struct UsingDatabase {
    explicit UsingDatabase(const QString &connStr) : m_saved(sConnStr) { sConnStr = connStr; }
    ~UsingDatabase() { sConnStr = m_saved; }
    QString m_saved;
};

// Opens the wizard on `file`, maps the titles automatically, chooses to
// import look-alikes as well (nothing is read before the first row), and
// presses "开始导入".
void importThroughWizard(TFrm_ImportCustom &w, const QString &file)
{
    w.show();
    QVERIFY(w.LoadFile(file));
    QTest::mouseClick(w.RzBit_Next, Qt::LeftButton);
    QCOMPARE(w.pages->currentIndex(), 1);
    w.RzRad_ImportAlike->setChecked(true);
    QTest::mouseClick(w.RzBit_Import, Qt::LeftButton);
}

// A CSV of `count` customers without codes.
QByteArray customersCsv(int count)
{
    QByteArray csv = "客户名称,联系电话,客户地址,备注\n";
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        csv += "导入客户" + n + "有限公司,0571-" + QByteArray::number(1000000 + i) + ",浙江省杭州市西湖区文三路" + n
               + "号,这一行的备注写得长一些，好让数据库多用几页磁盘空间" + n + "\n";
    }
    return csv;
}

const QString kStopped = QStringLiteral("导入没有完成，没有写入任何数据。\n");

} // namespace

// A failure that is not about one row stops the whole import at once: the
// database is as before, and the operator reads why in one box.
class TestImportStops : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;

private slots:
    void init() { dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/导入 故障-XXXXXX"); }
    void cleanup() { dir.reset(); }

    void wholeImportFailures_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("storage");
        QTest::addColumn<QString>("message"); // after kStopped; a server's own text is not compared
        const QString locked = "数据库正被其他程序使用，本次操作没有完成。请稍后再试。\n详细信息：database is locked";
        QTest::newRow("disk full")
            << "full" << int(TestFolder::File)
            << "磁盘空间已满，本次修改没有保存。请释放磁盘空间后再试。\n详细信息：database or disk is full";
        QTest::newRow("read-only disk")
            << "read-only" << int(TestFolder::File)
            << "数据库文件是只读的，无法保存。请检查文件的权限。\n详细信息：attempt to write a readonly database";
        QTest::newRow("damaged file")
            << "damaged" << int(TestFolder::File)
            << "数据库文件已损坏，无法读取。请从备份恢复数据库：用“备份恢复”，或把 backupData 文件夹中最近的"
               "备份复制为 Data 文件夹中的 Kesh_CRM.mdb。\n详细信息：database disk image is malformed";
        QTest::newRow("locked by another program") << "locked" << int(TestFolder::File) << locked;
        QTest::newRow("trigger that rolls everything back")
            << "rollback trigger" << int(TestFolder::File) << "数据库拒绝了第302行，并撤销了整个导入：不许导入";
        QTest::newRow("server connection lost")
            << "server lost" << int(TestFolder::Server)
            << "无法连接数据库服务器，本次操作没有完成。请检查网络和服务器，然后重试。";
    }
    void wholeImportFailures()
    {
        QFETCH(QString, how);
        QFETCH(int, storage);
        QFETCH(QString, message);
        // The disk holds the program folder; the file to import lies elsewhere.
        std::unique_ptr<SmallDisk> disk;
        std::unique_ptr<TestFolder> folder;
        if (how == "full" || how == "read-only") {
            disk = std::make_unique<SmallDisk>(2 * 1024 * 1024);
            if (!disk->isValid())
                QSKIP(qPrintable(disk->why()));
            folder = std::make_unique<TestFolder>(*disk);
        } else {
            folder = std::make_unique<TestFolder>(TestFolder::Storage(storage));
        }
        QVERIFY(folder->isValid());
        folder->addCustomer("K1", "原有客户");
        // Enough rows to fill the small disk several times over.
        const QString csv = dir->filePath("客户.csv");
        QVERIFY(writeFile(csv, customersCsv(how == "full" ? 40000 : 400)));
        const QStringList before = folder->rows("select * from T_CustomInfo order by ID");

        std::unique_ptr<FileLocker> locker;
        std::function<void()> midway;
        if (how == "read-only")
            QVERIFY(disk->setReadOnly(true));
        else if (how == "damaged")
            folder->damageTable("T_CustomInfo");
        else if (how == "locked")
            locker = std::make_unique<FileLocker>(folder->dbFile());
        else if (how == "rollback trigger")
            folder->exec(
                "create trigger undo before insert on T_CustomInfo when new.CustomName = '导入客户300有限公司' "
                "begin select raise(rollback, '不许导入'); end");
        else if (how == "server lost") // after the first hundred rows
            midway = [&] {
                folder->exec("select pg_terminate_backend(pid) from pg_stat_activity "
                             "where datname = current_database() and pid <> pg_backend_pid()");
            };
        const QByteArray bytesBefore = fileHash(folder->dbFile());
        struct Writable {
            SmallDisk *disk;
            ~Writable()
            {
                if (disk)
                    disk->setReadOnly(false);
            }
        } writable{how == "read-only" ? disk.get() : nullptr};

        UsingDatabase using_(folder->connStr());
        TFrm_ImportCustom w;
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        const db::LockWaitTally waitsBefore = db::lockWaitTally();
        {
            ProgressScript progress(0, 2, midway);
            importThroughWizard(w, csv);
        }
        const db::LockWaitTally wait = db::lockWaitTally() - waitsBefore;
        QCOMPARE(boxes.calls().size(), 1);
        QCOMPARE(boxes.calls()[0].caption, QString("错误"));
        const QString text = boxes.calls()[0].text;
        if (how == "server lost") {
            QCOMPARE(text.section('\n', 0, 1), kStopped + message);
            QVERIFY2(text.section('\n', 2).startsWith("详细信息："), qPrintable(text));
        } else {
            QCOMPARE(text, kStopped + message);
        }
        // No report: the wizard stays where the import was started.
        QCOMPARE(w.pages->currentIndex(), 1);
        QVERIFY(!w.ifImported);
        if (how == "locked") {
            // One wait that spends its budget and gives up, not one per row.
            QCOMPARE(wait.waits, 1);
            QCOMPARE(wait.gaveUp, 1);
            QVERIFY2(wait.waitedMs >= db::kBusyTimeoutMs, qPrintable(QString::number(wait.waitedMs)));
            locker.reset();
        }
        if (how == "read-only")
            QVERIFY(disk->setReadOnly(false));
        if (how == "damaged") {
            QCOMPARE(fileHash(folder->dbFile()), bytesBefore);
            return;
        }
        QCOMPARE(folder->rows("select * from T_CustomInfo order by ID"), before);

        // A "取消" afterwards says nothing was written, and it is so.
        if (how == "full") {
            BoxRecorder again;
            again.answer(QMessageBox::Ok);
            ProgressScript cancel(30);
            QTest::mouseClick(w.RzBit_Import, Qt::LeftButton);
            QCOMPARE(again.seen(), QStringList{"提示|导入已取消，没有写入任何数据。"});
            QCOMPARE(folder->rows("select * from T_CustomInfo order by ID"), before);
        }
    }

    // An import that waits for another program's lock keeps the windows
    // painting and answering, with the wait cursor and, after a moment, its
    // progress window; then it says why it stopped.
    void waitingForALockKeepsTheWindowAnswering()
    {
        TestFolder folder;
        QVERIFY(folder.isValid());
        const QString csv = dir->filePath("客户.csv");
        QVERIFY(writeFile(csv, customersCsv(50)));
        UsingDatabase using_(folder.connStr());
        TFrm_ImportCustom w;
        w.show();
        QVERIFY(w.LoadFile(csv));
        QTest::mouseClick(w.RzBit_Next, Qt::LeftButton);
        FileLocker locker(folder.dbFile());

        int ticks = 0;
        bool progressShown = false, waitCursor = false;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            ++ticks;
            if (auto *dialog = w.findChild<QProgressDialog *>("WorkProgress"); dialog && dialog->isVisible())
                progressShown = progressShown || dialog->labelText() == "正在导入客户……";
            waitCursor = waitCursor
                         || (QApplication::overrideCursor()
                             && QApplication::overrideCursor()->shape() == Qt::WaitCursor);
        });
        timer.start(20);
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        QTest::mouseClick(w.RzBit_Import, Qt::LeftButton);
        timer.stop();
        QCOMPARE(boxes.seen().size(), 1);
        QVERIFY2(boxes.seen()[0].startsWith("错误|" + kStopped + "数据库正被其他程序使用"),
                 qPrintable(boxes.seen()[0]));
        // About 100 ticks in the two seconds of waiting; none while the window is held up.
        QVERIFY2(ticks >= 30, qPrintable(QString::number(ticks)));
        QVERIFY(progressShown);
        QVERIFY(waitCursor);
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(!w.ifImported);
    }

    // A refusal that belongs to one row skips that row only, in both
    // storages: constraints and triggers alike.
    void rowRefusalsSkipOnlyThatRow_data() { addStorageRows(); }
    void rowRefusalsSkipOnlyThatRow()
    {
        TestFolder folder{storageOfRow()};
        QVERIFY(folder.isValid());
        folder.refuseWrites("refuse", "insert", "T_CustomInfo", "new.CustomName = '拒绝'", "不许导入");
        QVERIFY(writeFile(dir->filePath("r.csv"), "客户编号,客户名称\nR1,前一行\nR2,拒绝\nR3,后一行\n"));
        QVector<TableRow> rows = ReadTable(dir->filePath("r.csv"));
        rows.removeFirst();
        // A unique index of the database's own that the import does not look up.
        folder.exec("create unique index only_one_name on T_CustomInfo(CustomName)");
        folder.addCustomer("K9", "后一行");
        const CustomerImportResult r = ImportCustomers(folder.connStr(), rows, {"CustomCode", "CustomName"}, {});
        QCOMPARE(r.inserted, 1);
        QCOMPARE(r.skipped, 2);
        QCOMPARE(r.problems.value(0).row, 3);
        QCOMPARE(r.problems.value(0).reason, QString("不许导入"));
        QCOMPARE(r.problems.value(1).row, 4);
        QVERIFY2(r.problems.value(1).reason.startsWith("与已有的记录重复（"), qPrintable(r.problems.value(1).reason));
        QCOMPARE(folder.rows("select CustomCode from T_CustomInfo where CustomCode like 'R%'"), QStringList{"R1"});
    }
};
VAROKE_REGISTER_TEST(TestImportStops)

// Imported text is cleaned as typed text is; a code that cleaning would
// change is refused, since cleaned it could be another customer's.
class TestImportCleansText : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;

private slots:
    // Every case runs on the database file and on a server (team mode).
    void initTestCase_data() { addStorageRows(); }
    void init() { dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/导入 清理-XXXXXX"); }
    void cleanup() { dir.reset(); }

    void controlCharacters_data()
    {
        QTest::addColumn<QString>("format");
        for (const char *format : {"csv", "xlsx shared strings", "xlsx inline strings"})
            QTest::newRow(format) << QString(format);
    }
    void controlCharacters()
    {
        QFETCH(QString, format);
        TestFolder folder{storageOfGlobalRow()};
        QVERIFY(folder.isValid());
        folder.addCustomer("ab", "原有客户", {{"Tel", "111"}});
        folder.addCustomer("xy", "另一个原有客户");

        // code, name, phone: NUL and other control characters where a file can carry them.
        const QList<QStringList> cells = {
            {"客户编号", "客户名称", "联系电话"},
            {QString("a") + QChar(0) + "b", "冒充的客户", "222"},
            {"x\x01y", "又一个冒充的", "333"},
            {"C1", "丙\x01公司", QString("010") + QChar(0) + "-1"},
            {"C2", "丁公司", "444"},
        };
        const QString file = dir->filePath(format == "csv" ? "客户.csv" : "客户.xlsx");
        if (format == "csv") {
            QByteArray csv;
            for (const QStringList &row : cells)
                csv += row.join(',').toUtf8() + "\n";
            QVERIFY(writeFile(file, csv));
        } else {
            // XML cannot hold these characters: a workbook writes them "_xHHHH_".
            auto escaped = [](const QString &text) {
                QString out;
                for (QChar c : text)
                    out += c.unicode() < 0x20 ? QString("_x%1_").arg(c.unicode(), 4, 16, QChar('0')) : QString(c);
                return out.toUtf8();
            };
            const bool shared = format.contains("shared");
            QByteArray rows, strings;
            for (int r = 0; r < cells.size(); ++r) {
                rows += "<row r=\"" + QByteArray::number(r + 1) + "\">";
                for (int c = 0; c < 3; ++c) {
                    const QByteArray ref = QByteArray(1, char('A' + c)) + QByteArray::number(r + 1);
                    if (shared) {
                        rows += "<c r=\"" + ref + "\" t=\"s\"><v>" + QByteArray::number(r * 3 + c) + "</v></c>";
                        strings += "<si><t>" + escaped(cells[r][c]) + "</t></si>";
                    } else {
                        rows += cell(ref.constData(), escaped(cells[r][c]));
                    }
                }
                rows += "</row>";
            }
            writeWorkbook(file, rows, shared ? strings : QByteArray());
        }
        QVector<TableRow> rows = ReadTable(file);
        QCOMPARE(rows.size(), cells.size());
        QCOMPARE(rows[1].cells.value(0), cells[1][0]); // read as the file has it
        rows.removeFirst();
        CustomerImportOptions options;
        options.updateExisting = true; // the case where a cleaned code would overwrite "ab"
        const CustomerImportResult r = ImportCustomers(folder.connStr(), rows, {"CustomCode", "CustomName", "Tel"},
                                                       options);
        QStringList problems;
        for (const ImportProblem &p : r.problems)
            problems << QString::number(p.row) + ':' + p.reason;
        QCOMPARE(problems, (QStringList{"2:客户编号“ab”含有不能保存的字符（如控制字符），没有导入",
                                        "3:客户编号“xy”含有不能保存的字符（如控制字符），没有导入"}));
        QCOMPARE(r.inserted, 2);
        QCOMPARE(r.updated, 0);
        QCOMPARE(folder.rows("select CustomCode, CustomName, coalesce(Tel,'') from T_CustomInfo order by ID"),
                 (QStringList{"ab|原有客户|111", "xy|另一个原有客户|", "C1|丙公司|010-1", "C2|丁公司|444"}));
    }
};
VAROKE_REGISTER_TEST(TestImportCleansText)

// Files that do not say plainly what they hold are refused with the reason;
// nothing is read altered.  Files made to expand past memory are refused
// before they take it, or read as the little they hold.
class TestHostileFiles : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QString path(const QString &name) const { return dir->filePath(name); }

private slots:
    void init() { dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/导入 文件-XXXXXX"); }
    void cleanup() { dir.reset(); }

    void refusedFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("rows");    // a CSV's text, or a sheet's rows
        QTest::addColumn<QByteArray>("strings"); // a workbook's shared strings
        QTest::addColumn<QString>("reason");

        const QByteArray title = "<row r=\"1\">" + cell("A1", "客户名称") + "</row>";
        QTest::newRow("CSV: a quote that never ends")
            << "q.csv" << QByteArray("客户编号,客户名称\nA1,\"北京公司\nA2,上海公司\nA3,广州公司\n") << QByteArray()
            << "第2行的引号没有正确结束，后面的行会被当成这一格的内容。请检查这一行的引号。";
        QTest::newRow("CSV: an odd quote pairs with one rows later")
            << "q.csv" << QByteArray("客户编号,客户名称\r\nA1,\"北京公司\r\nA2,上海公司\r\nA3,\"广州\"公司\r\n")
            << QByteArray() << "第2行的引号没有正确结束，后面的行会被当成这一格的内容。请检查这一行的引号。";
        QTest::newRow("shared strings: an entity that does not exist")
            << "s.xlsx" << QByteArray(title + "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c></row>")
            << QByteArray("<si><t>名称B&bogus;后半</t></si>")
            << "工作簿已损坏：“xl/sharedStrings.xml”的第1行有错误，无法读取。";
        QTest::newRow("row number past int")
            << "r.xlsx"
            << QByteArray(title + "<row r=\"2147483647\">" + cell("A2147483647", "甲") + "</row><row>"
                          + cell("A1", "乙") + "</row>")
            << QByteArray() << "工作簿已损坏：行号“2147483647”无效（应大于1、不超过1048576）。";
        QTest::newRow("row number past the sheet")
            << "r.xlsx" << QByteArray(title + "<row r=\"1048577\">" + cell("A1", "甲") + "</row>") << QByteArray()
            << "工作簿已损坏：行号“1048577”无效（应大于1、不超过1048576）。";
        QTest::newRow("rows out of order") << "r.xlsx"
                                           << QByteArray(title + "<row r=\"5\">" + cell("A5", "甲")
                                                         + "</row><row r=\"3\">" + cell("A3", "乙") + "</row>")
                                           << QByteArray() << "工作簿已损坏：行号“3”无效（应大于5、不超过1048576）。";
        QTest::newRow("cell past column XFD")
            << "c.xlsx" << QByteArray(title + "<row r=\"2\">" + cell("XFE2", "甲") + "</row>") << QByteArray()
            << "工作簿已损坏：单元格“XFE2”超出了工作表的范围。";
        QByteArray wide = "<row r=\"1\">";
        for (int c = 0; c < 1025; ++c)
            wide += "<c><v>" + QByteArray::number(c) + "</v></c>";
        QTest::newRow("more than 1024 columns with something in them")
            << "w.xlsx" << QByteArray(wide + "</row>") << QByteArray() << "有内容的列超过1024列，无法导入。";
        QTest::newRow("a part that unpacks to gigabytes") // declared, as a zip bomb does
            << "b.xlsx" << title << QByteArray() << "文件解压后超过512 MB，无法导入。请把数据分成几个较小的文件。";
        QTest::newRow("five million empty shared strings")
            << "e.xlsx" << title << QByteArray() << "共享字符串超过500万个，无法导入。";
        // The XML reader holds a text or a tag whole: one such piece would take
        // the memory of the whole part bound several times over.
        const QString piece = "工作簿中有一个单元格或标记超过4 MB，电子表格程序不会写出这样的内容，无法导入。";
        QTest::newRow("one cell of 40 MB")
            << "p.xlsx" << QByteArray(title + "<row r=\"2\">" + cell("A2", QByteArray(40 << 20, 'A')) + "</row>")
            << QByteArray() << piece;
        QTest::newRow("a tag of 40 MB") << "p.xlsx"
                                        << QByteArray(title + "<row r=\"2\" spans=\"" + QByteArray(40 << 20, '1')
                                                      + "\">" + cell("A2", "甲") + "</row>")
                                        << QByteArray() << piece;
        QTest::newRow("a shared string of runs adding up to 8 MB")
            << "p.xlsx" << QByteArray(title + "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c></row>")
            << "<si>" + QByteArray("<r><t>" + QByteArray(1 << 20, 'A') + "</t></r>").repeated(8) + "</si>" << piece;
        // One program shows one of the two, another the other.
        QTest::newRow("two parts of one name")
            << "n.xlsx" << QByteArray(title + "<row r=\"2\">" + cell("A2", "第一份") + "</row>") << QByteArray()
            << "工作簿已损坏：其中有两个部分同名（“xl/worksheets/sheet1.xml”）。";
        QTest::newRow("an entity from outside the workbook") // would be left out of the text
            << "d.xlsx" << QByteArray(title + "<row r=\"2\">" + cell("A2", "北京&ext;公司") + "</row>") << QByteArray()
            << "工作簿已损坏：“xl/worksheets/sheet1.xml”的第1行有错误，无法读取。";
        // Bytes the encoding cannot hold would come in as replacement characters.
        const QString encoding = "文件中有无法识别的字符（文件的编码不是UTF-8、GBK或UTF-16），导入会把它们变成乱码。"
                                 "请在电子表格程序中把它另存为“CSV UTF-8”文件后再导入。";
        QTest::newRow("CSV: UTF-8 mark, then a byte that is not UTF-8")
            << "u.csv" << QByteArray("\xEF\xBB\xBF客户名称\nM\xFCller\n") << QByteArray() << encoding;
        QTest::newRow("CSV: neither UTF-8 nor GBK") // "Café," in a Western code page
            << "u.csv" << QByteArray("\xBF\xCD\xBB\xA7\xC3\xFB\xB3\xC6,1\nCaf\xE9,139\n") << QByteArray() << encoding;
        QTest::newRow("CSV: GB18030 four-byte character cut short")
            << "u.csv" << QByteArray("\xBF\xCD\xBB\xA7\xC3\xFB\xB3\xC6\n\x81\x30\x81,1\n") << QByteArray() << encoding;
        QTest::newRow("CSV: UTF-16 of an odd number of bytes")
            << "u.csv" << QByteArray("\xFF\xFE\x32\x75\x0A\x00\x32\x75\x41", 9) << QByteArray() << encoding;
        QTest::newRow("CSV: UTF-16 with half a character pair")
            << "u.csv" << QByteArray("\xFF\xFE\x32\x75\x0A\x00\x00\xD8\x41\x00", 10) << QByteArray() << encoding;
    }
    void refusedFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, rows);
        QFETCH(QByteArray, strings);
        QFETCH(QString, reason);
        const QString file = path(name);
        const QString test = QTest::currentDataTag();
        if (name.endsWith(".csv"))
            QVERIFY(writeFile(file, rows));
        else if (test.startsWith("a part that unpacks"))
            writeWorkbook(file, rows, strings, 3ULL * 1024 * 1024 * 1024);
        else if (test.startsWith("five million"))
            writeWorkbook(file, rows, QByteArray("<si/>").repeated(5000001));
        else if (test.startsWith("two parts of one name")) {
            writeWorkbook(file, rows, strings);
            ZipWriter more(file, APPEND_STATUS_ADDINZIP);
            more.add("XL/Worksheets/Sheet1.xml",
                     "<worksheet><sheetData><row r=\"1\"><c "
                     "t=\"inlineStr\"><is><t>第二份</t></is></c></row></sheetData></worksheet>");
        } else if (test.startsWith("an entity from outside"))
            writeWorkbook(file, rows, strings, 0,
                          "<!DOCTYPE worksheet [<!ENTITY ext SYSTEM \"file:///etc/hostname\">]>");
        else
            writeWorkbook(file, rows, strings);
        QVERIFY2(QFileInfo(file).size() < 64 * 1024, qPrintable(QString::number(QFileInfo(file).size())));
        const qint64 peakBefore = peakMemoryMb();
        try {
            const QVector<TableRow> read = ReadTable(file);
            QFAIL(
                qPrintable(QString("read %1 rows; the first: %2").arg(read.size()).arg(read.value(0).cells.join('|'))));
        } catch (const DbError &e) {
            QCOMPARE(e.message(), "无法读取文件“" + name + "”：" + reason);
        }
        QVERIFY2(peakMemoryMb() - peakBefore < 400, qPrintable(QString::number(peakMemoryMb() - peakBefore)));
        // Refused at whatever step, the file is closed again.
        QCOMPARE(descriptorsOpenOn(file), 0);
    }

    // A device or a pipe picked through "所有文件" is refused at once: read,
    // one never ends and the other never begins.
    void notAPlainFileIsRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::newRow("a link to an endless device, as CSV") << "zero.csv"
                                                             << "device";
        QTest::newRow("a link to an endless device, as workbook") << "zero.xlsx"
                                                                  << "device";
        QTest::newRow("a named pipe nobody writes") << "pipe.csv"
                                                    << "pipe";
    }
    void notAPlainFileIsRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        const QString file = path(name);
        if (kind == "device")
            QVERIFY(QFile::link("/dev/zero", file));
        else
            QVERIFY(::mkfifo(QFile::encodeName(file).constData(), 0600) == 0);
        QElapsedTimer clock;
        clock.start();
        try {
            if (name.endsWith(".xlsx"))
                WorkbookSheetNames(file);
            else
                ReadTable(file);
            QFAIL("read");
        } catch (const DbError &e) {
            QCOMPARE(e.message(), "无法读取文件“" + name + "”：这不是一个普通的文件，无法导入。");
        }
        // Read, the device or the pipe would hold the reader for ever.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
    }

    // What stays readable is read as it is: the last row a sheet can have,
    // a code in a shared string, a multi-line field in a CSV.
    void boundsThatHold()
    {
        writeWorkbook(path("last.xlsx"), "<row r=\"1\">" + cell("A1", "客户名称") + "</row><row r=\"1048576\">"
                                             + cell("XFD1048576", "最后") + "</row>");
        QVector<int> columns;
        const QVector<TableRow> rows = ReadTable(path("last.xlsx"), 0, {}, &columns);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[1].number, 1048576);
        QCOMPARE(rows[1].cells, (QStringList{"", "最后"}));
        QCOMPARE(columns, (QVector<int>{0, 16383}));
        QCOMPARE(ColumnName(16383), QString("XFD"));

        QVERIFY(writeFile(path("lines.csv"), "客户名称,客户地址\n甲,\"一楼\n二楼\" \n乙,三楼\n"));
        const QVector<TableRow> csv = ReadTable(path("lines.csv"));
        QCOMPARE(csv.size(), 3);
        QCOMPARE(csv[1].cells, (QStringList{"甲", "一楼\n二楼 "})); // the import trims
        QCOMPARE(csv[2].number, 3);
    }

    // A cell in column XFD on each of 30,000 rows: a few kilobytes that
    // once stood for 16,384 cells a row.  Read as the one column it has.
    void farColumnOnEveryRow()
    {
        QByteArray rows = "<row>" + cell("A1", "客户名称") + cell("XFD1", "备注") + "</row>";
        rows += QByteArray("<row><c r=\"XFD1\"><v>1</v></c></row>").repeated(30000);
        writeWorkbook(path("far.xlsx"), rows);
        QVERIFY(QFileInfo(path("far.xlsx")).size() < 16 * 1024);
        const qint64 peakBefore = peakMemoryMb();
        QElapsedTimer clock;
        clock.start();
        QVector<int> columns;
        const QVector<TableRow> read = ReadTable(path("far.xlsx"), 0, {}, &columns);
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(peakMemoryMb() - peakBefore < 100, qPrintable(QString::number(peakMemoryMb() - peakBefore)));
        QCOMPARE(read.size(), 30001);
        QCOMPARE(columns, (QVector<int>{0, 16383}));
        QCOMPARE(read[1].cells, (QStringList{"", "1"}));
        QCOMPARE(read[30000].number, 30001);
    }

    // Reading tells how far it has come, and stops when told to.
    void readingReportsAndStops()
    {
        writeWorkbook(path("many.xlsx"), "<row>" + cell("A1", "客户名称") + "</row>"
                                             + QByteArray("<row>" + cell("A1", "某某贸易有限公司")
                                                          + "<c r=\"B1\"><v>13900000000</v></c></row>")
                                                   .repeated(20000));
        QList<qint64> seen;
        const QVector<TableRow> rows = ReadTable(path("many.xlsx"), 0, [&](qint64 done, qint64 total) {
            seen << done;
            return done <= total;
        });
        QCOMPARE(rows.size(), 20001);
        QVERIFY2(seen.size() > 100, qPrintable(QString::number(seen.size())));
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));

        int calls = 0;
        QVERIFY_THROWS_EXCEPTION(ReadCancelled,
                                 ReadTable(path("many.xlsx"), 0, [&](qint64, qint64) { return ++calls < 3; }));
        QCOMPARE(calls, 3);

        // Within one row or field too: a kilobyte-sized workbook can hold a
        // row of millions of blank cells, which take many seconds to go
        // through; a CSV, a quoted field of hundreds of megabytes.
        writeWorkbook(path("blanks.xlsx"), "<row>" + cell("A1", "客户名称") + "</row><row>"
                                               + QByteArray("<c r=\"A2\"><v> </v></c>").repeated(300000) + "</row>");
        QVERIFY(writeFile(path("long.csv"), "客户名称\n\"" + QByteArray(1 << 20, 'A') + "\"\n"));
        for (const char *file : {"blanks.xlsx", "long.csv"}) {
            calls = 0;
            QVERIFY_THROWS_EXCEPTION(ReadCancelled,
                                     ReadTable(path(file), 0, [&](qint64, qint64) { return ++calls < 3; }));
            QCOMPARE(calls, 3);
        }
    }

    // In the wizard: the reading shows a progress window that keeps the
    // program answering, and "取消" there leaves nothing loaded.
    void wizardCancelsReading()
    {
        // Large enough to take a moment to read.
        lxw_workbook_options options = {};
        options.constant_memory = LXW_TRUE;
        const QByteArray tmp = QFile::encodeName(dir->path());
        options.tmpdir = const_cast<char *>(tmp.constData());
        lxw_workbook *book = workbook_new_opt(QFile::encodeName(path("大.xlsx")).constData(), &options);
        lxw_worksheet *sheet = workbook_add_worksheet(book, "客户");
        worksheet_write_string(sheet, 0, 0, "客户名称", nullptr);
        worksheet_write_string(sheet, 0, 1, "联系电话", nullptr);
        for (int r = 1; r <= 150000; ++r) {
            worksheet_write_string(sheet, lxw_row_t(r), 0, "某某贸易有限公司", nullptr);
            worksheet_write_number(sheet, lxw_row_t(r), 1, 13900000000.0 + r, nullptr);
        }
        QCOMPARE(workbook_close(book), LXW_NO_ERROR);

        TFrm_ImportCustom w;
        w.show();
        bool dialogSeen = false;
        QTimer cancel;
        cancel.setInterval(20);
        QObject::connect(&cancel, &QTimer::timeout, [&] {
            auto *dialog = w.findChild<QProgressDialog *>("WorkProgress");
            if (!dialog || !dialog->isVisible())
                return;
            dialogSeen = true;
            QCOMPARE(dialog->labelText(), QString("正在读取文件……"));
            dialog->findChild<QPushButton *>()->click();
        });
        cancel.start();
        QVERIFY(!w.LoadFile(path("大.xlsx")));
        QVERIFY(dialogSeen);
        QCOMPARE(w.lbl_FileInfo->text(), QString("已取消读取文件。"));
        QCOMPARE(w.grid_Preview->rowCount(), 0);
        QVERIFY(!w.RzBit_Next->isEnabled());
    }

    // Cells of a million characters each (a few kilobytes packed): the
    // preview and the mapping page draw in a moment.
    void wizardShowsLongCellsQuickly()
    {
        const QByteArray name = QByteArray(1 << 20, 'A');
        QByteArray rows = "<row>" + cell("A1", "客户名称") + cell("B1", name) + "</row>";
        for (int r = 2; r <= 21; ++r)
            rows += "<row>" + cell("A1", name) + cell("B1", name) + "</row>";
        writeWorkbook(path("长.xlsx"), rows);
        QVERIFY(QFileInfo(path("长.xlsx")).size() < 200 * 1024);
        TFrm_ImportCustom w;
        w.show();
        QVERIFY(w.LoadFile(path("长.xlsx")));
        QElapsedTimer clock;
        clock.start();
        w.grab();
        QTest::mouseClick(w.RzBit_Next, Qt::LeftButton);
        w.grab();
        // Drawn whole, such cells take tens of seconds; the bound only
        // leaves room for a machine busy with other work.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(w.grid_Preview->item(1, 0)->text().startsWith("AAAA"));

        // The report names each such code in full.
        TestFolder folder;
        UsingDatabase database(folder.connStr());
        w.mappingBox(1)->setText("客户编号");
        w.RzRad_ImportAlike->setChecked(true);
        ProgressScript progress;
        QTest::mouseClick(w.RzBit_Import, Qt::LeftButton);
        QCOMPARE(w.grid_Report->rowCount(), 20);
        clock.restart();
        w.grab();
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(w.grid_Report->item(0, 1)->text().startsWith("客户编号“AAAA"));
    }

    // A file refused by the reader is reported in one box; the wizard holds nothing.
    void wizardReportsARefusedFile()
    {
        QVERIFY(writeFile(path("坏.csv"), "客户名称\n\"没有结束\n乙\n"));
        TFrm_ImportCustom w;
        w.show();
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        QVERIFY(!w.LoadFile(path("坏.csv")));
        QCOMPARE(boxes.seen(),
                 QStringList{"错误|无法读取文件“坏."
                             "csv”：第2行的引号没有正确结束，后面的行会被当成这一格的内容。请检查这一行的引号。"});
        QVERIFY(!w.RzBit_Next->isEnabled());
    }
};
VAROKE_REGISTER_TEST(TestHostileFiles)

// "导入客户…" adds customers: it needs the right to add them.
class TestImportRights : public QObject {
    Q_OBJECT

private slots:
    // Every case runs on the database file and on a server (team mode).
    void initTestCase_data() { addStorageRows(); }
    void importNeedsTheRightToAdd_data()
    {
        QTest::addColumn<QString>("power");
        QTest::addColumn<int>("ifSys");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("other rights only") << "$30;" << 0 << false;
        QTest::newRow("no rights") << "" << 0 << false;
        QTest::newRow("may add customers") << "$01;" << 0 << true;
        QTest::newRow("administrator") << "" << 1 << true;
    }
    void importNeedsTheRightToAdd()
    {
        QFETCH(QString, power);
        QFETCH(int, ifSys);
        QFETCH(bool, allowed);
        Session session(QStringLiteral("测试员"), storageOfGlobalRow());
        session.folder.exec("insert into D_UserManage (UserCode, UserName, Power, IFSys) values ('op1', '某人', ?, ?)",
                            {power, ifSys});
        sUserCode = "op1";
        ManagerHost host;
        BoxRecorder boxes;
        if (!allowed)
            boxes.answer(QMessageBox::Ok);
        const bool shown = withModal<TFrm_ImportCustom>(
            [&] { QTest::mouseClick(host.manager->RzBit_Import, Qt::LeftButton); });
        QCOMPARE(shown, allowed);
        QCOMPARE(boxes.seen(), allowed ? QStringList() : QStringList{"提示|你没有增加客户的权限！"});
    }
};
VAROKE_REGISTER_TEST(TestImportRights)

#include "customer_import.moc"
