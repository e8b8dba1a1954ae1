// kirve-purge, the purge from the command line: the built program
// run against real databases, embedded and through the private server.
#include "db/connection.h"
#include "db/query.h"
#include "db/transaction.h"
#include "purge/purgereport.h"
#include "purge/purgerun.h"
#include "testsupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <numeric>
#include <optional>
#include <thread>

using namespace kirve;
using test::countRows;
using test::RowCounts;
using test::withoutYear;

class TestKirvePurge : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void previewThenPurge_data();
    void previewThenPurge();
    void usageErrorsTouchNothing_data();
    void usageErrorsTouchNothing();
    void failingBlockDeletesNothing_data();
    void failingBlockDeletesNothing();
    void interruptMidPurgeDeletesNothing_data();
    void interruptMidPurgeDeletesNothing();
    void interruptCancelsTheStatementOnTheServer();
    void stuckRunEndsAtOnce_data();
    void stuckRunEndsAtOnce();
    void hangAtExitEndsAtAStopSignal_data();
    void hangAtExitEndsAtAStopSignal();
    void closedOutputChangesNothing_data();
    void closedOutputChangesNothing();
    void commitAnswerLost();
    void jsonTellsEveryOutcome_data();
    void jsonTellsEveryOutcome();
    void reportComesBeforeTheCollection_data();
    void reportComesBeforeTheCollection();
    void unreadableNameIsRefused();
    void sideEffectsAreNamed();
    void messagesStartLinesOfTheirOwn();
    void reachedTablesAreNamedWithTheirWay();
    void previewRunsNoDatabaseTrigger_data();
    void previewRunsNoDatabaseTrigger();
    void collectionLeavesNothingToCollect_data();
    void collectionLeavesNothingToCollect();
    void olderTransactionSkipsCollection();
    void backupComesFirst_data();
    void backupComesFirst();
    void failedBackupDeletesNothing_data();
    void failedBackupDeletesNothing();
    void interruptDuringBackup_data();
    void interruptDuringBackup();
    void namesBeyondAsciiUnderTheCLocale();
    void archiveHoldsTheYear_data();
    void archiveHoldsTheYear();
    void archiveRefused_data();
    void archiveRefused();
    void interruptDuringArchive_data();
    void interruptDuringArchive();
    void twoSignalsLeaveWhatTheySay_data();
    void twoSignalsLeaveWhatTheySay();
    void twoArchivesToOneName();
    void archiveEndedEarlyOnTheServer_data();
    void archiveEndedEarlyOnTheServer();
    void archiveNamesTheOtherTablesItChanges_data();
    void archiveNamesTheOtherTablesItChanges();
    void archiveFailureIsTheArchives_data();
    void archiveFailureIsTheArchives();
    void archiveOfTheKindsChosen_data();
    void archiveOfTheKindsChosen();
    void jsonNamesNoArchiveThatWasRemoved_data();
    void jsonNamesNoArchiveThatWasRemoved();
    void killedRunsLeftoversGo_data();
    void killedRunsLeftoversGo();
    void anotherPurgeGotThereFirst();
    void databaseOfAnOlderFirebird_data();
    void databaseOfAnOlderFirebird();
    void runsOnTheClientApiOfFirebird25_data();
    void runsOnTheClientApiOfFirebird25();
    void dialectOneDatabase_data();
    void dialectOneDatabase();
    void refusalsSayWhy_data();
    void refusalsSayWhy();
    void controlCharactersAreShownEscaped();
    void compactGivesTheSpaceBack_data();
    void compactGivesTheSpaceBack();
    void compactRefused_data();
    void compactRefused();
    void interruptDuringCompaction_data();
    void interruptDuringCompaction();

private:
    // A new folder holding a copy of `database` as DATA/QEN.FDB; returns that file's path.
    QString copyIntoAccountingFolder(const QString &database);
    // About 340,000 rows of 2024: a purge of a few seconds. Made once.
    QString largeDatabase();
    // The template's years and rows in a database of another kind (make-sample-db's options).
    // Each made once.
    QString sampleDatabase(const QStringList &options);

    QTemporaryDir dir;
    QString templatePath;
    QString largePath;
    QMap<QStringList, QString> samples;
    int copies = 0;
};

namespace {

const QStringList templateYears{"2023", "2024", "0", "-1"};
// Every kind's keyword, in block order.
const QStringList allKeywords{"balances", "funding", "vouchers", "budget", "payroll"};

// What a purge says on standard error after its commit, and nothing else.
const QRegularExpression collectedLine(QRegularExpression::anchoredPattern(
    "kirve-purge: collected the old versions of the deleted rows in \\d+\\.\\d\\d s\n"));

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Where a run reaches its database.
enum class Access {
    EmbeddedPath,    // -d with the file's path
    EmbeddedFolder,  // no -d: DATA/QEN.FDB in the current folder
    ServerFile,      // no -d: server.txt in the current folder names the private server
    ServerString,    // -d host/port:path
};

// A row that opens the database file, and one that goes through the private server.
void addEmbeddedAndServerRows()
{
    QTest::addColumn<Access>("access");
    QTest::newRow("embedded") << Access::EmbeddedPath;
    QTest::newRow("server") << Access::ServerString;
}

// One stop signal, embedded and through the server, and, embedded, a second one that ends the
// program at once: in a bool column "secondSignal".
void addStopSignalRows()
{
    QTest::addColumn<Access>("access");
    QTest::addColumn<bool>("secondSignal");
    QTest::newRow("embedded, one signal") << Access::EmbeddedPath << false;
    QTest::newRow("embedded, a second signal") << Access::EmbeddedPath << true;
    QTest::newRow("server, one signal") << Access::ServerString << false;
}

bool throughServer(Access access)
{
    return access == Access::ServerFile || access == Access::ServerString;
}

QProcessEnvironment environmentFor(Access access)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("ISC_PASSWORD"));
    if (throughServer(access))
        environment.insert(QStringLiteral("ISC_PASSWORD"), test::testServer().password);
    return environment;
}

QString folderOf(const QString &database)
{
    return QFileInfo(database).absolutePath();
}

// The accounting folder above DATA/: where the program runs.
QString accountingFolderOf(const QString &database)
{
    return QFileInfo(folderOf(database)).absolutePath();
}

// Options that name the database for `access`; for ServerFile, writes server.txt as well.
QStringList databaseOptions(Access access, const QString &database)
{
    switch (access) {
    case Access::EmbeddedPath:
        return {QStringLiteral("-d"), database};
    case Access::EmbeddedFolder:
        return {};
    case Access::ServerFile: {
        QFile file(QDir(accountingFolderOf(database)).filePath(QStringLiteral("server.txt")));
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(file.fileName()));
        file.write(QStringLiteral("SERVERIP:%1\r\nSERVERPATH:%2\r\n")
                       .arg(test::testServer().address, folderOf(database))
                       .toUtf8());
        return {};
    }
    case Access::ServerString:
        return {QStringLiteral("--database"), test::testServer().address + u':' + database};
    }
    return {};
}

// With `lang`, in that locale (LANG): its language is the program's.
void startPurge(QProcess &process, const QStringList &arguments, const QString &folder, Access access,
                const QString &lang = {})
{
    process.setWorkingDirectory(folder);
    QProcessEnvironment environment = environmentFor(access);
    if (!lang.isEmpty()) {
        for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
            environment.remove(QLatin1String(name));
        environment.insert(QStringLiteral("LANG"), lang);
    }
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KIRVE_PURGE_PROGRAM), arguments);
}

