// korval-verres SCRIPT.rc OUTPUT.cpp: compiles the VERSIONINFO of a resource
// script into a C++ source that carries the binary record in its own
// section, for builds that have no resource compiler.

#include "VersionScript.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: korval-verres SCRIPT.rc OUTPUT.cpp\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "korval-verres: cannot open %s\n", argv[1]);
        return 1;
    }
    const std::string script{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const verres::Result result = verres::Compile(script);
    if (!result.ok()) {
        std::fprintf(stderr, "%s:%d: error: %s\n", argv[1], result.line, result.error.c_str());
        return 1;
    }
    std::string origin = argv[1];
    if (const auto slash = origin.find_last_of("/\\"); slash != std::string::npos)
        origin.erase(0, slash + 1);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << verres::CppSource(verres::SectionBytes(result.resources), origin);
    out.close();
    if (!out) {
        std::fprintf(stderr, "korval-verres: cannot write %s\n", argv[2]);
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
