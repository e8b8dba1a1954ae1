/*
 * Drives the window that picks a year and the kinds of accounting data to delete, and checks its
 * layout, skin, keyboard handling, chosen values and ways of closing. Each test builds a fresh
 * KirveForm on its own RecordingSink, sends it real key or mouse events where input matters, then
 * compares the widgets, form.selection() and the messages the sink collected. Tests that need the
 * year filled in call test::startUp() before showing the window. Those about closing go through
 * runKirveWhile(), which acts from inside the running event loop and turns a hang into a failure.
 * The current folder is shared by all tests and is set once, before the first.
 */
#include "app/kirveform.h"
#include "app/yearspinbox.h"
#include "formstartup.h"
#include "heldkey.h"
#include "recordingsink.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QGroupBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <thread>

using namespace kirve;

// Qt Test runs the private slots in the order declared, initTestCase() first. A slot ending in
// _data fills the table for the slot of the same name without the suffix, which then runs once per
// row, so the two must agree on column names and types.
class TestKirveForm : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void controls_data();
    void controls();
    void window();
    void startUp();
    void skin();
    void tabChain_data();
    void tabChain();
    void acceptWithNothingTicked_data();
    void acceptWithNothingTicked();
    void selection_data();
    void selection();
    void enterAndEscape_data();
    void enterAndEscape();
    void heldKeyPressesOnce_data();
    void heldKeyPressesOnce();
    void waysOut_data();
    void waysOut();
    void terminationBeforeTheLoop();
    void stopFromOutside_data();
    void stopFromOutside();

private:
    // A member rather than a local of initTestCase(), because QTemporaryDir deletes its folder
    // when destroyed and the later tests still start up from it.
    QTemporaryDir accountingFolder;
};

namespace {

// Compared as a whole string with what the sink recorded, so a change of wording in the form has
// to be made here too.
const QString nothingChosen = QStringLiteral("Chưa chọn dữ liệu cần xóa");

// The same ten controls that have a row in controls_data(); window() walks them for their letters
// and skin() for their place and look. A new control belongs in both lists.
const QStringList controlNames{"sLabel1",   "spnNam",   "chkDU",      "chkDUKP",  "chkCHUNGTU",
                               "chkDUTOAN", "chkLUONG", "sGroupBox1", "sButton1", "sButton2"};

// The cast holds only because the running instance is a QApplication, and the dereference needs
// that instance to exist already, so call this from within a test and not from a static
// initialiser.
QApplication &application()
{
    return *static_cast<QApplication *>(QCoreApplication::instance());
}

// A group box keeps its caption in "title"; the other controls are read through the "text"
// property, which spares a cast for each type. A widget without such a property gives an invalid
// QVariant and so an empty string.
QString captionOf(const QWidget *control)
{
    if (const auto *group = qobject_cast<const QGroupBox *>(control))
        return group->title();
    return control->property("text").toString();
}

// Keyboard focus and shortcuts depend on an active window, so tests call this before sending keys.
// QVERIFY returns only from this helper: on a timeout the failure is recorded here, while the
// calling test carries on with its next statement.
void showActive(QWidget &window)
{
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

// findChild() searches the whole tree, so the buttons inside sGroupBox1 are found as well. A wrong
// name, or a right name with the wrong Control type, aborts the run through qFatal(), hence
// callers use the result without a null check.
template <typename Control = QWidget>
Control *control(const KirveForm &form, const QString &name)
{
    auto *found = form.findChild<Control *>(name);
    if (!found)
        qFatal("no control %s", qPrintable(name));
    return found;
}

// Runs action once the event loop of runKirve() has started; a watchdog ends a loop that the
// window fails to end. Gives runKirve()'s result, or -1 when the watchdog had to step in.
int runKirveWhile(KirveForm &form, const std::function<void()> &action)
{
    // A zero timeout fires only when events are next processed, so the action waits for the loop
    // that runKirve() starts. If no loop runs, the timer is destroyed on return and the action is
    // never called.
    QTimer starter;
    starter.setSingleShot(true);
    QObject::connect(&starter, &QTimer::timeout, action);
    starter.start(0);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    bool watchdogFired = false;
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        // The flag, not the exit code, tells a forced end from a normal one, whatever runKirve()
        // makes of the code 1 passed to exit().
        watchdogFired = true;
        form.hide();
        QCoreApplication::exit(1);
    });
    // Ten seconds in which the action has to run and the window has to end the loop. On a timely
    // return the timer goes out of scope and cannot disturb the next test.
    watchdog.start(10000);
    const int result = runKirve(form, application());
    return watchdogFired ? -1 : result;
}

}  // namespace

