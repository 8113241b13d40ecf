/*
 * Turns the command line into an Options record, and supplies the help text and the small parsers
 * that the control socket shares. parseOptions() makes one pass over the arguments and stores
 * single values at once, but keeps the user list and the --online entries aside. Checks that
 * relate options to each other follow the pass, so --online may stand before --users. The first
 * error ends the parse with a translated message, and the record may then be partly filled.
 */
#include "Options.h"

#include "Messages.h"

#include <QCoreApplication>

#include <algorithm>
#include <charconv>
#include <sys/un.h>

namespace linesim {

std::string usageText()
{
    // The option column is what is typed, and stays as it is. A description
    // may go on over more lines, which line up under its first.
    struct Entry {
        const char *option;
        const char *description;
    };
    // The texts are only marked for translation here; the lookup happens below on each call, so
    // the table does not depend on which translator was installed when it was built.
    static constexpr Entry entries[] = {
        {"--socket PATH", QT_TRANSLATE_NOOP("linesim", "Unix socket the line server listens on")},
        {"--users LIST",
         QT_TRANSLATE_NOOP("linesim", "comma-separated user names (default alice,bob,carol,dave,erin;\n"
                                      "\"\" for none)")},
        {"--log FILE",
         QT_TRANSLATE_NOOP("linesim", "append one line per event: accept N, recv N CMD, send N REPLY, close N")},
        {"--connect-ms MS", QT_TRANSLATE_NOOP("linesim", "time a channel spends connecting before it is online (3000)")},
        {"--tx-rate N", QT_TRANSLATE_NOOP("linesim", "bytes sent per second while online (1800)")},
        {"--rx-rate N", QT_TRANSLATE_NOOP("linesim", "bytes received per second while online (7200)")},
        {"--online CH:USER",
         QT_TRANSLATE_NOOP("linesim", "start with channel CH (1 or 2) online for USER for 10 minutes;\n"
                                      "repeatable")},
        {"--clock-step MS", QT_TRANSLATE_NOOP("linesim", "virtual clock: each CHANNELSTATUS advances it by MS")},
        {"--chaos SEED", QT_TRANSLATE_NOOP("linesim", "channels change state at random on their own")},
        {"--refuse N", QT_TRANSLATE_NOOP("linesim", "close the first N connections at once")},
        {"--fault MODE", QT_TRANSLATE_NOOP("linesim", "none, hang, garbage, overlong, close or late")},
        {"--late-ms MS", QT_TRANSLATE_NOOP("linesim", "reply delay of the late fault (6000)")},
        {"--control PATH",
         QT_TRANSLATE_NOOP("linesim", "Unix socket for line commands: fault MODE, refuse N, down, up,\n"
                                      "restart, set CH STATE [USER] (CH 1 or 2), quit")},
    };
    constexpr std::size_t column = 21;

    std::string out = message(QCoreApplication::translate(
        "linesim", "usage: korval-linesim --socket PATH [--users NAME,NAME,...] [--log FILE] [options]\n"
                   "       korval-linesim --help | --version"));
    out += '\n';
    for (const Entry &entry : entries) {
        std::string line = "  " + std::string(entry.option);
        // Pads to column 21, or to one blank past an option too long for it. "--online CH:USER"
        // with its indent is 18 characters and gets three blanks.
        line.resize(std::max(column, line.size() + 1), ' ');
        for (const char c : message(QCoreApplication::translate("linesim", entry.description))) {
            line += c;
            // A translation may break its lines elsewhere than the English does, so the indent is
            // added at whatever line ends it holds.
            if (c == '\n')
                line += std::string(column, ' ');
        }
        out += line + '\n';
    }
    out += message(QCoreApplication::translate(
        "linesim", "Exit status: 0 after SIGINT, SIGTERM or quit; 2 on bad options or when the\n"
                   "socket cannot be set up."));
    out += '\n';
    return out;
}

// Matches whole words in lower case. The --fault option and the control socket's fault command
// both come here, so a new mode becomes known to both at once.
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

// Writes out only on success, so a caller can pass the field that holds its default or current
// value and keep it when the text is bad. Both bounds are inclusive.
bool parseNumber(std::string_view text, std::int64_t lo, std::int64_t hi, std::int64_t &out)
{
    std::int64_t v = 0;
    const char *end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, v);
    // The end test refuses trailing characters: "60s" parses as 60 but stops at the "s". A number
    // too large for 64 bits comes back as an error code, not as a cut value.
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
    // An empty list means no users, not one user with an empty name. Empty items inside a list are
    // kept: "a,,b" gives three, and validUserName() refuses the middle one.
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
    // Strictly shorter than the field, which leaves room for the terminating zero that addressOf()
    // in the server relies on.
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
        // Accepts "--name=value" beside "--name value" and cuts at the first equals sign, so
        // "--log=a=b" names the file "a=b". "--users=" gives an empty value, which is not the same
        // as a missing one.
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        // Takes effect as soon as it is reached: an error further right goes unseen, while one
        // further left has already ended the parse.
        if (name == "-h" || name == "--help")
            return {ParseResult::Help, {}};
        if (name == "--version")
            return {ParseResult::Version, {}};

