// korvalctl: the line server from a shell. Speaks through the same client as
// the window, so names pass byte for byte and failures mean the same thing.
// Unlike the window it waits for the server inside each call, as a blocking
// program does, with the client's 5 s time-out; only watch, which runs until
// it is interrupted, waits in the event loop as the window does.

#include "FileLookup.h"
#include "Finish.h"
#include "Framing.h"
#include "IntText.h"
#include "Json.h"
#include "KorvalBuild.h"
#include "KORVAL.h"
#include "LineSession.h"
#include "Records.h"
#include "Translations.h"
#include "Watch.h"
#include "settings.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// The help, a paragraph at a time for the translators.
QByteArray Usage()
{
    const QString paragraphs[] = {
        QCoreApplication::translate("korvalctl", "usage: korvalctl [--pipe PATH] users [--json]\n"
                                                 "       korvalctl [--pipe PATH] status [0|1] [--json]\n"
                                                 "       korvalctl [--pipe PATH] dial USER\n"
                                                 "       korvalctl [--pipe PATH] hangup USER\n"
                                                 "       korvalctl [--pipe PATH] watch [--interval MS] [--json]\n"
                                                 "       korvalctl --help | --version"),
        QCoreApplication::translate(
            "korvalctl", "Without --pipe, the pipe is Pipename from KORVALRC.INI: beside korvalctl, or in\n"
                         "~/.config/korval/ (or $XDG_CONFIG_HOME/korval/) for an installed korvalctl."),
        QCoreApplication::translate(
            "korvalctl", "users prints one name a line; status one line a channel: channel, state, user,\n"
                         "bytes sent, bytes received, online time, separated by tabs. Names are written\n"
                         "with backslash escapes, so that every record stays on one line: \\\\ for a\n"
                         "backslash, \\t, \\n, \\r, and \\xHH for other bytes below 0x20 and for 0x7F;\n"
                         "other bytes pass unchanged. USER takes the same escapes, so a name goes back\n"
                         "as users printed it. A command that fails prints nothing on stdout, but for\n"
                         "the lines watch has printed before."),
        QCoreApplication::translate(
            "korvalctl", "watch asks for both channels' status every MS milliseconds (100 to 99999,\n"
                         "default 1000) and prints a line each time a channel's state or user changes:\n"
                         "time (ISO 8601, local, with its offset), channel, old state, new state, user.\n"
                         "The old state is - on the first line of each channel. SIGINT or SIGTERM ends\n"
                         "it with status 0. A failed request reopens the pipe (3 attempts, 500 ms apart)\n"
                         "and asks again; when that fails too, the server is lost: status 1."),
        QCoreApplication::translate(
            "korvalctl", "--json comes after the command, before or after its other arguments: users\n"
                         "prints one JSON array of names, status one array of objects with channel,\n"
                         "state, user, sent, received, time and seconds, watch one object a line with\n"
                         "time, channel, old (null at first), new and user. A name that is not UTF-8\n"
                         "has one character a byte, and its bytes in lower-case hex in user_bytes; the\n"
                         "array of users holds {\"name\": ..., \"name_bytes\": ...} in its place."),
        QCoreApplication::translate(
            "korvalctl", "Exit status: 0 success; 1 the pipe cannot be opened, an exchange fails, the\n"
                         "server refuses or watch lost the server; 2 bad usage."),
    };
    QByteArray out;
    for (const QString &paragraph : paragraphs)
        out += korvalctl::Message(paragraph) + '\n';
    return out;
}

int UsageError(const QByteArray &reason = {})
{
    // The program's name leads, untranslated, as on every message of ours.
    if (!reason.isEmpty())
        std::fprintf(stderr, "korvalctl: %s\n", reason.constData());
    std::fputs(Usage().constData(), stderr);
    return 2;
}

int Fail(const QByteArray &reason)
{
    std::fprintf(stderr, "korvalctl: %s\n", korvalctl::OneLine(reason).constData());
    return 1;
}

struct TCommand
{
    enum TKind { Users, Status, Dial, Hangup, Watch } Kind = Users;
    std::vector<int> Channels{0, 1};
    QByteArray User;
    bool Json = false;
    std::chrono::milliseconds Interval{1000};
};

