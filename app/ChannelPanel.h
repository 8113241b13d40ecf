#pragma once

#include "ChannelState.h"
#include "RateRing.h"

#include <QColor>
#include <QString>

#include <cstdint>

class QFrame;
class QLabel;

namespace korval {
class TProgressBar;
}

// One channel's part of the window: its panel, whose colour is the state the
// window shows for the channel (the refresh reads it back to tell an entry
// into a state from staying in it); the user, time and count labels; the
// rate figures and bars with the two rings the rates are taken from; and the
// state in words for a screen reader and the tip.
class TChannelPanel
{
public:
    struct TControls
    {
        QFrame *Panel;
        QLabel *User, *Time, *Sent, *Received, *TXcps, *RXcps;
        korval::TProgressBar *TXBar, *RXBar;
    };
    enum class TColor { Silver, Yellow, Green, Red, Other };

    TChannelPanel(int channel, const TControls &controls);

    TColor Color() const;
    void SetColor(TColor color);

    // The four plain labels.
    void ShowCounts(const QString &user, const QString &time, std::int32_t sent, std::int32_t received);

    // The channel has come online: the rings start afresh and the bars
    // scale from nothing.
    void StartRates();
    // The rate update of both directions, received first; the figures shown.
    struct TRates
    {
        double Received = 0;
        double Sent = 0;
    };
    TRates UpdateRates(std::int32_t received, std::int32_t sent, std::int32_t interval);
    // Offline: empty bars and zero figures; the scale and rings stay.
    void ShowOffline();
    // The no-server look: no user, zero time and counts, empty bars, silver.
    void ShowNoServer();

    // The state in words: the panel's accessible description and tip (with
    // the running time, when given), kept apart without it for the tray.
    void Describe(korval::TChannelState state, const QString &user, const QString &runningTime = QString());
    const QString &StateWords() const { return FStateWords; }

    const TRateRing &ReceivedRing() const { return FRxRing; }
    const TRateRing &SentRing() const { return FTxRing; }

private:
    double UpdateRate(std::int32_t count, TRateRing &ring, korval::TProgressBar *bar, QLabel *figure,
                      std::int64_t divisor);

    TControls FControls;
    TRateRing FRxRing;
    TRateRing FTxRing;
    QString FPanelWords;
    QString FStateWords;
};
