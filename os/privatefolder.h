#pragma once

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace kirve::os {

// What marks a private folder as this program's: this file in it, holding this text, written
// once the run that made the folder holds the file.
inline constexpr char privateFolderOwnerFile[] = "kirve-owner";
inline constexpr char privateFolderOwnerText[] = "kirve private folder\n";
// A folder that holds this file records what its run changed outside it, to be put back should
// the run be killed: left by a killed run, it is removed only by whoever reads the record
// (visitBeside), never in passing by a run that makes a folder of its own beside it.
inline constexpr char privateFolderRecordFile[] = "kirve-record";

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

    // The folders of this program beside `path`, each handed to `visit` with whether the run
    // that made it is gone (killed). An abandoned folder is held while `visit` looks into it, and
    // removed afterwards with what is in it when `visit` returns true; a live run's is only shown.
    enum class Maker { Running, Gone };
    using Visit = std::function<bool(const QString &folder, Maker maker)>;
    static void visitBeside(const QString &path, const Visit &visit);

    QString filePath(const QString &name) const;

    // Writes `text` into the new file `name` in it and puts it on disk, folder and all, so that
    // it outlives a crash. False, with `error` set, when any of it fails.
    bool writeFile(const QString &name, const QByteArray &text, QString &error);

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

    // Keeps it when this goes: a later run finds it as a killed run's, and its record (above).
    void leave() noexcept { m_left = true; }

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
    bool m_left = false;
};

}  // namespace kirve::os
