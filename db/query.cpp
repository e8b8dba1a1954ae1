#include "db/query.h"

#include "db/clientlibrary.h"
#include "db/connection.h"
#include "db/handles.h"
#include "db/namedparams.h"
#include "db/status.h"
#include "db/transaction.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <variant>

namespace kirve::db {
namespace {

// The descriptor of a statement's parameters or columns, with room for `count` of them.
class Descriptor {
public:
    explicit Descriptor(int count = 1) { resize(count); }

    void resize(int count)
    {
        count = std::max(count, 1);
        m_memory = std::make_unique<char[]>(XSQLDA_LENGTH(count));
        get()->version = SQLDA_VERSION1;
        get()->sqln = static_cast<ISC_SHORT>(count);
    }
    XSQLDA *get() const { return reinterpret_cast<XSQLDA *>(m_memory.get()); }
    XSQLDA *operator->() const { return get(); }
    // The ones the statement has, not the room made for them.
    int count() const { return get()->sqld; }
    bool hasRoom() const { return get()->sqld <= get()->sqln; }
    XSQLVAR &at(int index) const { return get()->sqlvar[index]; }

private:
    std::unique_ptr<char[]> m_memory;
};

// A column's bytes in a fetched row: its type's size, or, for VARCHAR, its length before it.
std::size_t bufferSize(const XSQLVAR &column)
{
    const std::size_t size = static_cast<std::size_t>(column.sqllen);
    return (column.sqltype & ~1) == SQL_VARYING ? size + sizeof(ISC_USHORT) : size;
}

std::optional<Query::Range> wholeNumbersOf(const XSQLVAR &declared)
{
    if (declared.sqlscale != 0)
        return std::nullopt;
    switch (declared.sqltype & ~1) {
    case SQL_SHORT:
        return Query::Range{std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max()};
    case SQL_LONG:
        return Query::Range{std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()};
    case SQL_INT64:
        return Query::Range{std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()};
    default:
        return std::nullopt;
    }
}

// Firebird's number for UTF-8, the character set of text parameters as this layer sends them.
constexpr ISC_SHORT utf8CharacterSet = 4;

}  // namespace

struct Query::Private {
    Private(Connection *owner, Transaction *runsIn) : connection(owner), transaction(runsIn) {}

    Connection *connection;    // null once the connection is gone
    Transaction *transaction;  // null once the transaction is gone
    PositionalSql positional;
    using Value = std::variant<qint32, QByteArray>;  // a number, or text in UTF-8
    std::vector<std::optional<Value>> values;        // one per "?"

    isc_stmt_handle statement = 0;
    const ClientLibrary *statementClient = nullptr;  // the one that allocated `statement`
    int statementType = 0;                           // isc_info_sql_stmt_...
    Descriptor input;                                // each parameter as a 32-bit integer or text
    std::vector<std::optional<Range>> inputRanges;   // what each parameter's declared type holds
    std::vector<qint32> inputValues;
    std::vector<ISC_SHORT> inputNulls;
    Descriptor output;
    std::vector<char> outputBytes;  // where the columns of the current row land
    std::vector<ISC_SHORT> outputNulls;
    bool cursorOpen = false;
    bool hasRow = false;  // outputBytes holds the current row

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

    const ClientApi &api() const { return owner().client().api(); }

    // Neither needs the connection: the client that allocated the statement frees it. Once the
    // connection is gone there is nothing left to free: it let every handle go first (forget).
    void closeCursor() noexcept
    {
        hasRow = false;
        if (!cursorOpen)
            return;
        cursorOpen = false;
        freeStatement(DSQL_close);  // a failure leaves nothing to do
    }

    void unprepare() noexcept
    {
        closeCursor();
        if (statement) {
            freeStatement(DSQL_drop);
            statement = 0;
        }
    }

    void freeStatement(unsigned short option) noexcept
    {
        Status status(*statementClient);
        statementClient->api().freeStatement(status, &statement, option);
    }

    // The attachment went away: the statement is dropped whatever the server says.
    void forget() noexcept
    {
        cursorOpen = false;
        unprepare();
    }

    void fetch()
    {
        owner().guarded([&] {
            Status status(owner().client());
            const ISC_STATUS result = api().fetch(status, &statement, SQLDA_VERSION1, output.get());
            if (result != 100)  // 100: no more rows
                status.check();
            hasRow = result == 0;
        });
    }

    void describe(Status &status);
    void readStatementType(Status &status);
    void bindValues();

