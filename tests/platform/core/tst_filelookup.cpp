// Where the program finds its files: a data file by name across the folders
// it searches, and the settings file beside the program or in the user's
// config folder.

#include "FileLookup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Makes each path below root ("name/" makes a folder).
bool Populate(const QString &root, const QStringList &paths)
{
    for (const QString &path : paths) {
        const QString full = root + u'/' + path;
        if (path.endsWith(u'/')) {
            if (!QDir().mkpath(full))
                return false;
            continue;
        }
        if (!QDir().mkpath(QFileInfo(full).absolutePath()))
            return false;
        QFile file(full);
        if (!file.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

} // namespace

class TestFileLookup : public QObject
{
    Q_OBJECT

private slots:
    void findDataFile_data();
    void findDataFile();
    void settingsFile_data();
    void settingsFile();
};

void TestFileLookup::findDataFile_data()
{
    // Files below four folders: the current one ("cwd"), the executable's
    // ("exe"), the settings folder ("cfg") and the installed data folder
    // ("data"); the name asked for, and the file expected (empty: none).
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("found");

    QTest::newRow("current folder") << QStringList{"cwd/Green.Wav"} << "Green.Wav" << "cwd/Green.Wav";
    QTest::newRow("executable folder") << QStringList{"exe/Green.Wav"} << "Green.Wav" << "exe/Green.Wav";
    QTest::newRow("settings folder") << QStringList{"cfg/Green.Wav"} << "Green.Wav" << "cfg/Green.Wav";
    QTest::newRow("data folder") << QStringList{"data/KORVALREMOTE.html"} << "KORVALREMOTE.html"
                                 << "data/KORVALREMOTE.html";
    QTest::newRow("order: current, executable, settings, data")
        << QStringList{"cwd/a", "exe/a", "exe/b", "cfg/b", "cfg/c", "data/c", "data/d"} << "a" << "cwd/a";
    QTest::newRow("executable before settings") << QStringList{"exe/b", "cfg/b", "data/b"} << "b" << "exe/b";
    QTest::newRow("settings before data") << QStringList{"cfg/c", "data/c"} << "c" << "cfg/c";
    QTest::newRow("an earlier folder wins in any case")
        << QStringList{"cwd/GREEN.WAV", "exe/Green.Wav"} << "Green.Wav" << "cwd/GREEN.WAV";
    QTest::newRow("case ignored in every folder")
        << QStringList{"data/green.WAV"} << "Green.Wav" << "data/green.WAV";
    QTest::newRow("exact case preferred")
        << QStringList{"cwd/GREEN.WAV", "cwd/Green.Wav", "cwd/green.wav"} << "Green.Wav" << "cwd/Green.Wav";
    QTest::newRow("same choice among case variants")
        << QStringList{"cwd/green.wav", "cwd/GREEN.WAV"} << "Green.Wav" << "cwd/GREEN.WAV";
    QTest::newRow("a folder is no file") << QStringList{"cwd/Green.Wav/", "exe/Green.Wav"} << "Green.Wav"
                                         << "exe/Green.Wav";
    QTest::newRow("examples are not searched") << QStringList{"data/examples/Green.Wav"} << "Green.Wav" << "";
    // The package's cues are in the data folder; the user's own win over them
    // however the user spelt the name.
    QTest::newRow("own cue in the settings folder before the packaged one")
        << QStringList{"cfg/green.wav", "data/Green.Wav"} << "Green.Wav" << "cfg/green.wav";
    QTest::newRow("name with a folder") << QStringList{"cwd/sounds/Green.Wav"} << "sounds/Green.Wav"
                                        << "cwd/sounds/Green.Wav";
    QTest::newRow("name with a folder is not searched for")
        << QStringList{"exe/sounds/Green.Wav", "data/sounds/Green.Wav"} << "sounds/Green.Wav" << "";
    QTest::newRow("name with a folder is taken as given")
        << QStringList{"cwd/sounds/green.wav"} << "sounds/Green.Wav" << "";
    QTest::newRow("missing") << QStringList{"cwd/Red.Wav", "exe/Yellow.Wav"} << "Green.Wav" << "";
    QTest::newRow("empty name") << QStringList{"cwd/Green.Wav"} << "" << "";
}

void TestFileLookup::findDataFile()
{
    QFETCH(QStringList, files);
    QFETCH(QString, name);
    QFETCH(QString, found);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(Populate(root.path(), files + QStringList{"cwd/", "exe/", "cfg/", "data/"}));
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(root.filePath(QStringLiteral("cwd"))));
    const korval::TFileFolders folders{root.filePath(QStringLiteral("cwd")), root.filePath(QStringLiteral("exe")),
                                       root.filePath(QStringLiteral("cfg")), root.filePath(QStringLiteral("data"))};
    const QString result = korval::FindDataFile(name, folders);
    QDir::setCurrent(previous);

    if (found.isEmpty()) {
        QCOMPARE(result, QString());
        return;
    }
    QVERIFY2(QFileInfo(result).isAbsolute(), qPrintable(result));
    const QString expected = root.filePath(found);
    QCOMPARE(QFileInfo(result).canonicalFilePath(), QFileInfo(expected).canonicalFilePath());
    // The spelling on disk, not the one asked for.
    QCOMPARE(QFileInfo(result).fileName(), QFileInfo(expected).fileName());
}

void TestFileLookup::settingsFile_data()
{
    // The executable's folder, below a temporary root: "bin" in a build tree,
    // "usr/bin" with "usr/share/korval" beside it once installed; files to
    // make first; and where the settings file is expected ("home" is the
    // user's config folder, which may not exist yet).
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected");

    QTest::newRow("build tree, writable folder") << "bin" << QStringList{"bin/"} << "bin/KORVALRC.INI";
    QTest::newRow("build tree, file beside") << "bin" << QStringList{"bin/KORVALRC.INI"} << "bin/KORVALRC.INI";
    QTest::newRow("folder that cannot be written") << "gone/bin" << QStringList{} << "home/korval/KORVALRC.INI";
    QTest::newRow("installed") << "usr/bin" << QStringList{"usr/bin/", "usr/share/korval/"}
                               << "home/korval/KORVALRC.INI";
    QTest::newRow("installed, even with a file beside")
        << "usr/bin" << QStringList{"usr/bin/KORVALRC.INI", "usr/share/korval/"} << "home/korval/KORVALRC.INI";
    QTest::newRow("a file named like the data folder is no install")
        << "usr/bin" << QStringList{"usr/bin/", "usr/share/korval"} << "usr/bin/KORVALRC.INI";
}

void TestFileLookup::settingsFile()
{
    QFETCH(QString, exe);
    QFETCH(QStringList, files);
    QFETCH(QString, expected);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(Populate(root.path(), files));
    const QString path = korval::SettingsFilePath(root.filePath(exe), root.filePath(QStringLiteral("home")));
    QCOMPARE(QDir::cleanPath(path), QDir::cleanPath(root.filePath(expected)));
}

QTEST_GUILESS_MAIN(TestFileLookup)
#include "tst_filelookup.moc"
