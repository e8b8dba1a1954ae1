#include "db/connectionsettings.h"

#include "db/clientplatform.h"

namespace kirve::db {

QString ConnectionSettings::connectionString() const
{
    return server.isEmpty() ? database : server + u':' + database;
}

QStringList ConnectionSettings::clientLibraryCandidates() const
{
    return clientLibrary.isEmpty() ? serverClientLibraries() : QStringList{clientLibrary};
}

}  // namespace kirve::db
