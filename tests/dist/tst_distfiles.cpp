// The files that tell a desktop, a software centre and man about the
// programs: each passes its format's validator, the man pages document every
// option the programs accept, the menu entry names the window class the
// running program really sets, every file that states the licence states the
// same one, and the build's program finds the build's sound cues.

#include "Desktop.h"
#include "DistRun.h"
#include "LineSim.h"
#include "TestFiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>

namespace {

// Starts outside tools and the built programs through dist::Run and holds what they print against
// the text of files in the source and build folders. Most tests are driven by rows: a slot ending
// in _data fills a table and its namesake runs once per row, so covering another program or file
// usually means adding a row. The helpers turn a file into values that can be compared, and the
// tests share only constants, so each can run alone. The window class test also starts the
// simulator and a real client on an X display, and main settles that display before it creates the
// application.
const QString SourceDir = QStringLiteral(KORVAL_DIST_SOURCE_DIR);
const QString BuildDir = QStringLiteral(KORVAL_DIST_BUILD_DIR);
// Must stay below SourceDir: these constants are built in the order they are written, and this one
// reads the other.
const QString DesktopFile = SourceDir + QStringLiteral("/org.example.KorvalRemote.desktop");

QString ManPage(const QString &program)
{
    // The pages come from the build folder, unlike the desktop entry, which is read from the
    // source folder.
    return BuildDir + QStringLiteral("/man/") + program + QStringLiteral(".1");
}

// The licence the package states, as an SPDX expression.
const QString Licence = QStringLiteral("GPL-3.0-or-later");

// The paragraphs of a Debian copyright file, each as its fields; a
// continuation line (starting with a blank) goes to the field before it.
QList<QMap<QString, QString>> CopyrightParagraphs(const QByteArray &text)
{
    // Starting with one empty paragraph keeps last() valid throughout the loop.
    QList<QMap<QString, QString>> paragraphs(1);
    QString field;
    for (const QString &line : QString::fromUtf8(text).split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty()) {
            // A new paragraph opens only after one that has fields, so several blank lines in a
            // row count as a single break.
            if (!paragraphs.last().isEmpty())
                paragraphs.append(QMap<QString, QString>());
            continue;
        }
        // Only the one leading blank is dropped and the line break is kept: "License: X" followed
        // by " some text" becomes "X\nsome text". The licence checks below rely on that form.
        if (line.startsWith(QLatin1Char(' ')) && !field.isEmpty()) {
            paragraphs.last()[field] += QLatin1Char('\n') + line.mid(1);
            continue;
        }
        // A line without a colon, or with nothing before it, makes the whole file malformed. The
        // empty list returned then fails the caller's check on the number of paragraphs.
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            return {};
        field = line.left(colon);
        paragraphs.last()[field] = line.mid(colon + 1).trimmed();
    }
    // Text that ends in a blank line, or in a newline, which split() turns into one, leaves an
    // empty paragraph open at the end. Empty text gives an empty list.
    if (paragraphs.last().isEmpty())
        paragraphs.removeLast();
    return paragraphs;
}

