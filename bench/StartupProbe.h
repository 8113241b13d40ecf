#pragma once

#include <QObject>

class QWidget;

// Watches a window for its first paint, then prints the peak memory so far
// and ends the process's message loop: start-up is measured up to the first
// shown window.
class TFirstPaintProbe : public QObject
{
public:
    explicit TFirstPaintProbe(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool FDone = false;
};
