// korval-linesim: a line server on a Unix socket, for demos, tests and
// benchmarks of the remote control. See --help.

#include "KorvalBuild.h"
#include "Options.h"
#include "Server.h"

#include <cstdio>

int main(int argc, char **argv)
{
    linesim::Options options;
    const linesim::ParseResult parsed = linesim::parseOptions(argc, argv, options);
    if (parsed.kind == linesim::ParseResult::Help) {
        std::fputs(linesim::usageText(), stdout);
        return 0;
    }
    if (parsed.kind == linesim::ParseResult::Version) {
        std::puts("korval-linesim (KORVAL Remote Control) " KORVAL_VERSION);
        return 0;
    }
    if (parsed.kind == linesim::ParseResult::Error) {
        std::fprintf(stderr, "korval-linesim: %s\n%s", parsed.error.c_str(), linesim::usageText());
        return 2;
    }

    linesim::Server server(options);
    if (const std::string why = server.start(); !why.empty()) {
        std::fprintf(stderr, "korval-linesim: %s\n", why.c_str());
        return 2;
    }
    // Whoever started us waits for this line before connecting.
    std::printf("listening on %s\n", options.socketPath.c_str());
    std::fflush(stdout);
    return server.run();
}
