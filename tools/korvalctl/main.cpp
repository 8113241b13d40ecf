// korvalctl: the line server from a shell. Speaks through the same client as
// the window, so names pass byte for byte and failures mean the same thing.
// Unlike the window it waits for the server inside each call, as a blocking
// program does, with the client's 5 s time-out.

#include "FileLookup.h"
#include "Finish.h"
#include "Framing.h"
#include "IntText.h"
#include "KorvalBuild.h"
#include "KORVAL.h"
#include "settings.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace {

constexpr char Usage[] = "usage: korvalctl [--pipe PATH] users\n"
                         "       korvalctl [--pipe PATH] status [0|1]\n"
                         "       korvalctl [--pipe PATH] dial USER\n"
                         "       korvalctl [--pipe PATH] hangup USER\n"
                         "       korvalctl --help | --version\n"
                         "Without --pipe, the pipe is Pipename from KORVALRC.INI: beside korvalctl, or in\n"
                         "~/.config/korval/ (or $XDG_CONFIG_HOME/korval/) for an installed korvalctl.\n"
                         "users prints one name a line; status one line a channel: channel, state, user,\n"
                         "bytes sent, bytes received, online time, separated by tabs. Names are written\n"
                         "with backslash escapes, so that every record stays on one line: \\\\ for a\n"
                         "backslash, \\t, \\n, \\r, and \\xHH for other bytes below 0x20 and for 0x7F;\n"
                         "other bytes pass unchanged. USER takes the same escapes, so a name goes back\n"
                         "as users printed it. A command that fails prints nothing on stdout.\n"
                         "Exit status: 0 success; 1 the pipe cannot be opened, an exchange fails or\n"
                         "the server refuses; 2 bad usage.\n";

int UsageError(const char *reason = nullptr)
{
    if (reason)
        std::fprintf(stderr, "korvalctl: %s\n", reason);
    std::fputs(Usage, stderr);
    return 2;
}

int Fail(const QByteArray &reason)
{
    std::fprintf(stderr, "korvalctl: %s\n", korvalctl::OneLine(reason).constData());
    return 1;
}


QByteArray Duration(double days)
{
    const long long total = std::llround(days * 86400.0);
    const long long s = std::llabs(total);
    char text[40];
    std::snprintf(text, sizeof text, "%s%lld:%02lld:%02lld", total < 0 ? "-" : "", s / 3600, s / 60 % 60, s % 60);
    return text;
}

// A command's work once the pipe is open: 0 with its whole output in out,
// or the exit status of a failure, whose reason it has reported.
using TRun = std::function<int(TKorval &client, QByteArray &out)>;

int Users(TKorval &client, QByteArray &out)
{
    const std::optional<TUserListing> listing = korval::Finish(client.GetUsers());
    if (!listing)
        return Fail("the server sent no user list");
    if (!listing->Whole)
        return Fail("the user list ended early: the server stopped answering or never ended it");
    for (const QByteArray &user : listing->Names)
        out += korvalctl::Escape(user) + '\n';
    return 0;
}

int Status(TKorval &client, const std::vector<int> &channels, QByteArray &out)
{
    for (const int channel : channels) {
        const std::optional<TChannelStatus> status = korval::Finish(client.GetChannelStatus(channel));
        if (!status)
            return Fail("no channel status from the server");
        out += QByteArray::number(channel) + '\t' + korvalctl::Escape(QByteArray(1, status->State)) + '\t'
               + korvalctl::Escape(status->User) + '\t' + QByteArray::number(status->BytesSent) + '\t'
               + QByteArray::number(status->BytesReceived) + '\t' + Duration(status->OnlineTime) + '\n';
    }
    return 0;
}

int Call(TKorval &client, bool dial, const QByteArray &user)
{
    const bool accepted = korval::Finish(dial ? client.Dial(user) : client.Hangup(user));
    return accepted ? 0 : Fail(dial ? "dial refused or unanswered" : "hang-up refused or unanswered");
}

// What the command and its arguments ask for, checked before anything is
// opened; nothing when they are bad usage, with the reason in why if there
// is more to say than the usage text.
std::optional<TRun> Parse(const QByteArray &command, const std::vector<QByteArray> &args, const char *&why)
{
    if (command == "users" && args.empty())
        return TRun(Users);
    if (command == "status" && args.size() <= 1) {
        std::vector<int> channels{0, 1};
        if (!args.empty()) {
            if (args[0] != "0" && args[0] != "1")
                return std::nullopt;
            channels = {args[0].toInt()};
        }
        return TRun([channels](TKorval &client, QByteArray &out) { return Status(client, channels, out); });
    }
    if ((command == "dial" || command == "hangup") && args.size() == 1) {
        const std::optional<QByteArray> user = korvalctl::Unescape(args[0]);
        if (!user) {
            why = "USER has a bad escape: write a backslash as \\\\ and a byte as \\xHH (not \\x00)";
            return std::nullopt;
        }
        const bool dial = command == "dial";
        return TRun([dial, user = *user](TKorval &client, QByteArray &) { return Call(client, dial, user); });
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char *argv[])
{
    // Qt may take arguments it knows; the command line is ours alone.
    const std::vector<QByteArray> args(argv + 1, argv + argc);
    QCoreApplication app(argc, argv);

    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (args.size() == 1 && args[0] == "--version") {
        std::puts("korvalctl (KORVAL Remote Control) " KORVAL_VERSION);
        return 0;
    }

    std::size_t i = 0;
    QByteArray pipe;
    bool pipeGiven = false;
    if (i < args.size() && args[i] == "--pipe") {
        if (i + 1 >= args.size())
            return UsageError();
        pipe = args[i + 1];
        pipeGiven = true;
        i += 2;
    }
    if (i >= args.size())
        return UsageError();
    const QByteArray command = args[i++];
    const char *why = nullptr;
    const std::optional<TRun> run =
        Parse(command, std::vector<QByteArray>(args.begin() + static_cast<std::ptrdiff_t>(i), args.end()), why);
    if (!run)
        return UsageError(why);

    if (!pipeGiven)
        pipe = TSettings(korval::SettingsFilePath()).PipeName;

    TKorval client(korval::MakePipeTransport(korval::TPipeWaits::Blocking));
    if (!korval::Finish(client.OpenPipe(pipe)))
        return Fail("cannot open the pipe " + pipe);

    QByteArray out;
    int status = 0;
    try {
        status = (*run)(client, out);
    } catch (const korval::EConvertError &e) {
        return Fail(e.what());
    }
    // Only a whole result goes out: a script never takes part of one for all of it.
    if (status == 0)
        std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
    return status;
}