// Start-up attaches to DATA/QEN.FDB in the current folder, as in an accounting folder.
void TestKirveForm::initTestCase()
{
    // When a check fails here Qt Test skips the remaining tests, as none could start up without
    // the folder. An empty problem text means that the folder was entered.
    QVERIFY(accountingFolder.isValid());
    const QString problem = test::enterAccountingFolder(accountingFolder.path());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestKirveForm::controls_data()
{
    // Geometry is relative to the parent named in the row. sButton1 at (220, 16) inside sGroupBox1
    // at (0, 146) therefore appears at (220, 162) in the window, and the group box ends at 146 +
    // 57 = 203, the window's full height.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");

    QTest::newRow("sLabel1") << "sLabel1"
                             << "form" << QRect(40, 11, 24, 14) << "Năm";
    QTest::newRow("spnNam") << "spnNam"
                            << "form" << QRect(96, 8, 79, 22) << "";
    QTest::newRow("chkDU") << "chkDU"
                           << "form" << QRect(72, 50, 82, 20) << "Xóa số dư";
    QTest::newRow("chkDUKP") << "chkDUKP"
                             << "form" << QRect(224, 50, 128, 20) << "Xóa số dư kinh phí";
    QTest::newRow("chkCHUNGTU") << "chkCHUNGTU"
                                << "form" << QRect(72, 76, 103, 20) << "Xóa chứng từ";
    QTest::newRow("chkDUTOAN") << "chkDUTOAN"
                               << "form" << QRect(224, 76, 95, 20) << "Xóa dự toán";
    QTest::newRow("chkLUONG") << "chkLUONG"
                              << "form" << QRect(72, 102, 120, 20) << "Xóa số liệu lương";
    QTest::newRow("sGroupBox1") << "sGroupBox1"
                                << "form" << QRect(0, 146, 419, 57) << "";
    QTest::newRow("sButton1") << "sButton1"
                              << "sGroupBox1" << QRect(220, 16, 83, 32) << "&Chấp nhận";
    QTest::newRow("sButton2") << "sButton2"
                              << "sGroupBox1" << QRect(320, 16, 83, 32) << "&Thoát";
}

void TestKirveForm::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, parentName);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);

    RecordingSink sink;
    KirveForm form(sink);
    // Gives the window the name that the parentName column uses, so that direct children can be
    // told from the buttons in the group box.
    form.setObjectName(QStringLiteral("form"));
    showActive(form);  // the skin is polished in by now

    const QWidget *widget = control(form, name);
    QCOMPARE(widget->parentWidget()->objectName(), parentName);
    QCOMPARE(widget->geometry(), geometry);
    QCOMPARE(captionOf(widget), caption);
    // QString compares code units, so "ă" as one character differs from "a" plus a combining mark.
    // The line above has already matched the widget to this caption, so checking the expected text
    // for composed form covers the widget as well.
    QCOMPARE(caption, caption.normalized(QString::NormalizationForm_C));
    if (const auto *checkBox = qobject_cast<const QCheckBox *>(widget))
        QVERIFY(!checkBox->isChecked());
}