        static const char *const known[] = {"--socket", "--users", "--log", "--connect-ms",
                                            "--tx-rate", "--rx-rate", "--online", "--clock-step",
                                            "--chaos", "--refuse", "--fault", "--late-ms",
                                            "--control"};
        // Checked before a value is looked for, so an unknown option at the end of the line is
        // reported as unknown and not as lacking a value.
        if (std::find_if(std::begin(known), std::end(known),
                         [&](const char *k) { return name == k; }) == std::end(known))
            return fail(message(QCoreApplication::translate("linesim", "unknown option %1"), {name}));
        if (!value) {
            if (i + 1 >= argc)
                return fail(message(QCoreApplication::translate("linesim", "%1 needs a value"), {name}));
            // The next argument is taken whatever it looks like, even when it starts with two
            // dashes; the increment keeps the loop from reading it again as an option.
            value = argv[++i];
        }
        const std::string &v = *value;

        auto number = [&](std::int64_t lo, std::int64_t hi, std::int64_t &out) {
            return parseNumber(v, lo, hi, out);
        };
        const std::string badNumber =
            message(QCoreApplication::translate("linesim", "bad value for %1: %2"), {name, v});

        // A repeated option overwrites its earlier value; --online is the exception and collects
        // its entries.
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
            // Parsed into a plain number first, because setting the optional is what selects the
            // virtual clock. A step of 0 selects it as well, and the clock then stands still.
            std::int64_t step = 0;
            if (!number(0, kMaxClockStep, step))
                return fail(badNumber);
            o.line.clockStep = step;
        } else if (name == "--chaos") {
            // parseNumber() is signed, so the seed is parsed here to allow the full unsigned
            // 64-bit range. Seed 0 turns chaos on like any other.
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
                return fail(message(QCoreApplication::translate("linesim", "unknown fault mode %1"), {v}));
            o.fault = *f;
        }
    }

    // Asked first because validPath() refuses an empty path too, and the user would be told that a
    // missing path is too long.
    if (o.socketPath.empty())
        return fail(message(QCoreApplication::translate("linesim", "--socket is required")));
    if (!validPath(o.socketPath))
        return fail(message(QCoreApplication::translate("linesim", "socket path is longer than 107 bytes: %1"),
                            {o.socketPath}));
    if (!o.controlPath.empty() && !validPath(o.controlPath))
        return fail(message(QCoreApplication::translate("linesim", "control path is longer than 107 bytes: %1"),
                            {o.controlPath}));
    // Sharing one path cannot work: opening the control endpoint would find the line's own
    // listener there and report another server.
    if (o.controlPath == o.socketPath)
        return fail(message(QCoreApplication::translate("linesim", "--control and --socket must differ")));

    o.line.users = splitList(users);
    for (std::size_t i = 0; i < o.line.users.size(); ++i) {
        const std::string &u = o.line.users[i];
        const char *why = nullptr;
        if (!validUserName(u, &why))
            return fail(message(QCoreApplication::translate("linesim", "bad --users: %1"),
                                {message(QCoreApplication::translate("linesim", why))}));
        // Searches only the entries before this one, so an entry does not match itself and the
        // second occurrence is the one that fails.
        if (std::find(o.line.users.begin(), o.line.users.begin() + i, u) != o.line.users.begin() + i)
            return fail(message(QCoreApplication::translate("linesim", "bad --users: %1 is listed twice"), {u}));
    }

    for (const std::string &entry : online) {
        // The reason doubles as the translation key, so each text passed in must be marked at the
        // call and hold %1 for the entry.
        const auto bad = [&entry](const char *why) {
            return fail(message(QCoreApplication::translate("linesim", why), {entry}));
        };
        // Three characters are the least that hold a channel, the colon and a one-letter name, as
        // in "1:a".
        if (entry.size() < 3 || (entry[0] != '1' && entry[0] != '2') || entry[1] != ':')
            return bad(QT_TRANSLATE_NOOP("linesim", "bad --online %1: expected CH:USER with CH 1 or 2"));
        // People count the channels from 1; the line, as the wire, from 0.
        const int ch = entry[0] - '1';
        const std::string user = entry.substr(2);
        // The name needs no validUserName() call of its own: being in the list, it has passed that
        // check already.
        if (std::find(o.line.users.begin(), o.line.users.end(), user) == o.line.users.end())
            return bad(QT_TRANSLATE_NOOP("linesim", "bad --online %1: the user is not in --users"));
        // Compares with the entries accepted so far, which keeps the model's rule that a user
        // holds at most one channel.
        for (const auto &[otherCh, otherUser] : o.online) {
            if (otherCh == ch)
                return bad(QT_TRANSLATE_NOOP("linesim", "bad --online %1: the channel is given twice"));
            if (otherUser == user)
                return bad(QT_TRANSLATE_NOOP("linesim", "bad --online %1: the user is on the other channel"));
        }
        o.online.emplace_back(ch, user);
    }
    return {};
}

} // namespace linesim
