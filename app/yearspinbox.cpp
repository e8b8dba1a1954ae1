#include "app/yearspinbox.h"

#include "purge/yeartext.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QWheelEvent>

#include <algorithm>
#include <limits>

namespace kirve {
namespace {

constexpr int wheelNotch = QWheelEvent::DefaultDeltasPerStep;

}  // namespace

YearSpinBox::YearSpinBox(QWidget *parent) : QAbstractSpinBox(parent)
{
    // The value lives in the text alone, so the base class has nothing to track per key.
    setKeyboardTracking(false);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::white);
    colours.setColor(QPalette::Text, Qt::black);
    setPalette(colours);
}

qint32 YearSpinBox::value() const
{
    return purge::yearFromText(text());
}

void YearSpinBox::setValue(qint32 value)
{
    lineEdit()->setText(QString::number(value));
}

std::optional<qint32> YearSpinBox::wholeValue() const
{
    return purge::wholeNumber(text());
}

void YearSpinBox::stepBy(int steps)
{
    // The base class steps tenfold with Ctrl held (keys, arrows, their repeat): one year it is.
    stepByYears(steps > 0 ? 1 : steps < 0 ? -1 : 0);
}

void YearSpinBox::stepByYears(qint64 years)
{
    const qint64 stepped = qint64(value()) + years;
    setValue(
        qint32(std::clamp<qint64>(stepped, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max())));
}

QAbstractSpinBox::StepEnabled YearSpinBox::stepEnabled() const
{
    const qint32 current = value();
    StepEnabled enabled = StepNone;
    if (current < std::numeric_limits<qint32>::max())
        enabled |= StepUpEnabled;
    if (current > std::numeric_limits<qint32>::min())
        enabled |= StepDownEnabled;
    return enabled;
}

bool YearSpinBox::isTypeable(QChar character) const
{
    return purge::isYearDigit(character) || purge::isYearSign(character) || locale().decimalPoint().contains(character);
}

QValidator::State YearSpinBox::validate(QString &input, int &) const
{
    if (!std::all_of(input.cbegin(), input.cend(), [this](QChar c) { return isTypeable(c); }))
        return QValidator::Invalid;
    if (input.isEmpty() || purge::wholeNumber(input))
        return QValidator::Acceptable;
    // Typing passes through texts such as "-" or "12,5" on its way; a paste may not stop there.
    return m_typing ? QValidator::Intermediate : QValidator::Invalid;
}

void YearSpinBox::putSignInFront(QChar sign)
{
    QLineEdit *edit = lineEdit();
    if (edit->hasSelectedText())
        edit->del();
    const int caret = edit->cursorPosition();
    const bool hadSign = !edit->text().isEmpty() && purge::isYearSign(edit->text().front());
    if (hadSign)
        edit->setSelection(0, 1);  // the new sign replaces the old one
    else
        edit->setCursorPosition(0);
    edit->insert(QString(sign));
    edit->setCursorPosition(hadSign ? std::max(caret, 1) : caret + 1);
}

void YearSpinBox::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // Only the arrows, Up, Down and the wheel step, and only by one.
        QWidget::keyPressEvent(event);
        return;
    default:
        break;
    }
    const QScopedValueRollback typing(m_typing, !event->matches(QKeySequence::Paste));
    const bool plainKey = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plainKey && event->text().size() == 1 && purge::isYearSign(event->text().front()) && !isReadOnly()) {
        putSignInFront(event->text().front());
        event->accept();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void YearSpinBox::wheelEvent(QWheelEvent *event)
{
    // One step per notch whatever the modifiers, unlike the base class's tenfold Ctrl step.
    m_wheelRemainder += event->angleDelta().y();
    const int notches = m_wheelRemainder / wheelNotch;
    m_wheelRemainder -= notches * wheelNotch;
    if (notches != 0 && !isReadOnly())
        stepByYears(notches);
    event->accept();
}

void YearSpinBox::focusOutEvent(QFocusEvent *event)
{
    // Leaving means focus moving to another control, not the window losing activation or
    // a menu opening over the box.
    const bool leaving = event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason;
    static const QStringList bareSigns{QStringLiteral("-"), QStringLiteral("+"), QStringLiteral("-0"),
                                       QStringLiteral("+0")};
    if (leaving && bareSigns.contains(text()))
        setValue(0);
    QAbstractSpinBox::focusOutEvent(event);
}

}  // namespace kirve
