#include "ChannelPanel.h"

#include "NumberText.h"
#include "PlainText.h"
#include "ProgressBar.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLocale>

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
    FControls.User->setText(user);
    FControls.Time->setText(time);
    FControls.Sent->setText(QString::number(sent));
    FControls.Received->setText(QString::number(received));
}

void TChannelPanel::StartRates()
{
    FRxRing.Reset();
    FTxRing.Reset();
    FControls.RXBar->SetMax(0);
    FControls.TXBar->SetMax(0);
}

TChannelPanel::TRates TChannelPanel::UpdateRates(std::int32_t received, std::int32_t sent, std::int32_t interval)
{
    // Computed wide: a long interval from the file must not overflow.
    const std::int64_t divisor = std::int64_t(interval) * 5120;
    TRates rates;
    rates.Received = UpdateRate(received, FRxRing, FControls.RXBar, FControls.RXcps, divisor);
    rates.Sent = UpdateRate(sent, FTxRing, FControls.TXBar, FControls.TXcps, divisor);
    return rates;
}

double TChannelPanel::UpdateRate(std::int32_t count, TRateRing &ring, korval::TProgressBar *bar, QLabel *figure,
                                 std::int64_t divisor)
{
    // The growth across the ring, per second, in units of 5120 bytes; wide
    // enough that a long call already up at start-up shows its true figure.
    const std::int64_t difference = (std::int64_t(count) - ring.Oldest()) * 1000;
    const double rate = static_cast<double>(static_cast<long double>(difference) / divisor);
    const long double barValue = static_cast<long double>(rate) * 100;
    if (barValue > bar->Max())
        bar->SetMax(korval::RoundHalfEven(barValue));
    bar->SetPosition(korval::RoundHalfEven(barValue));
    ring.Add(count);
    figure->setText(korval::FixedText(rate, 7, 2, QLocale().decimalPoint().front()));
    return rate;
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
    FControls.User->setText(QCoreApplication::translate("TChannelPanel", "No User"));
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
