#include "cli/progressline.h"

#include "os/console.h"
#include "os/trylock.h"

#include <QCoreApplication>

#include <algorithm>

namespace kirve::cli {

QString shownOnTerminal(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        const bool control = (code < 0x20 && code != u'\n' && code != u'\t') || (code >= 0x7f && code < 0xa0);
        if (control)
            shown += QStringLiteral("\\x%1").arg(int(code), 2, 16, QChar(u'0'));
        else
            shown += c;
    }
    return shown;
}

QString programMessage(const QString &message)
{
    return QStringLiteral("%1: %2\n").arg(QCoreApplication::applicationName(), shownOnTerminal(message));
}

ProgressLine::ProgressLine() : m_onTerminal(os::isTerminal(stderr)) {}

void ProgressLine::show(const QString &status)
{
    if (!m_onTerminal)
        return;
    const std::lock_guard lock(m_mutex);
    if (m_hushed)
        return;
    const QString shown = shownOnTerminal(status);
    if (shown == m_status)
        return;  // progress comes many times a second, mostly saying what the line says already
    m_status = shown;
    write(u'\r' + m_status.leftJustified(m_width));
    m_width = std::max(m_width, m_status.size());
}

void ProgressLine::say(const QString &message)
{
    const std::lock_guard lock(m_mutex);
    if (m_hushed)
        return;
    QString text = programMessage(message);
    if (m_width > 0) {
        // The status line is wiped first, so that the message starts a line of its own, and
        // then shown again under it.
        text = wiped() + text;
        if (!m_status.isEmpty())
            text += m_status;
        m_width = m_status.size();
    }
    write(text);
}

void ProgressLine::clear()
{
    const std::lock_guard lock(m_mutex);
    if (m_hushed)
        return;
    if (m_width > 0)
        write(wiped());
    m_width = 0;
    m_status.clear();
}

void ProgressLine::hush()
{
    m_hushed = true;
    // A line being written is let finish, unless it is stuck; none starts after it.
    if (os::tryLockFor(m_mutex, std::chrono::seconds(1)))
        m_mutex.unlock();
}

QString ProgressLine::wiped() const
{
    return u'\r' + QString(m_width, u' ') + u'\r';
}

void ProgressLine::write(const QString &text)
{
    // Nothing more can be done when standard error is gone; the exit status still tells.
    os::writeText(stderr, text);
}

}  // namespace kirve::cli
