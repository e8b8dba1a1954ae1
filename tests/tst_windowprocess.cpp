// The built window as users and administrators meet it: a process ended by stop signals, idle
// and in the middle of a purge, in local mode and through a server; keys sent as X events.
#include "testsupport.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/prctl.h>

using namespace kirve;

class TestWindowProcess : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void stopSignalEndsIdleWindow_data();
    void stopSignalEndsIdleWindow();
    void stopSignalDuringPurgeDeletesNothing();
    void oneKeystrokePressesOnce_data();
    void oneKeystrokePressesOnce();

private:
    // A new accounting folder with a copy of the template; returns its database.
    QString accountingFolder(bool throughServer);
    void startWindow(QProcess &window, const QString &database, const QString &platform);

    QTemporaryDir dir;
    QString templatePath;
    int folders = 0;
    QProcess display;  // Xvfb, for the test that clicks
    QString displayName;
};

namespace {

// The process is ended when this test ends, even when the test aborts before its clean-up: a
// display or a window left behind would outlive the run.
void endsWithThisTest(QProcess &process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// Whether the process holds the database file open: attached in local mode.
bool holdsOpen(qint64 pid, const QString &database)
{
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &link : descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFile::symLinkTarget(descriptors.filePath(link)) == database)
            return true;
    }
    return false;
}

// Whether the process is attached through the server, as its attachments there say.
bool attachedThroughServer(qint64 pid, const QString &database)
{
    db::Connection looking;
    test::attach(looking, database, true);
    db::Transaction transaction(looking);
    db::Query query(looking, transaction);
    query.setSql({QStringLiteral("select count(*) from mon$attachments where mon$remote_pid = %1").arg(pid)});
    query.open();
    return query.value(0).toLongLong() > 0;
}

// Runs xdotool on the test's display; its output.
QString xdotool(const QString &display, const QStringList &arguments)
{
    QProcess tool;
    QProcessEnvironment environment = test::toolEnvironment();
    environment.insert("DISPLAY", display);
    tool.setProcessEnvironment(environment);
    tool.start("xdotool", arguments);
    tool.waitForFinished(30'000);
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// The message boxes on the display, by window id.
QSet<QString> messageBoxes(const QString &display)
{
    const QStringList ids =
        xdotool(display, {"search", "--onlyvisible", "--name", "^KIRVE$"}).split(u'\n', Qt::SkipEmptyParts);
    return {ids.begin(), ids.end()};
}

}  // namespace

void TestWindowProcess::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY2(test::testServer().isValid(), "run through ctest: the private server fixture is needed");
    templatePath = dir.filePath("template.FDB");
    // The window proposes the current year: it has rows to delete.
    const QString years = QStringLiteral("2023 %1").arg(QDate::currentDate().year());
    const test::IsqlResult made = test::makeSampleDatabase(templatePath, {"--years", years, "--rows", "20"});
    QVERIFY2(made.ok, qPrintable(made.output));

    for (const char *command : {"Xvfb", "xdotool"}) {
        QVERIFY2(!QStandardPaths::findExecutable(command).isEmpty(),
                 qPrintable(QStringLiteral("the command %1 is missing; scripts/install-deps installs it "
                                           "(Debian packages xvfb and xdotool)")
                                .arg(command)));
    }
    // A display of its own; Xvfb says which once it is ready.
    endsWithThisTest(display);
    display.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
    QVERIFY(display.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(display.canReadLine() || display.state() == QProcess::NotRunning, 30'000);
    displayName = u':' + QString::fromLatin1(display.readLine()).trimmed();
    QVERIFY2(displayName.size() > 1, "Xvfb gave no display");
}

void TestWindowProcess::cleanupTestCase()
{
    display.terminate();
    display.waitForFinished();
}

QString TestWindowProcess::accountingFolder(bool throughServer)
{
    const QString folder = dir.filePath(QStringLiteral("accounting%1").arg(++folders));
    const QString database = test::freshCopy(templatePath, folder + "/DATA/QEN.FDB");
    if (throughServer) {
        QFile file(folder + "/server.txt");
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(file.fileName()));
        file.write(
            QStringLiteral("SERVERIP:%1\r\nSERVERPATH:%2/DATA\r\n").arg(test::testServer().address, folder).toUtf8());
    }
    return database;
}

void TestWindowProcess::startWindow(QProcess &window, const QString &database, const QString &platform)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ISC_PASSWORD", test::testServer().password);
    environment.insert("QT_QPA_PLATFORM", platform);
    environment.insert("DISPLAY", displayName);
    window.setProcessEnvironment(environment);
    window.setWorkingDirectory(QFileInfo(QFileInfo(database).absolutePath()).absolutePath());
    window.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    endsWithThisTest(window);
    window.start(QStringLiteral(KIRVE_PROGRAM), {});
}

