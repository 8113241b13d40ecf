/*
 * Holds a whole number as the text of the line edit, with no value field beside it. Value() parses
 * that text and clamps it, SetValue() writes a clamped number back, and both stepping and leaving
 * the field go through the two. A new range leaves the text as it stands until then.
 */
#include "SpinEdit.h"

#include <QLineEdit>

#include <algorithm>
#include <climits>

namespace korval {

namespace {

// A whole number in decimal with an optional sign; saturates far beyond any
// range, so a long row of digits still reads as "very large".
bool ParseWhole(const QString &text, long long &value)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == u'+' || t[i] == u'-')) {
        negative = t[i] == u'-';
        ++i;
    }
    if (i == t.size())
        return false;
    long long v = 0;
    for (; i < t.size(); ++i) {
        if (!t[i].isDigit() || t[i].digitValue() < 0)
            return false;
        // Capping at each digit keeps v * 10 far below the limit of long long, however many digits
        // follow.
        v = std::min(v * 10 + t[i].digitValue(), 1LL << 40);
    }
    value = negative ? -v : v;
    return true;
}

} // namespace

TSpinEdit::TSpinEdit(QWidget *parent)
    : QAbstractSpinBox(parent)
{
    lineEdit()->setText(QString::number(FMin));
}

void TSpinEdit::SetMinValue(int value)
{
    FMin = value;
}

void TSpinEdit::SetMaxValue(int value)
{
    FMax = value;
}

int TSpinEdit::Clamp(long long value) const
{
    if (FMax <= FMin) // no range set: any value
        return int(std::clamp<long long>(value, INT_MIN, INT_MAX));
    return int(std::clamp<long long>(value, FMin, FMax));
}

int TSpinEdit::Value() const
{
    long long value = 0;
    return ParseWhole(text(), value) ? Clamp(value) : Clamp(FMin);
}

void TSpinEdit::SetValue(int value)
{
    lineEdit()->setText(QString::number(Clamp(value)));
}

void TSpinEdit::stepBy(int steps)
{
    // Added as long long, so that a step up from INT_MAX is clamped instead of overflowing.
    SetValue(Clamp((long long)Value() + steps));
    selectAll();
}

QValidator::State TSpinEdit::validate(QString &input, int &) const
{
    long long value = 0;
    // Numbers out of range are acceptable too; focusOutEvent() brings them in.
    if (ParseWhole(input, value))
        return QValidator::Acceptable;
    const QString t = input.trimmed();
    // Room to type: nothing yet, or a sign waiting for its digits.
    return t.isEmpty() || t == QLatin1String("-") || t == QLatin1String("+") ? QValidator::Intermediate
                                                                             : QValidator::Invalid;
}

QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const
{
    if (isReadOnly())
        return StepNone;
    const int value = Value();
    StepEnabled enabled = StepNone;
    if (FMax <= FMin || value < FMax)
        enabled |= StepUpEnabled;
    if (FMax <= FMin || value > FMin)
        enabled |= StepDownEnabled;
    return enabled;
}

void TSpinEdit::focusOutEvent(QFocusEvent *event)
{
    // Rewrites the text in plain form: with 0 to 100, "+250" becomes "100" and an empty field "0".
    SetValue(Value());
    QAbstractSpinBox::focusOutEvent(event);
}

} // namespace korval
