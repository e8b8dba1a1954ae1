// The window against real databases: where start-up finds the database and what it says when
// it cannot, and Accept driven as a user would.
#include "app/kirveform.h"
#include "app/yearspinbox.h"
#include "db/connection.h"
#include "recordingsink.h"
#include "testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace kirve;

// Drives the real KirveForm against real database files, embedded or through a private server, and
// checks the messages it sends to a RecordingSink, its connection and the rows left. A test first
// enters a fresh accounting folder, writes server.txt or sets the password where needed, and only
// then calls formCreate, which reads all of that. The purge tests count rows through a second
// attachment before and after Accept. Current folder, environment and the client library beside
// the program are shared by the whole process, so init and cleanup reset them between tests.
Q_DECLARE_METATYPE(std::optional<qint32>)

class TestWindowDatabase : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls init and cleanup around each data row, not just around each test function.
    void init();
    void cleanup();
    void startUp_data();
    void startUp();
    void nothingTickedLeavesTheConnectionAlone();
    void purgeAsAUserWould();
    void yearAtAccept_data();
    void yearAtAccept();
    // Slots run in the order declared, so with this one last no other test here needs the server
    // while it is down.
    void serverStoppedAfterStartUp();

private:
    // A fresh accounting folder as the current folder; its database in DATA/ when `withDatabase`.
    QString enterAccountingFolder(bool withDatabase);
    // Needs enterAccountingFolder to have been called, as it writes into that folder.
    void writeServerFile(const QByteArray &content);

    QTemporaryDir dir;
    QString templatePath;
    // Lies inside dir and is declared after it, so it is destroyed first. Entering another folder
    // replaces it, which deletes the former one with its database.
    std::unique_ptr<QTemporaryDir> accountingFolder;
};

namespace {

// Compared character for character, including the carriage return between the two sentences.
const QString attachFailed =
    QStringLiteral("Không kết nối được cơ sở dữ liệu kế toán.\rCó thể thông tin về máy chủ trong file server.txt sai, "
                   "bạn phải lấy lại thông tin máy chủ từ SERVER");
// For a server.txt that was read but is incomplete; one that cannot be read gives the error's own
// text instead.
const QString serverFileWrong =
    QStringLiteral("Thông tin về máy chủ sai, bạn phải lấy lại thông tin máy chủ từ SERVER");
const QString done = QStringLiteral("Đã thực hiện xong");

// The situations startUp prepares. The first four leave server.txt out and so start locally; the
// others put something of that name in the folder. A new local one has to be added to the `local`
// condition in startUp as well.
enum class Setup {
    LocalDatabase,
    NoDataFolder,
    OlderFirebirdsDatabase,
    BrokenClientLibrary,
    Server,
    ServerWrongPassword,
    ServerMissingDatabase,
    ServerAddressWithLeadingSpace,
    IncompleteServerFile,
    UnreadableServerFile,
};

// Gives the year box the focus and types the text over what it holds.
void typeYear(KirveForm &form, const QString &text)
{
    // Found by object name, so the name in the form and the one here must agree.
    auto *year = form.findChild<YearSpinBox *>("spnNam");
    year->setFocus();
    QTRY_VERIFY(year->hasFocus());
    // Select all and delete first, so the current year does not mix with the typed text. With an
    // empty text the box simply stays empty, which is the "emptied" case.
    QTest::keyClick(year, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(year, Qt::Key_Delete);
    QTest::keyClicks(year, text);
}

// The client library a local start-up prefers: the one beside the program.
QString localClientLibraryBesideProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/libfbclient.so");
}

}  // namespace

void TestWindowDatabase::initTestCase()
{
    QVERIFY(dir.isValid());
    // The server's address and password come from the fixture, so running the program by hand
    // stops here with this hint.
    QVERIFY2(test::testServer().isValid(), "run through ctest: the private server fixture is needed");
    templatePath = dir.filePath("template.FDB");
    // Year 0 is there for the rows that purge year 0: without it, deleting nothing would look the
    // same as deleting the right rows. Year 2024 shows that a purge of 2023 leaves other years
    // alone.
    const test::IsqlResult made = test::makeSampleDatabase(templatePath, {"--years", "2023 2024 0", "--rows", "5"});
    QVERIFY2(made.ok, qPrintable(made.output));
}

void TestWindowDatabase::init()
{
    // Firebird's client takes a password from this variable, so one set in the developer's shell
    // must not decide a result.
    qunsetenv("ISC_PASSWORD");
}

