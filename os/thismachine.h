#pragma once

#include <QString>

namespace kirve::os {

// Whether a server address ("host", "host/port", "[IPv6 address]/port") names this machine: a
// loopback address in any spelling, "localhost" or this host's name. Names are not looked up.
bool isThisMachine(const QString &server);

}  // namespace kirve::os
