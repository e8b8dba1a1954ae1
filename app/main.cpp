#include "app/kirveform.h"
#include "app/messages.h"
#include "db/clientlibrary.h"
#include "os/stopsignals.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    kirve::StopSignals::blockInProcess();  // before any other thread starts
    QApplication application(argc, argv);
    const kirve::db::ClientLibraries clientLibraries;  // after Qt has set the locale; outlives the window
    kirve::MessageBoxSink messages;
    kirve::KirveForm form(messages);
    // SIGINT, SIGTERM and SIGHUP end the program as Exit does; a stuck one, as interrupted.
    const kirve::StopSignals stopSignals([&form] { form.stopFromOutside(); }, [] { return 130; });
    form.formCreate();
    return kirve::runKirve(form, application);
}
