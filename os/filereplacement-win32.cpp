#include "os/filereplacement.h"

#include "text/kirvepurgetext.h"

// Windows renames no file that Firebird holds open (it opens databases without FILE_SHARE_DELETE),
// so the new file could take the name only once the engine had let go of the old one, and another
// program could open and change the database in that moment, its changes lost with the old file.
// Nothing is replaced here; the functions below answer as much.

namespace kirve::os {

QString replacementUnavailable()
{
    return KirvePurge::tr("on Windows a database file cannot be renamed while Firebird holds it, so the new file "
                          "could take its place only after Firebird let go of it, and another program could "
                          "change the database in that moment; compact it by hand while nobody uses it");
}

std::optional<FileStatus> fileStatus(const QString &, QString &error)
{
    error = replacementUnavailable();
    return std::nullopt;
}

bool canGiveOwnership(const FileStatus &)
{
    return false;
}

bool giveOwnership(const QString &, const FileStatus &, QString &error)
{
    error = replacementUnavailable();
    return false;
}

bool replaceKeepingOld(const QString &, const QString &, const QString &, QString &error)
{
    error = replacementUnavailable();
    return false;
}

bool removeIfSameFile(const QString &, const FileStatus &)
{
    return false;
}

}  // namespace kirve::os
