#pragma once

// main() of a test run against a session bus of its own.

#include "PrivateBus.h"

#include <QApplication>
#include <QTest>

// The bus is made before anything in Qt can reach for the session bus, and
// is at *bus while the test runs; offscreen unless a platform is given.
template <class TTest>
int ExecOnPrivateBus(int argc, char **argv, TPrivateBus *&bus)
{
    TPrivateBus own;
    if (!own.StartAsSessionBus())
        return 1;
    bus = &own;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int status = 0;
    {
        QApplication app(argc, argv);
        TTest test;
        status = QTest::qExec(&test, argc, argv);
    }
    bus = nullptr;
    own.Stop();
    return status;
}
