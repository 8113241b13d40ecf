#pragma once

#include <QString>
#include <QStringList>

namespace korval {

// Where the program's files are. A build tree or a portable copy keeps
// everything beside the executable; an installed program (bin/ with
// share/korval/ beside it) keeps its data in share/korval and each user's
// settings in the user's config folder, and never writes beside itself.

// The settings file's name, wherever it lives.
inline constexpr char SettingsFileName[] = "KORVALRC.INI";

// The folders a look-up works with; empty entries are skipped.
struct TFileFolders
{
    QString Current;
    QString Executable;
    QString Settings;
    QString Data;
};

// The installed data folder beside an executable's folder ("../share/korval"
// from bin/), or empty when exeFolder is no installed layout.
QString InstalledDataFolder(const QString &exeFolder);

// Where KORVALRC.INI is: beside the executable when that file exists there or
// the folder can be written, unless the executable is installed; otherwise
// in configHome/korval (the folder may not exist yet; the first write makes
// it). configHome is $XDG_CONFIG_HOME, or ~/.config when that is unset.
QString SettingsFilePath(const QString &exeFolder, const QString &configHome);
// The same for this process.
QString SettingsFilePath();

// This process's folders: the current one, the executable's, the settings
// file's and the installed data folder.
TFileFolders ProgramFolders();

// A data file (a sound cue, the help document) by name. A bare name is looked
// up in the current folder, beside the executable, in the settings folder
// and in the data folder, in that order; in each, the exact spelling wins,
// then the first name that matches ignoring letter case in code-point order
// (the names come from a platform whose file names ignore case). A name with
// a folder is taken as it is, relative to the current folder. The absolute
// path, or empty when nothing is found.
QString FindDataFile(const QString &name, const TFileFolders &folders);
QString FindDataFile(const QString &name);

// The distinct folders a bare name is looked up in, in order.
QStringList SearchFolders(const TFileFolders &folders);

} // namespace korval
