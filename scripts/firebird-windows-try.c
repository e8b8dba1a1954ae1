/* A small Windows program that tries a Firebird 2.5 client library or embedded engine built by
 * scripts/build-firebird-windows: it loads the library by the name or path given (LoadLibrary,
 * as kirve-purge does), attaches to a database, runs each statement given in one transaction,
 * prints what a select returns (one line a row, its columns as text, separated by "|"), commits
 * and detaches:
 *   firebird-windows-try [-c CHARSET] LIBRARY DATABASE [STATEMENT...]
 * The user and password are taken from ISC_USER and ISC_PASSWORD (SYSDBA and none unless set);
 * -c names the connection's character set (lc_ctype), NONE unless given.
 * Built with MinGW-w64 against the Linux build's include/ibase.h:
 *   x86_64-w64-mingw32-gcc -I<linux tree>/include -o try.exe scripts/firebird-windows-try.c
 * It exits 0 when everything succeeded, 1 with Firebird's message on standard error otherwise. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <ibase.h>

/* Resolves the Firebird client functions by name at run time, so the program itself needs no
   import library for them. These typedefs give the looked-up addresses their signatures and
   calling convention. The module handle and the message function are shared through statics, and
   main has to set both before the helpers that read them are used. Control then runs straight
   through main: load, look up, attach, start one transaction, run the statements in turn, commit,
   detach. An error leaves main before the commit. */
typedef ISC_STATUS(ISC_EXPORT *attach_f)(ISC_STATUS *, short, const ISC_SCHAR *, isc_db_handle *,
                                         short, const ISC_SCHAR *);
typedef ISC_STATUS(ISC_EXPORT *detach_f)(ISC_STATUS *, isc_db_handle *);
typedef ISC_STATUS(ISC_EXPORT *start_f)(ISC_STATUS *, isc_tr_handle *, short, ...);
typedef ISC_STATUS(ISC_EXPORT *end_f)(ISC_STATUS *, isc_tr_handle *);
typedef ISC_STATUS(ISC_EXPORT *allocate_f)(ISC_STATUS *, isc_db_handle *, isc_stmt_handle *);
typedef ISC_STATUS(ISC_EXPORT *prepare_f)(ISC_STATUS *, isc_tr_handle *, isc_stmt_handle *,
                                          unsigned short, const ISC_SCHAR *, unsigned short,
                                          XSQLDA *);
typedef ISC_STATUS(ISC_EXPORT *execute_f)(ISC_STATUS *, isc_tr_handle *, isc_stmt_handle *,
                                          unsigned short, const XSQLDA *);
typedef ISC_STATUS(ISC_EXPORT *fetch_f)(ISC_STATUS *, isc_stmt_handle *, unsigned short,
                                        const XSQLDA *);
typedef ISC_STATUS(ISC_EXPORT *free_f)(ISC_STATUS *, isc_stmt_handle *, unsigned short);
typedef ISC_LONG(ISC_EXPORT *interprete_f)(ISC_SCHAR *, unsigned int, const ISC_STATUS **);

/* Set by main ahead of the first database call, because failed() calls through it. */
static interprete_f interprete;

static HMODULE library;

/* Looks the name up in the loaded library and ends the process when it is absent, so callers can
   cast and use the result without checking for null. */
static void *entry(const char *name)
{
    void *address = (void *)GetProcAddress(library, name);
    if (!address) {
        fprintf(stderr, "firebird-windows-try: the library has no %s\n", name);
        exit(1);
    }
    return address;
}

/* Prints the messages held in a status vector. Each fb_interpret call writes one message and moves
   `vector` on to the next, returning 0 when none is left, hence the copy of the pointer. The
   result is 1 so that main can return it directly as the exit code. */
static int failed(const char *what, const ISC_STATUS *status)
{
    char text[1024];
    const ISC_STATUS *vector = status;
    fprintf(stderr, "firebird-windows-try: %s failed:\n", what);
    while (interprete(text, sizeof text, &vector) > 0)
        fprintf(stderr, "  %s\n", text);
    return 1;
}

/* Limits of the output area: the number of select columns accepted, and the bytes of text given to
   each. */
enum { columns = 16, column_size = 256 };

