#pragma once

// Changes to a database's header made through its service manager, as gfix makes them: its
// shutdown and its access mode. `login` names the server (none: this process's engine), the user
// and the client's settings; `database` the file as that server opens it. Each throws Error when
// the server refuses.

#include <QString>

namespace kirve::db {

class ClientLibrary;
struct ConnectionSettings;

// New attachments refused but one, of SYSDBA or the owner; refused altogether, and nobody forced
// out, while any other attachment is open.
void shutDownToOneAttachment(ClientLibrary &client, const ConnectionSettings &login, const QString &database);
void bringOnline(ClientLibrary &client, const ConnectionSettings &login, const QString &database);
// Needs the database to itself.
enum class AccessMode { ReadWrite, ReadOnly };
void setAccessMode(ClientLibrary &client, const ConnectionSettings &login, const QString &database, AccessMode mode);

}  // namespace kirve::db
