// The Debian package as a user gets it: unpacked into a root of its own and
// run from there by a user whose home is empty. The programs must find their
// data relative to themselves (the sound cues among it, with a user's own
// cues winning), keep the settings in the user's config folder and write
// nothing into the installed tree; they carry Debian's hardening and lintian
// finds nothing missing there.

#include "DistRun.h"
#include "LineSim.h"
#include "TestFiles.h"

#include "KorvalBuild.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString PackageFile = QStringLiteral(KORVAL_PACKAGE_FILE);
const QString AppId = QStringLiteral("org.example.KorvalRemote");

// Every file and folder under root with its size, time and permissions.
QStringList Listing(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        entries << QStringLiteral("%1 %2 %3 %4")
                       .arg(QDir(root).relativeFilePath(info.filePath()))
                       .arg(info.isDir() ? 0 : info.size())
                       .arg(info.lastModified().toMSecsSinceEpoch())
                       .arg(int(info.permissions()), 0, 16);
    }
    entries.sort();
    return entries;
}

QString Canonical(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

// The settings a user would have made in the Settings dialog.
QByteArray Settings(const QString &socket, const QByteArray &sound, const QByteArray &lastUser)
{
    return "[Settings]\nPipename=" + QFile::encodeName(socket) + "\nIntervall=200\nSound=" + sound
           + "\n\n[LastUser]\nLastUser=" + lastUser + "\n";
}

} // namespace

class TestPackage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void dependenciesResolve();
    void versions_data();
    void versions();
    void desktopFilesPointAtInstalledFiles();
    void korvalctlFindsTheServer();
    void dataLookUp_data();
    void dataLookUp();
    void programsAreHardened_data();
    void programsAreHardened();
    void lintianFindsNoHardeningGap();
    void programKeepsItsSettingsPerUser();
    void menuEntryStartsTheProgram();
    void unpackedTreeIsUnchanged();

private:
    QString Installed(const QString &path) const { return FRoot + QStringLiteral("/usr/") + path; }
    // A user with an empty home of its own and XDG_CONFIG_HOME set; no display.
    QProcessEnvironment UserEnvironment() const;
    QString UserSettingsFolder() const { return FConfigHome + QStringLiteral("/korval"); }
    QByteArray LogSince(qint64 offset) const { return testfiles::Read(FSim->logPath()).mid(offset); }
    qint64 LogSize() const { return QFileInfo(FSim->logPath()).size(); }
    void RunUntilPolledThenTerminate(QProcess &program, const QString &exe, const QStringList &args,
                                     const QProcessEnvironment &env, qint64 logOffset);

    QTemporaryDir FDir;
    QString FRoot;
    QString FConfigHome;
    QString FSocket;
    std::unique_ptr<LineSim> FSim;
    QStringList FListing;
};

void TestPackage::initTestCase()
{
    QVERIFY2(QFile::exists(PackageFile),
             qPrintable(PackageFile + QStringLiteral(" is missing: scripts/test makes it with cpack before the tests")));
    QVERIFY(FDir.isValid());
    FRoot = FDir.filePath(QStringLiteral("root"));
    const dist::TRun unpack = dist::Run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), PackageFile, FRoot});
    QVERIFY2(unpack.exitCode == 0, unpack.err.constData());
    FListing = Listing(FRoot);
    QVERIFY(!FListing.isEmpty());

    FConfigHome = FDir.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(FDir.filePath(QStringLiteral("home"))));
    QVERIFY(QDir().mkpath(FDir.filePath(QStringLiteral("cwd"))));

    // The installed simulator, not the one of the build.
    FSim = std::make_unique<LineSim>();
    FSim->setProgram(Installed(QStringLiteral("bin/korval-linesim")));
    FSim->enableLog();
    QVERIFY2(FSim->start({QStringLiteral("--users"), QStringLiteral("alice,bob,carol")}), qPrintable(FSim->error()));
    FSocket = FSim->socketPath();
}

void TestPackage::cleanupTestCase()
{
    FSim.reset();
}

