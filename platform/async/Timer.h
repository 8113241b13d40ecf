#pragma once

#include <QObject>
#include <QTimer>

#include <cstdint>

namespace korval {

// A timer that ticks every Interval milliseconds while Enabled, and never
// while Interval is 0 or negative (a Qt timer at 0 would fire without pause).
class TTimer : public QObject
{
    Q_OBJECT

public:
    explicit TTimer(QObject *parent = nullptr);

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool enabled);
    std::int32_t Interval() const { return FInterval; }
    void SetInterval(std::int32_t ms);
    // Whether ticks come at all.
    bool IsRunning() const { return FTimer.isActive(); }

signals:
    void Timer();

private:
    void Update();

    QTimer FTimer;
    bool FEnabled = false;
    std::int32_t FInterval = 1000;
};

} // namespace korval
