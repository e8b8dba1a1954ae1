#include "app/kirveform.h"
#include "app/messages.h"
#include "db/clientlibrary.h"
#include "os/stopsignals.h"

#include <QApplication>

#include <optional>

int main(int argc, char *argv[])
{
    // Before any other thread starts: both change the whole process. The client's outlives the window.
    kirve::StopSignals::blockInProcess();
    // At its end the program lets go of the window's connection and the Firebird client, which
    // may wait on a server for ever: a stop signal then ends it at once, with the window's status.
    std::optional<kirve::StopSignals> ending;
    kirve::db::ClientLibraries clientLibraries;
    QApplication application(argc, argv);
    clientLibraries.prepareLocale();  // Qt has set the locale from the environment
    kirve::MessageBoxSink messages;
    kirve::KirveForm form(messages);
    // SIGINT, SIGTERM and SIGHUP end the program as Exit does; a stuck one, as interrupted.
    std::optional<kirve::StopSignals> stopSignals(
        std::in_place, [&form] { form.stopFromOutside(); }, [] { return 130; });
    form.formCreate();
    const int status = kirve::runKirve(form, application);
    stopSignals.reset();
    ending.emplace([] {}, [status] { return status; });
    return status;
}