// A command's work once the pipe is open: its whole output in out, or the
// reason it failed.
using TFailure = std::optional<QByteArray>;

TFailure Users(TKorval &client, bool json, QByteArray &out)
{
    const std::optional<TUserListing> listing = korval::Finish(client.GetUsers());
    if (!listing)
        return korvalctl::Message(QCoreApplication::translate("korvalctl", "the server sent no user list"));
    if (!listing->Whole)
        return korvalctl::Message(QCoreApplication::translate(
            "korvalctl", "the user list ended early: the server stopped answering or never ended it"));
    if (!json) {
        for (const QByteArray &user : listing->Names)
            out += korvalctl::Escape(user) + '\n';
        return std::nullopt;
    }
    QByteArrayList elements;
    for (const QByteArray &user : listing->Names)
        elements += korvalctl::JsonNameElement(user);
    out = '[' + elements.join(',') + "]\n";
    return std::nullopt;
}

TFailure Status(TKorval &client, const std::vector<int> &channels, bool json, QByteArray &out)
{
    QByteArrayList objects;
    for (const int channel : channels) {
        std::optional<TChannelStatus> status;
        try {
            status = korval::Finish(client.GetChannelStatus(channel));
        } catch (const korval::EConvertError &e) {
            return korvalctl::Message(QCoreApplication::translate("korvalctl", "bad status of channel %1: %2"),
                                      {QByteArray::number(channel), e.what()});
        }
        if (!status)
            return korvalctl::Message(QCoreApplication::translate("korvalctl", "no channel status from the server"));
        if (json)
            objects += korvalctl::StatusObject(channel, *status);
        else
            out += korvalctl::StatusLine(channel, *status);
    }
    if (json)
        out = '[' + objects.join(',') + "]\n";
    return std::nullopt;
}

int Call(TKorval &client, bool dial, const QByteArray &user)
{
    // One command that changes the line, never sent twice: its one reply
    // is read only once the line has gone quiet, so a reply in pieces is
    // judged whole.
    client.SetWaitForQuiet(true);
    const bool accepted = korval::Finish(dial ? client.Dial(user) : client.Hangup(user));
    if (accepted)
        return 0;
    return Fail(korvalctl::Message(dial ? QCoreApplication::translate("korvalctl", "dial refused or unanswered")
                                        : QCoreApplication::translate("korvalctl", "hang-up refused or unanswered")));
}

QByteArray CannotOpen(const QByteArray &pipe)
{
    return korvalctl::Message(QCoreApplication::translate("korvalctl", "cannot open the pipe %1"), {pipe});
}

// Runs a command that only asks (users, status). Its replies are taken by
// their words, which a reply cut in pieces can fool: the last one is
// checked for a late piece, and when the server was seen to cut a reply,
// the command is asked again on a new connection, every reply now taken
// whole.
template <class F>
int Ask(TKorval &client, const QByteArray &pipe, QByteArray &out, F run)
{
    TFailure failure = run(out);
    const bool settled = !failure && korval::Finish(client.Settle());
    if (!client.WaitsForQuiet() && (failure || settled))
        return failure ? Fail(*failure) : 0;
    client.SetWaitForQuiet(true);
    if (!korval::Finish(client.OpenPipe(pipe)))
        return Fail(CannotOpen(pipe));
    out.clear();
    failure = run(out);
    return failure ? Fail(*failure) : 0;
}

// The whole result, or a failure: a script must never take part of a
// result (a full disk, a closed pipe) for all of it.
int Emit(const QByteArray &out)
{
    if (std::fwrite(out.constData(), 1, std::size_t(out.size()), stdout) != std::size_t(out.size())
        || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int error = errno;
        return Fail(korvalctl::Message(QCoreApplication::translate("korvalctl", "cannot write to standard output: %1"),
                                       {std::strerror(error)}));
    }
    return 0;
}

