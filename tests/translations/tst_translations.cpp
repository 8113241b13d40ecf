// The German translation: every text of the sources has one (a text added
// without its German fails here), each keeps its placeholders and its
// keyboard key, and the programs pick it by the desktop's language.

#include "TestFiles.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QXmlStreamReader>

namespace {

// Fixed at compile time, so the sources are found whatever directory the test is started from.
const QString SourceDir = QStringLiteral(KORVAL_SOURCE_DIR);

// One message element of the .ts file, as ReadTs collects it and placeholdersAndKeysKept checks
// it.
struct TMessage
{
    QString Context;
    QString Source;
    QStringList Translations; // one, or one per plural form
};

// Walks the XML once and keeps the messages in file order. A file that can't be opened gives an
// empty list, which the size check in placeholdersAndKeysKept turns into a failure.
QList<TMessage> ReadTs(const QString &path)
{
    QList<TMessage> messages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return messages;
    QXmlStreamReader xml(&file);
    QString context;
    TMessage message;
    bool plural = false;
    while (!xml.atEnd()) {
        xml.readNext();
        // A message is stored at its end tag, once its source and translations have been gathered.
        // readElementText() consumes the end tag of the element it reads, so those never arrive
        // here.
        if (xml.isEndElement() && xml.name() == QLatin1String("message"))
            messages << message;
        if (!xml.isStartElement())
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("name")) {
            // A context's name comes before its messages and holds for them until the next name.
            context = xml.readElementText();
        } else if (name == QLatin1String("message")) {
            // Starting afresh keeps the translations of the previous message out of this one.
            message = {context, {}, {}};
            plural = xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
        } else if (name == QLatin1String("source")) {
            message.Source = xml.readElementText();
        } else if (name == QLatin1String("translation") && !plural) {
            // A plural message is left out here because its translation element has numerusform
            // children, and readElementText() raises an error on child elements. The loop walks
            // into it instead and meets each form below.
            message.Translations << xml.readElementText();
        } else if (name == QLatin1String("numerusform")) {
            message.Translations << xml.readElementText();
        }
    }
    return messages;
}

// A set, because a translation may reorder or repeat its placeholders: "%1 of %2" and "%2: %1"
// both give {%1, %2}. Digits are taken greedily, so %12 counts as one placeholder and not as %1.
QSet<QString> Placeholders(const QString &text)
{
    static const QRegularExpression arg(QStringLiteral("%(\\d+|n)"));
    QSet<QString> found;
    for (auto it = arg.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    return found;
}

// The letter after a single '&', or nothing; "&&" is a plain ampersand.
bool HasKey(const QString &text)
{
    // Stops one short of the end, so a lone '&' at the very end is no key. Skipping both halves of
    // "&&" matters: "A && B" has no key, while "&&&Open" has one, from its third '&'.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            continue;
        if (text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return true;
    }
    return false;
}

} // namespace

class TestTranslations : public QObject
{
    Q_OBJECT

private slots:
    void upToDateAndComplete();
    void placeholdersAndKeysKept();
    // Qt Test calls this first, then runs the slot of the same name without _data once for each
    // row.
    void pickedByTheDesktopsLanguage_data();
    void pickedByTheDesktopsLanguage();
};

void TestTranslations::upToDateAndComplete()
{
    // lupdate over the sources into a copy: a text added, changed or gone
    // since the file was last brought up to date shows as a difference.
    QProcess check;
    // Merged, so that whatever the script writes to stderr also ends up in the failure message.
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(QStringLiteral("bash"), {SourceDir + QStringLiteral("/scripts/translations"), QStringLiteral("--check")});
    QVERIFY(check.waitForFinished(120000));
    const QByteArray said = check.readAll();
    // The exit code means something only after a normal exit, so both are tested.
    QVERIFY2(check.exitStatus() == QProcess::NormalExit && check.exitCode() == 0, said.constData());
}