QProcessEnvironment TestPackage::UserEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), FDir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), FConfigHome);
    env.insert(QStringLiteral("XDG_DATA_HOME"), FDir.filePath(QStringLiteral("home/.local/share")));
    env.remove(QStringLiteral("XDG_DATA_DIRS"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    return env;
}

void TestPackage::dependenciesResolve()
{
    // What "apt install ./package.deb" would do, without doing it.
    const dist::TRun apt = dist::Run(QStringLiteral("apt-get"),
                                     {QStringLiteral("install"), QStringLiteral("--simulate"), QStringLiteral("-o"),
                                      QStringLiteral("Debug::NoLocking=true"), PackageFile},
                                     QProcessEnvironment::systemEnvironment(), QString(), 120000);
    QVERIFY2(apt.exitCode == 0, apt.out + apt.err);
    QVERIFY2(apt.out.contains("Inst korval-remote ") || apt.out.contains("korval-remote is already the newest version"),
             apt.out.constData());
}

void TestPackage::versions_data()
{
    const QString version = QStringLiteral(KORVAL_VERSION);
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("expected");
    QTest::newRow("KORVALRemote") << "KORVALRemote" << QStringLiteral("KORVAL Remote Control ") + version;
    QTest::newRow("korvalctl") << "korvalctl" << QStringLiteral("korvalctl (KORVAL Remote Control) ") + version;
    QTest::newRow("korval-linesim") << "korval-linesim" << QStringLiteral("korval-linesim (KORVAL Remote Control) ") + version;
}

void TestPackage::versions()
{
    QFETCH(QString, program);
    QFETCH(QString, expected);

    // No display and no platform chosen: --version must not need one.
    QProcessEnvironment env = UserEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const dist::TRun run = dist::Run(Installed(QStringLiteral("bin/") + program), {QStringLiteral("--version")}, env);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(QString::fromUtf8(run.out).trimmed(), expected);
}

void TestPackage::desktopFilesPointAtInstalledFiles()
{
    const QString entry = QString::fromUtf8(testfiles::Read(Installed(QStringLiteral("share/applications/") + AppId + QStringLiteral(".desktop"))));
    const auto icon = QRegularExpression(QStringLiteral("^Icon=(.*)$"), QRegularExpression::MultilineOption).match(entry);
    QVERIFY2(icon.hasMatch(), qPrintable(entry));

    // The theme looks the icon up by name in each size's folder.
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        const QString path = Installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(icon.captured(1)));
        QCOMPARE(QImageReader(path).size(), QSize(size, size));
    }
    const QByteArray svg = testfiles::Read(Installed(QStringLiteral("share/icons/hicolor/scalable/apps/") + icon.captured(1) + QStringLiteral(".svg")));
    QVERIFY(svg.contains("<svg"));
    // A stylesheet that hides lamps is not read by every icon renderer.
    QVERIFY(!svg.contains("<style"));

    const QString metainfo = QString::fromUtf8(testfiles::Read(Installed(QStringLiteral("share/metainfo/") + AppId + QStringLiteral(".metainfo.xml"))));
    const auto launchable = QRegularExpression(QStringLiteral("<launchable type=\"desktop-id\">([^<]*)</launchable>")).match(metainfo);
    QVERIFY2(launchable.hasMatch(), qPrintable(metainfo));
    QVERIFY(QFile::exists(Installed(QStringLiteral("share/applications/") + launchable.captured(1))));
    QVERIFY2(metainfo.contains(QStringLiteral("<release version=\"") + QStringLiteral(KORVAL_VERSION) + QLatin1Char('"')), qPrintable(metainfo));
}

