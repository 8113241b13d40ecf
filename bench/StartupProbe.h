#pragma once

#include <QObject>

class QWidget;

// Watches a window for its first paint; once it is drawn, prints "painted
// PEAK_KB MAIN_NS PAINT_NS CPU_NS" (the peak memory so far, the monotonic
// clock when main began and when the paint was done, and the processor time
// the process has had, loading included) and ends the process's message
// loop: start-up is measured up to the first shown window.
class TFirstPaintProbe : public QObject
{
public:
    explicit TFirstPaintProbe(QWidget *window);

    // Call first thing in main: what came before it is loading.
    static void MainBegins();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool FDone = false;
};
