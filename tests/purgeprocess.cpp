#include "purgeprocess.h"

#include "db/connection.h"
#include "db/query.h"
#include "db/transaction.h"
#include "purge/purgeblock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kirve::test {
namespace {

sockaddr_in loopback(quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool endsWithCommitRequest(const QByteArray &sent)
{
    static const QByteArray commit("\0\0\0\x1e\0\0", 6);  // then the handle's two low bytes
    return sent.size() >= 8 && sent.sliced(sent.size() - 8, 6) == commit;
}

}  // namespace

void PurgeProcessTest::makeTemplate()
{
    QVERIFY(dir.isValid());
    QVERIFY2(testServer().isValid(), "run through ctest: the private server fixture is needed");
    QVERIFY2(QFileInfo::exists(QStringLiteral(KIRVE_PURGE_PROGRAM)), KIRVE_PURGE_PROGRAM);
    templatePath = dir.filePath("template/QEN.FDB");
    const IsqlResult made = makeSampleDatabase(templatePath, {"--years", templateYears.join(' '), "--rows", "12"});
    QVERIFY2(made.ok, qPrintable(made.output));
}

QString PurgeProcessTest::copyIntoAccountingFolder(const QString &database)
{
    return freshCopy(database, dir.filePath(QStringLiteral("copy%1/DATA/QEN.FDB").arg(++copies)));
}

QString PurgeProcessTest::largeDatabase()
{
    if (largePath.isEmpty()) {
        const QString path = dir.filePath("large/QEN.FDB");
        const IsqlResult made = makeSampleDatabase(path, {"--years", "2024", "--rows", "8000"});
        if (!made.ok)
            qFatal("%s", qPrintable(made.output));
        largePath = path;
    }
    return largePath;
}

QString PurgeProcessTest::sampleDatabase(const QStringList &options)
{
    if (!samples.contains(options)) {
        const QString path = dir.filePath(QStringLiteral("sample%1/QEN.FDB").arg(samples.size()));
        const IsqlResult made =
            makeSampleDatabase(path, options + QStringList{"--years", templateYears.join(' '), "--rows", "12"});
        if (!made.ok)
            qFatal("%s", qPrintable(made.output));
        samples.insert(options, path);
    }
    return samples.value(options);
}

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
        environment.insert(QStringLiteral("ISC_PASSWORD"), testServer().password);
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
        file.write(
            QStringLiteral("SERVERIP:%1\r\nSERVERPATH:%2\r\n").arg(testServer().address, folderOf(database)).toUtf8());
        return {};
    }
    case Access::ServerString:
        return {QStringLiteral("--database"), testServer().address + u':' + database};
    }
    return {};
}

// With `lang`, in that locale (LANG): its language is the program's.
void startPurge(QProcess &process, const QStringList &arguments, const QString &folder, Access access,
                const QString &lang)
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
    attach(reader, database, throughServer);
    db::Transaction transaction(reader);
    db::Query query(reader, transaction);
    for (const QString &table : purge::selectedTables(selectionOf(allKinds()))) {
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
    db::ConnectionSettings settings = settingsFor(database, throughServer);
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

Terminal::Terminal() : m_master(::posix_openpt(O_RDWR | O_NOCTTY))
{
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        qFatal("no pseudo-terminal");
    ::fcntl(m_master, F_SETFL, O_NONBLOCK);
}

Terminal::~Terminal()
{
    ::close(m_master);
}

QString Terminal::device() const
{
    return QString::fromLocal8Bit(::ptsname(m_master));
}

Run Terminal::finish(QProcess &process)
{
    for (QDeadlineTimer deadline(120'000); process.state() != QProcess::NotRunning && !deadline.hasExpired();) {
        text();
        process.waitForFinished(20);
    }
    return test::finish(process);
}

QString Terminal::text()
{
    char buffer[4096];
    for (ssize_t got; (got = ::read(m_master, buffer, sizeof buffer)) > 0;)
        m_received.append(buffer, got);
    return QString::fromUtf8(m_received);
}

CommitCutter::CommitCutter(quint16 serverPort) : m_serverPort(serverPort)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(m_listener, 1) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        qFatal("the relay cannot listen");
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { relay(); });
}

CommitCutter::~CommitCutter()
{
    m_stopping = true;
    m_thread.join();
    ::close(m_listener);
}

int CommitCutter::readable(std::initializer_list<int> descriptors)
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

// One connection after the other, as the client makes them, until one commit's answer is cut.
void CommitCutter::relay()
{
    while (!m_cut && readable({m_listener}) >= 0) {
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = loopback(m_serverPort);
        if (::connect(server, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            qFatal("the relay cannot reach the server");
        relayConnection(client, server);
        ::close(client);
        ::close(server);
    }
}

void CommitCutter::relayConnection(int client, int server)
{
    bool commitSent = false;
    char buffer[65536];
    for (int from; (from = readable({client, server})) >= 0;) {
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        if (got <= 0)
            return;
        if (from == server && commitSent) {
            m_cut = true;  // answered: the client never hears it
            return;
        }
        ::send(from == client ? server : client, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL);
        commitSent = commitSent || (from == client && endsWithCommitRequest(QByteArray(buffer, got)));
    }
}

}  // namespace kirve::test
