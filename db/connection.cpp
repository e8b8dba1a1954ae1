#include "db/connection.h"

#include "db/clientlibrary.h"
#include "db/handles.h"
#include "db/query.h"
#include "db/transaction.h"

#include <QMap>

#include <mutex>

namespace kirve::db {

struct Connection::Private {
    QString server;
    QString database;
    QString userName;
    QString password;
    bool databaseTriggers = true;
    QMap<QString, QString> options;  // by lower-case name
    ClientLibrary *client = nullptr;  // of the latest attach; libraries stay loaded
    // Changed and used under the mutex, so that a cancel from another thread never reaches an
    // attachment being let go; one being detached is taken out first.
    Ref<Firebird::IAttachment> attachment;
    mutable std::mutex attachmentMutex;
    std::vector<Transaction *> transactions;
    std::vector<Query *> queries;
};

Connection::Connection()
    : d(std::make_unique<Private>())
{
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

void Connection::setServer(const QString &server)
{
    d->server = server;
}

QString Connection::server() const
{
    return d->server;
}

void Connection::setDatabase(const QString &database)
{
    d->database = database;
}

QString Connection::database() const
{
    return d->database;
}

void Connection::setOption(const QString &name, const QString &value)
{
    d->options.insert(name.toLower(), value);
}

QString Connection::option(const QString &name) const
{
    return d->options.value(name.toLower());
}

void Connection::setUserName(const QString &userName)
{
    d->userName = userName;
}

QString Connection::userName() const
{
    return d->userName;
}

void Connection::setPassword(const QString &password)
{
    d->password = password;
}

QString Connection::password() const
{
    return d->password;
}

void Connection::setDatabaseTriggers(bool run)
{
    d->databaseTriggers = run;
}

bool Connection::databaseTriggers() const
{
    return d->databaseTriggers;
}

ClientLibrary &Connection::loadClient() const
{
    const QString library = option(QStringLiteral("ClientLibrary"));
    return ClientLibrary::load(library.isEmpty() ? serverClientLibraries() : QStringList{library});
}

QString Connection::connectionString() const
{
    return d->server.isEmpty() ? d->database : d->server + u':' + d->database;
}

void Connection::connect()
{
    if (isConnected())
        return;
    ClientLibrary &client = loadClient();
    d->client = &client;

    ParameterBlock dpb(client, Firebird::IXpbBuilder::DPB);
    // The path goes as UTF-8 whatever the system's code page, so the folder may have any name.
    dpb.add(isc_dpb_utf8_filename);
    if (!d->userName.isEmpty())
        dpb.add(isc_dpb_user_name, d->userName, "The user name");
    if (!d->password.isEmpty())
        dpb.add(isc_dpb_password, d->password, "The password");
    dpb.add(isc_dpb_lc_ctype, QStringLiteral("UTF8"), "The character set");
    if (!d->databaseTriggers)
        dpb.add(isc_dpb_no_db_triggers, 1);
    const QByteArray name = clientText(connectionString(), "The database name");

    Status status(client);
    Ref<Firebird::IAttachment> attachment(
        client.provider()->attachDatabase(&status, name.constData(), dpb.length(), dpb.buffer()));
    const std::lock_guard lock(d->attachmentMutex);
    d->attachment = std::move(attachment);
}

void Connection::close()
{
    if (!isConnected())
        return;
    for (Transaction *transaction : d->transactions)
        transaction->commit();
    for (Query *query : d->queries)
        query->unprepare();

    Ref<Firebird::IAttachment> detaching;
    {
        const std::lock_guard lock(d->attachmentMutex);
        detaching = std::move(d->attachment);
    }
    try {
        guarded([&] {
            endHandle(*d->client, detaching, [](Firebird::IAttachment *handle, Status *status) { handle->detach(status); });
        });
    } catch (const Error &error) {
        // Refused, yet still there: it stays this connection's. Gone: let go with `detaching`.
        if (!error.isConnectionLost()) {
            const std::lock_guard lock(d->attachmentMutex);
            d->attachment = std::move(detaching);
        }
        throw;
    }
}

bool Connection::isConnected() const
{
    return attachmentHandle() != nullptr;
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
    try {
        d->attachment->cancelOperation(&status, fb_cancel_raise);
    } catch (const Error &error) {
        if (!error.hasCode(isc_nothing_to_cancel))
            throw;
    }
}

Firebird::IAttachment *Connection::attachmentHandle() const
{
    const std::lock_guard lock(d->attachmentMutex);
    return d->attachment.get();
}

ClientLibrary &Connection::client() const
{
    if (!d->client)
        throw Error(QStringLiteral("The database connection has never been opened"));
    return *d->client;
}

void Connection::abandon() noexcept
{
    if (!isConnected())
        return;
    // Children first: the attachment must outlive every cursor, statement and transaction.
    for (Query *query : d->queries)
        query->unprepare();
    for (Transaction *transaction : d->transactions)
        transaction->forget();
    const std::lock_guard lock(d->attachmentMutex);
    d->attachment.reset();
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
