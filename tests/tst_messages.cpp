/*
 * Runs the program's message box and its error reporting against tables of cases. Each test slot
 * fetches the columns that its _data twin adds, so a column's name and type must agree in both.
 * The box tests work on a shown, active window, because they depend on keyboard focus, key events
 * and the clipboard. The error test shows no box: a recording sink collects the messages for
 * comparison.
 */
#include "app/messages.h"
#include "db/error.h"
#include "heldkey.h"
#include "recordingsink.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using namespace kirve;

class TestMessages : public QObject {
    Q_OBJECT

private slots:
    void messageBox_data();
    void messageBox();
    void heldKeyAnswersOnce_data();
    void heldKeyAnswersOnce();
    void errorReport_data();
    void errorReport();
};

void TestMessages::messageBox_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");  // what the label displays

    QTest::newRow("nothing chosen") << "Chưa chọn dữ liệu cần xóa"
                                    << "Chưa chọn dữ liệu cần xóa";
    // A lone CR breaks the line on screen; the copy keeps the text as given.
    QTest::newRow("two sentences split by CR")
        << "Không kết nối được cơ sở dữ liệu kế toán.\rCó thể thông tin về máy chủ trong file server.txt sai"
        << "Không kết nối được cơ sở dữ liệu kế toán.\nCó thể thông tin về máy chủ trong file server.txt sai";
    QTest::newRow("CR LF stays") << "a\r\nb"
                                 << "a\r\nb";
    QTest::newRow("markup is shown as written") << "<b>lỗi</b> & <i>x</i>"
                                                << "<b>lỗi</b> & <i>x</i>";
}

void TestMessages::messageBox()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);

    KirveMessageBox box(text);
    box.show();
    box.activateWindow();
    // Keyboard focus exists only in an active window, and the Ctrl+C step below needs a focused
    // widget.
    QVERIFY(QTest::qWaitForWindowActive(&box));

    QCOMPARE(box.windowTitle(), "KIRVE");
    QCOMPARE(box.icon(), QMessageBox::NoIcon);
    QVERIFY(box.iconPixmap().isNull());
    const QList<QAbstractButton *> buttons = box.buttons();
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(box.standardButton(buttons.front()), QMessageBox::Ok);
    QVERIFY(buttons.front()->icon().isNull());
    QCOMPARE(box.textFormat(), Qt::PlainText);
    // The label is found by the object name Qt gives it inside QMessageBox, so the displayed text
    // can differ from the text passed in.
    const auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    QVERIFY(label);
    QCOMPARE(label->text(), shown);
    QCOMPARE(label->textFormat(), Qt::PlainText);

    // Ctrl+C wherever the focus is in the box, as on Windows.
    QApplication::clipboard()->setText(QStringLiteral("stale"));
    // The key goes to whichever widget has the focus; a null one, or one outside the box, fails
    // here before keyClick() uses it.
    QWidget *focused = QApplication::focusWidget();
    QVERIFY(focused && (focused == &box || box.isAncestorOf(focused)));
    QTest::keyClick(focused, Qt::Key_C, Qt::ControlModifier);
    const QString rule = QStringLiteral("---------------------------\n");
    // Compared with `text`, not `shown`: in the CR row the label has "\n" between the sentences
    // while the clipboard must still hold "\r".
    QCOMPARE(QApplication::clipboard()->text(), rule + "KIRVE\n" + rule + text + "\n" + rule + "OK   \n" + rule);
    QVERIFY(box.isVisible());  // copying does not close the box

    QTest::mouseClick(buttons.front(), Qt::LeftButton);
    QTRY_VERIFY(!box.isVisible());
    QCOMPARE(box.result(), int(QMessageBox::Ok));
}

void TestMessages::heldKeyAnswersOnce_data()
{
    // Has to add the `key` and `repeats` columns that heldKeyAnswersOnce() fetches.
    addHeldKeyData();
}

// The box's OK answers one keystroke once: repeats of a key still down when the box has closed
// press nothing more.
void TestMessages::heldKeyAnswersOnce()
{
    QFETCH(int, key);
    QFETCH(KeyRepeats, repeats);

    KirveMessageBox box(QStringLiteral("Chưa chọn dữ liệu cần xóa"));
    box.show();
    box.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&box));
    QAbstractButton *ok = box.buttons().front();
    QVERIFY(ok->hasFocus());
    // The spy must exist before the key goes down, or the first click would go uncounted.
    QSignalSpy clicks(ok, &QAbstractButton::clicked);

    holdKey(ok, Qt::Key(key), repeats, 1000);
    // Zero would mean the key never pressed OK, two or more that a repeat pressed it again.
    QCOMPARE(clicks.size(), 1);
    QVERIFY(!box.isVisible());
}

void TestMessages::errorReport_data()
{
    QTest::addColumn<QString>("error");      // what the handler throws; empty: it throws nothing
    QTest::addColumn<bool>("fromDatabase");  // a db::Error, else a plain std::runtime_error

    QTest::newRow("no error, no message") << QString() << false;
    // The server's Vietnamese text must come through whole.
    QTest::newRow("database error") << "Lỗi: bảng \"CDTK\" không tồn tại" << true;
    QTest::newRow("database error with markup characters") << "violation of FOREIGN KEY <FK_1> & more" << true;
    QTest::newRow("any other error") << "Không đọc được tệp server.txt" << false;
}

void TestMessages::errorReport()
{
    QFETCH(QString, error);
    QFETCH(bool, fromDatabase);

    RecordingSink sink;
    // Set on the lambda's last line, so it stays false if a throw left the lambda early.
    bool ranPastTheError = false;
    runReportingErrors(sink, [&] {
        if (fromDatabase)
            throw db::Error(error);
        // toStdString() encodes as UTF-8, so the Vietnamese row matches only if what() is decoded
        // as UTF-8 again.
        if (!error.isEmpty())
            throw std::runtime_error(error.toStdString());
        ranPastTheError = true;
    });
    QCOMPARE(ranPastTheError, error.isEmpty());
    // One failure gives exactly one message, with nothing added to its text; a handler that
    // succeeds gives none.
    QCOMPARE(sink.messages, error.isEmpty() ? QStringList() : QStringList{error});
}

// Widgets need a QApplication, which the guiless main does not create.
QTEST_MAIN(TestMessages)
#include "tst_messages.moc"
