// The Settings dialog's socket field: labelled with a mnemonic of its own,
// an example beneath, its text selected at opening, a Browse button that
// lists sockets and puts the one chosen in the field as it is. The keys:
// Enter presses OK, Esc cancels, Tab goes in reading order.
// The field keeps the stored path's bytes: an edit
// changes what the user changed and nothing else, however the stored bytes
// were shown, so the path still names the same socket beside the edit.
// Its "Start at login" box shows and sets the desktop's autostart entry: a
// valid entry for any program path, written whole, removed (a link: the
// link), and touched only when the box changed and OK was pressed.

#include "Autostart.h"
#include "IniProfile.h"
#include "SettingsForm.h"
#include "TestFiles.h"
#include "settings.h"

#include "Translations.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <cstring>
#include <memory>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// What desktop-file-validate says of a file: empty when it finds nothing
// wrong, and a note when the tool is missing.
QString Validate(const QString &file)
{
    if (QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate")).isEmpty())
        return QStringLiteral("no desktop-file-validate (desktop-file-utils) to check with");
    QProcess validator;
    validator.start(QStringLiteral("desktop-file-validate"), {file});
    if (!validator.waitForFinished(10000))
        return QStringLiteral("desktop-file-validate did not end");
    const QString said = QString::fromLocal8Bit(validator.readAllStandardOutput() + validator.readAllStandardError());
    return validator.exitCode() == 0 && said.isEmpty() ? QString() : said + QStringLiteral(" (exit %1)").arg(validator.exitCode());
}

// The dialog over settings of its own, with the autostart folder in the
// test's folder.
class TDialogFixture
{
public:
    TDialogFixture()
        : Ini(Dir.filePath(QStringLiteral("KORVALRC.INI")))
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(Dir.filePath(QStringLiteral("config"))));
        testfiles::Write(Ini, "[Settings]\r\nPipename=/run/line.sock\r\nIntervall=250\r\nSound=0\r\n");
        Store = std::make_unique<TSettings>(Ini);
        Settings = Store.get();
    }
    ~TDialogFixture()
    {
        Settings = nullptr;
        qunsetenv("XDG_CONFIG_HOME");
    }
    QString Entry() const { return korval::AutostartFilePath(); }
    QString Folder() const { return QFileInfo(Entry()).absolutePath(); }
    QCheckBox *Box() const { return Dialog->findChild<QCheckBox *>(QStringLiteral("chkAutostart")); }
    void Open()
    {
        Dialog = std::make_unique<TfrmSettings>();
        Dialog->show();
    }
    void Press(const char *button) { Dialog->findChild<QPushButton *>(QLatin1String(button))->click(); }

    QTemporaryDir Dir;
    QString Ini;
    std::unique_ptr<TSettings> Store;
    std::unique_ptr<TfrmSettings> Dialog;
};

// A Unix socket file at path, bound and left so: no one needs to answer.
bool MakeSocketFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound;
}

// The program's texts in a language (the C locale: the source texts).
void UseLanguage(const QString &locale)
{
    for (QTranslator *t : qApp->findChildren<QTranslator *>())
        delete t;
    QLocale::setDefault(QLocale(locale));
    korval::InstallTranslations(*qApp);
}

// The underlined letter of a caption, lower case; none when it has none.
QChar Mnemonic(const QString &text)
{
    static const QRegularExpression marked(QStringLiteral("(?<!&)&([^&])"));
    const QRegularExpressionMatch m = marked.match(text);
    return m.hasMatch() ? m.captured(1).at(0).toLower() : QChar();
}

} // namespace

class TestSettingsForm : public QObject
{
    Q_OBJECT

private slots:
    void socketFieldAtOpening();
    void mnemonicsOnceEach_data();
    void mnemonicsOnceEach();
    void enterAndEsc_data();
    void enterAndEsc();
    void tabInReadingOrder();
    void browsePicksASocket_data();
    void browsePicksASocket();

    void editKeepsUntouchedBytes_data();
    void editKeepsUntouchedBytes();
    void autostartBoxShowsTheEntry_data();
    void autostartBoxShowsTheEntry();
    void okWritesTheEntry();
    void okRemovesTheEntry_data();
    void okRemovesTheEntry();
    void onlyAChangedBoxTouchesTheEntry_data();
    void onlyAChangedBoxTouchesTheEntry();
    void entryReplacesALinkNotItsTarget();
    void entryForAnyProgramPath_data();
    void entryForAnyProgramPath();
};

