#pragma once

#include <QAbstractSpinBox>

namespace korval {

// A number field that keeps its number in range itself: any whole number can
// be typed; leaving the field, or setting a value, brings it into MinValue to
// MaxValue; a text that is no whole number (the empty text too) reads as
// MinValue. Arrows and Up/Down step by one. Unlike QSpinBox, typing is never
// refused, so 123456 can be typed and becomes 99999 on the way out.
class TSpinEdit : public QAbstractSpinBox
{
    Q_OBJECT
    Q_PROPERTY(int minValue READ MinValue WRITE SetMinValue)
    Q_PROPERTY(int maxValue READ MaxValue WRITE SetMaxValue)
    Q_PROPERTY(int value READ Value WRITE SetValue)

public:
    explicit TSpinEdit(QWidget *parent = nullptr);

    int MinValue() const { return FMin; }
    void SetMinValue(int value);
    int MaxValue() const { return FMax; }
    void SetMaxValue(int value);

    // The text read as a whole number, always within the range.
    int Value() const;
    void SetValue(int value);

    void stepBy(int steps) override;
    QValidator::State validate(QString &input, int &pos) const override;

protected:
    StepEnabled stepEnabled() const override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    int Clamp(long long value) const;

    int FMin = 0;
    int FMax = 100;
};

} // namespace korval