Run finish(QProcess &process)
{
    Run run;
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(120'000)) {
        process.kill();
        process.waitForFinished();
        run.err = QStringLiteral("kirve-purge did not finish");
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

Run runPurge(const QStringList &arguments, const QString &folder, Access access)
{
    QProcess process;
    startPurge(process, arguments, folder, access);
    return finish(process);
}

// Each table of a selection with the rows it holds of the year, in block order.
std::vector<purge::TableRows> rowsOfYear(const RowCounts &counts, const QStringList &tables, qint32 year)
{
    std::vector<purge::TableRows> rows;
    for (const QString &table : tables)
        rows.push_back({table, counts.value(table).value(year)});
    return rows;
}

// The text report: "TABLE  rows" lines, then "total  rows".
std::vector<purge::TableRows> parseTextReport(const QString &out, qint64 *total)
{
    std::vector<purge::TableRows> rows;
    for (const QString &line : out.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        if (fields.size() != 2)
            return {};
        if (fields[0] == QLatin1String("total"))
            *total = fields[1].toLongLong();
        else
            rows.push_back({fields[0], fields[1].toLongLong()});
    }
    return rows;
}

std::vector<purge::TableRows> tablesOfJson(const QJsonObject &report)
{
    std::vector<purge::TableRows> rows;
    for (const QJsonValue &entry : report.value(QStringLiteral("tables")).toArray())
        rows.push_back({entry[QStringLiteral("table")].toString(), entry[QStringLiteral("rows")].toInteger()});
    return rows;
}

qint64 sum(const std::vector<purge::TableRows> &rows)
{
    return purge::totalRows(rows);
}

// What a full read of every purged table finds to collect: old versions removed or read past.
qint64 leftToCollect(const QString &database, bool throughServer)
{
    db::Connection reader;
    test::attach(reader, database, throughServer);
    db::Transaction transaction(reader);
    db::Query query(reader, transaction);
    for (const QString &table : purge::selectedTables(test::selectionOf(test::allKinds()))) {
        query.setSql({QStringLiteral("select count(*) from %1").arg(table)});
        query.open();
    }
    query.setSql({"select r.mon$record_expunges + r.mon$record_purges + r.mon$backversion_reads",
                  "from mon$record_stats r join mon$attachments a on a.mon$stat_id = r.mon$stat_id",
                  "where a.mon$attachment_id = current_connection"});
    query.open();
    return query.value(0).toLongLong();
}

// For reading a database whose triggers write on attaching or at every commit: the reading then
// adds nothing to their table, and a read-only transaction's commit goes through.
void attachWithoutDatabaseTriggers(db::Connection &reader, const QString &database, bool throughServer)
{
    db::ConnectionSettings settings = test::settingsFor(database, throughServer);
    settings.databaseTriggers = false;
    reader.setSettings(settings);
    reader.connect();
}

qint64 rowsOf(const QString &database, bool throughServer, const QString &table)
{
    db::Connection reader;
    attachWithoutDatabaseTriggers(reader, database, throughServer);
    db::Transaction transaction(reader);
    db::Query query(reader, transaction);
    query.setSql({QStringLiteral("select count(*) from %1").arg(table)});
    query.open();
    return query.value(0).toLongLong();
}

// A pseudo-terminal for a child's standard error: the child prints its progress there, as on a
// terminal, and the test reads it.
class Terminal {
public:
    Terminal() : m_master(::posix_openpt(O_RDWR | O_NOCTTY))
    {
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            qFatal("no pseudo-terminal");
        ::fcntl(m_master, F_SETFL, O_NONBLOCK);
    }
    ~Terminal() { ::close(m_master); }
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    QString device() const { return QString::fromLocal8Bit(::ptsname(m_master)); }

    // Waits for the process to end, reading all the while, as a terminal does: a terminal that
    // no one reads would block the writer.
    Run finish(QProcess &process)
    {
        for (QDeadlineTimer deadline(120'000); process.state() != QProcess::NotRunning && !deadline.hasExpired();) {
            text();
            process.waitForFinished(20);
        }
        return ::finish(process);
    }

    // All it was given so far.
    QString text()
    {
        char buffer[4096];
        for (ssize_t got; (got = ::read(m_master, buffer, sizeof buffer)) > 0;)
            m_received.append(buffer, got);
        return QString::fromUtf8(m_received);
    }

private:
    int m_master;
    QByteArray m_received;
};

// Between kirve-purge and the private server: passes everything on until the commit request
// (operation 30 and a transaction handle, the last the client sends before it waits) has gone
// through and the server has answered it, then cuts the client off without the answer.
class CommitCutter {
public:
    explicit CommitCutter(quint16 serverPort) : m_serverPort(serverPort)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
            || ::listen(m_listener, 1) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            qFatal("the relay cannot listen");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { relay(); });
    }
    ~CommitCutter()
    {
        m_stopping = true;
        m_thread.join();
        ::close(m_listener);
    }
    CommitCutter(const CommitCutter &) = delete;
    CommitCutter &operator=(const CommitCutter &) = delete;

    quint16 port() const { return m_port; }
    bool hasCut() const { return m_cut; }

private:
    static sockaddr_in loopback(quint16 port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    static bool endsWithCommitRequest(const QByteArray &sent)
    {
        static const QByteArray commit("\0\0\0\x1e\0\0", 6);  // then the handle's two low bytes
        return sent.size() >= 8 && sent.sliced(sent.size() - 8, 6) == commit;
    }

    // Waits for one of the descriptors to be readable; -1 on the way out.
    int readable(std::initializer_list<int> descriptors)
    {
        while (!m_stopping) {
            std::vector<pollfd> polled;
            for (int descriptor : descriptors)
                polled.push_back({descriptor, POLLIN, 0});
            if (::poll(polled.data(), polled.size(), 100) > 0) {
                for (const pollfd &each : polled) {
                    if (each.revents != 0)
                        return each.fd;
                }
            }
        }
        return -1;
    }

    void relay()
    {
        if (readable({m_listener}) < 0)
            return;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = loopback(m_serverPort);
        if (::connect(server, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            qFatal("the relay cannot reach the server");
        bool commitSent = false;
        char buffer[65536];
        for (int from; (from = readable({client, server})) >= 0;) {
            const ssize_t got = ::read(from, buffer, sizeof buffer);
            if (got <= 0)
                break;
            if (from == server && commitSent) {
                m_cut = true;  // answered: the client never hears it
                break;
            }
            ::send(from == client ? server : client, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL);
            commitSent = commitSent || (from == client && endsWithCommitRequest(QByteArray(buffer, got)));
        }
        ::close(client);
        ::close(server);
    }

    quint16 m_serverPort;
    quint16 m_port = 0;
    int m_listener = -1;
    std::atomic<bool> m_stopping = false;
    std::atomic<bool> m_cut = false;
    std::thread m_thread;
};
}  // namespace

void TestKirvePurge::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY2(test::testServer().isValid(), "run through ctest: the private server fixture is needed");
    QVERIFY2(QFileInfo::exists(QStringLiteral(KIRVE_PURGE_PROGRAM)), KIRVE_PURGE_PROGRAM);
    templatePath = dir.filePath("template/QEN.FDB");
    const test::IsqlResult made =
        test::makeSampleDatabase(templatePath, {"--years", templateYears.join(' '), "--rows", "12"});
    QVERIFY2(made.ok, qPrintable(made.output));
}

QString TestKirvePurge::copyIntoAccountingFolder(const QString &database)
{
    return test::freshCopy(database, dir.filePath(QStringLiteral("copy%1/DATA/QEN.FDB").arg(++copies)));
}

QString TestKirvePurge::largeDatabase()
{
    if (largePath.isEmpty()) {
        const QString path = dir.filePath("large/QEN.FDB");
        const test::IsqlResult made = test::makeSampleDatabase(path, {"--years", "2024", "--rows", "8000"});
        if (!made.ok)
            qFatal("%s", qPrintable(made.output));
        largePath = path;
    }
    return largePath;
}

QString TestKirvePurge::sampleDatabase(const QStringList &options)
{
    if (!samples.contains(options)) {
        const QString path = dir.filePath(QStringLiteral("sample%1/QEN.FDB").arg(samples.size()));
        const test::IsqlResult made =
            test::makeSampleDatabase(path, options + QStringList{"--years", templateYears.join(' '), "--rows", "12"});
        if (!made.ok)
            qFatal("%s", qPrintable(made.output));
        samples.insert(options, path);
    }
    return samples.value(options);
}

void TestKirvePurge::previewThenPurge_data()
{
    QTest::addColumn<Access>("access");
    QTest::addColumn<QStringList>("kindOptions");
    QTest::addColumn<QStringList>("kinds");  // in block order
    QTest::addColumn<qint32>("year");
    QTest::addColumn<bool>("jsonPurge");

    QTest::newRow("embedded, --database path") << Access::EmbeddedPath << QStringList{"-k", "vouchers,balances"}
                                               << QStringList{"balances", "vouchers"} << 2024 << false;
    QTest::newRow("embedded, DATA in the current folder")
        << Access::EmbeddedFolder << QStringList{"-k", "all"} << allKeywords << -1 << true;
    QTest::newRow("server named in server.txt")
        << Access::ServerFile << QStringList{"-k", "payroll", "--kind", "funding"} << QStringList{"funding", "payroll"}
        << 0 << false;
    QTest::newRow("server, --database host/port:path") << Access::ServerString << QStringList{"--kind=budget,balances"}
                                                       << QStringList{"balances", "budget"} << 2023 << true;
}

// The preview's counts, as text and as JSON, are the rows each table holds of the year; the
// purge then reports and removes exactly those, and nothing else goes.
void TestKirvePurge::previewThenPurge()
{
    QFETCH(Access, access);
    QFETCH(QStringList, kindOptions);
    QFETCH(QStringList, kinds);
    QFETCH(qint32, year);
    QFETCH(bool, jsonPurge);

    const QString database = copyIntoAccountingFolder(templatePath);
    const QString folder = accountingFolderOf(database);
    const QStringList arguments =
        QStringList{"-y", QString::number(year)} + kindOptions + databaseOptions(access, database);
    const QStringList tables = purge::selectedTables(test::selectionOf(test::kindsNamed(kinds), year));
    const RowCounts before = countRows(database, throughServer(access));
    const std::vector<purge::TableRows> expected = rowsOfYear(before, tables, year);
    QVERIFY(sum(expected) > 0);

    const Run preview = runPurge(arguments + QStringList{"--dry-run"}, folder, access);
    QCOMPARE(preview.exitCode, 0);
    QCOMPARE(preview.err, QString());
    qint64 previewTotal = -1;
    QCOMPARE(parseTextReport(preview.out, &previewTotal), expected);
    QCOMPARE(previewTotal, sum(expected));

    const Run jsonPreview = runPurge(arguments + QStringList{"-n", "--json"}, folder, access);
    QCOMPARE(jsonPreview.exitCode, 0);
    QJsonParseError parseError;
    const QJsonObject previewObject = QJsonDocument::fromJson(jsonPreview.out.toUtf8(), &parseError).object();
    QVERIFY2(parseError.error == QJsonParseError::NoError, qPrintable(jsonPreview.out));
    QCOMPARE(previewObject.value("year").toInteger(), year);
    QCOMPARE(previewObject.value("kinds").toVariant().toStringList(), kinds);
    QCOMPARE(previewObject.value("dryRun"), QJsonValue(true));
    QCOMPARE(tablesOfJson(previewObject), expected);
    QCOMPARE(previewObject.value("total").toInteger(), sum(expected));

    QCOMPARE(countRows(database, throughServer(access)), before);

    const Run purge = runPurge(jsonPurge ? arguments + QStringList{"--json"} : arguments, folder, access);
    QCOMPARE(purge.exitCode, 0);
    QVERIFY2(collectedLine.match(purge.err).hasMatch(), qPrintable(purge.err));
    if (jsonPurge) {
        const QJsonObject purgeObject = QJsonDocument::fromJson(purge.out.toUtf8()).object();
        QCOMPARE(purgeObject.value("dryRun"), QJsonValue(false));
        QCOMPARE(tablesOfJson(purgeObject), expected);
        QCOMPARE(purgeObject.value("total").toInteger(), sum(expected));
        QCOMPARE(purgeObject.value("outcome"), QJsonValue("committed"));
    } else {
        qint64 purgeTotal = -1;
        QCOMPARE(parseTextReport(purge.out, &purgeTotal), expected);
        QCOMPARE(purgeTotal, sum(expected));
    }
    QCOMPARE(countRows(database, throughServer(access)), withoutYear(before, tables, year));
}

void TestKirvePurge::usageErrorsTouchNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("serverFile");  // server.txt in the current folder; none when empty
    QTest::addColumn<QString>("message");

    QTest::newRow("no year") << QStringList{"-k", "all"} << QByteArray() << "--year is required";
    QTest::newRow("year not a number") << QStringList{"-y", "MMXXIV", "-k", "all"} << QByteArray()
                                       << "--year: 'MMXXIV'";
    QTest::newRow("year past 32 bits") << QStringList{"-y", "4294969320", "-k", "all"} << QByteArray()
                                       << "--year: '4294969320'";
    QTest::newRow("no kind") << QStringList{"-y", "2024"} << QByteArray() << "--kind is required";
    QTest::newRow("unknown kind") << QStringList{"-y", "2024", "-k", "payroll,everything"} << QByteArray()
                                  << "--kind: unknown kind 'everything'";
    QTest::newRow("unknown option") << QStringList{"-y", "2024", "-k", "all", "--force"} << QByteArray()
                                    << "Unknown option 'force'";
    // Nothing is made: the one would be in the other's way.
    QTest::newRow("archive and backup in one file")
        << QStringList{"-y", "2024", "-k", "all", "--archive", "year.fdb", "--backup", "./year.fdb"} << QByteArray()
        << "--archive and --backup name the same file";
    // The window's message for the same server file; nothing is attached.
    QTest::newRow("incomplete server.txt")
        << QStringList{"-y", "2024", "-k", "all"} << QByteArray("SERVERIP:127.0.0.1\r\n")
        << "server.txt: Thông tin về máy chủ sai, bạn phải lấy lại thông tin máy chủ từ SERVER";
}

void TestKirvePurge::usageErrorsTouchNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, serverFile);
    QFETCH(QString, message);

    const QString database = copyIntoAccountingFolder(templatePath);
    const QString folder = accountingFolderOf(database);
    if (!serverFile.isEmpty()) {
        QFile file(QDir(folder).filePath("server.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(serverFile);
    }
    const RowCounts before = countRows(database, false);

    const Run run = runPurge(arguments, folder, Access::EmbeddedFolder);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.startsWith("kirve-purge: " + message), qPrintable(run.err));
    QCOMPARE(run.err.count(u'\n'), 1);
    // With --json, the same message as the object's error, for a reader of standard output.
    const Run json = runPurge(arguments + QStringList{"--json"}, folder, Access::EmbeddedFolder);
    QCOMPARE(json.exitCode, 2);
    QCOMPARE(json.err, run.err);
    const QJsonObject report = QJsonDocument::fromJson(json.out.toUtf8()).object();
    QCOMPARE(report.value("outcome"), QJsonValue("failed"));
    QVERIFY2(report.value("error").toObject().value("message").toString().startsWith(message), qPrintable(json.out));
    QCOMPARE(countRows(database, false), before);
}

void TestKirvePurge::failingBlockDeletesNothing_data()
{
    QTest::addColumn<Access>("access");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("refused");  // the words before the server's text
    QTest::addColumn<QString>("ending");
    for (const Access access : {Access::EmbeddedPath, Access::ServerString}) {
        const char *mode = throughServer(access) ? "server" : "embedded";
        QTest::addRow("%s", mode) << access << "C.UTF-8"
                                  << "the database refused the deletion: "
                                  << "nothing was deleted";
        QTest::addRow("%s, in Vietnamese", mode) << access << "vi_VN.UTF-8"
                                                 << "cơ sở dữ liệu từ chối việc xóa: "
                                                 << "không có gì bị xóa";
    }
}

// The last table refuses its deletion: every table before it had reported its rows, yet the
// whole purge is rolled back.
void TestKirvePurge::failingBlockDeletesNothing()
{
    QFETCH(Access, access);
    QFETCH(QString, lang);
    QFETCH(QString, refused);
    QFETCH(QString, ending);
    const QString database = copyIntoAccountingFolder(templatePath);
    test::addRefusingTrigger(database, throughServer(access));
    const RowCounts before = countRows(database, throughServer(access));

    QProcess process;
    startPurge(process, QStringList{"-y", "2024", "-k", "all"} + databaseOptions(access, database),
               accountingFolderOf(database), access, lang);
    const Run run = finish(process);
    QCOMPARE(run.exitCode, 1);
    // The server's text, after the words that say what it answers.
    QVERIFY2(run.err.contains("kirve-purge: " + refused) && run.err.contains(test::refusalMessage),
             qPrintable(run.err));
    QVERIFY2(run.err.endsWith("kirve-purge: " + ending + "\n"), qPrintable(run.err));
    QCOMPARE(run.out, QString());  // no table line claims a deletion that was rolled back
    QCOMPARE(countRows(database, throughServer(access)), before);
}

void TestKirvePurge::interruptMidPurgeDeletesNothing_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("Ctrl+C") << SIGINT;
    QTest::newRow("hang-up") << SIGHUP;
}

// A stop signal in the middle of a large purge. Embedded, the progress line moves on as each
// table is done: past the first, deletions are under way.
void TestKirvePurge::interruptMidPurgeDeletesNothing()
{
    QFETCH(int, signal);
    const QString database = copyIntoAccountingFolder(largeDatabase());
    const RowCounts before = countRows(database, false);

    Terminal terminal;
    QProcess process;
    process.setStandardErrorFile(terminal.device());
    startPurge(process, QStringList{"-y", "2024", "-k", "all"} + databaseOptions(Access::EmbeddedPath, database),
               accountingFolderOf(database), Access::EmbeddedPath);
    QTRY_VERIFY_WITH_TIMEOUT(terminal.text().contains("(2 of 42)") || process.state() == QProcess::NotRunning, 60'000);
    QCOMPARE(process.state(), QProcess::Running);
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), signal), 0);

    const Run run = terminal.finish(process);
    QCOMPARE(run.exitCode, 130);
    QTRY_VERIFY2(terminal.text().contains("kirve-purge: interrupted: the purge was rolled back, nothing was deleted"),
                 qPrintable(terminal.text()));
    QCOMPARE(run.out, QString());  // no table line claims a deletion
    QCOMPARE(countRows(database, false), before);
}

// A termination request while the statement waits on the server, here for a row this test
// holds locked: the server is told to cancel it, so the program ends well before the lock
// timeout would have ended the wait, and the tables deleted before the wait are back.
void TestKirvePurge::interruptCancelsTheStatementOnTheServer()
{
    const QString database = copyIntoAccountingFolder(templatePath);
    const RowCounts before = countRows(database, true);
    test::HeldRow heldRow(database, "CTKT_H", 2024);

    QProcess process;
    startPurge(process, QStringList{"-y", "2024", "-k", "all"} + databaseOptions(Access::ServerString, database),
               accountingFolderOf(database), Access::ServerString);
    QVERIFY(heldRow.waitForStatement("TABLE_ROWS"));
    QCOMPARE(process.state(), QProcess::Running);
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);

    const Run run = finish(process);
    QCOMPARE(run.exitCode, 130);
    QVERIFY2(sinceSignal.elapsed() < db::Transaction::lockTimeoutSeconds * 1000 / 2,
             qPrintable(QStringLiteral("ended %1 ms after the signal").arg(sinceSignal.elapsed())));
    QCOMPARE(run.err, "kirve-purge: interrupted: the purge was rolled back, nothing was deleted\n");
    heldRow.release();
    QCOMPARE(countRows(database, true), before);
}

void TestKirvePurge::stuckRunEndsAtOnce_data()
{
    QTest::addColumn<bool>("secondSignal");
    QTest::newRow("the grace runs out") << false;
    QTest::newRow("a second signal") << true;
}

