#pragma once

#include <QList>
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

    // Shows one notification; the texts are plain text. A body that would
    // read differently as markup (it holds & < > or ") waits for the
    // service to say whether it takes markup, once per notifier, so that it
    // shows exactly as given either way; any other goes at once.
    void Notify(const QString &summary, const QString &body = QString());

    // What happens when there is no session bus or no notification service:
    // by default the tray icon's message, where there is a tray. Tests put
    // their own here.
    using TFallback = std::function<void(const QString &summary, const QString &body)>;
    void SetFallback(TFallback fallback);

private:
    enum class TMarkup {
        Unknown,    // not asked yet, or no service answered
        Asking,
        Plain,      // the service shows the body as it stands
        Markup,     // the service reads markup in the body
        Unanswered, // the service gave no answer: escaped, the safe way
    };
    struct TWaiting
    {
        QString Summary;
        QString Body;
    };

    void AskCapabilities();
    void Send(const QString &summary, const QString &body);
    void Fallback(const QString &summary, const QString &body);

    QPointer<TTrayIcon> FTray;
    TFallback FFallback;
    TMarkup FMarkup = TMarkup::Unknown;
    QList<TWaiting> FWaiting;
};

} // namespace korval
