#include "SingleInstance.h"

#include <QCoreApplication>
#include <QByteArray>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace korval {

namespace {

// One line each way: the request, and the running program's answer once it
// has taken it.
constexpr char ShowRequest[] = "show\n";
constexpr char CheckRequest[] = "here\n";
constexpr char Reply[] = "ok\n";
constexpr qint64 LongestRequest = 16;

// A later start waits this long for the running one's answer. It answers
// from its event loop, which a start under way reaches only once its window
// is laid out.
constexpr int AnswerMs = 3000;
// A caller that says nothing is not kept longer than this.
constexpr int CallerMs = 2000;
// Start-ups take turns for at most this long; then each goes on alone.
constexpr int TurnMs = 5000;
// A server that closed the connection unanswered is on its way out: the
// socket file goes with it within this time, or it is taken as left over.
constexpr int ClosingMs = 300;

constexpr qsizetype LongestSocketPath = qsizetype(sizeof(sockaddr_un::sun_path)) - 1;

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString Shown(const QByteArray &path)
{
    return QDir::toNativeSeparators(QFile::decodeName(path));
}

// A folder to keep the socket in that no other user can enter or change:
// $XDG_RUNTIME_DIR when it is one (it may be a link), else /tmp/korval-UID,
// made here if need be and never taken when it is anything but such a folder.
QByteArray PrivateFolder(qsizetype nameLength, QString *reason)
{
    const uid_t uid = ::geteuid();
    struct stat st = {};
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/') && runtime.size() + 1 + nameLength <= LongestSocketPath
        && ::stat(runtime.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 077) == 0)
        return runtime;

    const QByteArray own = "/tmp/korval-" + QByteArray::number(uid);
    if (::mkdir(own.constData(), 0700) != 0 && errno != EEXIST) {
        *reason = QCoreApplication::translate("TSingleInstance", "cannot make %1: %2").arg(Shown(own), ErrnoText(errno));
        return {};
    }
    if (::lstat(own.constData(), &st) != 0)
        *reason = QCoreApplication::translate("TSingleInstance", "cannot look at %1: %2").arg(Shown(own), ErrnoText(errno));
    else if (!S_ISDIR(st.st_mode))
        *reason = QCoreApplication::translate("TSingleInstance", "%1 is not a folder").arg(Shown(own));
    else if (st.st_uid != uid)
        *reason = QCoreApplication::translate("TSingleInstance", "%1 belongs to another user").arg(Shown(own));
    else if ((st.st_mode & 077) != 0)
        *reason = QCoreApplication::translate("TSingleInstance", "%1 is open to other users").arg(Shown(own));
    else
        return own;
    return {};
}

