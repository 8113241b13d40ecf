#pragma once

// The simulated line: two channels, the list of dial-up users, the clock
// and the command language. No sockets here, so every reply is a pure
// function of the commands and the clock.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace linesim {

// splitmix64: tiny, and the same seed gives the same run with any
// standard library (std::uniform_int_distribution does not promise that).
class Random {
public:
    explicit Random(std::uint64_t seed) : FState(seed) {}
    std::uint64_t next();
    std::int64_t between(std::int64_t lo, std::int64_t hi); // both inclusive

private:
    std::uint64_t FState;
};

inline constexpr std::int64_t kCounterMax = 2147483647;

// Longest name whose channel-status reply still fits the 100-byte reply
// with every number at its 10-digit maximum.
inline constexpr std::size_t kMaxNameLength = 43;

// Names travel as one word of a reply and in a comma list on our command line.
// The reason for a bad one is English, marked for translation: the control
// socket answers with it as it is, the command line's error translates it.
bool validUserName(std::string_view name, const char **why);

struct LineConfig {
    std::vector<std::string> users;
    std::int64_t connectMs = 3000;
    std::int64_t txRate = 1800;
    std::int64_t rxRate = 7200;
    std::optional<std::int64_t> clockStep;   // set: virtual clock
    std::optional<std::uint64_t> chaosSeed;  // set: channels change on their own
};

// Per-connection state of the command language.
struct Session {
    std::size_t cursor = 0; // next user that NEXTUSER hands out
};

class LineModel {
public:
    static constexpr int kChannels = 2;

    explicit LineModel(LineConfig config);

    // Channel online since `secondsAgo` before the start of the clock.
    void startOnline(int channel, const std::string &user, std::int64_t secondsAgo);

    // One command in, one reply out. wallMs is the real time since start;
    // it is ignored under the virtual clock.
    std::string execute(std::string_view command, Session &session, std::int64_t wallMs);

    // Forces a channel into G, Y or R. Empty result on success, else why not.
    std::string force(int channel, char state, std::string user, std::int64_t wallMs);

private:
    struct Channel {
        std::string user;      // empty while R
        char state = 'R';
        std::int64_t since = 0;       // clock time the current state began
        std::int64_t nextChange = 0;  // chaos only
    };

    std::int64_t now(std::int64_t wallMs) const;
    void advanceTo(std::int64_t t);
    void chaosStep(int channel, std::int64_t at);
    void enter(int channel, char state, std::string user, std::int64_t at);
    int channelOf(std::string_view user) const;
    bool isListed(std::string_view user) const;
    std::string statusReply(int channel, std::int64_t t) const;

    std::string dial(std::string_view user, std::int64_t t);
    std::string hangUp(std::string_view user, std::int64_t t);

    LineConfig FConfig;
    std::array<Channel, kChannels> FChannels;
    std::int64_t FVirtualNow = 0;
    Random FRandom;
};

} // namespace linesim
