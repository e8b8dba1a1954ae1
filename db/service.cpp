#include "db/service.h"

#include "db/connection.h"
#include "db/handles.h"
#include "os/address.h"
#include "os/threads.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

namespace kirve::db {
namespace {

// An attachment to the service manager that serves the database, detached when it goes.
class ServiceManager {
public:
    ServiceManager(const ClientLibrary &client, const QString &server, const QString &userName,
                   const QString &password)
        : m_client(client)
    {
        ParameterBlock spb(client, Firebird::IXpbBuilder::SPB_ATTACH);
        // The names in the start block go as UTF-8 whatever the system's code page.
        spb.add(isc_spb_utf8_filename);
        if (!userName.isEmpty())
            spb.add(isc_spb_user_name, userName, "The user name");
        if (!password.isEmpty())
            spb.add(isc_spb_password, password, "The password");
        // "service_mgr" alone is the local one, which serves the embedded engine of this process.
        const QByteArray name = clientText(
            server.isEmpty() ? QStringLiteral("service_mgr") : server + QStringLiteral(":service_mgr"), "The server name");
        Status status(client);
        m_service = Ref<Firebird::IService>(
            client.provider()->attachServiceManager(&status, name.constData(), spb.length(), spb.buffer()));
    }
    ~ServiceManager()
    {
        // After a failure the service repeats it here; the caller has heard it already.
        endHandleQuietly(m_client, m_service, [](Firebird::IService *service, Status *status) { service->detach(status); });
    }
    ServiceManager(const ServiceManager &) = delete;
    ServiceManager &operator=(const ServiceManager &) = delete;

    void start(ParameterBlock &spb)
    {
        Status status(m_client);
        m_service->start(&status, spb.length(), spb.buffer());
    }

    // Reads the service's output until it has finished, handing each line to `heard`. The
    // service's failure comes as the failure of a query.
    template <typename Heard>
    void readToEnd(Heard &&heard)
    {
        // Several lines a call, as through a server each call is a round trip (measured: one
        // line a call made a backup with progress 5% slower on loopback). A call waits until
        // all of its lines have come or the service has ended, so the batch stays small enough
        // for a progress line to keep up.
        std::array<unsigned char, 16> lineItems;
        lineItems.fill(isc_info_svc_line);
        // Under 64 KiB: the client sends the length in 16 bits, and 65536 made the call wait
        // for ever.
        std::array<unsigned char, 32 * 1024> answer;
        for (;;) {
            Status status(m_client);
            m_service->query(&status, 0, nullptr, lineItems.size(), lineItems.data(), answer.size(), answer.data());
            QList<QByteArray> heardLines;
            const bool cutShort = readLines(answer, heardLines);
            for (const QByteArray &line : heardLines)
                heard(line);
            // No line also comes from an empty line: only the service says that it is done.
            if (heardLines.isEmpty() && !cutShort && !isRunning())
                return;
        }
    }

private:
    // Adds the answer's lines that hold text to `found`; true when the answer was cut short and
    // the rest comes with the next call.
    template <std::size_t size>
    static bool readLines(const std::array<unsigned char, size> &answer, QList<QByteArray> &found)
    {
        const unsigned char *item = answer.data();
        const unsigned char *const end = item + size;
        while (item < end && *item != isc_info_end) {
            if (*item == isc_info_truncated)
                return true;
            if (*item != isc_info_svc_line || end - item < 3)
                throw Error(QStringLiteral("The service answered with item %1, not a line of output").arg(*item));
            const qint64 length = infoNumber(item + 1, 2);
            if (end - item - 3 < length)
                throw Error(QStringLiteral("The service's line runs past its answer"));
            if (length > 0)
                found << QByteArray(reinterpret_cast<const char *>(item + 3), length);
            item += 3 + length;
        }
        return false;
    }

    bool isRunning()
    {
        const unsigned char item = isc_info_svc_running;
        std::array<unsigned char, 16> answer{};
        Status status(m_client);
        m_service->query(&status, 0, nullptr, 1, &item, answer.size(), answer.data());
        if (answer[0] != isc_info_svc_running)
            throw Error(QStringLiteral("The service did not say whether it is running"));
        return infoNumber(answer.data() + 1, 4) != 0;
    }

    const ClientLibrary &m_client;
    Ref<Firebird::IService> m_service;
};

// The embedded engine of Firebird 3.0.11 lets a thread of a finished service run on for a few
// milliseconds, and a process that ends then crashes as the engine is unloaded under it (so does
// `gbak -b -se service_mgr`: after a failed backup on a busy machine, up to half of the runs).
// So this waits, when it goes, until the threads that have appeared since it was made have ended.
class NewThreadsWait {
public:
    NewThreadsWait() : m_before(os::threadIds()) {}
    ~NewThreadsWait()
    {
        // A thread that the caller started meanwhile must not hold the backup up for long.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (hasNewThreads() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    NewThreadsWait(const NewThreadsWait &) = delete;
    NewThreadsWait &operator=(const NewThreadsWait &) = delete;

private:
    bool hasNewThreads() const
    {
        return std::ranges::any_of(os::threadIds(), [this](qint64 id) { return !m_before.contains(id); });
    }

    const QList<qint64> m_before;
};

QString refusal(const QString &file, const QString &reason)
{
    return QStringLiteral("Not writing the backup to %1: %2, and a backup never replaces a file").arg(file, reason);
}

// The size gbak gives in its last line of progress, "... 74306048 bytes written".
std::optional<qint64> reportedSize(const QString &lastLine)
{
    static const QRegularExpression bytesWritten(QStringLiteral("(\\d+) bytes written$"));
    const QRegularExpressionMatch match = bytesWritten.match(lastLine);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLongLong();
}

}  // namespace

struct Backup::Private {
    const ClientLibrary *client = nullptr;
    QString clientLibrary;  // the connection's option naming it, for other attachments
    QString server;
    QString database;
    QString userName;
    QString password;
    QString file;