void TestSettingsForm::socketFieldAtOpening()
{
    TDialogFixture f;
    f.Open();
    QVERIFY(QTest::qWaitForWindowActive(f.Dialog.get()));
    auto *label = f.Dialog->findChild<QLabel *>(QStringLiteral("Label1"));
    auto *pipe = f.Dialog->findChild<QLineEdit *>(QStringLiteral("edPipe"));
    auto *hint = f.Dialog->findChild<QLabel *>(QStringLiteral("lbPipeHint"));
    QCOMPARE(label->text(), QStringLiteral("Line server &socket:"));
    QCOMPARE(label->buddy(), pipe);
    QVERIFY(hint->isVisible());
    QVERIFY2(hint->text().contains(QStringLiteral("/run/korval/korval.cmd")), qPrintable(hint->text()));
    QVERIFY(hint->geometry().top() >= pipe->geometry().bottom());

    // The whole path selected in the focused field: typing replaces it.
    QCOMPARE(QApplication::focusWidget(), pipe);
    QCOMPARE(pipe->selectedText(), QStringLiteral("/run/line.sock"));
    QTest::keyClicks(pipe, QStringLiteral("/tmp/other.sock"));
    QCOMPARE(pipe->text(), QStringLiteral("/tmp/other.sock"));

    // Its letter brings the focus back from elsewhere.
    f.Dialog->findChild<QCheckBox *>(QStringLiteral("chkSound"))->setFocus();
    QTest::keyClick(f.Dialog.get(), Qt::Key_S, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), pipe);
}

void TestSettingsForm::mnemonicsOnceEach_data()
{
    QTest::addColumn<QString>("locale");
    QTest::newRow("English") << QStringLiteral("C");
    QTest::newRow("German") << QStringLiteral("de_DE");
}

void TestSettingsForm::mnemonicsOnceEach()
{
    // No letter leads to two controls, and each label's leads to its field.
    QFETCH(QString, locale);
    UseLanguage(locale);
    const auto back = qScopeGuard([] { UseLanguage(QStringLiteral("C")); });
    TDialogFixture f;
    f.Open();
    QMap<QChar, QString> taken;
    QStringList captions;
    for (QWidget *w : f.Dialog->findChildren<QWidget *>()) {
        QString text;
        if (auto *label = qobject_cast<QLabel *>(w)) {
            text = label->text();
            QVERIFY2(Mnemonic(text).isNull() || label->buddy(), qPrintable(text));
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            text = button->text();
        }
        captions << text;
        const QChar key = Mnemonic(text);
        if (key.isNull())
            continue;
        QVERIFY2(!taken.contains(key), qPrintable(QStringLiteral("%1: \"%2\" and \"%3\"").arg(key).arg(taken[key], text)));
        taken[key] = text;
    }
    // The socket field, Browse, the interval, OK and Cancel have one each.
    QVERIFY2(taken.size() >= 5, qPrintable(captions.join(QStringLiteral(" | "))));
}

void TestSettingsForm::enterAndEsc_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("saved");
    QTest::newRow("Enter in the socket field") << "edPipe" << int(Qt::Key_Return) << true;
    QTest::newRow("keypad Enter in the socket field") << "edPipe" << int(Qt::Key_Enter) << true;
    QTest::newRow("Enter in the interval") << "edInterval" << int(Qt::Key_Return) << true;
    QTest::newRow("Enter on the sound box") << "chkSound" << int(Qt::Key_Return) << true;
    // A button that has the focus is the one Enter presses.
    QTest::newRow("Enter on Cancel") << "Button2" << int(Qt::Key_Return) << false;
    QTest::newRow("Esc in the socket field") << "edPipe" << int(Qt::Key_Escape) << false;
    QTest::newRow("Esc on OK") << "Button1" << int(Qt::Key_Escape) << false;
}

