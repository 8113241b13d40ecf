#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace korval {

// Whole numbers as the settings file and the server's replies write them:
// optional leading blanks, an optional sign, then decimal digits, or hex
// digits after "$" or "0x"/"0X". Nothing may follow the digits, and the value
// must fit 32 signed bits; anything else is no number at all.
std::optional<std::int32_t> ParseInt32(std::string_view text);

// A text that had to be a number and is not one.
class EConvertError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// ParseInt32 for texts that must be numbers: throws EConvertError otherwise.
std::int32_t StrToInt(std::string_view text);

} // namespace korval
