#include "ErrorReport.h"

#include <QApplication>
#include <QMessageBox>

namespace korval {

namespace {

TErrorSink &Sink()
{
    static TErrorSink sink;
    return sink;
}

bool BoxOpen = false;

} // namespace

QString ErrorText(const std::exception &e)
{
    // Our texts are UTF-8; a server's bytes that are not still show.
    return QString::fromUtf8(e.what());
}

void ReportError(const QString &text)
{
    if (Sink()) {
        Sink()(text);
        return;
    }
    // The refresh timer keeps ticking under the box: one box, not a pile.
    if (BoxOpen)
        return;
    BoxOpen = true;
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
    BoxOpen = false;
}

TErrorSink SetErrorSink(TErrorSink sink)
{
    return std::exchange(Sink(), std::move(sink));
}

} // namespace korval
