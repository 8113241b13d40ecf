#pragma once

// The socket side of the simulator: one poll loop that serves the line
// socket, the control socket and the signals, on one thread.

#include "LineModel.h"
#include "Options.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace linesim {

// Why the log or a socket cannot be set up. The same reason goes to stderr
// in the user's language and to the control socket in English, like every
// other answer there.
struct SetupError {
    const char *text = nullptr; // marked for translation: %1 the path if there is
                                // one, then the system's reason if there is one
    std::string path;
    int error = 0; // errno, or 0

    explicit operator bool() const { return text != nullptr; }
    std::string translated() const;
    std::string english() const;
};

// One line per event, written with a single write() so that a test reading
// the file never sees half a line.
class EventLog {
public:
    ~EventLog();
    bool open(const std::string &path, SetupError *why);
    void event(std::string_view what, int connection);
    void event(std::string_view what, int connection, std::string_view payload);

private:
    void writeLine(std::string line);

    int FFd = -1;
};

class Server {
public:
    explicit Server(Options options);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Nothing on success, else why the server cannot start.
    SetupError start();
    // Serves until SIGINT, SIGTERM or "quit"; cleans up and returns the exit code.
    int run();

private:
    struct Client {
        int fd = -1;
        int id = 0;
        Session session;
        std::vector<std::pair<std::int64_t, std::string>> pending; // due time, reply
    };
    struct ControlClient {
        int fd = -1;
        std::string buffer;
    };
    // A listening socket and the file it made, so we only ever unlink our own.
    struct Endpoint {
        std::string path;
        int fd = -1;
        dev_t dev = 0;
        ino_t ino = 0;
    };

    std::int64_t wallMs() const;
    SetupError openEndpoint(Endpoint &endpoint);
    void closeEndpoint(Endpoint &endpoint);

    void acceptClients();
    void readClient(Client &client);
    void serve(Client &client, std::string_view command);
    void sendReply(Client &client, const std::string &reply);
    void dropClient(Client &client);
    std::string garbage();
    void deliverDue();

    void acceptControl();
    void readControl(ControlClient &control);
    std::string controlCommand(std::string_view line);
    void goDown();
    std::string goUp();
    void shutDown();

    Options FOptions;
    LineModel FLine;
    EventLog FLog;
    Random FGarbageRandom;
    Fault FFault;
    std::int64_t FRefuseLeft;
    std::int64_t FStartMs = 0;
    int FNextId = 0;
    bool FStop = false;
    Endpoint FListener;
    Endpoint FControlListener;
    std::vector<Client> FClients;
    std::vector<ControlClient> FControls;
};

} // namespace linesim
