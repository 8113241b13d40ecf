#pragma once

#include <QProgressBar>

namespace korval {

// A progress bar that behaves as the meters expect: a maximum of 0 (or below
// the minimum) shows an empty bar, never a busy indicator; a position below
// the minimum shows empty, one above the maximum full; and a position is
// always kept, never silently ignored, so a later maximum can show it.
class TProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    explicit TProgressBar(QWidget *parent = nullptr);

    int Min() const { return FMin; }
    int Max() const { return FMax; }
    int Position() const { return FPosition; }
    void SetMin(int value);
    void SetMax(int value);
    void SetPosition(int value);

private:
    void Show();

    int FMin = 0;
    int FMax = 100;
    int FPosition = 0;
};

} // namespace korval
