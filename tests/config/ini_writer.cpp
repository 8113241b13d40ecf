// Rewrites two keys of a settings file without end, alternating each between
// two known values, until it is killed:
//   ini_writer FILE LENGTH
// "Intervall" goes 1111 / 2222, "Pipename" goes "\pipe\" followed by LENGTH
// times 'A' / 'B', so every write copies a file of some size. One byte goes
// to stdout before the first write and one after every finished write, so
// the driving test knows when it is under way and how far it got.

#include "IniProfile.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: ini_writer FILE LENGTH\n");
        return 2;
    }
    const korval::TIniFile ini(QString::fromLocal8Bit(argv[1]));
    const int length = std::atoi(argv[2]);
    const QByteArray pipeNames[2] = {"\\pipe\\" + QByteArray(length, 'A'), "\\pipe\\" + QByteArray(length, 'B')};
    const int intervals[2] = {1111, 2222};

    const auto tick = [] {
        std::fputc('.', stdout);
        std::fflush(stdout);
    };
    tick();
    try {
        for (unsigned i = 0;; i ^= 1) {
            ini.WriteInteger("Settings", "Intervall", intervals[i]);
            tick();
            ini.WriteString("Settings", "Pipename", pipeNames[i]);
            tick();
        }
    } catch (const korval::TIniWriteError &e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return 1;
}
