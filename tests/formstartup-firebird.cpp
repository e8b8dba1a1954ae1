#include "formstartup.h"

#include "app/kirveform.h"
#include "testsupport.h"

#include <QDir>

namespace kirve::test {

QString enterAccountingFolder(const QString &folder)
{
    const IsqlResult made =
        makeSampleDatabase(QDir(folder).filePath(QStringLiteral("DATA/QEN.FDB")), {"--years", "2024", "--rows", "1"});
    if (!made.ok)
        return made.output;
    return QDir::setCurrent(folder) ? QString() : QStringLiteral("cannot enter %1").arg(folder);
}

void startUp(KirveForm &form)
{
    form.formCreate();
}

}  // namespace kirve::test