// The server stops answering (frozen) while the purge waits on it: the cancel cannot reach it,
// so the program ends at once after the grace period, or at a second signal; the server rolls
// back the purge of the connection that went away.
void TestKirvePurge::stuckRunEndsAtOnce()
{
    QFETCH(bool, secondSignal);
    const QString database = copyIntoAccountingFolder(templatePath);
    const RowCounts before = countRows(database, true);
    test::HeldRow heldRow(database, "CTKT_H", 2024);

    QProcess process;
    startPurge(process, QStringList{"-y", "2024", "-k", "all"} + databaseOptions(Access::ServerString, database),
               accountingFolderOf(database), Access::ServerString);
    QVERIFY(heldRow.waitForStatement("TABLE_ROWS"));
    QVERIFY(test::pauseServer());
    const auto resume = qScopeGuard([] { test::continueServer(); });
    const auto pid = static_cast<pid_t>(process.processId());
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    QCOMPARE(::kill(pid, SIGTERM), 0);
    if (secondSignal) {
        QTest::qWait(300);
        QCOMPARE(::kill(pid, SIGTERM), 0);
    }

    const Run run = finish(process);
    const qint64 elapsed = sinceSignal.elapsed();
    QCOMPARE(run.exitCode, 130);
    QVERIFY2(run.err.startsWith("kirve-purge: interrupted: the connection is dropped before the commit"),
             qPrintable(run.err));
    if (secondSignal)
        QVERIFY2(elapsed < 2000, qPrintable(QString::number(elapsed)));
    else
        QVERIFY2(elapsed >= 4500 && elapsed < 9000, qPrintable(QString::number(elapsed)));

    QVERIFY(test::continueServer());
    heldRow.release();
    QCOMPARE(countRows(database, true), before);
}

void TestKirvePurge::hangAtExitEndsAtAStopSignal_data()
{
    QTest::addColumn<bool>("secondSignal");
    QTest::newRow("one stop signal: after the grace time") << false;
    QTest::newRow("a second one: at once") << true;
}

// The run is done and reported, and the Firebird client, let go of at the end, never returns (a
// stand-in client whose fb_shutdown waits for ever, as an engine waiting on a server may): a stop
// signal ends the program all the same, with the run's own status.
void TestKirvePurge::hangAtExitEndsAtAStopSignal()
{
    QFETCH(bool, secondSignal);
    const QString database = copyIntoAccountingFolder(templatePath);
    const QString programFolder = dir.filePath(QStringLiteral("hanging%1").arg(copies));
    QVERIFY(QDir().mkpath(programFolder));
    const QString program = programFolder + "/kirve-purge";
    QVERIFY(QFile::copy(QStringLiteral(KIRVE_PURGE_PROGRAM), program));
    QVERIFY(QFile::link(QStringLiteral(KIRVE_CLIENT_STANDIN), programFolder + "/libfbclient.so"));
    const QString log = programFolder + "/calls.log";
    QProcessEnvironment environment = environmentFor(Access::EmbeddedPath);
    environment.insert(QStringLiteral("KIRVE_STANDIN_LOG"), log);
    environment.insert(QStringLiteral("KIRVE_STANDIN_HANG_AT_SHUTDOWN"), QStringLiteral("1"));

    QProcess process;
    process.setWorkingDirectory(accountingFolderOf(database));
    process.setProcessEnvironment(environment);
    process.start(program,
                  QStringList{"-n", "-y", "2024", "-k", "all"} + databaseOptions(Access::EmbeddedPath, database));
    const auto calledShutdown = [&log] {
        QFile calls(log);
        return calls.open(QIODevice::ReadOnly) && calls.readAll().contains("fb_shutdown\n");
    };
    QTRY_VERIFY_WITH_TIMEOUT(calledShutdown(), 60'000);
    QTest::qWait(200);
    QCOMPARE(process.state(), QProcess::Running);  // held by the client
    const auto pid = static_cast<pid_t>(process.processId());
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    QCOMPARE(::kill(pid, SIGTERM), 0);
    if (secondSignal) {
        QTest::qWait(300);
        QCOMPARE(::kill(pid, SIGINT), 0);
    }
    const Run run = finish(process);
    const qint64 elapsed = sinceSignal.elapsed();
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.out.contains("total"), qPrintable(run.out));
    if (secondSignal)
        QVERIFY2(elapsed < 2000, qPrintable(QString::number(elapsed)));
    else
        QVERIFY2(elapsed >= 4500 && elapsed < 9000, qPrintable(QString::number(elapsed)));
}

void TestKirvePurge::closedOutputChangesNothing_data()
{
    addEmbeddedAndServerRows();
}

// kirve-purge ... | true: the reader is gone before the report comes. The purge is done all the
// same, the status is its own, and standard error says the report was not written.
void TestKirvePurge::closedOutputChangesNothing()
{
    QFETCH(Access, access);
    const QString database = copyIntoAccountingFolder(templatePath);
    const RowCounts before = countRows(database, throughServer(access));
    const QStringList arguments = QStringList{"-y", "2024", "-k", "vouchers"} + databaseOptions(access, database);

    QProcess process;
    process.setWorkingDirectory(accountingFolderOf(database));
    process.setProcessEnvironment(environmentFor(access));
    process.start("bash",
                  QStringList{"-c", R"("$0" "$@" | true; exit "${PIPESTATUS[0]}")", KIRVE_PURGE_PROGRAM} + arguments);
    const Run run = finish(process);

    QCOMPARE(run.exitCode, 0);
    // Said when the report is due, once committed; the collection comes after it.
    const QString said = "kirve-purge: the report could not be written to standard output (Broken pipe); "
                         "the purge is done\n";
    QVERIFY2(run.err.startsWith(said) && collectedLine.match(run.err.mid(said.size())).hasMatch(), qPrintable(run.err));
    QCOMPARE(countRows(database, throughServer(access)),
             withoutYear(before, purge::tablesOf(purge::Category::Vouchers), 2024));
}

// The commit request reaches the server and is carried out, but the answer never comes back:
// nobody can say from here whether the purge was committed, so the program does not claim it.
void TestKirvePurge::commitAnswerLost()
{
    const QString database = copyIntoAccountingFolder(templatePath);
    const RowCounts before = countRows(database, true);
    const QString serverPort = test::testServer().address.section(u'/', 1);
    CommitCutter cutter(serverPort.toUShort());

    const QString throughCutter = QStringLiteral("127.0.0.1/%1:%2").arg(cutter.port()).arg(database);
    const Run run =
        runPurge({"-y", "2024", "-k", "all", "-d", throughCutter}, accountingFolderOf(database), Access::ServerString);
    QVERIFY(cutter.hasCut());
    QCOMPARE(run.exitCode, 3);
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.contains("may or may not have been committed") && run.err.contains("--dry-run")
                 && !run.err.contains("nothing was deleted"),
             qPrintable(run.err));
    // Here it was: the server committed before the answer was lost.
    QCOMPARE(countRows(database, true), withoutYear(before, test::allKinds(), 2024));
}

enum class Ending { Refused, RefusedAfterBackup, Signal, GivenUp, CommitAnswerLost, IncompleteServerFile };

void TestKirvePurge::jsonTellsEveryOutcome_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("error");  // a part of the error's message; empty: no error

    QTest::newRow("a trigger refuses") << Ending::Refused << 1 << "failed" << test::refusalMessage;
    QTest::newRow("a trigger refuses after the backup")
        << Ending::RefusedAfterBackup << 1 << "failed" << test::refusalMessage;
    QTest::newRow("a stop signal") << Ending::Signal << 130 << "cancelled" << QString();
    QTest::newRow("given up, the server frozen") << Ending::GivenUp << 130 << "cancelled" << QString();
    QTest::newRow("the commit's answer lost") << Ending::CommitAnswerLost << 3 << "unknown"
                                              << "connection";
    QTest::newRow("an incomplete server.txt") << Ending::IncompleteServerFile << 2 << "failed"
                                              << "server.txt";
}

// Whatever ends the run, --json writes one object that says how: no tables for rows not known to
// be gone, the error's text and codes when there was one, and the backup when one was made.
void TestKirvePurge::jsonTellsEveryOutcome()
{
    QFETCH(Ending, ending);
    QFETCH(int, exitCode);
    QFETCH(QString, outcome);
    QFETCH(QString, error);
    const QString database = copyIntoAccountingFolder(templatePath);
    const QString folder = accountingFolderOf(database);
    const RowCounts before = countRows(database, true);
    QStringList arguments =
        QStringList{"-y", "2024", "-k", "all", "--json"} + databaseOptions(Access::ServerString, database);
    const QString backup = folder + "/before.fbk";

    std::optional<test::HeldRow> heldRow;
    std::optional<CommitCutter> cutter;
    QProcess process;
    switch (ending) {
    case Ending::RefusedAfterBackup:
        arguments << "--backup" << backup;
        [[fallthrough]];
    case Ending::Refused:
        test::addRefusingTrigger(database, true);
        startPurge(process, arguments, folder, Access::ServerString);
        break;
    case Ending::Signal:
    case Ending::GivenUp:
        heldRow.emplace(database, "CTKT_H", 2024);
        startPurge(process, arguments, folder, Access::ServerString);
        QVERIFY(heldRow->waitForStatement("TABLE_ROWS"));
        if (ending == Ending::GivenUp)
            QVERIFY(test::pauseServer());
        QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
        if (ending == Ending::GivenUp)
            QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
        break;
    case Ending::CommitAnswerLost:
        cutter.emplace(test::testServer().address.section(u'/', 1).toUShort());
        arguments = QStringList{"-y",
                                "2024",
                                "-k",
                                "all",
                                "--json",
                                "-d",
                                QStringLiteral("127.0.0.1/%1:%2").arg(cutter->port()).arg(database)};
        startPurge(process, arguments, folder, Access::ServerString);
        break;
    case Ending::IncompleteServerFile: {
        QFile serverFile(folder + "/server.txt");
        QVERIFY(serverFile.open(QIODevice::WriteOnly) && serverFile.write("SERVERIP:127.0.0.1\r\n") > 0);
        serverFile.close();
        startPurge(process, {"-y", "2024", "-k", "all", "--json"}, folder, Access::ServerString);
        break;
    }
    }
    const Run run = finish(process);
    test::continueServer();
    if (heldRow)
        heldRow->release();

    QCOMPARE(run.exitCode, exitCode);
    QJsonParseError parseError;
    const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8(), &parseError).object();
    QVERIFY2(parseError.error == QJsonParseError::NoError && run.out.count(u'\n') == 1, qPrintable(run.out));
    QCOMPARE(report.value("outcome"), QJsonValue(outcome));
    QCOMPARE(report.value("year"), QJsonValue(2024));
    QVERIFY(!report.contains("tables") && !report.contains("total"));
    if (error.isEmpty()) {
        QVERIFY(!report.contains("error"));
    } else {
        const QJsonObject reported = report.value("error").toObject();
        QVERIFY2(reported.value("message").toString().contains(error, Qt::CaseInsensitive), qPrintable(run.out));
        QVERIFY(ending == Ending::IncompleteServerFile || !reported.value("codes").toArray().isEmpty());
    }
    if (ending == Ending::RefusedAfterBackup) {
        QCOMPARE(report.value("backup").toObject().value("file"), QJsonValue(backup));
        QCOMPARE(report.value("backup").toObject().value("bytes").toInteger(), QFileInfo(backup).size());
        QVERIFY2(run.err.contains("the backup made before it is " + backup), qPrintable(run.err));
    } else {
        QVERIFY(report.value("backup").isNull());
    }
    if (ending == Ending::CommitAnswerLost)
        QCOMPARE(countRows(database, true), withoutYear(before, test::allKinds(), 2024));  // here it was done
    else
        QCOMPARE(countRows(database, true), before);
}

void TestKirvePurge::reportComesBeforeTheCollection_data()
{
    QTest::addColumn<bool>("json");
    QTest::newRow("text") << false;
    QTest::newRow("json") << true;
}

// Once the commit is answered the outcome is known, and the report says it at once: a server
// that freezes during the collection after it, and a program then ended at once, take nothing of
// it away.
void TestKirvePurge::reportComesBeforeTheCollection()
{
    QFETCH(bool, json);
    const QString database = copyIntoAccountingFolder(largeDatabase());
    const RowCounts before = countRows(database, true);
    QStringList arguments = QStringList{"-y", "2024", "-k", "all"} + databaseOptions(Access::ServerString, database);
    if (json)
        arguments << "--json";

    QProcess process;
    startPurge(process, arguments, accountingFolderOf(database), Access::ServerString);
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT(
        (out += process.readAllStandardOutput()).endsWith('\n') || process.state() == QProcess::NotRunning, 60'000);
    QVERIFY(test::pauseServer());
    const auto resume = qScopeGuard([] { test::continueServer(); });
    QVERIFY2(process.state() == QProcess::Running, "the collection was over before the server could be frozen");
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGINT), 0);
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGINT), 0);
    const Run run = finish(process);
    QVERIFY(test::continueServer());

    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.err.endsWith("kirve-purge: interrupted after the commit: the purge is done\n"), qPrintable(run.err));
    out += run.out.toUtf8();
    const std::vector<purge::TableRows> expected =
        rowsOfYear(before, purge::selectedTables(test::selectionOf(test::allKinds())), 2024);
    if (json) {
        const QJsonObject report = QJsonDocument::fromJson(out).object();
        QCOMPARE(report.value("outcome"), QJsonValue("committed"));
        QCOMPARE(tablesOfJson(report), expected);
    } else {
        qint64 total = -1;
        QCOMPARE(parseTextReport(QString::fromUtf8(out), &total), expected);
    }
    QCOMPARE(countRows(database, true), RowCounts());  // the large database holds 2024 alone
}

// A name that is not UTF-8, as names are read here, would become another name: refused, and
// nothing is touched.
void TestKirvePurge::unreadableNameIsRefused()
{
    const QString database = copyIntoAccountingFolder(templatePath);
    const QString folder = accountingFolderOf(database);
    const RowCounts before = countRows(database, false);
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessEnvironment(environmentFor(Access::EmbeddedPath));
    // "lat\xf6in.fbk", in Latin-1: bash passes the byte on as it is.
    process.start("bash", {"-c", R"sh("$0" -y 2024 -k all -d "$1" --json --backup "$(printf 'lat\366in.fbk')")sh",
                           KIRVE_PURGE_PROGRAM, database});
    const Run run = finish(process);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.startsWith("kirve-purge: argument 9 is not UTF-8 text"), qPrintable(run.err));
    // --json was given: the refusal is an object too.
    const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(report.value("outcome"), QJsonValue("failed"));
    QVERIFY2(report.value("error").toObject().value("message").toString().startsWith("argument 9 is not UTF-8 text"),
             qPrintable(run.out));
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
    QCOMPARE(countRows(database, false), before);
}