int main(int argc, char **argv)
{
    ISC_STATUS status[20];
    /* The API expects database, transaction and statement handles to be zero before the call that
       fills them in. */
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    char dpb[512];
    short dpb_length = 0;
    const char *user = getenv("ISC_USER"), *password = getenv("ISC_PASSWORD"), *charset = NULL;
    int i;

    if (argc >= 3 && strcmp(argv[1], "-c") == 0) {
        charset = argv[2];
        /* Shifts the arguments so the positions below hold with or without the option: for `-c
           UTF8 LIB DB STMT`, argc goes from 6 to 4 and argv[1] is LIB, argv[2] DB, argv[3] STMT. */
        argv += 2;
        argc -= 2;
    }
    if (argc < 3) {
        fprintf(stderr, "usage: firebird-windows-try [-c CHARSET] LIBRARY DATABASE [STATEMENT...]\n");
        /* Wrong usage has its own exit code, distinct from the 1 of a failed run. */
        return 2;
    }
    library = LoadLibraryA(argv[1]);
    if (!library) {
        fprintf(stderr, "firebird-windows-try: cannot load %s (error %lu)\n", argv[1],
                (unsigned long)GetLastError());
        return 1;
    }
    {
        char path[MAX_PATH];
        /* Shows which file the loader really picked, since a bare name is looked up along the
           Windows search path. */
        GetModuleFileNameA(library, path, sizeof path);
        printf("loaded %s\n", path);
    }
    interprete = (interprete_f)entry("fb_interpret");
    attach_f attach = (attach_f)entry("isc_attach_database");
    detach_f detach = (detach_f)entry("isc_detach_database");
    start_f start = (start_f)entry("isc_start_transaction");
    end_f commit = (end_f)entry("isc_commit_transaction");
    allocate_f allocate = (allocate_f)entry("isc_dsql_allocate_statement");
    prepare_f prepare = (prepare_f)entry("isc_dsql_prepare");
    execute_f execute = (execute_f)entry("isc_dsql_execute");
    fetch_f fetch = (fetch_f)entry("isc_dsql_fetch");
    free_f free_statement = (free_f)entry("isc_dsql_free_statement");

    if (!user)
        user = "SYSDBA";
    /* The parameter block is a version byte followed by items, each a tag byte, a length byte and
       the bytes without a terminating null. With SYSDBA alone it is 1 + 1 + 1 + 6 = 9 bytes. */
    dpb[dpb_length++] = isc_dpb_version1;
    dpb[dpb_length++] = isc_dpb_user_name;
    dpb[dpb_length++] = (char)strlen(user);
    memcpy(dpb + dpb_length, user, strlen(user));
    dpb_length += (short)strlen(user);
    if (password) {
        dpb[dpb_length++] = isc_dpb_password;
        dpb[dpb_length++] = (char)strlen(password);
        memcpy(dpb + dpb_length, password, strlen(password));
        dpb_length += (short)strlen(password);
    }
    if (charset) {
        dpb[dpb_length++] = isc_dpb_lc_ctype;
        dpb[dpb_length++] = (char)strlen(charset);
        memcpy(dpb + dpb_length, charset, strlen(charset));
        dpb_length += (short)strlen(charset);
    }
    if (attach(status, 0, argv[2], &db, dpb_length, dpb))
        return failed("attach", status);
    printf("attached %s\n", argv[2]);
    /* One database, with an empty parameter buffer: the transaction gets Firebird's default
       options. */
    if (start(status, &tr, 1, &db, 0, NULL))
        return failed("start transaction", status);

    for (i = 3; i < argc; i++) {
        isc_stmt_handle stmt = 0;
        XSQLDA *out = (XSQLDA *)calloc(1, XSQLDA_LENGTH(columns));
        /* Two bytes more than the text, for the length that precedes a varying value. */
        char data[columns][column_size + 2];
        short nulls[columns];
        long rows = 0;
        int c;
        out->version = SQLDA_VERSION1;
        /* Tells the library how many column entries were allocated; prepare describes no more than
           these. */
        out->sqln = columns;
        if (allocate(status, &db, &stmt))
            return failed("allocate", status);
        /* Length 0 means the statement is null-terminated, and 3 is the SQL dialect. The same call
           describes the output columns in `out`. */
        if (prepare(status, &tr, &stmt, 0, argv[i], 3, out))
            return failed(argv[i], status);
        /* sqld is the number of columns the statement really has, even when it exceeds sqln, so
           this test keeps the loops below within the arrays. */
        if (out->sqld > columns) {
            fprintf(stderr, "firebird-windows-try: more than %d columns\n", columns);
            return 1;
        }
        /* Every column comes as text: the server converts. */
        for (c = 0; c < out->sqld; c++) {
            /* The odd type code marks the column as nullable, so that a null is reported through
               sqlind. */
            out->sqlvar[c].sqltype = SQL_VARYING + 1;
            out->sqlvar[c].sqllen = column_size;
            out->sqlvar[c].sqlscale = 0;
            out->sqlvar[c].sqlsubtype = 0;
            out->sqlvar[c].sqldata = data[c];
            out->sqlvar[c].sqlind = &nulls[c];
        }
        if (execute(status, &tr, &stmt, 3, NULL))
            return failed(argv[i], status);
        /* A statement without output columns, such as a plain update, has no cursor to fetch from. */
        if (out->sqld > 0) {
            ISC_STATUS result;
            while ((result = fetch(status, &stmt, 3, out)) == 0) {
                for (c = 0; c < out->sqld; c++) {
                    /* A varying value starts with its 16-bit length; the text after it has no
                       terminating null, which is why it is written with fwrite by count. */
                    unsigned short length = *(unsigned short *)data[c];
                    if (c > 0)
                        putchar('|');
                    if (nulls[c])
                        fputs("<null>", stdout);
                    else
                        fwrite(data[c] + 2, 1, length, stdout);
                }
                putchar('\n');
                rows++;
            }
            /* Fetch returns 0 for a row and 100 at the end of the cursor; any other value is an
               error described in the status vector. */
            if (result != 100)
                return failed("fetch", status);
        }
        /* DSQL_drop releases the statement itself, not just its cursor; each pass of the loop
           allocates a new one. */
        if (free_statement(status, &stmt, DSQL_drop))
            return failed("free statement", status);
        free(out);
        (void)rows;
    }
    /* The commit has to come before the detach, which Firebird refuses while a transaction is
       still active. */
    if (commit(status, &tr))
        return failed("commit", status);
    if (detach(status, &db))
        return failed("detach", status);
    printf("committed and detached\n");
    return 0;
}
