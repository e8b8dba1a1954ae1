/*
 * Drives a YearSpinBox with synthetic input and checks what it then shows and what number it
 * reports. Qt Test pairs a run method with the table method of the same name plus _data, and wraps
 * each table row in init() and cleanup(), so a row starts with a fresh window and a focused box.
 * The keystroke rows carry a prepared event list that is replayed on the box, while the wheel and
 * arrow rows set a start value and then send events by hand. The tables hold the expected
 * behaviour; the run methods just fetch a row, act and compare.
 */
#include "app/yearspinbox.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <limits>
#include <memory>

using kirve::YearSpinBox;

class TestYearSpinBox : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this pair by name around each data row, not once per run.
    void init();
    void cleanup();

    void keystrokes_data();
    void keystrokes();
    void wheel_data();
    void wheel();
    void arrowButtons_data();
    void arrowButtons();

private:
    // The box in an active window, with a second control to leave it for.
    std::unique_ptr<QWidget> m_window;
    // Both controls belong to m_window, so these pointers dangle from cleanup() until the next
    // init().
    YearSpinBox *m_box = nullptr;
    QLineEdit *m_next = nullptr;
};

namespace {

constexpr qint32 maxYear = std::numeric_limits<qint32>::max();
constexpr qint32 minYear = std::numeric_limits<qint32>::min();

// Records one key click per character. Nothing reaches a widget until simulate() replays the list.
QTestEventList typed(const QString &text)
{
    QTestEventList events;
    events.addKeyClicks(text);
    return events;
}

// Takes the list by value and returns it, so calls chain from left to right. Because + binds
// tighter than <<, a row can hold such a chain without parentheses.
QTestEventList operator+(QTestEventList events, Qt::Key key)
{
    events.addKeyClick(key);
    return events;
}

// Lets a string literal continue a chain, through its implicit conversion to QString.
QTestEventList operator+(QTestEventList events, const QString &text)
{
    events.addKeyClicks(text);
    return events;
}

// Ctrl is held for this key alone; the events already in the list keep their own modifiers. An
// empty list {} gives just the shortcut.
QTestEventList withCtrl(QTestEventList events, Qt::Key key)
{
    events.addKeyClick(key, Qt::ControlModifier);
    return events;
}

}  // namespace

void TestYearSpinBox::init()
{
    m_window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(m_window.get());
    m_box = new YearSpinBox;
    m_next = new QLineEdit;
    // The layout makes the window the parent of both controls, so deleting the window deletes
    // them.
    layout->addWidget(m_box);
    layout->addWidget(m_next);
    m_window->show();
    m_window->activateWindow();
    // A widget has keyboard focus only while its window is active, so this wait must come before
    // the focus check.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_box->setFocus(Qt::OtherFocusReason);
    QVERIFY(m_box->hasFocus());
}

void TestYearSpinBox::cleanup()
{
    m_window.reset();
}

