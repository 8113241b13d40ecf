#pragma once

// Turns a resource script holding VERSIONINFO statements into the binary
// version records a Windows resource compiler would produce, so that builds
// without one carry the same record. Understands only what a version script
// needs: LANGUAGE, n VERSIONINFO with its fixed statements, BLOCK and VALUE,
// comments, #include (skipped) and #pragma code_page(65001).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace verres {

// The section of an ELF executable that carries the records. Read back by
// platform/core/VersionInfo.cpp; the two must agree.
inline constexpr std::string_view SectionName = ".korval.version";

struct Resource
{
    std::uint16_t id = 0;
    std::uint16_t language = 0;
    // VS_VERSIONINFO as Windows lays it out (little-endian, 32-bit aligned).
    std::vector<std::uint8_t> record;
};

struct Result
{
    std::vector<Resource> resources;
    int line = 0;        // of the first error
    std::string error;   // empty on success
    bool ok() const { return error.empty(); }
};

Result Compile(std::string_view script);

// The section's contents: per resource u16 id, u16 language, u32 size (all
// little-endian), the record, zero padding to the next 4 bytes.
std::vector<std::uint8_t> SectionBytes(const std::vector<Resource> &resources);

// A C++ source that places the section bytes into the executable.
std::string CppSource(const std::vector<std::uint8_t> &section, std::string_view origin);

} // namespace verres
