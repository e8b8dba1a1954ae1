// kirve-tables: the tables of each kind, in the order the purge deletes from them, one a line as
// "KIND TABLE" (balances CDTK), for scripts/make-sample-db: the sample databases hold the tables
// the program purges, named in one place, purge/categories.cpp. Not installed.
#include "purge/categories.h"

#include <cstdio>

int main()
{
    for (const kirve::purge::CategoryInfo &info : kirve::purge::categories()) {
        for (const kirve::purge::PurgeStatement &statement : info.statements)
            std::printf("%s %s\n", info.keyword, statement.table);
    }
    return 0;
}
