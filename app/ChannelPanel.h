#pragma once

#include "ChannelState.h"
#include "KORVAL.h"
#include "RateSampler.h"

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
// rate figures and bars with the sampler the rates are taken from; and the
// state in words for a screen reader and the tip.
//
// A user name too long for its label is cut short with an ellipsis, before
// the next text on its row, and the whole name is the label's tip.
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

    // The channel has come online, or the line was opened again: the next
    // count gives no rate, only the base of the rates after it.
    void StartRates();
    // The rate update of both directions; the figures shown. The first count
    // of a call (see TRateSampler) shows 0.00 and empty bars, is not Known,
    // and the bars scale from the first rate after it.
    using TRates = TRateSampler::TRates;
    TRates UpdateRates(const TChannelStatus &status, std::int32_t interval);
    // Offline: empty bars and zero figures; the scale and rings stay.
    void ShowOffline();
    // The no-server look: no user, zero time and counts, empty bars, silver.
    void ShowNoServer();

    // The state in words: the panel's accessible description and tip (with
    // the running time, when given), kept apart without it for the tray.
    void Describe(korval::TChannelState state, const QString &user, const QString &runningTime = QString());
    const QString &StateWords() const { return FStateWords; }

private:
    void ShowRate(double rate, korval::TProgressBar *bar, QLabel *figure);
    void ShowUser(const QString &user);

    TControls FControls;
    TRateSampler FRates;
    QString FUser; // the whole name, however the label shows it
    QString FPanelWords;
    QString FStateWords;
};
