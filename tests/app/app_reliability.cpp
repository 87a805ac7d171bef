// A damaged database is told as such, at start-up and on the first read.

#include "DM.h"
#include "GuiFixture.h"
#include "TestRegistry.h"
#include "Ut_CustomManage.h"

#include <QFile>

namespace {
const QString kDamaged = QStringLiteral(
    "数据库文件已损坏，无法读取。请从备份恢复数据库：用“备份恢复”，或把 backupData 文件夹中最近的备份复制为 "
    "Data 文件夹中的 Kesh_CRM.mdb。");
}

class TestDamagedDatabase : public QObject {
    Q_OBJECT
private slots:
    void damagedAtStartUp_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("schema page") << "schema";
        QTest::newRow("file header") << "header";
    }
    void damagedAtStartUp()
    {
        QFETCH(QString, damage);
        TestFolder folder;
        if (damage == "schema") {
            folder.damageTable("sqlite_master");
        } else {
            QFile f(folder.dbFile());
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.seek(16); // page size and format bytes; the "SQLite format 3" mark stays
            f.write(QByteArray(8, char(0x7F)));
        }
        BoxRecorder boxes;
        boxes.answer(QMessageBox::Ok);
        Tfrm_DM dm;
        QVERIFY(!dm.DataModuleCreate(folder.appPath()));
        QCOMPARE(boxes.calls().size(), 1);
        QCOMPARE(boxes.calls()[0].caption, QString("错误"));
        QVERIFY2(boxes.calls()[0].text.startsWith(kDamaged + "\n详细信息："), qPrintable(boxes.calls()[0].text));
        QVERIFY(!dm.isConnected());
    }

    // The schema is whole but the customers' pages are not: opening the
    // customer list says the file is damaged instead of showing an empty list.
    void damagedOnTheFirstRead()
    {
        TestFolder folder;
        for (int i = 0; i < 50; ++i)
            folder.addCustomer(QString("C%1").arg(i), "客户");
        folder.damageTable("T_CustomInfo");
        Tfrm_DM dm;
        QVERIFY(dm.DataModuleCreate(folder.appPath()));
        BoxRecorder boxes;
        for (int i = 0; i < 5; ++i)
            boxes.answer(QMessageBox::Ok);
        ManagerHost host;
        QVERIFY(!boxes.calls().isEmpty());
        for (const MsgBoxCall &call : boxes.calls()) {
            QCOMPARE(call.caption, QString("错误"));
            QVERIFY2(call.text.startsWith(kDamaged + "\n详细信息：database disk image is malformed"),
                     qPrintable(call.text));
        }
    }
};
VAROKE_REGISTER_TEST(TestDamagedDatabase)

#include "app_reliability.moc"
