// Every record editor saves a new record and a change, quotes and all, on
// the database file and on a server (team mode).

#include "GuiFixture.h"
#include "RecordEditor.h"
#include "TestRegistry.h"
#include "Ut_CustomManage.h"

#include <QComboBox>
#include <QLineEdit>

// Each case picks one detail tab of the manager, opens its editor with the add button, types a
// text holding single quotes, double quotes and Chinese into the editor's main field, and saves.
// It then reopens the same record with the modify button and replaces the text with a second
// quoted one. After each save the case reads the tab's table back and expects exactly one row: the
// customer code, the typed text, and the operator name the session was created with. The cases run
// once per storage row from initTestCase_data, and no message box may appear at any point.
class TestRecordEditorsSave : public QObject {
    Q_OBJECT

    std::unique_ptr<Session> session;
    std::unique_ptr<ManagerHost> host;

    // The editor's main text: an edit, or the text of an editable drop-down.
    static QLineEdit *mainField(RecordEditor *e, const QString &name)
    {
        // The widget is looked up by object name, and an editable drop-down yields its line edit
        // so the typing reaches its text; a null result makes the caller's QVERIFY2 fail and print
        // the field name.
        QWidget *w = e->findChild<QWidget *>(name);
        if (auto *combo = qobject_cast<QComboBox *>(w))
            return combo->lineEdit();
        return qobject_cast<QLineEdit *>(w);
    }

    // Opens the editor of the current tab with `button` and types `text`
    // into its main field, then saves.
    void saveWith(QPushButton *button, const QString &field, const QString &text)
    {
        // withModal performs the click, then runs the second lambda on the editor while it is
        // open; its result tells whether the editor appeared at all.
        const bool shown = withModal<RecordEditor>([&] { QTest::mouseClick(button, Qt::LeftButton); },
                                                   [&](RecordEditor *e) {
                                                       QLineEdit *edit = mainField(e, field);
                                                       QVERIFY2(edit, qPrintable(field));
                                                       typeText(edit, text);
                                                       QTest::mouseClick(e->RzBit_Save, Qt::LeftButton);
                                                       // A closed editor is how a successful save shows
                                                       // here, because a refused save leaves the editor
                                                       // open.
                                                       QVERIFY(!e->isVisible());
                                                   });
        QVERIFY(shown);
    }

private slots:
    void initTestCase_data() { addStorageRows(); }
    void init()
    {
        // The operator name given here is the value OperMan must hold after both saves.
        session = std::make_unique<Session>(QStringLiteral("钱录入"), storageOfGlobalRow());
        // Both the customer code and the name carry an apostrophe, so every statement built from
        // them has to quote it correctly.
        session->folder.addCustomer("O'B-1", "O'Brien 贸易");
        // The host is created after the customer exists, so its manager starts with that customer
        // as the current one.
        host = std::make_unique<ManagerHost>();
    }
    void cleanup()
    {
        // Teardown runs in the reverse order of creation.
        host.reset();
        session.reset();
    }

    void addAndChange_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::newRow("follow-up") << 0 << "RzEd_Topic" << "T_CustomFollow" << "FollowTopic";
        QTest::newRow("contact") << 1 << "RzEd_LinkMan" << "T_CustomLinkMan" << "linkMan";
        QTest::newRow("offer") << 2 << "RzCmb_Goods" << "T_CustomGoodsOffer" << "OfferGoods";
        QTest::newRow("trade") << 3 << "RzCmb_Goods" << "T_CustomBuyGoods" << "BuyGoods";
        QTest::newRow("after-sales call") << 4 << "RzEd_Topic" << "T_CustomReturnCall" << "RCContent";
        QTest::newRow("complaint") << 5 << "RzEd_Topic" << "T_CustomTell" << "TellContent";
    }
    void addAndChange()
    {
        QFETCH(int, tab);
        QFETCH(QString, field);
        QFETCH(QString, table);
        QFETCH(QString, column);
        TFrm_CustomManage *m = host->manager;
        m->RzPageCtr_Info->setCurrentIndex(tab);
        BoxRecorder boxes; // a save that works shows nothing
        saveWith(m->RzBit_Add, field, "O'Brien 的 \"新\" 记录");
        // The same query checks both saves: one row after the modify shows that it updated the
        // added record rather than inserting a second one.
        const QString rows = "select CustomCode, " + column + ", OperMan from " + table;
        QCOMPARE(session->folder.rows(rows), QStringList{"O'B-1|O'Brien 的 \"新\" 记录|钱录入"});

        saveWith(m->RzBit_Modi, field, "改过的 'O'B'");
        QCOMPARE(session->folder.rows(rows), QStringList{"O'B-1|改过的 'O'B'|钱录入"});
        QCOMPARE(boxes.calls().size(), 0);
    }
};
VAROKE_REGISTER_TEST(TestRecordEditorsSave)
#include "records_editors_modes.moc"
