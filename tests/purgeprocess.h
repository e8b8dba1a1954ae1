#pragma once

// What the tests of kirve-purge as a process share: the accounting folders it runs in, the ways
// it reaches a database, its runs and their output, a terminal for its status line, and a relay
// that loses the commit's answer.

#include "purge/tablerows.h"
#include "testsupport.h"

#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <initializer_list>
#include <thread>
#include <vector>

namespace kirve::test {

// The years of the template database every test copies, and every kind's keyword in block order.
inline const QStringList templateYears{"2023", "2024", "0", "-1"};
inline const QStringList allKeywords{"balances", "funding", "vouchers", "budget", "payroll"};

// What a purge says on standard error after its commit, and nothing else.
inline const QRegularExpression collectedLine(QRegularExpression::anchoredPattern(
    "kirve-purge: collected the old versions of the deleted rows in \\d+\\.\\d\\d s\n"));

// The base of a test program of kirve-purge: the accounting folders it runs in. Each copy of a
// database is DATA/QEN.FDB in a new folder, and the program runs in the folder above DATA/.
class PurgeProcessTest : public QObject {
protected:
    // From initTestCase, first: the template, 12 rows a table of each of templateYears.
    void makeTemplate();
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
void addEmbeddedAndServerRows();
// One stop signal, embedded and through the server, and, embedded, a second one that ends the
// program at once: in a bool column "secondSignal".
void addStopSignalRows();

bool throughServer(Access access);
QProcessEnvironment environmentFor(Access access);
QString folderOf(const QString &database);
// The accounting folder above DATA/: where the program runs.
QString accountingFolderOf(const QString &database);
// Options that name the database for `access`; for ServerFile, writes server.txt as well.
QStringList databaseOptions(Access access, const QString &database);

// With `lang`, in that locale (LANG): its language is the program's.
void startPurge(QProcess &process, const QStringList &arguments, const QString &folder, Access access,
                const QString &lang = {});
Run finish(QProcess &process);
Run runPurge(const QStringList &arguments, const QString &folder, Access access);

// Each table of a selection with the rows it holds of the year, in block order.
std::vector<purge::TableRows> rowsOfYear(const RowCounts &counts, const QStringList &tables, qint32 year);
// The text report: "TABLE  rows" lines, then "total  rows".
std::vector<purge::TableRows> parseTextReport(const QString &out, qint64 *total);
std::vector<purge::TableRows> tablesOfJson(const QJsonObject &report);
qint64 sum(const std::vector<purge::TableRows> &rows);

// What a full read of every purged table finds to collect: old versions removed or read past.
qint64 leftToCollect(const QString &database, bool throughServer);
// For reading a database whose triggers write on attaching or at every commit: the reading then
// adds nothing to their table, and a read-only transaction's commit goes through.
void attachWithoutDatabaseTriggers(db::Connection &reader, const QString &database, bool throughServer);
qint64 rowsOf(const QString &database, bool throughServer, const QString &table);

// A pseudo-terminal for a child's standard error: the child prints its progress there, as on a
// terminal, and the test reads it.
class Terminal {
public:
    Terminal();
    ~Terminal();
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;

    QString device() const;
    // Waits for the process to end, reading all the while, as a terminal does: a terminal that
    // no one reads would block the writer.
    Run finish(QProcess &process);
    // All it was given so far.
    QString text();

private:
    int m_master;
    QByteArray m_received;
};

// Between kirve-purge and the private server: passes everything on until the commit request
// (operation 30 and a transaction handle, the last the client sends before it waits) has gone
// through and the server has answered it, then cuts the client off without the answer.
class CommitCutter {
public:
    explicit CommitCutter(quint16 serverPort);
    ~CommitCutter();
    CommitCutter(const CommitCutter &) = delete;
    CommitCutter &operator=(const CommitCutter &) = delete;

    quint16 port() const { return m_port; }
    bool hasCut() const { return m_cut; }

private:
    // Waits for one of the descriptors to be readable; -1 on the way out.
    int readable(std::initializer_list<int> descriptors);
    void relay();
    void relayConnection(int client, int server);

    quint16 m_serverPort;
    quint16 m_port = 0;
    int m_listener = -1;
    std::atomic<bool> m_stopping = false;
    std::atomic<bool> m_cut = false;
    std::thread m_thread;
};

}  // namespace kirve::test
