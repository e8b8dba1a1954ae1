#include "app/yearspinbox.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QWheelEvent>

#include <algorithm>
#include <limits>
#include <optional>

namespace kirve {
namespace {

bool isDigit(QChar character)
{
    return character >= u'0' && character <= u'9';
}

bool isSign(QChar character)
{
    return character == u'+' || character == u'-';
}

// An optional sign followed by ASCII digits, within the 32-bit range.
std::optional<qint32> wholeNumber(QStringView text)
{
    const QStringView digits = !text.isEmpty() && isSign(text.front()) ? text.mid(1) : text;
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), isDigit))
        return std::nullopt;
    bool inRange = false;
    const qint32 number = text.toInt(&inRange, 10);
    return inRange ? std::optional(number) : std::nullopt;
}

constexpr int wheelNotch = QWheelEvent::DefaultDeltasPerStep;

}  // namespace

YearSpinBox::YearSpinBox(QWidget *parent)
    : QAbstractSpinBox(parent)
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
    return wholeNumber(text()).value_or(0);
}

void YearSpinBox::setValue(qint32 value)
{
    lineEdit()->setText(QString::number(value));
}

void YearSpinBox::stepBy(int steps)
{
    const qint64 stepped = qint64(value()) + steps;
    setValue(qint32(std::clamp<qint64>(stepped, std::numeric_limits<qint32>::min(),
                                       std::numeric_limits<qint32>::max())));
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
    return isDigit(character) || isSign(character)
        || locale().decimalPoint().contains(character);
}

QValidator::State YearSpinBox::validate(QString &input, int &) const
{
    if (!std::all_of(input.cbegin(), input.cend(), [this](QChar c) { return isTypeable(c); }))
        return QValidator::Invalid;
    if (input.isEmpty() || wholeNumber(input))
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
    const bool hadSign = !edit->text().isEmpty() && isSign(edit->text().front());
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
    if (plainKey && event->text().size() == 1 && isSign(event->text().front()) && !isReadOnly()) {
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
        stepBy(notches);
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
