// kirve-purge: the window's purge from the command line, with a preview and a report per table.
#include "cli/exitstatus.h"
#include "cli/options.h"
#include "cli/progressline.h"
#include "cli/purgecommand.h"
#include "cli/restorecommand.h"
#include "cli/report.h"
#include "db/clientlibrary.h"
#include "os/console.h"
#include "os/stopsignals.h"
#include "text/kirvepurgetext.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

#include <optional>
#include <utility>

using namespace kirve;
using namespace kirve::cli;

int main(int argc, char *argv[])
{
    StopSignals::blockInProcess();  // before any other thread starts
    // At its end the program lets go of the Firebird client, which may wait on an engine or a
    // server for ever: a stop signal then ends it as a stuck run's does, with the run's status.
    std::optional<StopSignals> ending;
    os::treatClosedOutputAsError();  // a reader that went away never stops a purge midway
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kirve-purge"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KIRVE_VERSION));
    // The user's language, when the program speaks it (Vietnamese); English otherwise: its own
    // words, and those of Qt's command-line parser.
    QTranslator ownWords;
    QTranslator parserWords;
    for (const auto &[translator, name] :
         {std::pair{&ownWords, "kirve-purge"}, std::pair{&parserWords, "qtcommandline"}}) {
        if (translator->load(QLocale(), QLatin1String(name), QStringLiteral("_"), QStringLiteral(":/translations")))
            QCoreApplication::installTranslator(translator);
    }
    const CommandLine commandLine = parseCommandLine(QCoreApplication::arguments());
    const auto usageFailed = [&commandLine](const QString &message) {
        if (commandLine.request.json)
            os::writeText(stdout, QString::fromUtf8(jsonUsageError(message)));
        os::writeText(stderr, programMessage(message + KirvePurge::tr(" (see --help)")));
        return UsageFailed;
    };
    // A name read as other characters would be another file's: refused, never changed.
    if (const int unreadable = os::firstUnreadableArgument(argc, argv); unreadable >= 0) {
        return usageFailed(
            KirvePurge::tr("argument %1 is not UTF-8 text, as names are read here; give it in UTF-8").arg(unreadable));
    }
    switch (commandLine.action) {
    case CommandLine::Action::ShowText:
        os::writeText(stdout, commandLine.text);
        return Done;
    case CommandLine::Action::UsageError:
        return usageFailed(commandLine.text);
    case CommandLine::Action::Purge:
        break;
    }
    // Only for a purge. QCoreApplication starts no thread, so its two steps may follow it here.
    db::ClientLibraries clientLibraries;
    clientLibraries.prepareLocale();  // Qt has set the locale from the environment
    const int status = commandLine.request.restores() ? runRestoreCommand(commandLine.request)
                                                      : runPurgeCommand(commandLine.request);
    ending.emplace([] {}, [status] { return status; });
    return status;
}
