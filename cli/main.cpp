// kirve-purge: the window's purge from the command line, with a preview and a report per table.
#include "cli/exitstatus.h"
#include "cli/options.h"
#include "cli/progressline.h"
#include "cli/purgecommand.h"
#include "db/clientlibrary.h"
#include "os/console.h"
#include "os/stopsignals.h"

#include <QCoreApplication>

using namespace kirve;
using namespace kirve::cli;

int main(int argc, char *argv[])
{
    StopSignals::blockInProcess();  // before any other thread starts
    os::treatClosedOutputAsError();  // a reader that went away never stops a purge midway
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kirve-purge"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KIRVE_VERSION));
    // A name read as other characters would be another file's: refused, never changed.
    if (const int unreadable = os::firstUnreadableArgument(argc, argv); unreadable >= 0) {
        os::writeText(stderr, programMessage(QStringLiteral("argument %1 is not UTF-8 text, as names are read here; "
                                                            "give it in UTF-8 (see --help)")
                                                 .arg(unreadable)));
        return UsageFailed;
    }

    const CommandLine commandLine = parseCommandLine(QCoreApplication::arguments());
    switch (commandLine.action) {
    case CommandLine::Action::ShowText:
        os::writeText(stdout, commandLine.text);
        return Done;
    case CommandLine::Action::UsageError:
        os::writeText(stderr, programMessage(commandLine.text + QStringLiteral(" (see --help)")));
        return UsageFailed;
    case CommandLine::Action::Purge:
        break;
    }
    // Only for a purge. QCoreApplication starts no thread, so its two steps may follow it here.
    db::ClientLibraries clientLibraries;
    clientLibraries.prepareLocale();  // Qt has set the locale from the environment
    return runPurgeCommand(commandLine.request);
}