void TestWindowProcess::stopSignalEndsIdleWindow_data()
{
    QTest::addColumn<bool>("throughServer");
    QTest::addColumn<int>("signal");

    for (bool throughServer : {false, true}) {
        const char *mode = throughServer ? "server" : "local";
        QTest::addRow("%s, SIGTERM", mode) << throughServer << SIGTERM;
        QTest::addRow("%s, SIGINT", mode) << throughServer << SIGINT;
        QTest::addRow("%s, SIGHUP", mode) << throughServer << SIGHUP;
    }
}

// Once attached, the Firebird client catches SIGINT and SIGTERM for itself: the signal must end
// the window all the same, as Exit does.
void TestWindowProcess::stopSignalEndsIdleWindow()
{
    QFETCH(bool, throughServer);
    QFETCH(int, signal);
    const QString database = accountingFolder(throughServer);

    QProcess window;
    startWindow(window, database, "offscreen");
    QVERIFY(window.waitForStarted());
    const qint64 pid = window.processId();
    QTRY_VERIFY_WITH_TIMEOUT(throughServer ? attachedThroughServer(pid, database) : holdsOpen(pid, database), 30'000);

    QElapsedTimer sinceSignal;
    sinceSignal.start();
    QCOMPARE(::kill(static_cast<pid_t>(pid), signal), 0);
    QVERIFY2(window.waitForFinished(10'000), "the window stays");
    QVERIFY2(sinceSignal.elapsed() < 3000, qPrintable(QString::number(sinceSignal.elapsed())));
    QCOMPARE(window.exitStatus(), QProcess::NormalExit);
    QCOMPARE(window.exitCode(), 0);
}

// Accept clicked with balances and vouchers ticked; the purge waits on a row this test holds. A
// termination request cancels it on the server: the program ends well before the lock timeout,
// and the balances deleted before the wait are back.
void TestWindowProcess::stopSignalDuringPurgeDeletesNothing()
{
    const QString database = accountingFolder(true);
    const test::RowCounts before = test::countRows(database, true);
    test::HeldRow heldRow(database, "CTKT_H", QDate::currentDate().year());

    QProcess window;
    startWindow(window, database, "xcb");
    QVERIFY(window.waitForStarted());
    const QString id = xdotool(displayName, {"search", "--sync", "--name", "Xóa dữ liệu"}).section(u'\n', 0, 0);
    QVERIFY2(!id.isEmpty(), "the window did not appear");
    // At the controls' places in the window: chkDU, chkCHUNGTU, then Accept.
    for (const QPoint &where : {QPoint(80, 60), QPoint(80, 86), QPoint(260, 178)})
        xdotool(displayName,
                {"mousemove", "--window", id, QString::number(where.x()), QString::number(where.y()), "click", "1"});
    QVERIFY(heldRow.waitForStatement("RCOUNT"));
    QCOMPARE(window.state(), QProcess::Running);

    QElapsedTimer sinceSignal;
    sinceSignal.start();
    QCOMPARE(::kill(static_cast<pid_t>(window.processId()), SIGTERM), 0);
    QVERIFY2(window.waitForFinished(30'000), "the window stays");
    QVERIFY2(sinceSignal.elapsed() < 3000, qPrintable(QString::number(sinceSignal.elapsed())));
    QCOMPARE(window.exitStatus(), QProcess::NormalExit);
    QCOMPARE(window.exitCode(), 0);

    heldRow.release();
    QCOMPARE(test::countRows(database, true), before);
}

void TestWindowProcess::oneKeystrokePressesOnce_data()
{
    QTest::addColumn<QString>("target");  // "box": the message box Accept opened; "Accept": that button
    QTest::addColumn<QString>("key");     // as xdotool names it
    QTest::addColumn<bool>("held");       // down for a few seconds, the server repeating it
    QTest::addColumn<bool>("ticked");     // balances and vouchers: each press of Accept purges
    QTest::addColumn<int>("boxes");       // message boxes the keystroke opens

    // Sent to the box, which has the focus, xdotool presses the key through XTest. The box
    // closes at once on Return, and xdotool, its window no longer focused, sends the release
    // as an event to the box that is gone: the server holds the key down and repeats it.
    QTest::newRow("Return to the box") << "box"
                                       << "Return" << false << false << 0;
    QTest::newRow("Return to the box after a purge") << "box"
                                                     << "Return" << false << true << 0;
    QTest::newRow("Space to the box") << "box"
                                      << "space" << false << false << 0;
    QTest::newRow("Return to Accept") << "Accept"
                                      << "Return" << false << false << 1;
    QTest::newRow("Return to Accept, a purge") << "Accept"
                                               << "Return" << false << true << 1;
    QTest::newRow("Return held on Accept") << "Accept"
                                           << "Return" << true << false << 1;
    QTest::newRow("Space held on Accept") << "Accept"
                                          << "space" << true << false << 1;
    QTest::newRow("Space held on Accept, a purge") << "Accept"
                                                   << "space" << true << true << 1;
}

// One keystroke presses a button once, however it is sent and however long the key stays down:
// Accept and the message box's OK never go on pressing each other in turn.
void TestWindowProcess::oneKeystrokePressesOnce()
{
    QFETCH(QString, target);
    QFETCH(QString, key);
    QFETCH(bool, held);
    QFETCH(bool, ticked);
    QFETCH(int, boxes);
    const QString database = accountingFolder(false);
    const test::RowCounts before = test::countRows(database, false);

    QProcess window;
    startWindow(window, database, "xcb");
    QVERIFY(window.waitForStarted());
    const QString id = xdotool(displayName, {"search", "--sync", "--name", "Xóa dữ liệu"}).section(u'\n', 0, 0);
    QVERIFY2(!id.isEmpty(), "the window did not appear");
    xdotool(displayName, {"windowfocus", "--sync", id});
    // From the year box to Accept, ticking chkDU and chkCHUNGTU on the way if asked.
    QStringList toAccept{"Tab"};
    if (ticked)
        toAccept << "space";
    toAccept << "Tab"
             << "Tab";
    if (ticked)
        toAccept << "space";
    toAccept << "Tab"
             << "Tab"
             << "Tab";
    xdotool(displayName, QStringList{"key", "--window", id} + toAccept);

    QSet<QString> answered;
    QString receiver = id;
    if (target == "box") {
        xdotool(displayName, {"mousemove", "--window", id, "260", "178", "click", "1"});
        receiver = xdotool(displayName, {"search", "--sync", "--onlyvisible", "--name", "^KIRVE$"});
        QVERIFY2(!receiver.isEmpty() && !receiver.contains(u'\n'), qPrintable(receiver));
        QTRY_COMPARE_WITH_TIMEOUT(xdotool(displayName, {"getwindowfocus"}), receiver, 10'000);
        answered = {receiver};
    }

    // Boxes come and go quickly once it goes wrong: look often, for longer than the server
    // waits before it repeats a held key (660 ms on Xvfb).
    QSet<QString> seen;
    const auto watch = [&](int ms) {
        QElapsedTimer watching;
        watching.start();
        while (watching.elapsed() < ms) {
            seen += messageBoxes(displayName);
            QTest::qWait(50);
        }
    };
    if (held) {
        xdotool(displayName, {"keydown", "--window", receiver, key});
        watch(2500);
        xdotool(displayName, {"keyup", key});  // through XTest, wherever the focus is now
    } else {
        xdotool(displayName, {"key", "--window", receiver, key});
    }
    watch(2500);
    const QSet<QString> open = messageBoxes(displayName);
    xdotool(displayName, {"keyup", "Return", "space"});  // any key a tool left down
    QCOMPARE(window.state(), QProcess::Running);
    window.terminate();
    QVERIFY2(window.waitForFinished(30'000), "the window stays");

    QCOMPARE(seen - answered, open - answered);  // a box that showed stays until answered
    QCOMPARE((open - answered).size(), boxes);
    QVERIFY(!open.intersects(answered));  // the key answered the box it was sent to
    const test::RowCounts after = test::countRows(database, false);
    const qint32 year = QDate::currentDate().year();
    QCOMPARE(after,
             ticked ? test::withoutYear(before, {purge::Category::Balances, purge::Category::Vouchers}, year) : before);
}

KIRVE_GUILESS_TEST_MAIN(TestWindowProcess)
#include "tst_windowprocess.moc"