void TestPackage::korvalctlFindsTheServer()
{
    const QString korvalctl = Installed(QStringLiteral("bin/korvalctl"));
    const dist::TRun given = dist::Run(korvalctl, {QStringLiteral("--pipe"), FSocket, QStringLiteral("users")}, UserEnvironment());
    QVERIFY2(given.exitCode == 0, given.err.constData());
    QCOMPARE(given.out, QByteArray("alice\nbob\ncarol\n"));

    // Without --pipe an installed korvalctl reads the user's settings.
    QVERIFY(QDir().mkpath(UserSettingsFolder()));
    testfiles::Put(UserSettingsFolder() + QStringLiteral("/KORVALRC.INI"), Settings(FSocket, "0", "carol"));
    const dist::TRun fromSettings = dist::Run(korvalctl, {QStringLiteral("users")}, UserEnvironment());
    QVERIFY2(fromSettings.exitCode == 0, fromSettings.err.constData());
    QCOMPARE(fromSettings.out, QByteArray("alice\nbob\ncarol\n"));
}

void TestPackage::dataLookUp_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ownFile"); // below the temporary folder; empty: none
    QTest::addColumn<QString>("expected"); // below the temporary folder; empty: not found

    QTest::newRow("help document in the data folder") << "KORVALREMOTE.html" << "" << "root/usr/share/korval/KORVALREMOTE.html";
    // Sound works out of the box: the packaged cues are found.
    for (const char *cue : {"Green.Wav", "Yellow.Wav", "Red.Wav"})
        QTest::addRow("packaged %s", cue) << cue << "" << QStringLiteral("root/usr/share/korval/") + QLatin1String(cue);
    // A user's own cue wins over the packaged one.
    QTest::newRow("own cue in the settings folder") << "Green.Wav" << "config/korval/Green.Wav" << "config/korval/Green.Wav";
    QTest::newRow("own cue spelt otherwise") << "Yellow.Wav" << "config/korval/YELLOW.WAV" << "config/korval/YELLOW.WAV";
    QTest::newRow("own cue in the current folder") << "Red.Wav" << "cwd/red.wav" << "cwd/red.wav";
    QTest::newRow("missing") << "Nowhere.Wav" << "" << "";
}

void TestPackage::dataLookUp()
{
    QFETCH(QString, name);
    QFETCH(QString, ownFile);
    QFETCH(QString, expected);

    if (!ownFile.isEmpty()) {
        const QString own = FDir.filePath(ownFile);
        QVERIFY(QDir().mkpath(QFileInfo(own).absolutePath()));
        testfiles::Put(own, testfiles::Read(Installed(QStringLiteral("share/korval/") + name)));
    }
    const auto removeOwn = qScopeGuard([&] {
        if (!ownFile.isEmpty())
            QFile::remove(FDir.filePath(ownFile));
    });
    const dist::TRun locate = dist::Run(Installed(QStringLiteral("bin/KORVALRemote")), {QStringLiteral("--locate"), name},
                                        UserEnvironment(), FDir.filePath(QStringLiteral("cwd")));
    QVERIFY(locate.finished);
    const QString found = QString::fromUtf8(locate.out).trimmed();
    if (expected.isEmpty()) {
        QCOMPARE(locate.exitCode, 1);
        QCOMPARE(found, QString());
        return;
    }
    QVERIFY2(locate.exitCode == 0, locate.err.constData());
    QVERIFY2(QDir::isAbsolutePath(found), qPrintable(found));
    QCOMPARE(Canonical(found), Canonical(FDir.filePath(expected)));
    QCOMPARE(QFileInfo(found).fileName(), QFileInfo(expected).fileName());
}

void TestPackage::programsAreHardened_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("executable");
    QTest::addColumn<bool>("fortified"); // false: calls nothing that has a fortified variant

    for (const char *program : {"KORVALRemote", "korvalctl", "korval-linesim"})
        QTest::addRow("%s", program) << QStringLiteral("bin/") + QLatin1String(program) << true << true;
    // The sound module is a shared object, position-independent by nature,
    // and leaves the C library's calls to Qt.
    QDirIterator module(FRoot + QStringLiteral("/usr/lib"), {QStringLiteral("korval-sound.so")}, QDir::Files,
                        QDirIterator::Subdirectories);
    QVERIFY(module.hasNext());
    QTest::newRow("korval-sound.so") << QDir(FRoot + QStringLiteral("/usr")).relativeFilePath(module.next()) << false << false;
}

