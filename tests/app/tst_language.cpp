// Every window in German and in English: each text a user sees or hears
// (captions, labels, buttons, menu entries, column headers, accessible names
// and descriptions) is walked in both languages. In German none may be left
// in English or be empty, and in both every label and button shows its whole
// text, clear of the others.

#include "Main.h"

#include "AboutForm.h"
#include "FormFixture.h"
#include "HistoryForm.h"
#include "SettingsForm.h"
#include "Translations.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QHeaderView>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <QTranslator>

namespace {

// A user whose name does not fit the panel, online for as long as the
// panel's clock counts.
const QByteArray LongName = "Bartholomew-Maximilian-Featherstonehaugh";
constexpr int LongestSeconds = 999 * 3600 + 59 * 60 + 59;

// Texts that are the same in both languages by right: the product's name,
// figures, units, the version's word, and what the server or the file says.
bool Neutral(const QString &text)
{
    // The long name, whole or cut short.
    const QString name = QString::fromLatin1(LongName);
    if (text == name || (text.endsWith(QChar(0x2026)) && name.startsWith(text.chopped(1))))
        return true;
    static const QStringList same{
        QStringLiteral("KORVAL Remote Control"), QStringLiteral("OK"), QStringLiteral("&OK"),
        QStringLiteral("cps"), QStringLiteral("Version "), QStringLiteral("%1, %2"),
    };
    if (same.contains(text))
        return true;
    // Figures, times, names from the line, addresses, file paths.
    static const QRegularExpression data(QStringLiteral(
        "^([-0-9.,:\\s]*|alice|bob|carol|.*@.*|.*www\\..*|/.*|.*\\d+\\.\\d+\\.\\d+.*|© .*|\\S+\\.(INI|csv))$"));
    return data.match(text).hasMatch();
}

struct TSeen
{
    QString Text;
    QWidget *Widget = nullptr; // for the fit; none for texts that are not drawn in a fixed place
};

// Every text of a window by where it is: object path and what kind of text.
QMap<QString, TSeen> Texts(QWidget *window)
{
    QMap<QString, TSeen> texts;
    const auto path = [window](const QObject *object) {
        QStringList names;
        for (const QObject *o = object; o && o != window->parent(); o = o->parent())
            names.prepend(o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName());
        return names.join(QLatin1Char('/'));
    };
    texts[path(window) + QStringLiteral(":title")] = {window->windowTitle(), nullptr};
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.prepend(window);
    for (QWidget *w : widgets) {
        const QString at = path(w);
        if (!w->accessibleName().isEmpty())
            texts[at + QStringLiteral(":name")] = {w->accessibleName(), nullptr};
        if (!w->accessibleDescription().isEmpty())
            texts[at + QStringLiteral(":description")] = {w->accessibleDescription(), nullptr};
        if (auto *label = qobject_cast<QLabel *>(w); label && !label->text().isEmpty())
            texts[at + QStringLiteral(":text")] = {label->text(), label->wordWrap() ? nullptr : label};
        if (auto *button = qobject_cast<QAbstractButton *>(w); button && !button->text().isEmpty())
            texts[at + QStringLiteral(":text")] = {button->text(), button};
        if (auto *table = qobject_cast<QTableView *>(w); table && table->model()) {
            for (int c = 0; c < table->model()->columnCount(); ++c)
                texts[at + QStringLiteral(":column%1").arg(c)] = {
                    table->model()->headerData(c, Qt::Horizontal).toString(), nullptr};
        }
        const QList<QAction *> actions = w->actions();
        for (qsizetype i = 0; i < actions.size(); ++i)
            if (!actions[i]->text().isEmpty() && !actions[i]->isSeparator())
                texts[at + QStringLiteral(":action%1").arg(i)] = {actions[i]->text(), nullptr};
    }
    return texts;
}

// The widget shows its whole text: each line of it, as the style draws it,
// within the room the widget gives it.
QString Cut(const QString &where, const TSeen &seen)
{
    QWidget *w = seen.Widget;
    if (!w || !w->isVisibleTo(w->window()))
        return {};
    // A test executable carries no version record: the About box's fallback
    // ("< No Data Available >") never shows in the program itself.
    if (w->objectName() == QLatin1String("vLabel"))
        return {};
    QString shown = seen.Text;
    shown.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    const QFontMetrics metrics(w->font());
    int text = 0;
    for (const QString &line : shown.split(QLatin1Char('\n')))
        text = std::max(text, metrics.horizontalAdvance(line));
    int room = w->contentsRect().width();
    QStyle *style = w->style();
    if (auto *label = qobject_cast<QLabel *>(w)) {
        room -= 2 * label->margin() + std::max(label->indent(), 0);
    } else if (auto *box = qobject_cast<QCheckBox *>(w)) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        room = style->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
    } else if (auto *button = qobject_cast<QPushButton *>(w)) {
        // Where the style draws the caption: inside the frame and margins.
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        room = style->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    }
    if (text <= room)
        return {};
    return QStringLiteral("%1 \"%2\": room for %3 px, the text needs %4").arg(where, seen.Text).arg(room).arg(text);
}

// Where a label's text is drawn, in its parent's coordinates; a button's
// whole face.
QRect Drawn(QWidget *w, const QString &text)
{
    auto *label = qobject_cast<QLabel *>(w);
    if (!label)
        return w->geometry();
    QString shown = text;
    shown.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    const QSize size = QFontMetrics(w->font()).size(0, shown);
    return QStyle::alignedRect(w->layoutDirection(), label->alignment(), size, w->contentsRect()).translated(w->pos());
}

