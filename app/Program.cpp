#include "Program.h"

#include "Application.h"
#include "Main.h"
#include "QuitSignals.h"

int RunProgram(int &argc, char **argv, const std::function<void(TMainForm *)> &created)
{
    korval::TGuardedApplication app(argc, argv);
    // The tray keeps the program alive with the window hidden; only Exit,
    // the close box or the session end it.
    app.setQuitOnLastWindowClosed(false);
    korval::Application().SetHelpFile(QStringLiteral("KORVALREMOTE.HLP"));
    korval::OnTerminationRequest([] {
        if (MainForm)
            MainForm->miExitClick(nullptr);
        else
            korval::Application().Terminate();
    });

    MainForm = new TMainForm;
    if (created)
        created(MainForm);
    if (!korval::Application().Terminated()) {
        MainForm->show();
        korval::Application().Run();
    }
    delete MainForm;
    MainForm = nullptr;
    korval::Application().HelpQuit();
    return 0;
}
