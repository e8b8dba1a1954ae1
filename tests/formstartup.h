#pragma once

// How tst_kirveform starts the window. Its cases need the window as start-up leaves it: the year
// shown, ready for input. Where the tests have Firebird, start-up itself runs, on a sample
// database (formstartup-firebird.cpp); on Windows, where no Firebird client is to be had for the
// tests, the window goes without start-up's attach (formstartup-nofirebird.cpp). Start-up's own
// outcomes are tst_windowdatabase's.

#include <QString>

namespace kirve {
class KirveForm;
}

namespace kirve::test {

// Makes `folder` the accounting folder that start-up looks in, the current folder, with its
// database where there is Firebird. Empty, or what went wrong.
QString enterAccountingFolder(const QString &folder);

// Start-up as the program runs it; without Firebird, the year it shows.
void startUp(KirveForm &form);

}  // namespace kirve::test
