#pragma once

#include <QString>

namespace korval {

// A channel's state as a status reply gives it: the first byte of its state
// word. The server knows three letters; any other byte is kept as it came,
// and no status at all (no server) has no letter.
class TChannelState
{
public:
    enum class TKind { NoStatus, Online, Connecting, Offline, Other };

    constexpr TChannelState() = default;
    constexpr explicit TChannelState(char letter) : FLetter(letter) {}

    static constexpr TChannelState Online() { return TChannelState('G'); }
    static constexpr TChannelState Connecting() { return TChannelState('Y'); }
    static constexpr TChannelState Offline() { return TChannelState('R'); }

    // The byte as the server sent it; 0 with no status.
    constexpr char Letter() const { return FLetter; }
    constexpr TKind Kind() const
    {
        switch (FLetter) {
        case 0: return TKind::NoStatus;
        case 'G': return TKind::Online;
        case 'Y': return TKind::Connecting;
        case 'R': return TKind::Offline;
        default: return TKind::Other;
        }
    }
    constexpr bool IsOnline() const { return FLetter == 'G'; }
    constexpr bool IsConnecting() const { return FLetter == 'Y'; }
    constexpr bool IsOffline() const { return FLetter == 'R'; }
    // Online or connecting: the line is in use.
    constexpr bool InUse() const { return IsOnline() || IsConnecting(); }

    // How the state is said in words: "online", "connecting", "offline",
    // "no server"; another letter is named as it stands.
    QString Words() const;

    constexpr bool operator==(const TChannelState &) const = default;

private:
    char FLetter = 0;
};

} // namespace korval
