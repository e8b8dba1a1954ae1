// kirve-purge: the window's purge from the command line, with a preview and a report per table.
#include "cli/console.h"
#include "cli/options.h"
#include "db/connection.h"
#include "db/connectionsetup.h"
#include "db/serverfilemessage.h"
#include "purge/purgereport.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdio>

using namespace kirve;
using namespace kirve::cli;

namespace {

enum ExitCode { Done = 0, DatabaseFailed = 1, UsageFailed = 2, Interrupted = 130 };

void write(std::FILE *stream, const QString &text)
{
    std::fputs(text.toUtf8().constData(), stream);
    std::fflush(stream);
}

void complain(const QString &message)
{
    write(stderr, QStringLiteral("%1: %2\n").arg(QCoreApplication::applicationName(), message));
}

// One line on standard error, rewritten in place, naming the table the server is working on.
// Only on a terminal: a log or a pipe gets none of it.
class ProgressLine {
public:
    explicit ProgressLine(bool dryRun)
        : m_onTerminal(isTerminal(stderr)), m_verb(dryRun ? QStringLiteral("Counting") : QStringLiteral("Deleting"))
    {
    }

    void show(const QString &table, int index, int tableCount)
    {
        if (!m_onTerminal)
            return;
        const QString text = QStringLiteral("%1 %2 (%3 of %4)...").arg(m_verb, table).arg(index + 1).arg(tableCount);
        write(stderr, u'\r' + text.leftJustified(m_width));
        m_width = std::max(m_width, text.size());
    }

    void clear()
    {
        if (m_onTerminal && m_width > 0)
            write(stderr, u'\r' + QString(m_width, u' ') + u'\r');
        m_width = 0;
    }

private:
    bool m_onTerminal;
    QString m_verb;
    qsizetype m_width = 0;
};

// Points the connection where the request says, or where the window would look. False, with
// the window's message, when server.txt is there but incomplete.
bool configureDatabase(db::Connection &connection, const PurgeRequest &request)
{
    if (const std::optional<DatabaseTarget> &target = request.database) {
        db::ServerSettings settings;
        settings.localhost = target->server.isEmpty();
        settings.serverip = target->server;
        db::configureConnection(connection, settings, db::programFolder());
        // The window names a folder and its QEN.FDB; a connection string names the file itself.
        connection.setDatabase(settings.localhost ? QDir::current().absoluteFilePath(target->database)
                                                  : target->database);
        return true;
    }
    if (!db::configureFromBaseFolder(connection, QDir::currentPath()).complete) {
        complain(QStringLiteral("%1: %2").arg(QLatin1String(db::serverFileName),
                                              QString::fromUtf8(db::incompleteServerFileMessage)));
        return false;
    }
    return true;
}

QString tableLine(const QString &name, qint64 rows, qsizetype width)
{
    return QStringLiteral("%1  %2\n").arg(name.leftJustified(width)).arg(rows);
}

QJsonObject jsonReport(const PurgeRequest &request, const PurgeReport &report)
{
    QJsonArray tables;
    for (const TableRows &rows : report.tables)
        tables.append(QJsonObject{{QStringLiteral("table"), rows.table}, {QStringLiteral("rows"), rows.rows}});
    return {
        {QStringLiteral("year"), request.selection.year},
        {QStringLiteral("kinds"), QJsonArray::fromStringList(kindKeywords(request.selection))},
        {QStringLiteral("dryRun"), request.dryRun},
        {QStringLiteral("tables"), tables},
        {QStringLiteral("total"), report.total()},
    };
}

int runPurge(const PurgeRequest &request)
{
    db::Connection connection;
    ReportingPurge purge(connection);
    InterruptWatcher watcher([&purge] { purge.cancel(); });
    ProgressLine progress(request.dryRun);
    const QString totalName = QStringLiteral("total");
    // The counts line up: every name is padded to the longest.
    qsizetype width = totalName.size();
    for (const QString &table : selectedTables(request.selection))
        width = std::max(width, table.size());

    ReportingPurge::Observer observer;
    observer.tableStarted = [&](const QString &table, int index, int tableCount) {
        progress.show(table, index, tableCount);
    };
    if (!request.json) {
        observer.tableFinished = [&](const TableRows &rows) {
            progress.clear();
            write(stdout, tableLine(rows.table, rows.rows, width));
        };
    }

    PurgeReport report;
    try {
        if (!configureDatabase(connection, request))
            return UsageFailed;
        report = purge.run(request.selection,
                           request.dryRun ? ReportingPurge::Mode::Count : ReportingPurge::Mode::Delete, observer);
    } catch (const db::Error &error) {
        progress.clear();
        complain(error.message());
        if (!request.dryRun)
            complain(QStringLiteral("nothing was deleted"));
        return DatabaseFailed;
    }
    progress.clear();
    if (report.cancelled) {
        complain(request.dryRun ? QStringLiteral("interrupted")
                                : QStringLiteral("interrupted: the purge was rolled back, nothing was deleted"));
        return Interrupted;
    }
    if (request.json) {
        const QByteArray json = QJsonDocument(jsonReport(request, report)).toJson(QJsonDocument::Compact);
        write(stdout, QString::fromUtf8(json) + u'\n');
    } else {
        write(stdout, tableLine(totalName, report.total(), width));
    }
    return Done;
}

}  // namespace

int main(int argc, char *argv[])
{
    InterruptWatcher::blockInterrupts();  // before any other thread starts
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kirve-purge"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KIRVE_VERSION));

    const CommandLine commandLine = parseCommandLine(QCoreApplication::arguments());
    switch (commandLine.action) {
    case CommandLine::Action::ShowText:
        write(stdout, commandLine.text);
        return Done;
    case CommandLine::Action::UsageError:
        complain(commandLine.text + QStringLiteral(" (see --help)"));
        return UsageFailed;
    case CommandLine::Action::Purge:
        break;
    }
    return runPurge(commandLine.request);
}
