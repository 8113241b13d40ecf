#include "Autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace korval {

namespace {

constexpr char EntryName[] = "org.example.KorvalRemote.desktop";
// More than any entry of ours: the rest of a larger file is not read.
constexpr qint64 LongestEntry = 64 * 1024;

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

enum class TAct { Write, Remove };

[[noreturn]] void Fail(TAct act, const QString &file, const QString &reason)
{
    const QString text = act == TAct::Write
                             ? QCoreApplication::translate("Autostart", "Cannot write autostart entry %1: %2")
                             : QCoreApplication::translate("Autostart", "Cannot remove autostart entry %1: %2");
    throw TAutostartError(text.arg(QDir::toNativeSeparators(file), reason).toStdString());
}

// One argument of the Exec key: in double quotes when it holds a character
// the key reserves, with ", `, $ and \ escaped inside them; % doubled
// everywhere, since it starts a field code.
QString ExecArgument(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#`()");
    const bool quoted = argument.isEmpty()
        || std::any_of(argument.begin(), argument.end(), [](QChar c) { return reserved.contains(c); });
    QString result;
    for (const QChar c : argument) {
        if (quoted && (c == u'"' || c == u'`' || c == u'$' || c == u'\\'))
            result += u'\\';
        if (c == u'%')
            result += u'%';
        result += c;
    }
    return quoted ? u'"' + result + u'"' : result;
}

// mkdir -p that keeps the reason.
bool MakeFolders(const QByteArray &folder, int *error)
{
    struct stat st = {};
    if (::stat(folder.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        *error = ENOTDIR;
        return false;
    }
    if (errno != ENOENT) {
        *error = errno;
        return false;
    }
    const qsizetype slash = folder.lastIndexOf('/');
    if (slash > 0 && !MakeFolders(folder.left(slash), error))
        return false;
    if (::mkdir(folder.constData(), 0700) != 0 && errno != EEXIST) {
        *error = errno;
        return false;
    }
    return true;
}

} // namespace

QString AutostartFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/")
        + QLatin1String(EntryName);
}

bool AutostartEnabled()
{
    const QString file = AutostartFilePath();
    const QFileInfo info(file);
    // A link to nothing starts nothing.
    if (!info.exists())
        return false;
    // Something there that is no file (a folder, a FIFO) is not read: a
    // FIFO would block.
    QFile entry(file);
    if (!info.isFile() || !entry.open(QIODevice::ReadOnly))
        return true;
    bool inEntry = false;
    for (const QByteArray &raw : entry.read(LongestEntry).split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (!inEntry || eq < 0)
            continue;
        const QByteArray key = line.left(eq).trimmed(), value = line.mid(eq + 1).trimmed();
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return false;
    }
    return true;
}

QByteArray AutostartEntry(const QString &program)
{
    if (std::any_of(program.begin(), program.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; }))
        Fail(TAct::Write, AutostartFilePath(),
             QCoreApplication::translate("Autostart", "the program's path holds a control character"));
    if (program.contains(QChar::ReplacementCharacter))
        Fail(TAct::Write, AutostartFilePath(), QCoreApplication::translate("Autostart", "the program's path is not valid UTF-8"));
    // The key file's own escape for a backslash comes on top of Exec's quoting.
    QString exec = ExecArgument(program) + QStringLiteral(" --minimized");
    exec.replace(u'\\', QStringLiteral("\\\\"));
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=KORVAL Remote Control\n"
           "Comment=Watch the channels of an ISDN line server from the notification area\n"
           "Exec="
        + exec.toUtf8()
        + "\n"
          "Icon=org.example.KorvalRemote\n"
          "Terminal=false\n"
          "StartupNotify=false\n"
          "X-GNOME-Autostart-enabled=true\n";
}

void EnableAutostart(const QString &program)
{
    const QByteArray entry = AutostartEntry(program);
    const QString file = AutostartFilePath();
    const QString folder = QFileInfo(file).absolutePath();
    int error = 0;
    if (!MakeFolders(QFile::encodeName(folder), &error))
        Fail(TAct::Write, file,
             QCoreApplication::translate("Autostart", "cannot make the folder %1: %2").arg(QDir::toNativeSeparators(folder), ErrnoText(error)));

    // Written beside and renamed over the entry: the entry is whole or not
    // there, and a link in its place is replaced rather than written through.
    QTemporaryFile temp(folder + QStringLiteral("/.") + QLatin1String(EntryName) + QStringLiteral(".XXXXXX"));
    if (!temp.open())
        Fail(TAct::Write, file, temp.errorString());
    if (temp.write(entry) != entry.size() || !temp.flush())
        Fail(TAct::Write, file, temp.errorString());
    if (::fchmod(temp.handle(), 0644) != 0 || ::fsync(temp.handle()) != 0)
        Fail(TAct::Write, file, ErrnoText(errno));
    if (::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(file).constData()) != 0)
        Fail(TAct::Write, file, ErrnoText(errno));
    temp.setAutoRemove(false);
}

void DisableAutostart()
{
    const QString file = AutostartFilePath();
    if (::unlink(QFile::encodeName(file).constData()) != 0 && errno != ENOENT)
        Fail(TAct::Remove, file, ErrnoText(errno));
}

} // namespace korval
