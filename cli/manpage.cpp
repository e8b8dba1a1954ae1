// kirve-manpage: writes kirve-purge's manual page from its template, with the exit statuses of
// exitstatus.h in place of the template's line "@EXIT_STATUS@". Run by the build.
#include "cli/exitstatus.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// Text as groff prints it: a hyphen is a minus sign, and a line never opens with a control dot.
std::string groffText(const std::string &text)
{
    std::string escaped;
    for (char c : text) {
        if (c == '-')
            escaped += "\\-";
        else
            escaped += c;
    }
    return (escaped.starts_with('.') || escaped.starts_with('\'')) ? "\\&" + escaped : escaped;
}

}  // namespace

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::cerr << "usage: kirve-manpage TEMPLATE OUTPUT\n";
        return kirve::cli::UsageFailed;
    }
    std::ifstream in(argv[1]);
    std::ostringstream page;
    bool replaced = false;
    for (std::string line; std::getline(in, line);) {
        if (line != "@EXIT_STATUS@") {
            page << line << '\n';
            continue;
        }
        for (const kirve::cli::ExitStatusMeaning &each : kirve::cli::exitStatusMeanings)
            page << ".TP\n.B " << int(each.status) << '\n' << groffText(each.meaning) << '\n';
        replaced = true;
    }
    if (!in.eof() || !replaced) {
        std::cerr << "kirve-manpage: cannot read " << argv[1] << " or it has no @EXIT_STATUS@ line\n";
        return kirve::cli::DatabaseFailed;
    }
    std::ofstream out(argv[2]);
    out << page.str();
    return out.good() ? kirve::cli::Done : kirve::cli::DatabaseFailed;
}
