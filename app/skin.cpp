#include "app/skin.h"

#include <QFile>

namespace kirve {

QString skinStyleSheet()
{
    static const QString sheet = [] {
        QFile file(QStringLiteral(":/skin/macmetal.qss"));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return QString();
        return QString::fromUtf8(file.readAll());
    }();
    return sheet;
}

}  // namespace kirve