void TestPackage::programsAreHardened()
{
    QFETCH(QString, file);
    QFETCH(bool, executable);
    QFETCH(bool, fortified);

    const auto readelf = [&](const QString &what) {
        const dist::TRun run = dist::Run(QStringLiteral("readelf"), {QStringLiteral("-W"), what, Installed(file)});
        return run.exitCode == 0 ? QString::fromUtf8(run.out) : QString();
    };
    const QString header = readelf(QStringLiteral("--file-header"));
    const QString segments = readelf(QStringLiteral("--program-headers"));
    const QString dynamic = readelf(QStringLiteral("--dynamic"));
    const QString symbols = readelf(QStringLiteral("--dyn-syms"));
    QVERIFY2(!header.isEmpty() && !segments.isEmpty() && !dynamic.isEmpty() && !symbols.isEmpty(), qPrintable(file));

    // Relocations made read-only after start, and all of them bound at start.
    QVERIFY2(segments.contains(QStringLiteral("GNU_RELRO")), qPrintable(segments));
    QVERIFY2(QRegularExpression(QStringLiteral("\\(FLAGS\\)\\s+.*\\bBIND_NOW\\b")).match(dynamic).hasMatch(), qPrintable(dynamic));
    // Loaded at a random address.
    QVERIFY2(header.contains(QRegularExpression(QStringLiteral("Type:\\s+DYN\\b"))), qPrintable(header));
    if (executable)
        QVERIFY2(QRegularExpression(QStringLiteral("\\(FLAGS_1\\)\\s+.*\\bPIE\\b")).match(dynamic).hasMatch(), qPrintable(dynamic));
    // The stack protector.
    QVERIFY2(symbols.contains(QStringLiteral(" __stack_chk_fail@")), qPrintable(file));

    // The C library's calls in their fortified variants; a plain one of those
    // with no fortified call at all means the build was not fortified.
    const bool hasFortified = QRegularExpression(QStringLiteral("\\s__\\w+_chk@")).match(symbols).hasMatch();
    QCOMPARE(hasFortified, fortified);
    if (!hasFortified) {
        const auto plain = QRegularExpression(QStringLiteral("\\sUND\\s+(?:mem(?:cpy|move|set)|str(?:n?cpy|n?cat)|v?s?n?printf|v?fprintf|read|fgets|getcwd|realpath|poll|recv)@"))
                               .match(symbols);
        QVERIFY2(!plain.hasMatch(), qPrintable(plain.captured()));
    }
}

void TestPackage::lintianFindsNoHardeningGap()
{
    // Overridden tags shown too, so an override cannot hide a gap.
    const dist::TRun lintian = dist::Run(QStringLiteral("lintian"),
                                         {QStringLiteral("--display-info"), QStringLiteral("--show-overrides"), PackageFile},
                                         QProcessEnvironment::systemEnvironment(), QString(), 150000);
    QVERIFY2(lintian.finished, "lintian did not end");
    const QString report = QString::fromUtf8(lintian.out + lintian.err);
    QVERIFY2(lintian.exitCode == 0, qPrintable(report));
    const auto tag = QRegularExpression(QStringLiteral("^.*\\bhardening-.*$"), QRegularExpression::MultilineOption).match(report);
    QVERIFY2(!tag.hasMatch(), qPrintable(tag.captured()));
    // Nor does the package carry such an override for a later lintian.
    const QByteArray overrides = testfiles::Read(Installed(QStringLiteral("share/lintian/overrides/korval-remote")));
    QVERIFY(!overrides.isEmpty());
    for (const QByteArray &line : overrides.split('\n'))
        QVERIFY2(line.startsWith('#') || !line.contains("hardening-"), line.constData());
}

