#include "cli/ending.h"

#include "text/kirvepurgetext.h"

namespace kirve::cli {
namespace {

QString mayOrMayNotHaveCommitted()
{
    return KirvePurge::tr("the purge may or may not have been committed; run the same command with --dry-run "
                          "to see which (counts of 0: it was)");
}

}  // namespace

Ending endingOf(purge::PurgeRun::Outcome outcome, bool purge, bool givenUp)
{
    switch (outcome) {
    case purge::PurgeRun::Outcome::Committed:
        return {Done, givenUp ? KirvePurge::tr("interrupted after the commit: the purge is done") : QString()};
    case purge::PurgeRun::Outcome::Cancelled:
        if (!purge)
            return {Interrupted, QStringLiteral("interrupted")};
        return {Interrupted, givenUp ? KirvePurge::tr("interrupted: the connection is dropped before the commit, so "
                                                      "the server rolls the purge back; nothing was deleted")
                                     : KirvePurge::tr("interrupted: the purge was rolled back, nothing was deleted")};
    case purge::PurgeRun::Outcome::Failed:
        return {DatabaseFailed, purge ? KirvePurge::tr("nothing was deleted") : QString()};
    case purge::PurgeRun::Outcome::CommitUnknown:
        break;
    }
    return {OutcomeUnknown, (givenUp ? KirvePurge::tr("interrupted after the commit request was sent: ")
                                     : KirvePurge::tr("the connection was lost after the commit request was sent: "))
                                + mayOrMayNotHaveCommitted()};
}

}  // namespace kirve::cli
