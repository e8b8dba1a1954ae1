// A Firebird client library for tests that has the client API of Firebird 2.5 and nothing
// newer: each call is handed on to the real client, and noted, one name a line, in the file
// KIRVE_STANDIN_LOG names. It exports no fb_get_master_interface, as a 2.5 client has none
// (clientstandin.map says what it exports).
#include <ibase.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

// Opens the real client on the first call that needs it and hands out the same handle from then
// on. Nothing closes it, so the addresses real() looks up in it stay valid until the process ends.
void *realClient()
{
    // A function's static is initialised once even when several threads arrive together, so this
    // needs no lock. RTLD_LOCAL keeps the real client's symbols out of the global scope, since
    // they have the same names as the functions exported here. RTLD_NOW makes an unresolved symbol
    // fail here and not in the middle of a later call.
    static void *const handle = dlopen(KIRVE_REAL_CLIENT, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "client stand-in: %s\n", dlerror());
        std::abort();
    }
    return handle;
}

// Opens, appends and closes for one line, so the name is on disk before the real function runs and
// survives a process that hangs or is killed inside it. When the log cannot be opened the line is
// lost and the call still goes on.
void note(const char *name)
{
    static std::mutex mutex;
    const char *log = std::getenv("KIRVE_STANDIN_LOG");
    if (!log)
        return;
    // Held while the line is written and released before the real client is entered. One thread
    // can therefore hand on fb_cancel_operation while another waits inside a call.
    const std::lock_guard lock(mutex);
    if (std::FILE *file = std::fopen(log, "a")) {
        std::fprintf(file, "%s\n", name);
        std::fclose(file);
    }
}

// Notes the name, then finds the function in the real client. The note comes first, so a name the
// real client lacks is the log's last line from this thread before the abort.
template <typename Function>
Function real(const char *name)
{
    note(name);
    // The lookup names the real client's handle: a search of the global scope could find this
    // library's own function of the same name, which would then call itself without end.
    auto *function = reinterpret_cast<Function>(dlsym(realClient(), name));
    if (!function) {
        std::fprintf(stderr, "client stand-in: the real client has no %s\n", name);
        std::abort();
    }
    return function;
}

// One transaction's attachment and parameter block, as isc_start_multiple takes them.
struct TransactionElement {
    // The real client reads an array of these as raw memory, and isc_start_multiple takes it as an
    // untyped pointer, so the compiler checks nothing: the order and types of the members must
    // stay as they are.
    isc_db_handle *attachment;
    int blockLength;
    const char *block;
};

}  // namespace

// Takes both the type and the looked-up name from one word, so that they cannot differ:
// REAL(isc_detach_database) is real<decltype(&isc_detach_database)>("isc_detach_database"), with
// the type ibase.h declares.
#define REAL(name) real<decltype(&name)>(#name)

