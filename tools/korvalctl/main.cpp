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
#include "Reasons.h"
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
                                                 "       korvalctl [--pipe PATH] status [1|2] [--json]\n"
                                                 "       korvalctl [--pipe PATH] dial USER\n"
                                                 "       korvalctl [--pipe PATH] hangup USER\n"
                                                 "       korvalctl [--pipe PATH] watch [--interval MS] [--json]\n"
                                                 "       korvalctl --help | --version"),
        QCoreApplication::translate(
            "korvalctl", "Without --pipe, the pipe is Pipename from KORVALRC.INI: beside korvalctl, or in\n"
                         "~/.config/korval/ (or $XDG_CONFIG_HOME/korval/) for an installed korvalctl."),
        QCoreApplication::translate(
            "korvalctl", "users prints one name a line; status one line a channel: channel (1 or 2),\n"
                         "state, user, bytes sent, bytes received, online time, separated by tabs. Names\n"
                         "are written with backslash escapes, so that every record stays on one line:\n"
                         "\\\\ for a backslash, \\t, \\n, \\r, and \\xHH for other bytes below 0x20 and for\n"
                         "0x7F; other bytes pass unchanged. USER takes the same escapes, so a name goes\n"
                         "back as users printed it. A command that fails prints nothing on stdout, but\n"
                         "for the lines watch has printed before; a refused dial or hangup prints the\n"
                         "server's reply on stderr."),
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
                         "server refuses or watch lost the server; 2 bad usage, with one line on stderr\n"
                         "saying what was wrong."),
    };
    QByteArray out;
    for (const QString &paragraph : paragraphs)
        out += korvalctl::Message(paragraph) + '\n';
    return out;
}

// Bad usage: what was wrong, on one line, and where the usage is; the
// usage itself would bury the one line that matters.
int UsageError(const QByteArray &reason)
{
    // The program's name leads, untranslated, as on every message of ours.
    const QByteArray line =
        korvalctl::Message(QCoreApplication::translate("korvalctl", "%1; see korvalctl --help"), {reason});
    std::fprintf(stderr, "korvalctl: %s\n", korvalctl::OneLine(line).constData());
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
    std::vector<int> Channels{0, 1}; // the wire's numbers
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
    if (listing->OverBudget)
        return korvalctl::Message(
            QCoreApplication::translate("korvalctl", "the user list did not end within %1 s or %2 names"),
            {QByteArray::number(TKorval::ListingTime.count() / 1000), QByteArray::number(TKorval::ListingRounds)});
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
        } catch (const korval::EBadStatus &e) {
            return korvalctl::BadStatus(e);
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
    // The server's own words tell why ("no free channel", "unknown user").
    const std::optional<QByteArray> &reply = client.LastCallReply();
    if (!reply)
        return Fail(korvalctl::Message(dial ? QCoreApplication::translate("korvalctl", "no answer to the dial")
                                            : QCoreApplication::translate("korvalctl", "no answer to the hang-up")));
    const QString refused = dial ? QCoreApplication::translate("korvalctl", "dial refused; the server said: %1")
                                 : QCoreApplication::translate("korvalctl", "hang-up refused; the server said: %1");
    return Fail(korvalctl::Message(refused, {korvalctl::ServerText(*reply)}));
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
        return Fail(korvalctl::CannotOpen(pipe, client.OpenFailure()));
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

// An argument in a message: quoted, as the bytes it is (UsageError makes
// the line safe to print).
QByteArray Quoted(const QByteArray &arg)
{
    return korvalctl::Message(QCoreApplication::translate("korvalctl", "\"%1\""), {arg});
}

// What the command and its arguments ask for, checked before anything is
// opened; nothing when they are bad usage, with what was wrong in why.
std::optional<TCommand> Parse(const QByteArray &name, const std::vector<QByteArray> &args, QByteArray &why)
{
    const auto bad = [&why](const QString &text, std::initializer_list<QByteArrayView> parts = {}) {
        why = korvalctl::Message(text, parts);
        return std::nullopt;
    };
    TCommand command;
    if (name == "dial" || name == "hangup") {
        // The one argument is the name, whatever it looks like.
        command.Kind = name == "dial" ? TCommand::Dial : TCommand::Hangup;
        if (std::find(args.begin(), args.end(), "--json") != args.end() && args.size() > 1)
            return bad(QCoreApplication::translate("korvalctl", "--json applies to users, status and watch"));
        if (args.empty())
            return bad(QCoreApplication::translate("korvalctl", "%1 needs the name of a USER"), {name});
        if (args.size() > 1)
            return bad(QCoreApplication::translate("korvalctl", "%1 takes one USER; quote a name that holds blanks"),
                       {name});
        const std::optional<QByteArray> user = korvalctl::Unescape(args[0]);
        if (!user)
            return bad(QCoreApplication::translate(
                "korvalctl", "USER has a bad escape: write a backslash as \\\\ and a byte as \\xHH (not \\x00)"));
        command.User = *user;
        return command;
    }
    if (name == "users")
        command.Kind = TCommand::Users;
    else if (name == "status")
        command.Kind = TCommand::Status;
    else if (name == "watch")
        command.Kind = TCommand::Watch;
    else if (name == "--json")
        return bad(QCoreApplication::translate("korvalctl", "--json comes after the command"));
    else if (name.startsWith('-'))
        return bad(QCoreApplication::translate("korvalctl", "unknown option %1"), {Quoted(name)});
    else
        return bad(QCoreApplication::translate("korvalctl", "unknown command %1"), {Quoted(name)});

    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    bool channelGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const QByteArray &arg = args[i];
        if (arg == "--json") {
            command.Json = true;
        } else if (arg == "--interval" && command.Kind == TCommand::Watch) {
            const std::optional<std::chrono::milliseconds> interval =
                i + 1 < args.size() ? Interval(args[i + 1]) : std::nullopt;
            if (!interval)
                return bad(QCoreApplication::translate(
                    "korvalctl", "--interval takes a whole number of milliseconds from 100 to 99999"));
            command.Interval = *interval;
            ++i;
        } else if (command.Kind == TCommand::Status && !arg.isEmpty() && std::all_of(arg.begin(), arg.end(), digit)) {
            if (channelGiven)
                return bad(QCoreApplication::translate("korvalctl", "status takes one channel, or none for both"));
            // People count the channels from 1; the wire from 0.
            if (arg != "1" && arg != "2")
                return bad(QCoreApplication::translate("korvalctl", "no channel %1: the channels are 1 and 2"),
                           {Quoted(arg)});
            command.Channels = {arg.toInt() - 1};
            channelGiven = true;
        } else {
            return bad(QCoreApplication::translate("korvalctl", "unexpected argument %1 for %2"), {Quoted(arg), name});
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
            return UsageError(korvalctl::Message(QCoreApplication::translate("korvalctl", "--pipe needs a PATH")));
        pipe = args[i + 1];
        pipeGiven = true;
        i += 2;
    }
    if (i >= args.size())
        return UsageError(korvalctl::Message(QCoreApplication::translate("korvalctl", "no command given")));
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
        return Fail(korvalctl::CannotOpen(pipe, client.OpenFailure()));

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
