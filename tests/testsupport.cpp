/*
 * Makes the databases the tests work on, opens them embedded or through the private server, counts
 * their rows and gets in the way of other clients with triggers, locked rows and a stopped server.
 * What is known of the server comes from the file KIRVE_TEST_SERVER_FILE names, which testServer()
 * reads afresh at each call. Databases are created, filled and restored by outside programs run in
 * toolEnvironment(), while statements and counts go through the db classes after attach(). The
 * program runners report failure in their result; the helpers that copy or patch a file end the
 * test program with qFatal instead.
 */
#include "testsupport.h"

#include "db/connection.h"
#include "db/query.h"
#include "db/transaction.h"
#include "purge/categories.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QProcess>
#include <QTest>
#include <QThread>

namespace kirve::test {
namespace {

// When the variable is unset the name is empty: controlServer() then returns false, and
// testServer() returns its defaults.
QString serverFile()
{
    return qEnvironmentVariable("KIRVE_TEST_SERVER_FILE");
}

// fbserver.sh halt|resume on the fixture's folder.
bool controlServer(const QString &command)
{
    const QString file = serverFile();
    if (!QFileInfo::exists(file))
        return false;
    // execute() waits for the script and gives a negative number when it cannot start or crashes,
    // so comparing with 0 covers those cases too.
    return QProcess::execute(QStringLiteral(KIRVE_FBSERVER_SCRIPT), {command, QFileInfo(file).absolutePath()}) == 0;
}

// Sends a signal to the private server's process group, as fbserver.sh made it: through kill(1),
// so that this file builds where the database tests do not (Windows).
bool signalServer(const QString &signal)
{
    // The pid must be positive: "-0" would address the test's own process group. For pid 4321 the
    // command is kill -s STOP -- -4321, where the minus sign means the whole group and "--" keeps
    // it from being read as an option.
    const qint64 pid = testServer().pid;
    return pid > 0
           && QProcess::execute(QStringLiteral("kill"),
                                {QStringLiteral("-s"), signal, QStringLiteral("--"), QStringLiteral("-%1").arg(pid)})
                  == 0;
}

// Makes an SQL string literal by doubling the quotes inside: it's becomes 'it''s'. It works on a
// copy because replace() changes the string in place.
QString quoted(const QString &text)
{
    return u'\'' + QString(text).replace(u'\'', QStringLiteral("''")) + u'\'';
}

// Feeds the script to isql-fb on standard input and returns both output streams as one text. -bail
// stops at the first error, so the statements after it do not run.
IsqlResult isql(const QStringList &arguments, const QString &script)
{
    QProcess process;
    process.setProcessEnvironment(toolEnvironment());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("isql-fb"), QStringList{"-q", "-bail", "-ch", "UTF8", "-user", "SYSDBA"} + arguments);
    process.write(script.toUtf8());
    // End of input is what ends isql-fb; with the channel left open it would wait for more until
    // the time limit.
    process.closeWriteChannel();
    IsqlResult result;
    const bool finished = process.waitForFinished(120'000);
    result.output = QString::fromUtf8(process.readAll());
    // A program that could not be started comes here as well, since waitForFinished() is then
    // false.
    if (!finished) {
        process.kill();
        process.waitForFinished();
        result.output += QStringLiteral("\nisql-fb did not finish: %1").arg(process.errorString());
        return result;
    }
    // The exit code means something only after a normal exit, so that is checked first.
    result.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return result;
}

}  // namespace

bool runningUnderWine()
{
    // Wine's ntdll exports its version; Windows' does not, and elsewhere there is no ntdll.
    QLibrary ntdll(QStringLiteral("ntdll"));
    // resolve() loads the library itself and gives null when there is none, so no separate check
    // is needed.
    return ntdll.resolve("wine_get_version") != nullptr;
}

// LC_ALL outranks LANG and the other locale variables, so the tools' output is UTF-8 whatever the
// machine's locale. The changes are made to a copy; this process keeps its own environment.
QProcessEnvironment toolEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // The lock folder this process chose for its own embedded engine is not the tools'.
    environment.remove(QStringLiteral("FIREBIRD_LOCK"));
    return environment;
}

TestServer testServer()
{
    QFile file(serverFile());
    TestServer server;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return server;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QString text = QString::fromUtf8(line);
        // Takes all that follows the first "=", so a value may contain more of them:
        // KIRVE_TEST_PASSWORD=a=b gives a=b.
        const QString value = text.section(u'=', 1);
        if (text.startsWith(QLatin1String("KIRVE_TEST_SERVER=")))
            server.address = value;
        else if (text.startsWith(QLatin1String("KIRVE_TEST_PASSWORD=")))
            server.password = value;
        else if (text.startsWith(QLatin1String("KIRVE_TEST_ROOT=")))
            server.root = value;
        else if (text.startsWith(QLatin1String("KIRVE_TEST_PID=")))
            server.pid = value.toLongLong();
    }
    return server;
}

