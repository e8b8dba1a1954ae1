#include "db/firebird.h"

#include "db/clientlibrary.h"
#include "db/namedparams.h"

#include <firebird/Interface.h>

#include <QMap>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>

namespace kirve::db {

Error::Error(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

QString Error::message() const
{
    return QString::fromStdString(what());
}

// One client status for a sequence of calls. Each call clears it, so its text is taken
// right after the call that failed.
class Status {
public:
    explicit Status(const ClientLibrary &client)
        : m_util(client.util()), m_status(client.master()->getStatus()), m_wrapper(m_status)
    {
    }
    ~Status() { m_status->dispose(); }
    Status(const Status &) = delete;
    Status &operator=(const Status &) = delete;

    Firebird::CheckStatusWrapper *get() { return &m_wrapper; }
    bool failed() const { return (m_wrapper.getState() & Firebird::IStatus::STATE_ERRORS) != 0; }

    QString text() const
    {
        char buffer[8192];
        const unsigned length = m_util->formatStatus(buffer, sizeof buffer, m_status);
        return QString::fromUtf8(buffer, std::min<qsizetype>(length, sizeof buffer - 1)).trimmed();
    }

    bool hasCode(ISC_STATUS code) const
    {
        const intptr_t *item = m_wrapper.getErrors();
        while (*item != isc_arg_end) {
            if (item[0] == isc_arg_gds && item[1] == code)
                return true;
            item += item[0] == isc_arg_cstring ? 3 : 2;  // a counted string takes two slots
        }
        return false;
    }

    // The attachment is gone for good: the server went away or shut the attachment down.
    bool connectionLost() const
    {
        return std::ranges::any_of(
            std::initializer_list<ISC_STATUS>{isc_network_error, isc_net_read_err, isc_net_write_err,
                                              isc_lost_db_connection, isc_conn_lost, isc_att_shutdown},
            [this](ISC_STATUS code) { return hasCode(code); });
    }

    void check()
    {
        if (failed())
            throw Error(text());
    }

private:
    Firebird::IUtil *m_util;
    Firebird::IStatus *m_status;
    Firebird::CheckStatusWrapper m_wrapper;
};

namespace {

// A parameter block being built; disposed whatever happens.
class ParameterBlock {
public:
    ParameterBlock(const ClientLibrary &client, Status &status, unsigned kind)
        : m_status(status), m_builder(client.util()->getXpbBuilder(status.get(), kind, nullptr, 0))
    {
        m_status.check();
    }
    ~ParameterBlock() { m_builder->dispose(); }
    ParameterBlock(const ParameterBlock &) = delete;
    ParameterBlock &operator=(const ParameterBlock &) = delete;

    void addTag(unsigned char tag)
    {
        m_builder->insertTag(m_status.get(), tag);
        m_status.check();
    }
    void addString(unsigned char tag, const QString &value)
    {
        m_builder->insertString(m_status.get(), tag, value.toUtf8().constData());
        m_status.check();
    }
    void addInt(unsigned char tag, int value)
    {
        m_builder->insertInt(m_status.get(), tag, value);
        m_status.check();
    }
    unsigned length()
    {
        const unsigned result = m_builder->getBufferLength(m_status.get());
        m_status.check();
        return result;
    }
    const unsigned char *buffer()
    {
        const unsigned char *result = m_builder->getBuffer(m_status.get());
        m_status.check();
        return result;
    }

private:
    Status &m_status;
    Firebird::IXpbBuilder *m_builder;
};

// commit, rollback, close, free and detach release the interface when they succeed. When
// they fail it is still ours: release() lets it go without another call to the server.
template <typename Handle, typename Ending>
void endOrRelease(const ClientLibrary &client, Handle *&handle, Ending end) noexcept
{
    if (!handle)
        return;
    Status status(client);
    end(handle, status.get());
    if (status.failed())
        handle->release();
    handle = nullptr;
}

// Holds a reference the client handed out, for as long as it is needed here.
struct ReleaseReference {
    template <typename Interface>
    void operator()(Interface *handle) const noexcept
    {
        handle->release();
    }
};
template <typename Interface>
using Reference = std::unique_ptr<Interface, ReleaseReference>;

template <typename Interface>
void releaseAndClear(Interface *&handle) noexcept
{
    if (handle)
        handle->release();
    handle = nullptr;
}

}  // namespace

struct Connection::Private {
    QString server;
    QString database;
    QString userName;
    QString password;
    QMap<QString, QString> options;  // by lower-case name
    ClientLibrary *client = nullptr;  // of the latest attach; libraries stay loaded
    std::atomic<Firebird::IAttachment *> attachment = nullptr;
    std::vector<Query *> queries;
};

struct Transaction::Private {
    explicit Private(Connection *connection) : connection(connection) {}

    Connection *connection;  // null once the connection is gone
    Firebird::ITransaction *handle = nullptr;
    bool readOnly = false;
    unsigned lockTimeout = lockTimeoutSeconds;
};

struct Query::Private {
    Private(Connection *connection, Transaction *transaction) : connection(connection), transaction(transaction) {}

    Connection *connection;    // null once the connection is gone
    Transaction *transaction;  // null once the transaction is gone
    QStringList lines;
    PositionalSql positional;
    std::vector<std::optional<qint32>> values;  // one per "?"

    Firebird::IStatement *statement = nullptr;
    Firebird::IMessageMetadata *input = nullptr;  // every parameter as a 32-bit integer
    Firebird::IMessageMetadata *output = nullptr;
    std::vector<unsigned char> inputMessage;
    std::vector<unsigned char> outputMessage;
    Firebird::IResultSet *cursor = nullptr;
    bool hasRow = false;  // outputMessage holds the current row

    // Both are safe once the connection is gone: it let every handle go before that.
    void closeCursor() noexcept
    {
        hasRow = false;
        if (cursor)
            endOrRelease(connection->client(), cursor,
                         [](Firebird::IResultSet *handle, Firebird::CheckStatusWrapper *status) { handle->close(status); });
    }

    void unprepare() noexcept
    {
        closeCursor();
        if (statement)
            endOrRelease(connection->client(), statement,
                         [](Firebird::IStatement *handle, Firebird::CheckStatusWrapper *status) { handle->free(status); });
        releaseAndClear(input);
        releaseAndClear(output);
        inputMessage.clear();
        outputMessage.clear();
    }

    Connection &owner() const
    {
        if (!connection)
            throw Error(QStringLiteral("The query's connection no longer exists"));
        return *connection;
    }

    Transaction &runningIn() const
    {
        if (!transaction)
            throw Error(QStringLiteral("The query's transaction no longer exists"));
        return *transaction;
    }

    void fetch()
    {
        Status status(owner().client());
        const int result = cursor->fetchNext(status.get(), outputMessage.data());
        if (status.failed())
            owner().fail(status);
        hasRow = result == Firebird::IStatus::RESULT_OK;
    }
};

// ---- Connection ----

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
    for (Transaction *transaction : m_transactions)
        transaction->d->connection = nullptr;
    for (Query *query : d->queries)
        query->d->connection = nullptr;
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

QString Connection::connectionString() const
{
    return d->server.isEmpty() ? d->database : d->server + u':' + d->database;
}

void Connection::connect()
{
    if (isConnected())
        return;
    const QString library = option(QStringLiteral("ClientLibrary"));
    ClientLibrary &client = ClientLibrary::load(library.isEmpty() ? serverClientLibraries() : QStringList{library});
    d->client = &client;

    Status status(client);
    ParameterBlock dpb(client, status, Firebird::IXpbBuilder::DPB);
    // The path goes as UTF-8 whatever the system's code page, so the folder may have any name.
    dpb.addTag(isc_dpb_utf8_filename);
    if (!d->userName.isEmpty())
        dpb.addString(isc_dpb_user_name, d->userName);
    if (!d->password.isEmpty())
        dpb.addString(isc_dpb_password, d->password);
    dpb.addString(isc_dpb_lc_ctype, QStringLiteral("UTF8"));
    const unsigned length = dpb.length();
    const unsigned char *buffer = dpb.buffer();

    Firebird::IAttachment *attachment =
        client.provider()->attachDatabase(status.get(), connectionString().toUtf8().constData(), length, buffer);
    status.check();
    d->attachment = attachment;
}

void Connection::close()
{
    Firebird::IAttachment *attachment = d->attachment;
    if (!attachment)
        return;
    for (Transaction *transaction : m_transactions)
        transaction->commit();
    for (Query *query : d->queries)
        query->d->unprepare();

    Status status(*d->client);
    attachment->detach(status.get());
    if (status.failed())
        fail(status);
    d->attachment = nullptr;
}

bool Connection::isConnected() const
{
    return d->attachment != nullptr;
}

int Connection::transactionCount() const
{
    return static_cast<int>(m_transactions.size());
}

Transaction &Connection::transaction(int index) const
{
    if (index < 0 || index >= transactionCount())
        throw Error(QStringLiteral("Transaction index %1 out of range").arg(index));
    return *m_transactions[static_cast<std::size_t>(index)];
}

void Connection::cancelOperation()
{
    Firebird::IAttachment *attachment = d->attachment;
    if (!attachment)
        return;
    Status status(*d->client);
    attachment->cancelOperation(status.get(), fb_cancel_raise);
    if (status.failed() && !status.hasCode(isc_nothing_to_cancel))
        throw Error(status.text());
}

Firebird::IAttachment *Connection::attachmentHandle() const
{
    return d->attachment;
}

ClientLibrary &Connection::client() const
{
    if (!d->client)
        throw Error(QStringLiteral("The database connection has never been opened"));
    return *d->client;
}

void Connection::fail(const Status &status)
{
    const QString text = status.text();
    if (status.connectionLost())
        abandon();
    throw Error(text);
}

void Connection::abandon() noexcept
{
    Firebird::IAttachment *attachment = d->attachment.exchange(nullptr);
    if (!attachment)
        return;
    // Children first: the attachment must outlive every cursor, statement and transaction.
    for (Query *query : d->queries)
        query->d->unprepare();
    for (Transaction *transaction : m_transactions)
        transaction->forget();
    attachment->release();
}

// ---- Transaction ----

Transaction::Transaction(Connection &connection)
    : d(std::make_unique<Private>(&connection))
{
    connection.m_transactions.push_back(this);
}

Transaction::~Transaction()
{
    if (d->handle) {
        closeCursors();
        endOrRelease(d->connection->client(), d->handle,
                     [](Firebird::ITransaction *handle, Firebird::CheckStatusWrapper *status) { handle->rollback(status); });
    }
    if (Connection *connection = d->connection) {
        std::erase(connection->m_transactions, this);
        for (Query *query : connection->d->queries) {
            if (query->d->transaction == this)
                query->d->transaction = nullptr;
        }
    }
}

void Transaction::setReadOnly(bool readOnly)
{
    d->readOnly = readOnly;
}

void Transaction::setLockTimeout(unsigned seconds)
{
    d->lockTimeout = seconds;
}

bool Transaction::isActive() const
{
    return d->handle != nullptr;
}

void Transaction::start()
{
    if (d->handle)
        return;
    Connection &owner = connection();
    Firebird::IAttachment *attachment = owner.attachmentHandle();
    if (!attachment)
        throw Error(QStringLiteral("The database connection is not open"));

    Status status(owner.client());
    ParameterBlock tpb(owner.client(), status, Firebird::IXpbBuilder::TPB);
    tpb.addTag(isc_tpb_read_committed);
    tpb.addTag(isc_tpb_rec_version);
    tpb.addTag(isc_tpb_wait);
    tpb.addInt(isc_tpb_lock_timeout, static_cast<int>(d->lockTimeout));
    tpb.addTag(d->readOnly ? isc_tpb_read : isc_tpb_write);
    const unsigned length = tpb.length();
    const unsigned char *buffer = tpb.buffer();

    Firebird::ITransaction *handle = attachment->startTransaction(status.get(), length, buffer);
    if (status.failed())
        owner.fail(status);
    d->handle = handle;
}

void Transaction::commit()
{
    if (!d->handle)
        return;
    Connection &owner = *d->connection;
    closeCursors();
    Status status(owner.client());
    d->handle->commit(status.get());
    if (status.failed())
        owner.fail(status);
    d->handle = nullptr;
}

void Transaction::rollback()
{
    if (!d->handle)
        return;
    Connection &owner = *d->connection;
    closeCursors();
    Status status(owner.client());
    d->handle->rollback(status.get());
    if (status.failed())
        owner.fail(status);
    d->handle = nullptr;
}

void Transaction::closeCursors() noexcept
{
    for (Query *query : d->connection->d->queries) {
        if (query->d->transaction == this)
            query->d->closeCursor();
    }
}

Connection &Transaction::connection() const
{
    if (!d->connection)
        throw Error(QStringLiteral("The transaction's connection no longer exists"));
    return *d->connection;
}

Firebird::ITransaction *Transaction::handle()
{
    start();
    return d->handle;
}

void Transaction::forget() noexcept
{
    releaseAndClear(d->handle);
}

// ---- Query ----

Query::Query(Connection &connection, Transaction &transaction)
    : d(std::make_unique<Private>(&connection, &transaction))
{
    if (&transaction.connection() != &connection)
        throw Error(QStringLiteral("The query's transaction belongs to another connection"));
    connection.d->queries.push_back(this);
}

Query::~Query()
{
    if (d->connection) {
        d->unprepare();
        std::erase(d->connection->d->queries, this);
    }
}

void Query::setSql(const QStringList &lines)
{
    d->unprepare();
    d->lines = lines;
    d->positional = toPositionalParameters(lines.join(QStringLiteral("\r\n")));
    d->values.assign(static_cast<std::size_t>(d->positional.names.size()), std::nullopt);
}

QStringList Query::sql() const
{
    return d->lines;
}

void Query::prepare()
{
    if (d->statement)
        return;
    Connection &owner = d->owner();
    Firebird::ITransaction *transaction = d->runningIn().handle();
    Status status(owner.client());
    const auto check = [&] {
        if (status.failed())
            owner.fail(status);
    };

    d->statement = owner.attachmentHandle()->prepare(status.get(), transaction, 0,
                                                     d->positional.sql.toUtf8().constData(), SQL_DIALECT_V6,
                                                     Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    check();
    try {
        const Reference<Firebird::IMessageMetadata> declared(d->statement->getInputMetadata(status.get()));
        check();
        const unsigned count = declared->getCount(status.get());
        check();
        if (count != static_cast<unsigned>(d->positional.names.size()))
            throw Error(QStringLiteral("The statement takes %1 parameters, its text names %2")
                            .arg(count)
                            .arg(d->positional.names.size()));

        // Every parameter goes as a nullable INTEGER and the server converts it to the declared
        // type: a value out of a SMALLINT's range is the server's error, never cut short here.
        // setType keeps the declared length, hence the explicit length and scale.
        const Reference<Firebird::IMetadataBuilder> builder(declared->getBuilder(status.get()));
        check();
        for (unsigned i = 0; i < count; ++i) {
            builder->setType(status.get(), i, SQL_LONG + 1);
            check();
            builder->setLength(status.get(), i, sizeof(qint32));
            check();
            builder->setScale(status.get(), i, 0);
            check();
        }
        d->input = builder->getMetadata(status.get());
        check();
        d->inputMessage.resize(d->input->getMessageLength(status.get()));
        check();
        d->output = d->statement->getOutputMetadata(status.get());
        check();
        d->outputMessage.resize(d->output->getMessageLength(status.get()));
        check();
    } catch (const Error &) {
        d->unprepare();
        throw;
    }
}

bool Query::isPrepared() const
{
    return d->statement != nullptr;
}

void Query::setParameter(const QString &name, qint32 value)
{
    bool found = false;
    for (qsizetype i = 0; i < d->positional.names.size(); ++i) {
        if (d->positional.names[i].compare(name, Qt::CaseInsensitive) == 0) {
            d->values[static_cast<std::size_t>(i)] = value;
            found = true;
        }
    }
    if (!found)
        throw Error(QStringLiteral("Parameter '%1' not found").arg(name));
}

void Query::open()
{
    prepare();
    d->closeCursor();
    Connection &owner = d->owner();
    Firebird::ITransaction *transaction = d->runningIn().handle();
    Status status(owner.client());
    const auto check = [&] {
        if (status.failed())
            owner.fail(status);
    };

    for (std::size_t i = 0; i < d->values.size(); ++i) {
        if (!d->values[i])
            throw Error(QStringLiteral("Parameter '%1' has no value").arg(d->positional.names[static_cast<qsizetype>(i)]));
        const unsigned index = static_cast<unsigned>(i);
        const unsigned offset = d->input->getOffset(status.get(), index);
        check();
        const unsigned nullOffset = d->input->getNullOffset(status.get(), index);
        check();
        const qint32 value = *d->values[i];
        const qint16 notNull = 0;
        std::memcpy(d->inputMessage.data() + offset, &value, sizeof value);
        std::memcpy(d->inputMessage.data() + nullOffset, &notNull, sizeof notNull);
    }

    const unsigned flags = d->statement->getFlags(status.get());
    check();
    if (flags & Firebird::IStatement::FLAG_HAS_CURSOR) {
        d->cursor = d->statement->openCursor(status.get(), transaction, d->input, d->inputMessage.data(),
                                             d->output, 0);
        check();
        d->fetch();
    } else {
        d->statement->execute(status.get(), transaction, d->input, d->inputMessage.data(), d->output,
                              d->outputMessage.data());
        check();
        d->hasRow = columnCount() > 0;  // a singleton result, such as EXECUTE PROCEDURE's
    }
}

bool Query::next()
{
    if (!d->cursor || !d->hasRow) {
        d->hasRow = false;
        return false;
    }
    d->fetch();
    return d->hasRow;
}

bool Query::eof() const
{
    return !d->hasRow;
}

int Query::columnCount() const
{
    if (!d->output)
        return 0;
    Status status(d->owner().client());
    const unsigned count = d->output->getCount(status.get());
    status.check();
    return static_cast<int>(count);
}

QString Query::columnName(int column) const
{
    if (column < 0 || column >= columnCount())
        throw Error(QStringLiteral("Column %1 out of range").arg(column));
    Status status(d->owner().client());
    const char *alias = d->output->getAlias(status.get(), static_cast<unsigned>(column));
    status.check();
    return QString::fromUtf8(alias);
}

QVariant Query::value(int column) const
{
    if (!d->hasRow)
        throw Error(QStringLiteral("The query has no current row"));
    if (column < 0 || column >= columnCount())
        throw Error(QStringLiteral("Column %1 out of range").arg(column));
    const unsigned index = static_cast<unsigned>(column);
    Status status(d->owner().client());
    const unsigned type = d->output->getType(status.get(), index) & ~1u;  // the low bit says nullable
    const int scale = d->output->getScale(status.get(), index);
    const unsigned length = d->output->getLength(status.get(), index);
    const unsigned offset = d->output->getOffset(status.get(), index);
    const unsigned nullOffset = d->output->getNullOffset(status.get(), index);
    status.check();

    const unsigned char *field = d->outputMessage.data() + offset;
    qint16 isNull = 0;
    std::memcpy(&isNull, d->outputMessage.data() + nullOffset, sizeof isNull);
    if (isNull)
        return {};

    const auto read = [field](auto zero) {
        std::memcpy(&zero, field, sizeof zero);
        return static_cast<qint64>(zero);
    };
    switch (type) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        if (scale != 0)
            break;
        return type == SQL_SHORT ? read(qint16{}) : type == SQL_LONG ? read(qint32{}) : read(qint64{});
    case SQL_VARYING: {
        quint16 size = 0;
        std::memcpy(&size, field, sizeof size);
        return QString::fromUtf8(reinterpret_cast<const char *>(field) + sizeof size, size);
    }
    case SQL_TEXT: {
        // CHAR comes padded with blanks to its full length.
        qsizetype size = length;
        while (size > 0 && field[size - 1] == ' ')
            --size;
        return QString::fromUtf8(reinterpret_cast<const char *>(field), size);
    }
    default:
        break;
    }
    throw Error(QStringLiteral("Column %1 has a type this program does not read").arg(columnName(column)));
}

void Query::close()
{
    d->closeCursor();
}

}  // namespace kirve::db
