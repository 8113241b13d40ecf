// korval-linesim: a line server on a Unix socket, for demos, tests and
// benchmarks of the remote control. See --help.

#include "KorvalBuild.h"
#include "Messages.h"
#include "Options.h"
#include "Server.h"
#include "Translations.h"

#include <QCoreApplication>

#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    // Qt may take arguments it knows; the command line is ours alone.
    std::vector<char *> args(argv, argv + argc);
    // Only for the translations of what we tell the user: the server runs
    // its own poll loop, never Qt's.
    QCoreApplication app(argc, argv);
    korval::InstallTranslations(app);

    linesim::Options options;
    const linesim::ParseResult parsed = linesim::parseOptions(int(args.size()), args.data(), options);
    if (parsed.kind == linesim::ParseResult::Help) {
        std::fputs(linesim::usageText().c_str(), stdout);
        return 0;
    }
    if (parsed.kind == linesim::ParseResult::Version) {
        std::puts("korval-linesim (KORVAL Remote Control) " KORVAL_VERSION);
        return 0;
    }
    if (parsed.kind == linesim::ParseResult::Error) {
        // What was wrong and where the usage is: the usage itself would bury
        // the one line that matters.
        const std::string line =
            linesim::message(QCoreApplication::translate("linesim", "%1; see korval-linesim --help"), {parsed.error});
        std::fprintf(stderr, "korval-linesim: %s\n", line.c_str());
        return 2;
    }

    linesim::Server server(options);
    if (const linesim::SetupError why = server.start()) {
        std::fprintf(stderr, "korval-linesim: %s\n", why.translated().c_str());
        return 2;
    }
    // Whoever started us reads this line, untranslated, as the sign that
    // the socket is ready.
    std::printf("listening on %s\n", options.socketPath.c_str());
    std::fflush(stdout);
    return server.run();
}