// Whether the other end of a local connection runs as this user.
bool SameUser(qintptr descriptor)
{
    ucred peer = {};
    socklen_t size = sizeof peer;
    return ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

// Start-ups in one folder take turns from looking for a running program
// until they listen: two at once never both listen, and neither takes the
// other's new socket for a stale one. A lock file that cannot be had (not
// the user's, a link) only costs the turn-taking.
class TTurn
{
public:
    explicit TTurn(const QByteArray &folder)
    {
        const QByteArray path = folder + "/korval-instance.lock";
        FFile = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        struct stat st = {};
        if (FFile >= 0 && (::fstat(FFile, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())) {
            ::close(FFile);
            FFile = -1;
        }
        if (FFile < 0)
            return;
        const QDeadlineTimer deadline(TurnMs);
        while (::flock(FFile, LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR)
               && !deadline.hasExpired())
            QThread::msleep(10);
    }
    ~TTurn()
    {
        // Closing ends the turn.
        if (FFile >= 0)
            ::close(FFile);
    }
    TTurn(const TTurn &) = delete;
    TTurn &operator=(const TTurn &) = delete;

private:
    int FFile = -1;
};

bool SameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

TSingleInstance::TSingleInstance(QObject *parent)
    : QObject(parent)
{
}

// The server goes with this object; closing it removes the socket file.
TSingleInstance::~TSingleInstance() = default;

QString TSingleInstance::CanonicalPath(const QString &path)
{
    // The settings file need not exist yet, nor its folder: the part of the
    // path that exists is resolved, the rest appended as it stands.
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList rest;
    for (;;) {
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty() || existing == QLatin1String("/")) {
            rest.prepend(canonical.isEmpty() ? existing : canonical);
            return QDir::cleanPath(rest.join(QLatin1Char('/')));
        }
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        rest.prepend(existing.mid(slash + 1));
        existing = slash > 0 ? existing.left(slash) : QStringLiteral("/");
    }
}

QString TSingleInstance::SocketPath(const QString &settingsFile, QString *reason)
{
    const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(CanonicalPath(settingsFile)),
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .left(24);
    const QByteArray name = "korval-" + hash + ".sock";
    QString why;
    const QByteArray folder = PrivateFolder(name.size(), &why);
    if (reason)
        *reason = why;
    return folder.isEmpty() ? QString() : QFile::decodeName(folder + '/' + name);
}

TSingleInstance::TOutcome TSingleInstance::Claim(const QString &settingsFile, bool showWindow)
{
    QString reason;
    const QString socket = SocketPath(settingsFile, &reason);
    if (socket.isEmpty()) {
        FWarning = tr("%1; a copy already running is not looked for").arg(reason);
        return Unguarded;
    }
    const QByteArray path = QFile::encodeName(socket);
    const TTurn turn(path.left(path.lastIndexOf('/')));

    struct stat st = {};
    if (::lstat(path.constData(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) {
            FWarning = tr("%1 is not a socket of this user; a copy already running is not looked for")
                           .arg(socket);
            return Unguarded;
        }
        switch (Ask(socket, showWindow)) {
        case Answered:
            return HandedOver;
        case Foreign:
            FWarning = tr("%1 is served by another user; a copy already running is not looked for")
                           .arg(socket);
            return Unguarded;
        case Leaving: {
            // It removes its socket itself, in a moment: not to be taken for
            // this start's own socket by then.
            struct stat now = {};
            const QDeadlineTimer closing(ClosingMs);
            while (::lstat(path.constData(), &now) == 0 && SameFile(now, st) && !closing.hasExpired())
                QThread::msleep(5);
            break;
        }
        case Gone:
            break;
        }
        // Left by a run that was killed, or by one that no longer answers:
        // this start takes its place.
        struct stat now = {};
        if (::lstat(path.constData(), &now) == 0 && SameFile(now, st) && ::unlink(path.constData()) != 0
            && errno != ENOENT) {
            FWarning = tr("cannot remove %1: %2; a copy already running is not looked for")
                           .arg(socket, ErrnoText(errno));
            return Unguarded;
        }
    } else if (errno != ENOENT) {
        FWarning = tr("cannot look at %1: %2; a copy already running is not looked for")
                       .arg(socket, ErrnoText(errno));
        return Unguarded;
    }
    return Listen(socket) ? First : Unguarded;
}

TSingleInstance::TAnswer TSingleInstance::Ask(const QString &socket, bool showWindow)
{
    QLocalSocket caller;
    caller.connectToServer(socket);
    // A socket nobody listens on any more refuses at once.
    if (!caller.waitForConnected(AnswerMs))
        return Gone;
    if (!SameUser(caller.socketDescriptor()))
        return Foreign;
    caller.write(showWindow ? ShowRequest : CheckRequest);
    caller.flush();
    const QDeadlineTimer deadline(AnswerMs);
    while (!caller.canReadLine() && caller.state() == QLocalSocket::ConnectedState && !deadline.hasExpired())
        caller.waitForReadyRead(int(deadline.remainingTime()));
    if (caller.canReadLine() && caller.readLine(LongestRequest) == Reply)
        return Answered;
    return caller.state() == QLocalSocket::ConnectedState ? Gone : Leaving;
}

bool TSingleInstance::Listen(const QString &socket)
{
    FServer = new QLocalServer(this);
    if (!FServer->listen(socket)) {
        FWarning = tr("cannot listen on %1: %2; a second start will not find this one")
                       .arg(socket, FServer->errorString());
        delete FServer;
        FServer = nullptr;
        return false;
    }
    connect(FServer, &QLocalServer::newConnection, this, &TSingleInstance::Accept);
    return true;
}

void TSingleInstance::Close()
{
    delete FServer;
    FServer = nullptr;
}

void TSingleInstance::Accept()
{
    while (QLocalSocket *caller = FServer->nextPendingConnection()) {
        connect(caller, &QLocalSocket::disconnected, caller, &QObject::deleteLater);
        if (!SameUser(caller->socketDescriptor())) {
            caller->abort();
            continue;
        }
        connect(caller, &QLocalSocket::readyRead, this, [this, caller] { Serve(caller); });
        QTimer::singleShot(CallerMs, caller, [caller] { caller->abort(); });
        Serve(caller);
    }
}

void TSingleInstance::Serve(QLocalSocket *caller)
{
    if (caller->state() != QLocalSocket::ConnectedState)
        return;
    if (!caller->canReadLine()) {
        if (caller->bytesAvailable() > LongestRequest)
            caller->abort();
        return;
    }
    const QByteArray request = caller->readLine(LongestRequest + 1);
    const bool show = request == ShowRequest;
    // Answered first: the caller ends at once, whatever showing takes.
    if (show || request == CheckRequest)
        caller->write(Reply);
    caller->disconnectFromServer();
    if (show)
        emit ShowRequested();
}

} // namespace korval
