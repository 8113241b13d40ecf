/*
 * Serves the simulated line from a single poll loop over client connections, control connections
 * and a pipe that turns signals into wake-ups. start() must succeed before run(), since it opens
 * the log, the pipe and the listening sockets. A client's bytes go from readClient() to serve(),
 * which applies the current fault and asks the line model for the reply; late replies wait in the
 * client's pending list until deliverDue() sends them. Control commands change the fault, the
 * listener or the model between client commands. A connection that ends is marked with fd -1 and
 * removed at the end of the round, so references held while handling it stay valid.
 */
#include "Server.h"

#include "Messages.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <optional>

namespace linesim {

namespace {

constexpr std::size_t kReadSize = 4096;
// Well past the 100 bytes that a regular reply may take.
constexpr std::size_t kOverlongSize = 150;
constexpr std::size_t kMaxControlLine = 4096;

// Global because a signal handler gets no object to work on, so a process can run one server at a
// time.
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    // The handler can interrupt the loop between a failed call and its look at errno, so the value
    // is put back. write() is among the few calls allowed in a handler.
    const int saved = errno;
    const char byte = 0;
    if (write(g_signalPipe[1], &byte, 1) < 0) {
        // The pipe is full, so a stop is already pending.
    }
    errno = saved;
}

sockaddr_un addressOf(const std::string &path)
{
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The copy stops one byte short of the field, and the zeroed structure supplies the
    // terminator. A longer path would be cut here, which is why the options check the length
    // first.
    std::memcpy(a.sun_path, path.data(), std::min(path.size(), sizeof(a.sun_path) - 1));
    return a;
}

// A socket file nobody listens on any more refuses connections.
bool someoneListens(const std::string &path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const sockaddr_un a = addressOf(path);
    const int rc = connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof(a));
    // Connecting does not block: a listener whose queue is full answers EAGAIN, which still proves
    // that someone is there. The verdict is taken before close(), which may change errno.
    const bool live = rc == 0 || errno == EAGAIN || errno == EINPROGRESS;
    close(fd);
    return live;
}

std::string escaped(std::string_view bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        // The backslash is escaped along with the unprintable bytes, so an escape in the log
        // cannot be confused with text a client sent. A line end becomes \x0A, which keeps each
        // event on one line.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += char(c);
        } else {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The path and the system's reason go in where the text has them.
std::string setupText(const QString &text, const std::string &path, const std::string &reason)
{
    // The numbering in the text follows what is given: with no path the reason is %1, with both
    // the path is %1 and the reason %2.
    if (path.empty())
        return reason.empty() ? message(text) : message(text, {reason});
    return reason.empty() ? message(text, {path}) : message(text, {path, reason});
}

} // namespace

std::string SetupError::translated() const
{
    // The system's reason follows the user's locale here, whereas english() avoids both the
    // translator and the locale. Without a text there was no error, and the result is empty.
    return text ? setupText(QCoreApplication::translate("linesim", text), path, error ? std::strerror(error) : "")
                : std::string();
}

std::string SetupError::english() const
{
    return text ? setupText(QString::fromUtf8(text), path, error ? systemErrorInEnglish(error) : std::string())
                : std::string();
}

EventLog::~EventLog()
{
    if (FFd >= 0)
        close(FFd);
}

bool EventLog::open(const std::string &path, SetupError *why)
{
    // Appending keeps the log of earlier runs and puts each write at the current end of the file.
    FFd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (FFd < 0 && why)
        *why = {QT_TRANSLATE_NOOP("linesim", "cannot open log %1: %2"), path, errno};
    return FFd >= 0;
}

void EventLog::event(std::string_view what, int connection)
{
    writeLine(std::string(what) + ' ' + std::to_string(connection));
}

void EventLog::event(std::string_view what, int connection, std::string_view payload)
{
    writeLine(std::string(what) + ' ' + std::to_string(connection) + ' ' + escaped(payload));
}

