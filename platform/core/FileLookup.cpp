/*
 * Works out which folders hold the program's files and finds files in them by name. The
 * executable's folder comes first: a data folder at its fixed relative place marks an installed
 * program, and that decides where the settings file lives. Nothing is cached, so each call asks
 * the file system again.
 */
#include "FileLookup.h"

#include "KorvalBuild.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace korval {

namespace {

// The exact spelling first, then the first match in code-point order, so
// the choice never depends on the order the folder lists its files in.
QString FindInFolder(const QDir &dir, const QString &name)
{
    if (QFileInfo(dir, name).isFile())
        return dir.absoluteFilePath(name);
    QStringList matches;
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden, QDir::NoSort);
    for (const QString &file : files)
        if (file.compare(name, Qt::CaseInsensitive) == 0)
            matches << file;
    if (matches.isEmpty())
        return QString();
    // For "RING.WAV", a folder with "ring.wav" and "Ring.wav" gives "Ring.wav", since capitals
    // sort before small letters.
    return dir.absoluteFilePath(*std::min_element(matches.begin(), matches.end()));
}

QString ExecutableFolder()
{
    // Empty until the application object exists; the functions below take an empty folder as
    // unknown.
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

} // namespace

QString InstalledDataFolder(const QString &exeFolder)
{
    if (exeFolder.isEmpty())
        return QString();
    const QString data = QDir::cleanPath(exeFolder + QLatin1Char('/') + QLatin1String(KORVAL_DATA_FROM_BIN));
    return QFileInfo(data).isDir() ? data : QString();
}

QString SettingsFilePath(const QString &exeFolder, const QString &configHome)
{
    const QString beside = QDir(exeFolder).filePath(QLatin1String(SettingsFileName));
    // The test for an empty folder matters: QDir takes an empty path as the current folder, so a
    // settings file there would pass for one beside the executable.
    if (!exeFolder.isEmpty() && InstalledDataFolder(exeFolder).isEmpty()
        && (QFileInfo(beside).isFile() || QFileInfo(exeFolder).isWritable()))
        return beside;
    return QDir(configHome).filePath(QStringLiteral("korval/") + QLatin1String(SettingsFileName));
}

QString SettingsFilePath()
{
    return SettingsFilePath(ExecutableFolder(), QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

TFileFolders ProgramFolders()
{
    const QString exe = ExecutableFolder();
    return {QDir::currentPath(), exe, QFileInfo(SettingsFilePath()).absolutePath(), InstalledDataFolder(exe)};
}

QStringList SearchFolders(const TFileFolders &folders)
{
    QStringList result;
    for (const QString &folder : {folders.Current, folders.Executable, folders.Settings, folders.Data}) {
        if (folder.isEmpty())
            continue;
        // Made absolute and cleaned so that different spellings of one folder compare equal; links
        // are not resolved.
        const QString clean = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
        if (!result.contains(clean))
            result << clean;
    }
    return result;
}

QString FindDataFile(const QString &name, const TFileFolders &folders)
{
    if (name.isEmpty())
        return QString();
    if (QDir::fromNativeSeparators(name).contains(u'/')) {
        const QFileInfo given(QDir(folders.Current.isEmpty() ? QDir::currentPath() : folders.Current), name);
        return given.isFile() ? QDir::cleanPath(given.absoluteFilePath()) : QString();
    }
    // Folder order outranks spelling: a match that differs in case in an earlier folder beats an
    // exact one in a later folder.
    for (const QString &folder : SearchFolders(folders)) {
        const QString found = FindInFolder(QDir(folder), name);
        if (!found.isEmpty())
            return found;
    }
    return QString();
}

QString FindDataFile(const QString &name)
{
    return FindDataFile(name, ProgramFolders());
}

} // namespace korval