void TestKirveForm::window()
{
    RecordingSink sink;
    KirveForm form(sink);
    showActive(form);

    QCOMPARE(form.windowTitle(), "Xóa dữ liệu");
    QVERIFY(form.isWindow());
    // Equal minimum, maximum and current sizes are what make the window impossible to resize.
    QCOMPARE(form.size(), QSize(419, 203));
    QCOMPARE(form.minimumSize(), QSize(419, 203));
    QCOMPARE(form.maximumSize(), QSize(419, 203));
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowTitleHint);

    const QPoint screenCentre = form.screen()->availableGeometry().center();
    // manhattanLength() adds the two distances: 25 px across and 15 px down make 40 and pass,
    // while 25 and 16 fail.
    QVERIFY2((form.frameGeometry().center() - screenCentre).manhattanLength() <= 40,
             qPrintable(QStringLiteral("window centre %1,%2, screen centre %3,%4")
                            .arg(form.frameGeometry().center().x())
                            .arg(form.frameGeometry().center().y())
                            .arg(screenCentre.x())
                            .arg(screenCentre.y())));

    // Tahoma 12 px where installed, else a face that draws every Vietnamese letter we show.
    const QFontInfo font(form.font());
    // QFontInfo reports the face and size actually resolved, whereas form.font() would only repeat
    // what was requested.
    QVERIFY2(QStringList({"Tahoma", "DejaVu Sans Condensed", "DejaVu Sans"}).contains(font.family()),
             qPrintable(font.family()));
    QCOMPARE(font.pixelSize(), 12);
    const QFontMetrics metrics(form.font());
    QString shown = form.windowTitle();
    for (const QString &name : controlNames)
        shown += captionOf(control(form, name));
    // Goes by whole code points, as inFontUcs4() expects, and names the first one the font cannot
    // draw.
    for (const uint character : shown.toUcs4())
        QVERIFY2(metrics.inFontUcs4(character), qPrintable(QStringLiteral("U+%1").arg(character, 4, 16)));

    // No caption is cut off by the fixed sizes.
    const QWidget *label = control(form, "sLabel1");
    // QEXPECT_FAIL applies to the next check only, so it must stay directly before the label's
    // width check. Should that check pass under wine after all, Qt Test reports the unexpected
    // pass as a failure.
    if (test::runningUnderWine())
        QEXPECT_FAIL("", "wine's stand-in for Tahoma draws \"Năm\" 25 px wide, past the label's 24", Continue);
    QVERIFY2(metrics.boundingRect(captionOf(label)).width() <= label->width(),
             qPrintable(QStringLiteral("%1 px of text in %2 px, in %3")
                            .arg(metrics.boundingRect(captionOf(label)).width())
                            .arg(label->width())
                            .arg(font.family())));
    // Text in a check box has less room than the widget is wide, because the indicator takes its
    // share. The style is asked for the contents rectangle, so the skin's own indicator size and
    // spacing are counted.
    for (const purge::CategoryInfo &info : purge::categories()) {
        const auto *checkBox = control<QCheckBox>(form, info.checkBoxName);
        QStyleOptionButton option;
        option.initFrom(checkBox);
        option.text = checkBox->text();
        const QRect room = checkBox->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, checkBox);
        QVERIFY2(metrics.boundingRect(checkBox->text()).width() <= room.width(),
                 qPrintable(QStringLiteral("%1: %2 px of text in %3 px")
                                .arg(info.checkBoxName)
                                .arg(metrics.boundingRect(checkBox->text()).width())
                                .arg(room.width())));
    }
}