// A trigger on a purged table that deletes elsewhere, and a foreign key that cascades from one,
// change rows no count shows: the preview names them, and the purge before it starts. Those that
// cannot act on the purge (inactive, on insert only, a key with no action) are not named.
void TestKirvePurge::sideEffectsAreNamed()
{
    const QString database = copyIntoAccountingFolder(templatePath);
    test::executeStatements(
        database, false,
        {
            "create table KEEPME (N integer)",
            "create table NOTE_CTKT (ID integer, ID_CTKT integer, constraint FK_NOTE_CTKT foreign key (ID_CTKT) "
            "references CTKT_H (ID) on delete cascade)",
            "create table REF_GIA (ID_GIA integer, constraint FK_REF_GIA foreign key (ID_GIA) references GIA (ID))",
            "create trigger CDTK_AUDIT for CDTK after delete as begin delete from KEEPME; end",
            "create trigger CDTK_QUIET for CDTK inactive after delete as begin delete from KEEPME; end",
            "create trigger GIA_ON_INSERT for GIA before insert as begin new.NAM = new.NAM; end",
            "create trigger DUKP_ANY for DUKP before insert or update or delete as begin end",
        });
    const QStringList notes{
        "note: trigger CDTK_AUDIT runs on DELETE from CDTK and may change other rows",
        "note: trigger DUKP_ANY runs on DELETE from DUKP and may change other rows",
        "note: foreign key FK_NOTE_CTKT of NOTE_CTKT changes its rows (ON DELETE CASCADE) when rows of CTKT_H are "
        "deleted",
    };
    const QString folder = accountingFolderOf(database);
    const QStringList arguments{"-y", "2023", "-k", "all", "-d", database};

    const Run preview = runPurge(arguments + QStringList{"-n"}, folder, Access::EmbeddedPath);
    QCOMPARE(preview.exitCode, 0);
    QVERIFY2(preview.out.endsWith(notes.join(u'\n') + u'\n'), qPrintable(preview.out));
    QVERIFY(preview.out.indexOf("total") < preview.out.indexOf("note:"));

    const Run json = runPurge(arguments + QStringList{"-n", "--json"}, folder, Access::EmbeddedPath);
    const QJsonArray effects = QJsonDocument::fromJson(json.out.toUtf8()).object().value("sideEffects").toArray();
    QCOMPARE(effects.size(), 3);
    QCOMPARE(effects.at(0).toObject(),
             (QJsonObject{{"kind", "trigger"}, {"name", "CDTK_AUDIT"}, {"table", "CDTK"}, {"event", "DELETE"}}));
    QCOMPARE(effects.at(2).toObject(), (QJsonObject{{"kind", "foreignKey"},
                                                    {"name", "FK_NOTE_CTKT"},
                                                    {"table", "CTKT_H"},
                                                    {"changes", "NOTE_CTKT"},
                                                    {"onDelete", "CASCADE"}}));

    const Run purge = runPurge(arguments, folder, Access::EmbeddedPath);
    QCOMPARE(purge.exitCode, 0);
    QStringList onError;
    for (const QString &note : notes)
        onError << "kirve-purge: " + note;
    QVERIFY2(purge.err.startsWith(onError.join(u'\n') + u'\n'), qPrintable(purge.err));
    QVERIFY2(collectedLine.match(purge.err.section(u'\n', notes.size())).hasMatch(), qPrintable(purge.err));
    QVERIFY(!purge.out.contains("note:"));
}

// Notes on the vouchers' headers cascade from them, lines on the notes from those, and a
// trigger logs each note deleted: the purge of the headers takes them all, which the preview and
// the purge name with the way each table is reached; the rows really go, as named.
// On a terminal, standard error's status line is rewritten in place; every message, a note
// coming while the backup's status is shown among them, starts a line of its own.
void TestKirvePurge::messagesStartLinesOfTheirOwn()
{
    const QString database = copyIntoAccountingFolder(templatePath);
    test::executeStatements(database, false,
                            {
                                "create table KEEPME (N integer)",
                                "create trigger CDTK_AUDIT for CDTK after delete as begin delete from KEEPME; end",
                            });
    Terminal terminal;
    QProcess process;
    process.setStandardErrorFile(terminal.device());
    startPurge(process, {"-y", "2024", "-k", "all", "-d", database, "--backup", folderOf(database) + "/b.fbk"},
               accountingFolderOf(database), Access::EmbeddedPath);
    const Run run = terminal.finish(process);
    QCOMPARE(run.exitCode, 0);
    const QString shown = terminal.text();
    QVERIFY2(shown.contains("Backing up: ") && shown.contains("kirve-purge: note: trigger CDTK_AUDIT"),
             qPrintable(shown));
    // Each message starts where the terminal's line starts: after a line's end, or after a
    // carriage return that went back over a status line wiped with spaces.
    for (const QString &piece : shown.split(QRegularExpression("[\r\n]"), Qt::SkipEmptyParts))
        QVERIFY2(piece.indexOf("kirve-purge: ") <= 0, qPrintable(piece));
}

void TestKirvePurge::reachedTablesAreNamedWithTheirWay()
{
    const QString database = copyIntoAccountingFolder(templatePath);
    test::executeStatements(
        database, false,
        {
            "create table EFFECT_LOG (WHAT varchar(40))",
            "create table NOTE_CTKT (ID integer not null primary key, ID_CTKT integer, constraint FK_NOTE_CTKT "
            "foreign key (ID_CTKT) references CTKT_H (ID) on delete cascade)",
            "create table NOTE_LINE (ID integer, ID_NOTE integer, constraint FK_NOTE_LINE foreign key (ID_NOTE) "
            "references NOTE_CTKT (ID) on delete cascade)",
            "insert into NOTE_CTKT select ID, ID from CTKT_H where NAM = 2023",
            "insert into NOTE_LINE select ID, ID from NOTE_CTKT",
            "create trigger NOTE_AUDIT for NOTE_CTKT after delete as begin insert into EFFECT_LOG values ('note'); end",
        });
    const qint64 notesOfYear = rowsOf(database, false, "NOTE_LINE");
    QVERIFY(notesOfYear > 0);
    const QStringList notes{
        "note: foreign key FK_NOTE_CTKT of NOTE_CTKT changes its rows (ON DELETE CASCADE) when rows of CTKT_H are "
        "deleted",
        "note: trigger NOTE_AUDIT runs on DELETE from NOTE_CTKT and may change other rows; NOTE_CTKT is reached by "
        "CTKT_H → NOTE_CTKT (ON DELETE CASCADE)",
        "note: foreign key FK_NOTE_LINE of NOTE_LINE changes its rows (ON DELETE CASCADE) when rows of NOTE_CTKT are "
        "deleted; NOTE_LINE is reached by CTKT_H → NOTE_CTKT (ON DELETE CASCADE) → NOTE_LINE (ON DELETE CASCADE)",
    };
    const QString folder = accountingFolderOf(database);
    const QStringList arguments{"-y", "2023", "-k", "vouchers", "-d", database};

    const Run preview = runPurge(arguments + QStringList{"-n"}, folder, Access::EmbeddedPath);
    QCOMPARE(preview.exitCode, 0);
    QVERIFY2(preview.out.endsWith(notes.join(u'\n') + u'\n'), qPrintable(preview.out));

    const Run json = runPurge(arguments + QStringList{"-n", "--json"}, folder, Access::EmbeddedPath);
    const QJsonArray effects = QJsonDocument::fromJson(json.out.toUtf8()).object().value("sideEffects").toArray();
    const QJsonObject fromHeaders{{"table", "CTKT_H"}};
    const QJsonObject toNotes{{"table", "NOTE_CTKT"}, {"foreignKey", "FK_NOTE_CTKT"}, {"onDelete", "CASCADE"}};
    const QJsonObject toLines{{"table", "NOTE_LINE"}, {"foreignKey", "FK_NOTE_LINE"}, {"onDelete", "CASCADE"}};
    QCOMPARE(effects.size(), 3);
    QCOMPARE(effects.at(0).toObject(), (QJsonObject{{"kind", "foreignKey"},
                                                    {"name", "FK_NOTE_CTKT"},
                                                    {"table", "CTKT_H"},
                                                    {"changes", "NOTE_CTKT"},
                                                    {"onDelete", "CASCADE"}}));
    QCOMPARE(effects.at(1).toObject(), (QJsonObject{{"kind", "trigger"},
                                                    {"name", "NOTE_AUDIT"},
                                                    {"table", "NOTE_CTKT"},
                                                    {"event", "DELETE"},
                                                    {"path", QJsonArray{fromHeaders, toNotes}}}));
    QCOMPARE(effects.at(2).toObject(), (QJsonObject{{"kind", "foreignKey"},
                                                    {"name", "FK_NOTE_LINE"},
                                                    {"table", "NOTE_CTKT"},
                                                    {"changes", "NOTE_LINE"},
                                                    {"onDelete", "CASCADE"},
                                                    {"path", QJsonArray{fromHeaders, toNotes, toLines}}}));

    const Run purge = runPurge(arguments, folder, Access::EmbeddedPath);
    QCOMPARE(purge.exitCode, 0);
    QVERIFY2(purge.err.startsWith("kirve-purge: " + notes.join("\nkirve-purge: ") + u'\n'), qPrintable(purge.err));
    QCOMPARE(rowsOf(database, false, "NOTE_LINE"), 0);
    QCOMPARE(rowsOf(database, false, "EFFECT_LOG"), notesOfYear);
}

void TestKirvePurge::previewRunsNoDatabaseTrigger_data()
{
    addEmbeddedAndServerRows();
}

// Database triggers that write on attaching and at every commit, a read-only transaction's too:
// the preview runs neither, so its read-only commit goes through and it counts as without them;
// it names them, and the purge, which runs them, names them before it starts.
void TestKirvePurge::previewRunsNoDatabaseTrigger()
{
    QFETCH(Access, access);
    const QString database = copyIntoAccountingFolder(templatePath);
    const RowCounts before = countRows(database, throughServer(access));
    test::executeStatements(
        database, throughServer(access),
        {
            "create table EFFECT_LOG (WHAT varchar(40))",
            "create trigger AT_CONNECT on connect as begin insert into EFFECT_LOG values ('connect'); end",
            "create trigger AT_COMMIT on transaction commit as begin insert into EFFECT_LOG values ('commit'); end",
        });
    const qint64 logged = rowsOf(database, throughServer(access), "EFFECT_LOG");
    const QStringList notes{
        "note: database trigger AT_CONNECT runs ON CONNECT and may change other rows",
        "note: database trigger AT_COMMIT runs ON TRANSACTION COMMIT and may change other rows",
    };
    const QString folder = accountingFolderOf(database);
    const QStringList arguments = QStringList{"-y", "2024", "-k", "all"} + databaseOptions(access, database);
    const std::vector<purge::TableRows> expected =
        rowsOfYear(before, purge::selectedTables(test::selectionOf(test::allKinds(), 2024)), 2024);

    const Run preview = runPurge(arguments + QStringList{"-n"}, folder, access);
    QCOMPARE(preview.exitCode, 0);
    QCOMPARE(preview.err, QString());
    QVERIFY2(preview.out.endsWith(notes.join(u'\n') + u'\n'), qPrintable(preview.out));
    const Run json = runPurge(arguments + QStringList{"-n", "--json"}, folder, access);
    QCOMPARE(json.exitCode, 0);
    const QJsonObject report = QJsonDocument::fromJson(json.out.toUtf8()).object();
    QCOMPARE(tablesOfJson(report), expected);
    QCOMPARE(report.value("sideEffects").toArray().last().toObject(),
             (QJsonObject{{"kind", "databaseTrigger"}, {"name", "AT_COMMIT"}, {"event", "TRANSACTION COMMIT"}}));
    QCOMPARE(rowsOf(database, throughServer(access), "EFFECT_LOG"), logged);

    // The collection after it reads in a read-only transaction of its own, where the commit
    // trigger does not run either.
    const Run purge = runPurge(arguments, folder, access);
    QCOMPARE(purge.exitCode, 0);
    QVERIFY2(purge.err.startsWith("kirve-purge: " + notes.join("\nkirve-purge: ") + u'\n'), qPrintable(purge.err));
    QVERIFY2(collectedLine.match(purge.err.section(u'\n', notes.size())).hasMatch(), qPrintable(purge.err));
    QVERIFY(rowsOf(database, throughServer(access), "EFFECT_LOG") > logged);
    db::Connection reader;
    attachWithoutDatabaseTriggers(reader, database, throughServer(access));
    QCOMPARE(test::rowCounts(reader), withoutYear(before, test::allKinds(), 2024));
}

void TestKirvePurge::collectionLeavesNothingToCollect_data()
{
    QTest::addColumn<Access>("access");
    QTest::addColumn<bool>("collect");

    QTest::newRow("embedded") << Access::EmbeddedPath << true;
    QTest::newRow("embedded, --no-collect") << Access::EmbeddedPath << false;
    QTest::newRow("server") << Access::ServerString << true;
}

// Once the purge has collected, the next reader of the purged tables finds no old version to
// remove or read past; left to it, it does.
void TestKirvePurge::collectionLeavesNothingToCollect()
{
    QFETCH(Access, access);
    QFETCH(bool, collect);
    const QString database = copyIntoAccountingFolder(templatePath);
    QStringList arguments = QStringList{"-y", "2024", "-k", "all"} + databaseOptions(access, database);
    if (!collect)
        arguments << "--no-collect";

    const Run run = runPurge(arguments, accountingFolderOf(database), access);
    QCOMPARE(run.exitCode, 0);
    if (collect) {
        QVERIFY2(collectedLine.match(run.err).hasMatch(), qPrintable(run.err));
        QCOMPARE(leftToCollect(database, throughServer(access)), 0);
    } else {
        QCOMPARE(run.err, QString());
        QVERIFY(leftToCollect(database, throughServer(access)) > 0);
    }
}

