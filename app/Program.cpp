#include "Program.h"

#include "Application.h"
#include "CommandLine.h"
#include "FileLookup.h"
#include "HistoryService.h"
#include "KorvalBuild.h"
#include "Main.h"
#include "QuitSignals.h"
#include "SingleInstance.h"
#include "Translations.h"
#include "TrayIcon.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>

namespace {

// Translated where it is printed (context "Program").
constexpr char Usage[] = QT_TRANSLATE_NOOP("Program",
    "usage: KORVALRemote [--minimized] [Qt options]\n"
    "       KORVALRemote --help | --version | --locate NAME\n"
    "Watches and steers a two-channel ISDN line server from the desktop's tray.\n"
    "One copy runs per settings file: a second start with the same settings file\n"
    "shows the running copy's window and ends.\n"
    "  --minimized    start in the tray with the window hidden (shown where the\n"
    "                 desktop has no tray)\n"
    "  --help         show this help and exit\n"
    "  --version      show the version and exit\n"
    "  --locate NAME  print where the data file NAME (a sound cue such as Green.Wav,\n"
    "                 or KORVALREMOTE.html) is found, and exit; exit 1 when it is not\n"
    "Qt's own options (-platform NAME, -display DISPLAY, -style NAME, ...) are accepted.\n");

void PrintUsage(FILE *to)
{
    std::fputs(QCoreApplication::translate("Program", Usage).toLocal8Bit().constData(), to);
}

void Print(std::FILE *to, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), to);
}

// The parts of the command line that need no window. The settings file's
// place and the look-up need the executable's folder, not a display.
int RunWithoutWindow(const korval::TProgramOptions &options, int &argc, char **argv)
{
    if (options.Action == korval::TProgramOptions::Version) {
        std::puts("KORVAL Remote Control " KORVAL_VERSION);
        return 0;
    }
    QCoreApplication app(argc, argv);
    korval::InstallTranslations(app);
    switch (options.Action) {
    case korval::TProgramOptions::Invalid:
        // Read again now that the reason can be said in the user's language.
        Print(stderr, QStringLiteral("KORVALRemote: ") + korval::ParseProgramOptions(argc, argv).Reason + QLatin1Char('\n'));
        PrintUsage(stderr);
        return 2;
    case korval::TProgramOptions::Help:
        PrintUsage(stdout);
        Print(stdout, QCoreApplication::translate("Program", "Settings file: %1\n")
                          .arg(QDir::toNativeSeparators(korval::SettingsFilePath())));
        return 0;
    default:
        break;
    }
    const QString found = korval::FindDataFile(options.Name);
    if (found.isEmpty())
        return 1;
    Print(stdout, QDir::toNativeSeparators(found) + QLatin1Char('\n'));
    return 0;
}

} // namespace

int RunProgram(int &argc, char **argv, const std::function<void(TMainForm *)> &created)
{
    const korval::TProgramOptions options = korval::ParseProgramOptions(argc, argv);
    if (options.Action != korval::TProgramOptions::Run)
        return RunWithoutWindow(options, argc, argv);

    korval::TGuardedApplication app(argc, argv);
    korval::InstallTranslations(app);
    // Before the window, so that a second start shows no trace of its own.
    korval::TSingleInstance instance;
    switch (instance.Claim(korval::SettingsFilePath(), !options.Minimized)) {
    case korval::TSingleInstance::HandedOver:
        return 0;
    case korval::TSingleInstance::Unguarded:
        Print(stderr, QStringLiteral("KORVALRemote: ") + instance.Warning() + QLatin1Char('\n'));
        break;
    case korval::TSingleInstance::First:
        break;
    }
    // The tray keeps the program alive with the window hidden; only Exit,
    // the close box or the session end it.
    app.setQuitOnLastWindowClosed(false);
    // The program's name as the desktop shows it: a StatusNotifier tray
    // titles the item with the application name, window managers show the
    // display name after a dialog's title, and error boxes carry it. The
    // window class's instance stays the executable's name (the desktop
    // entry's StartupWMClass).
    app.setApplicationName(QStringLiteral("KORVAL Remote Control"));
    app.setApplicationDisplayName(QStringLiteral("KORVAL Remote Control"));
    // The desktop matches the window to its menu entry by this name.
    app.setDesktopFileName(QStringLiteral("org.example.KorvalRemote"));
    korval::Application().SetHelpFile(QStringLiteral("KORVALREMOTE.HLP"));
    // The main window takes its way out when asked, at once, whatever it
    // waits for; even while an error box is open.
    korval::OnTerminationRequest([] { korval::Application().RequestTermination(); });

    MainForm = new TMainForm;
    if (created)
        created(MainForm);
    // A later start with the same settings: as a double click on the tray
    // icon. While the first-run prompt is up, the prompt comes forward.
    QObject::connect(&instance, &korval::TSingleInstance::ShowRequested, MainForm, [] {
        if (korval::Application().Terminated() || MainForm->Closing())
            return;
        if (MainForm->ReadyToShow())
            MainForm->TrayIconDblClick(nullptr);
        else
            korval::Application().BringToFront();
    });
    // Shown once the first-run prompt is answered; it then shows the
    // connection attempts as they happen. Started minimized, it stays in the
    // tray, where there is one to bring it back from.
    const auto show = [minimized = options.Minimized] {
        if (korval::Application().Terminated())
            return;
        if (!minimized || !korval::TTrayIcon::IsAvailable()) {
            MainForm->show();
            return;
        }
        // What waits for the first paint otherwise: the calls of earlier
        // runs belong in the History window, which the tray menu opens.
        QTimer::singleShot(0, MainForm, [] { MainForm->History().LoadCallLog(); });
    };
    if (MainForm->ReadyToShow())
        show();
    else
        QObject::connect(MainForm, &TMainForm::ReadyToShowChanged, MainForm, show);
    korval::Application().Run();
    // A start while this one is on its way out runs a window of its own.
    instance.Close();
    delete MainForm;
    MainForm = nullptr;
    korval::Application().HelpQuit();
    return 0;
}
