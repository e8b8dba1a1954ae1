#include "os/privatefolder.h"

#include <QDir>

namespace kirve::os {

PrivateFolder::PrivateFolder(QString path, qintptr parent)
    : m_path(std::move(path)), m_parent(parent)
{
}

PrivateFolder::~PrivateFolder()
{
    if (m_movedTo.isEmpty())
        removeAll();
    else
        QDir(m_path).removeRecursively();  // what else is left there; the file moved out stays
    closeParent();
}

QString PrivateFolder::filePath(const QString &name) const
{
    return QDir(m_path).filePath(name);
}

}  // namespace kirve::os