void TestSettingsForm::enterAndEsc()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(bool, saved);
    TDialogFixture f;
    const QByteArray before = testfiles::Read(f.Ini);
    f.Open();
    QVERIFY(QTest::qWaitForWindowActive(f.Dialog.get()));
    f.Dialog->findChild<QLineEdit *>(QStringLiteral("edPipe"))->setText(QStringLiteral("/tmp/typed.sock"));
    auto *target = f.Dialog->findChild<QWidget *>(focus);
    target->setFocus();
    QWidget *focused = QApplication::focusWidget();
    QVERIFY(focused && (focused == target || target->isAncestorOf(focused)));
    QTest::keyClick(focused, Qt::Key(key));
    QVERIFY(!f.Dialog->isVisible());
    QCOMPARE(f.Dialog->result(), int(saved ? QDialog::Accepted : QDialog::Rejected));
    if (saved)
        QCOMPARE(korval::TIniFile(f.Ini).ReadString("Settings", "Pipename", ""), QByteArray("/tmp/typed.sock"));
    else
        QCOMPARE(testfiles::Read(f.Ini), before);
}

void TestSettingsForm::tabInReadingOrder()
{
    // Down the dialog, left to right on a row; the buttons last.
    TDialogFixture f;
    f.Open();
    QVERIFY(QTest::qWaitForWindowActive(f.Dialog.get()));
    const QStringList expected{"edPipe", "btnBrowse", "edInterval", "chkSound", "chkAutostart", "Button1", "Button2", "edPipe"};
    QStringList visited;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QWidget *w = QApplication::focusWidget();
        // The interval's own line edit stands for the field.
        while (w && w->parentWidget() != f.Dialog.get())
            w = w->parentWidget();
        visited << (w ? w->objectName() : QStringLiteral("(none)"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(visited, expected);
}

void TestSettingsForm::browsePicksASocket_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<bool>("emptyField"); // else a path below the socket's folder that is not there
    QTest::newRow("a socket") << QStringLiteral("line.sock") << true << false;
    QTest::newRow("blanks in the name") << QStringLiteral("my line .sock") << true << false;
    QTest::newRow("not ASCII") << QStringLiteral("l\u00efne.sock") << true << false;
    QTest::newRow("file dialog cancelled") << QStringLiteral("line.sock") << false << false;
    QTest::newRow("empty field: from home") << QStringLiteral("line.sock") << true << true;
}

void TestSettingsForm::browsePicksASocket()
{
    QFETCH(QString, name);
    QFETCH(bool, chosen);
    QFETCH(bool, emptyField);
    TDialogFixture f;
    const QString folder = f.Dir.filePath(QStringLiteral("sockets"));
    QVERIFY(QDir().mkpath(folder));
    const QString socket = folder + QLatin1Char('/') + name;
    QVERIFY(MakeSocketFile(socket));
    QVERIFY(QFileInfo(socket).exists() && !QFileInfo(socket).isFile());
    f.Open();
    auto *pipe = f.Dialog->findChild<QLineEdit *>(QStringLiteral("edPipe"));
    // The picker opens at the nearest folder of the path that exists.
    const QString typed = emptyField ? QString() : folder + QStringLiteral("/gone/old.sock");
    pipe->setText(typed);
    f.Press("btnBrowse");

    QFileDialog *picker = nullptr;
    QVERIFY(QTest::qWaitFor([&] {
        picker = f.Dialog->findChild<QFileDialog *>();
        return picker && picker->isVisible();
    }));
    QCOMPARE(QDir(picker->directory()).canonicalPath(), QDir(emptyField ? QDir::homePath() : folder).canonicalPath());
    if (emptyField)
        picker->setDirectory(folder);
    // Listed among the files, though no regular file.
    auto *list = picker->findChild<QListView *>(QStringLiteral("listView"));
    QVERIFY(list);
    const auto listed = [&] {
        QStringList names;
        for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row)
            names << list->model()->index(row, 0, list->rootIndex()).data().toString();
        return names;
    };
    QTRY_VERIFY2(listed().contains(name), qPrintable(listed().join(QStringLiteral(", "))));

    if (chosen) {
        // Clicked in the list, then Open.
        QModelIndex item;
        for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row)
            if (list->model()->index(row, 0, list->rootIndex()).data().toString() == name)
                item = list->model()->index(row, 0, list->rootIndex());
        list->scrollTo(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(item).center());
        auto *buttons = picker->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QVERIFY(buttons);
        QPushButton *open = buttons->button(QDialogButtonBox::Open);
        QVERIFY(open && open->isEnabled());
        open->click();
    } else {
        picker->reject();
    }
    QCOMPARE(pipe->text(), chosen ? socket : typed);
    QVERIFY(f.Dialog->isVisible());
    f.Press("Button1");
    QCOMPARE(korval::TIniFile(f.Ini).ReadString("Settings", "Pipename", ""), (chosen ? socket : typed).toUtf8());
}

