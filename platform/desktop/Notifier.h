#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace korval {

class TTrayIcon;

// Tells the desktop that a line came up or dropped: through the freedesktop
// notification service on the session bus, with the program's icon and name;
// where no such service runs, through the tray icon's own message; with
// neither, not at all and without an error. Never waits for the desktop.
class TNotifier : public QObject
{
    Q_OBJECT

public:
    explicit TNotifier(TTrayIcon *tray, QObject *parent = nullptr);
    ~TNotifier() override;

    // Shows one notification. The text goes as its summary, which every
    // service shows as plain text: a user name in it is never markup.
    void Notify(const QString &text);

    // What happens when there is no session bus or no notification service:
    // by default the tray icon's message, where there is a tray. Tests put
    // their own here.
    using TFallback = std::function<void(const QString &text)>;
    void SetFallback(TFallback fallback);

private:
    void Fallback(const QString &text);

    QPointer<TTrayIcon> FTray;
    TFallback FFallback;
};

} // namespace korval
