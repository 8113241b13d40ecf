// The floor to compare with: a Qt window with a tray icon and nothing else.

#include "StartupProbe.h"

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QSystemTrayIcon>

int main(int argc, char *argv[])
{
    TFirstPaintProbe::MainBegins();
    QApplication app(argc, argv);
    QPixmap picture(16, 16);
    picture.fill(Qt::red);
    QSystemTrayIcon tray{QIcon(picture)};
    tray.show();
    QLabel window(QStringLiteral("minimal"));
    window.resize(434, 228);
    new TFirstPaintProbe(&window);
    window.show();
    return app.exec();
}
