#include "os/filereplacement.h"

#include "os/kirvepurgetext.h"

// Not yet on Windows: the engine holds a database file open without leave to rename it, so the
// swap would need the engine's file closed first. Everything here says so.

namespace kirve::os {
namespace {

QString notOnWindows()
{
    return KirvePurge::tr("putting a rebuilt database in place of the old one is not done on Windows yet");
}

}  // namespace

std::optional<FileStatus> fileStatus(const QString &, QString &error)
{
    error = notOnWindows();
    return std::nullopt;
}

bool canGiveOwnership(const FileStatus &)
{
    return false;
}

bool giveOwnership(const QString &, const FileStatus &, QString &error)
{
    error = notOnWindows();
    return false;
}

bool replaceKeepingOld(const QString &, const QString &, const QString &, QString &error)
{
    error = notOnWindows();
    return false;
}

bool removeIfSameFile(const QString &, const FileStatus &)
{
    return false;
}

}  // namespace kirve::os
