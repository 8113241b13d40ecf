// The second floor: the program's window as its layout file draws it, with
// the same controls, fonts, window flags and fixed size, and a tray icon;
// none of the program behind it (no settings file, no line, no history, no
// sound). What the program costs above this is its own doing.

#include "StartupProbe.h"
#include "ui_Main.h"

#include "Fonts.h"

#include <QApplication>
#include <QLayout>
#include <QMainWindow>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char *argv[])
{
    TFirstPaintProbe::MainBegins();
    QApplication app(argc, argv);
    // The same picture as the minimal window's: the two floors differ only
    // in the window.
    QPixmap picture(16, 16);
    picture.fill(Qt::red);
    QSystemTrayIcon tray{QIcon(picture)};

    QMainWindow window;
    Ui::TMainForm ui;
    ui.setupUi(&window);
    korval::ApplyPixelFonts(&window);
    window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    window.layout()->setSizeConstraint(QLayout::SetFixedSize);
    tray.setContextMenu(ui.popTray);
    tray.show();

    new TFirstPaintProbe(&window);
    window.show();
    return app.exec();
}
