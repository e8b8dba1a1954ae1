#pragma once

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

}  // namespace kirve::os
