#include "db/clientplatform.h"

#include "db/clientlibrary.h"
#include "db/connectionsettings.h"
#include "db/lockfolder.h"
#include "db/servicemanager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <clocale>
#include <langinfo.h>

namespace kirve::db {
namespace {

// Whether prepareProcessForClient chose the lock folder.
bool lockFolderChosenHere = false;

// Names travel to the client as UTF-8 (isc_dpb_utf8_filename), and the client turns them into
// the character set of the process's locale before it opens a file. Under a locale that is not
// UTF-8, the C locale of a cron job or of `env -i`, a name beyond ASCII then fails with "Cannot
// transliterate character between character sets", although Qt reads and writes names as UTF-8
// whatever the locale. So the character type becomes UTF-8 too, as later Qt versions do
// themselves; the rest of the locale stays.
void useUtf8CharacterType()
{
    const char *codeset = nl_langinfo(CODESET);
    if (qstricmp(codeset, "UTF-8") == 0 || qstricmp(codeset, "utf8") == 0)
        return;
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

// The ServerMode line of a firebird.conf, or empty.
QString serverModeIn(const QString &configFile)
{
    QFile file(configFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    static const QRegularExpression setting(QStringLiteral("^\\s*ServerMode\\s*=\\s*(\\S+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString mode;
    while (!file.atEnd()) {
        const QRegularExpressionMatch match = setting.match(QString::fromUtf8(file.readLine()));
        if (match.hasMatch())
            mode = match.captured(1);  // the last one counts
    }
    return mode;
}

struct EmbeddedEngine {
    int majorVersion = 0;
    QString serverMode;  // as its firebird.conf says; empty when it says nothing
};

// The engine of this process says where its configuration is and which version it is. It is
// asked as the database will be: Firebird 2.5's libfbembed.so refuses a user name without its
// password ("Your user name and password are not defined").
EmbeddedEngine embeddedEngineOf(ClientLibrary &client, const ConnectionSettings &login)
{
    ConnectionSettings local;
    local.userName = login.userName;
    local.password = login.password;
    ServiceManager service(client, local);
    const QList<QByteArray> answers = service.textAnswers(bytesOf({isc_info_svc_get_env, isc_info_svc_server_version}));
    const QString root = QFile::decodeName(answers.at(0));
    return {majorVersionOf(QString::fromLatin1(answers.at(1))),
            serverModeIn(QDir(root).filePath(QStringLiteral("firebird.conf")))};
}

}  // namespace

// Looked for in the program's folder, in this order: Firebird 2.5's embedded engine,
// libfbembed.so, the Linux twin of the fbembed.dll that Windows users keep beside the accounting
// program; then a client library of Firebird 3 or later, whose engine plugin opens files. Unlike
// fbembed.dll, neither takes its own folder for its root: it finds firebird.conf, the security
// database and intl/ through FIREBIRD, else where it was built to be installed. With neither
// there, the system's client, which opens a plain file path through the embedded engine. A link
// there is followed: a library finds what it loads from its own folder ($ORIGIN in its run path,
// as in Firebird's own builds), which for a library loaded through a link is the link's folder.
QString localClientLibrary(const QString &programFolder)
{
    for (const QLatin1StringView name : {QLatin1StringView("libfbembed.so"), QLatin1StringView("libfbclient.so")}) {
        const QFileInfo own(QDir(programFolder).filePath(name));
        if (own.exists())
            return own.isSymLink() ? own.canonicalFilePath() : own.filePath();
    }
    return QStringLiteral("libfbclient.so.2");
}

QStringList serverClientLibraries()
{
    return {QStringLiteral("libfbclient.so.2")};
}

void prepareProcessForClient()
{
    lockFolderChosenHere = useOwnLockFolder();
}

void prepareLocaleForClient()
{
    useUtf8CharacterType();
}

QString problemOpeningEmbedded(ClientLibrary &client, const ConnectionSettings &login)
{
    if (!lockFolderChosenHere)
        return {};
    const EmbeddedEngine engine = embeddedEngineOf(client, login);
    return ownLockFolderProblem(engine.majorVersion, engine.serverMode);
}

bool embeddedEngineKeepsFilesToItself(ClientLibrary &client, const ConnectionSettings &login)
{
    const EmbeddedEngine engine = embeddedEngineOf(client, login);
    return keepsFilesToItsProcess(engine.majorVersion, engine.serverMode);
}

}  // namespace kirve::db
