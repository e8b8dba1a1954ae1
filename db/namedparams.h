#pragma once

#include <QString>
#include <QStringList>

namespace kirve::db {

// The client library knows positional "?" parameters only. This turns client-side ":name"
// parameters into "?", skipping string literals, quoted identifiers and comments. In an
// EXECUTE BLOCK only the input parameter list before AS is translated: ":name" in the body
// is a PSQL variable and must reach the server as written.
struct PositionalSql {
    QString sql;
    QStringList names;  // one per "?", in order, as written; empty for a "?" written as such
};

PositionalSql toPositionalParameters(const QString &sql);

}  // namespace kirve::db
