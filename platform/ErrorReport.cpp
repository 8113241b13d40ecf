/*
 * Routes an error text to the first of three places that applies: the installed sink, stderr, or a
 * message box. Stderr serves when it was asked for or when no QApplication exists. While a box is
 * open, further texts bound for a box are dropped.
 */
#include "ErrorReport.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>

#include <cstdio>

namespace korval {

namespace {

TErrorSink &Sink()
{
    static TErrorSink sink;
    return sink;
}

// Turns null by itself when the box is deleted, which lets the next error open a new one.
QPointer<QMessageBox> OpenBox;
bool ToStderr = false;

void PrintError(const QString &text)
{
    std::fprintf(stderr, "%s: %s\n", qPrintable(QApplication::applicationName()), qPrintable(text));
}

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
    if (ToStderr || !qobject_cast<QApplication *>(QCoreApplication::instance())) {
        PrintError(text);
        return;
    }
    // The refresh timer keeps ticking under the box: one box, not a pile.
    if (OpenBox)
        return;
    auto *box = new QMessageBox(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok,
                                QApplication::activeWindow());
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    OpenBox = box;
    // Inside a running event loop open() returns at once; without one, exec() supplies the loop
    // the box needs.
    if (QThread::currentThread()->loopLevel() > 0)
        box->open();
    else
        box->exec();
}

void ReportErrorsToStderr()
{
    ToStderr = true;
    if (OpenBox) {
        PrintError(OpenBox->text());
        OpenBox->done(QMessageBox::Ok);
    }
}

TErrorSink SetErrorSink(TErrorSink sink)
{
    return std::exchange(Sink(), std::move(sink));
}

} // namespace korval
