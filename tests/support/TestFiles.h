#pragma once

// Small file helpers the suites share.

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QTest>

#include "UnixSocket.h"

#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace testfiles {

// Where the built programs are (build/bin), as CTest tells the tests.
inline QString BinDir()
{
    const QByteArray env = qgetenv("KORVAL_BIN_DIR");
    return env.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../bin") : QFile::decodeName(env);
}

inline QByteArray Read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool Write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Write for a test function: a failure fails the test.
inline void Put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(f.errorString()));
    QCOMPARE(f.write(bytes), bytes.size());
}

// A socket file at path that nobody listens on, as a server that died
// leaves it. False when it could not be made.
inline bool DeadSocket(const QByteArray &path)
{
    const int fd = BoundSocket(path);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

} // namespace testfiles