void TestKirveForm::startUp()
{
    RecordingSink sink;
    KirveForm form(sink);
    auto *year = control<YearSpinBox>(form, "spnNam");
    QCOMPARE(year->text(), "");  // empty until start-up sets it

    test::startUp(form);
    // The year is compared three ways, as shown text, as the box's value and in the selection,
    // since a form could fill one and leave another behind.
    const int thisYear = QDate::currentDate().year();
    QCOMPARE(year->text(), QString::number(thisYear));
    QCOMPARE(year->value(), thisYear);
    const purge::PurgeSelection chosen = form.selection();
    QCOMPARE(chosen.year, thisYear);
    QCOMPARE(chosen.ticked, (std::array<bool, purge::categoryCount>{}));
    QVERIFY(!form.terminationRequested());
    QCOMPARE(sink.messages, QStringList());

    showActive(form);
    // No test code sets the focus here, so this checks where the form itself puts it when the
    // window opens.
    QVERIFY(year->hasFocus());  // first in the tab order
}

void TestKirveForm::skin()
{
    RecordingSink sink;
    KirveForm form(sink);
    test::startUp(form);
    showActive(form);
    // With an empty style sheet, clearing it further down would change nothing and the comparison
    // of looks would mean nothing.
    QVERIFY(!form.styleSheet().isEmpty());

    // Both are taken before any click or change of value, as the reference for the unskinned form
    // at the end.
    QHash<QString, QRect> skinnedGeometry;
    QHash<QString, QImage> skinnedLook;
    for (const QString &name : controlNames) {
        skinnedGeometry[name] = control(form, name)->geometry();
        skinnedLook[name] = control(form, name)->grab().toImage();
    }

    // The year box: white field, black digits.
    auto *year = control<YearSpinBox>(form, "spnNam");
    const QImage yearLook = skinnedLook.value("spnNam");
    QCOMPARE(QColor(yearLook.pixel(4, 4)), QColor(Qt::white));
    // Smoothed digits have grey edges, so the darkest pixel on the middle row is sought instead of
    // testing a fixed point. In an image of 79 by 22 that scans x from 0 to 38 on row 11; below 40
    // out of 255 counts as black.
    int darkest = 255;
    for (int x = 0; x < yearLook.width() / 2; ++x)
        darkest = std::min(darkest, qGray(yearLook.pixel(x, yearLook.height() / 2)));
    QVERIFY2(darkest < 40, qPrintable(QString::number(darkest)));

    // Its arrows still work where the skin draws them.
    QStyleOptionSpinBox option;
    // The option has to describe the box as it is drawn, since the style works out the arrow
    // rectangle from its frame and button symbols. With the wrong ones the click could land beside
    // the arrow.
    option.initFrom(year);
    option.buttonSymbols = year->buttonSymbols();
    option.frame = year->hasFrame();
    option.subControls = QStyle::SC_All;
    const QRect up = year->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, year);
    // An arrow rectangle outside the box would send the click past it, so this is checked first to
    // make the cause plain.
    QVERIFY(year->rect().contains(up));
    const int before = year->value();
    QTest::mouseClick(year, Qt::LeftButton, {}, up.center());
    QCOMPARE(year->value(), before + 1);
    // Puts the first year back, so that the digits are not what makes the box look different in
    // the comparison below.
    year->setValue(before);

    // Without the skin every control sits where it did, and looks different.
    form.setStyleSheet(QString());
    // Lets any events posted by the style change be handled before positions and looks are
    // compared.
    QCoreApplication::processEvents();
    for (const QString &name : controlNames) {
        QCOMPARE(control(form, name)->geometry(), skinnedGeometry.value(name));
        QVERIFY2(control(form, name)->grab().toImage() != skinnedLook.value(name),
                 qPrintable(name + " is not drawn by the skin"));
    }
}

void TestKirveForm::tabChain_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("next");

    // spnNam stands at both ends so that the last row, "sButton2 -> spnNam", checks that Tab wraps
    // round. Nine names give eight rows, one for each neighbouring pair.
    const QStringList chain{"spnNam",   "chkDU",    "chkDUKP",  "chkCHUNGTU", "chkDUTOAN",
                            "chkLUONG", "sButton1", "sButton2", "spnNam"};
    for (int i = 0; i + 1 < chain.size(); ++i)
        QTest::newRow(qPrintable(chain[i] + " -> " + chain[i + 1])) << chain[i] << chain[i + 1];
}

