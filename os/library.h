#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

namespace kirve::os {

// A shared library loaded into the process, unloaded when this goes.
class SharedLibrary {
public:
    // `name` with a folder in it is loaded from that file; a bare file name is found by the
    // system's library search (on Windows, the program's folder first). Nothing, with `error`
    // set, when it does not load.
    static std::unique_ptr<SharedLibrary> load(const QString &name, QString &error);

    ~SharedLibrary();
    SharedLibrary(const SharedLibrary &) = delete;
    SharedLibrary &operator=(const SharedLibrary &) = delete;

    // The address of an exported function or variable, or null.
    void *symbol(const char *name) const;

private:
    explicit SharedLibrary(void *handle) : m_handle(handle) {}
    void *m_handle;
};

// The bitness a Windows library (a PE file) is built for, read from the start of its file (its
// first 4 KiB): 32 (x86) or 64 (x86-64), and 0 for anything else. Windows loads a library
// into a process of its own bitness only.
int windowsLibraryBits(const QByteArray &start);

}  // namespace kirve::os