// Runs after a failed test too, so a check that returns early still leaves the next one a clean
// start.
void TestWindowDatabase::cleanup()
{
    qunsetenv("ISC_PASSWORD");
    // The broken library of one start-up case would otherwise be preferred by later local
    // start-ups. When there is none, remove just returns false.
    QFile::remove(localClientLibraryBesideProgram());
    // Steps out of the accounting folder before the next test replaces and deletes it.
    QDir::setCurrent(dir.path());
}

QString TestWindowDatabase::enterAccountingFolder(bool withDatabase)
{
    // QTemporaryDir replaces the XXXXXX with random characters, so each call gets a new folder.
    accountingFolder = std::make_unique<QTemporaryDir>(dir.filePath("accounting-XXXXXX"));
    // Returned even when no database is copied there; the path is then only a name.
    const QString database = accountingFolder->filePath("DATA/QEN.FDB");
    if (withDatabase)
        test::freshCopy(templatePath, database);
    // Has to come before formCreate, since start-up looks for DATA and server.txt from the current
    // folder.
    QDir::setCurrent(accountingFolder->path());
    return database;
}

void TestWindowDatabase::writeServerFile(const QByteArray &content)
{
    QFile file(accountingFolder->filePath("server.txt"));
    // Opened without the Text flag, so line ends and spaces reach the file exactly as given. The
    // file is closed when the function returns, before the form reads it.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A message list of just "*" stands for one message whose exact text is not fixed; startUp then
// only looks for the file's name in it.
void TestWindowDatabase::startUp_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("connected");

    QTest::newRow("local database in DATA") << Setup::LocalDatabase << QStringList{} << true;
    QTest::newRow("no DATA folder") << Setup::NoDataFolder << QStringList{attachFailed} << false;
    QTest::newRow("a database of an older Firebird")
        << Setup::OlderFirebirdsDatabase << QStringList{attachFailed} << false;
    QTest::newRow("client library that does not load")
        << Setup::BrokenClientLibrary << QStringList{attachFailed} << false;
    QTest::newRow("server named in server.txt") << Setup::Server << QStringList{} << true;
    QTest::newRow("server refuses the password") << Setup::ServerWrongPassword << QStringList{attachFailed} << false;
    QTest::newRow("no database in the server folder")
        << Setup::ServerMissingDatabase << QStringList{attachFailed} << false;
    // The address goes to the client as read; this client skips the space.
    QTest::newRow("address read with a leading space") << Setup::ServerAddressWithLeadingSpace << QStringList{} << true;
    QTest::newRow("server.txt without a folder")
        << Setup::IncompleteServerFile << QStringList{serverFileWrong} << false;
    // Its text is the error's own; checked below.
    QTest::newRow("server.txt that cannot be read") << Setup::UnreadableServerFile << QStringList{"*"} << false;
}

