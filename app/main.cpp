#include "app/kirveform.h"
#include "app/messages.h"
#include "db/clientlibrary.h"
#include "os/stopsignals.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Before any other thread starts: both change the whole process. The client's outlives the window.
    kirve::StopSignals::blockInProcess();
    kirve::db::ClientLibraries clientLibraries;
    QApplication application(argc, argv);
    clientLibraries.prepareLocale();  // Qt has set the locale from the environment
    kirve::MessageBoxSink messages;
    kirve::KirveForm form(messages);
    // SIGINT, SIGTERM and SIGHUP end the program as Exit does; a stuck one, as interrupted.
    const kirve::StopSignals stopSignals([&form] { form.stopFromOutside(); }, [] { return 130; });
    form.formCreate();
    return kirve::runKirve(form, application);
}
