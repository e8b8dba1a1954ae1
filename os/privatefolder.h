#pragma once

#include <QString>

#include <atomic>
#include <memory>

namespace kirve::os {

// What marks a private folder as this program's: this file in it, holding this text, written
// once the run that made the folder holds the file.
inline constexpr char privateFolderOwnerFile[] = "kirve-owner";
inline constexpr char privateFolderOwnerText[] = "kirve private folder\n";

// A folder of this program's own, made new beside a path, that nobody else may enter: where a
// file that another program writes (a database the engine makes) is made unseen, before it gets
// its name. Whatever is left in it goes with it. It is marked as this program's and held by the
// run that made it (a lock on POSIX systems, an unshared open file on Windows), so that where a
// run was killed, the next run that makes one beside it removes the folder it left.
class PrivateFolder {
public:
    // Whether something may be at the path the folder is made beside: a file about to be
    // replaced (a database rebuilt) is.
    enum class AtPath { MustBeFree, MayBeTaken };

    // In `path`'s folder, when nothing is at `path` yet (unless it may be). Nothing, with `error`
    // set, when something is, or the folder cannot be made there.
    static std::unique_ptr<PrivateFolder> createBeside(const QString &path, QString &error,
                                                       AtPath atPath = AtPath::MustBeFree);

    ~PrivateFolder();  // removes itself with what is left in it
    PrivateFolder(const PrivateFolder &) = delete;
    PrivateFolder &operator=(const PrivateFolder &) = delete;

    QString filePath(const QString &name) const;

    // Gives the folder to the owner and group of the file at `path`, still for them alone, so
    // that a server running as that owner can make a file in it: where this program runs as
    // another user, only the administrator can. False, with `error` set, when it cannot.
    bool shareWithOwnerOf(const QString &path, QString &error);

    // Gives the file `name` in it the name `target` (in the folder it was made beside), readable
    // by its owner only and flushed to disk with that folder, never in place of anything at
    // `target` nor through a link there; then the folder goes. False, with `error` set, when any
    // of it fails.
    bool moveOut(const QString &name, const QString &target, QString &error);

    // Removes all that is in it, and the file moveOut() named, while that name is still the
    // same file. From any thread; never throws.
    void removeAll() noexcept;

private:
    PrivateFolder(QString path, qintptr parent, qintptr owner);
    void closeHandles() noexcept;
    // Unlocks and closes the owner file, before the folder goes: a file system served through
    // FUSE (an exFAT stick), and Windows, remove no file that is still open. From any thread.
    void releaseOwner() noexcept;

    const QString m_path;
    const qintptr m_parent;        // a descriptor (on Windows a handle) of the folder it was made in
    std::atomic<qintptr> m_owner;  // the owner file's descriptor (a handle on Windows), held while this runs
    QString m_movedTo;             // the name moveOut() gave, in the parent
    qint64 m_movedDevice = -1;     // its file system (on Windows its volume)
    qint64 m_movedInode = -1;      // and its number there
};

}  // namespace kirve::os