// Another user's transaction, started before the purge and still open, keeps the old versions
// alive: reading would collect nothing, so the purge says whose transaction it is and skips it.
void TestKirvePurge::olderTransactionSkipsCollection()
{
    const QString database = copyIntoAccountingFolder(templatePath);
    db::Connection other;
    test::attach(other, database, true);
    db::Transaction older(other);
    db::Query look(other, older);
    look.setSql({"select count(*) from CDTK"});
    look.open();
    const qint64 olderId = older.id();

    const Run run = runPurge(QStringList{"-y", "2024", "-k", "all"} + databaseOptions(Access::ServerString, database),
                             accountingFolderOf(database), Access::ServerString);
    QCOMPARE(run.exitCode, 0);
    const QString whose = QStringLiteral("transaction %1 (SYSDBA, 127.0.0.1").arg(olderId);
    QVERIFY2(run.err.startsWith("kirve-purge: collection skipped: " + whose), qPrintable(run.err));

    older.rollback();
    other.close();
    QVERIFY(leftToCollect(database, true) > 0);  // it was left for the next reader, as said
}

void TestKirvePurge::backupComesFirst_data()
{
    addEmbeddedAndServerRows();
}

// The backup holds every row that was there before the purge: restored with gbak, it is the
// database as it was.
void TestKirvePurge::backupComesFirst()
{
    QFETCH(Access, access);
    const QString database = copyIntoAccountingFolder(templatePath);
    const RowCounts before = countRows(database, throughServer(access));
    const QString backup = QFileInfo(database).absolutePath() + "/before purge.fbk";

    const Run run = runPurge(QStringList{"-y", "2024", "-k", "all", "--json", "--backup", backup}
                                 + databaseOptions(access, database),
                             accountingFolderOf(database), access);
    QCOMPARE(run.exitCode, 0);
    const QJsonObject reported = QJsonDocument::fromJson(run.out.toUtf8()).object().value("backup").toObject();
    QCOMPARE(reported.value("file").toString(), backup);
    QCOMPARE(reported.value("bytes").toInteger(-1), QFileInfo(backup).size());
    QCOMPARE(countRows(database, throughServer(access)), withoutYear(before, test::allKinds(), 2024));

    const QString restored = QFileInfo(database).absolutePath() + "/restored.fdb";
    const QString failure = test::restoreBackup(backup, restored);
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(countRows(restored, false), before);
}

void TestKirvePurge::failedBackupDeletesNothing_data()
{
    QTest::addColumn<QString>("file");  // relative to the accounting folder; "!" a missing folder
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("message");  // part of what standard error says

    QTest::newRow("an existing file") << "kept.fbk"
                                      << "C.UTF-8"
                                      << "kept.fbk exists already";
    QTest::newRow("a folder that does not exist") << "missing/x.fbk"
                                                  << "C.UTF-8"
                                                  << "Cannot open the folder";
    // The file layer's own words, in the user's language too.
    QTest::newRow("an existing file, in Vietnamese") << "kept.fbk"
                                                     << "vi_VN.UTF-8"
                                                     << "kept.fbk đã có rồi";
}

void TestKirvePurge::failedBackupDeletesNothing()
{
    QFETCH(QString, file);
    QFETCH(QString, lang);
    QFETCH(QString, message);
    const QString database = copyIntoAccountingFolder(templatePath);
    const QString folder = accountingFolderOf(database);
    const RowCounts before = countRows(database, false);
    QFile kept(folder + "/kept.fbk");
    QVERIFY(kept.open(QIODevice::WriteOnly));
    kept.write("an older backup");
    kept.close();

    QProcess process;
    startPurge(process, {"-y", "2024", "-k", "all", "-d", database, "--backup", folder + u'/' + file}, folder,
               Access::EmbeddedPath, lang);
    const Run run = finish(process);
    const QString ending = lang.startsWith("vi") ? "không có gì bị xóa" : "nothing was deleted";
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.out, QString());
    QVERIFY2(run.err.contains(message) && run.err.endsWith("kirve-purge: " + ending + "\n"), qPrintable(run.err));
    QCOMPARE(countRows(database, false), before);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("an older backup"));
    QVERIFY(!QFileInfo::exists(folder + "/missing"));
}

void TestKirvePurge::interruptDuringBackup_data()
{
    QTest::addColumn<Access>("access");
    QTest::addColumn<bool>("secondSignal");  // at once: the program gives up without waiting
    QTest::newRow("embedded, one signal") << Access::EmbeddedPath << false;
    QTest::newRow("embedded, a second signal") << Access::EmbeddedPath << true;
    // The server goes on with a backup it has begun, after the program has gone.
    QTest::newRow("server, one signal") << Access::ServerString << false;
    QTest::newRow("server, a second signal") << Access::ServerString << true;
}

// A stop signal while the backup is written, or two, which end the program at once: nothing is
// deleted and nothing of the backup is left.
void TestKirvePurge::interruptDuringBackup()
{
    QFETCH(Access, access);
    QFETCH(bool, secondSignal);
    const QString database = copyIntoAccountingFolder(largeDatabase());
    const QString backup = QFileInfo(database).absolutePath() + "/before.fbk";
    const RowCounts before = countRows(database, throughServer(access));

    Terminal terminal;
    QProcess process;
    process.setStandardErrorFile(terminal.device());
    startPurge(process, QStringList{"-y", "2024", "-k", "all", "--backup", backup} + databaseOptions(access, database),
               accountingFolderOf(database), access);
    QTRY_VERIFY_WITH_TIMEOUT(terminal.text().contains("Backing up: ") || process.state() == QProcess::NotRunning,
                             60'000);
    QCOMPARE(process.state(), QProcess::Running);
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
    if (secondSignal)
        QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);

    const Run run = terminal.finish(process);
    QCOMPARE(run.exitCode, 130);
    QTRY_VERIFY2(terminal.text().contains("nothing was deleted"), qPrintable(terminal.text()));
    const QDir::Filters everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    QCOMPARE(QDir(QFileInfo(backup).absolutePath()).entryList(everything), QStringList{"QEN.FDB"});
    QCOMPARE(countRows(database, throughServer(access)), before);
    QTest::qWait(2000);  // what a server might still write, it would have by now
    QCOMPARE(QDir(QFileInfo(backup).absolutePath()).entryList(everything), QStringList{"QEN.FDB"});
}

void TestKirvePurge::archiveHoldsTheYear_data()
{
    QTest::addColumn<Access>("access");
    QTest::addColumn<bool>("withBackup");
    QTest::newRow("embedded") << Access::EmbeddedPath << false;
    QTest::newRow("embedded, with a backup") << Access::EmbeddedPath << true;
    QTest::newRow("server") << Access::ServerString << false;
    QTest::newRow("server, with a backup") << Access::ServerString << true;
}

// The archive is the database with every table of the kinds chosen keeping only the purged
// year's rows, and every other table whole: a catalogue, and a log that a DELETE trigger writes to,
// which the archive's making does not run. The preview says what it would hold and makes
// nothing; the purge then deletes exactly what the archive holds.
void TestKirvePurge::archiveHoldsTheYear()
{
    QFETCH(Access, access);
    QFETCH(bool, withBackup);
    const QString database = copyIntoAccountingFolder(templatePath);
    const QString folder = accountingFolderOf(database);
    const bool server = throughServer(access);
    test::executeStatements(
        database, server,
        {
            "create table CATALOGUE (ID integer, NAME varchar(40))",
            "insert into CATALOGUE values (1, 'Tài khoản')",
            "insert into CATALOGUE values (2, 'Nguồn')",
            "create table DELETE_LOG (WHAT varchar(40))",
            "create trigger CDTK_LOG for CDTK after delete as begin insert into DELETE_LOG values ('cdtk'); end",
        });
    const RowCounts before = countRows(database, server);
    const QString archive = folder + "/năm 2024.fdb";
    const QString backup = folder + "/before.fbk";
    const QStringList arguments = QStringList{"-y", "2024", "-k", "vouchers,payroll", "--archive", archive, "--json"}
                                  + databaseOptions(access, database);

    const Run preview = runPurge(arguments + QStringList{"-n"}, folder, access);
    QCOMPARE(preview.exitCode, 0);
    QVERIFY(!QFileInfo::exists(archive));
    const QStringList chosen = purge::tablesOf(purge::Category::Vouchers) + purge::tablesOf(purge::Category::Payroll);
    const std::vector<purge::TableRows> yearRows =
        rowsOfYear(before, purge::selectedTables(test::selectionOf(test::kindsNamed({"vouchers", "payroll"}))), 2024);
    const QJsonObject previewed = QJsonDocument::fromJson(preview.out.toUtf8()).object().value("archive").toObject();
    QCOMPARE(tablesOfJson(previewed), yearRows);
    QVERIFY(previewed.value("bytes").isNull());

    const Run run = runPurge(withBackup ? arguments + QStringList{"--backup", backup} : arguments, folder, access);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
    const QJsonObject reported = report.value("archive").toObject();
    QCOMPARE(reported.value("file"), QJsonValue(archive));
    QCOMPARE(tablesOfJson(reported), yearRows);
    QVERIFY(reported.value("bytes").toInteger() > 0);
    if (!server) {
        QCOMPARE(reported.value("bytes").toInteger(), QFileInfo(archive).size());
        QCOMPARE(QFileInfo(archive).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
    }
    QCOMPARE(report.value("backup").isNull(), !withBackup);
    QCOMPARE(countRows(database, server), withoutYear(before, chosen, 2024));

    // The archive itself: the year in the tables of the kinds chosen, nothing of another year,
    // the rest whole.
    RowCounts yearOnly = before;
    for (const purge::TableRows &rows : yearRows)
        yearOnly[rows.table] = {{2024, rows.rows}};
    QCOMPARE(countRows(archive, server), yearOnly);
    QCOMPARE(rowsOf(archive, server, "CATALOGUE"), 2);
    QCOMPARE(rowsOf(archive, server, "DELETE_LOG"), 0);
    db::Connection reader;
    attachWithoutDatabaseTriggers(reader, archive, server);
    db::Transaction transaction(reader);
    db::Query trigger(reader, transaction);
    trigger.setSql({"select rdb$trigger_inactive from rdb$triggers where rdb$trigger_name = 'CDTK_LOG'"});
    trigger.open();
    QCOMPARE(trigger.value(0).toLongLong(), 0);  // active again, as in the database
    if (withBackup) {
        const QString restored = folder + "/restored.fdb";
        const QString failure = test::restoreBackup(backup, restored);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(countRows(restored, false), before);
    }
}

void TestKirvePurge::archiveRefused_data()
{
    QTest::addColumn<Access>("access");
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("message");

    for (const Access access : {Access::EmbeddedPath, Access::ServerString}) {
        const char *mode = throughServer(access) ? "server" : "embedded";
        QTest::addRow("%s: an existing file", mode) << access << "existing"
                                                    << "already";
        // Through a server on this machine too: the server would follow the link.
        QTest::addRow("%s: a link that leads nowhere", mode) << access << "link"
                                                             << "already";
        QTest::addRow("%s: a folder that cannot be written", mode) << access << "unwritable"
                                                                   << "";
    }
    QTest::newRow("another server: a relative name") << Access::ServerString << "relative elsewhere"
                                                     << "give the full path on the server";
    // Where the server makes the whole copy first: a killed run's is in the way, and named.
    QTest::newRow("server: a copy left beside it") << Access::ServerString << "copy left"
                                                   << "archive.fdb.partial: something is there already";
}

// An archive that cannot be made as it must (never in place of anything, never through a link)
// fails the run before anything is deleted, and leaves the folder as it was.
void TestKirvePurge::archiveRefused()
{
    QFETCH(Access, access);
    QFETCH(QString, situation);
    QFETCH(QString, message);
    const QString database = copyIntoAccountingFolder(templatePath);
    const QString folder = accountingFolderOf(database);
    const RowCounts before = countRows(database, throughServer(access));
    QString archive = folder + "/archive.fdb";
    QStringList options = databaseOptions(access, database);
    if (situation == "existing") {
        QFile existing(archive);
        QVERIFY(existing.open(QIODevice::WriteOnly) && existing.write("an older archive") > 0);
    } else if (situation == "link") {
        QVERIFY(QFile::link(folder + "/nowhere.fdb", archive));
    } else if (situation == "unwritable") {
        archive = database + "/archive.fdb";  // below a file: nobody can make anything there
    } else if (situation == "copy left") {
        QFile left(archive + ".partial");
        QVERIFY(left.open(QIODevice::WriteOnly) && left.write("a killed run's copy") > 0);
    } else {
        archive = "archive.fdb";
        options = {"-d", "192.0.2.10/3050:" + database};  // never reached: refused before
    }
    const QStringList entriesBefore = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    const Run run = runPurge(QStringList{"-y", "2024", "-k", "all", "--archive", archive} + options, folder, access);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(message) && run.err.endsWith("kirve-purge: nothing was deleted\n"), qPrintable(run.err));
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), entriesBefore);
    if (situation == "existing") {
        QFile existing(archive);
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), QByteArray("an older archive"));
    }
    QVERIFY(!QFileInfo::exists(folder + "/nowhere.fdb"));
    QCOMPARE(countRows(database, throughServer(access)), before);
}

void TestKirvePurge::interruptDuringArchive_data()
{
    QTest::addColumn<Access>("access");
    QTest::addColumn<bool>("secondSignal");
    QTest::addColumn<QString>("when");  // what the program says just before the signal
    const QString copying = QStringLiteral("Copying for the archive: ");
    QTest::newRow("embedded, one signal") << Access::EmbeddedPath << false << copying;
    QTest::newRow("embedded, a second signal") << Access::EmbeddedPath << true << copying;
    QTest::newRow("server, one signal") << Access::ServerString << false << copying;
    QTest::newRow("server, one signal, the year's file")
        << Access::ServerString << false << QStringLiteral("Archiving: copying the year into a file of its own");
}

