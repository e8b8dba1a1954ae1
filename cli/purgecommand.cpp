#include "cli/purgecommand.h"

#include "backup/compaction.h"
#include "cli/database.h"
#include "cli/ending.h"
#include "cli/onereport.h"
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
#include <optional>

namespace kirve::cli {
namespace {

using Outcome = purge::PurgeRun::Outcome;

// What sets a preview apart from a purge in what the program does and says.
struct Job {
    purge::ReportingPurge::Mode mode;
    QString working;  // the status line while a table is worked on: its name, its place, how many
    QString done;     // after a report that could not be written

    bool deletes() const { return mode == purge::ReportingPurge::Mode::Delete; }
    RunKind kind() const { return deletes() ? RunKind::Purge : RunKind::Preview; }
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

// kirve-purge's run, in the steps its manual tells: prepare (the database, what killed runs
// left, the compaction's refusals), the purge with the backup or archive before it, its report,
// then the collection or the compaction. Each step ends the run with an exit status from the
// rules of ending.h, or lets it go on.
class PurgeCommand {
public:
    explicit PurgeCommand(const PurgeRequest &request);
    int run();

private:
    std::optional<int> prepare();
    int purgeFailed(const db::Error &error);
    int afterPurge();
    int compact();
    int compactionFailed(const db::Error &error);
    void collect();
    int endAtOnce();

    purge::ReportingPurge::Observer purgeObserver();
    backup::Compaction::Observer compactionObserver();
    // The report of the outcome, once known: JSON whatever it is, text for a completed run only.
    void printReport(Outcome outcome, const db::Error *error = nullptr, const db::Error *compactionError = nullptr);
    void sayVerdict(const Ending &ending);
    PurgeBefore purgeBefore() const { return m_request.purge ? PurgeBefore::Committed : PurgeBefore::None; }

