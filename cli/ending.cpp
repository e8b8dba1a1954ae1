#include "cli/ending.h"

#include "text/kirvepurgetext.h"

namespace kirve::cli {
namespace {

using purge::PurgeRun;

QString mayOrMayNotHaveCommitted(RunKind kind)
{
    if (kind == RunKind::Restore) {
        return KirvePurge::tr("the year may or may not have been put back; run the same command with --dry-run "
                              "to see which (a refusal that names the year's rows in the database: it was)");
    }
    return KirvePurge::tr("the purge may or may not have been committed; run the same command with --dry-run "
                          "to see which (counts of 0: it was)");
}

// What a purge or a restore that did not commit left undone.
QString nothingDone(RunKind kind)
{
    return kind == RunKind::Restore ? KirvePurge::tr("nothing was put back") : KirvePurge::tr("nothing was deleted");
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
        if (!atOnce)
            return {Done, {}};
        return {Done, kind == RunKind::Restore ? KirvePurge::tr("interrupted after the commit: the year is back")
                                               : KirvePurge::tr("interrupted after the commit: the purge is done")};
    case PurgeRun::Outcome::Cancelled:
        if (kind == RunKind::Preview)
            return {Interrupted, QStringLiteral("interrupted")};
        if (kind == RunKind::Restore) {
            return {Interrupted, atOnce ? KirvePurge::tr("interrupted: the connection is dropped before the commit, "
                                                         "so the server rolls the inserts back; nothing was put back")
                                        : KirvePurge::tr("interrupted: the inserts were rolled back, nothing was put "
                                                         "back")};
        }
        return {Interrupted, atOnce ? KirvePurge::tr("interrupted: the connection is dropped before the commit, so "
                                                     "the server rolls the purge back; nothing was deleted")
                                    : KirvePurge::tr("interrupted: the purge was rolled back, nothing was deleted")};
    case PurgeRun::Outcome::Failed:
        return {DatabaseFailed, kind == RunKind::Preview ? QString() : nothingDone(kind)};
    case PurgeRun::Outcome::CommitUnknown:
        break;
    }
    return {OutcomeUnknown, (atOnce ? KirvePurge::tr("interrupted after the commit request was sent: ")
                                    : KirvePurge::tr("the connection was lost after the commit request was sent: "))
                                + mayOrMayNotHaveCommitted(kind)};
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
