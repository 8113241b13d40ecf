/*
 * Both setters store their value and then call Update(), so a timer enabled at interval 0 starts
 * once a positive interval is set.
 */
#include "Timer.h"

namespace korval {

TTimer::TTimer(QObject *parent)
    : QObject(parent)
{
    connect(&FTimer, &QTimer::timeout, this, &TTimer::Timer);
}

void TTimer::SetEnabled(bool enabled)
{
    FEnabled = enabled;
    Update();
}

void TTimer::SetInterval(std::int32_t ms)
{
    FInterval = ms;
    Update();
}

void TTimer::Update()
{
    if (FEnabled && FInterval > 0)
        FTimer.start(FInterval); // restarting counts the interval afresh
    else
        FTimer.stop();
}

} // namespace korval