void TestSettingsForm::editKeepsUntouchedBytes_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<int>("at"); // where the typing goes in the shown text; -1 at its end
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("saved");

    // Not UTF-8: shown one character per byte, and saved so again.
    QTest::newRow("Latin-1, plain letter typed at the end")
        << QByteArray("/run/caf\xe9/line.sock") << -1 << QStringLiteral("2") << QByteArray("/run/caf\xe9/line.sock2");
    QTest::newRow("Latin-1, Latin-1 letter typed before the byte")
        << QByteArray("/run/caf\xe9/line.sock") << 5 << QStringLiteral("\u00fc")
        << QByteArray("/run/\xfc" "caf\xe9/line.sock");
    // A character one byte cannot hold: the whole path becomes UTF-8.
    QTest::newRow("Latin-1, euro sign typed") << QByteArray("/run/caf\xe9.sock") << -1 << QStringLiteral("\u20ac")
                                              << QByteArray("/run/caf\xc3\xa9.sock\xe2\x82\xac");
    // UTF-8 (plain ASCII too) stays UTF-8, whatever is typed.
    QTest::newRow("UTF-8, Latin-1 letter typed") << QByteArray("/run/caf\xc3\xa9.sock") << -1 << QStringLiteral("\u00fc")
                                                 << QByteArray("/run/caf\xc3\xa9.sock\xc3\xbc");
    QTest::newRow("ASCII, Latin-1 letter typed") << QByteArray("/run/line.sock") << -1 << QStringLiteral("\u00e9")
                                                 << QByteArray("/run/line.sock\xc3\xa9");
}

void TestSettingsForm::editKeepsUntouchedBytes()
{
    QFETCH(QByteArray, stored);
    QFETCH(int, at);
    QFETCH(QString, typed);
    QFETCH(QByteArray, saved);

    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("KORVALRC.INI"));
    testfiles::Put(ini, "[Settings]\r\nPipename=" + stored + "\r\nIntervall=250\r\nSound=0\r\n");
    TSettings settings(ini);
    Settings = &settings;
    const auto noSettings = qScopeGuard([] { Settings = nullptr; });

    TfrmSettings dialog;
    dialog.show();
    auto *pipe = dialog.findChild<QLineEdit *>(QStringLiteral("edPipe"));
    QVERIFY(pipe);
    const QString shown = pipe->text();
    pipe->setCursorPosition(at < 0 ? int(shown.size()) : at);
    QTest::sendKeyEvent(QTest::Click, pipe, Qt::Key_unknown, typed, Qt::NoModifier);
    QCOMPARE(pipe->text().size(), shown.size() + typed.size());
    dialog.findChild<QPushButton *>(QStringLiteral("Button1"))->click();

    QCOMPARE(settings.PipeName, saved);
    QCOMPARE(korval::TIniFile(ini).ReadString("Settings", "Pipename", ""), saved);
}

void TestSettingsForm::autostartBoxShowsTheEntry_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("checked");
    const QByteArray ours = "[Desktop Entry]\nType=Application\nName=KORVAL Remote Control\nExec=KORVALRemote --minimized\n";
    QTest::newRow("none") << "none" << QByteArray() << false;
    QTest::newRow("an entry") << "file" << ours << true;
    QTest::newRow("an empty file") << "file" << QByteArray() << true;
    // As the desktop's own settings switch an entry off, keeping the file.
    QTest::newRow("hidden") << "file" << ours + "Hidden=true\n" << false;
    QTest::newRow("switched off") << "file" << ours + "X-GNOME-Autostart-enabled = false\n" << false;
    QTest::newRow("switched off in another group only") << "file" << ours + "[Desktop Action x]\nHidden=true\n" << true;
    QTest::newRow("a link to an entry") << "link" << ours << true;
    QTest::newRow("a link to nothing") << "dangling link" << QByteArray() << false;
    // Not opened: reading a FIFO would wait for a writer.
    QTest::newRow("a FIFO") << "fifo" << QByteArray() << true;
}