// A stop signal while the archive is made: nothing is deleted and nothing of the archive is left.
void TestKirvePurge::interruptDuringArchive()
{
    QFETCH(Access, access);
    QFETCH(bool, secondSignal);
    QFETCH(QString, when);
    const QString database = copyIntoAccountingFolder(largeDatabase());
    const QString folder = QFileInfo(database).absolutePath();
    const RowCounts before = countRows(database, throughServer(access));

    Terminal terminal;
    QProcess process;
    process.setStandardErrorFile(terminal.device());
    startPurge(process,
               QStringList{"-y", "2024", "-k", "all", "--archive", folder + "/archive.fdb"}
                   + databaseOptions(access, database),
               accountingFolderOf(database), access);
    QTRY_VERIFY_WITH_TIMEOUT(terminal.text().contains(when) || process.state() == QProcess::NotRunning, 60'000);
    QCOMPARE(process.state(), QProcess::Running);
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
    if (secondSignal)
        QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);

    const Run run = terminal.finish(process);
    QCOMPARE(run.exitCode, 130);
    QTRY_VERIFY2(terminal.text().contains("nothing was deleted"), qPrintable(terminal.text()));
    const QDir::Filters everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    QTRY_COMPARE_WITH_TIMEOUT(QDir(folder).entryList(everything), QStringList{"QEN.FDB"}, 10'000);
    QCOMPARE(countRows(database, throughServer(access)), before);
}

void TestKirvePurge::twoSignalsLeaveWhatTheySay_data()
{
    QTest::addColumn<Access>("access");
    QTest::addColumn<QString>("when");  // what the program says just before the signals
    const QStringList moments{"Copying for the archive: ", "Archiving: deleting the other years",
                              "Archiving: copying the year into a file of its own", "Deleting "};
    for (const Access access : {Access::EmbeddedPath, Access::ServerString}) {
        for (const QString &when : moments) {
            QTest::addRow("%s, %s", access == Access::EmbeddedPath ? "embedded" : "server", qPrintable(when.trimmed()))
                << access << when;
        }
    }
}

// Two stop signals, 50 ms apart, at each moment of a purge with its archive: the program ends at
// once, says one verdict, and what it names as left (the archive kept, an unfinished archive, the
// copy, or a file that may be left) is what is there: every file there is named, every file named
// as there is. The database is purged or not as the outcome says.
void TestKirvePurge::twoSignalsLeaveWhatTheySay()
{
    QFETCH(Access, access);
    QFETCH(QString, when);
    const QString database = copyIntoAccountingFolder(largeDatabase());
    const QString folder = QFileInfo(database).absolutePath();
    const RowCounts before = countRows(database, throughServer(access));
    const QString archive = folder + "/archive.fdb";
    const QString copy = archive + ".partial";

    Terminal terminal;
    QProcess process;
    process.setStandardErrorFile(terminal.device());
    startPurge(process,
               QStringList{"-y", "2024", "-k", "all", "--archive", archive, "--json"}
                   + databaseOptions(access, database),
               accountingFolderOf(database), access);
    QTRY_VERIFY_WITH_TIMEOUT(terminal.text().contains(when) || process.state() == QProcess::NotRunning, 120'000);
    QCOMPARE(process.state(), QProcess::Running);
    // Taken once: a process that has ended has the id 0, whose signal would go to this one's group.
    const auto pid = static_cast<pid_t>(process.processId());
    QCOMPARE(::kill(pid, SIGINT), 0);
    QTest::qWait(50);
    QCOMPARE(::kill(pid, SIGINT), 0);
    const Run run = terminal.finish(process);
    const QString said = terminal.text();
    const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QVERIFY2(!report.isEmpty(), qPrintable(run.out + said));
    QCOMPARE(said.count("kirve-purge: interrupted"), 1);

    QStringList named{report.value("unfinishedArchive").toString(), report.value("unfinishedCopy").toString()};
    if (report.value("archive").isObject())
        named << report.value("archive").toObject().value("file").toString();
    const QStringList perhaps = report.value("mayBeLeft").toVariant().toStringList();
    for (const QString &file : named + perhaps) {
        if (!file.isEmpty())
            QVERIFY2(said.contains(file), qPrintable(file + " is not named on standard error: " + said));
    }
    QTest::qWait(3000);  // what the server might still write or remove, it would have by now
    for (const QString &file : {archive, copy}) {
        if (QFileInfo::exists(file))
            QVERIFY2(named.contains(file) || perhaps.contains(file), qPrintable(file + " is there, unnamed: " + said));
        else
            QVERIFY2(!named.contains(file), qPrintable(file + " is named, and not there: " + said));
    }
    const QString outcome = report.value("outcome").toString();
    if (outcome == "committed")
        QCOMPARE(countRows(database, throughServer(access)), withoutYear(before, test::allKinds(), 2024));
    else if (outcome == "cancelled")
        QCOMPARE(countRows(database, throughServer(access)), before);
    else
        QFAIL(qPrintable("the outcome " + outcome + ": " + said));
}

// Two runs through one server, on two databases, name the same archive at once: one makes it,
// the other fails without taking it away. The run that ends well has its year in the file.
void TestKirvePurge::twoArchivesToOneName()
{
    for (int round = 0; round < 4; ++round) {
        const QString first = copyIntoAccountingFolder(templatePath);
        const QString second = copyIntoAccountingFolder(templatePath);
        const RowCounts before = countRows(first, true);
        const QString archive = dir.filePath(QStringLiteral("shared%1.fdb").arg(round));
        QProcess runs[2];
        const QString databases[2] = {first, second};
        for (int i = 0; i < 2; ++i) {
            startPurge(runs[i],
                       QStringList{"-y", "2024", "-k", "all", "--archive", archive}
                           + databaseOptions(Access::ServerString, databases[i]),
                       accountingFolderOf(databases[i]), Access::ServerString);
        }
        const Run ended[2] = {finish(runs[0]), finish(runs[1])};
        const int winner = ended[0].exitCode == 0 ? 0 : 1;
        QVERIFY2(ended[winner].exitCode == 0, qPrintable(ended[0].err + ended[1].err));
        QVERIFY2(ended[1 - winner].exitCode == 1, qPrintable(ended[1 - winner].err));
        QVERIFY2(QFileInfo::exists(archive),
                 qPrintable(QStringLiteral("round %1: %2").arg(round).arg(ended[1 - winner].err)));
        RowCounts yearOnly;
        for (const QString &table : purge::selectedTables(test::selectionOf(test::allKinds())))
            yearOnly[table][2024] = before.value(table).value(2024);
        QCOMPARE(countRows(archive, true), yearOnly);
        QCOMPARE(countRows(databases[winner], true), withoutYear(before, test::allKinds(), 2024));
        QCOMPARE(countRows(databases[1 - winner], true), before);
    }
}

void TestKirvePurge::archiveEndedEarlyOnTheServer_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("removable");  // the server is there to take it away when the run ends
    QTest::newRow("a full disk") << "full" << 1 << true;
    // Room for the whole copy, and not for the year's file made from it beside it.
    QTest::newRow("a full disk, the year's file") << "full while rebuilding" << 1 << true;
    // The program ends at once, while the server still restores: no time to wait for that.
    QTest::newRow("two stop signals") << "signals" << 130 << false;
    QTest::newRow("the server killed") << "killed" << 1 << false;
}

// The restore through a server ends before the archive is whole: nothing this run made is left
// at the archive's name or at the whole copy's beside it, or, where the run cannot take it away,
// it says that the file there is an unfinished archive, or a copy, to be deleted. Nothing is
// deleted from the database.
void TestKirvePurge::archiveEndedEarlyOnTheServer()
{
    QFETCH(QString, ending);
    QFETCH(int, exitCode);
    QFETCH(bool, removable);
    const bool full = ending.startsWith("full");
    const QString database = copyIntoAccountingFolder(full ? templatePath : largeDatabase());
    const RowCounts before = countRows(database, true);
    QString folder = QFileInfo(database).absolutePath() + "/archives";
    QVERIFY(QDir().mkpath(folder));
    if (full) {
        // Room for the copy to be begun, and not for all of it; or for the whole copy, about the
        // database's size, and not for the year's file beside it.
        const qint64 room = ending == "full" ? 1024 * 1024 : QFileInfo(database).size() * 3 / 2;
        if (QProcess::execute("mount", {"-t", "tmpfs", "-o", QStringLiteral("size=%1").arg(room), "tmpfs", folder})
            != 0)
            QSKIP("a small file system needs mount, as root");
    }
    const auto unmount = qScopeGuard([&] {
        if (full)
            QProcess::execute("umount", {folder});
    });
    const QString archive = folder + "/archive.fdb";
    const QString copy = archive + ".partial";

    Terminal terminal;
    QProcess process;
    process.setStandardErrorFile(terminal.device());
    startPurge(process,
               QStringList{"-y", "2024", "-k", "all", "--archive", archive, "--json"}
                   + databaseOptions(Access::ServerString, database),
               accountingFolderOf(database), Access::ServerString);
    bool serverDown = false;
    const auto restart = qScopeGuard([&] {
        if (serverDown)
            test::startServer();
    });
    if (!full) {
        // Once the restore has made the database, which it does with its first piece, and has
        // had a few more.
        static const QRegularExpression copying("Copying for the archive: [1-9]");
        QTRY_VERIFY_WITH_TIMEOUT((QFileInfo::exists(copy) && terminal.text().contains(copying))
                                     || process.state() == QProcess::NotRunning,
                                 60'000);
        QCOMPARE(process.state(), QProcess::Running);
        if (ending == "signals") {
            QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
            QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
        } else {
            QVERIFY(test::stopServer());
            serverDown = true;
        }
    }
    const Run run = terminal.finish(process);
    QCOMPARE(run.exitCode, exitCode);
    const QString said = terminal.text();
    const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QVERIFY2(report.value("archive").isNull(), qPrintable(run.out));
    if (ending == "full while rebuilding")
        QVERIFY2(said.contains("Archiving: copying the year into a file of its own..."), qPrintable(said));
    const bool toldUnfinished = said.contains(archive
                                              + " is an unfinished archive that this run made and could "
                                                "not remove: it is not an archive of the year; delete it");
    QCOMPARE(report.value("unfinishedArchive").toString(), toldUnfinished ? archive : QString());
    const bool toldCopy =
        said.contains(copy
                      + " is a copy of the database that this run made for the archive and could not remove: "
                        "delete it");
    QCOMPARE(report.value("unfinishedCopy").toString(), toldCopy ? copy : QString());
    // Ended at once while the server was at work on them, the run cannot know: it says they may be.
    const QStringList perhaps = report.value("mayBeLeft").toVariant().toStringList();
    for (const QString &file : perhaps)
        QVERIFY2(said.contains(file + " may be left: "), qPrintable(said));
    if (serverDown) {
        QVERIFY(test::startServer());
        serverDown = false;
    }
    if (ending == "signals")
        QTest::qWait(3000);  // what the server might still write, it would have by now
    // Whatever is left at either name, the run said so.
    QVERIFY2(perhaps.contains(archive) || QFileInfo::exists(archive) == toldUnfinished, qPrintable(said));
    QVERIFY2(perhaps.contains(copy) || QFileInfo::exists(copy) == toldCopy, qPrintable(said));
    if (removable)
        QVERIFY2(!toldUnfinished && !toldCopy, qPrintable(said));
    QCOMPARE(countRows(database, true), before);
}

void TestKirvePurge::archiveNamesTheOtherTablesItChanges_data()
{
    addEmbeddedAndServerRows();
}

// A table outside the ones purged whose foreign keys cascade or set null when rows of the purged
// tables go: in the archive it loses its rows (or links) to the other years' rows. The preview
// and the purge name each such rule, in JSON and in the text report.
void TestKirvePurge::archiveNamesTheOtherTablesItChanges()
{
    QFETCH(Access, access);
    const bool server = throughServer(access);
    const QString database = copyIntoAccountingFolder(templatePath);
    const QString folder = accountingFolderOf(database);
    test::executeStatements(
        database, server,
        {
            "create table ATTACHED (ID integer, CDTK_ID integer references CDTK (ID) on delete cascade, "
            "GIA_ID integer constraint ATTACHED_GIA references GIA (ID) on delete set null)",
            "insert into ATTACHED select ID, ID, null from CDTK",
            "insert into ATTACHED select -ID, null, ID from GIA",
        });
    const QString archive = folder + "/archive.fdb";
    const QStringList arguments =
        QStringList{"-y", "2024", "-k", "all", "--archive", archive} + databaseOptions(access, database);

    const Run text = runPurge(arguments + QStringList{"-n"}, folder, access);
    QCOMPARE(text.exitCode, 0);
    QVERIFY2(text.out.contains("  not whole in the archive: foreign key ATTACHED_GIA of ATTACHED changes its rows "
                               "(ON DELETE SET NULL) when rows of GIA are deleted\n"),
             qPrintable(text.out));
    const Run run = runPurge(arguments + QStringList{"--json"}, folder, access);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QStringList named;
    for (const QJsonValue &rule : QJsonDocument::fromJson(run.out.toUtf8())["archive"]["otherTablesChanged"].toArray())
        named << rule["table"].toString() + " " + rule["changes"].toString() + " " + rule["onDelete"].toString();
    named.sort();
    QCOMPARE(named, (QStringList{"CDTK ATTACHED CASCADE", "GIA ATTACHED SET NULL"}));
    // As named: the rows that pointed to other years' rows are gone, or point nowhere.
    db::Connection reader;
    attachWithoutDatabaseTriggers(reader, archive, server);
    db::Transaction transaction(reader);
    db::Query query(reader, transaction);
    query.setSql({"select count(CDTK_ID), count(GIA_ID) from ATTACHED"});
    query.open();
    const RowCounts yearCounts = countRows(archive, server);
    QCOMPARE(query.value(0).toLongLong(), yearCounts["CDTK"][2024]);
    QCOMPARE(query.value(1).toLongLong(), yearCounts["GIA"][2024]);
}

void TestKirvePurge::archiveFailureIsTheArchives_data()
{
    addEmbeddedAndServerRows();
}

// A table outside the purged ones with a plain foreign key to a row of another year: the archive
// cannot drop that row, and the run says that the archive could not be made, which table and
// why; JSON marks the error as the archive's. Nothing is deleted, nothing is left.
void TestKirvePurge::archiveFailureIsTheArchives()
{
    QFETCH(Access, access);
    const bool server = throughServer(access);
    const QString database = copyIntoAccountingFolder(templatePath);
    const QString folder = accountingFolderOf(database);
    test::executeStatements(
        database, server,
        {
            "create table VOUCHER_NOTE (ID integer, CDTK_ID integer constraint NOTE_CDTK references CDTK (ID))",
            "insert into VOUCHER_NOTE select ID, ID from CDTK where NAM = 2023 rows 1",
        });
    const RowCounts before = countRows(database, server);
    const QString archive = folder + "/archive.fdb";

    const Run run = runPurge(QStringList{"-y", "2024", "-k", "all", "--archive", archive, "--json"}
                                 + databaseOptions(access, database),
                             folder, access);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("kirve-purge: the archive could not be made: deleting the rows of other years from CDTK "
                              "failed: violation of FOREIGN KEY constraint \"NOTE_CDTK\""),
             qPrintable(run.err));
    QVERIFY2(run.err.endsWith("kirve-purge: nothing was deleted\n"), qPrintable(run.err));
    const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(report["error"]["stage"].toString(), QStringLiteral("archive"));
    QVERIFY(report["error"]["message"].toString().startsWith("the archive could not be made: "));
    QVERIFY(report["archive"].isNull());
    QVERIFY(!QFileInfo::exists(archive));
    QCOMPARE(countRows(database, server), before);
}

void TestKirvePurge::archiveOfTheKindsChosen_data()
{
    addEmbeddedAndServerRows();
}

// The archive of balances holds the balance tables with their year, whatever tables of other
// kinds the database has or lacks; those it has stay whole.
void TestKirvePurge::archiveOfTheKindsChosen()
{
    QFETCH(Access, access);
    const bool server = throughServer(access);
    const QString database = copyIntoAccountingFolder(templatePath);
    const QString folder = accountingFolderOf(database);
    const RowCounts before = countRows(database, server);
    test::executeStatements(database, server, {"drop table BLUONG"});
    const QString archive = folder + "/balances 2024.fdb";

    const Run run = runPurge(QStringList{"-y", "2024", "-k", "balances", "--archive", archive, "--json"}
                                 + databaseOptions(access, database),
                             folder, access);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QStringList balances = purge::tablesOf(purge::Category::Balances);
    const QJsonObject reported = QJsonDocument::fromJson(run.out.toUtf8())["archive"].toObject();
    QCOMPARE(tablesOfJson(reported), rowsOfYear(before, balances, 2024));
    db::Connection reader;
    attachWithoutDatabaseTriggers(reader, archive, server);
    db::Transaction transaction(reader);
    db::Query query(reader, transaction);
    for (const QString &table : purge::selectedTables(test::selectionOf(test::allKinds()))) {
        if (table == "BLUONG")
            continue;
        query.setSql({QStringLiteral("select count(*) from %1").arg(table)});
        query.open();
        const QList<qint64> years = before[table].values();
        const qint64 kept =
            balances.contains(table) ? before[table][2024] : std::accumulate(years.begin(), years.end(), qint64(0));
        QCOMPARE(query.value(0).toLongLong(), kept);
    }
}

void TestKirvePurge::jsonNamesNoArchiveThatWasRemoved_data()
{
    addEmbeddedAndServerRows();
}

// The archive is made, then the purge fails (a trigger refuses the deletion): the archive is
// taken away again, and the JSON report names none.
void TestKirvePurge::jsonNamesNoArchiveThatWasRemoved()
{
    QFETCH(Access, access);
    const bool server = throughServer(access);
    const QString database = copyIntoAccountingFolder(templatePath);
    const QString folder = accountingFolderOf(database);
    test::addRefusingTrigger(database, server);
    const QString archive = folder + "/archive.fdb";

    const Run run = runPurge(QStringList{"-y", "2024", "-k", "all", "--archive", archive, "--json"}
                                 + databaseOptions(access, database),
                             folder, access);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(test::refusalMessage), qPrintable(run.err));
    const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(report["outcome"].toString(), QStringLiteral("failed"));
    QVERIFY2(report["archive"].isNull(), qPrintable(run.out));
    QVERIFY(report["unfinishedArchive"].isNull());
    QVERIFY(!QFileInfo::exists(archive));
}

