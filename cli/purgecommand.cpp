#include "cli/purgecommand.h"

#include "backup/compaction.h"
#include "cli/database.h"
#include "cli/ending.h"
#include "cli/progressline.h"
#include "cli/report.h"
#include "db/connection.h"
#include "os/console.h"
#include "os/stopsignals.h"
#include "purge/purgereport.h"
#include "text/kirvepurgetext.h"

#include <atomic>
#include <cerrno>
#include <cstring>

namespace kirve::cli {
namespace {

// What sets a preview apart from a purge in what the program does and says.
struct Job {
    purge::ReportingPurge::Mode mode;
    QString working;  // the status line while a table is worked on: its name, its place, how many
    QString done;     // after a report that could not be written

    bool deletes() const { return mode == purge::ReportingPurge::Mode::Delete; }
};

Job jobOf(const PurgeRequest &request)
{
    if (request.dryRun) {
        return {purge::ReportingPurge::Mode::Count, KirvePurge::tr("Counting %1 (%2 of %3)..."),
                KirvePurge::tr("; the preview is done")};
    }
    return {purge::ReportingPurge::Mode::Delete, KirvePurge::tr("Deleting %1 (%2 of %3)..."),
            KirvePurge::tr("; the purge is done")};
}

// Standard output gets one report, whichever thread comes to write it: the run's, or the one
// that ends the program at once.
class OneReport {
public:
    bool claim() { return !m_claimed.exchange(true); }

private:
    std::atomic<bool> m_claimed = false;
};

// The program is ended at once, a second stop signal or the grace period after the first: the
// run is stuck (a server that stopped answering, an attach or read that blocks). The server
// rolls back a transaction whose connection is gone, unless the commit request had left.
int giveUp(purge::PurgeRun::Outcome outcome, const purge::LeftAtOnce &leftOfArchive,
           const backup::Compaction &compaction, const Job &job, const PurgeRequest &request, OneReport &report)
{
    Ending ending = endingOf(outcome, job.deletes(), true);
    // The swap is made whole or not at all, before the compaction is given up or after.
    const QString compacted = compaction.isInPlace() ? KirvePurge::tr("the database is compacted")
                                                     : KirvePurge::tr("the database was not compacted");
    if (!request.purge)
        ending.verdict = KirvePurge::tr("interrupted: %1").arg(compacted);
    else if (request.compact && outcome == purge::PurgeRun::Outcome::Committed)
        ending.verdict += QStringLiteral("; ") + compacted;
    const QString shutDown = compaction.shutDownDatabase();
    purge::PurgeReport left;
    left.unfinishedArchive = leftOfArchive.unfinished;
    left.archive = leftOfArchive.archive;
    // Straight to the descriptors: the stuck thread may hold the streams' locks, or be stuck
    // writing to them.
    if (request.json && report.claim())
        os::writeNow(stdout, QString::fromUtf8(jsonReport(request, outcome, left)), std::chrono::seconds(1));
    QString message = programMessage(ending.verdict);
    if (left.archive)
        message += programMessage(KirvePurge::tr("the archive made before it is %1").arg(left.archive->file));
    for (const QString &note : unfinishedArchiveNotes(left.unfinishedArchive))
        message += programMessage(note);
    if (!shutDown.isEmpty())
        message += programMessage(shutDownNote(shutDown));
    os::writeNow(stderr, message, std::chrono::seconds(1));
    return ending.status;
}

QString compactionStep(backup::Compaction::Step step)
{
    switch (step) {
    case backup::Compaction::Step::Backup:
        return KirvePurge::tr("Compacting: rebuilding the database into a new file...");
    case backup::Compaction::Step::Restore:
        return KirvePurge::tr("Compacting: finishing the new file...");
    case backup::Compaction::Step::Check:
        return KirvePurge::tr("Compacting: checking the new file against the database...");
    case backup::Compaction::Step::Swap:
        break;
    }
    return KirvePurge::tr("Compacting: putting the new file in place...");
}

QString archiveStep(purge::YearArchive::Step step)
{
    switch (step) {
    case purge::YearArchive::Step::Restoring:
        return KirvePurge::tr("Archiving: restoring the copy...");
    case purge::YearArchive::Step::Trimming:
        return KirvePurge::tr("Archiving: deleting the other years from the copy...");
    case purge::YearArchive::Step::Rebuilding:
        return KirvePurge::tr("Archiving: copying the year into a file of its own...");
    case purge::YearArchive::Step::Counting:
        break;
    }
    return KirvePurge::tr("Archiving: counting the archive's rows...");
}

// The server's text, after the words that say what it answered: which database could not be
// opened (the server's text may not say), that another purge got there first, or that it refused
// the statement.
QString failureMessage(const db::Error &error, const Job &job, bool statementStarted, bool compactedElsewhere)
{
    if (!error.unopenedDatabase().isEmpty() && error.hasCode(isc_shutdown)) {
        const QString why = compactedElsewhere
                                ? KirvePurge::tr("another run of kirve-purge is compacting it now; try again once it "
                                                 "has finished")
                                : KirvePurge::tr("it is shut down for maintenance, or another program holds the one "
                                                 "attachment its maintenance allows; gfix -online brings it back");
        return KirvePurge::tr("Cannot open %1: %2 (%3)").arg(error.unopenedDatabase(), why, error.message());
    }
    if (!error.unopenedDatabase().isEmpty())
        return KirvePurge::tr("Cannot open %1: %2").arg(error.unopenedDatabase(), error.message());
    // A row this purge was to delete was deleted meanwhile by a transaction that then
    // committed: the server's own words, under its catch-all code.
    if (error.hasCode(isc_random) && error.message().startsWith(QLatin1String("cannot update erased record")))
        return KirvePurge::tr("another purge of this database deleted these rows first; the server says: %1")
            .arg(error.message());
    // Only the server's own answers have codes; the program's own messages say what they are.
    if (!statementStarted || error.codes().empty())
        return error.message();
    return (job.deletes() ? KirvePurge::tr("the database refused the deletion: %1")
                          : KirvePurge::tr("the database refused the count: %1"))
        .arg(error.message());
}

}  // namespace

int runPurgeCommand(const PurgeRequest &request)
{
    const Job job = jobOf(request);
    db::Connection connection;
    purge::ReportingPurge purge(connection);
    backup::Compaction compaction;
    std::atomic<bool> stopped = false;
    ProgressLine progress;
    OneReport oneReport;
    const StopSignals stopSignals(
        [&] {
            stopped = true;
            purge.cancel();
            compaction.abandon();
        },
        [&] {
            // From here on only this thread speaks, of what it finds left.
            progress.hush();
            purge.stopAtOnce();
            compaction.abandon();
            const purge::LeftAtOnce leftOfArchive = purge.leftAtOnce();
            return giveUp(request.purge ? purge.outcome() : purge::PurgeRun::Outcome::Cancelled, leftOfArchive,
                          compaction, job, request, oneReport);
        });
    // The report of the outcome, once known: JSON whatever it is, text for a completed run only.
    const auto printReport = [&](purge::PurgeRun::Outcome outcome, const purge::PurgeReport &report,
                                 const db::Error *error, const db::Error *compactionError = nullptr) {
        if (!oneReport.claim())
            return;
        const bool completed = outcome == purge::PurgeRun::Outcome::Committed;
        if (!request.json && !completed)
            return;
        const QString printed = request.json
                                    ? QString::fromUtf8(jsonReport(request, outcome, report, error, compactionError))
                                    : shownOnTerminal(textReport(request, report));
        // A reader that went away changes nothing of what was done: the status stays the run's.
        if (!os::writeText(stdout, printed)) {
            progress.say(KirvePurge::tr("the report could not be written to standard output (%1)%2")
                             .arg(QString::fromLocal8Bit(std::strerror(errno)), completed ? job.done : QString()));
        }
    };

    purge::ReportingPurge::Observer observer;
    observer.tableStarted = [&](const QString &table, int index, int tableCount) {
        progress.show(job.working.arg(table).arg(index + 1).arg(tableCount));
    };
    if (job.deletes()) {
        observer.sideEffectsFound = [&](const std::vector<purge::SideEffect> &effects) {
            for (const purge::SideEffect &effect : effects)
                progress.say(sideEffectNote(effect));
        };
    }
    if (progress.onTerminal()) {
        const QString doing =
            request.archiveFile.isEmpty() ? KirvePurge::tr("Backing up") : KirvePurge::tr("Copying for the archive");
        observer.backingUp = [&progress, doing](qint64 bytes) {
            progress.show(QStringLiteral("%1: %2 MB...").arg(doing).arg(bytes / (1024 * 1024)));
        };
        observer.archiving.stepStarted = [&progress](purge::YearArchive::Step step) {
            progress.show(archiveStep(step));
        };
        observer.archiving.trimming = [&progress](const QString &table, int index, int tableCount) {
            progress.show(KirvePurge::tr("Archiving: deleting the other years from %1 (%2 of %3)...")
                              .arg(table)
                              .arg(index + 1)
                              .arg(tableCount));
        };
    }

    purge::PurgeReport report;
    // After the purge, or alone: the database rebuilt and put in place. The purge's outcome is
    // the run's; alone, Committed stands for compacted.
    const auto compact = [&](const db::ConnectionSettings &settings) {
        backup::Compaction::Observer watching;
        watching.stepStarted = [&progress](backup::Compaction::Step step) { progress.show(compactionStep(step)); };
        if (progress.onTerminal()) {
            watching.backingUp = [&progress](qint64 bytes) {
                progress.show(KirvePurge::tr("Compacting: backing up %1 MB...").arg(bytes / (1024 * 1024)));
            };
        }
        const purge::PurgeRun::Outcome outcome =
            request.purge ? purge::PurgeRun::Outcome::Committed : purge::PurgeRun::Outcome::Failed;
        try {
            // A backup asked for with a purge was made before it; without one, it is the rebuild's.
            report.compaction = compaction.run(settings, request.purge ? QString() : request.backupFile,
                                               request.removeOld || !request.backupFile.isEmpty(), watching);
        } catch (const db::Error &error) {
            progress.clear();
            if (stopped) {
                progress.say(request.purge ? KirvePurge::tr("interrupted after the commit: the purge is done; the "
                                                            "database was not compacted")
                                           : KirvePurge::tr("interrupted: the database was not compacted"));
            } else {
                progress.say(error.message());
                progress.say(request.purge ? KirvePurge::tr("the purge is done; the database was not compacted")
                                           : KirvePurge::tr("the database was not compacted"));
            }
            if (const QString shutDown = compaction.shutDownDatabase(); !shutDown.isEmpty())
                progress.say(shutDownNote(shutDown));
            const bool interrupted = stopped && !request.purge;
            printReport(interrupted ? purge::PurgeRun::Outcome::Cancelled : outcome, report, nullptr, &error);
            return interrupted ? Interrupted : CompactionFailed;
        }
        progress.clear();
        if (report.compaction->backup)
            report.backup = report.compaction->backup;
        if (!report.compaction->problem.isEmpty()) {
            progress.say(KirvePurge::tr("the new file is in place, but it did not open at its name: %1; the old file "
                                        "is kept as %2")
                             .arg(report.compaction->problem, report.compaction->oldFile));
        }
        printReport(purge::PurgeRun::Outcome::Committed, report, nullptr);
        return report.compaction->problem.isEmpty() ? Done : CompactionFailed;
    };
    std::optional<db::ConnectionSettings> settings;
    backup::CompactionLeftovers leftovers;
    try {
        QString problem;
        settings = databaseSettings(request, problem);
        if (!settings) {
            progress.say(problem);
            const db::Error refusal(problem);
            printReport(purge::PurgeRun::Outcome::Failed, report, &refusal);
            return UsageFailed;
        }
        connection.setSettings(*settings);
        leftovers = backup::Compaction::settleLeftovers(*settings);
        for (const QString &note : leftovers.notes)
            progress.say(note);
        if (request.compact) {
            try {
                compaction.check(*settings);
            } catch (const db::Error &error) {
                progress.say(error.message());
                if (request.purge)
                    progress.say(KirvePurge::tr("nothing was deleted"));
                printReport(purge::PurgeRun::Outcome::Failed, report, nullptr, &error);
                return CompactionFailed;
            }
        }
        if (!request.purge)
            return compact(*settings);
        purge.run(request.selection, job.mode, report, observer, request.keeping());
    } catch (const db::Error &error) {
        progress.clear();
        // Which database, as the server file or the options named it, since the server's text
        // may not say.
        progress.say(failureMessage(error, job, purge.statementStarted(), leftovers.compactingNow));
        const Ending ending = endingOf(purge.outcome(), job.deletes(), false);
        if (!ending.verdict.isEmpty())
            progress.say(ending.verdict);
        if (report.backup)
            progress.say(KirvePurge::tr("the backup made before it is %1").arg(report.backup->file));
        if (report.archive && ending.status == OutcomeUnknown)
            progress.say(KirvePurge::tr("the archive made before it is %1").arg(report.archive->file));
        for (const QString &note : unfinishedArchiveNotes(report.unfinishedArchive))
            progress.say(note);
        printReport(purge.outcome(), report, &error);
        return ending.status;
    }
    progress.clear();
    const purge::PurgeRun::Outcome outcome = purge.outcome();
    if (outcome == purge::PurgeRun::Outcome::Cancelled) {
        progress.say(endingOf(outcome, job.deletes(), false).verdict);
        for (const QString &note : unfinishedArchiveNotes(report.unfinishedArchive))
            progress.say(note);
        printReport(outcome, report, nullptr);
        return Interrupted;
    }
    if (request.compact && outcome == purge::PurgeRun::Outcome::Committed) {
        if (stopped) {
            progress.say(KirvePurge::tr("interrupted after the commit: the purge is done; the database was not "
                                        "compacted"));
            printReport(outcome, report, nullptr);
            return CompactionFailed;
        }
        return compact(*settings);
    }
    // The outcome is known: the report goes out now, whatever may still keep the program.
    printReport(outcome, report, nullptr);
    if (job.deletes() && request.collect) {
        progress.show(KirvePurge::tr("Collecting the old versions of the deleted rows..."));
        const purge::Collection collection = purge.collect(request.selection);
        progress.clear();
        progress.say(collectionNote(collection));
    }
    return Done;
}

}  // namespace kirve::cli