    const PurgeRequest &m_request;
    const Job m_job;
    db::Connection m_connection;
    purge::ReportingPurge m_purge{m_connection};
    backup::Compaction m_compaction;
    std::atomic<bool> m_stopped = false;
    ProgressLine m_progress;
    OneReport m_oneReport;
    purge::PurgeReport m_report;
    std::optional<db::ConnectionSettings> m_settings;
    backup::CompactionLeftovers m_leftovers;
    // Last, so that it goes first: its threads call on everything above.
    StopSignals m_stopSignals;
};

PurgeCommand::PurgeCommand(const PurgeRequest &request)
    : m_request(request),
      m_job(jobOf(request)),
      m_stopSignals(
          [this] {
              m_stopped = true;
              m_purge.cancel();
              m_compaction.abandon();
          },
          [this] { return endAtOnce(); })
{}

int PurgeCommand::run()
{
    try {
        if (const std::optional<int> ended = prepare())
            return *ended;
        if (!m_request.purge)
            return compact();
        m_purge.run(m_request.selection, m_job.mode, m_report, purgeObserver(), m_request.keeping());
    } catch (const db::Error &error) {
        return purgeFailed(error);
    }
    return afterPurge();
}

// The database, as named; what killed compactions of it left; the compaction's refusals, before
// anything is deleted.
std::optional<int> PurgeCommand::prepare()
{
    QString problem;
    m_settings = databaseSettings(m_request, problem);
    if (!m_settings) {
        m_progress.say(problem);
        const db::Error refusal(problem);
        printReport(Outcome::Failed, &refusal);
        return UsageFailed;
    }
    m_connection.setSettings(*m_settings);
    m_leftovers = backup::Compaction::settleLeftovers(*m_settings);
    for (const QString &note : m_leftovers.notes)
        m_progress.say(note);
    if (!m_request.compact)
        return std::nullopt;
    try {
        m_compaction.check(*m_settings);
    } catch (const db::Error &error) {
        m_progress.say(error.message());
        const Ending ending = compactionEndingOf(Compacted::Refused, purgeBefore());
        sayVerdict(ending);
        printReport(Outcome::Failed, nullptr, &error);
        return ending.status;
    }
    return std::nullopt;
}

int PurgeCommand::purgeFailed(const db::Error &error)
{
    m_progress.clear();
    // Which database, as the server file or the options named it, since the server's text may
    // not say.
    m_progress.say(failureMessage(error, m_job, m_purge.statementStarted(), m_leftovers.compactingNow));
    const Ending ending = endingOf(m_purge.outcome(), m_job.kind(), Ended::ByItself);
    sayVerdict(ending);
    if (m_report.backup)
        m_progress.say(KirvePurge::tr("the backup made before it is %1").arg(m_report.backup->file));
    if (m_report.archive && ending.status == OutcomeUnknown)
        m_progress.say(KirvePurge::tr("the archive made before it is %1").arg(m_report.archive->file));
    for (const QString &note : unfinishedArchiveNotes(m_report.unfinishedArchive))
        m_progress.say(note);
    printReport(m_purge.outcome(), &error);
    return ending.status;
}

int PurgeCommand::afterPurge()
{
    m_progress.clear();
    const Outcome outcome = m_purge.outcome();
    if (outcome == Outcome::Cancelled) {
        const Ending ending = endingOf(outcome, m_job.kind(), Ended::ByItself);
        sayVerdict(ending);
        for (const QString &note : unfinishedArchiveNotes(m_report.unfinishedArchive))
            m_progress.say(note);
        printReport(outcome);
        return ending.status;
    }
    if (m_request.compact && outcome == Outcome::Committed) {
        if (!m_stopped)
            return compact();
        const Ending ending = compactionEndingOf(Compacted::Interrupted, PurgeBefore::Committed);
        sayVerdict(ending);
        printReport(outcome);
        return ending.status;
    }
    // The outcome is known: the report goes out now, whatever may still keep the program.
    printReport(outcome);
    if (m_job.deletes() && m_request.collect)
        collect();
    return Done;
}

// After the purge, or alone: the database rebuilt and put in place. The purge's outcome is the
// run's; alone, Committed stands for compacted.
int PurgeCommand::compact()
{
    try {
        // A backup asked for with a purge was made before it; without one, it is the rebuild's.
        const backup::Compaction::OldFile oldFile = m_request.removeOld || !m_request.backupFile.isEmpty()
                                                        ? backup::Compaction::OldFile::Remove
                                                        : backup::Compaction::OldFile::Keep;
        m_report.compaction = m_compaction.run(*m_settings, m_request.purge ? QString() : m_request.backupFile, oldFile,
                                               compactionObserver());
    } catch (const db::Error &error) {
        return compactionFailed(error);
    }
    m_progress.clear();
    if (m_report.compaction->backup)
        m_report.backup = m_report.compaction->backup;
    const bool opens = m_report.compaction->problem.isEmpty();
    if (!opens) {
        m_progress.say(KirvePurge::tr("the new file is in place, but it did not open at its name: %1; the old file "
                                      "is kept as %2")
                           .arg(m_report.compaction->problem, m_report.compaction->oldFile));
    }
    printReport(Outcome::Committed);
    return compactionEndingOf(opens ? Compacted::Done : Compacted::NotOpening, purgeBefore()).status;
}

int PurgeCommand::compactionFailed(const db::Error &error)
{
    m_progress.clear();
    // Stopped, the error is the rebuild given up, whatever the engine said of it.
    const Compacted compacted = m_stopped ? Compacted::Interrupted : Compacted::Failed;
    if (compacted == Compacted::Failed)
        m_progress.say(error.message());
    const Ending ending = compactionEndingOf(compacted, purgeBefore());
    sayVerdict(ending);
    if (const QString shutDown = m_compaction.shutDownDatabase(); !shutDown.isEmpty())
        m_progress.say(shutDownNote(shutDown));
    const bool interruptedAlone = ending.status == Interrupted;
    const Outcome outcome = m_request.purge ? Outcome::Committed : Outcome::Failed;
    printReport(interruptedAlone ? Outcome::Cancelled : outcome, nullptr, &error);
    return ending.status;
}

void PurgeCommand::collect()
{
    m_progress.show(KirvePurge::tr("Collecting the old versions of the deleted rows..."));
    const purge::Collection collection = m_purge.collect(m_request.selection);
    m_progress.clear();
    m_progress.say(collectionNote(collection));
}

// The program is ended at once, a second stop signal or the grace period after the first: the
// run is stuck (a server that stopped answering, an attach or read that blocks). The server
// rolls back a transaction whose connection is gone, unless the commit request had left. From
// here on only this thread speaks, of what it finds left.
int PurgeCommand::endAtOnce()
{
    m_progress.hush();
    m_purge.stopAtOnce();
    m_compaction.abandon();
    const purge::LeftAtOnce leftOfArchive = m_purge.leftAtOnce();
    const Outcome outcome = m_request.purge ? m_purge.outcome() : Outcome::Cancelled;
    const CompactionAtOnce compaction = !m_request.compact         ? CompactionAtOnce::NotAsked
                                        : m_compaction.isInPlace() ? CompactionAtOnce::InPlace
                                                                   : CompactionAtOnce::NotInPlace;
    const Ending ending = endingAtOnce(outcome, m_job.kind(), purgeBefore(), compaction);
    purge::PurgeReport left;
    left.unfinishedArchive = leftOfArchive.unfinished;
    left.archive = leftOfArchive.archive;
    // Straight to the descriptors: the stuck thread may hold the streams' locks, or be stuck
    // writing to them.
    if (m_request.json && m_oneReport.claim())
        os::writeNow(stdout, QString::fromUtf8(jsonReport(m_request, outcome, left)), std::chrono::seconds(1));
    QString message = programMessage(ending.verdict);
    if (left.archive)
        message += programMessage(KirvePurge::tr("the archive made before it is %1").arg(left.archive->file));
    for (const QString &note : unfinishedArchiveNotes(left.unfinishedArchive))
        message += programMessage(note);
    if (const QString shutDown = m_compaction.shutDownDatabase(); !shutDown.isEmpty())
        message += programMessage(shutDownNote(shutDown));
    os::writeNow(stderr, message, std::chrono::seconds(1));
    return ending.status;
}

purge::ReportingPurge::Observer PurgeCommand::purgeObserver()
{
    purge::ReportingPurge::Observer observer;
    observer.tableStarted = [this](const QString &table, int index, int tableCount) {
        m_progress.show(m_job.working.arg(table).arg(index + 1).arg(tableCount));
    };
    if (m_job.deletes()) {
        observer.sideEffectsFound = [this](const std::vector<purge::SideEffect> &effects) {
            for (const purge::SideEffect &effect : effects)
                m_progress.say(sideEffectNote(effect));
        };
    }
    if (!m_progress.onTerminal())
        return observer;
    const QString doing =
        m_request.archiveFile.isEmpty() ? KirvePurge::tr("Backing up") : KirvePurge::tr("Copying for the archive");
    observer.backingUp = [this, doing](qint64 bytes) {
        m_progress.show(QStringLiteral("%1: %2 MB...").arg(doing).arg(bytes / (1024 * 1024)));
    };
    observer.archiving.stepStarted = [this](purge::YearArchive::Step step) { m_progress.show(archiveStep(step)); };
    observer.archiving.trimming = [this](const QString &table, int index, int tableCount) {
        m_progress.show(KirvePurge::tr("Archiving: deleting the other years from %1 (%2 of %3)...")
                            .arg(table)
                            .arg(index + 1)
                            .arg(tableCount));
    };
    return observer;
}

backup::Compaction::Observer PurgeCommand::compactionObserver()
{
    backup::Compaction::Observer watching;
    watching.stepStarted = [this](backup::Compaction::Step step) { m_progress.show(compactionStep(step)); };
    if (m_progress.onTerminal()) {
        watching.backingUp = [this](qint64 bytes) {
            m_progress.show(KirvePurge::tr("Compacting: backing up %1 MB...").arg(bytes / (1024 * 1024)));
        };
    }
    return watching;
}

void PurgeCommand::printReport(Outcome outcome, const db::Error *error, const db::Error *compactionError)
{
    if (!m_oneReport.claim())
        return;
    const bool completed = outcome == Outcome::Committed;
    if (!m_request.json && !completed)
        return;
    const QString printed = m_request.json
                                ? QString::fromUtf8(jsonReport(m_request, outcome, m_report, error, compactionError))
                                : shownOnTerminal(textReport(m_request, m_report));
    // A reader that went away changes nothing of what was done: the status stays the run's.
    if (!os::writeText(stdout, printed)) {
        m_progress.say(KirvePurge::tr("the report could not be written to standard output (%1)%2")
                           .arg(QString::fromLocal8Bit(std::strerror(errno)), completed ? m_job.done : QString()));
    }
}

void PurgeCommand::sayVerdict(const Ending &ending)
{
    if (!ending.verdict.isEmpty())
        m_progress.say(ending.verdict);
}

}  // namespace

int runPurgeCommand(const PurgeRequest &request)
{
    PurgeCommand command(request);
    return command.run();
}

}  // namespace kirve::cli