void TestTranslations::placeholdersAndKeysKept()
{
    const QList<TMessage> messages = ReadTs(SourceDir + QStringLiteral("/translations/korval_de.ts"));
    // Without this, an unreadable or nearly empty file would pass, as the loop would find nothing
    // to fault.
    QVERIFY(messages.size() > 100);
    // Faults are collected rather than failing at the first, so one run lists them all.
    QStringList faults;
    for (const TMessage &m : messages) {
        const QString where = m.Context + QStringLiteral(": \"") + m.Source.left(60) + QLatin1Char('"');
        if (m.Translations.isEmpty() || m.Translations.first().trimmed().isEmpty()) {
            faults << where + QStringLiteral(" has no translation");
            continue;
        }
        // Each plural form is compared with the source by itself, so a singular form must keep %n
        // too.
        for (const QString &t : m.Translations) {
            if (Placeholders(t) != Placeholders(m.Source))
                faults << where + QStringLiteral(" loses or adds a placeholder: ") + t.left(60);
            if (HasKey(t) != HasKey(m.Source))
                faults << where + QStringLiteral(" loses or adds its keyboard key: ") + t.left(60);
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

void TestTranslations::pickedByTheDesktopsLanguage_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("environment");
    // The first word of the help text tells the language: "Aufruf:" for German, "usage:" for
    // English.
    QTest::addColumn<QString>("starts");
    const QString window = QStringLiteral("KORVALRemote");
    const QString ctl = QStringLiteral("korvalctl");
    QTest::newRow("LANG=de") << window << QStringList{"LANG=de_DE.UTF-8"} << "Aufruf:";
    QTest::newRow("LANG=de_AT") << window << QStringList{"LANG=de_AT.UTF-8"} << "Aufruf:";
    QTest::newRow("LANG=C") << window << QStringList{"LANG=C"} << "usage:";
    QTest::newRow("LANG=en_US") << window << QStringList{"LANG=en_US.UTF-8"} << "usage:";
    QTest::newRow("LANG=fr: no French, English") << window << QStringList{"LANG=fr_FR.UTF-8"} << "usage:";
    QTest::newRow("LC_ALL over LANG") << window << QStringList{"LANG=en_US.UTF-8", "LC_ALL=de_DE.UTF-8"} << "Aufruf:";
    QTest::newRow("LC_MESSAGES over LANG")
        << window << QStringList{"LANG=en_US.UTF-8", "LC_MESSAGES=de_DE.UTF-8"} << "Aufruf:";
    // LANGUAGE is a colon-separated list in order of preference and here outranks LANG.
    QTest::newRow("LANGUAGE first") << window << QStringList{"LANG=en_US.UTF-8", "LANGUAGE=de:en"} << "Aufruf:";
    // There is no French, so the search must go on to the second entry instead of falling back to
    // English.
    QTest::newRow("LANGUAGE, German second") << window << QStringList{"LANG=fr_FR.UTF-8", "LANGUAGE=fr:de"} << "Aufruf:";
    QTest::newRow("korvalctl, LANG=de") << ctl << QStringList{"LANG=de_DE.UTF-8"} << "Aufruf:";
    QTest::newRow("korvalctl, LANG=C") << ctl << QStringList{"LANG=C"} << "usage:";
}

void TestTranslations::pickedByTheDesktopsLanguage()
{
    QFETCH(QString, program);
    QFETCH(QStringList, environment);
    QFETCH(QString, starts);
    // The rest of the environment stays as it is. The four language variables go first, or the
    // settings of the machine running the test would decide rows that leave them unset.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        env.remove(QString::fromLatin1(name));
    // Splits at the first '=' only: "LANG=de_DE.UTF-8" gives the name LANG and everything behind
    // it as the value.
    for (const QString &pair : environment)
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    QProcess run;
    run.setProcessEnvironment(env);
    run.start(testfiles::BinDir() + QLatin1Char('/') + program, {QStringLiteral("--help")});
    // Also fails when the program could not be started.
    QVERIFY(run.waitForFinished(30000));
    // Only standard output is looked at, so the help text has to go there and not to stderr.
    const QString out = QString::fromUtf8(run.readAllStandardOutput());
    QVERIFY2(out.startsWith(starts), qPrintable(out.left(200)));
}

// Needs no display for the test itself, which only starts other processes.
QTEST_GUILESS_MAIN(TestTranslations)
#include "tst_translations.moc"