IsqlResult runIsql(const QString &database, const QString &script, const QString &password)
{
    QStringList arguments;
    if (!password.isEmpty())
        arguments << QStringLiteral("-password") << password;
    return isql(arguments << database, script);
}

// isql-fb starts without a database; the first statement creates one and stays attached to it for
// the script. The script must end its last statement, with ";" as the terminator in force, or the
// closing commit would be read as part of it. Both texts go into one arg() call, so a "%2" in the
// path is left alone.
IsqlResult createDatabase(const QString &path, const QString &script)
{
    return isql({}, QStringLiteral("create database %1 user 'SYSDBA' default character set UTF8;\n%2\ncommit;\n")
                        .arg(quoted(path), script));
}

IsqlResult makeSampleDatabase(const QString &path, const QStringList &options)
{
    QProcess process;
    QProcessEnvironment environment = toolEnvironment();
    environment.insert(QStringLiteral("KIRVE_TABLES"), QStringLiteral(KIRVE_TABLES_PROGRAM));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(KIRVE_SOURCE_DIR "/scripts/make-sample-db"), QStringList(options) << path);
    IsqlResult result;
    const bool finished = process.waitForFinished(300'000);
    result.output = QString::fromUtf8(process.readAll());
    result.ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return result;
}

// Returns an empty string on success, otherwise the reason: errorString() tells why gbak did not
// start or finish, and its output what it complained of.
QString restoreBackup(const QString &backup, const QString &database)
{
    QProcess gbak;
    gbak.setProcessEnvironment(toolEnvironment());
    gbak.setProcessChannelMode(QProcess::MergedChannels);
    gbak.start(QStringLiteral("gbak"), {"-c", "-user", "SYSDBA", backup, database});
    if (!gbak.waitForFinished(120'000) || gbak.exitStatus() != QProcess::NormalExit || gbak.exitCode() != 0)
        return QStringLiteral("gbak -c failed: %1 %2").arg(gbak.errorString(), QString::fromLocal8Bit(gbak.readAll()));
    return {};
}

// An empty server name and password stand for embedded access; the user is SYSDBA both ways.
db::ConnectionSettings settingsFor(const QString &path, bool throughServer)
{
    const TestServer server = testServer();
    db::ConnectionSettings settings;
    settings.userName = QStringLiteral("SYSDBA");
    settings.server = throughServer ? server.address : QString();
    settings.password = throughServer ? server.password : QString();
    settings.database = path;
    return settings;
}

void attach(db::Connection &connection, const QString &path, bool throughServer)
{
    connection.setSettings(settingsFor(path, throughServer));
    connection.connect();
}

// Changes four bytes of the header and nothing else, so the file passes for a 2.5 database only
// with code that goes by the header.
void markAsFirebird25Database(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        qFatal("cannot open %s", qPrintable(path));
    const auto writeAt = [&file](qint64 offset, const QByteArray &bytes) {
        if (!file.seek(offset) || file.write(bytes) != bytes.size())
            qFatal("cannot write the header");
    };
    // Low byte first: 0b 80 is 0x800b, the flag 0x8000 with version 11. With the minor version 2
    // below that makes 11.2, the on-disk structure of Firebird 2.5. The lengths are given because
    // a plain literal would stop at the zero byte.
    writeAt(18, QByteArray("\x0b\x80", 2));  // the major version, with Firebird's own flag
    writeAt(64, QByteArray("\x02\x00", 2));  // the minor version
}

// QFile::copy() does not overwrite, so a path that is already taken ends the test program instead
// of passing off an older file as fresh.
QString freshCopy(const QString &database, const QString &path)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !QFile::copy(database, path))
        qFatal("cannot copy %s to %s", qPrintable(database), qPrintable(path));
    return path;
}

QList<purge::Category> allKinds()
{
    QList<purge::Category> kinds;
    for (const purge::CategoryInfo &info : purge::categories())
        kinds << info.category;
    return kinds;
}

// The result follows the order of purge::categories(), not that of the keywords. A repeated
// keyword counts once, and an unknown one is passed over without an error.
QList<purge::Category> kindsNamed(const QStringList &keywords)
{
    QList<purge::Category> kinds;
    for (const purge::CategoryInfo &info : purge::categories()) {
        if (keywords.contains(QLatin1String(info.keyword)))
            kinds << info.category;
    }
    return kinds;
}

purge::PurgeSelection selectionOf(const QList<purge::Category> &kinds, qint32 year)
{
    purge::PurgeSelection selection;
    for (purge::Category kind : kinds)
        selection.setTicked(kind);
    selection.year = year;
    return selection;
}

// Adds the column as well as the rows, and each row gives one value, so it suits a data function
// that has no other columns.
void addThroughServerRows()
{
    QTest::addColumn<bool>("throughServer");
    QTest::newRow("embedded") << false;
    QTest::newRow("server") << true;
}

// The exception has to exist before the trigger that raises it. The trigger fires for each row, so
// a delete that finds no row in BLUONG still succeeds. refusalMessage is put between quotes as it
// is and so must contain none.
void addRefusingTrigger(const QString &path, bool throughServer)
{
    executeStatements(path, throughServer,
                      {QStringLiteral("create exception bluong_locked '%1'").arg(refusalMessage),
                       "create trigger bluong_keep for BLUONG before delete as begin exception bluong_locked; end"});
}