void TestKirveForm::tabChain()
{
    QFETCH(QString, from);
    QFETCH(QString, next);

    RecordingSink sink;
    KirveForm form(sink);
    showActive(form);

    // Every row sets its own starting point, so one broken link fails only its own row and not
    // those after it.
    control(form, from)->setFocus(Qt::OtherFocusReason);
    QVERIFY(control(form, from)->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QVERIFY2(control(form, next)->hasFocus(), qPrintable(QApplication::focusWidget()->objectName()));
    // Shift+Tab reaches widgets as Key_Backtab with Shift held. Going back from the control just
    // reached must end where the row began, which checks the same link in both directions.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY2(control(form, from)->hasFocus(), qPrintable(QApplication::focusWidget()->objectName()));
}

void TestKirveForm::acceptWithNothingTicked_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("Alt+C") << "Alt+C";
    QTest::newRow("mouse click") << "click";
    QTest::newRow("Space on the focused button") << "Space";
    QTest::newRow("ticked, then unticked") << "untick";
}

void TestKirveForm::acceptWithNothingTicked()
{
    QFETCH(QString, how);

    RecordingSink sink;
    KirveForm form(sink);
    test::startUp(form);
    showActive(form);
    auto *accept = control<QPushButton>(form, "sButton1");

    if (how == "Alt+C") {
        // Sent to whichever widget has the focus, not to the button, because the shortcut has to
        // work from elsewhere in the window.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::AltModifier);
    } else if (how == "click") {
        QTest::mouseClick(accept, Qt::LeftButton);
    } else if (how == "Space") {
        accept->setFocus(Qt::TabFocusReason);
        QTest::keyClick(accept, Qt::Key_Space);
    } else {
        // Two clicks tick the box and clear it again; the form must then answer as if it had never
        // been touched.
        auto *vouchers = control<QCheckBox>(form, "chkCHUNGTU");
        QTest::mouseClick(vouchers, Qt::LeftButton);
        QTest::mouseClick(vouchers, Qt::LeftButton);
        QVERIFY(!vouchers->isChecked());
        QTest::mouseClick(accept, Qt::LeftButton);
    }
    // Retries for a while, since a click made through a mnemonic can arrive after keyClick() has
    // returned. Comparing the whole list also rules out a second message.
    QTRY_COMPARE(sink.messages, QStringList{nothingChosen});
    QVERIFY(form.isVisible());
}

void TestKirveForm::selection_data()
{
    QTest::addColumn<QStringList>("tick");
    QTest::addColumn<QString>("yearText");
    QTest::addColumn<qint32>("year");

    // The typed text and the year expected from it are separate columns because they can differ.
    // An empty box and "20.5" both give 0, so the decimal is neither cut to 20 nor read as 205,
    // while "-5" is kept as -5.
    QTest::newRow("nothing, this year's default") << QStringList{} << "2024" << 2024;
    QTest::newRow("vouchers") << QStringList{"chkCHUNGTU"} << "2023" << 2023;
    QTest::newRow("payroll and balances") << QStringList{"chkLUONG", "chkDU"} << "2020" << 2020;
    QTest::newRow("all five") << QStringList{"chkDU", "chkDUKP", "chkCHUNGTU", "chkDUTOAN", "chkLUONG"} << "1999"
                              << 1999;
    QTest::newRow("emptied year box") << QStringList{"chkDUTOAN"} << "" << 0;
    QTest::newRow("decimal in the year box") << QStringList{"chkDUKP"} << "20.5" << 0;
    QTest::newRow("negative year") << QStringList{"chkDU"} << "-5" << -5;
}

