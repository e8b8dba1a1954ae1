#pragma once

// Windows only: what the Windows side of the os/ interfaces shares.

#include <QString>

#include <optional>
#include <string>

#include <windows.h>

namespace kirve::os::win32 {

// The system's own words for an error code (GetLastError's), in its language.
QString errorText(DWORD code);
inline QString lastErrorText()
{
    return errorText(GetLastError());
}

// A handle kept where the interfaces keep a POSIX descriptor.
inline HANDLE handleOf(qintptr value)
{
    return reinterpret_cast<HANDLE>(value);
}

// A path as Windows' calls take it: backslashes; past MAX_PATH, the \\?\ form.
std::wstring nativePath(const QString &path);

// A new name for a file or folder of this program's own in a folder: hidden from a listing
// (a leading dot) and not guessed by anyone (random).
QString uniqueName();

// A security descriptor that lets this process's user alone in: the user owns the object and
// has full control of it, nobody else has any, and nothing is inherited from the folder above.
// For a folder, what is made in it gets the same.
class OwnerOnlySecurity {
public:
    enum class Kind { File, Folder };
    explicit OwnerOnlySecurity(Kind kind);
    ~OwnerOnlySecurity();
    OwnerOnlySecurity(const OwnerOnlySecurity &) = delete;
    OwnerOnlySecurity &operator=(const OwnerOnlySecurity &) = delete;

    bool isValid() const { return m_descriptor != nullptr; }
    QString error() const { return m_error; }  // why it could not be made
    // For CreateFileW and CreateDirectoryW: not inherited by child processes.
    SECURITY_ATTRIBUTES *attributes() { return &m_attributes; }
    // Puts the descriptor's owner and protected access list on the file or folder at `path`.
    // False, with GetLastError set, when it cannot.
    bool applyTo(const QString &path) const;

private:
    PSECURITY_DESCRIPTOR m_descriptor = nullptr;
    SECURITY_ATTRIBUTES m_attributes{};
    QString m_error;
};

// What tells one file from another on this machine: its volume and its number there.
struct FileIdentity {
    qint64 volume = -1;
    qint64 index = -1;
    bool operator==(const FileIdentity &) const = default;
};
std::optional<FileIdentity> identityOf(HANDLE file);

// Opens what is at `path` itself, never what a link or junction there points to, with `access`
// (besides reading its attributes), shared with every other opener. INVALID_HANDLE_VALUE when
// nothing can be opened there.
HANDLE openAtName(const QString &path, DWORD access);

// The identity of what is at `path` itself, when anything is.
std::optional<FileIdentity> identityAtName(const QString &path);

// Sets or clears the deletion of an open file when its last handle closes (DELETE access).
bool setDeleteOnClose(HANDLE file, bool deleteIt);

}  // namespace kirve::os::win32
