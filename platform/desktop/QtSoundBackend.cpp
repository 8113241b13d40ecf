// The sound backend over Qt Multimedia, built as a module of its own and
// loaded at the first cue: the multimedia libraries (and the audio server
// connection) stay out of the program's start-up.

#include "Wave.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

namespace korval {

namespace {

// A started sound counts as sounding this much longer than the file lasts:
// the output stream needs a moment to start.
constexpr qint64 StartLatencyMs = 250;
// A sound still loading after this long is given up, so that a load that
// never ends cannot keep every later cue out.
constexpr qint64 LoadLimitMs = 5000;
// How long a quit waits for a loading sound; destroying one that is still
// loading can deadlock Qt's sample cache.
constexpr int QuitWaitMs = 2000;

// Limits of what is handed to Qt at all. Qt 6.4 divides by zero on very low
// sample rates, and it reads the whole sound into memory.
constexpr quint32 MinSampleRate = 1000;
constexpr quint32 MaxSampleRate = 384000;
constexpr qint64 MaxDataBytes = 64 * 1024 * 1024;

// The playing time of a wave file, from its RIFF header; nothing unless it
// is a wave Qt 6.4 plays. Qt crashes on big-endian (RIFX) files, misreads
// an odd-sized chunk (the pad byte) and waits for ever for data cut short,
// so those count as unplayable here; so do the formats its decoder refuses,
// which would only log.
std::optional<qint64> WaveLengthMs(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const qint64 fileSize = file.size();

    char riff[12];
    if (file.read(riff, sizeof riff) != qint64(sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0
        || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return std::nullopt;

    qint64 bytesPerSecond = 0;
    qint64 pos = sizeof riff;
    while (pos + 8 <= fileSize) {
        char chunk[8];
        if (!file.seek(pos) || file.read(chunk, sizeof chunk) != qint64(sizeof chunk))
            return std::nullopt;
        const qint64 size = qFromLittleEndian<quint32>(chunk + 4);
        const qint64 body = pos + 8;
        if (std::memcmp(chunk, "data", 4) == 0) {
            if (bytesPerSecond == 0 || size > fileSize - body || size > MaxDataBytes)
                return std::nullopt;
            return (size * 1000 + bytesPerSecond - 1) / bytesPerSecond;
        }
        if (size % 2 != 0)
            return std::nullopt;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            char fmt[16];
            if ((size != 16 && size != 18) || file.read(fmt, sizeof fmt) != qint64(sizeof fmt))
                return std::nullopt;
            const quint16 format = qFromLittleEndian<quint16>(fmt);
            const quint16 channels = qFromLittleEndian<quint16>(fmt + 2);
            const quint32 sampleRate = qFromLittleEndian<quint32>(fmt + 4);
            const quint16 bits = qFromLittleEndian<quint16>(fmt + 14);
            if (format != 1 /* integer PCM */ || channels == 0 || sampleRate < MinSampleRate
                || sampleRate > MaxSampleRate || (bits != 8 && bits != 16 && bits != 24 && bits != 32))
                return std::nullopt;
            // What the decoder plays, not the header's own byte-rate field,
            // which some writers leave wrong.
            bytesPerSecond = qint64(sampleRate) * channels * (bits / 8);
        }
        pos = body + size;
    }
    return std::nullopt;
}

// Plays through Qt Multimedia. Qt's own idea of "playing" is no use here:
// without a device it stays true for ever, and after a sound it stays true
// for more than a second. So a sound counts as sounding while it loads and
// then for the file's length from the moment it started.
class TQtSoundBackend final : public TSoundBackend
{
public:
    ~TQtSoundBackend() override;

    bool HasOutputDevice() const override { return !QMediaDevices::audioOutputs().isEmpty(); }
    bool Play(const QString &path) override;
    bool IsPlaying() const override;

private:
    struct TEntry
    {
        std::unique_ptr<QSoundEffect> Effect;
        // The file as it was loaded; a changed file is loaded again.
        QDateTime Modified;
        qint64 Size = -1;
    };

    QSoundEffect *CachedEffect(const QString &path);
    bool AnyLoading() const;

    // One effect per file, so a cue is loaded once.
    std::map<QString, TEntry> FCache;
    QSoundEffect *FCurrent = nullptr;
    qint64 FLengthMs = 0;
    QElapsedTimer FSounding; // runs from the moment FCurrent started to sound
    QDeadlineTimer FLoadDeadline;
};

TQtSoundBackend::~TQtSoundBackend()
{
    // Nothing may start to sound while we wait below.
    for (auto &entry : FCache)
        entry.second.Effect->stop();
    if (AnyLoading() && QCoreApplication::instance()
        && QCoreApplication::instance()->thread() == QThread::currentThread()) {
        // The load finishes through queued signals, so let events through
        // (no user input: the program is on its way out).
        const QDeadlineTimer deadline(QuitWaitMs);
        QTimer wake; // lets the wait below see the deadline when no event comes
        wake.start(50);
        while (AnyLoading() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents);
    }
    if (AnyLoading()) {
        // Destroying any effect now waits on the sample loader, and may
        // never return: leave them all to the end of the process, silent
        // and no longer calling back into this object.
        for (auto &entry : FCache) {
            QSoundEffect *effect = entry.second.Effect.release();
            QObject::disconnect(effect, &QSoundEffect::statusChanged, effect, nullptr);
        }
    }
}

bool TQtSoundBackend::IsPlaying() const
{
    if (!FCurrent)
        return false;
    switch (FCurrent->status()) {
    case QSoundEffect::Loading:
        return !FLoadDeadline.hasExpired();
    case QSoundEffect::Ready:
        return FSounding.isValid() && FSounding.elapsed() < FLengthMs + StartLatencyMs;
    default: // a file Qt could not play in the end
        return false;
    }
}

bool TQtSoundBackend::Play(const QString &path)
{
    if (IsPlaying())
        return false;
    if (FCurrent && FCurrent->status() == QSoundEffect::Loading)
        FCurrent->stop(); // given up: it must not start late
    FCurrent = nullptr;

    const std::optional<qint64> length = WaveLengthMs(path);
    if (!length)
        return false;
    QSoundEffect *effect = CachedEffect(QFileInfo(path).absoluteFilePath());
    if (!effect || effect->status() == QSoundEffect::Error || effect->status() == QSoundEffect::Null)
        return false;

    // Qt still counts a sound that ended a moment ago as playing; stopped
    // first, it starts afresh whatever its output reports meanwhile.
    if (effect->isPlaying())
        effect->stop();
    effect->play();

    FCurrent = effect;
    FLengthMs = *length;
    FSounding.invalidate();
    if (effect->status() == QSoundEffect::Ready)
        FSounding.start();
    else
        FLoadDeadline.setRemainingTime(LoadLimitMs);
    return true;
}

QSoundEffect *TQtSoundBackend::CachedEffect(const QString &path)
{
    const QFileInfo info(path);
    const QDateTime modified = info.lastModified();
    const qint64 size = info.size();

    auto it = FCache.find(path);
    if (it != FCache.end()) {
        TEntry &entry = it->second;
        const bool stale = entry.Effect->status() == QSoundEffect::Error || entry.Modified != modified
                           || entry.Size != size;
        if (!stale)
            return entry.Effect.get();
        // Destroying an effect waits for the sample loader; do it only when
        // nothing is loading.
        if (AnyLoading())
            return entry.Effect->status() == QSoundEffect::Error ? nullptr : entry.Effect.get();
        FCache.erase(it);
    }

    auto effect = std::make_unique<QSoundEffect>();
    QSoundEffect *raw = effect.get();
    QObject::connect(raw, &QSoundEffect::statusChanged, raw, [this, raw] {
        // A sound asked for while loading starts the moment it is loaded.
        if (raw == FCurrent && raw->status() == QSoundEffect::Ready && !FSounding.isValid())
            FSounding.start();
    });
    raw->setSource(QUrl::fromLocalFile(path));
    FCache.emplace(path, TEntry{std::move(effect), modified, size});
    return raw;
}

bool TQtSoundBackend::AnyLoading() const
{
    return std::any_of(FCache.begin(), FCache.end(), [](const auto &entry) {
        return entry.second.Effect->status() == QSoundEffect::Loading;
    });
}

} // namespace

} // namespace korval

extern "C" Q_DECL_EXPORT korval::TSoundBackend *korval_create_sound_backend()
{
    return new korval::TQtSoundBackend;
}