void EventLog::writeLine(std::string line)
{
    // Without --log nothing was opened, and events are dropped here so that callers need not ask.
    if (FFd < 0)
        return;
    // Joined before writing, so that the line and its end go out in one call.
    line += '\n';
    if (write(FFd, line.data(), line.size()) < 0) {
        // A full disk must not stop the line; the log is only a witness.
    }
}

// Sets up state only; files and sockets wait for start(). The garbage generator is separate from
// the line's, so sending garbage does not shift the chaos sequence, and without a chaos seed it
// starts from 1.
Server::Server(Options options)
    : FOptions(std::move(options)),
      FLine(FOptions.line),
      FGarbageRandom(FOptions.line.chaosSeed.value_or(1)),
      FFault(FOptions.fault),
      FRefuseLeft(FOptions.refuse)
{
    for (const auto &[channel, user] : FOptions.online)
        FLine.startOnline(channel, user, kOnlineSecondsAtStart);
    FListener.path = FOptions.socketPath;
    FControlListener.path = FOptions.controlPath;
}

Server::~Server()
{
    // run() also ends with this call; a second one finds empty lists and closed endpoints and does
    // nothing.
    shutDown();
    for (int &fd : g_signalPipe) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

std::int64_t Server::wallMs() const
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000 - FStartMs;
}

SetupError Server::start()
{
    // Needs FStartMs to be 0 at this point: the first call then yields the raw monotonic time, and
    // later calls return milliseconds since the start.
    FStartMs = wallMs();
    SetupError why;
    if (!FOptions.logPath.empty() && !FLog.open(FOptions.logPath, &why))
        return why;

    // Made before the handlers are installed, because they write to it. Non-blocking at both ends:
    // the handler must not get stuck on a full pipe, and the draining loop in run() must end on an
    // empty one.
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return {QT_TRANSLATE_NOOP("linesim", "cannot make the signal pipe: %1"), {}, errno};
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A client that vanishes must never take the server with it.
    signal(SIGPIPE, SIG_IGN);

    why = openEndpoint(FListener);
    if (!why && !FControlListener.path.empty())
        why = openEndpoint(FControlListener);
    return why;
}

SetupError Server::openEndpoint(Endpoint &e)
{
    struct stat st{};
    // lstat() looks at the entry itself, so a symbolic link counts as not a socket and is left
    // alone, even if it leads to one.
    if (lstat(e.path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            return {QT_TRANSLATE_NOOP("linesim", "%1 exists and is not a socket; not replacing it"), e.path};
        if (someoneListens(e.path))
            return {QT_TRANSLATE_NOOP("linesim", "another server is listening at %1"), e.path};
        // bind() refuses a path that exists, so a socket file left by a server that is gone has to
        // be removed first.
        if (unlink(e.path.c_str()) != 0)
            return {QT_TRANSLATE_NOOP("linesim", "cannot remove stale socket %1: %2"), e.path, errno};
    } else if (errno != ENOENT) {
        return {QT_TRANSLATE_NOOP("linesim", "cannot check %1: %2"), e.path, errno};
    }

    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {QT_TRANSLATE_NOOP("linesim", "cannot make a socket: %1"), {}, errno};
    const sockaddr_un a = addressOf(e.path);
    // The last lstat() records the identity of the file that bind() just made, which
    // closeEndpoint() compares before it removes anything.
    if (bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof(a)) != 0
        || listen(fd, SOMAXCONN) != 0 || lstat(e.path.c_str(), &st) != 0) {
        // Built before close(), which could replace the errno that tells the reason.
        const SetupError why{QT_TRANSLATE_NOOP("linesim", "cannot listen at %1: %2"), e.path, errno};
        close(fd);
        return why;
    }
    e.fd = fd;
    e.dev = st.st_dev;
    e.ino = st.st_ino;
    return {};
}

