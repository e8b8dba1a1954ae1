#pragma once

#include <QString>

namespace kirve::os {

// Whether `host` is written as an address of this machine's loopback: IPv4 127/8 in any form
// the system's own address parser takes ("127.0.0.1", "127.1", "0x7f.1"), 0.0.0.0, IPv6 ::1,
// or an IPv4 loopback mapped into IPv6. A name is not an address: false.
bool isLoopbackAddress(const QString &host);

}  // namespace kirve::os