    void setValue(const QString &name, const Value &value)
    {
        bool found = false;
        for (qsizetype i = 0; i < positional.names.size(); ++i) {
            if (positional.names[i].compare(name, Qt::CaseInsensitive) == 0) {
                values[static_cast<std::size_t>(i)] = value;
                found = true;
            }
        }
        if (!found)
            throw Error(QStringLiteral("Parameter '%1' not found").arg(name));
    }
};

// Reads the statement's parameters and columns, and makes room for them, once it is prepared.
void Query::Private::describe(Status &status)
{
    input.resize(static_cast<int>(positional.names.size()));
    api().describeBind(status, &statement, SQLDA_VERSION1, input.get());
    status.check();
    if (input.count() != static_cast<int>(positional.names.size()))
        throw Error(QStringLiteral("The statement takes %1 parameters, its text names %2")
                        .arg(input.count())
                        .arg(positional.names.size()));
    // A number goes as a nullable INTEGER (text as CHAR, bindValues) and the server converts it to
    // the declared type: a value out of a SMALLINT's range is the server's error, never cut short.
    inputValues.assign(static_cast<std::size_t>(input.count()), 0);
    inputNulls.assign(static_cast<std::size_t>(input.count()), 0);
    inputRanges.clear();
    for (int i = 0; i < input.count(); ++i) {
        XSQLVAR &parameter = input.at(i);
        inputRanges.push_back(wholeNumbersOf(parameter));
        parameter.sqlscale = 0;  // its type and data as bindValues sets them
        parameter.sqlind = &inputNulls[static_cast<std::size_t>(i)];
    }

    if (!output.hasRoom()) {
        output.resize(output.count());
        api().describe(status, &statement, SQLDA_VERSION1, output.get());
        status.check();
    }
    // One block for the row, each column at an offset aligned for any of its types.
    std::vector<std::size_t> offsets;
    std::size_t size = 0;
    for (int i = 0; i < output.count(); ++i) {
        offsets.push_back(size);
        size += (bufferSize(output.at(i)) + 7) & ~std::size_t(7);
    }
    outputBytes.assign(size, 0);
    outputNulls.assign(static_cast<std::size_t>(output.count()), 0);
    for (int i = 0; i < output.count(); ++i) {
        output.at(i).sqldata = outputBytes.data() + offsets[static_cast<std::size_t>(i)];
        output.at(i).sqlind = &outputNulls[static_cast<std::size_t>(i)];
    }
    readStatementType(status);
}

void Query::Private::readStatementType(Status &status)
{
    const char item = isc_info_sql_stmt_type;
    QByteArray answer(16, '\0');
    api().statementInfo(status, &statement, 1, &item, short(answer.size()), answer.data());
    status.check();
    statementType = static_cast<int>(numberInAnswer(answer, item, "what kind of statement it prepared"));
}

void Query::Private::bindValues()
{
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (!values[i])
            throw Error(QStringLiteral("Parameter '%1' has no value").arg(positional.names[static_cast<qsizetype>(i)]));
        XSQLVAR &parameter = input.at(static_cast<int>(i));
        if (const auto *number = std::get_if<qint32>(&*values[i])) {
            inputValues[i] = *number;
            parameter.sqltype = SQL_LONG + 1;
            parameter.sqllen = sizeof(qint32);
            parameter.sqlsubtype = 0;
            parameter.sqldata = reinterpret_cast<ISC_SCHAR *>(&inputValues[i]);
            continue;
        }
        QByteArray &text = std::get<QByteArray>(*values[i]);
        if (text.size() > std::numeric_limits<ISC_SHORT>::max())
            throw Error(QStringLiteral("Parameter '%1' is too long").arg(positional.names[static_cast<qsizetype>(i)]));
        parameter.sqltype = SQL_TEXT + 1;
        parameter.sqllen = static_cast<ISC_SHORT>(text.size());
        parameter.sqlsubtype = utf8CharacterSet;
        parameter.sqldata = text.data();
    }
}

Query::Query(Connection &connection, Transaction &transaction) : d(std::make_unique<Private>(&connection, &transaction))
{
    if (&transaction.connection() != &connection)
        throw Error(QStringLiteral("The query's transaction belongs to another connection"));
    connection.add(this);
}

Query::~Query()
{
    d->unprepare();
    if (d->connection)
        d->connection->remove(this);
}

void Query::setSql(const QStringList &lines)
{
    d->unprepare();
    d->positional = toPositionalParameters(lines.join(QStringLiteral("\r\n")));
    d->values.assign(static_cast<std::size_t>(d->positional.names.size()), std::nullopt);
}

void Query::prepare()
{
    if (d->statement)
        return;
    Connection &owner = d->owner();
    isc_tr_handle *transaction = d->runningIn().handle();
    owner.guarded([&] {
        Status status(owner.client());
        const QByteArray sql = clientText(d->positional.sql, "The statement");
        d->api().allocateStatement(status, owner.handle(), &d->statement);
        status.check();
        d->statementClient = &owner.client();
        try {
            d->output.resize(1);
            d->api().prepare(status, transaction, &d->statement, 0, sql.constData(), SQL_DIALECT_V6, d->output.get());
            status.check();
            d->describe(status);
        } catch (const Error &) {
            d->unprepare();
            throw;
        }
    });
}