void TestYearSpinBox::keystrokes_data()
{
    QTest::addColumn<QString>("localeName");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QTestEventList>("keys");
    QTest::addColumn<QString>("text");
    // The streamed type must match the column exactly: qint32 is int, so a plain 2024 fits. A
    // string literal is stored as a QString.
    QTest::addColumn<qint32>("value");

    const QString en = QStringLiteral("en_US");
    const QString vi = QStringLiteral("vi_VN");  // decimal separator ","

    QTest::newRow("untouched box is empty") << en << "" << QTestEventList() << "" << 0;
    QTest::newRow("a year") << en << "" << typed("2024") << "2024" << 2024;
    QTest::newRow("leading zeros") << en << "" << typed("0042") << "0042" << 42;
    QTest::newRow("letters are refused") << en << "" << typed("abc") << "" << 0;
    QTest::newRow("letters among digits") << en << "" << typed("20a2 4x") << "2024" << 2024;
    // Decimals stay in the text but are no year, so the value reads 0.
    QTest::newRow("decimal point, English") << en << "" << typed("12.5") << "12.5" << 0;
    // The refused comma leaves no gap: 12 and 5 close up to 125.
    QTest::newRow("comma refused, English") << en << "" << typed("12,5") << "125" << 125;
    QTest::newRow("decimal comma, Vietnamese") << vi << "" << typed("12,5") << "12,5" << 0;
    QTest::newRow("point refused, Vietnamese") << vi << "" << typed("12.5") << "125" << 125;
    QTest::newRow("negative") << en << "" << typed("-2024") << "-2024" << -2024;
    QTest::newRow("plus sign") << en << "" << typed("+7") << "+7" << 7;
    QTest::newRow("bare minus") << en << "" << typed("-") << "-" << 0;
    QTest::newRow("largest") << en << "" << typed("2147483647") << "2147483647" << maxYear;
    QTest::newRow("smallest") << en << "" << typed("-2147483648") << "-2147483648" << minYear;
    // The text is kept as typed and the value falls to 0; it is not clamped to the largest year.
    QTest::newRow("one past the largest") << en << "" << typed("2147483648") << "2147483648" << 0;
    QTest::newRow("one past the smallest") << en << "" << typed("-2147483649") << "-2147483649" << 0;
    QTest::newRow("far out of range") << en << "" << typed("99999999999") << "99999999999" << 0;

    // A typed sign goes to the front, replacing a sign already there.
    QTest::newRow("minus typed in the middle") << en << "" << typed("2024") + Qt::Key_Left + Qt::Key_Left + "-"
                                               << "-2024" << -2024;
    QTest::newRow("minus typed at the end") << en << "" << typed("2024-") << "-2024" << -2024;
    QTest::newRow("plus replaces minus") << en << "" << typed("-2024+") << "+2024" << 2024;
    // Two Lefts put the caret between 20 and 24. The sign goes to the front and the caret moves
    // along with its digits, so 9 lands as -20 9 24.
    QTest::newRow("caret stays by its digit") << en << "" << typed("2024") + Qt::Key_Left + Qt::Key_Left + "-" + "9"
                                              << "-20924" << -20924;
    // The sign replaces the selected digits here, where without a selection it would give -2024.
    QTest::newRow("minus over a selection") << en << "" << withCtrl(typed("2024"), Qt::Key_A) + "-"
                                            << "-" << 0;

    QTest::newRow("Up key") << en << "" << typed("2024") + Qt::Key_Up << "2025" << 2025;
    QTest::newRow("Down key") << en << "" << typed("2024") + Qt::Key_Down << "2023" << 2023;
    QTest::newRow("Down key below zero") << en << "" << typed("0") + Qt::Key_Down << "-1" << -1;
    // Qt's spin boxes by default step by ten with Ctrl held; a year box is expected to move by
    // one.
    QTest::newRow("Ctrl+Up steps by one") << en << "" << withCtrl(typed("2024"), Qt::Key_Up) << "2025" << 2025;
    QTest::newRow("Ctrl+Down steps by one") << en << "" << withCtrl(typed("2024"), Qt::Key_Down) << "2023" << 2023;
    QTest::newRow("Up from empty") << en << "" << QTestEventList() + Qt::Key_Up << "1" << 1;
    // Stepping starts from the value, which is 0 for 12.5, so the result is 1 and not 13.
    QTest::newRow("Up from a decimal") << en << "" << typed("12.5") + Qt::Key_Up << "1" << 1;
    QTest::newRow("Up stops at the largest") << en << "" << typed("2147483647") + Qt::Key_Up << "2147483647" << maxYear;
    QTest::newRow("Down stops at the smallest")
        << en << "" << typed("-2147483648") + Qt::Key_Down << "-2147483648" << minYear;
    QTest::newRow("Page Up does not step") << en << "" << typed("2024") + Qt::Key_PageUp << "2024" << 2024;
    QTest::newRow("Page Down does not step") << en << "" << typed("2024") + Qt::Key_PageDown << "2024" << 2024;

    QTest::newRow("paste digits") << en << "24" << withCtrl(typed("20"), Qt::Key_V) << "2024" << 2024;
    QTest::newRow("paste a negative year") << en << "-1999" << withCtrl({}, Qt::Key_V) << "-1999" << -1999;
    QTest::newRow("paste over a selection")
        << en << "1999" << withCtrl(withCtrl(typed("2024"), Qt::Key_A), Qt::Key_V) << "1999" << 1999;
    // A paste is taken whole or not at all, unlike typing, where the letter alone would be
    // dropped.
    QTest::newRow("paste with a letter is undone") << en << "2a" << withCtrl(typed("20"), Qt::Key_V) << "20" << 20;
    // Uses the Vietnamese locale so that the comma is a separator typing would accept; the paste
    // is still undone.
    QTest::newRow("paste of a decimal is undone") << vi << ",5" << withCtrl(typed("12"), Qt::Key_V) << "12" << 12;
    QTest::newRow("paste of a bare sign is undone") << en << "-" << withCtrl({}, Qt::Key_V) << "" << 0;
    QTest::newRow("paste with spaces is undone") << en << " 24" << withCtrl(typed("20"), Qt::Key_V) << "20" << 20;
    // The joined text would be 19999999999. Typing may leave an out-of-range number in the box,
    // but pasting may not.
    QTest::newRow("paste out of range is undone") << en << "9999999999" << withCtrl(typed("1"), Qt::Key_V) << "1" << 1;

    // Leaving the box (Tab) turns a sign with no digits, or a signed zero, into "0".
    QTest::newRow("leaving with -0") << en << "" << typed("-0") + Qt::Key_Tab << "0" << 0;
    QTest::newRow("leaving with +0") << en << "" << typed("+0") + Qt::Key_Tab << "0" << 0;
    QTest::newRow("leaving with -") << en << "" << typed("-") + Qt::Key_Tab << "0" << 0;
    QTest::newRow("leaving with +") << en << "" << typed("+") + Qt::Key_Tab << "0" << 0;
    // Just a single zero after the sign is rewritten; -00 keeps its text although its value is 0
    // too.
    QTest::newRow("leaving with -00 keeps it") << en << "" << typed("-00") + Qt::Key_Tab << "-00" << 0;
    QTest::newRow("leaving with -5 keeps it") << en << "" << typed("-5") + Qt::Key_Tab << "-5" << -5;
    QTest::newRow("leaving empty keeps it") << en << "" << QTestEventList() + Qt::Key_Tab << "" << 0;
}

