/*
 * Reads the arguments once, from left to right, and leaves argv as it is. The first help, version
 * or faulty argument ends the reading at once, so what follows it goes unchecked. Options in the
 * two Qt tables are recognised only so that they and their values are not taken for errors.
 */
#include "CommandLine.h"

#include <QCoreApplication>

#include <QByteArray>

#include <algorithm>
#include <iterator>

namespace korval {

namespace {

// The options QGuiApplication, QApplication and the xcb plugin take out of
// argv themselves (Qt 6.4); Qt accepts them with one dash or two, and the
// valued ones also as "-option=value".
constexpr const char *QtValueOptions[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "geometry", "qwindowtitle",
    "title", "qwindowicon", "icon", "session", "style", "stylesheet", "display", "name", "visual", "ncols",
    "cmap", "qmljsdebugger",
};
constexpr const char *QtFlagOptions[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};

template <std::size_t N>
bool Listed(const char *const (&list)[N], const QByteArray &name)
{
    // Comparing a QByteArray with a C string compares the characters, not the pointers; letter
    // case counts.
    return std::any_of(std::begin(list), std::end(list), [&](const char *o) { return name == o; });
}

} // namespace

TProgramOptions ParseProgramOptions(int argc, char **argv)
{
    TProgramOptions result;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--help" || arg == "-h")
            return {TProgramOptions::Help, {}, {}};
        if (arg == "--version")
            return {TProgramOptions::Version, {}, {}};
        if (arg == "--minimized") {
            result.Minimized = true;
            continue;
        }
        if (arg == "--locate") {
            if (i + 1 >= argc)
                return {TProgramOptions::Invalid, {}, QCoreApplication::translate("CommandLine", "--locate needs a file name")};
            result.Action = TProgramOptions::Locate;
            // The next argument is taken whatever it looks like, a leading dash included; a second
            // --locate replaces the name from the first.
            result.Name = QString::fromLocal8Bit(argv[++i]);
            continue;
        }
        if (!arg.startsWith('-') || arg == "-" || arg == "--")
            return {TProgramOptions::Invalid, {}, QCoreApplication::translate("CommandLine", "unexpected argument %1").arg(QString::fromLocal8Bit(arg))};
        QByteArray name = arg.mid(arg.startsWith("--") ? 2 : 1);
        const qsizetype eq = name.indexOf('=');
        const bool inlineValue = eq >= 0;
        if (inlineValue)
            name.truncate(eq);
        if (Listed(QtValueOptions, name)) {
            // The value is stepped over unread: "-style fusion" uses up two arguments,
            // "-style=fusion" one, and "-platform --help" shows no help.
            if (!inlineValue && ++i >= argc)
                return {TProgramOptions::Invalid, {}, QCoreApplication::translate("CommandLine", "%1 needs a value").arg(QString::fromLocal8Bit(arg))};
            continue;
        }
        // A flag takes no value, so "--sync=1" falls through to the error below.
        if (!inlineValue && Listed(QtFlagOptions, name))
            continue;
        return {TProgramOptions::Invalid, {}, QCoreApplication::translate("CommandLine", "unknown option %1").arg(QString::fromLocal8Bit(arg))};
    }
    return result;
}

} // namespace korval
