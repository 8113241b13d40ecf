#include "HelpViewer.h"

#include "FileLookup.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

namespace korval {

namespace {

// Context numbers the document has topics for. Anything else opens the
// contents, so an old or mistyped number still lands somewhere useful.
struct TTopic
{
    int Context;
    const char *Anchor;
};
constexpr TTopic Topics[] = {
    {HelpContents, "contents"},
};

QString TopicAnchor(int context)
{
    for (const TTopic &topic : Topics)
        if (topic.Context == context)
            return QString::fromLatin1(topic.Anchor);
    return QString::fromLatin1(Topics[0].Anchor);
}

// Where a help file is looked for: a bare name where every data file is
// looked for; a name with a folder in that folder only.
QStringList HelpFolders(const QString &helpFile)
{
    const QFileInfo info(QDir::fromNativeSeparators(helpFile));
    if (info.path() != QLatin1String("."))
        return {QDir::cleanPath(QDir::current().absoluteFilePath(info.path()))};
    return SearchFolders(ProgramFolders());
}

class THelpWindow final : public QWidget
{
public:
    THelpWindow()
    {
        setObjectName(QStringLiteral("helpWindow"));
        setWindowTitle(QStringLiteral("KORVAL Remote Control Help"));
        // The program ends on its own terms; help never holds it open or
        // ends it by being closed.
        setAttribute(Qt::WA_QuitOnClose, false);
        setAttribute(Qt::WA_DeleteOnClose);

        FBrowser = new QTextBrowser(this);
        FBrowser->setObjectName(QStringLiteral("helpBrowser"));
        FBrowser->setOpenLinks(true);
        FBrowser->setOpenExternalLinks(true);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(FBrowser);
        resize(560, 480);
    }

    void ShowTopic(const QString &path, const QString &anchor)
    {
        QUrl target = QUrl::fromLocalFile(path);
        target.setFragment(anchor);
        // The same document is only scrolled; a message shown in between
        // makes the browser load it again.
        FBrowser->setSource(target);
    }

    void ShowMessage(const QString &html) { FBrowser->setHtml(html); }

private:
    QTextBrowser *FBrowser = nullptr;
};

QPointer<THelpWindow> HelpWindow;

QString MissingText(const QString &helpFile, const QString &document, const QStringList &folders)
{
    QString text = QStringLiteral("<h3>Help is not available</h3><p>The help file ")
                   + helpFile.toHtmlEscaped() + QStringLiteral(" (") + document.toHtmlEscaped()
                   + QStringLiteral(") was not found ");
    text += folders.size() > 1 ? QStringLiteral("in any of the folders where the program looks for it.")
                               : QStringLiteral("in its folder.");
    text += QStringLiteral("</p><p>Looked in:</p><ul>");
    for (const QString &folder : folders)
        text += QStringLiteral("<li>") + QDir::toNativeSeparators(folder).toHtmlEscaped() + QStringLiteral("</li>");
    text += QStringLiteral("</ul>");
    return text;
}

bool WidgetsAvailable()
{
    return qobject_cast<QApplication *>(QCoreApplication::instance()) && !QCoreApplication::closingDown();
}

} // namespace

QString FindHelpDocument(const QString &helpFile)
{
    const QString document = HelpDocumentName(helpFile);
    if (document.isEmpty())
        return QString();
    const QString folder = QFileInfo(QDir::fromNativeSeparators(helpFile)).path();
    return FindDataFile(folder == QLatin1String(".") ? document : folder + QLatin1Char('/') + document);
}

QString HelpDocumentName(const QString &helpFile)
{
    const QString stem = QFileInfo(QDir::fromNativeSeparators(helpFile)).completeBaseName();
    return stem.isEmpty() ? QString() : stem + QStringLiteral(".html");
}

void ShowHelpContext(const QString &helpFile, int context)
{
    if (!WidgetsAvailable())
        return;
    if (!HelpWindow) {
        HelpWindow = new THelpWindow;
        // Closes the window should the program end without asking.
        qRemovePostRoutine(QuitHelp);
        qAddPostRoutine(QuitHelp);
    }

    const QString path = FindHelpDocument(helpFile);
    if (!path.isEmpty()) {
        HelpWindow->ShowTopic(path, TopicAnchor(context));
    } else if (HelpDocumentName(helpFile).isEmpty()) {
        HelpWindow->ShowMessage(QStringLiteral("<h3>Help is not available</h3><p>The program names no help file.</p>"));
    } else {
        HelpWindow->ShowMessage(MissingText(helpFile, HelpDocumentName(helpFile), HelpFolders(helpFile)));
    }

    HelpWindow->setWindowState(HelpWindow->windowState() & ~Qt::WindowMinimized);
    HelpWindow->show();
    HelpWindow->raise();
    HelpWindow->activateWindow();
}

void QuitHelp()
{
    // Once the application object is gone Qt has already taken the native
    // window down, and a widget may no longer be touched.
    if (!HelpWindow || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    THelpWindow *window = HelpWindow;
    HelpWindow = nullptr;
    window->hide();
    delete window;
}

} // namespace korval
