#include "cli/ending.h"

#include "text/kirvepurgetext.h"

namespace kirve::cli {
namespace {

using purge::PurgeRun;

QString mayOrMayNotHaveCommitted()
{
    return KirvePurge::tr("the purge may or may not have been committed; run the same command with --dry-run "
                          "to see which (counts of 0: it was)");
}

QString notCompacted(PurgeBefore purgeBefore)
{
    return purgeBefore == PurgeBefore::Committed ? KirvePurge::tr("the purge is done; the database was not compacted")
                                                 : KirvePurge::tr("the database was not compacted");
}

}  // namespace

Ending endingOf(PurgeRun::Outcome outcome, RunKind kind, Ended ended)
{
    const bool atOnce = ended == Ended::AtOnce;
    switch (outcome) {
    case PurgeRun::Outcome::Committed:
        return {Done, atOnce ? KirvePurge::tr("interrupted after the commit: the purge is done") : QString()};
    case PurgeRun::Outcome::Cancelled:
        if (kind == RunKind::Preview)
            return {Interrupted, QStringLiteral("interrupted")};
        return {Interrupted, atOnce ? KirvePurge::tr("interrupted: the connection is dropped before the commit, so "
                                                     "the server rolls the purge back; nothing was deleted")
                                    : KirvePurge::tr("interrupted: the purge was rolled back, nothing was deleted")};
    case PurgeRun::Outcome::Failed:
        return {DatabaseFailed, kind == RunKind::Purge ? KirvePurge::tr("nothing was deleted") : QString()};
    case PurgeRun::Outcome::CommitUnknown:
        break;
    }
    return {OutcomeUnknown, (atOnce ? KirvePurge::tr("interrupted after the commit request was sent: ")
                                    : KirvePurge::tr("the connection was lost after the commit request was sent: "))
                                + mayOrMayNotHaveCommitted()};
}

Ending compactionEndingOf(Compacted compacted, PurgeBefore purgeBefore)
{
    const bool purged = purgeBefore == PurgeBefore::Committed;
    switch (compacted) {
    case Compacted::Done:
        return {Done, {}};
    case Compacted::Refused:
        return {CompactionFailed, purged ? KirvePurge::tr("nothing was deleted") : QString()};
    case Compacted::Failed:
        return {CompactionFailed, notCompacted(purgeBefore)};
    case Compacted::Interrupted:
        if (purged) {
            return {CompactionFailed,
                    KirvePurge::tr("interrupted after the commit: the purge is done; the database was not compacted")};
        }
        return {Interrupted, KirvePurge::tr("interrupted: the database was not compacted")};
    case Compacted::NotOpening:
        break;
    }
    return {CompactionFailed, {}};
}

Ending endingAtOnce(PurgeRun::Outcome outcome, RunKind kind, PurgeBefore purgeBefore, CompactionAtOnce compaction)
{
    Ending ending = endingOf(outcome, kind, Ended::AtOnce);
    if (compaction == CompactionAtOnce::NotAsked)
        return ending;
    const QString compacted = compaction == CompactionAtOnce::InPlace
                                  ? KirvePurge::tr("the database is compacted")
                                  : KirvePurge::tr("the database was not compacted");
    if (purgeBefore == PurgeBefore::None)
        ending.verdict = KirvePurge::tr("interrupted: %1").arg(compacted);
    else if (outcome == PurgeRun::Outcome::Committed)
        ending.verdict += QStringLiteral("; ") + compacted;
    return ending;
}

}  // namespace kirve::cli