void TestKirveForm::selection()
{
    QFETCH(QStringList, tick);
    QFETCH(QString, yearText);
    QFETCH(qint32, year);

    RecordingSink sink;
    KirveForm form(sink);
    // Fixes the decimal point and minus sign, so that "20.5" and "-5" are read alike whatever the
    // machine's regional settings are.
    form.setLocale(QLocale(QLocale::English));
    test::startUp(form);
    showActive(form);

    for (const QString &name : tick)
        QTest::mouseClick(control(form, name), Qt::LeftButton);
    auto *yearBox = control(form, "spnNam");
    yearBox->setFocus(Qt::TabFocusReason);
    // Start-up has left the current year in the box, so all of it is selected and deleted before
    // typing. With an empty yearText nothing is typed and the box stays empty.
    QTest::keyClick(yearBox, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(yearBox, Qt::Key_Delete);
    QTest::keyClicks(yearBox, yearText);

    const purge::PurgeSelection chosen = form.selection();
    QCOMPARE(chosen.year, year);
    // Looks at the unticked categories too, so a check box wired to the wrong category fails
    // twice: once for the one missing and once for the one ticked instead.
    for (const purge::CategoryInfo &info : purge::categories())
        QCOMPARE(chosen.isTicked(info.category), tick.contains(info.checkBoxName));
}

void TestKirveForm::enterAndEscape_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("pressed");  // the button pressed, if any

    // Enter presses the focused button, as on Windows; nothing else answers Enter or Esc.
    for (const char *focus : {"spnNam", "chkDU", "sButton1", "sButton2"}) {
        // The expected button is the focused control itself if it is one: "sButton1, Return"
        // expects sButton1, "spnNam, Return" expects none. The Esc rows expect none wherever the
        // focus is.
        const QString button = QString::fromLatin1(focus).startsWith("sButton") ? focus : "";
        QTest::addRow("%s, Return", focus) << focus << int(Qt::Key_Return) << button;
        QTest::addRow("%s, keypad Enter", focus) << focus << int(Qt::Key_Enter) << button;
        QTest::addRow("%s, Esc", focus) << focus << int(Qt::Key_Escape) << "";
    }
}

void TestKirveForm::enterAndEscape()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(QString, pressed);

    RecordingSink sink;
    KirveForm form(sink);
    test::startUp(form);
    showActive(form);
    // Both spies are connected before the key is sent, since a spy counts only signals emitted
    // after it was made.
    QSignalSpy acceptClicks(control<QPushButton>(form, "sButton1"), &QAbstractButton::clicked);
    QSignalSpy exitClicks(control<QPushButton>(form, "sButton2"), &QAbstractButton::clicked);

    control(form, focus)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QTest::qWait(200);  // longer than a mnemonic's delayed click

    QCOMPARE(acceptClicks.size(), pressed == "sButton1" ? 1 : 0);
    QCOMPARE(exitClicks.size(), pressed == "sButton2" ? 1 : 0);
    QCOMPARE(form.isVisible(), pressed != "sButton2");
    QCOMPARE(sink.messages, pressed == "sButton1" ? QStringList{nothingChosen} : QStringList());
    // Also catches Enter ticking the focused check box, which neither spy would notice.
    QCOMPARE(form.selection().ticked, (std::array<bool, purge::categoryCount>{}));
}

void TestKirveForm::heldKeyPressesOnce_data()
{
    // Supplies the "key" and "repeats" columns that the test fetches.
    addHeldKeyData();
}

// However long the key stays down and however its repeats are reported, Accept answers the
// keystroke once; the next keystroke presses it again.
void TestKirveForm::heldKeyPressesOnce()
{
    QFETCH(int, key);
    QFETCH(KeyRepeats, repeats);

    RecordingSink sink;
    KirveForm form(sink);
    test::startUp(form);
    showActive(form);
    auto *accept = control<QPushButton>(form, "sButton1");
    accept->setFocus(Qt::TabFocusReason);
    QSignalSpy clicks(accept, &QAbstractButton::clicked);

    holdKey(accept, Qt::Key(key), repeats, 1000);
    QCOMPARE(clicks.size(), 1);
    // The spy is not cleared between the holds, so the total must go from 1 to 2. A key state left
    // over from the first hold would swallow the second press, and a repeat taken for a press
    // would push the count past 2.
    holdKey(accept, Qt::Key(key), repeats, 3000);
    QCOMPARE(clicks.size(), 2);
    QCOMPARE(sink.messages, QStringList(2, nothingChosen));
}