void Server::closeEndpoint(Endpoint &e)
{
    if (e.fd < 0)
        return;
    close(e.fd);
    e.fd = -1;
    struct stat st{};
    // Another server may have put its own socket at this path in the meantime; device and inode
    // tell whether the file is still ours to remove.
    if (lstat(e.path.c_str(), &st) == 0 && st.st_dev == e.dev && st.st_ino == e.ino)
        unlink(e.path.c_str());
}

int Server::run()
{
    std::vector<pollfd> fds;
    while (!FStop) {
        // Rebuilt each round in a fixed order: signal pipe, two listeners, controls, clients. With
        // two controls and three clients, the controls are at 3 and 4 and the clients at 5 to 7;
        // the loops below turn these positions back into list indices.
        fds.clear();
        fds.push_back({g_signalPipe[0], POLLIN, 0});
        fds.push_back({FListener.fd, POLLIN, 0});        // fd -1 is skipped by poll
        fds.push_back({FControlListener.fd, POLLIN, 0});
        const std::size_t controlBase = fds.size();
        for (const ControlClient &c : FControls)
            fds.push_back({c.fd, POLLIN, 0});
        const std::size_t clientBase = fds.size();
        for (const Client &c : FClients)
            fds.push_back({c.fd, POLLIN, 0});

        // Late replies are the only thing that wakes us without a file descriptor.
        std::optional<std::int64_t> nextDue;
        for (const Client &c : FClients)
            for (const auto &[due, reply] : c.pending)
                nextDue = std::min(due, nextDue.value_or(due));
        // A reply due at 6000 seen at 5400 gives a wait of 600 ms, an overdue one gives 0, and
        // with nothing pending poll waits without limit.
        const int timeout =
            nextDue ? int(std::clamp<std::int64_t>(*nextDue - wallMs(), 0, INT32_MAX)) : -1;

        if (poll(fds.data(), fds.size(), timeout) < 0) {
            // Typically a stop signal: its byte is in the pipe by now, so the next poll returns at
            // once and the loop ends there.
            if (errno == EINTR)
                continue;
            const int error = errno;
            std::fprintf(stderr, "korval-linesim: %s\n",
                         message(QCoreApplication::translate("linesim", "cannot wait for connections: %1"),
                                 {std::strerror(error)})
                             .c_str());
            shutDown();
            return 1;
        }
        if (fds[0].revents) {
            char drain[64];
            while (read(g_signalPipe[0], drain, sizeof drain) > 0) {
            }
            break;
        }
        if (fds[1].revents)
            acceptClients();
        if (fds[2].revents)
            acceptControl();
        // New entries are appended past the ones polled, so indices stay valid.
        for (std::size_t i = controlBase; i < clientBase; ++i)
            if (fds[i].revents && FControls[i - controlBase].fd >= 0)
                readControl(FControls[i - controlBase]);
        // Comes after the controls, which may have dropped clients through "down" in this same
        // round; hence the second look at fd.
        for (std::size_t i = clientBase; i < fds.size(); ++i)
            if (fds[i].revents && FClients[i - clientBase].fd >= 0)
                readClient(FClients[i - clientBase]);
        // Runs every round and not just after a time-out, since traffic on other connections can
        // keep poll from ever timing out.
        deliverDue();

        // Removal waits until here because erasing earlier would shift the entries that the poll
        // positions refer to.
        std::erase_if(FClients, [](const Client &c) { return c.fd < 0; });
        std::erase_if(FControls, [](const ControlClient &c) { return c.fd < 0; });
    }
    shutDown();
    return 0;
}

void Server::shutDown()
{
    // Each open client gets its "close" line in the log; replies still pending are discarded.
    for (Client &c : FClients)
        dropClient(c);
    FClients.clear();
    closeEndpoint(FListener);
    for (ControlClient &c : FControls)
        if (c.fd >= 0)
            close(c.fd);
    FControls.clear();
    closeEndpoint(FControlListener);
}

