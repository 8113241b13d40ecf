#include "HelpViewer.h"

#include "FileLookup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QFileInfo>
#include <QPointer>
#include <QShortcut>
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
        setWindowTitle(QCoreApplication::translate("THelpViewer", "KORVAL Remote Control Help"));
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
        connect(new QShortcut(QKeySequence::Cancel, this), &QShortcut::activated, this, &QWidget::close);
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
    QString text = QStringLiteral("<h3>%1</h3><p>").arg(QCoreApplication::translate("THelpViewer", "Help is not available"));
    text += (folders.size() > 1
                 ? QCoreApplication::translate("THelpViewer",
                                               "The help file %1 (%2) was not found in any of the folders where the "
                                               "program looks for it.")
                 : QCoreApplication::translate("THelpViewer", "The help file %1 (%2) was not found in its folder."))
                .arg(helpFile.toHtmlEscaped(), document.toHtmlEscaped());
    text += QStringLiteral("</p><p>%1</p><ul>").arg(QCoreApplication::translate("THelpViewer", "Looked in:"));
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
    const auto find = [&folder](const QString &name) {
        return FindDataFile(folder == QLatin1String(".") ? name : folder + QLatin1Char('/') + name);
    };
    // In the user's language where there is one (KORVALREMOTE_de.html); the
    // English document otherwise, and as soon as English comes in the list.
    const QString stem = document.chopped(5);
    const QStringList languages = QLocale().uiLanguages();
    for (QString language : languages) {
        language.replace(QLatin1Char('-'), QLatin1Char('_'));
        const QString base = language.section(QLatin1Char('_'), 0, 0);
        if (base == QLatin1String("en") || base == QLatin1String("C"))
            break;
        for (const QString &tag : {language, base}) {
            const QString found = find(stem + QLatin1Char('_') + tag + QStringLiteral(".html"));
            if (!found.isEmpty())
                return found;
        }
    }
    return find(document);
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
        HelpWindow->ShowMessage(QStringLiteral("<h3>%1</h3><p>%2</p>")
                                    .arg(QCoreApplication::translate("THelpViewer", "Help is not available"),
                                         QCoreApplication::translate("THelpViewer", "The program names no help file.")));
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