void TestKirvePurge::killedRunsLeftoversGo_data()
{
    QTest::addColumn<QString>("keeping");
    QTest::addColumn<QString>("working");  // what the status line says meanwhile
    QTest::addColumn<int>("folders");      // the run's own: an archive's copy and the archive itself
    QTest::newRow("backup") << "--backup"
                            << "Backing up: " << 1;
    QTest::newRow("archive") << "--archive"
                             << "Copying for the archive: " << 2;
}

// A run killed while the embedded engine writes its backup or archive leaves its hidden folders;
// the next run that makes one in that folder removes them, and nothing else there.
void TestKirvePurge::killedRunsLeftoversGo()
{
    QFETCH(QString, keeping);
    QFETCH(QString, working);
    QFETCH(int, folders);
    const QString database = copyIntoAccountingFolder(largeDatabase());
    const QString folder = QFileInfo(database).absolutePath();
    const QDir::Filters everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    QVERIFY(QDir(folder).mkdir(".kirve-notour"));  // a name like ours, not made by this program

    Terminal terminal;
    QProcess process;
    process.setStandardErrorFile(terminal.device());
    startPurge(process, QStringList{"-y", "2024", "-k", "all", keeping, folder + "/killed.fdb", "-d", database},
               accountingFolderOf(database), Access::EmbeddedPath);
    QTRY_VERIFY_WITH_TIMEOUT(terminal.text().contains(working) || process.state() == QProcess::NotRunning, 60'000);
    QCOMPARE(process.state(), QProcess::Running);
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGKILL), 0);
    terminal.finish(process);
    const QStringList left = QDir(folder).entryList(everything);
    QCOMPARE(left.filter(QRegularExpression("^\\.kirve-[A-Za-z0-9]{6}$")).size(), folders + 1);  // and the other

    const QString other = copyIntoAccountingFolder(templatePath);
    const Run run =
        runPurge({"-y", "2024", "-k", "all", keeping, folder + "/next.fdb", "-d", other}, folder, Access::EmbeddedPath);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(QDir(folder).entryList(everything), (QStringList{".kirve-notour", "next.fdb", "QEN.FDB"}));
}

// Another purge of the year deletes the rows this one is about to delete, and commits first:
// the run says so, in those words, and deletes nothing.
void TestKirvePurge::anotherPurgeGotThereFirst()
{
    const QString database = copyIntoAccountingFolder(templatePath);
    const QString folder = accountingFolderOf(database);
    const RowCounts before = countRows(database, true);
    test::HeldRow other(database, "CDTK", 2024, true);

    QProcess process;
    startPurge(process,
               QStringList{"-y", "2024", "-k", "all", "--archive", folder + "/archive.fdb"}
                   + databaseOptions(Access::ServerString, database),
               folder, Access::ServerString);
    QVERIFY2(other.waitForStatement("CDTK"), "the purge never waited on the other's rows");
    other.commit();
    const Run run = finish(process);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("kirve-purge: another purge of this database deleted these rows first"),
             qPrintable(run.err));
    QVERIFY2(run.err.endsWith("kirve-purge: nothing was deleted\n"), qPrintable(run.err));
    QCOMPARE(countRows(database, true), withoutYear(before, QStringList{"CDTK"}, 2024));
    QVERIFY(!QFileInfo::exists(folder + "/archive.fdb"));
}

// A cron job or `env -i` runs the program under the C locale, whose character set is ASCII; the
// folder it runs in and the backup it writes are named in Vietnamese all the same.
void TestKirvePurge::namesBeyondAsciiUnderTheCLocale()
{
    const QString database = test::freshCopy(templatePath, dir.filePath("Kế toán/DATA/QEN.FDB"));
    const QString backup = QFileInfo(database).absolutePath() + "/trước khi xóa.fbk";
    const RowCounts before = countRows(database, false);

    QProcess process;
    QProcessEnvironment environment = environmentFor(Access::EmbeddedFolder);
    for (const QString &name : environment.keys()) {
        if (name == "LANG" || name == "LANGUAGE" || name.startsWith("LC_"))
            environment.remove(name);
    }
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(accountingFolderOf(database));
    process.start(QStringLiteral(KIRVE_PURGE_PROGRAM), {"-y", "2024", "-k", "all", "--backup", backup});
    const Run run = finish(process);

    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY(QFileInfo(backup).size() > 0);
    QCOMPARE(countRows(database, false), withoutYear(before, test::allKinds(), 2024));
}

void TestKirvePurge::databaseOfAnOlderFirebird_data()
{
    addEmbeddedAndServerRows();
}

// A Firebird 2.5 database file, which this machine's Firebird 3 does not open: kirve-purge says
// that it needs the Firebird that made it, and the file stays as it was.
void TestKirvePurge::databaseOfAnOlderFirebird()
{
    QFETCH(Access, access);
    const QString database = copyIntoAccountingFolder(templatePath);
    test::markAsFirebird25Database(database);
    QFile file(database);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    const Run run = runPurge(QStringList{"-y", "2024", "-k", "all"} + databaseOptions(access, database),
                             accountingFolderOf(database), access);
    QCOMPARE(run.exitCode, 1);
    // The database is named as it went to the client, since the engine's words do not name it.
    QVERIFY2(run.err.startsWith("kirve-purge: Cannot open ") && run.err.contains(database + ": "), qPrintable(run.err));
    QVERIFY2(run.err.contains("The database file was made by an older Firebird (its on-disk structure is 11.2")
                 && run.err.contains("open it through the Firebird server or engine that made it")
                 && run.err.endsWith("kirve-purge: nothing was deleted\n"),
             qPrintable(run.err));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
}

void TestKirvePurge::runsOnTheClientApiOfFirebird25_data()
{
    addEmbeddedAndServerRows();
}

// A user's Firebird 2.5 client (fbembed.dll, or its fbclient.dll) has the client API and no
// fb_get_master_interface. A stand-in with only those calls, which hands each on to this
// machine's client, serves kirve-purge from its own folder (local mode, as libfbclient.so beside
// it) and through the system's search (server mode, found on LD_LIBRARY_PATH): a preview, a
// backup and a purge all go through it.
void TestKirvePurge::runsOnTheClientApiOfFirebird25()
{
    QFETCH(Access, access);
    void *standIn = ::dlopen(KIRVE_CLIENT_STANDIN, RTLD_NOW | RTLD_LOCAL);
    QVERIFY2(standIn, ::dlerror());
    QVERIFY(::dlsym(standIn, "isc_attach_database"));
    QVERIFY(!::dlsym(standIn, "fb_get_master_interface"));
    ::dlclose(standIn);

    const QString database = copyIntoAccountingFolder(templatePath);
    const QString folder = accountingFolderOf(database);
    const QString programFolder = dir.filePath(QStringLiteral("standin%1").arg(copies));
    QVERIFY(QDir().mkpath(programFolder));
    const QString program = programFolder + "/kirve-purge";
    QVERIFY(QFile::copy(QStringLiteral(KIRVE_PURGE_PROGRAM), program));
    for (const char *name : {"libfbclient.so", "libfbclient.so.2"})
        QVERIFY(QFile::link(QStringLiteral(KIRVE_CLIENT_STANDIN), programFolder + u'/' + QLatin1String(name)));
    const QString log = programFolder + "/calls.log";
    const RowCounts before = countRows(database, throughServer(access));

    QProcessEnvironment environment = environmentFor(access);
    environment.insert(QStringLiteral("KIRVE_STANDIN_LOG"), log);
    environment.insert(QStringLiteral("LD_LIBRARY_PATH"), programFolder);
    const auto run = [&](const QStringList &extra) {
        QProcess process;
        process.setWorkingDirectory(folder);
        process.setProcessEnvironment(environment);
        process.start(program, QStringList{"-y", "2024", "-k", "all"} + databaseOptions(access, database) + extra);
        return finish(process);
    };
    const Run preview = run({"-n"});
    QVERIFY2(preview.exitCode == 0, qPrintable(preview.err));
    const Run purge = run({"--backup", folder + "/before.fbk"});
    QVERIFY2(purge.exitCode == 0, qPrintable(purge.err));
    QCOMPARE(countRows(database, throughServer(access)), withoutYear(before, test::allKinds(), 2024));
    QVERIFY(QFileInfo(folder + "/before.fbk").size() > 0);

    QFile calls(log);
    QVERIFY(calls.open(QIODevice::ReadOnly));
    const QStringList called = QString::fromLatin1(calls.readAll()).split(u'\n', Qt::SkipEmptyParts);
    for (const char *name : {"isc_attach_database", "isc_dsql_prepare", "isc_dsql_fetch", "isc_commit_transaction",
                             "isc_service_start", "isc_detach_database"})
        QVERIFY2(called.contains(QLatin1String(name)), name);
}

void TestKirvePurge::dialectOneDatabase_data()
{
    addEmbeddedAndServerRows();
}

