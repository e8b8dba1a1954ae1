#pragma once

#include <QAbstractSpinBox>

#include <optional>

namespace kirve {

// The year box: a whole-number spin edit with no bounds but the 32-bit ones.
//
// Its value is its text read as a 32-bit whole number; an empty text, a text that is not a
// whole number and a number out of range all read as 0. The arrows, the Up and Down keys and
// the mouse wheel add or subtract 1 whatever the modifiers, stopping at the 32-bit limits. Typing takes digits, "+",
// "-" and the locale's decimal separator, and a typed sign goes to the front of the number.
// Any other edit (a paste, a drop) must leave a whole number or nothing, else it is undone.
// On leaving the box a bare sign, "-0" or "+0" becomes "0".
class YearSpinBox : public QAbstractSpinBox {
    Q_OBJECT

public:
    explicit YearSpinBox(QWidget *parent = nullptr);

    qint32 value() const;
    void setValue(qint32 value);
    // The text as a whole number in the 32-bit range; nothing when it is not one (empty too).
    std::optional<qint32> wholeValue() const;

    void stepBy(int steps) override;
    QValidator::State validate(QString &input, int &pos) const override;

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool isTypeable(QChar character) const;
    void putSignInFront(QChar sign);
    void stepByYears(qint64 years);

    bool m_typing = false;     // a key press other than paste is being handled
    int m_wheelRemainder = 0;  // wheel movement short of a whole notch
};

}  // namespace kirve
