#include "formstartup.h"

#include "app/kirveform.h"
#include "app/yearspinbox.h"

#include <QDate>
#include <QDir>

namespace kirve::test {

QString enterAccountingFolder(const QString &folder)
{
    return QDir::setCurrent(folder) ? QString() : QStringLiteral("cannot enter %1").arg(folder);
}

void startUp(KirveForm &form)
{
    form.findChild<YearSpinBox *>(QStringLiteral("spnNam"))->setValue(QDate::currentDate().year());
}

}  // namespace kirve::test
