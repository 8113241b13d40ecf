#pragma once

#include "LineModel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace linesim {

// How a misbehaving server answers; switchable at run time.
enum class Fault { None, Hang, Garbage, Overlong, Close, Late };

std::optional<Fault> parseFault(std::string_view text);
bool parseNumber(std::string_view text, std::int64_t lo, std::int64_t hi, std::int64_t &out);

// How long an --online call has been up when the server starts.
inline constexpr std::int64_t kOnlineSecondsAtStart = 600;

struct Options {
    std::string socketPath;
    std::string controlPath;  // empty: no control socket
    std::string logPath;      // empty: no log
    LineConfig line;
    std::vector<std::pair<int, std::string>> online;
    std::int64_t refuse = 0;
    Fault fault = Fault::None;
    std::int64_t lateMs = 6000;
};

struct ParseResult {
    enum Kind { Run, Help, Version, Error } kind = Run;
    std::string error; // translated, UTF-8
};

// Needs the translations installed first: its errors are for the user.
ParseResult parseOptions(int argc, char **argv, Options &options);
std::string usageText();

} // namespace linesim
