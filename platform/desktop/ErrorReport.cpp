#include "ErrorReport.h"

#include "Waiting.h"

#include <QApplication>
#include <QFileInfo>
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

QPointer<QMessageBox> OpenBox;
bool ToStderr = false;

void PrintError(const QString &text)
{
    // As command-line tools do: the executable's own name, whatever the
    // desktop calls the program.
    static const QByteArray program = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toLocal8Bit();
    std::fprintf(stderr, "%s: %s\n", program.constData(), qPrintable(text));
}

} // namespace

QString ErrorText(const std::exception &e)
{
    // Our texts are UTF-8; a server's bytes that are not still show.
    return QString::fromUtf8(e.what());
}

void ReportCurrentError() noexcept
{
    try {
        throw;
    } catch (const EAbandoned &) {
    } catch (const std::exception &e) {
        ReportError(ErrorText(e));
    } catch (...) {
        ReportError(QCoreApplication::translate("ErrorReport", "Unknown error"));
    }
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
    // Owned by the top-level window under the active one: a dialog that
    // reports as it closes (Settings, OK with a file that cannot be written)
    // is destroyed a moment later and would take the box with it.
    QWidget *owner = QApplication::activeWindow();
    while (owner && owner->parentWidget())
        owner = owner->parentWidget()->window();
    auto *box = new QMessageBox(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok, owner);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    OpenBox = box;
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