// The exception stays in the database, so addRefusingTrigger() cannot be run on the same one
// again.
void dropRefusingTrigger(const QString &path, bool throughServer)
{
    executeStatements(path, throughServer, {"drop trigger bluong_keep"});
}

// Commits after each statement, because a later one may need what an earlier one defined, as the
// trigger needs its exception. What came before a failing statement therefore stays in the
// database.
void executeStatements(const QString &path, bool throughServer, const QStringList &statements)
{
    db::Connection connection;
    attach(connection, path, throughServer);
    db::Transaction transaction(connection);
    db::Query query(connection, transaction);
    for (const QString &statement : statements) {
        query.setSql({statement});
        query.open();
        transaction.commit();
    }
    connection.close();
}

RowCounts countRows(const QString &path, bool throughServer)
{
    db::Connection connection;
    attach(connection, path, throughServer);
    return rowCounts(connection);
}

// Maps each table to its years and their row counts: 12 rows of 2023 and 12 of 2024 give 2023: 12
// and 2024: 12. A year without rows is absent, not 0.
RowCounts rowCounts(db::Connection &connection)
{
    db::Transaction transaction(connection);
    transaction.setReadOnly(true);
    db::Query query(connection, transaction);
    RowCounts counts;
    for (const purge::CategoryInfo &info : purge::categories()) {
        for (const QString &table : purge::tablesOf(info.category)) {
            query.setSql({QStringLiteral("select nam, count(*) from %1 group by nam").arg(table)});
            for (query.open(); !query.eof(); query.next())
                counts[table][query.value(0).toInt()] = query.value(1).toLongLong();
        }
    }
    transaction.commit();
    return counts;
}

// Works on its own copy, so the caller keeps the counts from before. Removing a year the table
// does not have changes nothing.
RowCounts withoutYear(RowCounts counts, const QStringList &tables, qint32 year)
{
    for (const QString &table : tables)
        counts[table].remove(year);
    return counts;
}

RowCounts withoutYear(const RowCounts &counts, const QList<purge::Category> &kinds, qint32 year)
{
    QStringList tables;
    for (purge::Category kind : kinds)
        tables << purge::tablesOf(kind);
    return withoutYear(counts, tables, year);
}

// Stopped processes keep their connections open, so clients wait for an answer instead of getting
// an error. The server stays so until continueServer().
bool pauseServer()
{
    return signalServer(QStringLiteral("STOP"));
}

bool continueServer()
{
    return signalServer(QStringLiteral("CONT"));
}

// Takes the lock through the server, where its other clients run into it. Setting NAM to itself
// changes no value, yet it writes a new version of the row, and that is the lock. The update holds
// one row, the delete the whole year; with no row of that year nothing is locked.
HeldRow::HeldRow(const QString &database, const QString &table, qint32 year, bool deleting)
{
    attach(m_connection, database, true);
    db::Query lock(m_connection, m_holding);
    lock.setSql({(deleting ? QStringLiteral("delete from %1 where NAM = %2")
                           : QStringLiteral("update %1 set NAM = NAM where NAM = %2 rows 1"))
                     .arg(table)
                     .arg(year)});
    lock.open();  // the row stays locked while m_holding is active
}

// Looks every 50 ms or so for a running statement of another connection; one that waits for a lock
// counts as running. The text is matched without regard to case and must hold no quote, as it goes
// into the SQL unescaped. With a timeout of 0 it returns false without looking.
bool HeldRow::waitForStatement(const QString &text, int timeoutMs)
{
    db::Query running(m_connection, m_looking);
    running.setSql({"select count(*) from mon$statements where mon$state = 1",
                    "and mon$attachment_id <> current_connection",
                    QStringLiteral("and mon$sql_text containing '%1'").arg(text)});
    bool found = false;
    for (QDeadlineTimer deadline(timeoutMs); !found && !deadline.hasExpired(); QThread::msleep(50)) {
        running.open();
        found = running.value(0).toLongLong() > 0;
        m_looking.commit();  // the next look sees a new snapshot
    }
    // The caller's events go on: a process it started, for one, is then seen running.
    QCoreApplication::processEvents();
    return found;
}

// Undoes the change, so a statement that waited for the row can go on as if it had not been
// touched. The connection is closed afterwards, so waitForStatement() cannot follow.
void HeldRow::release()
{
    m_holding.rollback();
    m_connection.close();
}

// Makes the change final: a waiting snapshot transaction that wants the same row then gets an
// update conflict, where release() would let it through.
void HeldRow::commit()
{
    m_holding.commit();
    m_connection.close();
}

// Goes through the script, not a signal as pauseServer() does, and returns once the script has
// ended.
bool stopServer()
{
    return controlServer(QStringLiteral("halt"));
}

bool startServer()
{
    return controlServer(QStringLiteral("resume"));
}

}  // namespace kirve::test
