#pragma once

// A file put in place of another in one step, the old one kept under a second name meanwhile:
// at every moment the name holds a whole file, the old or the new.

#include <QString>

#include <optional>

namespace kirve::os {

// Why a database file cannot be put in place of another here at all; empty where it can.
QString replacementUnavailable();

// What a file is, a link at its name not followed.
struct FileStatus {
    bool regular = false;       // a plain file: not a link, a folder or a device
    bool symbolicLink = false;  // a symbolic link, which is not followed
    qint64 links = 1;           // the names it has (hard links)
    qint64 device = -1;         // its file system (on Windows its volume)
    qint64 inode = -1;          // and its number there
    qint64 owner = -1;
    qint64 group = -1;
    unsigned mode = 0;  // its permission bits
    qint64 size = 0;
    bool isSameFile(const FileStatus &other) const { return device == other.device && inode == other.inode; }
};

// Nothing when nothing is at the name; `error` is set when something is but cannot be read.
std::optional<FileStatus> fileStatus(const QString &path, QString &error);

// Whether this process can give a file the owner and group of `model`: it runs as that owner
// (and the group is one of its own), or as the administrator.
bool canGiveOwnership(const FileStatus &model);

// Gives the file at `path` the owner, group and permission bits of `model`. False, with `error`
// set, when it cannot.
bool giveOwnership(const QString &path, const FileStatus &model, QString &error);

// Names the file at `path` also `keptName` (a second name of the same file, never in place of
// anything there), then renames `replacement` to `path`, which replaces the old file there in
// one step, and flushes the folder. Both names are in one folder. False, with `error` set, when
// any of it fails: then the second name goes again and `path` holds the old file, untouched.
bool replaceKeepingOld(const QString &replacement, const QString &path, const QString &keptName, QString &error);

// Removes the file at `path` while it is still the file `status` describes. True once it is
// not there.
bool removeIfSameFile(const QString &path, const FileStatus &status);

}  // namespace kirve::os
