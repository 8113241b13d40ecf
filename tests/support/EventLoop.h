#pragma once

#include <QEventLoop>
#include <QTimer>

// Runs f inside an event loop, as a click runs in the program: an error box
// then opens without a loop of its own.
template <class F>
void InEventLoop(F f)
{
    QEventLoop loop;
    QTimer::singleShot(0, &loop, [&] {
        f();
        loop.quit();
    });
    loop.exec();
}