// Prepares the folder for the case, runs formCreate once and compares what the window reports and
// holds afterwards.
void TestWindowDatabase::startUp()
{
    QFETCH(Setup, setup);
    QFETCH(QStringList, messages);
    QFETCH(bool, connected);

    const test::TestServer server = test::testServer();
    const bool local = setup == Setup::LocalDatabase || setup == Setup::NoDataFolder
                       || setup == Setup::OlderFirebirdsDatabase || setup == Setup::BrokenClientLibrary;
    const QString database = enterAccountingFolder(setup != Setup::NoDataFolder);
    // The server cases use the very folder of the copy, so the server opens the same file a local
    // start-up would.
    const QByteArray folder = QFileInfo(database).absolutePath().toUtf8();
    qputenv("ISC_PASSWORD", server.password.toUtf8());
    switch (setup) {
    case Setup::OlderFirebirdsDatabase:
        test::markAsFirebird25Database(database);
        break;
    // A file with the right name but no library in it: it is found first and then fails to load.
    case Setup::BrokenClientLibrary: {
        QFile library(localClientLibraryBesideProgram());
        QVERIFY(library.open(QIODevice::WriteOnly));
        library.write("not a shared library");
        break;
    }
    case Setup::Server:
        writeServerFile("SERVERIP:" + server.address.toUtf8() + "\r\nSERVERPATH:" + folder + "\r\n");
        break;
    case Setup::ServerWrongPassword:
        // Replaces the right password set above, so the address and folder are good and only the
        // login fails.
        qputenv("ISC_PASSWORD", "not-" + server.password.toUtf8());
        writeServerFile("SERVERIP:" + server.address.toUtf8() + "\r\nSERVERPATH:" + folder + "\r\n");
        break;
    case Setup::ServerMissingDatabase:
        writeServerFile("SERVERIP:" + server.address.toUtf8() + "\r\nSERVERPATH:" + folder + "/nowhere\r\n");
        break;
    case Setup::ServerAddressWithLeadingSpace:
        writeServerFile("SERVERIP: " + server.address.toUtf8() + "\r\nSERVERPATH:" + folder + "\r\n");
        break;
    case Setup::IncompleteServerFile:
        writeServerFile("SERVERIP:" + server.address.toUtf8() + "\r\n");
        break;
    case Setup::UnreadableServerFile:
        // A folder named server.txt exists but cannot be opened as a file, whatever rights the
        // user running the test has.
        QVERIFY(QDir(accountingFolder->path()).mkdir("server.txt"));
        break;
    default:
        break;
    }

    // Declared before the form, which refers to it, so it outlives the form.
    RecordingSink sink;
    KirveForm form(sink);
    form.formCreate();

    if (messages == QStringList{"*"}) {
        QCOMPARE(sink.messages.size(), 1);
        QVERIFY2(sink.messages.first().contains("server.txt"), qPrintable(sink.messages.first()));
    } else {
        QCOMPARE(sink.messages, messages);
    }
    // The program's folder stays that of the executable although the current folder was changed.
    QCOMPARE(form.programFolder(), QCoreApplication::applicationDirPath() + "/");
    QCOMPARE(form.connection().isConnected(), connected);
    // A start-up without a connection always asks to terminate, and one with a connection never
    // does.
    QCOMPARE(form.terminationRequested(), !connected);
    QCOMPARE(form.serverSettings().localhost, local);

    // The year is set whatever the attach did; a server file that stops start-up leaves it empty.
    const bool serverFileStopped = setup == Setup::IncompleteServerFile || setup == Setup::UnreadableServerFile;
    // The address must reach the connection unchanged, even where the attach failed afterwards.
    // Local starts and a server.txt that stopped start-up have no address to compare.
    if (!local && !serverFileStopped)
        QCOMPARE(form.connection().settings().server, form.serverSettings().serverip);
    if (setup == Setup::ServerAddressWithLeadingSpace)
        QVERIFY(form.connection().settings().server.startsWith(u' '));
    const auto *year = form.findChild<YearSpinBox *>("spnNam");
    // The text is compared and not the value, because an empty box still has a numeric value.
    QCOMPARE(year->text(), serverFileStopped ? QString() : QString::number(QDate::currentDate().year()));
}

void TestWindowDatabase::nothingTickedLeavesTheConnectionAlone()
{
    enterAccountingFolder(true);
    RecordingSink sink;
    KirveForm form(sink);
    form.formCreate();
    QVERIFY(form.connection().isConnected());
    // A new attachment gets a new number, so the same number afterwards shows that the window
    // neither dropped nor reopened its connection.
    const qint64 attachment = form.connection().attachmentId();

    form.findChild<QPushButton *>("sButton1")->click();
    QCOMPARE(sink.messages, QStringList{"Chưa chọn dữ liệu cần xóa"});
    QVERIFY(form.connection().isConnected());
    QCOMPARE(form.connection().attachmentId(), attachment);
}

// Types the year, ticks with the keyboard, presses Alt+C, twice.
void TestWindowDatabase::purgeAsAUserWould()
{
    const QString database = enterAccountingFolder(true);
    db::Connection counting;  // embedded, beside the window's own attachment
    test::attach(counting, database, false);
    // Taken before the window does anything; the expected counts are worked out from these.
    const test::RowCounts before = test::rowCounts(counting);

    RecordingSink sink;
    KirveForm form(sink);
    form.formCreate();
    form.show();
    form.activateWindow();
    // Key presses below go to the focus widget, which exists only once the window is active.
    QVERIFY(QTest::qWaitForWindowActive(&form));

    typeYear(form, "2023");
    QCOMPARE(form.findChild<YearSpinBox *>("spnNam")->value(), 2023);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);  // to chkDU
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);  // chkDUKP
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);  // chkCHUNGTU
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(form.findChild<QCheckBox *>("chkDU")->isChecked());
    QVERIFY(form.findChild<QCheckBox *>("chkCHUNGTU")->isChecked());
    QVERIFY(!form.findChild<QCheckBox *>("chkDUKP")->isChecked());

    // A mnemonic presses the button as a click would, a moment later.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);
    QTRY_COMPARE(sink.messages, QStringList{done});
    // Accept ends with the window detached, so the second Accept further down also has to attach
    // again.
    QVERIFY(!form.connection().isConnected());
    const test::RowCounts expected =
        test::withoutYear(before, {purge::Category::Balances, purge::Category::Vouchers}, 2023);
    // Counted through the other attachment. Firebird shows it no uncommitted changes, so this also
    // proves that the purge was committed.
    QCOMPARE(test::rowCounts(counting), expected);

    // The window keeps its choice: the same purge again deletes nothing more and still succeeds.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);
    QTRY_COMPARE(sink.messages, (QStringList{done, done}));
    QCOMPARE(test::rowCounts(counting), expected);
}

