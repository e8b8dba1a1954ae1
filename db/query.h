#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

namespace kirve::db {

class Connection;
class Transaction;

// A statement with named client parameters (":name", see namedparams.h).
class Query {
public:
    Query(Connection &connection, Transaction &transaction);
    ~Query();
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    void setSql(const QStringList &lines);  // unprepares; lines are joined by CR LF

    void prepare();  // the server checks and prepares the statement
    bool isPrepared() const;
    // Binds every parameter of that name (case-insensitive) as a 32-bit integer, or as text sent
    // in UTF-8, which the server converts to the declared type. Throws Error for an unknown name.
    void setParameter(const QString &name, qint32 value);
    void setParameter(const QString &name, const QString &text);

    // The whole numbers that a parameter's declared type holds (a SMALLINT domain's from
    // -32768 to 32767), so that a caller can refuse a value in its own words before the server
    // refuses it in its; nullopt when the type is no whole number. Prepares first when needed.
    struct Range {
        qint64 lowest;
        qint64 highest;
    };
    std::optional<Range> parameterRange(const QString &name);

    // Executes (preparing first when needed); for a statement that returns rows, fetches the
    // first one. Starts the transaction when it is not active.
    void open();
    bool next();       // fetches the next row; false at the end
    bool eof() const;  // no current row
    int columnCount() const;
    QString columnName(int column) const;
    // Current row's value: null, qint64 for integers, QString for text.
    QVariant value(int column) const;
    void close();  // closes the cursor; the statement stays prepared

private:
    friend class Connection;
    friend class Transaction;
    void unprepare() noexcept;
    void forget() noexcept;  // the attachment went away under it
    void closeCursorIn(const Transaction *transaction) noexcept;
    void connectionGone() noexcept;
    void transactionGone(const Transaction *transaction) noexcept;

    struct Private;
    std::unique_ptr<Private> d;
};

// A name as SQL writes it to mean exactly that name: in double quotes, its own doubled.
QString quotedName(QString name);

// Who holds an attachment, from three columns of MON$ATTACHMENTS read in the current row from
// `userColumn` on (user, remote address, remote process): "user, address, program", without
// what the server left empty.
QString attachmentHolder(const Query &row, int userColumn);

}  // namespace kirve::db