    std::mutex mutex;
    bool finished = false;   // run() returned the backup: it is the caller's now
    bool abandoned = false;
    bool madeFile = false;   // on this machine, found absent before the service started

    void refuseExistingLocalFile() const;
    void refuseExistingFileOnServer() const;
    void removeMadeFile() noexcept;  // under the mutex
    [[noreturn]] void failAbandoned();
};

Backup::Backup(const Connection &connection, QString file)
    : d(std::make_unique<Private>())
{
    d->client = &connection.loadClient();
    d->clientLibrary = connection.option(QStringLiteral("ClientLibrary"));
    d->server = connection.server();
    d->database = connection.database();
    d->userName = connection.userName();
    d->password = connection.password();
    d->file = std::move(file);
}

Backup::~Backup() = default;

bool Backup::fileIsLocal() const
{
    return d->server.isEmpty() || (isThisMachine(d->server) && QFileInfo(d->file).isAbsolute());
}

BackupResult Backup::run(const Progress &progress)
{
    clientText(d->file, "The backup file name");
    if (!d->server.isEmpty())
        d->refuseExistingFileOnServer();
    const bool local = fileIsLocal();
    if (local)
        d->refuseExistingLocalFile();
    {
        const std::lock_guard lock(d->mutex);
        if (d->abandoned)
            d->failAbandoned();
        d->madeFile = local;
    }

    QString lastLine;
    try {
        std::optional<NewThreadsWait> engineThreads;  // ends after the service manager
        ServiceManager service(*d->client, d->server, d->userName, d->password);
        if (d->server.isEmpty())
            engineThreads.emplace();
        ParameterBlock spb(*d->client, Firebird::IXpbBuilder::SPB_START);
        spb.add(isc_action_svc_backup);
        spb.add(isc_spb_dbname, d->database, "The database name");
        spb.add(isc_spb_bkp_file, d->file, "The backup file name");
        if (progress)
            spb.add(isc_spb_verbint, progressInterval);
        service.start(spb);
        service.readToEnd([&](const QByteArray &text) {
            lastLine = QString::fromUtf8(text).trimmed();
            if (lastLine.startsWith(QLatin1String("gbak:")))
                lastLine = lastLine.mid(5).trimmed();
            if (progress && !lastLine.isEmpty())
                progress(lastLine);
        });
    } catch (...) {
        const std::lock_guard lock(d->mutex);
        d->removeMadeFile();
        throw;
    }

    const std::lock_guard lock(d->mutex);
    if (d->abandoned)
        d->failAbandoned();
    d->finished = true;
    BackupResult result{d->file, reportedSize(lastLine)};
    if (const QFileInfo written(d->file); !result.size && local && written.exists())
        result.size = written.size();
    return result;
}

void Backup::abandon() noexcept
{
    const std::lock_guard lock(d->mutex);
    if (d->finished)
        return;
    d->abandoned = true;
    d->removeMadeFile();
}

void Backup::Private::refuseExistingLocalFile() const
{
    // Anything at that name counts, a link that leads nowhere too, as the service would write
    // through it. What this process cannot see (in a folder it may not search) it cannot open
    // either, and a server has been asked.
    if (const QFileInfo existing(file); existing.exists() || existing.isSymLink())
        throw Error(refusal(file, QStringLiteral("it exists already")));
}

// The services have no way to ask whether a file exists, nor to refuse one. So the server is
// asked to open the file as a database, which reads it and writes nothing: only when it
// cannot open the file at all is nothing there (or, rarely, a file it may write but not read).
void Backup::Private::refuseExistingFileOnServer() const
{
    Connection probe;
    probe.setOption(QStringLiteral("ClientLibrary"), clientLibrary);
    probe.setServer(server);
    probe.setDatabase(file);
    probe.setUserName(userName);
    probe.setPassword(password);
    try {
        probe.connect();
    } catch (const Error &error) {
        if (error.hasCode(isc_io_open_err))
            return;
        // Not about the file: the backup would fail the same way.
        if (error.isConnectionLost() || error.hasCode(isc_login))
            throw;
        throw Error(refusal(file, QStringLiteral("the server has a file there already or cannot tell (%1)").arg(error.message())),
                    error.codes(), error.sqlState());
    }
    throw Error(refusal(file, QStringLiteral("the server has a database there")));
}

void Backup::Private::removeMadeFile() noexcept
{
    // The service removes its file after most failures itself, but not when it dies, nor when
    // this process ends while the embedded engine writes.
    if (madeFile)
        QFile::remove(file);
}

void Backup::Private::failAbandoned()
{
    removeMadeFile();
    throw Error(QStringLiteral("The backup to %1 was given up").arg(file));
}

bool isThisMachine(const QString &server)
{
    const QString trimmed = server.trimmed();
    const QString host = trimmed.startsWith(u'[') ? trimmed.mid(1, trimmed.indexOf(u']') - 1) : trimmed.section(u'/', 0, 0);
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    if (host.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0)
        return true;

    return os::isLoopbackAddress(host);
}

}  // namespace kirve::db
