#pragma once

// Helpers for tests that need Firebird: the private server that the `fbserver` test fixture
// starts (tests/fbserver.sh), throw-away databases and isql-fb scripts.

#include "db/clientlibrary.h"
#include "db/connection.h"
#include "db/query.h"
#include "db/transaction.h"
#include "purge/categories.h"
#include "purge/purgeblock.h"

#include <QList>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>

// A test program's main, as QTEST_MAIN and QTEST_GUILESS_MAIN make it, with the Firebird
// client's process set-up that every program of the project makes in its own.
#define KIRVE_TEST_MAIN(TestObject)                                                                                    \
    QTEST_MAIN_WRAPPER(TestObject, kirve::db::ClientLibraries clientLibraries;                                         \
                       QTEST_MAIN_SETUP() clientLibraries.prepareLocale();)
#define KIRVE_GUILESS_TEST_MAIN(TestObject)                                                                            \
    QTEST_MAIN_WRAPPER(TestObject, kirve::db::ClientLibraries clientLibraries;                                         \
                       QTEST_QAPP_SETUP(QCoreApplication) clientLibraries.prepareLocale();)

namespace kirve::test {

// Whether the test runs under wine, whose stand-ins for parts of Windows (its fonts among them)
// differ from Windows' own: a test names what it expects to differ there.
bool runningUnderWine();

// The private server, as the fixture describes it in the file named by KIRVE_TEST_SERVER_FILE.
struct TestServer {
    QString address;   // "127.0.0.1/<port>": connect to address + ":" + absolute database path
    QString password;  // SYSDBA's, new for every test run
    QString root;      // the server's Firebird root folder
    qint64 pid = 0;    // the server program's, heading its own process group
    bool isValid() const { return !address.isEmpty(); }
};

// Invalid when the test runs without the fixture (not through ctest).
TestServer testServer();

// This process's environment with a UTF-8 locale, for the Firebird tools and xdotool: they read
// names in the locale's character set, and some of the tests' names go beyond ASCII. The tools'
// embedded engine uses its default lock folder, as when a user runs them.
QProcessEnvironment toolEnvironment();

struct IsqlResult {
    bool ok = false;  // isql-fb stops at the first error and then exits with a failure
    QString output;   // its standard output and error together
};

// Runs a script with isql-fb as SYSDBA. `database` is a file path (opened by the embedded
// engine, no password needed) or "<server>:<path>" with the server's password.
IsqlResult runIsql(const QString &database, const QString &script, const QString &password = {});

// Creates a database file (dialect 3, default character set UTF8) with the embedded engine,
// then runs `script` in it and commits.
IsqlResult createDatabase(const QString &path, const QString &script = {});

// Makes an accounting database with scripts/make-sample-db; `options` as the script takes them.
IsqlResult makeSampleDatabase(const QString &path, const QStringList &options);

// Restores a backup with gbak into a new database file; empty when it worked, else what went
// wrong.
QString restoreBackup(const QString &backup, const QString &database);

// A database file's connection: embedded, or through the private server with its password.
db::ConnectionSettings settingsFor(const QString &path, bool throughServer);
// The same, then attaches.
void attach(db::Connection &connection, const QString &path, bool throughServer);

// Marks a database file as one of Firebird 2.5 (on-disk structure 11.2), which no newer engine
// opens: the version fields of its header page.
void markAsFirebird25Database(const QString &path);

// Copies a database to `path`, making its folder; fails the program when it cannot, as no test
// can go on without it. Returns `path`.
QString freshCopy(const QString &database, const QString &path);

// The five kinds, in block order.
QList<purge::Category> allKinds();
// The kinds of these command-line keywords ("vouchers", ...), in block order.
QList<purge::Category> kindsNamed(const QStringList &keywords);
// The kinds ticked, and the year.
purge::PurgeSelection selectionOf(const QList<purge::Category> &kinds, qint32 year = 0);

// A data table's rows: "embedded" and "server", in a bool column "throughServer".
void addThroughServerRows();

// Makes every deletion from BLUONG, the last table of the purge block, fail with an exception
// whose text is refusalMessage.
void addRefusingTrigger(const QString &path, bool throughServer);
void dropRefusingTrigger(const QString &path, bool throughServer);
inline const QString refusalMessage = QStringLiteral("Bảng lương đã khóa sổ");

// Runs each statement in a transaction of its own, on a connection opened and closed for them.
void executeStatements(const QString &path, bool throughServer, const QStringList &statements);

// Rows of every table the purge can delete from, by table and year.
using RowCounts = QMap<QString, QMap<qint32, qint64>>;
RowCounts rowCounts(db::Connection &connection);
// The same on a connection of its own, detached afterwards: the embedded engine lets one
// process at a time open a file.
RowCounts countRows(const QString &path, bool throughServer);
// What must be left of `counts` once `year` is purged from `tables`, or from the tables of `kinds`.
RowCounts withoutYear(RowCounts counts, const QStringList &tables, qint32 year);
RowCounts withoutYear(const RowCounts &counts, const QList<purge::Category> &kinds, qint32 year);

// Stops the private server (killed, as a crash would) and starts it again on the same root,
// port and password. Both wait until it is down or listening.
bool stopServer();
bool startServer();
// Freezes the private server (SIGSTOP): it keeps its connections but answers nothing, until
// it is let go on (SIGCONT).
bool pauseServer();
bool continueServer();

// One row of a table held locked, through the private server, for as long as this lives: a
// purge of that row's year waits on it (for the lock timeout).
class HeldRow {
public:
    // With `deleting`, every row of the year is deleted instead, by a transaction that commit()
    // ends: as another purge of the same year would.
    HeldRow(const QString &database, const QString &table, qint32 year, bool deleting = false);  // throws db::Error
    // Whether, within the timeout, a statement of another attachment whose text contains
    // `text` is running (waiting on the row, as a rule).
    bool waitForStatement(const QString &text, int timeoutMs = 30'000);
    void release();  // rolls back and detaches; the row is free
    void commit();   // commits the change and detaches

private:
    db::Connection m_connection;
    db::Transaction m_holding{m_connection};
    db::Transaction m_looking{m_connection};
};

}  // namespace kirve::test
