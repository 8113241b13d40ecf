/*
 * Simulates a two-channel line whose channels are R, Y or G, each state stamped with the clock
 * time it began. execute() and force() first settle the current time, let advanceTo() apply the
 * changes that fell due up to it, and then read or alter a channel. Byte and second counters are
 * not stored: a status reply derives them from the time since the channel went to G. With a chaos
 * seed, one random generator decides when channels change and whom they pick, so the order of its
 * calls is part of a run's outcome.
 */
#include "LineModel.h"

#include <QtGlobal>

#include <algorithm>
#include <utility>

namespace linesim {

// The state moves by a fixed step, wrapping modulo 2^64; the mixing works on a copy and does not
// feed back into it.
std::uint64_t Random::next()
{
    std::uint64_t z = (FState += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

std::int64_t Random::between(std::int64_t lo, std::int64_t hi)
{
    // hi must not be below lo. For 500 to 4000 the span is 3501, so the remainder runs from 0 to
    // 3500 and both ends can occur.
    const auto span = static_cast<std::uint64_t>(hi - lo) + 1;
    return lo + static_cast<std::int64_t>(next() % span);
}

bool validUserName(std::string_view name, const char **why)
{
    auto fail = [why](const char *text) {
        if (why)
            *why = text;
        return false;
    };
    if (name.empty())
        return fail(QT_TRANSLATE_NOOP("linesim", "a user name is empty"));
    if (name == "-")
        return fail(QT_TRANSLATE_NOOP("linesim", "\"-\" stands for a free channel and cannot be a user name"));
    // The longest reply is 16 bytes up to the name, 43 for the name, 3 around the state, and 38
    // for three 10-digit numbers with their labels: 100 in all.
    if (name.size() > kMaxNameLength)
        return fail(QT_TRANSLATE_NOOP("linesim", "a user name is longer than 43 bytes and would not fit a reply"));
    // Read as unsigned, so that bytes above 0x7F, as in UTF-8 names, do not turn negative and fail
    // the blank test.
    for (unsigned char c : name) {
        // The client trims bytes up to the blank off its words and splits at
        // the blank, so such a name would not come back unchanged.
        if (c <= 0x20)
            return fail(QT_TRANSLATE_NOOP("linesim", "a user name contains a blank or a control character"));
        if (c == ',')
            return fail(QT_TRANSLATE_NOOP("linesim", "a user name contains a comma"));
    }
    return true;
}

namespace {

// Bytes moved at `rate` per second in `ms`, held at the 32-bit ceiling.
std::int64_t grown(std::int64_t rate, std::int64_t ms)
{
    if (rate <= 0 || ms <= 0)
        return 0;
    // Dividing before multiplying keeps the product within 64 bits. At rate 7200 and 600000 ms the
    // limit is 3579139, so the product is taken and gives 4320000.
    if (rate > kCounterMax * 1000 / ms)
        return kCounterMax;
    return std::min(rate * ms / 1000, kCounterMax);
}

constexpr std::int64_t kChaosMinMs = 500;
constexpr std::int64_t kChaosMaxMs = 4000;

} // namespace

LineModel::LineModel(LineConfig config)
    : FConfig(std::move(config)), FRandom(FConfig.chaosSeed.value_or(0))
{
    // Goes through enter() so that under chaos each channel also draws its first nextChange,
    // channel 0 first.
    for (int ch = 0; ch < kChannels; ++ch)
        enter(ch, 'R', {}, 0);
}

void LineModel::startOnline(int channel, const std::string &user, std::int64_t secondsAgo)
{
    enter(channel, 'G', user, 0);
    // Backdated after entering at 0: 600 seconds become -600000, yet the next chaos change is
    // still drawn from time 0, so there are no past changes to catch up on.
    FChannels[channel].since = -secondsAgo * 1000;
}

std::int64_t LineModel::now(std::int64_t wallMs) const
{
    return FConfig.clockStep ? FVirtualNow : wallMs;
}

void LineModel::enter(int channel, char state, std::string user, std::int64_t at)
{
    Channel &c = FChannels[channel];
    c.state = state;
    c.user = state == 'R' ? std::string() : std::move(user);
    c.since = at;
    // Each entry draws a new time, whether it comes from chaos, a dial, a hang-up or force(),
    // which replaces the change that was due before.
    if (FConfig.chaosSeed)
        c.nextChange = at + FRandom.between(kChaosMinMs, kChaosMaxMs);
}

// Time only moves forward, so state changes are worked out lazily, just
// before a command looks at the line.
void LineModel::advanceTo(std::int64_t t)
{
    if (FConfig.chaosSeed) {
        // Earliest change first: the user a channel picks depends on the other one.
        for (;;) {
            int next = 0;
            for (int ch = 1; ch < kChannels; ++ch)
                if (FChannels[ch].nextChange < FChannels[next].nextChange)
                    next = ch;
            // This leaves the whole function: under chaos a Y channel ends at its drawn time, and
            // connectMs plays no part.
            if (FChannels[next].nextChange > t)
                return;
            chaosStep(next, FChannels[next].nextChange);
        }
    }
    for (Channel &c : FChannels) {
        if (c.state == 'Y' && t - c.since >= FConfig.connectMs) {
            c.state = 'G';
            // Counts from when the connection was due, not from when someone looked. Dialled at
            // 1000 with connectMs 3000 and first seen at 10000, the call began at 4000 and has
            // lasted 6 seconds.
            c.since += FConfig.connectMs;
        }
    }
}

void LineModel::chaosStep(int channel, std::int64_t at)
{
    Channel &c = FChannels[channel];
    switch (c.state) {
    case 'R': {
        std::vector<const std::string *> idle;
        for (const std::string &u : FConfig.users)
            if (channelOf(u) < 0)
                idle.push_back(&u);
        // Entering R again draws a new nextChange at least 500 ms on; without it the loop in
        // advanceTo() would pick this channel forever.
        if (idle.empty())
            enter(channel, 'R', {}, at);
        else
            enter(channel, 'Y', *idle[FRandom.between(0, std::int64_t(idle.size()) - 1)], at);
        break;
    }
    case 'Y':
        enter(channel, 'G', c.user, at);
        break;
    default:
        enter(channel, 'R', {}, at);
        break;
    }
}

int LineModel::channelOf(std::string_view user) const
{
    // A free channel has an empty name, so without the state test "DISCONNECT " with nothing after
    // the blank would find one to hang up.
    for (int ch = 0; ch < kChannels; ++ch)
        if (FChannels[ch].state != 'R' && FChannels[ch].user == user)
            return ch;
    return -1;
}

bool LineModel::isListed(std::string_view user) const
{
    return std::find(FConfig.users.begin(), FConfig.users.end(), user) != FConfig.users.end();
}

std::string LineModel::statusReply(int channel, std::int64_t t) const
{
    const Channel &c = FChannels[channel];
    std::int64_t sent = 0, received = 0, seconds = 0;
    if (c.state == 'G') {
        const std::int64_t ms = t - c.since;
        sent = grown(FConfig.txRate, ms);
        received = grown(FConfig.rxRate, ms);
        seconds = std::min(std::max<std::int64_t>(ms, 0) / 1000, kCounterMax);
    }
    std::string r = "CHANNELSTATUS ";
    r += std::to_string(channel);
    r += ' ';
    r += c.state == 'R' ? std::string("-") : c.user;
    r += ' ';
    r += c.state;
    r += ' ' + std::to_string(sent) + " TX " + std::to_string(received) + " RX " + std::to_string(seconds);
    return r;
}

// Refusals never echo the name and never contain the two capitals the
// client looks for: a name with them in it would turn a refusal into success.
std::string LineModel::dial(std::string_view user, std::int64_t t)
{
    if (!isListed(user))
        return "ERROR unknown user";
    if (channelOf(user) >= 0)
        return "ERROR user busy";
    for (int ch = 0; ch < kChannels; ++ch) {
        if (FChannels[ch].state == 'R') {
            // The caller gets OK while the channel is still in Y; whether the call came up shows
            // only in a later status reply.
            enter(ch, 'Y', std::string(user), t);
            return "OK dialing channel " + std::to_string(ch);
        }
    }
    return "ERROR no free channel";
}

std::string LineModel::hangUp(std::string_view user, std::int64_t t)
{
    const int ch = channelOf(user);
    if (ch < 0)
        return "ERROR not connected";
    enter(ch, 'R', {}, t);
    return "OK hung up channel " + std::to_string(ch);
}

std::string LineModel::execute(std::string_view command, Session &session, std::int64_t wallMs)
{
    const auto blank = command.find(' ');
    const std::string_view word = command.substr(0, blank);
    const bool hasArg = blank != std::string_view::npos;
    const std::string_view arg = hasArg ? command.substr(blank + 1) : std::string_view();

    // The step comes before the time is read, and before the channel number is checked, so a bad
    // channel moves the virtual clock too.
    if (word == "CHANNELSTATUS" && FConfig.clockStep)
        FVirtualNow += *FConfig.clockStep;
    const std::int64_t t = now(wallMs);
    advanceTo(t);

    if (word == "FIRSTUSER" && !hasArg)
        session.cursor = 0;
    if ((word == "FIRSTUSER" || word == "NEXTUSER") && !hasArg) {
        // The cursor stays at the end, so further NEXTUSER commands keep getting END until
        // FIRSTUSER resets it. A new session starts at 0, where NEXTUSER gives the first user.
        if (session.cursor >= FConfig.users.size())
            return "END";
        return "USER " + FConfig.users[session.cursor++];
    }
    if (word == "CONNECT" && hasArg)
        return dial(arg, t);
    if (word == "DISCONNECT" && hasArg)
        return hangUp(arg, t);
    if (word == "CHANNELSTATUS") {
        if (arg == "0")
            return statusReply(0, t);
        if (arg == "1")
            return statusReply(1, t);
        return "ERROR bad channel";
    }
    return "ERROR unknown command";
}

std::string LineModel::force(int channel, char state, std::string user, std::int64_t wallMs)
{
    if (channel < 0 || channel >= kChannels)
        return "bad channel";
    if (state != 'G' && state != 'Y' && state != 'R')
        return "bad state (G, Y or R)";
    const std::int64_t t = now(wallMs);
    advanceTo(t);
    if (state != 'R') {
        if (user.empty()) {
            // Keep the channel's user, or take the first one who is idle.
            user = FChannels[channel].user;
            for (std::size_t i = 0; user.empty() && i < FConfig.users.size(); ++i)
                if (channelOf(FConfig.users[i]) < 0)
                    user = FConfig.users[i];
            if (user.empty())
                return "no idle user to put on the channel";
        }
        const char *why = nullptr;
        if (!validUserName(user, &why))
            return why;
        const int other = channelOf(user);
        if (other >= 0 && other != channel)
            return "user holds the other channel";
    }
    // Forcing a channel into the state it already has restarts that state, so a G channel counts
    // from zero again.
    enter(channel, state, std::move(user), t);
    return {};
}

} // namespace linesim