void TestSettingsForm::autostartBoxShowsTheEntry()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, text);
    QFETCH(bool, checked);
    TDialogFixture f;
    QVERIFY(QDir().mkpath(f.Folder()));
    const QString elsewhere = f.Dir.filePath(QStringLiteral("elsewhere.desktop"));
    if (kind == QLatin1String("file"))
        testfiles::Put(f.Entry(), text);
    if (kind == QLatin1String("link")) {
        testfiles::Put(elsewhere, text);
        QVERIFY(QFile::link(elsewhere, f.Entry()));
    }
    if (kind == QLatin1String("dangling link"))
        QVERIFY(QFile::link(elsewhere, f.Entry()));
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(f.Entry()).constData(), 0600), 0);
    f.Open();
    QVERIFY(f.Box());
    QCOMPARE(f.Box()->isChecked(), checked);
}

void TestSettingsForm::okWritesTheEntry()
{
    TDialogFixture f;
    f.Open();
    QVERIFY(!f.Box()->isChecked());
    f.Box()->setChecked(true);
    f.Press("Button1");

    // The folder is made; the entry starts this program in the tray.
    const QByteArray entry = testfiles::Read(f.Entry());
    QVERIFY(entry.startsWith("[Desktop Entry]\n"));
    for (const QByteArray &line : {QByteArray("Type=Application"), QByteArray("Name=KORVAL Remote Control"),
                                   QByteArray("Icon=org.example.KorvalRemote"), QByteArray("X-GNOME-Autostart-enabled=true")})
        QVERIFY2(entry.split('\n').contains(line), entry.constData());
    const QString program = QCoreApplication::applicationFilePath();
    QVERIFY(!program.contains(u' ')); // the build folder: no quoting needed
    QVERIFY2(entry.split('\n').contains("Exec=" + QFile::encodeName(program) + " --minimized"), entry.constData());
    QCOMPARE(QFileInfo(f.Entry()).permissions() & (QFile::WriteGroup | QFile::WriteOther), QFile::Permissions());
    const QString said = Validate(f.Entry());
    QVERIFY2(said.isEmpty(), qPrintable(said));
    // Nothing left beside it.
    QCOMPARE(QDir(f.Folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("org.example.KorvalRemote.desktop")});
    // The settings are saved as ever.
    QCOMPARE(korval::TIniFile(f.Ini).ReadString("Settings", "Intervall", ""), QByteArray("250"));

    // And the next showing shows it.
    f.Open();
    QVERIFY(f.Box()->isChecked());
}

void TestSettingsForm::okRemovesTheEntry_data()
{
    QTest::addColumn<bool>("link");
    QTest::newRow("a file") << false;
    // The link goes; what it points to is the user's and stays.
    QTest::newRow("a link") << true;
}

void TestSettingsForm::okRemovesTheEntry()
{
    QFETCH(bool, link);
    TDialogFixture f;
    QVERIFY(QDir().mkpath(f.Folder()));
    const QString target = f.Dir.filePath(QStringLiteral("mine.desktop"));
    const QByteArray text = "[Desktop Entry]\nType=Application\nName=Mine\nExec=mine\n";
    if (link) {
        testfiles::Put(target, text);
        QVERIFY(QFile::link(target, f.Entry()));
    } else {
        testfiles::Put(f.Entry(), text);
    }
    f.Open();
    QVERIFY(f.Box()->isChecked());
    f.Box()->setChecked(false);
    f.Press("Button1");
    QVERIFY(!QFileInfo(f.Entry()).exists() && !QFileInfo(f.Entry()).isSymLink());
    if (link)
        QCOMPARE(testfiles::Read(target), text);
}

void TestSettingsForm::onlyAChangedBoxTouchesTheEntry_data()
{
    QTest::addColumn<bool>("there");   // an entry at the start
    QTest::addColumn<bool>("toggle");  // the box changed before the button
    QTest::addColumn<QString>("button");
    QTest::newRow("Cancel after checking") << false << true << "Button2";
    QTest::newRow("Cancel after unchecking") << true << true << "Button2";
    // A user's own edits of the entry stay.
    QTest::newRow("OK, box left checked") << true << false << "Button1";
    QTest::newRow("OK, box left unchecked") << false << false << "Button1";
}

