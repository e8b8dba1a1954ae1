#include "cli/restorecommand.h"

#include "backup/compaction.h"
#include "cli/database.h"
#include "cli/ending.h"
#include "cli/onereport.h"
#include "cli/progressline.h"
#include "cli/report.h"
#include "db/connection.h"
#include "os/console.h"
#include "os/stopsignals.h"
#include "purge/yearrestore.h"
#include "text/kirvepurgetext.h"

#include <cerrno>
#include <cstring>

namespace kirve::cli {
namespace {

using Outcome = purge::PurgeRun::Outcome;

// kirve-purge --restore-year: the database as named, what killed compactions of it left, then
// the year put back (or counted), its report, and the ending's one rule.
class RestoreCommand {
public:
    explicit RestoreCommand(const PurgeRequest &request);
    int run();

private:
    int failed(const db::Error &error);
    int endAtOnce();
    purge::YearRestore::Observer observer();
    void printReport(Outcome outcome, const db::Error *error = nullptr);
    RunKind kind() const { return m_request.dryRun ? RunKind::Preview : RunKind::Restore; }

    const PurgeRequest &m_request;
    db::Connection m_connection;
    purge::YearRestore m_restore{m_connection};
    ProgressLine m_progress;
    OneReport m_oneReport;
    purge::RestoreReport m_report;
    // Last, so that it goes first: its threads call on everything above.
    StopSignals m_stopSignals;
};

RestoreCommand::RestoreCommand(const PurgeRequest &request)
    : m_request(request),
      m_stopSignals([this] { m_restore.cancel(); }, [this] { return endAtOnce(); })
{}

int RestoreCommand::run()
{
    try {
        QString problem;
        const std::optional<db::ConnectionSettings> settings = databaseSettings(m_request, problem);
        if (!settings) {
            m_progress.say(problem);
            const db::Error refusal(problem);
            printReport(Outcome::Failed, &refusal);
            return UsageFailed;
        }
        m_connection.setSettings(*settings);
        for (const QString &note : backup::Compaction::settleLeftovers(*settings).notes)
            m_progress.say(note);
        m_restore.run(m_request.restoreArchive,
                      m_request.dryRun ? purge::YearRestore::Mode::Count : purge::YearRestore::Mode::Insert,
                      m_request.databaseMoved ? purge::YearRestore::Origin::Moved
                                              : purge::YearRestore::Origin::SameFile,
                      m_report, observer());
    } catch (const db::Error &error) {
        return failed(error);
    }
    m_progress.clear();
    const Ending ending = endingOf(m_restore.outcome(), kind(), Ended::ByItself);
    if (!ending.verdict.isEmpty())
        m_progress.say(ending.verdict);
    printReport(m_restore.outcome());
    return ending.status;
}

int RestoreCommand::failed(const db::Error &error)
{
    m_progress.clear();
    if (!error.unopenedDatabase().isEmpty())
        m_progress.say(KirvePurge::tr("Cannot open %1: %2").arg(error.unopenedDatabase(), error.message()));
    else if (m_restore.statementStarted() && !error.codes().empty())
        m_progress.say(KirvePurge::tr("the database refused the inserts: %1").arg(error.message()));
    else
        m_progress.say(error.message());
    const Ending ending = endingOf(m_restore.outcome(), kind(), Ended::ByItself);
    if (!ending.verdict.isEmpty())
        m_progress.say(ending.verdict);
    printReport(m_restore.outcome(), &error);
    return ending.status;
}

// The program is ended at once (see PurgeCommand): the server rolls back the inserts of a
// connection that is gone, unless the commit request had left.
int RestoreCommand::endAtOnce()
{
    m_progress.hush();
    m_restore.stopAtOnce();
    const Outcome outcome = m_restore.outcome();
    const Ending ending = endingAtOnce(outcome, kind(), PurgeBefore::None, CompactionAtOnce::NotAsked);
    purge::RestoreReport left;
    left.archive = m_request.restoreArchive;
    if (m_request.json && m_oneReport.claim())
        os::writeNow(stdout, QString::fromUtf8(restoreJsonReport(m_request, outcome, left)), std::chrono::seconds(1));
    os::writeNow(stderr, programMessage(ending.verdict), std::chrono::seconds(1));
    return ending.status;
}

purge::YearRestore::Observer RestoreCommand::observer()
{
    purge::YearRestore::Observer observer;
    const QString working =
        m_request.dryRun ? KirvePurge::tr("Counting %1 (%2 of %3)...") : KirvePurge::tr("Putting back %1 (%2 of %3)...");
    observer.tableStarted = [this, working](const QString &table, int index, int tableCount) {
        m_progress.show(working.arg(table).arg(index + 1).arg(tableCount));
    };
    if (!m_request.dryRun) {
        observer.sideEffectsFound = [this](const std::vector<purge::SideEffect> &effects) {
            for (const purge::SideEffect &effect : effects)
                m_progress.say(sideEffectNote(effect));
        };
    }
    return observer;
}

void RestoreCommand::printReport(Outcome outcome, const db::Error *error)
{
    if (!m_oneReport.claim())
        return;
    const bool completed = outcome == Outcome::Committed;
    if (!m_request.json && !completed)
        return;
    const QString printed = m_request.json
                                ? QString::fromUtf8(restoreJsonReport(m_request, outcome, m_report, error))
                                : shownOnTerminal(restoreTextReport(m_request, m_report));
    if (!os::writeText(stdout, printed)) {
        m_progress.say(KirvePurge::tr("the report could not be written to standard output (%1)%2")
                           .arg(QString::fromLocal8Bit(std::strerror(errno)),
                                completed ? KirvePurge::tr("; the year is back") : QString()));
    }
}

}  // namespace

int runRestoreCommand(const PurgeRequest &request)
{
    RestoreCommand command(request);
    return command.run();
}

}  // namespace kirve::cli
