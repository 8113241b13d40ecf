#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace korval {

// One running program per settings file. The first start listens on a local
// socket named from the settings file's canonical path; a later start with
// the same file hands over to it (it asks the running one to show its
// window, or only checks that it is there) and ends. A copy with a settings
// file of its own gets a socket of its own and runs beside.
//
// The socket lives in $XDG_RUNTIME_DIR, or in /tmp/korval-UID where that is
// unset or not private to the user. A socket left by a run that was killed
// answers nobody: the next start removes it and listens in its place. Nothing
// another user owns is connected to or removed; where the folder or the
// socket's place cannot be trusted, the program runs without the check.
class TSingleInstance : public QObject
{
    Q_OBJECT

public:
    enum TOutcome {
        First,      // listening: later starts hand over to this one
        HandedOver, // a running program took the request: end now
        Unguarded,  // no check possible; Warning() says why
    };

    explicit TSingleInstance(QObject *parent = nullptr);
    ~TSingleInstance() override;

    // Looks for a program running with settingsFile. showWindow: what the
    // running one is asked for when there is one (false: nothing, only that
    // it is there).
    TOutcome Claim(const QString &settingsFile, bool showWindow);
    const QString &Warning() const { return FWarning; }
    // Listens no more (the program is on its way out): a later start runs
    // on its own.
    void Close();

    // The socket for a settings file, or empty (and why in reason) when no
    // private folder is to be had.
    static QString SocketPath(const QString &settingsFile, QString *reason = nullptr);
    // The absolute path with every link and "..", as far as the path exists;
    // the rest as written. Two spellings of one file give one text.
    static QString CanonicalPath(const QString &path);

signals:
    // A later start asked for the window.
    void ShowRequested();

private:
    enum TAnswer {
        Answered,
        Gone,    // nobody listens, or nobody answers in time
        Leaving, // closed unanswered: a program on its way out
        Foreign, // another user listens there
    };
    TAnswer Ask(const QString &socket, bool showWindow);
    bool Listen(const QString &socket);
    void Accept();
    void Serve(QLocalSocket *caller);

    QLocalServer *FServer = nullptr;
    QString FWarning;
};

} // namespace korval