void Server::acceptClients()
{
    for (;;) {
        const int fd = accept4(FListener.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return; // EAGAIN: all taken; anything else: the client gave up already
        Client c;
        c.fd = fd;
        c.id = ++FNextId;
        FLog.event("accept", c.id);
        // A refused client is still accepted and logged, then closed without a reply, so it sees a
        // connection that ends and not a failed connect.
        if (FRefuseLeft > 0) {
            --FRefuseLeft;
            dropClient(c);
            continue;
        }
        FClients.push_back(std::move(c));
    }
}

void Server::readClient(Client &c)
{
    // The client waits for each reply before it writes again, so one read
    // is one command.
    char buf[kReadSize];
    // A return of 0 means the client closed its end and drops it here too; EAGAIN and EINTR leave
    // it for a later round.
    const ssize_t n = recv(c.fd, buf, sizeof buf, 0);
    if (n > 0)
        serve(c, std::string_view(buf, std::size_t(n)));
    else if (n == 0 || (errno != EAGAIN && errno != EINTR))
        dropClient(c);
}

void Server::serve(Client &c, std::string_view command)
{
    FLog.event("recv", c.id, command);
    // Hang, close and garbage leave the line untouched by the command, while overlong and late
    // carry it out and spoil only the reply.
    switch (FFault) {
    case Fault::Hang:
        return;
    case Fault::Close:
        dropClient(c);
        return;
    case Fault::Garbage:
        sendReply(c, garbage());
        return;
    case Fault::Overlong: {
        std::string reply = FLine.execute(command, c.session, wallMs());
        reply += ' ';
        // The true reply stays intact at the front: one of 44 bytes gets a blank and 105 dots. The
        // maximum keeps a longer one from being cut.
        reply.resize(std::max(reply.size(), kOverlongSize), '.');
        sendReply(c, reply);
        return;
    }
    case Fault::Late:
        // The command takes effect now and only its answer waits. The delay is the same for each,
        // so the list stays in order of due time, and replies queued here still go out after the
        // fault is switched off.
        c.pending.emplace_back(wallMs() + FOptions.lateMs, FLine.execute(command, c.session, wallMs()));
        return;
    case Fault::None:
        sendReply(c, FLine.execute(command, c.session, wallMs()));
        return;
    }
}

// Random bytes with no capital letters, so no USER, CHANNELSTATUS, OK or END
// can appear by chance.
std::string Server::garbage()
{
    std::string out(std::size_t(FGarbageRandom.between(1, 100)), '\0');
    for (char &ch : out) {
        unsigned char b = FGarbageRandom.next() & 0xFF;
        // Setting this bit turns a capital into its small letter, 0x41 into 0x61.
        if (b >= 'A' && b <= 'Z')
            b |= 0x20;
        ch = char(b);
    }
    return out;
}

void Server::sendReply(Client &c, const std::string &reply)
{
    // One write per reply: the client reads once. A client that does not read
    // its replies fills the socket, and a reply that cannot go whole drops it.
    const ssize_t n = send(c.fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // A failed send returns -1 and a partial one a smaller count, so one comparison covers both.
    if (n != ssize_t(reply.size())) {
        dropClient(c);
        return;
    }
    FLog.event("send", c.id, reply);
}

void Server::dropClient(Client &c)
{
    // May be called again on a dropped client, which keeps the log at one "close" per connection.
    if (c.fd < 0)
        return;
    close(c.fd);
    c.fd = -1;
    c.pending.clear();
    FLog.event("close", c.id);
}

void Server::deliverDue()
{
    const std::int64_t now = wallMs();
    for (Client &c : FClients) {
        while (c.fd >= 0 && !c.pending.empty() && c.pending.front().first <= now) {
            // Moved out before the erase, as sendReply() may drop the client and clear the list
            // the text came from. The loop condition then sees fd -1 and stops.
            const std::string reply = std::move(c.pending.front().second);
            c.pending.erase(c.pending.begin());
            sendReply(c, reply);
        }
    }
}

void Server::acceptControl()
{
    for (;;) {
        const int fd = accept4(FControlListener.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // Neither logged nor counted against "refuse", which concerns line clients alone.
        FControls.push_back({fd, {}});
    }
}

void Server::readControl(ControlClient &cc)
{
    char buf[kReadSize];
    const ssize_t n = recv(cc.fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (n <= 0) {
        close(cc.fd);
        cc.fd = -1;
        return;
    }
    // The stream keeps no line boundaries: a read may bring half a line or several, so the
    // unfinished rest stays in the buffer for the next one.
    cc.buffer.append(buf, std::size_t(n));
    std::size_t nl;
    while (cc.fd >= 0 && (nl = cc.buffer.find('\n')) != std::string::npos) {
        std::string line = cc.buffer.substr(0, nl);
        cc.buffer.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Runs the command before answering, so whoever reads "ok" can count on the change being
        // in place.
        const std::string why = controlCommand(line);
        const std::string answer = why.empty() ? "ok\n" : "error " + why + "\n";
        if (send(cc.fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
            != ssize_t(answer.size())) {
            close(cc.fd);
            cc.fd = -1;
        }
    }
    // Complete lines have been taken out by now, so this measures an unfinished one and bounds
    // what a sender without line ends can make the server hold.
    if (cc.fd >= 0 && cc.buffer.size() > kMaxControlLine) {
        const char answer[] = "error line too long\n";
        send(cc.fd, answer, sizeof answer - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        close(cc.fd);
        cc.fd = -1;
    }
}

std::string Server::controlCommand(std::string_view line)
{
    std::vector<std::string_view> words;
    // Runs of blanks count as one separator. "set 1 G bob" gives the command "set" and 3
    // arguments; a wrong number of arguments falls through to "unknown command".
    for (std::size_t pos = 0; pos < line.size();) {
        const std::size_t end = std::min(line.find(' ', pos), line.size());
        if (end > pos)
            words.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    if (words.empty())
        return "empty command";
    const std::string_view cmd = words[0];
    const std::size_t args = words.size() - 1;

    if (cmd == "fault" && args == 1) {
        const auto f = parseFault(words[1]);
        if (!f)
            return "unknown fault mode";
        FFault = *f;
        return {};
    }
    if (cmd == "refuse" && args == 1) {
        // Replaces the remaining count and does not add to it, so 0 ends the refusals. A bad
        // number leaves the old count.
        if (!parseNumber(words[1], 0, INT32_MAX, FRefuseLeft))
            return "bad count";
        return {};
    }
    if (cmd == "down" && args == 0) {
        goDown();
        return {};
    }
    if (cmd == "up" && args == 0)
        return goUp();
    if (cmd == "restart" && args == 0) {
        // Clients are dropped and the socket reopened, but the line model is not touched: calls
        // stay up and the clock runs on.
        goDown();
        return goUp();
    }
    if (cmd == "set" && (args == 2 || args == 3)) {
        // Channels as people count them, as on the command line.
        std::int64_t channel = 0;
        if (!parseNumber(words[1], 1, LineModel::kChannels, channel))
            return "bad channel (1 or 2)";
        if (words[2].size() != 1)
            return "bad state (G, Y or R)";
        // Channel 1 here is 0 in the model. The letter itself is judged by force(), whose empty
        // result becomes "ok".
        return FLine.force(int(channel) - 1, words[2][0], args == 3 ? std::string(words[3]) : std::string(),
                            wallMs());
    }
    if (cmd == "quit" && args == 0) {
        // Just sets a flag, so the answer still goes out before the loop ends and closes the
        // sockets.
        FStop = true;
        return {};
    }
    return "unknown command";
}

void Server::goDown()
{
    for (Client &c : FClients)
        dropClient(c);
    closeEndpoint(FListener);
}

std::string Server::goUp()
{
    // Already up counts as success; opening again would find our own listener and report another
    // server.
    if (FListener.fd >= 0)
        return {};
    return openEndpoint(FListener).english();
}

} // namespace linesim