bool Query::isPrepared() const
{
    return d->statement != 0;
}

void Query::setParameter(const QString &name, qint32 value)
{
    d->setValue(name, value);
}

void Query::setParameter(const QString &name, const QString &text)
{
    d->setValue(name, clientText(text, "A parameter"));
}

std::optional<Query::Range> Query::parameterRange(const QString &name)
{
    prepare();
    for (qsizetype i = 0; i < d->positional.names.size(); ++i) {
        if (d->positional.names[i].compare(name, Qt::CaseInsensitive) == 0)
            return d->inputRanges[static_cast<std::size_t>(i)];
    }
    throw Error(QStringLiteral("Parameter '%1' not found").arg(name));
}

void Query::open()
{
    prepare();
    d->closeCursor();
    Connection &owner = d->owner();
    isc_tr_handle *transaction = d->runningIn().handle();
    owner.guarded([&] {
        d->bindValues();
        const XSQLDA *input = d->input.count() > 0 ? d->input.get() : nullptr;
        Status status(owner.client());
        switch (d->statementType) {
        case isc_info_sql_stmt_select:
        case isc_info_sql_stmt_select_for_upd:
            // Rows come through a cursor, a selectable EXECUTE BLOCK's too.
            d->api().execute(status, transaction, &d->statement, SQLDA_VERSION1, input);
            status.check();
            d->cursorOpen = true;
            d->fetch();
            break;
        case isc_info_sql_stmt_exec_procedure:
            // A singleton result, such as EXECUTE PROCEDURE's.
            d->api().executeWithOutput(status, transaction, &d->statement, SQLDA_VERSION1, input, d->output.get());
            status.check();
            d->hasRow = d->output.count() > 0;
            break;
        default:
            d->api().execute(status, transaction, &d->statement, SQLDA_VERSION1, input);
            status.check();
            break;
        }
    });
}

bool Query::next()
{
    if (!d->cursorOpen || !d->hasRow) {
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
    return d->statement ? d->output.count() : 0;
}

QString Query::columnName(int column) const
{
    if (column < 0 || column >= columnCount())
        throw Error(QStringLiteral("Column %1 out of range").arg(column));
    const XSQLVAR &variable = d->output.at(column);
    return fromClientText(QByteArray(variable.aliasname, variable.aliasname_length));
}

QVariant Query::value(int column) const
{
    if (!d->hasRow)
        throw Error(QStringLiteral("The query has no current row"));
    if (column < 0 || column >= columnCount())
        throw Error(QStringLiteral("Column %1 out of range").arg(column));
    const XSQLVAR &variable = d->output.at(column);
    const int type = variable.sqltype & ~1;  // the low bit says nullable
    if ((variable.sqltype & 1) && *variable.sqlind < 0)
        return {};

    const char *field = variable.sqldata;
    const auto read = [field](auto zero) {
        std::memcpy(&zero, field, sizeof zero);
        return static_cast<qint64>(zero);
    };
    switch (type) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        if (variable.sqlscale != 0)
            break;
        return type == SQL_SHORT ? read(qint16{}) : type == SQL_LONG ? read(qint32{}) : read(qint64{});
    case SQL_DOUBLE: {
        // Firebird 2.5 gives a dialect 1 database's 64-bit counts as double precision: read as
        // the whole number it holds, exactly (up to 2^53), and refused otherwise.
        double number = 0;
        std::memcpy(&number, field, sizeof number);
        constexpr double exactLimit = 9007199254740992.0;  // 2^53
        if (variable.sqlscale != 0 || std::trunc(number) != number || std::fabs(number) > exactLimit)
            break;
        return static_cast<qint64>(number);
    }
    case SQL_VARYING: {
        ISC_USHORT size = 0;
        std::memcpy(&size, field, sizeof size);
        return fromClientText(QByteArray(field + sizeof size, size));
    }
    case SQL_TEXT: {
        // CHAR comes padded with blanks to its full length.
        qsizetype size = variable.sqllen;
        while (size > 0 && field[size - 1] == ' ')
            --size;
        return fromClientText(QByteArray(field, size));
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

void Query::forget() noexcept
{
    d->forget();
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

QString quotedName(QString name)
{
    return u'"' + name.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QString attachmentHolder(const Query &row, int userColumn)
{
    QStringList whose{row.value(userColumn).toString()};
    for (int column : {userColumn + 1, userColumn + 2}) {
        if (!row.value(column).toString().isEmpty())
            whose << row.value(column).toString();
    }
    return whose.join(QStringLiteral(", "));
}

}  // namespace kirve::db