void TestPackage::RunUntilPolledThenTerminate(QProcess &program, const QString &exe, const QStringList &args,
                                              const QProcessEnvironment &env, qint64 logOffset)
{
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(FDir.filePath(QStringLiteral("cwd")));
    program.start(exe, args);
    QVERIFY(program.waitForStarted());
    // Connected, listed the users and polled the channels a few times.
    QTRY_VERIFY_WITH_TIMEOUT(LogSince(logOffset).count("CHANNELSTATUS") >= 4, 15000);
    program.terminate();
    if (!program.waitForFinished(10000)) {
        program.kill();
        program.waitForFinished();
        QFAIL("the program did not end on SIGTERM");
    }
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void TestPackage::programKeepsItsSettingsPerUser()
{
    QVERIFY(QDir().mkpath(UserSettingsFolder()));
    const QString ini = UserSettingsFolder() + QStringLiteral("/KORVALRC.INI");
    testfiles::Put(ini, Settings(FSocket, "1", "bob"));
    // Sound on: the packaged cues are found and the module is loaded from
    // the package.

    const qint64 offset = LogSize();
    QProcess program;
    RunUntilPolledThenTerminate(program, Installed(QStringLiteral("bin/KORVALRemote")), {}, UserEnvironment(), offset);
    if (QTest::currentTestFailed())
        return;

    // bob came selected from the settings; ending hung him up and remembered him.
    QVERIFY2(LogSince(offset).contains("DISCONNECT bob"), LogSince(offset).constData());
    const QByteArray written = testfiles::Read(ini);
    QVERIFY2(written.contains("LastUser=bob"), written.constData());
    QVERIFY2(written.contains("[TMainForm]"), written.constData());
}

void TestPackage::menuEntryStartsTheProgram()
{
    const QString entry = QString::fromUtf8(testfiles::Read(Installed(QStringLiteral("share/applications/") + AppId + QStringLiteral(".desktop"))));
    const auto exec = QRegularExpression(QStringLiteral("^Exec=(.*)$"), QRegularExpression::MultilineOption).match(entry);
    QVERIFY2(exec.hasMatch(), qPrintable(entry));
    QStringList command = QProcess::splitCommand(exec.captured(1));
    command.removeIf([](const QString &word) { return word.startsWith(QLatin1Char('%')); });
    QVERIFY(!command.isEmpty());

    // A desktop session: the program found on PATH, XDG_CONFIG_HOME unset, so
    // the settings are in ~/.config/korval.
    const QString home = FDir.filePath(QStringLiteral("home2"));
    const QString folder = home + QStringLiteral("/.config/korval");
    QVERIFY(QDir().mkpath(folder));
    testfiles::Put(folder + QStringLiteral("/KORVALRC.INI"), Settings(FSocket, "0", "alice"));
    QProcessEnvironment env = UserEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.insert(QStringLiteral("PATH"), Installed(QStringLiteral("bin")) + QLatin1Char(':') + env.value(QStringLiteral("PATH")));

    const qint64 offset = LogSize();
    QProcess program;
    // The shell looks the command up on the child's PATH, as a launcher does.
    RunUntilPolledThenTerminate(program, QStringLiteral("/bin/sh"),
                                QStringList{QStringLiteral("-c"), QStringLiteral("exec \"$@\""), QStringLiteral("sh")} + command, env,
                                offset);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(LogSince(offset).contains("DISCONNECT alice"));
    const QByteArray written = testfiles::Read(folder + QStringLiteral("/KORVALRC.INI"));
    QVERIFY2(written.contains("LastUser=alice") && written.contains("[TMainForm]"), written.constData());
}

void TestPackage::unpackedTreeIsUnchanged()
{
    const QStringList now = Listing(FRoot);
    QStringList added, gone;
    for (const QString &entry : now)
        if (!FListing.contains(entry))
            added << entry;
    for (const QString &entry : std::as_const(FListing))
        if (!now.contains(entry))
            gone << entry;
    QVERIFY2(added.isEmpty() && gone.isEmpty(),
             qPrintable(QStringLiteral("new or changed: ") + added.join(QStringLiteral(", ")) + QStringLiteral("; gone: ")
                        + gone.join(QStringLiteral(", "))));
}

QTEST_GUILESS_MAIN(TestPackage)

#include "tst_package.moc"