void TestWindowDatabase::yearAtAccept_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("leaveBox");               // Tab out of the year box before Accept
    QTest::addColumn<std::optional<qint32>>("year");  // purged; none: refused

    // A text that is no whole number in the 32-bit range is refused, never taken for year 0.
    QTest::newRow("emptied") << "" << false << std::optional<qint32>();
    QTest::newRow("decimal point") << "2.021" << false << std::optional<qint32>();
    // One more than 2147483647, the largest 32-bit signed value.
    QTest::newRow("past 32 bits") << "2147483648" << false << std::optional<qint32>();
    QTest::newRow("a year") << "2023" << false << std::optional<qint32>(2023);
    QTest::newRow("0 typed") << "0" << false << std::optional<qint32>(0);
    // A lone sign becomes "0" on leaving the box. Alt+C leaves the focus where it is: the box
    // still shows "-", and that is no year.
    QTest::newRow("lone minus, Tab") << "-" << true << std::optional<qint32>(0);
    QTest::newRow("lone minus, still in the box") << "-" << false << std::optional<qint32>();
}

// Typed into the year box, then Alt+C with balances ticked.
void TestWindowDatabase::yearAtAccept()
{
    QFETCH(QString, typed);
    QFETCH(bool, leaveBox);
    QFETCH(std::optional<qint32>, year);

    const QString database = enterAccountingFolder(true);
    db::Connection counting;  // embedded, beside the window's own attachment
    test::attach(counting, database, false);
    const test::RowCounts before = test::rowCounts(counting);

    RecordingSink sink;
    KirveForm form(sink);
    // Fixes the meaning of the point: in a locale that groups digits with it, "2.021" could be
    // read as 2021.
    form.setLocale(QLocale(QLocale::English));
    form.formCreate();
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.findChild<QCheckBox *>("chkDU")->setChecked(true);
    typeYear(form, typed);
    auto *yearBox = form.findChild<YearSpinBox *>("spnNam");
    // Leaving the box makes it tidy its text, so "-" becomes "0"; without this step Accept meets
    // the text just as typed.
    if (leaveBox)
        QTest::keyClick(yearBox, Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);

    // True only when the row holds no year. A row holding 0 goes on to the purge below.
    if (!year) {
        QTRY_COMPARE(sink.messages, QStringList{"Năm không hợp lệ"});
        QCOMPARE(test::rowCounts(counting), before);
        QCOMPARE(yearBox->text(), typed);  // the window stays as it was
        return;
    }
    QTRY_COMPARE(sink.messages, QStringList{done});
    // Makes sure there were rows to delete; for a year that is not there, the counts would match
    // even if the purge did nothing.
    QVERIFY(before.value("CDTK").contains(*year));
    QCOMPARE(test::rowCounts(counting), test::withoutYear(before, {purge::Category::Balances}, *year));
}

// Start-up succeeds over the server, the server stops, Accept reports an error, the server returns
// and the same window purges.
void TestWindowDatabase::serverStoppedAfterStartUp()
{
    const test::TestServer server = test::testServer();
    const QString database = enterAccountingFolder(true);
    // Plain line feeds here, while startUp writes carriage return and line feed: both forms have
    // to be accepted.
    writeServerFile("SERVERIP:" + server.address.toUtf8()
                    + "\nSERVERPATH:" + QFileInfo(database).absolutePath().toUtf8() + "\n");
    qputenv("ISC_PASSWORD", server.password.toUtf8());

    RecordingSink sink;
    KirveForm form(sink);
    form.formCreate();
    QVERIFY(sink.messages.isEmpty());
    form.findChild<QCheckBox *>("chkDU")->setChecked(true);
    auto *accept = form.findChild<QPushButton *>("sButton1");

    QVERIFY(test::stopServer());
    accept->click();
    // click() runs the handler before it returns, so the message is already there and no waiting
    // is needed, unlike after Alt+C.
    QCOMPARE(sink.messages.size(), 1);
    QVERIFY(sink.messages.first() != done);
    QVERIFY2(!sink.messages.first().isEmpty(), "the error's own text is shown");

    // The program kept running; once the server is back the same Accept works.
    QVERIFY(test::startServer());
    accept->click();
    QCOMPARE(sink.messages.size(), 2);
    QCOMPARE(sink.messages.last(), done);
}

// This main suits tests with widgets; the moc include after it is needed because the Q_OBJECT
// class is defined in this .cpp.
KIRVE_TEST_MAIN(TestWindowDatabase)
#include "tst_windowdatabase.moc"
