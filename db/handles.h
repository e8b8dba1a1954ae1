#pragma once

// Inside the database layer only: holding what the client hands out.

#include "db/clientlibrary.h"
#include "db/status.h"

#include <QString>

#include <utility>

namespace kirve::db {

// Text as the client library takes it: UTF-8, read up to its first NUL. A NUL inside would make
// it a shorter, other text (another file, another server), so such text is refused. `what`
// names it in the error; its value is never shown, as it may be a password.
inline QByteArray clientText(const QString &text, const char *what)
{
    if (text.contains(QChar(u'\0'))) {
        throw Error(QStringLiteral("%1 holds a NUL character, where the Firebird client would cut it short")
                        .arg(QLatin1String(what)));
    }
    return text.toUtf8();
}

// A number in an info answer: little-endian, as the client writes every one.
inline qint64 infoNumber(const unsigned char *bytes, int length)
{
    qint64 value = 0;
    for (int index = length - 1; index >= 0; --index)
        value = value << 8 | bytes[index];
    return value;
}

// One reference to an interface the client handed out, released when it goes.
template <typename Interface>
class Ref {
public:
    Ref() = default;
    explicit Ref(Interface *handle) : m_handle(handle) {}
    ~Ref() { reset(); }
    Ref(Ref &&other) noexcept : m_handle(other.take()) {}
    Ref &operator=(Ref &&other) noexcept
    {
        reset(other.take());
        return *this;
    }

    Interface *get() const { return m_handle; }
    Interface *operator->() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }

    void reset(Interface *handle = nullptr) noexcept
    {
        if (m_handle)
            m_handle->release();
        m_handle = handle;
    }
    // Gives the reference up unreleased: the client has released it itself.
    Interface *take() noexcept { return std::exchange(m_handle, nullptr); }

private:
    Interface *m_handle = nullptr;
};

// commit, rollback, close, free and detach release the interface when they succeed. When they
// fail (they throw) it is still ours and stays held.
template <typename Interface, typename Ending>
void endHandle(const ClientLibrary &client, Ref<Interface> &handle, Ending ending)
{
    if (!handle)
        return;
    Status status(client);
    ending(handle.get(), &status);
    handle.take();
}

// The same where nothing can be reported: a handle that will not end is let go without another
// call to the server.
template <typename Interface, typename Ending>
void endHandleQuietly(const ClientLibrary &client, Ref<Interface> &handle, Ending ending) noexcept
{
    try {
        endHandle(client, handle, ending);
    } catch (const Error &) {
        handle.reset();
    }
}

// A parameter block being built (attach, transaction or service): a builder disposed whatever
// happens.
class ParameterBlock {
public:
    ParameterBlock(const ClientLibrary &client, unsigned kind)
        : m_status(client), m_builder(client.util()->getXpbBuilder(&m_status, kind, nullptr, 0))
    {
    }
    ~ParameterBlock() { m_builder->dispose(); }
    ParameterBlock(const ParameterBlock &) = delete;
    ParameterBlock &operator=(const ParameterBlock &) = delete;

    ParameterBlock &add(unsigned char tag)
    {
        m_builder->insertTag(&m_status, tag);
        return *this;
    }
    ParameterBlock &add(unsigned char tag, const QString &value, const char *what)
    {
        m_builder->insertString(&m_status, tag, clientText(value, what).constData());
        return *this;
    }
    ParameterBlock &add(unsigned char tag, int value)
    {
        m_builder->insertInt(&m_status, tag, value);
        return *this;
    }
    unsigned length() { return m_builder->getBufferLength(&m_status); }
    const unsigned char *buffer() { return m_builder->getBuffer(&m_status); }

private:
    Status m_status;
    Firebird::IXpbBuilder *m_builder;
};

}  // namespace kirve::db
