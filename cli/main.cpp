// kirve-purge: the window's purge from the command line, with a preview and a report per table.
#include "cli/console.h"
#include "cli/options.h"
#include "cli/report.h"
#include "db/connection.h"
#include "db/connectionsetup.h"
#include "db/serverfilemessage.h"
#include "os/stopsignals.h"
#include "purge/purgereport.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

using namespace kirve;
using namespace kirve::cli;

namespace {

enum ExitCode { Done = 0, DatabaseFailed = 1, UsageFailed = 2, OutcomeUnknown = 3, Interrupted = 130 };

// False, with errno set, when the text could not be written whole.
bool write(std::FILE *stream, const QByteArray &text)
{
    return std::fputs(text.constData(), stream) >= 0 && std::fflush(stream) == 0;
}

QByteArray complaint(const QString &message)
{
    return QStringLiteral("%1: %2\n").arg(QCoreApplication::applicationName(), message).toUtf8();
}

void complain(const QString &message)
{
    write(stderr, complaint(message));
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
        showText(QStringLiteral("%1 %2 (%3 of %4)...").arg(m_verb, table).arg(index + 1).arg(tableCount));
    }

    bool onTerminal() const { return m_onTerminal; }

    void showText(const QString &text)
    {
        if (!m_onTerminal)
            return;
        write(stderr, (u'\r' + text.leftJustified(m_width)).toUtf8());
        m_width = std::max(m_width, text.size());
    }

    void clear()
    {
        if (m_onTerminal && m_width > 0)
            write(stderr, (u'\r' + QString(m_width, u' ') + u'\r').toUtf8());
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

QString mayOrMayNotHaveCommitted()
{
    return QStringLiteral("the purge may or may not have been committed; run the same command with --dry-run "
                          "to see which (counts of 0: it was)");
}

// The program is ended at once, a second stop signal or the grace period after the first: the
// run is stuck (a server that stopped answering, an attach or read that blocks). The server
// rolls back a transaction whose connection is gone, unless the commit request had left.
int giveUp(PurgeRun::Stage stage, bool dryRun)
{
    QString message;
    int status = Interrupted;
    switch (stage) {
    case PurgeRun::Stage::Working:
        message = dryRun ? QStringLiteral("interrupted")
                         : QStringLiteral("interrupted: the connection is dropped before the commit, so the "
                                          "server rolls the purge back; nothing was deleted");
        break;
    case PurgeRun::Stage::Committing:
        message = QStringLiteral("interrupted after the commit request was sent: ") + mayOrMayNotHaveCommitted();
        status = OutcomeUnknown;
        break;
    case PurgeRun::Stage::Committed:
        message = QStringLiteral("interrupted after the commit: the purge is done, its report is not printed");
        status = Done;
        break;
    }
    // Straight to the descriptor: the stuck thread may hold standard error's lock, or be stuck
    // writing to it.
    writeNowToStandardError(complaint(message), std::chrono::seconds(1));
    return status;
}

int runPurge(const PurgeRequest &request)
{
    db::Connection connection;
    ReportingPurge purge(connection);
    const StopSignals stopSignals([&purge] { purge.cancel(); },
                                  [&purge, &request] { return giveUp(purge.stage(), request.dryRun); });
    ProgressLine progress(request.dryRun);

    ReportingPurge::Observer observer;
    observer.tableStarted = [&](const QString &table, int index, int tableCount) {
        progress.show(table, index, tableCount);
    };
    if (!request.dryRun) {
        observer.sideEffectsFound = [&](const std::vector<SideEffect> &effects) {
            for (const SideEffect &effect : effects)
                complain(sideEffectNote(effect));
        };
    }
    observer.collecting = [&] { progress.showText(QStringLiteral("Collecting the old versions of the deleted rows...")); };
    if (progress.onTerminal())
        observer.backingUp = [&](const QString &line) { progress.showText(QStringLiteral("Backing up: ") + line); };

    PurgeReport report;
    try {
        if (!configureDatabase(connection, request))
            return UsageFailed;
        const ReportingPurge::Mode mode = request.dryRun  ? ReportingPurge::Mode::Count
                                          : request.collect ? ReportingPurge::Mode::DeleteAndCollect
                                                            : ReportingPurge::Mode::Delete;
        report = purge.run(request.selection, mode, observer, request.backupFile);
    } catch (const db::Error &error) {
        progress.clear();
        complain(error.message());
        if (purge.stage() == PurgeRun::Stage::Committing && error.isConnectionLost()) {
            complain(QStringLiteral("the connection was lost after the commit request was sent: ")
                     + mayOrMayNotHaveCommitted());
            return OutcomeUnknown;
        }
        if (!request.dryRun)
            complain(QStringLiteral("nothing was deleted"));
        return DatabaseFailed;
    }
    progress.clear();
    if (report.collection)
        complain(collectionNote(*report.collection));
    if (report.cancelled) {
        complain(request.dryRun ? QStringLiteral("interrupted")
                                : QStringLiteral("interrupted: the purge was rolled back, nothing was deleted"));
        return Interrupted;
    }
    // A reader that went away changes nothing of what was done: the status stays the purge's.
    const QByteArray printed =
        request.json ? jsonReport(request, report) : textReport(request, report).toUtf8();
    if (!write(stdout, printed)) {
        complain(QStringLiteral("the report could not be written to standard output (%1); the %2 is done")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)),
                          request.dryRun ? QStringLiteral("preview") : QStringLiteral("purge")));
    }
    return Done;
}

}  // namespace

int main(int argc, char *argv[])
{
    StopSignals::blockInProcess();  // before any other thread starts
#if !defined(Q_OS_WIN)
    // A closed standard output is an error to report, never a reason to stop mid-purge.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kirve-purge"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KIRVE_VERSION));

    const CommandLine commandLine = parseCommandLine(QCoreApplication::arguments());
    switch (commandLine.action) {
    case CommandLine::Action::ShowText:
        write(stdout, commandLine.text.toUtf8());
        return Done;
    case CommandLine::Action::UsageError:
        complain(commandLine.text + QStringLiteral(" (see --help)"));
        return UsageFailed;
    case CommandLine::Action::Purge:
        break;
    }
    return runPurge(commandLine.request);
}
