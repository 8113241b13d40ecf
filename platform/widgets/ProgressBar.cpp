/*
 * Keeps minimum, maximum and position in its own fields and hands them to QProgressBar in Show()
 * after each change, so the setters work in any order.
 */
#include "ProgressBar.h"

#include <algorithm>

namespace korval {

TProgressBar::TProgressBar(QWidget *parent)
    : QProgressBar(parent)
{
    setTextVisible(false);
    Show();
}

void TProgressBar::SetMin(int value)
{
    FMin = value;
    Show();
}

void TProgressBar::SetMax(int value)
{
    FMax = value;
    Show();
}

void TProgressBar::SetPosition(int value)
{
    FPosition = value;
    Show();
}

void TProgressBar::Show()
{
    if (FMax <= FMin || FPosition <= FMin) {
        // An empty range would make Qt draw a busy indicator.
        setRange(0, 1);
        setValue(0);
        return;
    }
    setRange(FMin, FMax);
    // QProgressBar ignores values outside its range, hence the cap.
    setValue(std::min(FPosition, FMax));
}

} // namespace korval