// The value of KEY in the [Desktop Entry] group.
QString DesktopValue(const QString &key)
{
    const QStringList lines = QString::fromUtf8(testfiles::Read(DesktopFile)).split(QLatin1Char('\n'));
    bool inEntry = false;
    for (const QString &line : lines) {
        // Each group header switches the flag on or off, so the same key in a later group, such as
        // an action's, is not taken. The "=" is part of the match, so asking for Name does not
        // return Name[de].
        if (line.startsWith(QLatin1Char('[')))
            inEntry = line == QLatin1String("[Desktop Entry]");
        else if (inEntry && line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    }
    return QString();
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs the tests in the order declared
// here. As the class is defined in a .cpp file, the .moc included at the end has to supply that
// meta-object.
class TestDistFiles : public QObject
{
    Q_OBJECT

private slots:
    void validatorReportsNothing_data();
    void validatorReportsNothing();
    void manPageNamesEveryOption_data();
    void manPageNamesEveryOption();
    void startupWMClassIsTheWindowsClass();
    void licenceFileIsTheGpl();
    void copyrightIsMachineReadable();
    void licenceStatedAlike_data();
    void licenceStatedAlike();
    void buildFindsItsCues_data();
    void buildFindsItsCues();
};

void TestDistFiles::validatorReportsNothing_data()
{
    QTest::addColumn<QString>("program");
    // The file under test has to be the last argument, because the test checks that
    // arguments.last() exists before it runs the tool.
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("desktop entry") << "desktop-file-validate" << QStringList{DesktopFile};
    // --strict fails on warnings and hints too; only pedantic notes pass.
    QTest::newRow("metainfo") << "appstreamcli"
                              << QStringList{QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral("--strict"),
                                             BuildDir + QStringLiteral("/org.example.KorvalRemote.metainfo.xml")};
    // Each page goes through two tools: groff with -z formats it without printing it and with -ww
    // gives all warnings, while man renders it as a reader would see it.
    for (const QString &program : {QStringLiteral("KORVALRemote"), QStringLiteral("korvalctl"), QStringLiteral("korval-linesim")}) {
        QTest::addRow("%s.1 groff", qPrintable(program))
            << "groff" << QStringList{QStringLiteral("-z"), QStringLiteral("-ww"), QStringLiteral("-man"), ManPage(program)};
        QTest::addRow("%s.1 man", qPrintable(program))
            << "man" << QStringList{QStringLiteral("--warnings"), QStringLiteral("-l"), ManPage(program)};
    }
}

void TestDistFiles::validatorReportsNothing()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);

    QVERIFY2(QFile::exists(arguments.last()), qPrintable(arguments.last()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A fixed locale keeps the tools' messages in English, which the search for the success line
    // needs, and a fixed width keeps man's line breaking independent of the terminal.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
    const dist::TRun run = dist::Run(program, arguments, env);
    // Also fails when the tool is not installed, since waitForFinished() returns false for a
    // process that never started.
    QVERIFY2(run.finished, qPrintable(program));
    QVERIFY2(run.exitCode == 0, run.out + run.err);
    // groff and man can warn and still exit with 0, so the exit code alone would let warnings
    // through.
    QVERIFY2(run.err.isEmpty(), run.err.constData());
    if (program == QLatin1String("appstreamcli")) {
        // The success line, and at most notes of pedantic severity.
        for (const QByteArray &line : run.out.split('\n'))
            QVERIFY2(line.isEmpty() || line.startsWith("P:") || line.contains("Validation was successful"), line.constData());
    } else if (program != QLatin1String("man")) {
        // man is left out because its standard output is the rendered page itself.
        QVERIFY2(run.out.isEmpty(), run.out.constData());
    }
}

void TestDistFiles::manPageNamesEveryOption_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("KORVALRemote") << "KORVALRemote";
    QTest::newRow("korvalctl") << "korvalctl";
    QTest::newRow("korval-linesim") << "korval-linesim";
}

void TestDistFiles::manPageNamesEveryOption()
{
    QFETCH(QString, program);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const dist::TRun help = dist::Run(testfiles::BinDir() + QLatin1Char('/') + program, {QStringLiteral("--help")}, env);
    QCOMPARE(help.exitCode, 0);
    QSet<QString> options;
    // Takes "--pipe" out of "--pipe=<name>" and takes a name with inner hyphens whole. The
    // lookbehind skips dashes inside a word or a longer run of dashes, and the set drops repeats.
    const QRegularExpression option(QStringLiteral("(?<![\\w-])--[a-z][a-z-]*"));
    for (auto it = option.globalMatch(QString::fromUtf8(help.out)); it.hasNext();)
        options.insert(it.next().captured());
    // With no options found the loop below would pass without checking anything, so one that must
    // be there is asked for first.
    QVERIFY2(options.contains(QStringLiteral("--help")), help.out.constData());

    // In roff a minus in an option is written "\-".
    const QString page = QString::fromUtf8(testfiles::Read(ManPage(program))).replace(QStringLiteral("\\-"), QStringLiteral("-"));
    QVERIFY(!page.isEmpty());
    // The lookahead demands the whole name: a page that only has "--users" does not count as
    // documenting "--user".
    for (const QString &name : std::as_const(options))
        QVERIFY2(page.contains(QRegularExpression(QRegularExpression::escape(name) + QStringLiteral("(?![a-z-])"))),
                 qPrintable(name + QStringLiteral(" is not in ") + ManPage(program)));
    // Asked for by name, so the page must have it even if the help text does not list it.
    QVERIFY2(page.contains(QStringLiteral("--version")), qPrintable(program));
}

void TestDistFiles::startupWMClassIsTheWindowsClass()
{
    DESKTOP_REQUIRED();

    // The program beside a settings file of its own that points it at the
    // simulator, so it starts straight into its window.
    LineSim sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    QTemporaryDir dir;
    // The copy keeps the program's name, because the window's instance compared at the end comes
    // from it.
    const QString program = dir.filePath(QStringLiteral("KORVALRemote"));
    QVERIFY(QFile::copy(testfiles::BinDir() + QStringLiteral("/KORVALRemote"), program));
    testfiles::Put(dir.filePath(QStringLiteral("KORVALRC.INI")),
                   "[Settings]\nPipename=" + sim.nativeSocketPath() + "\nIntervall=300\nSound=0\n");

    QProcess client;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // xdotool and xprop see X windows only, so the client must not pick another platform.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), qEnvironmentVariable("KORVAL_TEST_DISPLAY"));
    client.setProcessEnvironment(env);
    client.start(program, {});
    QVERIFY(client.waitForStarted());
    // A failing QVERIFY returns from the function at once, so the guard is what ends the client on
    // every path. It is declared after client, sim and dir and therefore runs while all three
    // still exist.
    const auto stop = qScopeGuard([&] {
        client.terminate();
        if (!client.waitForFinished(10000)) {
            client.kill();
            client.waitForFinished();
        }
    });

    QString window;
    // Up to 100 tries with 100 ms between them, so about ten seconds plus the time xdotool takes.
    // Without a match the output is empty and split() still gives one empty string, so first() is
    // valid.
    for (int i = 0; i < 100 && window.isEmpty(); ++i) {
        const dist::TRun search = dist::Run(QStringLiteral("xdotool"),
                                            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                             QStringLiteral("^KORVAL Remote Control$")});
        window = QString::fromLatin1(search.out).split(QLatin1Char('\n')).first();
        if (window.isEmpty())
            QTest::qWait(100);
    }
    QVERIFY2(!window.isEmpty(), "the main window did not show");

    const dist::TRun xprop = dist::Run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_CLASS")});
    QCOMPARE(xprop.exitCode, 0);
    // WM_CLASS(STRING) = "instance", "class"
    const auto match = QRegularExpression(QStringLiteral("= \"([^\"]*)\", \"([^\"]*)\"")).match(QString::fromUtf8(xprop.out));
    QVERIFY2(match.hasMatch(), xprop.out.constData());
    // The desktop entry names the window by its instance, the executable's
    // name; the class is the program's display name.
    QCOMPARE(DesktopValue(QStringLiteral("StartupWMClass")), match.captured(1));
}

