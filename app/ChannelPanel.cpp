#include "ChannelPanel.h"

#include "NumberText.h"
#include "PlainText.h"
#include "ProgressBar.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLocale>

#include <algorithm>

namespace {

// A rate of nothing, in the locale's figures as the live rates are.
QString ZeroRate()
{
    return QLocale().toString(0.0, 'f', 2);
}

const QColor clSilver(192, 192, 192);
const QColor clYellow(255, 255, 0);
const QColor clGreen(0, 128, 0);
const QColor clRed(255, 0, 0);

} // namespace

TChannelPanel::TChannelPanel(int channel, const TControls &controls)
    : FControls(controls)
{
    // The panels' labels fill their own background, in the panel's colour:
    // a label whose text changes then repaints alone, without the panel's
    // sunken frame being drawn again beneath it every tick.
    for (QLabel *label : FControls.Panel->findChildren<QLabel *>())
        label->setAutoFillBackground(true);
    // The byte counts reach one pixel into the rate bars beside them. A label
    // repaints its contents rectangle when its text changes: without that
    // last column it no longer repaints both bars of its channel every tick.
    for (QLabel *count : {FControls.Sent, FControls.Received})
        count->setContentsMargins(0, 0, 1, 0);
    // The user's name ends before the next text on its row (the "Sent:"
    // caption, whose width depends on the language), however long it is.
    QLabel *user = FControls.User;
    const QRect row = user->geometry();
    int right = row.right();
    for (QLabel *other : FControls.Panel->findChildren<QLabel *>())
        if (other != user && other->x() > row.left() && other->geometry().top() <= row.bottom()
            && other->geometry().bottom() >= row.top())
            right = std::min(right, other->x() - 4);
    user->resize(right - row.left() + 1, row.height());
    FUser = user->text();
    // The state in words as well as in colour, for a screen reader and for
    // whoever cannot tell red from green.
    FControls.Panel->setAccessibleName(QCoreApplication::translate("TChannelPanel", "Channel %1").arg(channel + 1));
    Describe(korval::TChannelState(), QString());
}

TChannelPanel::TColor TChannelPanel::Color() const
{
    const QColor color = FControls.Panel->palette().color(QPalette::Window);
    if (color == clSilver)
        return TColor::Silver;
    if (color == clYellow)
        return TColor::Yellow;
    if (color == clGreen)
        return TColor::Green;
    if (color == clRed)
        return TColor::Red;
    return TColor::Other;
}

void TChannelPanel::SetColor(TColor color)
{
    QColor rgb;
    switch (color) {
    case TColor::Silver: rgb = clSilver; break;
    case TColor::Yellow: rgb = clYellow; break;
    case TColor::Green: rgb = clGreen; break;
    case TColor::Red: rgb = clRed; break;
    case TColor::Other: return;
    }
    QPalette palette = FControls.Panel->palette();
    palette.setColor(QPalette::Window, rgb);
    FControls.Panel->setPalette(palette);
}

void TChannelPanel::ShowCounts(const QString &user, const QString &time, std::int32_t sent, std::int32_t received)
{
    ShowUser(user);
    FControls.Time->setText(time);
    FControls.Sent->setText(QString::number(sent));
    FControls.Received->setText(QString::number(received));
}

void TChannelPanel::ShowUser(const QString &user)
{
    // Measured again only when the name changes, not every tick.
    if (user == FUser)
        return;
    FUser = user;
    QLabel *label = FControls.User;
    const QString shown = label->fontMetrics().elidedText(user, Qt::ElideRight, label->contentsRect().width());
    label->setText(shown);
    // Cut short, the whole name is the tip, and what a screen reader says.
    const bool cut = shown != user;
    label->setToolTip(cut ? korval::PlainTextMarkup(user) : QString());
    label->setAccessibleName(cut ? user : QString());
}

void TChannelPanel::StartRates()
{
    FRates.Restart();
}

TChannelPanel::TRates TChannelPanel::UpdateRates(const TChannelStatus &status, std::int32_t interval)
{
    const TRates rates = FRates.Take(status, interval);
    if (!rates.Known) {
        // Nothing to show yet, and nothing to scale the bars by: the first
        // rate after this one sets their scale.
        for (korval::TProgressBar *bar : {FControls.RXBar, FControls.TXBar}) {
            bar->SetMax(0);
            bar->SetPosition(0);
        }
        FControls.RXcps->setText(ZeroRate());
        FControls.TXcps->setText(ZeroRate());
        return rates;
    }
    ShowRate(rates.Received, FControls.RXBar, FControls.RXcps);
    ShowRate(rates.Sent, FControls.TXBar, FControls.TXcps);
    return rates;
}

void TChannelPanel::ShowRate(double rate, korval::TProgressBar *bar, QLabel *figure)
{
    const long double barValue = static_cast<long double>(rate) * 100;
    if (barValue > bar->Max())
        bar->SetMax(korval::RoundHalfEven(barValue));
    bar->SetPosition(korval::RoundHalfEven(barValue));
    figure->setText(korval::FixedText(rate, 7, 2, QLocale().decimalPoint().front()));
}

void TChannelPanel::ShowOffline()
{
    FControls.TXBar->SetPosition(0);
    FControls.RXBar->SetPosition(0);
    // A full stop here, whatever the locale: so it has always read.
    FControls.TXcps->setText(ZeroRate());
    FControls.RXcps->setText(ZeroRate());
}

void TChannelPanel::ShowNoServer()
{
    ShowUser(QCoreApplication::translate("TChannelPanel", "No User"));
    FControls.Time->setText(QStringLiteral("00:00:00"));
    FControls.Sent->setText(QStringLiteral("0"));
    FControls.Received->setText(QStringLiteral("0"));
    FControls.TXcps->setText(ZeroRate());
    FControls.RXcps->setText(ZeroRate());
    FControls.TXBar->SetPosition(0);
    FControls.RXBar->SetPosition(0);
    SetColor(TColor::Silver);
    Describe(korval::TChannelState(), QString());
}

void TChannelPanel::Describe(korval::TChannelState state, const QString &user, const QString &runningTime)
{
    QString words = state.Words();
    if (state.IsOnline())
        words = QCoreApplication::translate("TChannelPanel", "%1, %2", "state, user").arg(words, user);
    else if (state.IsConnecting())
        words = QCoreApplication::translate("TChannelPanel", "%1 to %2", "connecting to user").arg(words, user);
    const QString panelWords = runningTime.isEmpty() ? words : words + QStringLiteral(", ") + runningTime;
    FStateWords = words;
    if (FPanelWords == panelWords)
        return;
    FPanelWords = panelWords;
    FControls.Panel->setAccessibleDescription(panelWords);
    FControls.Panel->setToolTip(korval::PlainTextMarkup(panelWords));
}
