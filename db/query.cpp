#include "db/query.h"

#include "db/connection.h"
#include "db/handles.h"
#include "db/namedparams.h"
#include "db/transaction.h"

#include <cstring>
#include <optional>

namespace kirve::db {

struct Query::Private {
    Private(Connection *connection, Transaction *transaction) : connection(connection), transaction(transaction) {}

    Connection *connection;    // null once the connection is gone
    Transaction *transaction;  // null once the transaction is gone
    QStringList lines;
    PositionalSql positional;
    std::vector<std::optional<qint32>> values;  // one per "?"

    Ref<Firebird::IStatement> statement;
    Ref<Firebird::IMessageMetadata> input;  // every parameter as a 32-bit integer
    Ref<Firebird::IMessageMetadata> output;
    std::vector<unsigned char> inputMessage;
    std::vector<unsigned char> outputMessage;
    Ref<Firebird::IResultSet> cursor;
    bool hasRow = false;  // outputMessage holds the current row

    // Both are safe once the connection is gone: it let every handle go before that.
    void closeCursor() noexcept
    {
        hasRow = false;
        if (cursor)
            endHandleQuietly(connection->client(), cursor,
                             [](Firebird::IResultSet *handle, Status *status) { handle->close(status); });
    }

    void unprepare() noexcept
    {
        closeCursor();
        if (statement)
            endHandleQuietly(connection->client(), statement,
                             [](Firebird::IStatement *handle, Status *status) { handle->free(status); });
        input.reset();
        output.reset();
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
        owner().guarded([&] {
            Status status(owner().client());
            hasRow = cursor->fetchNext(&status, outputMessage.data()) == Firebird::IStatus::RESULT_OK;
        });
    }

    void describe(Status &status);
    void bindValues(Status &status);
};

// Reads the statement's parameters and columns once it is prepared.
void Query::Private::describe(Status &status)
{
    const Ref<Firebird::IMessageMetadata> declared(statement->getInputMetadata(&status));
    const unsigned count = declared->getCount(&status);
    if (count != static_cast<unsigned>(positional.names.size()))
        throw Error(QStringLiteral("The statement takes %1 parameters, its text names %2")
                        .arg(count)
                        .arg(positional.names.size()));

    // Every parameter goes as a nullable INTEGER and the server converts it to the declared
    // type: a value out of a SMALLINT's range is the server's error, never cut short here.
    // setType keeps the declared length, hence the explicit length and scale.
    const Ref<Firebird::IMetadataBuilder> builder(declared->getBuilder(&status));
    for (unsigned i = 0; i < count; ++i) {
        builder->setType(&status, i, SQL_LONG + 1);
        builder->setLength(&status, i, sizeof(qint32));
        builder->setScale(&status, i, 0);
    }
    input.reset(builder->getMetadata(&status));
    inputMessage.resize(input->getMessageLength(&status));
    output.reset(statement->getOutputMetadata(&status));
    outputMessage.resize(output->getMessageLength(&status));
}

void Query::Private::bindValues(Status &status)
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!values[i])
            throw Error(QStringLiteral("Parameter '%1' has no value").arg(positional.names[static_cast<qsizetype>(i)]));
        const unsigned index = static_cast<unsigned>(i);
        const qint32 value = *values[i];
        const qint16 notNull = 0;
        std::memcpy(inputMessage.data() + input->getOffset(&status, index), &value, sizeof value);
        std::memcpy(inputMessage.data() + input->getNullOffset(&status, index), &notNull, sizeof notNull);
    }
}

Query::Query(Connection &connection, Transaction &transaction)
    : d(std::make_unique<Private>(&connection, &transaction))
{
    if (&transaction.connection() != &connection)
        throw Error(QStringLiteral("The query's transaction belongs to another connection"));
    connection.add(this);
}

Query::~Query()
{
    if (d->connection) {
        d->unprepare();
        d->connection->remove(this);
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
    owner.guarded([&] {
        Status status(owner.client());
        const QByteArray sql = clientText(d->positional.sql, "The statement");
        d->statement.reset(owner.attachmentHandle()->prepare(&status, transaction, 0, sql.constData(), SQL_DIALECT_V6,
                                                             Firebird::IStatement::PREPARE_PREFETCH_METADATA));
        try {
            d->describe(status);
        } catch (const Error &) {
            d->unprepare();
            throw;
        }
    });
}

bool Query::isPrepared() const
{
    return static_cast<bool>(d->statement);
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
    owner.guarded([&] {
        Status status(owner.client());
        d->bindValues(status);
        if (d->statement->getFlags(&status) & Firebird::IStatement::FLAG_HAS_CURSOR) {
            d->cursor.reset(d->statement->openCursor(&status, transaction, d->input.get(), d->inputMessage.data(),
                                                     d->output.get(), 0));
            d->fetch();
        } else {
            d->statement->execute(&status, transaction, d->input.get(), d->inputMessage.data(), d->output.get(),
                                  d->outputMessage.data());
            d->hasRow = columnCount() > 0;  // a singleton result, such as EXECUTE PROCEDURE's
        }
    });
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
    return static_cast<int>(d->output->getCount(&status));
}

QString Query::columnName(int column) const
{
    if (column < 0 || column >= columnCount())
        throw Error(QStringLiteral("Column %1 out of range").arg(column));
    Status status(d->owner().client());
    return QString::fromUtf8(d->output->getAlias(&status, static_cast<unsigned>(column)));
}

QVariant Query::value(int column) const
{
    if (!d->hasRow)
        throw Error(QStringLiteral("The query has no current row"));
    if (column < 0 || column >= columnCount())
        throw Error(QStringLiteral("Column %1 out of range").arg(column));
    const unsigned index = static_cast<unsigned>(column);
    Status status(d->owner().client());
    const unsigned type = d->output->getType(&status, index) & ~1u;  // the low bit says nullable
    const int scale = d->output->getScale(&status, index);
    const unsigned length = d->output->getLength(&status, index);
    const unsigned char *field = d->outputMessage.data() + d->output->getOffset(&status, index);
    qint16 isNull = 0;
    std::memcpy(&isNull, d->outputMessage.data() + d->output->getNullOffset(&status, index), sizeof isNull);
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

void Query::unprepare() noexcept
{
    d->unprepare();
}

void Query::closeCursorIn(const Transaction *transaction) noexcept
{
    if (d->transaction == transaction)
        d->closeCursor();
}

void Query::connectionGone() noexcept
{
    d->connection = nullptr;
}

void Query::transactionGone(const Transaction *transaction) noexcept
{
    if (d->transaction == transaction)
        d->transaction = nullptr;
}

}  // namespace kirve::db