void TestSettingsForm::onlyAChangedBoxTouchesTheEntry()
{
    QFETCH(bool, there);
    QFETCH(bool, toggle);
    QFETCH(QString, button);
    TDialogFixture f;
    const QByteArray text = "[Desktop Entry]\nType=Application\nName=Edited by hand\nExec=KORVALRemote --minimized -style Fusion\n";
    if (there) {
        QVERIFY(QDir().mkpath(f.Folder()));
        testfiles::Put(f.Entry(), text);
    }
    f.Open();
    if (toggle)
        f.Box()->setChecked(!f.Box()->isChecked());
    f.Press(qPrintable(button));
    QCOMPARE(QFileInfo::exists(f.Entry()), there);
    if (there)
        QCOMPARE(testfiles::Read(f.Entry()), text);
    else
        QVERIFY(!QFileInfo::exists(f.Folder()));
}

void TestSettingsForm::entryReplacesALinkNotItsTarget()
{
    // An entry switched off by a link to a hidden one: checking the box puts
    // an entry of its own in the link's place; the file linked to stays.
    TDialogFixture f;
    QVERIFY(QDir().mkpath(f.Folder()));
    const QString target = f.Dir.filePath(QStringLiteral("shared.desktop"));
    const QByteArray text = "[Desktop Entry]\nType=Application\nName=KORVAL Remote Control\nExec=x\nHidden=true\n";
    testfiles::Put(target, text);
    QVERIFY(QFile::link(target, f.Entry()));
    f.Open();
    QVERIFY(!f.Box()->isChecked());
    f.Box()->setChecked(true);
    f.Press("Button1");
    QVERIFY(!QFileInfo(f.Entry()).isSymLink());
    QVERIFY(testfiles::Read(f.Entry()).contains("X-GNOME-Autostart-enabled=true\n"));
    QCOMPARE(testfiles::Read(target), text);
}

void TestSettingsForm::entryForAnyProgramPath_data()
{
    // The program's path, and the Exec line as the desktop entry rules want
    // it: quoted when it holds a reserved character, with the double quote,
    // backtick, dollar sign and backslash escaped inside the quotes, %
    // doubled, and the key file's own escape of a backslash on top.
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("exec");
    QTest::newRow("plain") << "/usr/bin/KORVALRemote" << QByteArray("Exec=/usr/bin/KORVALRemote --minimized");
    QTest::newRow("space") << "/opt/My Tools/KORVALRemote" << QByteArray("Exec=\"/opt/My Tools/KORVALRemote\" --minimized");
    QTest::newRow("percent") << "/opt/100%/KORVALRemote" << QByteArray("Exec=/opt/100%%/KORVALRemote --minimized");
    QTest::newRow("dollar") << "/opt/a$b/KORVALRemote" << QByteArray("Exec=\"/opt/a\\\\$b/KORVALRemote\" --minimized");
    QTest::newRow("double quote") << "/opt/\"q\"/KORVALRemote"
                                  << QByteArray("Exec=\"/opt/\\\\\"q\\\\\"/KORVALRemote\" --minimized");
    QTest::newRow("backslash") << "/opt/a\\b/KORVALRemote"
                               << QByteArray("Exec=\"/opt/a\\\\\\\\b/KORVALRemote\" --minimized");
    QTest::newRow("backtick") << "/opt/a`b/KORVALRemote" << QByteArray("Exec=\"/opt/a\\\\`b/KORVALRemote\" --minimized");
    QTest::newRow("single quote") << "/home/o'neil/KORVALRemote" << QByteArray("Exec=\"/home/o'neil/KORVALRemote\" --minimized");
    QTest::newRow("shell characters") << "/opt/a&b;c(d)/K*?"
                                      << QByteArray("Exec=\"/opt/a&b;c(d)/K*?\" --minimized");
    QTest::newRow("not ASCII") << "/opt/B\u00fcro/KORVALRemote" << QByteArray("Exec=/opt/B\xc3\xbcro/KORVALRemote --minimized");
}

void TestSettingsForm::entryForAnyProgramPath()
{
    QFETCH(QString, program);
    QFETCH(QByteArray, exec);
    TDialogFixture f;
    const QByteArray entry = korval::AutostartEntry(program);
    QVERIFY2(entry.split('\n').contains(exec), entry.constData());
    const QString file = f.Dir.filePath(QStringLiteral("org.example.KorvalRemote.desktop"));
    testfiles::Put(file, entry);
    const QString said = Validate(file);
    QVERIFY2(said.isEmpty(), qPrintable(said));
}

QTEST_MAIN(TestSettingsForm)
#include "tst_settingsform.moc"
