#include "db/connection.h"

#include "db/clientlibrary.h"
#include "db/clientplatform.h"
#include "db/handles.h"
#include "db/query.h"
#include "db/status.h"
#include "db/transaction.h"

#include <mutex>

namespace kirve::db {

struct Connection::Private {
    ConnectionSettings settings;
    ClientLibrary *client = nullptr;  // of the latest attach; libraries stay loaded
    // Changed and used under the mutex, so that a cancel from another thread never reaches an
    // attachment being let go; one being detached is taken out first.
    isc_db_handle attachment = 0;
    mutable std::mutex attachmentMutex;
    std::vector<Transaction *> transactions;
    std::vector<Query *> queries;
};

Connection::Connection(ConnectionSettings settings) : d(std::make_unique<Private>())
{
    d->settings = std::move(settings);
}

Connection::~Connection()
{
    try {
        close();
    } catch (...) {
        // Nowhere to report it from a destructor; what close left behind is let go below.
    }
    abandon();
    for (Transaction *transaction : d->transactions)
        transaction->connectionGone();
    for (Query *query : d->queries)
        query->connectionGone();
}

const ConnectionSettings &Connection::settings() const
{
    return d->settings;
}

void Connection::setSettings(const ConnectionSettings &settings)
{
    d->settings = settings;
}

void Connection::setServer(const QString &server)
{
    d->settings.server = server;
}

void Connection::setDatabase(const QString &database)
{
    d->settings.database = database;
}

void Connection::setOption(const QString &name, const QString &value)
{
    if (name.compare(QLatin1String("ClientLibrary"), Qt::CaseInsensitive) != 0)
        throw Error(QStringLiteral("Unknown connection option '%1'").arg(name));
    d->settings.clientLibrary = value;
}

void Connection::connect()
{
    if (isConnected())
        return;
    try {
        attach(Attach::Existing);
    } catch (Error &error) {
        error.setUnopenedDatabase(d->settings.connectionString());
        throw;
    }
}

void Connection::attach(Attach how)
{
    const bool replacing = how == Attach::ReplacingWithEmpty;
    const ConnectionSettings &settings = d->settings;
    ClientLibrary &client = ClientLibrary::load(settings.clientLibraryCandidates());
    d->client = &client;
    if (settings.server.isEmpty()) {
        if (const QString problem = client.embeddedProblem(settings); !problem.isEmpty())
            throw Error(problem);
    }

    ParameterBlock dpb(ParameterBlock::Kind::Attach, bytesOf({isc_dpb_version1}));
    // The path goes as UTF-8 whatever the system's code page, so the folder may have any name.
    dpb.add(isc_dpb_utf8_filename);
    if (!settings.userName.isEmpty())
        dpb.add(isc_dpb_user_name, settings.userName, "The user name");
    if (!settings.password.isEmpty())
        dpb.add(isc_dpb_password, settings.password, "The password");
    dpb.add(isc_dpb_lc_ctype, QStringLiteral("UTF8"), "The character set");
    if (!settings.databaseTriggers)
        dpb.add(isc_dpb_no_db_triggers, 1);
    if (!settings.collectGarbage)
        dpb.add(isc_dpb_no_garbage_collect, 0);
    if (replacing) {
        dpb.add(isc_dpb_overwrite, 1);
        dpb.add(isc_dpb_page_size, 4096);  // the smallest: it has to fit where the disk was full
    }
    const QByteArray name = clientText(settings.connectionString(), "The database name");

    Status status(client);
    isc_db_handle attachment = 0;
    if (replacing)
        client.api().createDatabase(status, 0, name.constData(), &attachment, dpb.size(), dpb.data(), 0);
    else
        client.api().attachDatabase(status, 0, name.constData(), &attachment, dpb.size(), dpb.data());
    status.check();
    const std::lock_guard lock(d->attachmentMutex);
    d->attachment = attachment;
}

void Connection::replaceWithEmpty()
{
    close();
    attach(Attach::ReplacingWithEmpty);
}

void Connection::close()
{
    if (!isConnected())
        return;
    for (Transaction *transaction : d->transactions)
        transaction->commit();
    for (Query *query : d->queries)
        query->unprepare();

    isc_db_handle detaching = 0;
    {
        const std::lock_guard lock(d->attachmentMutex);
        detaching = std::exchange(d->attachment, isc_db_handle{});
    }
    try {
        guarded([&] {
            Status status(*d->client);
            d->client->api().detachDatabase(status, &detaching);
            status.check();
        });
    } catch (const Error &error) {
        // Refused, yet still there: it stays this connection's. Gone: it is let go.
        if (!error.isConnectionLost()) {
            const std::lock_guard lock(d->attachmentMutex);
            d->attachment = detaching;
        }
        throw;
    }
}

bool Connection::isConnected() const
{
    const std::lock_guard lock(d->attachmentMutex);
    return d->attachment != 0;
}

void Connection::drop()
{
    for (Transaction *transaction : d->transactions)
        transaction->rollback();
    for (Query *query : d->queries)
        query->unprepare();
    handle();  // attached, or throws
    isc_db_handle dropping = 0;
    {
        const std::lock_guard lock(d->attachmentMutex);
        dropping = std::exchange(d->attachment, isc_db_handle{});
    }
    Status status(client());
    client().api().dropDatabase(status, &dropping);
    try {
        status.check();
    } catch (const Error &error) {
        // Refused, the database is still attached: it stays this connection's. Gone: the client
        // still holds the handle, which is let go as every handle of a lost attachment is.
        {
            const std::lock_guard lock(d->attachmentMutex);
            d->attachment = dropping;
        }
        if (error.isConnectionLost())
            abandon();
        throw;
    }
}

qint64 Connection::sizeInBytes()
{
    return databaseInfoNumber(isc_info_allocation, "how large the database is")
           * databaseInfoNumber(isc_info_page_size, "how large the database's pages are");
}

qint64 Connection::attachmentId()
{
    return databaseInfoNumber(isc_info_attachment_id, "the attachment's number");
}

qint64 Connection::databaseInfoNumber(char item, const char *what)
{
    isc_db_handle *attachment = handle();
    QByteArray answer(16, '\0');
    guarded([&] {
        Status status(client());
        client().api().databaseInfo(status, attachment, 1, &item, short(answer.size()), answer.data());
        status.check();
    });
    return numberInAnswer(answer, static_cast<unsigned char>(item), what);
}

int Connection::transactionCount() const
{
    return static_cast<int>(d->transactions.size());
}

Transaction &Connection::transaction(int index) const
{
    if (index < 0 || index >= transactionCount())
        throw Error(QStringLiteral("Transaction index %1 out of range").arg(index));
    return *d->transactions[static_cast<std::size_t>(index)];
}

void Connection::cancelOperation()
{
    // The lock is never held across a call that waits on the server, only this one.
    const std::lock_guard lock(d->attachmentMutex);
    if (!d->attachment)
        return;
    Status status(*d->client);
    d->client->api().cancelOperation(status, &d->attachment, fb_cancel_raise);
    try {
        status.check();
    } catch (const Error &error) {
        if (!error.hasCode(isc_nothing_to_cancel))
            throw;
    }
}

ClientLibrary &Connection::client() const
{
    if (!d->client)
        throw Error(QStringLiteral("The database connection has never been opened"));
    return *d->client;
}

isc_db_handle *Connection::handle()
{
    // Only the owning thread changes the handle; the lock keeps cancelOperation's reads apart.
    if (!isConnected())
        throw Error(QStringLiteral("The database connection is not open"));
    return &d->attachment;
}

void Connection::abandon() noexcept
{
    if (!isConnected())
        return;
    // Children first: every statement and transaction of the attachment, then the attachment.
    // Each is ended with the call that ends it, whatever that says: once the connection is lost
    // the calls fail at once, and the client lets the handles go only through them.
    for (Query *query : d->queries)
        query->forget();
    for (Transaction *transaction : d->transactions)
        transaction->forget();
    isc_db_handle detaching = 0;
    {
        const std::lock_guard lock(d->attachmentMutex);
        detaching = std::exchange(d->attachment, isc_db_handle{});
    }
    Status status(*d->client);
    d->client->api().detachDatabase(status, &detaching);
}

void Connection::add(Transaction *transaction)
{
    d->transactions.push_back(transaction);
}

void Connection::remove(Transaction *transaction)
{
    std::erase(d->transactions, transaction);
}

void Connection::add(Query *query)
{
    d->queries.push_back(query);
}

void Connection::remove(Query *query)
{
    std::erase(d->queries, query);
}

const std::vector<Query *> &Connection::queries() const
{
    return d->queries;
}

}  // namespace kirve::db