std::optional<std::chrono::milliseconds> Interval(const QByteArray &text)
{
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (text.isEmpty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), digit))
        return std::nullopt;
    const int ms = text.toInt();
    if (ms < 100)
        return std::nullopt;
    return std::chrono::milliseconds(ms);
}

// What the command and its arguments ask for, checked before anything is
// opened; nothing when they are bad usage, with the reason in why if there
// is more to say than the usage text.
std::optional<TCommand> Parse(const QByteArray &name, const std::vector<QByteArray> &args, QByteArray &why)
{
    TCommand command;
    if (name == "dial" || name == "hangup") {
        // The one argument is the name, whatever it looks like.
        command.Kind = name == "dial" ? TCommand::Dial : TCommand::Hangup;
        if (args.size() != 1) {
            if (std::find(args.begin(), args.end(), "--json") != args.end())
                why = korvalctl::Message(
                    QCoreApplication::translate("korvalctl", "--json applies to users, status and watch"));
            return std::nullopt;
        }
        const std::optional<QByteArray> user = korvalctl::Unescape(args[0]);
        if (!user) {
            why = korvalctl::Message(QCoreApplication::translate(
                "korvalctl", "USER has a bad escape: write a backslash as \\\\ and a byte as \\xHH (not \\x00)"));
            return std::nullopt;
        }
        command.User = *user;
        return command;
    }
    if (name == "users")
        command.Kind = TCommand::Users;
    else if (name == "status")
        command.Kind = TCommand::Status;
    else if (name == "watch")
        command.Kind = TCommand::Watch;
    else
        return std::nullopt;

    bool channelGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--json") {
            command.Json = true;
        } else if (args[i] == "--interval" && command.Kind == TCommand::Watch) {
            const std::optional<std::chrono::milliseconds> interval =
                i + 1 < args.size() ? Interval(args[i + 1]) : std::nullopt;
            if (!interval) {
                why = korvalctl::Message(QCoreApplication::translate(
                    "korvalctl", "--interval takes a whole number of milliseconds from 100 to 99999"));
                return std::nullopt;
            }
            command.Interval = *interval;
            ++i;
        } else if ((args[i] == "0" || args[i] == "1") && command.Kind == TCommand::Status && !channelGiven) {
            command.Channels = {args[i].toInt()};
            channelGiven = true;
        } else {
            return std::nullopt;
        }
    }
    return command;
}

} // namespace

int main(int argc, char *argv[])
{
    // Qt may take arguments it knows; the command line is ours alone.
    const std::vector<QByteArray> args(argv + 1, argv + argc);
    QCoreApplication app(argc, argv);
    korval::InstallTranslations(app);

    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(Usage().constData(), stdout);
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
    const QByteArray name = args[i++];
    QByteArray why;
    const std::optional<TCommand> command =
        Parse(name, std::vector<QByteArray>(args.begin() + static_cast<std::ptrdiff_t>(i), args.end()), why);
    if (!command)
        return UsageError(why);

    if (!pipeGiven)
        pipe = TSettings(korval::SettingsFilePath()).PipeName;

    korval::TLineSession line(korval::MakePipeTransport(korval::TPipeWaits::Blocking));
    TKorval &client = line.Client();
    if (command->Kind == TCommand::Watch) {
        // Its lines go out as they come: there is no whole result to hold back.
        const std::optional<QByteArray> failure = korvalctl::Watch(line, {pipe, command->Interval, command->Json});
        return failure ? Fail(*failure) : 0;
    }
    if (!korval::Finish(client.OpenPipe(pipe)))
        return Fail(CannotOpen(pipe));

    QByteArray out;
    int status = 0;
    switch (command->Kind) {
    case TCommand::Users:
        status = Ask(client, pipe, out, [&](QByteArray &to) { return Users(client, command->Json, to); });
        break;
    case TCommand::Status:
        status = Ask(client, pipe, out,
                     [&](QByteArray &to) { return Status(client, command->Channels, command->Json, to); });
        break;
    case TCommand::Dial: status = Call(client, true, command->User); break;
    case TCommand::Hangup: status = Call(client, false, command->User); break;
    case TCommand::Watch: break;
    }
    return status == 0 ? Emit(out) : status;
}
