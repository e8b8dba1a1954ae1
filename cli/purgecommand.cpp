#include "cli/purgecommand.h"

#include "cli/database.h"
#include "cli/ending.h"
#include "cli/progressline.h"
#include "cli/report.h"
#include "db/connection.h"
#include "os/console.h"
#include "os/stopsignals.h"
#include "purge/purgereport.h"

#include <cerrno>
#include <cstring>

namespace kirve::cli {
namespace {

// What sets a preview apart from a purge in what the program does and says.
struct Job {
    ReportingPurge::Mode mode;
    bool deletes;
    QString doing;  // the status line's verb
    QString name;
};

Job jobOf(const PurgeRequest &request)
{
    if (request.dryRun)
        return {ReportingPurge::Mode::Count, false, QStringLiteral("Counting"), QStringLiteral("preview")};
    return {ReportingPurge::Mode::Delete, true, QStringLiteral("Deleting"), QStringLiteral("purge")};
}

// The program is ended at once, a second stop signal or the grace period after the first: the
// run is stuck (a server that stopped answering, an attach or read that blocks). The server
// rolls back a transaction whose connection is gone, unless the commit request had left.
int giveUp(PurgeRun::Outcome outcome, const Job &job)
{
    const Ending ending = endingOf(outcome, job.deletes, true);
    // Straight to the descriptor: the stuck thread may hold standard error's lock, or be stuck
    // writing to it.
    os::writeNowToStandardError(programMessage(ending.verdict), std::chrono::seconds(1));
    return ending.status;
}

}  // namespace

int runPurgeCommand(const PurgeRequest &request)
{
    const Job job = jobOf(request);
    db::Connection connection;
    ReportingPurge purge(connection);
    ProgressLine progress;
    const StopSignals stopSignals([&purge] { purge.cancel(); },
                                  [&purge, &job] { return giveUp(purge.outcome(), job); });

    ReportingPurge::Observer observer;
    observer.tableStarted = [&](const QString &table, int index, int tableCount) {
        progress.show(QStringLiteral("%1 %2 (%3 of %4)...").arg(job.doing, table).arg(index + 1).arg(tableCount));
    };
    if (job.deletes) {
        observer.sideEffectsFound = [&](const std::vector<SideEffect> &effects) {
            for (const SideEffect &effect : effects)
                progress.say(sideEffectNote(effect));
        };
    }
    if (progress.onTerminal()) {
        observer.backingUp = [&](qint64 bytes) {
            progress.show(QStringLiteral("Backing up: %1 MB written...").arg(bytes / (1024 * 1024)));
        };
    }

    PurgeReport report;
    try {
        QString problem;
        const std::optional<db::ConnectionSettings> settings = databaseSettings(request, problem);
        if (!settings) {
            progress.say(problem);
            return UsageFailed;
        }
        connection.setSettings(*settings);
        report = purge.run(request.selection, job.mode, observer, request.backupFile);
    } catch (const db::Error &error) {
        progress.clear();
        progress.say(error.message());
        const Ending ending = endingOf(purge.outcome(), job.deletes, false);
        if (!ending.verdict.isEmpty())
            progress.say(ending.verdict);
        return ending.status;
    }
    if (purge.outcome() == PurgeRun::Outcome::Cancelled) {
        progress.clear();
        progress.say(endingOf(purge.outcome(), job.deletes, false).verdict);
        return Interrupted;
    }
    if (job.deletes && request.collect) {
        progress.show(QStringLiteral("Collecting the old versions of the deleted rows..."));
        report.collection = purge.collect(request.selection);
    }
    progress.clear();
    if (report.collection)
        progress.say(collectionNote(*report.collection));
    // A reader that went away changes nothing of what was done: the status stays the run's.
    const QString printed = request.json ? QString::fromUtf8(jsonReport(request, report)) : textReport(request, report);
    if (!os::writeText(stdout, printed)) {
        progress.say(QStringLiteral("the report could not be written to standard output (%1); the %2 is done")
                         .arg(QString::fromLocal8Bit(std::strerror(errno)), job.name));
    }
    return Done;
}

}  // namespace kirve::cli
