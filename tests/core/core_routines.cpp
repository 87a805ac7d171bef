// The shared routines that need no window.

#include "AppSettings.h"
#include "Db.h"
#include "Password.h"
#include "PgServer.h"
#include "RecordSet.h"
#include "Routines.h"
#include "SqlText.h"
#include "TestFolder.h"
#include "TestRegistry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QTest>

// QTest runs each private slot as a test, and a slot ending in _data feeds its rows to the slot of
// the same name without the suffix, which reads each column with QFETCH.
class TestRoutines : public QObject {
    Q_OBJECT
private slots:
    // Each single quote is doubled and the whole is wrapped in quotes: "O'Brien" gives 'O''Brien',
    // and two quotes give six characters. The length 3 passed to fromUtf16 keeps the NUL inside
    // the input instead of ending the string there, so the last row can show that the NUL is
    // dropped.
    void quotedStr_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("literal");
        QTest::newRow("plain") << "abc"
                               << "'abc'";
        QTest::newRow("empty") << ""
                               << "''";
        QTest::newRow("quote") << "O'Brien"
                               << "'O''Brien'";
        QTest::newRow("only quotes") << "''"
                                     << "''''''";
        QTest::newRow("nul dropped") << QString::fromUtf16(u"a\u0000b", 3) << "'ab'";
    }
    void quotedStr()
    {
        QFETCH(QString, text);
        QFETCH(QString, literal);
        QCOMPARE(QuotedStr(text), literal);
    }

    // Whatever the text, the literal reads back as the text in SQLite.
    void quotedStrRoundTrip()
    {
        // The TestFolder is default-constructed here and must be valid before any query runs
        // through it.
        TestFolder folder;
        QVERIFY(folder.isValid());
        // The texts cover an injection attempt, a backslash, LIKE wildcards, a CJK text with a
        // newline, double quotes, a lone quote and a bracketed name; each must come back from
        // SQLite unchanged.
        const QStringList texts = {
            "O'Brien",   "'; drop table T_CustomInfo; --", "a\\'b", "100%_x", "北京'市\n第二行", "\"double\"", "'",
            "[passWord]"};
        for (const QString &t : texts)
            QCOMPARE(folder.scalar("select " + QuotedStr(t)).toString(), t);
        // A count of 0 shows the table still exists and is empty, so the drop text above was read
        // as a literal and not as a statement.
        QCOMPARE(folder.scalar("select count(*) from T_CustomInfo").toInt(), 0);
        // The literal 'xO''Brieny' reads as xO'Brieny, so the pattern from ContainsPattern must
        // match O'Brien anywhere inside it, quote included, for the result to be 1.
        QCOMPARE(folder.scalar("select 'xO''Brieny' like " + ContainsPattern("O'Brien")).toInt(), 1);
    }

    // Only an optional minus followed by digits is accepted, so a lone minus, a leading blank, an
    // expression, an empty text and the 19-digit row are all refused.
    void isSqlInteger_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("integer");
        QTest::newRow("id") << "42" << true;
        QTest::newRow("negative") << "-3" << true;
        QTest::newRow("placeholder") << "SF" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("minus only") << "-" << false;
        QTest::newRow("injection") << "0 or 1=1" << false;
        QTest::newRow("blank") << " 1" << false;
        QTest::newRow("too long") << "1234567890123456789" << false;
    }
    void isSqlInteger()
    {
        QFETCH(QString, text);
        QFETCH(bool, integer);
        QCOMPARE(IsSqlInteger(text), integer);
    }

    // The columns are the text, the caret position, the selection length, the key code and the
    // mode; the test also passes 3 as the last argument. In mode 3 a digit that would become a
    // fourth decimal is refused, while the same digit before the point is accepted. A point is
    // refused at caret 0 or when the text already has one.
    void filterNumKey_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<int>("selection");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("fourth decimal at end") << "12.345" << 6 << 0 << int('6') << 3 << false;
        QTest::newRow("digit before the point") << "12.345" << 1 << 0 << int('6') << 3 << true;
        QTest::newRow("third decimal") << "12.34" << 5 << 0 << int('5') << 3 << true;
        QTest::newRow("digit at start of full number") << "12.345" << 0 << 0 << int('1') << 3 << true;
        QTest::newRow("point first") << "" << 0 << 0 << int('.') << 3 << false;
        QTest::newRow("point at caret 0 of text") << "12" << 0 << 0 << int('.') << 3 << false;
        QTest::newRow("second point") << "12.3" << 4 << 0 << int('.') << 3 << false;
        QTest::newRow("first point") << "12" << 2 << 0 << int('.') << 3 << true;
        // Codes 8, 27 and 13 pass even when the number is full, while 22 in the ctrl+v row below
        // is refused.
        QTest::newRow("backspace on full") << "12.345" << 6 << 0 << 8 << 3 << true;
        QTest::newRow("escape") << "12.345" << 6 << 0 << 27 << 3 << true;
        QTest::newRow("enter") << "12.345" << 6 << 0 << 13 << 3 << true;
        QTest::newRow("letter") << "12" << 2 << 0 << int('a') << 3 << false;
        QTest::newRow("minus") << "" << 0 << 0 << int('-') << 3 << false;
        QTest::newRow("ctrl+v") << "12" << 2 << 0 << 22 << 3 << false;
        // Mode 2 refuses the point but takes digits, and modes 1 and 4 let a letter through.
        QTest::newRow("whole: point") << "12" << 2 << 0 << int('.') << 2 << false;
        QTest::newRow("whole: digit") << "12" << 2 << 0 << int('7') << 2 << true;
        QTest::newRow("mode 1: letter") << "12" << 2 << 0 << int('a') << 1 << true;
        QTest::newRow("other mode: letter") << "12" << 2 << 0 << int('a') << 4 << true;
    }
    void filterNumKey()
    {
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(int, selection);
        QFETCH(int, key);
        QFETCH(int, mode);
        QFETCH(bool, accepted);
        // FilterNumKey changes ch in place: an accepted key is left as it was, and a refused one
        // becomes 0, which the check after the call relies on.
        QChar ch(key);
        FilterNumKey(text, caret, selection, ch, mode, 3);
        QCOMPARE(ch == QChar(key), accepted);
        if (!accepted)
            QCOMPARE(ch.unicode(), char16_t(0));
    }

    // The stamp is yyyyMMddhhmmss with zero padding and a 24-hour clock: 9:05:07 gives 090507 and
    // 13:05:07 gives 130507.
    void getTimeStamp()
    {
        QCOMPARE(GetTimeStamp(QDateTime(QDate(2027, 2, 1), QTime(9, 5, 7))), QString("20270201090507"));
        QCOMPARE(GetTimeStamp(QDateTime(QDate(2026, 12, 9), QTime(13, 5, 7))), QString("20261209130507"));
        // Without an argument the stamp must still be 14 digits, a length IsSqlInteger accepts.
        const QString now = GetTimeStamp();
        QCOMPARE(now.size(), 14);
        QVERIFY(IsSqlInteger(now));
    }

    // Each first-level GBK character yields one capital letter and Latin letters, digits and
    // spaces yield nothing. For example "北京Abc市" keeps only the three letters in order, giving
    // BJS.
    void getSpell_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("spell");
        QTest::newRow("mixed") << "北京Abc市"
                               << "BJS";
        QTest::newRow("latin only") << "Abc 123"
                                    << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("company") << "北京贸易"
                                 << "BJMY";
        QTest::newRow("range ends") << "啊座"
                                    << "AZ"; // 0xB0A1 and 0xD7F9
        // A GBK pair past the last boundary 0xD7F9 yields a space rather than nothing.
        QTest::newRow("second level") << QString(QStringDecoder("GBK")(QByteArray("\xD8\xA1"))) << " ";
        // 丂 is 0x81 0x40: its low byte is dropped and the pairs shift.
        QTest::newRow("low trail byte") << "丂北"
                                        << " B";
    }
    void getSpell()
    {
        QFETCH(QString, text);
        QFETCH(QString, spell);
        QCOMPARE(GetSpell(text), spell);
    }

    // GetSpellChar takes the high and low byte. 0xB0A0 sits one below the first boundary and
    // 0xD7FA one above the last, and both give a space; 0xB0C4 and 0xB0C5 mark where A ends and B
    // starts.
    void getSpellCharBoundaries()
    {
        QCOMPARE(GetSpellChar(0xB0, 0xA0), QChar(' '));
        QCOMPARE(GetSpellChar(0xB0, 0xA1), QChar('A'));
        QCOMPARE(GetSpellChar(0xB0, 0xC4), QChar('A'));
        QCOMPARE(GetSpellChar(0xB0, 0xC5), QChar('B'));
        QCOMPARE(GetSpellChar(0xBB, 0xF7), QChar('J'));
        QCOMPARE(GetSpellChar(0xD7, 0xF9), QChar('Z'));
        QCOMPARE(GetSpellChar(0xD7, 0xFA), QChar(' '));
        QCOMPARE(GetSpellChar(0xD8, 0xA1), QChar(' '));
    }

    // Only a name is returned and no file is made. It lies in the system temp folder and starts
    // with ~SM; both paths are made absolute before the compare.
    void getTempFile()
    {
        const QString name = GetTempFile();
        QVERIFY(!name.isEmpty());
        QVERIFY(QFileInfo(name).fileName().startsWith("~SM"));
        QVERIFY(!QFile::exists(name));
        QCOMPARE(QFileInfo(name).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    }

    // Rows come from addStorageRows, and storageOfRow() gives the folder the storage of the
    // current row, so each check runs once per storage. PgServer::why() supplies the failure text.
    void runSqlAndHasRecord_data() { addStorageRows(); }
    void runSqlAndHasRecord()
    {
        TestFolder folder(storageOfRow());
        QVERIFY2(folder.isValid(), qPrintable(PgServer::why()));
        QVERIFY(RunSQL(folder.connStr(), "insert into D_Dict(DictKind,DictName) values('D_ZW','  经理  ')"));
        // A missing table, a missing file and broken SQL all give false instead of an error, and
        // the failed open must not create the file.
        QVERIFY(!RunSQL(folder.connStr(), "insert into nowhere values(1)"));
        QVERIFY(!RunSQL(db::connStrForFile(folder.appPath() + "missing.mdb"), "select 1"));
        QVERIFY(!QFile::exists(folder.appPath() + "missing.mdb"));
        QVERIFY(HasRecord(folder.connStr(), "select * from D_Dict where DictKind='D_ZW'"));
        QVERIFY(!HasRecord(folder.connStr(), "select * from D_Dict where DictKind='none'"));
        QVERIFY(!HasRecord(folder.connStr(), "select * from D_Dict where DictKind=")); // broken
        // The list after the SQL is bound to the ? placeholders, so the pattern text never enters
        // the statement.
        QVERIFY(HasRecord(folder.connStr(), "select * from D_Dict where DictName like ?", {"%经理%"}));
    }

    void readPairsTrimsBothColumns_data() { addStorageRows(); }
    void readPairsTrimsBothColumns()
    {
        TestFolder folder(storageOfRow());
        QVERIFY2(folder.isValid(), qPrintable(PgServer::why()));
        folder.exec("delete from D_Dict");
        // The first name is stored with blanks on both sides; ReadPairs must trim both columns,
        // and broken SQL yields an empty list.
        folder.exec("insert into D_Dict(DictKind,DictName) values('D_YWY',' 张三 '),('D_YWY','李四')");
        const auto rows = ReadPairs(folder.connStr(),
                                    "select DictName,DictName from D_Dict where DictKind='D_YWY' order by ID");
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].first, QString("张三"));
        QCOMPARE(rows[0].second, QString("张三"));
        QVERIFY(ReadPairs(folder.connStr(), "select broken from").isEmpty());
    }

    // A loading list holds a read lock; a write on a private connection
    // must still go through.
    void runSqlWhileAListIsLoading()
    {
        // With 150000 rows the list is still fetching when the write runs. RunSQL is given the
        // connection string, not the connection set up by shared, so it must succeed next to the
        // open read.
        TestFolder folder;
        folder.exec("with recursive n(i) as (select 1 union all select i+1 from n where i<150000) "
                    "insert into T_CustomInfo(CustomCode,CustomName,Remark) "
                    "select 'C'||i, '客户'||i, hex(randomblob(64)) from n");
        SharedConnection shared(folder);
        RecordSet list;
        list.setSql("select * from T_CustomInfo");
        list.open();
        // Checking isFetching first makes sure the update really happens during the read,
        // otherwise the test would prove nothing.
        QVERIFY(list.isFetching());
        QVERIFY(RunSQL(folder.connStr(), "update D_Dict set DictName='x' where ID=1"));
        QCOMPARE(list.recordCount(), 150000);
    }

    void compactShrinksAndKeepsData()
    {
        TestFolder folder;
        // There are 3000 rows of about 1000 hex characters each; deleting all but 10 leaves mostly
        // free pages, so compacting must bring the file below a quarter of its size with the data
        // and integrity kept.
        folder.exec("with recursive n(i) as (select 1 union all select i+1 from n where i<3000) "
                    "insert into T_CustomInfo(CustomCode,CustomName,Remark) "
                    "select 'C'||i, 'n', hex(randomblob(500)) from n");
        folder.exec("delete from T_CustomInfo where ID > 10");
        const qint64 before = QFileInfo(folder.dbFile()).size();
        QVERIFY(CompactDB(folder.dbFile()));
        QVERIFY(QFileInfo(folder.dbFile()).size() < before / 4);
        QCOMPARE(folder.scalar("select count(*) from T_CustomInfo").toInt(), 10);
        QCOMPARE(folder.scalar("pragma integrity_check").toString(), QString("ok"));
    }

    void compactRefusesAndLeavesFileAsItWas()
    {
        TestFolder folder;
        folder.exec("insert into T_CustomInfo(CustomCode,CustomName) values('A','a'),('B','b')");
        // The delete leaves free space, so a refusal below cannot be put down to there being
        // nothing to compact.
        folder.exec("delete from T_CustomInfo where CustomCode='B'");
        const QByteArray before = fileHash(folder.dbFile());
        {
            // Another connection in the middle of reading the file.
            db::PrivateConnection other(folder.connStr());
            // The open query, with a row fetched, keeps the other connection mid-read for the
            // whole block; CompactDB must fail and leave the file's bytes unchanged.
            QSqlQuery q(other.db());
            QVERIFY(q.exec("select * from D_Dict"));
            QVERIFY(q.next());
            QVERIFY(!CompactDB(folder.dbFile()));
            QCOMPARE(fileHash(folder.dbFile()), before);
        }
        // A missing file is refused and not created, and a text file with a .mdb name is refused
        // unchanged. Every failure must leave no ~SM file in the folder.
        QVERIFY(!CompactDB(folder.appPath() + "none.mdb"));
        QVERIFY(!QFile::exists(folder.appPath() + "none.mdb"));

        const QString text = folder.appPath() + "notes.mdb";
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("this is not a database\n");
        f.close();
        const QByteArray textHash = fileHash(text);
        QVERIFY(!CompactDB(text));
        QCOMPARE(fileHash(text), textHash);
        QCOMPARE(QDir(folder.appPath()).entryList({"~SM*"}, QDir::Files).size(), 0);
    }

    void backupWritesAWholeCompactedCopy()
    {
        TestFolder folder;
        folder.exec("insert into T_CustomInfo(CustomCode,CustomName) values('A','阿')");
        // The target already holds junk, so the backup must replace it with a whole readable copy.
        const QString target = folder.appPath() + "2026-12-13_101500.mdb";
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older backup");
        old.close();
        QVERIFY(BackupDatabase(folder.dbFile(), target));
        {
            // The copy is opened in its own block, so its connection closes before the failure
            // checks below.
            db::PrivateConnection copy(db::connStrForFile(target));
            QSqlQuery q = db::exec(copy.db(), "select CustomName from T_CustomInfo");
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), QString("阿"));
        }
        // A missing source gives false, creates no target and leaves no ~SM file.
        QVERIFY(!BackupDatabase(folder.appPath() + "missing.mdb", folder.appPath() + "b.mdb"));
        QVERIFY(!QFile::exists(folder.appPath() + "b.mdb"));
        QCOMPARE(QDir(folder.appPath()).entryList({"~SM*"}, QDir::Files).size(), 0);
    }

    void passwordsAreSaltedHashes()
    {
        // Two hashes of one password differ, which shows a fresh salt each time, yet both verify.
        // A trailing blank, a changed case, the plain text used as a hash and an empty pair all
        // fail.
        const QString a = HashPassword("secret");
        const QString b = HashPassword("secret");
        QVERIFY(a.startsWith("$argon2id$"));
        QVERIFY(a != b);
        QVERIFY(!a.contains("secret"));
        QVERIFY(VerifyPassword("secret", a));
        QVERIFY(VerifyPassword("secret", b));
        QVERIFY(!VerifyPassword("secret ", a));
        QVERIFY(!VerifyPassword("Secret", a));
        QVERIFY(!VerifyPassword("secret", "secret"));
        QVERIFY(!VerifyPassword("", ""));
        QVERIFY(IsPasswordHash(a));
        // A stored hash asking for more work than the program's own is
        // refused at once instead of holding the login for years.
        QElapsedTimer clock;
        clock.start();
        // Each cost string replaces the program's own m=19456,t=2,p=1 with a larger one: the
        // largest 32-bit pass count, 4194304 KiB of memory, or 64 lanes. Both checks must refuse
        // the hash before doing the work.
        for (const char *costs : {"m=19456,t=4294967295,p=1", "m=4194304,t=2,p=1", "m=19456,t=2,p=64"}) {
            QString costly = a;
            costly.replace("m=19456,t=2,p=1", costs);
            QVERIFY2(!IsPasswordHash(costly), costs);
            QVERIFY(!VerifyPassword("secret", costly));
        }
        // Checked, each would take from seconds to years; refused, they take
        // no time (the bound leaves room for a machine busy with other work).
        QVERIFY(clock.elapsed() < 20000);
        // A cut-off hash is not one, whether or not what is left still
        // decodes (3 or 7 characters less do, whatever the hash).
        for (int cut = 1; cut <= 8; ++cut)
            QVERIFY2(!IsPasswordHash(a.chopped(cut)), qPrintable(QString::number(cut)));
        // An empty string is not a hash either.
        QVERIFY(!IsPasswordHash(QString()));
    }
};
// The macro comes from TestRegistry.h, and the moc include below is needed because the Q_OBJECT
// class is declared in this .cpp.
VAROKE_REGISTER_TEST(TestRoutines)

#include "core_routines.moc"
