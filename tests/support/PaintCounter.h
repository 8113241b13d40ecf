#pragma once

#include <QEvent>
#include <QObject>
#include <QWidget>

// Counts the paint events a widget gets: what a change costs it on screen,
// and whether a hidden one is painted at all.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget = nullptr)
    {
        if (widget)
            widget->installEventFilter(this);
    }
    int Count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++Count;
        return false;
    }
};
