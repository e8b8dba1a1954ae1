#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <utility>

namespace kirve::os {

// A file this program writes and nobody else: made new, readable and writable by its owner
// only, never through a link and never in place of anything already at its name. Its content is
// written where no one sees it, and the file appears at its name only when publish() has put it
// on disk whole. Until then, whatever ends the program (a failure, a signal, a crash) leaves
// nothing at the name; where the file system cannot hold a file without a name, the file is at
// its name from the start and goes when this goes unpublished.
class NewFile {
public:
    // Nothing, with `error` set, when the file cannot be made: its folder is missing or closed,
    // or something (a file, a link, a folder) is at the name already.
    static std::unique_ptr<NewFile> create(const QString &path, QString &error);

    ~NewFile();  // unpublished: nothing of it is left
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    // False, with `error` set, when not all of it was written (a full disk, say).
    bool write(const char *data, qint64 size, QString &error);

    // From any thread: the file goes now, when it is at its name already (see above); publish()
    // then fails. For a program about to end at once.
    void discard() noexcept;

    // Flushes the content to disk, gives the file its name (failing when anything has appeared
    // there meanwhile, or the folder has gone), and flushes the folder, so that the file is
    // there whole after a power cut too. False, with `error` set, when any of it fails: the file
    // is then not at its name.
    bool publish(QString &error);

private:
    NewFile(QString path, qintptr folder, qintptr file, bool named)
        : m_path(std::move(path)),
          m_folder(folder),
          m_file(file),
          m_named(named)
    {}

    const QString m_path;
    const qintptr m_folder;  // a descriptor (on Windows a handle) of the folder it goes in
    const qintptr m_file;
    bool m_named;  // at its name already: where the file system needs one from the start
    bool m_published = false;
    std::atomic<bool> m_discarded = false;
    qint64 m_size = 0;
};

}  // namespace kirve::os