void TestDistFiles::licenceFileIsTheGpl()
{
    // The heading is checked first because the comparison alone would also hold for two empty
    // texts.
    const QByteArray licence = testfiles::Read(SourceDir + QStringLiteral("/../LICENSE"));
    QVERIFY(licence.startsWith("                    GNU GENERAL PUBLIC LICENSE\n                       Version 3, 29 June 2007"));
    QCOMPARE(licence, testfiles::Read(QStringLiteral("/usr/share/common-licenses/GPL-3")));
}

void TestDistFiles::copyrightIsMachineReadable()
{
    const auto paragraphs = CopyrightParagraphs(testfiles::Read(SourceDir + QStringLiteral("/copyright")));
    // Has to come before paragraphs[0] is used, since a malformed file gives an empty list.
    QVERIFY2(paragraphs.size() >= 3, "a header, a Files paragraph and the licence's text");
    QCOMPARE(paragraphs[0].value(QStringLiteral("Format")),
             QStringLiteral("https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"));
    QVERIFY(!paragraphs[0].value(QStringLiteral("Upstream-Name")).isEmpty());

    QStringList filesLicences, texts;
    for (const auto &paragraph : paragraphs.mid(1)) {
        // Files is tested first because such a paragraph has a License field too and would
        // otherwise be counted among the stand-alone texts.
        if (paragraph.contains(QStringLiteral("Files"))) {
            QVERIFY(!paragraph.value(QStringLiteral("Copyright")).isEmpty());
            filesLicences << paragraph.value(QStringLiteral("License"));
        } else if (paragraph.contains(QStringLiteral("License"))) {
            texts << paragraph.value(QStringLiteral("License"));
        }
    }
    // Comparing whole lists demands exactly one Files paragraph, whose License field is the bare
    // identifier with no text after it.
    QCOMPARE(filesLicences, QStringList{Licence});
    // A stand-alone licence paragraph: its name, then the short notice that
    // points at the full text every Debian system has.
    QCOMPARE(texts.size(), 1);
    const QString text = texts.first();
    QVERIFY2(text.startsWith(Licence + QLatin1Char('\n')), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("either version 3 of the License, or\n(at your option) any later version")),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("\"/usr/share/common-licenses/GPL-3\"")), qPrintable(text));
}

