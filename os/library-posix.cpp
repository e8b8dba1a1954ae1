#include "os/library.h"

#include <QFile>

#include <dlfcn.h>

namespace kirve::os {

std::unique_ptr<SharedLibrary> SharedLibrary::load(const QString &name, QString &error)
{
    // dlopen itself reads a name with a slash as a path and searches for one without.
    void *handle = ::dlopen(QFile::encodeName(name).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        error = QString::fromLocal8Bit(::dlerror());
        return nullptr;
    }
    return std::unique_ptr<SharedLibrary>(new SharedLibrary(handle));
}

SharedLibrary::~SharedLibrary()
{
    ::dlclose(m_handle);
}

void *SharedLibrary::symbol(const char *name) const
{
    return ::dlsym(m_handle, name);
}

}  // namespace kirve::os