extern "C" {

// The plain forwards below follow this pattern: the arguments, the caller's status vector and the
// result pass through unchanged, and the handles are the real client's own. A line in the log says
// that a call was made, not that it succeeded.
ISC_STATUS ISC_EXPORT isc_attach_database(ISC_STATUS *status, short nameLength, const ISC_SCHAR *name,
                                          isc_db_handle *attachment, short blockLength, const ISC_SCHAR *block)
{
    return REAL(isc_attach_database)(status, nameLength, name, attachment, blockLength, block);
}

ISC_STATUS ISC_EXPORT isc_create_database(ISC_STATUS *status, short nameLength, const ISC_SCHAR *name,
                                          isc_db_handle *attachment, short blockLength, const ISC_SCHAR *block,
                                          short type)
{
    return REAL(isc_create_database)(status, nameLength, name, attachment, blockLength, block, type);
}

ISC_STATUS ISC_EXPORT isc_detach_database(ISC_STATUS *status, isc_db_handle *attachment)
{
    return REAL(isc_detach_database)(status, attachment);
}

ISC_STATUS ISC_EXPORT isc_drop_database(ISC_STATUS *status, isc_db_handle *attachment)
{
    return REAL(isc_drop_database)(status, attachment);
}

ISC_STATUS ISC_EXPORT isc_database_info(ISC_STATUS *status, isc_db_handle *attachment, short itemsLength,
                                        const ISC_SCHAR *items, short answerLength, ISC_SCHAR *answer)
{
    return REAL(isc_database_info)(status, attachment, itemsLength, items, answerLength, answer);
}

// A variadic call cannot hand its arguments on: they become the elements of isc_start_multiple.
ISC_STATUS ISC_EXPORT_VARARG isc_start_transaction(ISC_STATUS *status, isc_tr_handle *transaction, short count, ...)
{
    // The argument list carries no length of its own, so count alone says where it ends: a count
    // of 1 reads three arguments after it, a count of 2 reads six.
    std::vector<TransactionElement> elements(static_cast<std::size_t>(count));
    std::va_list arguments;
    va_start(arguments, count);
    for (TransactionElement &element : elements) {
        // Separate statements, because va_arg must take the arguments in the order they were
        // passed. The length is read as int even if the caller has a short, since a variadic call
        // promotes it.
        element.attachment = va_arg(arguments, isc_db_handle *);
        element.blockLength = va_arg(arguments, int);
        element.block = va_arg(arguments, const char *);
    }
    va_end(arguments);
    // One call leaves two lines in the log, this name and then isc_start_multiple from real(), so
    // the second name does not mean that the program called it.
    note("isc_start_transaction");
    return real<decltype(&isc_start_multiple)>("isc_start_multiple")(status, transaction, count, elements.data());
}

ISC_STATUS ISC_EXPORT isc_commit_transaction(ISC_STATUS *status, isc_tr_handle *transaction)
{
    return REAL(isc_commit_transaction)(status, transaction);
}

ISC_STATUS ISC_EXPORT isc_rollback_transaction(ISC_STATUS *status, isc_tr_handle *transaction)
{
    return REAL(isc_rollback_transaction)(status, transaction);
}

ISC_STATUS ISC_EXPORT isc_transaction_info(ISC_STATUS *status, isc_tr_handle *transaction, short itemsLength,
                                           const ISC_SCHAR *items, short answerLength, ISC_SCHAR *answer)
{
    return REAL(isc_transaction_info)(status, transaction, itemsLength, items, answerLength, answer);
}

ISC_STATUS ISC_EXPORT isc_dsql_allocate_statement(ISC_STATUS *status, isc_db_handle *attachment,
                                                  isc_stmt_handle *statement)
{
    return REAL(isc_dsql_allocate_statement)(status, attachment, statement);
}

ISC_STATUS ISC_EXPORT isc_dsql_prepare(ISC_STATUS *status, isc_tr_handle *transaction, isc_stmt_handle *statement,
                                       unsigned short length, const ISC_SCHAR *text, unsigned short dialect,
                                       XSQLDA *output)
{
    return REAL(isc_dsql_prepare)(status, transaction, statement, length, text, dialect, output);
}

ISC_STATUS ISC_EXPORT isc_dsql_describe(ISC_STATUS *status, isc_stmt_handle *statement, unsigned short version,
                                        XSQLDA *output)
{
    return REAL(isc_dsql_describe)(status, statement, version, output);
}

ISC_STATUS ISC_EXPORT isc_dsql_describe_bind(ISC_STATUS *status, isc_stmt_handle *statement, unsigned short version,
                                             XSQLDA *input)
{
    return REAL(isc_dsql_describe_bind)(status, statement, version, input);
}

ISC_STATUS ISC_EXPORT isc_dsql_sql_info(ISC_STATUS *status, isc_stmt_handle *statement, short itemsLength,
                                        const ISC_SCHAR *items, short answerLength, ISC_SCHAR *answer)
{
    return REAL(isc_dsql_sql_info)(status, statement, itemsLength, items, answerLength, answer);
}

ISC_STATUS ISC_EXPORT isc_dsql_execute(ISC_STATUS *status, isc_tr_handle *transaction, isc_stmt_handle *statement,
                                       unsigned short version, const XSQLDA *input)
{
    return REAL(isc_dsql_execute)(status, transaction, statement, version, input);
}

ISC_STATUS ISC_EXPORT isc_dsql_execute2(ISC_STATUS *status, isc_tr_handle *transaction, isc_stmt_handle *statement,
                                        unsigned short version, const XSQLDA *input, const XSQLDA *output)
{
    return REAL(isc_dsql_execute2)(status, transaction, statement, version, input, output);
}

// The result tells more than failure: 0 is a row and 100 the end of the rows. A caller that reads
// three rows to the end leaves four lines in the log.
ISC_STATUS ISC_EXPORT isc_dsql_fetch(ISC_STATUS *status, isc_stmt_handle *statement, unsigned short version,
                                     const XSQLDA *output)
{
    return REAL(isc_dsql_fetch)(status, statement, version, output);
}

ISC_STATUS ISC_EXPORT isc_dsql_free_statement(ISC_STATUS *status, isc_stmt_handle *statement, unsigned short option)
{
    return REAL(isc_dsql_free_statement)(status, statement, option);
}

ISC_STATUS ISC_EXPORT isc_service_attach(ISC_STATUS *status, unsigned short nameLength, const ISC_SCHAR *name,
                                         isc_svc_handle *service, unsigned short blockLength, const ISC_SCHAR *block)
{
    return REAL(isc_service_attach)(status, nameLength, name, service, blockLength, block);
}

ISC_STATUS ISC_EXPORT isc_service_detach(ISC_STATUS *status, isc_svc_handle *service)
{
    return REAL(isc_service_detach)(status, service);
}

ISC_STATUS ISC_EXPORT isc_service_query(ISC_STATUS *status, isc_svc_handle *service, isc_resv_handle *reserved,
                                        unsigned short sentLength, const ISC_SCHAR *sent, unsigned short itemsLength,
                                        const ISC_SCHAR *items, unsigned short answerLength, ISC_SCHAR *answer)
{
    return REAL(isc_service_query)(status, service, reserved, sentLength, sent, itemsLength, items, answerLength,
                                   answer);
}

ISC_STATUS ISC_EXPORT isc_service_start(ISC_STATUS *status, isc_svc_handle *service, isc_resv_handle *reserved,
                                        unsigned short blockLength, const ISC_SCHAR *block)
{
    return REAL(isc_service_start)(status, service, reserved, blockLength, block);
}

// Moves the caller's vector pointer on to the next message and returns the length of this one, 0
// at the end, so a caller that loops over an error leaves several lines.
ISC_LONG ISC_EXPORT fb_interpret(ISC_SCHAR *text, unsigned int size, const ISC_STATUS **vector)
{
    return REAL(fb_interpret)(text, size, vector);
}

// The text is the real client's, so a program that asks sees that version and not 2.5.
void ISC_EXPORT isc_get_client_version(ISC_SCHAR *version)
{
    REAL(isc_get_client_version)(version);
}

void ISC_EXPORT fb_sqlstate(char *state, const ISC_STATUS *vector)
{
    REAL(fb_sqlstate)(state, vector);
}

ISC_STATUS ISC_EXPORT fb_cancel_operation(ISC_STATUS *status, isc_db_handle *attachment, ISC_USHORT option)
{
    return REAL(fb_cancel_operation)(status, attachment, option);
}

// With KIRVE_STANDIN_HANG_AT_SHUTDOWN set, it never returns, as an engine waiting on a server
// that stopped answering may not.
int ISC_EXPORT fb_shutdown(unsigned int timeout, const int reason)
{
    // Being set is enough; the value is not looked at, so "0" hangs as well.
    if (std::getenv("KIRVE_STANDIN_HANG_AT_SHUTDOWN")) {
        // real() is not reached on this path, so the call is noted here.
        note("fb_shutdown");
        // pause() returns once a signal handler has run, hence the loop. A signal whose default
        // action ends the process still ends it.
        for (;;)
            pause();
    }
    return REAL(fb_shutdown)(timeout, reason);
}

}  // extern "C"