// Texts drawn over one another: a longer translation running into the
// figure beside it, say.
QStringList Overlaps(const QString &language, const QMap<QString, TSeen> &texts)
{
    QStringList faults;
    QList<std::pair<QString, TSeen>> drawn;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        if (it.value().Widget && it.value().Widget->isVisibleTo(it.value().Widget->window()))
            drawn.append({it.key(), it.value()});
    for (qsizetype i = 0; i < drawn.size(); ++i)
        for (qsizetype j = i + 1; j < drawn.size(); ++j) {
            QWidget *a = drawn[i].second.Widget;
            QWidget *b = drawn[j].second.Widget;
            // One widget seen twice (the main window offline, then online).
            if (a == b || a->parentWidget() != b->parentWidget())
                continue;
            if (Drawn(a, drawn[i].second.Text).intersects(Drawn(b, drawn[j].second.Text)))
                faults << QStringLiteral("%1 %2 \"%3\" runs into %4 \"%5\"")
                              .arg(language, drawn[i].first, drawn[i].second.Text, drawn[j].first, drawn[j].second.Text);
        }
    return faults;
}

void UseLanguage(const QString &locale)
{
    for (QTranslator *t : qApp->findChildren<QTranslator *>())
        delete t;
    QLocale::setDefault(QLocale(locale));
    korval::InstallTranslations(*qApp);
}

} // namespace

class TestLanguage : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase() { UseLanguage(QStringLiteral("C")); }
    void everyWindow_data();
    void everyWindow();

private:
    QMap<QString, TSeen> WalkMain(FormFixture &f);
};

QMap<QString, TSeen> TestLanguage::WalkMain(FormFixture &f)
{
    TMainForm *form = f.Form.get();
    {
        form->show();
        if (!QTest::qWaitForWindowExposed(form))
            return {};
        // A refusal in the status line beneath the panels, in the room the
        // window gives it.
        f.SetDialReply("ERROR no free channel");
        f.List()->setCurrentRow(1);
        form->findChild<QPushButton *>(QStringLiteral("btnDial"))->click();
        if (!f.Settle() || form->StatusLine().Message().isEmpty())
            return {};
        // The tray menu as the user opens it: Dial and Hangup name the user.
        emit form->Tray().Icon()->PopupMenu()->aboutToShow();
        QMap<QString, TSeen> texts = Texts(form);
        for (QAction *action : form->Tray().Icon()->PopupMenu()->actions())
            if (!action->isSeparator())
                texts[QStringLiteral("tray:") + action->objectName()] = {action->text(), nullptr};
        texts[QStringLiteral("tray:tip")] = {form->Tray().Icon()->Hint(), nullptr};
        texts[QStringLiteral("tray:name")] = {form->Tray().Icon()->AccessibleName(), nullptr};

        // Online, with the widest clock and a name too long for its label.
        for (int ch = 0; ch < 2; ++ch)
            f.Status(ch, FormFixture::StatusReply(ch, 'G', LongName, 2147483647, 2147483647, LongestSeconds));
        if (!f.Tick())
            return {};
        const QMap<QString, TSeen> online = Texts(form);
        for (auto it = online.cbegin(); it != online.cend(); ++it)
            texts[QStringLiteral("online:") + it.key()] = it.value();
        return texts;
    }
    return {};
}

void TestLanguage::everyWindow_data()
{
    QTest::addColumn<QString>("window");
    for (const char *w : {"main", "settings", "about", "history"})
        QTest::newRow(w) << QString::fromLatin1(w);
}

void TestLanguage::everyWindow()
{
    QFETCH(QString, window);
    QMap<QString, TSeen> english, german;
    QStringList faults;
    for (const QString &locale : {QStringLiteral("en_US"), QStringLiteral("de_DE")}) {
        UseLanguage(locale);
        FormFixture f;
        QVERIFY(f.Settle());
        QMap<QString, TSeen> texts;
        if (window == QLatin1String("main")) {
            texts = WalkMain(f);
            for (auto it = texts.cbegin(); it != texts.cend(); ++it)
                if (const QString cut = Cut(locale + QLatin1Char(' ') + it.key(), it.value()); !cut.isEmpty())
                    faults << cut;
            faults << Overlaps(locale, texts);
        } else {
            // Measured while shown: a dialog's widgets are its own.
            TMainForm *form = f.Form.get();
            std::unique_ptr<QWidget> shown;
            if (window == QLatin1String("settings"))
                shown = std::make_unique<TfrmSettings>(form);
            else if (window == QLatin1String("about"))
                shown = std::make_unique<TfrmAbout>(form);
            else
                shown = std::make_unique<korval::THistoryForm>(form->History(), form);
            shown->setAttribute(Qt::WA_DeleteOnClose, false);
            shown->show();
            QVERIFY(QTest::qWaitForWindowExposed(shown.get()));
            texts = Texts(shown.get());
            for (auto it = texts.cbegin(); it != texts.cend(); ++it)
                if (const QString cut = Cut(locale + QLatin1Char(' ') + it.key(), it.value()); !cut.isEmpty())
                    faults << cut;
            faults << Overlaps(locale, texts);
            shown->hide();
        }
        (locale.startsWith(QLatin1String("de")) ? german : english) = texts;
    }
    QVERIFY(!english.isEmpty());
    for (auto it = english.cbegin(); it != english.cend(); ++it) {
        const QString de = german.value(it.key()).Text;
        if (!german.contains(it.key()))
            faults << QStringLiteral("%1 \"%2\" is not there in German").arg(it.key(), it.value().Text);
        else if (de.isEmpty() && !it.value().Text.isEmpty())
            faults << QStringLiteral("%1 \"%2\" is empty in German").arg(it.key(), it.value().Text);
        else if (de == it.value().Text && !Neutral(de))
            faults << QStringLiteral("%1 \"%2\" is English in German").arg(it.key(), de);
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
