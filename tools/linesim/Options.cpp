#include "Options.h"

#include <algorithm>
#include <charconv>
#include <sys/un.h>

namespace linesim {

const char *usageText()
{
    return "usage: korval-linesim --socket PATH [--users NAME,NAME,...] [--log FILE] [options]\n"
           "       korval-linesim --help | --version\n"
           "  --socket PATH      Unix socket the line server listens on\n"
           "  --users LIST       comma-separated user names (default alice,bob,carol,dave,erin;\n"
           "                     \"\" for none)\n"
           "  --log FILE         append one line per event: accept N, recv N CMD, send N REPLY, close N\n"
           "  --connect-ms MS    time a channel spends connecting before it is online (3000)\n"
           "  --tx-rate N        bytes sent per second while online (1800)\n"
           "  --rx-rate N        bytes received per second while online (7200)\n"
           "  --online CH:USER   start with channel CH online for USER for 10 minutes; repeatable\n"
           "  --clock-step MS    virtual clock: each CHANNELSTATUS advances it by MS\n"
           "  --chaos SEED       channels change state at random on their own\n"
           "  --refuse N         close the first N connections at once\n"
           "  --fault MODE       none, hang, garbage, overlong, close or late\n"
           "  --late-ms MS       reply delay of the late fault (6000)\n"
           "  --control PATH     Unix socket for line commands: fault MODE, refuse N, down, up,\n"
           "                     restart, set CH STATE [USER], quit\n"
           "Exit status: 0 after SIGINT, SIGTERM or quit; 2 on bad options or when the\n"
           "socket cannot be set up.\n";
}

std::optional<Fault> parseFault(std::string_view text)
{
    if (text == "none")
        return Fault::None;
    if (text == "hang")
        return Fault::Hang;
    if (text == "garbage")
        return Fault::Garbage;
    if (text == "overlong")
        return Fault::Overlong;
    if (text == "close")
        return Fault::Close;
    if (text == "late")
        return Fault::Late;
    return std::nullopt;
}

bool parseNumber(std::string_view text, std::int64_t lo, std::int64_t hi, std::int64_t &out)
{
    std::int64_t v = 0;
    const char *end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, v);
    if (text.empty() || r.ec != std::errc() || r.ptr != end || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

namespace {

constexpr std::int64_t kInt32Max = 2147483647;
// A day per request is plenty; it bounds the catch-up work of the chaos clock.
constexpr std::int64_t kMaxClockStep = 86400000;

std::vector<std::string> splitList(std::string_view text)
{
    std::vector<std::string> out;
    if (text.empty())
        return out;
    for (;;) {
        const auto comma = text.find(',');
        out.emplace_back(text.substr(0, comma));
        if (comma == std::string_view::npos)
            return out;
        text.remove_prefix(comma + 1);
    }
}

ParseResult fail(std::string why)
{
    return {ParseResult::Error, std::move(why)};
}

bool validPath(const std::string &path)
{
    return !path.empty() && path.size() < sizeof(sockaddr_un::sun_path);
}

} // namespace

ParseResult parseOptions(int argc, char **argv, Options &o)
{
    std::string users = "alice,bob,carol,dave,erin";
    std::vector<std::string> online;

    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        std::optional<std::string> value;
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        if (name == "-h" || name == "--help")
            return {ParseResult::Help, {}};
        if (name == "--version")
            return {ParseResult::Version, {}};

        static const char *const known[] = {"--socket", "--users", "--log", "--connect-ms",
                                            "--tx-rate", "--rx-rate", "--online", "--clock-step",
                                            "--chaos", "--refuse", "--fault", "--late-ms",
                                            "--control"};
        if (std::find_if(std::begin(known), std::end(known),
                         [&](const char *k) { return name == k; }) == std::end(known))
            return fail("unknown option " + name);
        if (!value) {
            if (i + 1 >= argc)
                return fail(name + " needs a value");
            value = argv[++i];
        }
        const std::string &v = *value;

        auto number = [&](std::int64_t lo, std::int64_t hi, std::int64_t &out) {
            return parseNumber(v, lo, hi, out);
        };
        const std::string badNumber = "bad value for " + name + ": " + v;

        if (name == "--socket") {
            o.socketPath = v;
        } else if (name == "--control") {
            o.controlPath = v;
        } else if (name == "--log") {
            o.logPath = v;
        } else if (name == "--users") {
            users = v;
        } else if (name == "--online") {
            online.push_back(v);
        } else if (name == "--connect-ms") {
            if (!number(0, kInt32Max, o.line.connectMs))
                return fail(badNumber);
        } else if (name == "--tx-rate") {
            if (!number(0, kInt32Max, o.line.txRate))
                return fail(badNumber);
        } else if (name == "--rx-rate") {
            if (!number(0, kInt32Max, o.line.rxRate))
                return fail(badNumber);
        } else if (name == "--clock-step") {
            std::int64_t step = 0;
            if (!number(0, kMaxClockStep, step))
                return fail(badNumber);
            o.line.clockStep = step;
        } else if (name == "--chaos") {
            std::uint64_t seed = 0;
            const auto r = std::from_chars(v.data(), v.data() + v.size(), seed);
            if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size())
                return fail(badNumber);
            o.line.chaosSeed = seed;
        } else if (name == "--refuse") {
            if (!number(0, kInt32Max, o.refuse))
                return fail(badNumber);
        } else if (name == "--late-ms") {
            if (!number(0, kInt32Max, o.lateMs))
                return fail(badNumber);
        } else if (name == "--fault") {
            const auto f = parseFault(v);
            if (!f)
                return fail("unknown fault mode " + v);
            o.fault = *f;
        }
    }

    if (o.socketPath.empty())
        return fail("--socket is required");
    if (!validPath(o.socketPath))
        return fail("socket path is longer than 107 bytes: " + o.socketPath);
    if (!o.controlPath.empty() && !validPath(o.controlPath))
        return fail("control path is longer than 107 bytes: " + o.controlPath);
    if (o.controlPath == o.socketPath)
        return fail("--control and --socket must differ");

    o.line.users = splitList(users);
    for (std::size_t i = 0; i < o.line.users.size(); ++i) {
        const std::string &u = o.line.users[i];
        std::string why;
        if (!validUserName(u, &why))
            return fail("bad --users: " + why);
        if (std::find(o.line.users.begin(), o.line.users.begin() + i, u) != o.line.users.begin() + i)
            return fail("bad --users: " + u + " is listed twice");
    }

    for (const std::string &entry : online) {
        const std::string bad = "bad --online " + entry + ": ";
        if (entry.size() < 3 || (entry[0] != '0' && entry[0] != '1') || entry[1] != ':')
            return fail(bad + "expected CH:USER with CH 0 or 1");
        const int ch = entry[0] - '0';
        const std::string user = entry.substr(2);
        if (std::find(o.line.users.begin(), o.line.users.end(), user) == o.line.users.end())
            return fail(bad + "the user is not in --users");
        for (const auto &[otherCh, otherUser] : o.online) {
            if (otherCh == ch)
                return fail(bad + "the channel is given twice");
            if (otherUser == user)
                return fail(bad + "the user is on the other channel");
        }
        o.online.emplace_back(ch, user);
    }
    return {};
}

} // namespace linesim