void TestYearSpinBox::keystrokes()
{
    QFETCH(QString, localeName);
    QFETCH(QString, clipboard);
    QFETCH(QTestEventList, keys);
    QFETCH(QString, text);
    QFETCH(qint32, value);

    // Must precede the keys, since the locale decides which decimal separator is accepted.
    m_box->setLocale(QLocale(localeName));
    // Set even for rows that don't paste, so no text from an earlier row lingers.
    QApplication::clipboard()->setText(clipboard);
    keys.simulate(m_box);

    // Both are compared because many texts, such as "", "-" and "12.5", share the value 0.
    QCOMPARE(m_box->text(), text);
    QCOMPARE(m_box->value(), value);
}

void TestYearSpinBox::wheel_data()
{
    QTest::addColumn<qint32>("start");
    // Qt counts wheel turns in eighths of a degree, and a usual notch of 15 degrees is 120.
    QTest::addColumn<QList<int>>("deltas");  // one wheel event each
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<qint32>("value");

    QTest::newRow("one notch up") << 2024 << QList<int>{120} << Qt::KeyboardModifiers() << 2025;
    QTest::newRow("one notch down") << 2024 << QList<int>{-120} << Qt::KeyboardModifiers() << 2023;
    QTest::newRow("two notches at once") << 2024 << QList<int>{240} << Qt::KeyboardModifiers() << 2026;
    QTest::newRow("Ctrl steps by one too")
        << 2024 << QList<int>{120} << Qt::KeyboardModifiers(Qt::ControlModifier) << 2025;
    // Needs the box to carry the first 60 over to the next event, where 60 + 60 makes one step.
    QTest::newRow("half notches add up") << 2024 << QList<int>{60, 60} << Qt::KeyboardModifiers() << 2025;
    QTest::newRow("a half notch does nothing") << 2024 << QList<int>{60} << Qt::KeyboardModifiers() << 2024;
    QTest::newRow("stops at the largest") << maxYear << QList<int>{120} << Qt::KeyboardModifiers() << maxYear;
    QTest::newRow("stops at the smallest") << minYear << QList<int>{-240} << Qt::KeyboardModifiers() << minYear;
}

void TestYearSpinBox::wheel()
{
    QFETCH(qint32, start);
    QFETCH(QList<int>, deltas);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(qint32, value);

    m_box->setValue(start);
    const QPointF inside = m_box->rect().center();
    for (int delta : deltas) {
        // The pixel delta is left null, so the turn is given by the vertical angle delta alone.
        // sendEvent() delivers at once and takes no ownership, so the event can live on the stack.
        QWheelEvent event(inside, m_box->mapToGlobal(inside), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(m_box, &event);
    }
    QCOMPARE(m_box->value(), value);
    // Expects plain digits, with no group separator: 2025, not 2,025.
    QCOMPARE(m_box->text(), QString::number(value));
}

void TestYearSpinBox::arrowButtons_data()
{
    QTest::addColumn<qint32>("start");
    QTest::addColumn<bool>("up");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<qint32>("value");

    const Qt::KeyboardModifiers none;
    QTest::newRow("up arrow") << 2024 << true << none << 2025;
    QTest::newRow("down arrow") << 2024 << false << none << 2023;
    QTest::newRow("Ctrl+click on the up arrow") << 2024 << true << Qt::KeyboardModifiers(Qt::ControlModifier) << 2025;
    QTest::newRow("Ctrl+click on the down arrow")
        << 2024 << false << Qt::KeyboardModifiers(Qt::ControlModifier) << 2023;
    QTest::newRow("up arrow at the largest") << maxYear << true << none << maxYear;
    QTest::newRow("down arrow at the smallest") << minYear << false << none << minYear;
}

void TestYearSpinBox::arrowButtons()
{
    QFETCH(qint32, start);
    QFETCH(bool, up);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(qint32, value);

    m_box->setValue(start);
    // The arrows are not child widgets, so the style is asked where it draws them. The option has
    // to describe this box's frame and button symbols, or the rectangle could differ from the real
    // one.
    QStyleOptionSpinBox option;
    option.initFrom(m_box);
    option.buttonSymbols = m_box->buttonSymbols();
    option.frame = m_box->hasFrame();
    option.subControls = QStyle::SC_All;
    const QRect arrow = m_box->style()->subControlRect(QStyle::CC_SpinBox, &option,
                                                       up ? QStyle::SC_SpinBoxUp : QStyle::SC_SpinBoxDown, m_box);
    // Without a real rectangle the click could miss the arrow, and the rows that expect no change
    // would pass for nothing.
    QVERIFY(arrow.isValid());
    QTest::mouseClick(m_box, Qt::LeftButton, modifiers, arrow.center());
    QCOMPARE(m_box->value(), value);
}

// The class is declared in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TestYearSpinBox)
#include "tst_yearspinbox.moc"
