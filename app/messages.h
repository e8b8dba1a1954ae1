#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

namespace kirve {

// Where the window's messages go: a modal box for the user, a recorder in tests.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void showMessage(const QString &text) = 0;
};

// The program's message box: caption "KIRVE", no icon, one OK button, the text shown as
// written. Ctrl+C copies caption, text and button the way Windows message boxes do.
class KirveMessageBox : public QMessageBox {
    Q_OBJECT

public:
    explicit KirveMessageBox(const QString &text, QWidget *parent = nullptr);

    // What Ctrl+C puts on the clipboard.
    QString copyText() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_text;  // as given; the label may show it with other line breaks
};

// Shows each message in a modal KirveMessageBox over the active window.
class MessageBoxSink : public MessageSink {
public:
    void showMessage(const QString &text) override;
};

// The window's default error report: runs one handler and shows the text of any error it
// raises (for database errors, the server's message), so that nothing throws through the
// event loop and the program keeps running. False when an error was reported.
bool runReportingErrors(MessageSink &messages, const std::function<void()> &handler);

}  // namespace kirve