// A database of SQL dialect 1, as an old accounting database may be: the window's block purges
// it, and kirve-purge previews, archives and purges it with the same counts.
void TestKirvePurge::dialectOneDatabase()
{
    QFETCH(Access, access);
    const bool server = throughServer(access);
    const QString dialectOne = sampleDatabase({"--dialect", "1"});
    const QString byWindow = copyIntoAccountingFolder(dialectOne);
    const QString database = copyIntoAccountingFolder(dialectOne);
    const QString folder = accountingFolderOf(database);
    const RowCounts before = countRows(database, server);
    const std::vector<purge::TableRows> yearRows =
        rowsOfYear(before, purge::selectedTables(test::selectionOf(test::allKinds())), 2024);
    QVERIFY(sum(yearRows) > 0);

    {
        db::Connection connection;
        connection.setSettings(test::settingsFor(byWindow, server));
        db::Transaction transaction(connection);
        db::Query query(connection, transaction);
        purge::PurgeRun window(connection, query);
        QCOMPARE(window.run(purge::buildPurgeBlock(test::selectionOf(test::allKinds())).value(), 2024),
                 purge::PurgeRun::Outcome::Committed);
    }
    const RowCounts purgedByWindow = countRows(byWindow, server);
    QCOMPARE(purgedByWindow, withoutYear(before, test::allKinds(), 2024));

    const QString archive = folder + "/năm 2024.fdb";
    const QStringList arguments =
        QStringList{"-y", "2024", "-k", "all", "--archive", archive, "--json"} + databaseOptions(access, database);
    const Run preview = runPurge(arguments + QStringList{"-n"}, folder, access);
    QVERIFY2(preview.exitCode == 0, qPrintable(preview.err));
    QCOMPARE(tablesOfJson(QJsonDocument::fromJson(preview.out.toUtf8()).object()), yearRows);

    const Run purge = runPurge(arguments, folder, access);
    QVERIFY2(purge.exitCode == 0, qPrintable(purge.err));
    const QJsonObject report = QJsonDocument::fromJson(purge.out.toUtf8()).object();
    QCOMPARE(tablesOfJson(report), yearRows);
    QCOMPARE(tablesOfJson(report.value("archive").toObject()), yearRows);
    QCOMPARE(countRows(database, server), purgedByWindow);
    RowCounts yearOnly;
    for (const purge::TableRows &rows : yearRows)
        yearOnly[rows.table][2024] = rows.rows;
    QCOMPARE(countRows(archive, server), yearOnly);
}

void TestKirvePurge::refusalsSayWhy_data()
{
    QTest::addColumn<Access>("access");
    QTest::addColumn<QStringList>("sampleOptions");  // of make-sample-db
    QTest::addColumn<QStringList>("statements");     // run on the copy first
    QTest::addColumn<QStringList>("arguments");      // besides the database's
    QTest::addColumn<QString>("message");            // a part of standard error

    const QStringList smallYears{"--year-type", "smallint"};
    const QStringList noNamInGia{"drop index GIA_NAM", "alter table GIA drop NAM"};
    const QString tooLarge = "The year 40000 is too large for this database: its years (domain DM_NAM) go from "
                             "-32768 to 32767";
    for (const Access access : {Access::EmbeddedPath, Access::ServerString}) {
        const char *mode = throughServer(access) ? "server" : "embedded";
        QTest::addRow("%s: year past SMALLINT, preview", mode)
            << access << smallYears << QStringList() << QStringList{"-y", "40000", "-k", "all", "-n"} << tooLarge;
        // Refused before the backup is made: nothing is written.
        QTest::addRow("%s: year past SMALLINT, purge with a backup", mode)
            << access << smallYears << QStringList() << QStringList{"-y", "40000", "-k", "all", "--backup", "b.fbk"}
            << tooLarge;
        QTest::addRow("%s: year below SMALLINT, purge", mode)
            << access << smallYears << QStringList() << QStringList{"-y", "-40000", "-k", "balances"}
            << "The year -40000 is too small for this database: its years (domain DM_NAM) go from -32768 to 32767";
        QTest::addRow("%s: a table without NAM, preview", mode)
            << access << QStringList() << noNamInGia << QStringList{"-y", "2024", "-k", "all", "-n"}
            << "Table GIA has no year column NAM: Dynamic SQL Error";
        // In block order, whichever order the database keeps them in.
        QTest::addRow("%s: two tables without NAM, purge", mode)
            << access << QStringList() << noNamInGia + QStringList{"drop index DTKP3_NAM", "alter table DTKP3 drop NAM"}
            << QStringList{"-y", "2024", "-k", "all"} << "Tables GIA, DTKP3 have no year column NAM: Dynamic SQL Error";
    }
}

// What the database refuses is said in words that name the cause (a year its year column cannot
// hold, a table without the year column), before the server's text; nothing is deleted or
// written.
void TestKirvePurge::refusalsSayWhy()
{
    QFETCH(Access, access);
    QFETCH(QStringList, sampleOptions);
    QFETCH(QStringList, statements);
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const bool server = throughServer(access);
    const QString database =
        copyIntoAccountingFolder(sampleOptions.isEmpty() ? templatePath : sampleDatabase(sampleOptions));
    const QString folder = accountingFolderOf(database);
    if (!statements.isEmpty())
        test::executeStatements(database, server, statements);
    // The first and last tables of the block: a table without NAM cannot be counted by year.
    const auto rowsAtTheEnds = [&] {
        return QList<qint64>{rowsOf(database, server, "CDTK"), rowsOf(database, server, "BLUONG")};
    };
    const QList<qint64> before = rowsAtTheEnds();
    const QStringList entriesBefore = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    for (const bool json : {false, true}) {
        const QStringList asJson = json ? QStringList{"--json"} : QStringList();
        const Run run = runPurge(arguments + databaseOptions(access, database) + asJson, folder, access);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.startsWith("kirve-purge: " + message), qPrintable(run.err));
        if (json) {
            const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
            QCOMPARE(report.value("outcome"), QJsonValue("failed"));
            const QString reported = report.value("error").toObject().value("message").toString();
            QVERIFY2(reported.startsWith(message), qPrintable(run.out));
        }
    }
    QCOMPARE(rowsAtTheEnds(), before);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), entriesBefore);
}

// Text from the database reaches a terminal with its control characters shown, not obeyed: an
// exception's message with colour codes, a bell and a carriage return that would write over the
// line. JSON keeps the text as it is, escaped as JSON escapes it.
void TestKirvePurge::controlCharactersAreShownEscaped()
{
    const QString database = copyIntoAccountingFolder(templatePath);
    const QString text = QStringLiteral("Sổ \x1b[31mđã khóa\x1b[0m\a\rnothing was refused");
    test::executeStatements(
        database, false,
        {
            QStringLiteral("create exception E_CONTROLS '%1'").arg(text),
            "create trigger BLUONG_CONTROLS for BLUONG before delete as begin exception E_CONTROLS; end",
        });

    const Run run =
        runPurge({"-y", "2024", "-k", "all", "-d", database}, accountingFolderOf(database), Access::EmbeddedPath);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QStringLiteral("Sổ \\x1b[31mđã khóa\\x1b[0m\\x07\\x0dnothing was refused")),
             qPrintable(run.err));
    for (const QChar control : {QChar(0x1b), QChar(0x07), QChar(u'\r')})
        QVERIFY2(!run.err.contains(control), qPrintable(run.err));

    const Run json = runPurge({"-y", "2024", "-k", "all", "-d", database, "--json"}, accountingFolderOf(database),
                              Access::EmbeddedPath);
    QCOMPARE(json.exitCode, 1);
    QVERIFY(!json.out.contains(QChar(0x1b)));
    const QJsonObject report = QJsonDocument::fromJson(json.out.toUtf8()).object();
    QVERIFY2(report.value("error").toObject().value("message").toString().contains(text), qPrintable(json.out));
}

void TestKirvePurge::compactGivesTheSpaceBack_data()
{
    QTest::addColumn<Access>("access");
    QTest::addColumn<QStringList>("options");  // beside --compact and the database
    QTest::addColumn<bool>("oldFileKept");
    const QStringList purge{"-y", "2024", "-k", "all"};
    QTest::newRow("embedded, after the purge") << Access::EmbeddedPath << purge << true;
    QTest::newRow("server, after the purge, the old file removed")
        << Access::ServerString << purge + QStringList{"--remove-old"} << false;
    QTest::newRow("embedded, alone, with a backup")
        << Access::EmbeddedPath << QStringList{"--backup", "rebuilt.fbk"} << false;
    QTest::newRow("server, alone") << Access::ServerString << QStringList{} << true;
}

// After the purge, or alone on a database the window purged, the database is rebuilt into a
// smaller file at its name: it holds what it held after the purge, the report gives both sizes,
// and the old file is kept beside it unless a backup was made or its removal asked for.
void TestKirvePurge::compactGivesTheSpaceBack()
{
    QFETCH(Access, access);
    QFETCH(QStringList, options);
    QFETCH(bool, oldFileKept);
    const QString database = copyIntoAccountingFolder(largeDatabase());  // large enough to shrink
    const QString folder = folderOf(database);
    const bool server = throughServer(access);
    const bool purges = options.contains("-y");
    const RowCounts before = countRows(database, server);
    if (!purges) {  // as the window leaves it
        QStringList deletes;
        for (const QString &table : purge::selectedTables(test::selectionOf(test::allKinds())))
            deletes << QStringLiteral("delete from %1 where NAM = 2024").arg(table);
        test::executeStatements(database, server, deletes);
    }
    const qint64 sizeBefore = QFileInfo(database).size();

    const Run run =
        runPurge(options + QStringList{"--compact", "--json"} + databaseOptions(access, database), folder, access);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(report.value("outcome").toString(), purges ? "committed" : "compacted");
    const QJsonObject compaction = report.value("compaction").toObject();
    QCOMPARE(compaction.value("file").toString(), database);
    QCOMPARE(compaction.value("bytesBefore").toInteger(), sizeBefore);
    QCOMPARE(compaction.value("bytesAfter").toInteger(), QFileInfo(database).size());
    QVERIFY2(QFileInfo(database).size() < sizeBefore, qPrintable(run.out));
    RowCounts left = withoutYear(before, test::allKinds(), 2024);
    left.removeIf([](RowCounts::iterator table) { return table.value().isEmpty(); });  // not counted
    QCOMPARE(countRows(database, server), left);
    QStringList files{"QEN.FDB"};
    if (oldFileKept) {
        QCOMPARE(compaction.value("oldFile").toString(), database + ".before-compact");
        files << "QEN.FDB.before-compact";
    } else {
        QVERIFY(compaction.value("oldFile").isNull());
    }
    if (options.contains("--backup")) {
        QCOMPARE(report.value("backup").toObject().value("file").toString(), "rebuilt.fbk");
        files << "rebuilt.fbk";
    }
    files.sort();
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), files);
}

void TestKirvePurge::compactRefused_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<QString>("said");
    QTest::newRow("another attachment") << "attachment"
                                        << "is in use by attachment ";
    QTest::newRow("a server on another machine") << "remote"
                                                 << "is another machine";
}

// Refused before the purge, with what is in the way named: nothing is deleted, nothing made.
void TestKirvePurge::compactRefused()
{
    QFETCH(QString, obstacle);
    QFETCH(QString, said);
    const QString database = copyIntoAccountingFolder(templatePath);
    const QString folder = folderOf(database);
    const RowCounts before = countRows(database, true);
    std::optional<test::HeldRow> held;
    QStringList where = databaseOptions(Access::ServerString, database);
    if (obstacle == "attachment")
        held.emplace(database, "GIA", 2023);
    else
        where = QStringList{"-d", "192.0.2.1/3050:" + database};

    const Run run =
        runPurge(QStringList{"-y", "2024", "-k", "all", "--compact", "--json"} + where, folder, Access::ServerString);
    QCOMPARE(run.exitCode, 4);
    QVERIFY2(run.err.contains(said), qPrintable(run.err));
    QVERIFY2(run.err.contains("kirve-purge: nothing was deleted\n"), qPrintable(run.err));
    if (held)  // who: this test program
        QVERIFY2(run.err.contains(QCoreApplication::applicationFilePath()), qPrintable(run.err));
    const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(report.value("outcome").toString(), "failed");
    QVERIFY2(report.value("compaction").toObject().value("error").toObject().value("message").toString().contains(said),
             qPrintable(run.out));
    held.reset();
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{"QEN.FDB"});
    QCOMPARE(countRows(database, true), before);
}

void TestKirvePurge::interruptDuringCompaction_data()
{
    addStopSignalRows();
}

// A stop signal while the database is rebuilt, or a second one that ends the program at once:
// the old file stays at its name, unchanged and online, and nothing of the new one is left.
void TestKirvePurge::interruptDuringCompaction()
{
    QFETCH(Access, access);
    QFETCH(bool, secondSignal);
    const bool server = throughServer(access);
    const QString database = copyIntoAccountingFolder(largeDatabase());
    const QString folder = folderOf(database);
    const RowCounts before = countRows(database, server);

    Terminal terminal;
    QProcess process;
    process.setStandardErrorFile(terminal.device());
    startPurge(process, QStringList{"--compact"} + databaseOptions(access, database), accountingFolderOf(database),
               access);
    QTRY_VERIFY_WITH_TIMEOUT(
        terminal.text().contains("Compacting: backing up ") || process.state() == QProcess::NotRunning, 60'000);
    QCOMPARE(process.state(), QProcess::Running);
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
    if (secondSignal)
        QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);

    const Run run = terminal.finish(process);
    QCOMPARE(run.exitCode, 130);
    // Said as what it is, not as what the engine says of the file it was writing, which went.
    QTRY_VERIFY2(terminal.text().contains("interrupted: the database was not compacted"), qPrintable(terminal.text()));
    QVERIFY2(!terminal.text().contains("I/O error"), qPrintable(terminal.text()));
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{"QEN.FDB"});
    QCOMPARE(countRows(database, server), before);
    db::Connection reader;
    test::attach(reader, database, server);
    db::Transaction transaction(reader);
    db::Query query(reader, transaction);
    query.setSql({"select mon$shutdown_mode from mon$database"});
    query.open();
    QCOMPARE(query.value(0).toLongLong(), 0);
}

KIRVE_GUILESS_TEST_MAIN(TestKirvePurge)
#include "tst_kirvepurge.moc"