void TestDistFiles::licenceStatedAlike_data()
{
    // A file that states the licence, and how it spells the identifier there.
    QTest::addColumn<QString>("file");
    // The first group of each pattern must capture the identifier and nothing else, as that is
    // what gets compared.
    QTest::addColumn<QString>("pattern");

    QTest::newRow("metainfo") << BuildDir + QStringLiteral("/org.example.KorvalRemote.metainfo.xml")
                              << QStringLiteral("<project_license>([^<]*)</project_license>");
    for (const QString &program : {QStringLiteral("KORVALRemote"), QStringLiteral("korvalctl"), QStringLiteral("korval-linesim")})
        QTest::addRow("%s.1", qPrintable(program)) << ManPage(program)
                                                  << QStringLiteral("\\.SH COPYRIGHT\\n(?:.*\\n)*?License (\\S+):");
    QTest::newRow("README") << SourceDir + QStringLiteral("/../README.md")
                            << QStringLiteral("\\n## Licence\\n\\n(\\S+):");
}

void TestDistFiles::licenceStatedAlike()
{
    QFETCH(QString, file);
    QFETCH(QString, pattern);

    // In roff a minus is written "\-".
    const QString text = QString::fromUtf8(testfiles::Read(file)).replace(QStringLiteral("\\-"), QStringLiteral("-"));
    QVERIFY2(!text.isEmpty(), qPrintable(file));
    const auto match = QRegularExpression(pattern).match(text);
    QVERIFY2(match.hasMatch(), qPrintable(file));
    // Without the replacement above, a man page would give "GPL\-3.0\-or\-later" and never match.
    QCOMPARE(match.captured(1), Licence);
}

void TestDistFiles::buildFindsItsCues_data()
{
    QTest::addColumn<QString>("cue");
    QTest::newRow("online") << "Green.Wav";
    QTest::newRow("connecting") << "Yellow.Wav";
    QTest::newRow("offline") << "Red.Wav";
}

void TestDistFiles::buildFindsItsCues()
{
    QFETCH(QString, cue);

    // From an empty folder, so that only the build's own cue can be found.
    QTemporaryDir cwd;
    // An invalid folder has an empty path, for which dist::Run sets no working directory; the
    // program would then search the folder the test was started in.
    QVERIFY(cwd.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const dist::TRun locate = dist::Run(testfiles::BinDir() + QStringLiteral("/KORVALRemote"),
                                        {QStringLiteral("--locate"), cue}, env, cwd.path());
    // A run that was killed at the time limit is caught here too, as dist::Run reports it as -1.
    QVERIFY2(locate.exitCode == 0, locate.err.constData());
    const QString found = QString::fromUtf8(locate.out).trimmed();
    // Canonical paths make links and relative parts irrelevant. They are empty for files that do
    // not exist, so two missing files would compare equal; reading the content below rules that
    // out.
    QCOMPARE(QFileInfo(found).canonicalFilePath(), QFileInfo(testfiles::BinDir() + QLatin1Char('/') + cue).canonicalFilePath());
    // A wave file, as sox made it.
    QVERIFY(testfiles::Read(found).startsWith("RIFF"));
}

int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform and connects to the display while it
    // is constructed.
    desktop::UseTestDisplay();
    QApplication app(argc, argv);
    TestDistFiles test;
    // qExec returns the number of failed tests, so the exit code is 0 only when none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_distfiles.moc"
