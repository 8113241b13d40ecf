#pragma once

// The desktop's notification service, as a test double: put on a session
// bus of the test's own (PrivateBus.h), it records every Notify it is sent.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class TRecordingService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct TNotification
    {
        QString AppName;
        uint ReplacesId = 0;
        QString AppIcon;
        QString Summary;
        QString Body;
        QStringList Actions;
        QVariantMap Hints;
        int ExpireTimeout = 0;
    };

    QList<TNotification> Received;

    QStringList Summaries() const
    {
        QStringList summaries;
        for (const TNotification &n : Received)
            summaries << n.Summary;
        return summaries;
    }

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout)
    {
        Received.append({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
        return uint(Received.size());
    }
};
