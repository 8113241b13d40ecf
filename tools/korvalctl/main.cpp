// korvalctl: the line server from a shell. Speaks through the same client as
// the window, so names pass byte for byte and failures mean the same thing.

#include "FileLookup.h"
#include "IntText.h"
#include "KorvalBuild.h"
#include "KORVAL.h"
#include "settings.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr char Usage[] = "usage: korvalctl [--pipe PATH] users\n"
                         "       korvalctl [--pipe PATH] status [0|1]\n"
                         "       korvalctl [--pipe PATH] dial USER\n"
                         "       korvalctl [--pipe PATH] hangup USER\n"
                         "       korvalctl --help | --version\n"
                         "Without --pipe, the pipe is Pipename from KORVALRC.INI: beside korvalctl, or in\n"
                         "~/.config/korval/ (or $XDG_CONFIG_HOME/korval/) for an installed korvalctl.\n"
                         "Exit status: 0 success; 1 the pipe cannot be opened, an exchange fails or\n"
                         "the server refuses; 2 bad usage.\n";

int UsageError()
{
    std::fputs(Usage, stderr);
    return 2;
}

int Fail(const char *reason)
{
    std::fprintf(stderr, "korvalctl: %s\n", reason);
    return 1;
}

void WriteBytes(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
}

QByteArray Duration(double days)
{
    const long long total = std::llround(days * 86400.0);
    const long long s = std::llabs(total);
    char text[40];
    std::snprintf(text, sizeof text, "%s%lld:%02lld:%02lld", total < 0 ? "-" : "", s / 3600, s / 60 % 60, s % 60);
    return text;
}

int Status(TKorval &client, const std::vector<int> &channels)
{
    for (const int channel : channels) {
        QByteArray user;
        char state = 0;
        double time = 0;
        std::int32_t received = 0, sent = 0;
        if (!client.GetChannelStatus(channel, user, state, time, received, sent))
            return Fail("no channel status from the server");
        WriteBytes(QByteArray::number(channel) + '\t' + QByteArray(1, state) + '\t' + user + '\t'
                   + QByteArray::number(sent) + '\t' + QByteArray::number(received) + '\t' + Duration(time) + '\n');
    }
    return 0;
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
    const std::vector<QByteArray> rest(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());

    std::vector<int> channels{0, 1};
    if (command == "users" || command == "status") {
        if (command == "users" && !rest.empty())
            return UsageError();
        if (command == "status" && !rest.empty()) {
            if (rest.size() != 1 || (rest[0] != "0" && rest[0] != "1"))
                return UsageError();
            channels = {rest[0].toInt()};
        }
    } else if (command == "dial" || command == "hangup") {
        if (rest.size() != 1)
            return UsageError();
    } else {
        return UsageError();
    }

    if (!pipeGiven)
        pipe = TSettings(korval::SettingsFilePath()).PipeName;

    TKorval client;
    if (!client.OpenPipe(pipe))
        return Fail(("cannot open the pipe " + pipe).constData());

    try {
        if (command == "users") {
            QByteArrayList users;
            if (!client.GetUsers(users))
                return Fail("the server sent no user list");
            for (const QByteArray &user : users)
                WriteBytes(user + '\n');
            return 0;
        }
        if (command == "status")
            return Status(client, channels);
        const bool accepted = command == "dial" ? client.Dial(rest[0]) : client.Hangup(rest[0]);
        return accepted ? 0 : Fail(command == "dial" ? "dial refused or unanswered" : "hang-up refused or unanswered");
    } catch (const korval::EConvertError &e) {
        return Fail(e.what());
    }
}
