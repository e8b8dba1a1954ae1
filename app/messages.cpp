#include "app/messages.h"

#include "app/buttonkeys.h"
#include "app/skin.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QRegularExpression>

#include <exception>

namespace kirve {
namespace {

inline constexpr auto messageCaption = "KIRVE";

// Windows breaks a message's lines at a lone CR as well; a label breaks only at LF.
QString withDisplayLineBreaks(QString text)
{
    static const QRegularExpression loneCarriageReturn(QStringLiteral("\r(?!\n)"));
    return text.replace(loneCarriageReturn, QStringLiteral("\n"));
}

}  // namespace

KirveMessageBox::KirveMessageBox(const QString &text, QWidget *parent)
    : QMessageBox(QMessageBox::NoIcon, QString::fromLatin1(messageCaption), QString(), QMessageBox::Ok, parent),
      m_text(text)
{
    // Server messages may hold '<' or '&': never read them as markup.
    setTextFormat(Qt::PlainText);
    setText(withDisplayLineBreaks(text));
    setStyleSheet(skinStyleSheet());
    button(QMessageBox::Ok)->setIcon(QIcon());  // a plain OK, whatever the style adds
    pressOncePerKeystroke(button(QMessageBox::Ok));
}

QString KirveMessageBox::copyText() const
{
    const QString rule = QStringLiteral("---------------------------\n");
    QString copied = rule + windowTitle() + u'\n' + rule + m_text + u'\n' + rule;
    for (const QAbstractButton *button : buttons()) {
        QString caption = button->text();
        copied += caption.remove(u'&') + QStringLiteral("   ");
    }
    return copied + u'\n' + rule;
}

void KirveMessageBox::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        QApplication::clipboard()->setText(copyText());
        event->accept();
        return;
    }
    QMessageBox::keyPressEvent(event);
}

void MessageBoxSink::showMessage(const QString &text)
{
    KirveMessageBox box(text, QApplication::activeWindow());
    box.exec();
}

bool runReportingErrors(MessageSink &messages, const std::function<void()> &handler)
{
    try {
        handler();
        return true;
    } catch (const std::exception &error) {
        messages.showMessage(QString::fromUtf8(error.what()));
        return false;
    }
}

}  // namespace kirve