void TestKirveForm::waysOut_data()
{
    QTest::addColumn<QString>("way");

    QTest::newRow("Exit button") << "Exit";
    QTest::newRow("Alt+T") << "Alt+T";
    QTest::newRow("close box") << "close box";
}

void TestKirveForm::waysOut()
{
    QFETCH(QString, way);

    RecordingSink sink;
    KirveForm form(sink);
    test::startUp(form);
    control(form, "chkDU")->setProperty("checked", true);  // something to lose: no question asked anyway
    bool wasShown = false;

    const int result = runKirveWhile(form, [&] {
        form.activateWindow();
        // Leaving early keeps wasShown false and the window open. The watchdog then ends the loop
        // and the test fails at its first check, instead of sending input to an inactive window.
        if (!QTest::qWaitForWindowActive(&form))
            return;
        wasShown = form.isVisible();
        if (way == "Exit")
            QTest::mouseClick(control(form, "sButton2"), Qt::LeftButton);
        else if (way == "Alt+T")
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::AltModifier);
        else
            form.windowHandle()->close();
    });

    QVERIFY(wasShown);
    QCOMPARE(result, 0);  // the event loop ended because the window closed
    QVERIFY(!form.isVisible());
    QCOMPARE(sink.messages, QStringList());
}

void TestKirveForm::terminationBeforeTheLoop()
{
    RecordingSink sink;
    KirveForm form(sink);
    test::startUp(form);
    form.requestTermination();
    QVERIFY(form.terminationRequested());

    bool loopRan = false;
    // The action should not run at all. Should the loop start after all, closing the window ends
    // it at once, and loopRan records that it did.
    const int result = runKirveWhile(form, [&] {
        loopRan = true;
        form.close();
    });

    QCOMPARE(result, 0);
    QVERIFY(!loopRan);
    QVERIFY(!form.isVisible());
    // isVisible() would miss a window shown and hidden again; this attribute is set by the first
    // explicit show or hide and stays set.
    QVERIFY(!form.testAttribute(Qt::WA_WState_ExplicitShowHide));  // never shown, not even for an instant
}

void TestKirveForm::stopFromOutside_data()
{
    QTest::addColumn<bool>("beforeTheLoop");  // during start-up, else with the window taking input

    QTest::newRow("during start-up") << true;
    QTest::newRow("window open") << false;
}

// What a stop signal does, asked from another thread as the signal's watcher asks it.
void TestKirveForm::stopFromOutside()
{
    QFETCH(bool, beforeTheLoop);

    RecordingSink sink;
    KirveForm form(sink);
    test::startUp(form);
    // join() holds the calling thread until stopFromOutside() has returned, so in the first row
    // the request is complete before runKirve() is entered. In the second row it is the GUI thread
    // that waits, so stopFromOutside() must not itself wait for that thread, or both would hang.
    const auto stop = [&form] { std::thread([&form] { form.stopFromOutside(); }).join(); };
    if (beforeTheLoop)
        stop();

    bool loopRan = false;
    const int result = runKirveWhile(form, [&] {
        loopRan = true;
        stop();
    });

    QCOMPARE(result, 0);  // the loop ended as Exit ends it, not by the watchdog
    // A stop made during start-up must keep the action from ever running; one made with the window
    // open comes from the action itself, so there the loop must have run.
    QCOMPARE(loopRan, !beforeTheLoop);
    QVERIFY(!form.isVisible());
    QCOMPARE(sink.messages, QStringList());
}

// The .moc include below is needed because the Q_OBJECT class is defined in this source file and
// not in a header.
KIRVE_TEST_MAIN(TestKirveForm)
#include "tst_kirveform.moc"
