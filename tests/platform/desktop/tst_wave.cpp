#include "Wave.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <memory>
#include <numbers>

using korval::MakeSoundBackend;
using korval::TSoundBackend;
using korval::TWave;

namespace {

QByteArray Le16(quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    return QByteArray(b, 2);
}

QByteArray Le32(quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}

// A RIFF chunk, with the pad byte an odd size calls for.
QByteArray Chunk(const QByteArray &id, const QByteArray &body)
{
    return id + Le32(quint32(body.size())) + body + (body.size() % 2 ? QByteArray(1, '\0') : QByteArray());
}

struct TFormat
{
    quint16 Code = 1; // integer PCM
    quint16 Channels = 1;
    quint32 Rate = 44100;
    quint16 Bits = 16;
};

QByteArray WaveFile(const TFormat &f, const QByteArray &samples, const QByteArray &chunksBeforeFormat = {})
{
    const quint16 frameBytes = quint16(f.Channels * (f.Bits / 8));
    const QByteArray fmt = Le16(f.Code) + Le16(f.Channels) + Le32(f.Rate) + Le32(f.Rate * frameBytes)
                           + Le16(frameBytes) + Le16(f.Bits);
    const QByteArray chunks = chunksBeforeFormat + Chunk("fmt ", fmt) + Chunk("data", samples);
    return "RIFF" + Le32(quint32(4 + chunks.size())) + "WAVE" + chunks;
}

// Mono 16-bit samples at 44.1 kHz of a sine tone (amplitude 1.0 is full scale).
QByteArray Tone(double seconds, double frequency, double amplitude)
{
    constexpr int Rate = 44100;
    const auto frames = qsizetype(seconds * Rate);
    QByteArray data(frames * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2 * std::numbers::pi * frequency * double(i) / Rate);
        qToLittleEndian<qint16>(qint16(std::lround(v * 32767)), data.data() + 2 * i);
    }
    return data;
}

QByteArray ToneWave(double seconds, double frequency, double amplitude)
{
    return WaveFile(TFormat(), Tone(seconds, frequency, amplitude));
}

bool PutFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Creates each relative path under dir: a cue file, or a folder when the
// path ends with '/'.
bool Populate(const QString &dir, const QStringList &paths)
{
    for (const QString &rel : paths) {
        const QString path = dir + u'/' + rel;
        if (rel.endsWith(u'/')) {
            if (!QDir().mkpath(path))
                return false;
        } else if (!QDir().mkpath(QFileInfo(path).path()) || !PutFile(path, ToneWave(0.1, 440, 0.1))) {
            return false;
        }
    }
    return true;
}

// Stands for the sound device where the real one cannot be observed. A
// started sound goes on until the test ends it.
class TFakeBackend : public TSoundBackend
{
public:
    struct TState
    {
        bool Device = true;
        bool Sounding = false;
        QStringList Played;
    };

    explicit TFakeBackend(std::shared_ptr<TState> state) : FState(std::move(state)) {}

    bool HasOutputDevice() const override { return FState->Device; }
    bool Play(const QString &path) override
    {
        FState->Played << path;
        FState->Sounding = true;
        return true;
    }
    bool IsPlaying() const override { return FState->Sounding; }

private:
    std::shared_ptr<TState> FState;
};

struct TSamples
{
    double Peak = 0; // of full scale
    double Rms = 0;
};

TSamples Measure(const qint16 *samples, qsizetype count)
{
    TSamples m;
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const double v = samples[i] / 32768.0;
        m.Peak = std::max(m.Peak, std::abs(v));
        sum += v * v;
    }
    if (count > 0)
        m.Rms = std::sqrt(sum / double(count));
    return m;
}

// One stretch of sound in a recording, in 10 ms blocks.
struct TBurst
{
    qsizetype FirstBlock = 0;
    qsizetype Blocks = 0;
    double Peak = 0;
    double Rms = 0;
};

// A cue is let go this long after the last one has ended, so that two
// cues are told apart from one that stalled on a busy machine: the sound
// server then fills a gap of up to ~200 ms with silence, mid-tone.
constexpr int PauseBetweenCuesMs = 600;

// The stretches of a recording (16-bit stereo at 44.1 kHz) that are louder
// than the threshold; gaps shorter than 300 ms do not split a stretch.
QList<TBurst> Bursts(const QByteArray &raw, double threshold)
{
    constexpr qsizetype BlockSamples = 441 * 2;
    constexpr qsizetype MaxGapBlocks = 30;
    static_assert(MaxGapBlocks * 10 < PauseBetweenCuesMs);
    const auto *samples = reinterpret_cast<const qint16 *>(raw.constData());
    const qsizetype blocks = raw.size() / qsizetype(sizeof(qint16)) / BlockSamples;
    QList<TBurst> bursts;
    qsizetype lastLoud = -MaxGapBlocks - 1;
    double sumSquares = 0;
    qsizetype sampleCount = 0;
    for (qsizetype b = 0; b < blocks; ++b) {
        const TSamples m = Measure(samples + b * BlockSamples, BlockSamples);
        if (m.Peak < threshold)
            continue;
        if (b - lastLoud > MaxGapBlocks) {
            bursts.append(TBurst{b, 0, 0, 0});
            sumSquares = 0;
            sampleCount = 0;
        }
        TBurst &burst = bursts.last();
        burst.Blocks = b - burst.FirstBlock + 1;
        burst.Peak = std::max(burst.Peak, m.Peak);
        sumSquares += m.Rms * m.Rms * BlockSamples;
        sampleCount += BlockSamples;
        burst.Rms = std::sqrt(sumSquares / double(sampleCount));
        lastLoud = b;
    }
    return bursts;
}

QString Describe(const QList<TBurst> &bursts)
{
    QStringList parts;
    for (const TBurst &b : bursts)
        parts << QStringLiteral("at %1 ms for %2 ms, peak %3, rms %4")
                     .arg(b.FirstBlock * 10)
                     .arg(b.Blocks * 10)
                     .arg(b.Peak, 0, 'f', 2)
                     .arg(b.Rms, 0, 'f', 2);
    return QStringLiteral("%1 burst(s): %2").arg(bursts.size()).arg(parts.join(QStringLiteral("; ")));
}

} // namespace

// The tests on a real device need the audio server the test script starts;
// CI always has one, so there its absence is a failure.
#define REQUIRE_AUDIO_SERVER()                                                              \
    do {                                                                                    \
        if (!qEnvironmentVariableIsSet("KORVAL_TEST_PULSE_RUNTIME")) {                      \
            if (qgetenv("CI") == "true")                                                    \
                QFAIL("CI must provide the audio server (KORVAL_TEST_PULSE_RUNTIME)");      \
            QSKIP("no audio server (KORVAL_TEST_PULSE_RUNTIME is not set)");                \
        }                                                                                   \
    } while (false)

class TstWave : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void play_data();
    void play();
    void cueDuringCueIsDroppedNotQueued();


    void realDeviceHearsCue();
    void realBackendRefusesUnplayable_data();
    void realBackendRefusesUnplayable();
    void realBackendDestroyedWhileLoading();
    void realBackendWithoutDeviceIsSilent();

private:
    std::unique_ptr<QTemporaryDir> FWork; // the current folder during a test
    QString FSavedCurrent;
};

void TstWave::init()
{
    FSavedCurrent = QDir::currentPath();
    FWork = std::make_unique<QTemporaryDir>();
    QVERIFY(FWork->isValid());
    QVERIFY(QDir::setCurrent(FWork->path()));
}

void TstWave::cleanup()
{
    QDir::setCurrent(FSavedCurrent);
    FWork.reset();
}

void TstWave::play_data()
{
    QTest::addColumn<bool>("device");
    QTest::addColumn<bool>("sounding");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("played"); // empty: nothing may be played

    const QStringList cues{QStringLiteral("Green.Wav"), QStringLiteral("Yellow.Wav"), QStringLiteral("Red.Wav")};
    QTest::newRow("found") << true << false << cues << "Yellow.Wav" << "Yellow.Wav";
    QTest::newRow("found ignoring case") << true << false << QStringList{"RED.WAV"} << "Red.Wav" << "RED.WAV";
    QTest::newRow("no output device") << false << false << cues << "Green.Wav" << "";
    QTest::newRow("missing: no other sound instead")
        << true << false << QStringList{"Yellow.Wav", "Red.Wav", "Default.Wav"} << "Green.Wav" << "";
    QTest::newRow("empty name") << true << false << cues << "" << "";
    QTest::newRow("a sound still playing") << true << true << cues << "Green.Wav" << "";
}

void TstWave::play()
{
    QFETCH(bool, device);
    QFETCH(bool, sounding);
    QFETCH(QStringList, files);
    QFETCH(QString, name);
    QFETCH(QString, played);

    QVERIFY(Populate(QDir::currentPath(), files));
    auto state = std::make_shared<TFakeBackend::TState>();
    state->Device = device;
    state->Sounding = sounding;
    TWave wave(nullptr, std::make_unique<TFakeBackend>(state));
    wave.SetWaveName(name);

    QCOMPARE(wave.Play(), !played.isEmpty());
    const QStringList expected = played.isEmpty() ? QStringList() : QStringList{QDir::current().absoluteFilePath(played)};
    QCOMPARE(state->Played, expected);
    QCOMPARE(wave.WaveName(), name);
}

void TstWave::cueDuringCueIsDroppedNotQueued()
{
    QVERIFY(Populate(QDir::currentPath(), {"Green.Wav", "Yellow.Wav", "Red.Wav"}));
    auto state = std::make_shared<TFakeBackend::TState>();
    TWave wave(nullptr, std::make_unique<TFakeBackend>(state));
    const QDir here = QDir::current();

    // Two cues in one refresh: the first sounds, the second is dropped.
    wave.SetWaveName("Green.Wav");
    QVERIFY(wave.Play());
    wave.SetWaveName("Yellow.Wav");
    QVERIFY(!wave.Play());
    QCOMPARE(wave.WaveName(), QString("Yellow.Wav"));

    // The first one ends; the dropped one must not follow it, not even
    // once the event loop has run.
    state->Sounding = false;
    QTest::qWait(200);
    QCOMPARE(state->Played, QStringList{here.absoluteFilePath("Green.Wav")});

    wave.SetWaveName("Red.Wav");
    QVERIFY(wave.Play());
    QCOMPARE(state->Played, (QStringList{here.absoluteFilePath("Green.Wav"), here.absoluteFilePath("Red.Wav")}));
}

void TstWave::realDeviceHearsCue()
{
    REQUIRE_AUDIO_SERVER();
    // Yellow is much louder than Green: a peak above Green's level means
    // the dropped cue was heard after all.
    constexpr double GreenLevel = 0.5;
    constexpr double NewGreenLevel = 0.3;
    QVERIFY(PutFile("Green.Wav", ToneWave(0.6, 440, GreenLevel)));
    QVERIFY(PutFile("Yellow.Wav", ToneWave(0.6, 660, 0.95)));

    auto owned = MakeSoundBackend();
    TSoundBackend *backend = owned.get();
    QVERIFY2(backend->HasOutputDevice(), "the audio server offers no output");
    TWave wave(nullptr, std::move(owned));

    // A low latency: by default the null sink buffers about two seconds,
    // longer than the cue, and what is heard then lags far behind the player.
    QProcess rec;
    rec.start("parec", {"-d", "test_sink.monitor", "--raw", "--format=s16le", "--rate=44100", "--channels=2",
                        "--latency-msec=20"});
    QVERIFY2(rec.waitForStarted(5000), qPrintable(rec.errorString()));
    // The null sink's monitor streams silence: the first bytes mean the
    // recorder is connected.
    QTRY_VERIFY_WITH_TIMEOUT(rec.bytesAvailable() > 0, 10000);

    wave.SetWaveName("Green.Wav");
    QVERIFY(wave.Play());
    QVERIFY(backend->IsPlaying());
    wave.SetWaveName("Yellow.Wav");
    QVERIFY(!wave.Play());

    // Once it has ended, the same cue plays again...
    QTRY_VERIFY_WITH_TIMEOUT(!backend->IsPlaying(), 5000);
    QTest::qWait(PauseBetweenCuesMs);
    wave.SetWaveName("Green.Wav");
    QVERIFY(wave.Play());
    QTRY_VERIFY_WITH_TIMEOUT(!backend->IsPlaying(), 5000);
    // ...and a file replaced meanwhile is heard as it is now.
    QVERIFY(PutFile("Green.Wav", ToneWave(0.5, 440, NewGreenLevel)));
    QTest::qWait(PauseBetweenCuesMs);
    QVERIFY(wave.Play());
    QTRY_VERIFY_WITH_TIMEOUT(!backend->IsPlaying(), 5000);
    QTest::qWait(700); // the last of it on its way to the recorder

    rec.terminate();
    QVERIFY(rec.waitForFinished(5000));
    const QByteArray raw = rec.readAllStandardOutput();

    const QList<TBurst> bursts = Bursts(raw, 0.15);
    const QString seen = Describe(bursts);
    QVERIFY2(bursts.size() == 3, qPrintable(seen));
    const double levels[] = {GreenLevel, GreenLevel, NewGreenLevel};
    for (qsizetype i = 0; i < bursts.size(); ++i) {
        const TBurst &b = bursts[i];
        // Qt leaves out the last ~130 ms of a tone.
        QVERIFY2(b.Blocks >= 30, qPrintable(seen));
        QVERIFY2(b.Peak > levels[i] * 0.8 && b.Peak < levels[i] * 1.2, qPrintable(seen));
        QVERIFY2(b.Rms > levels[i] / std::sqrt(2.0) * 0.8, qPrintable(seen));
    }
}

void TstWave::realBackendRefusesUnplayable_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("playable");

    const QByteArray tone = Tone(0.2, 440, 0.1);
    const QByteArray good = WaveFile(TFormat(), tone);
    TFormat stereo24;
    stereo24.Channels = 2;
    stereo24.Bits = 24;
    TFormat eightBit;
    eightBit.Bits = 8;
    TFormat lowRate;
    lowRate.Rate = 10;
    TFormat floats;
    floats.Code = 3;
    floats.Bits = 32;

    QTest::newRow("16-bit mono") << good << true;
    QTest::newRow("24-bit stereo") << WaveFile(stereo24, QByteArray(26460, '\0')) << true;
    QTest::newRow("8-bit") << WaveFile(eightBit, QByteArray(8820, char(0x80))) << true;
    QTest::newRow("chunk before the format") << WaveFile(TFormat(), tone, Chunk("LIST", "INFOISFT")) << true;
    // Each of these either crashed Qt, left it loading for ever or made it
    // give up with a message.
    QTest::newRow("big-endian") << QByteArray(good).replace(0, 4, "RIFX") << false;
    QTest::newRow("data cut short") << good.left(good.size() - 1000) << false;
    QTest::newRow("odd-sized chunk") << WaveFile(TFormat(), tone, Chunk("LIST", "INFOI")) << false;
    QTest::newRow("10 Hz sample rate") << WaveFile(lowRate, QByteArray(200, '\0')) << false;
    QTest::newRow("float samples") << WaveFile(floats, QByteArray(8000, '\0')) << false;
    QTest::newRow("no data chunk") << good.left(36) << false;
    QTest::newRow("not a wave") << QByteArray("Green.Wav is not here") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TstWave::realBackendRefusesUnplayable()
{
    REQUIRE_AUDIO_SERVER();
    QFETCH(QByteArray, file);
    QFETCH(bool, playable);
    QVERIFY(PutFile("Green.Wav", file));

    auto owned = MakeSoundBackend();
    TSoundBackend *backend = owned.get();
    TWave wave(nullptr, std::move(owned));
    wave.SetWaveName("Green.Wav");
    QCOMPARE(wave.Play(), playable);
    QCOMPARE(backend->IsPlaying(), playable);
    // Whatever Qt makes of the file, the player is free again soon.
    QTRY_VERIFY_WITH_TIMEOUT(!backend->IsPlaying(), 5000);
}

void TstWave::realBackendDestroyedWhileLoading()
{
    REQUIRE_AUDIO_SERVER();
    // Each player goes while its sound is still loading, as on a quit right
    // after a cue; Qt's sample cache has hung there.
    for (int i = 0; i < 20; ++i) {
        const QString name = QStringLiteral("Cue%1.Wav").arg(i);
        QVERIFY(PutFile(name, ToneWave(0.1, 440, 0.1)));
        TWave wave;
        wave.SetWaveName(name);
        QVERIFY(wave.Play());
    }
}

void TstWave::realBackendWithoutDeviceIsSilent()
{
    if (qEnvironmentVariableIsSet("KORVAL_TEST_PULSE_RUNTIME"))
        QSKIP("an audio server is present; realDeviceHearsCue covers it");
    QVERIFY(PutFile("Green.Wav", ToneWave(0.3, 440, 0.5)));

    TWave wave;
    wave.SetWaveName("Green.Wav");
    QVERIFY(!MakeSoundBackend()->HasOutputDevice());
    QVERIFY(!wave.Play());
}

int main(int argc, char **argv)
{
    // Qt Multimedia connects to the audio server as the application starts.
    QTemporaryDir noServer;
    const QByteArray runtime = qgetenv("KORVAL_TEST_PULSE_RUNTIME");
    if (!runtime.isEmpty()) {
        qputenv("XDG_RUNTIME_DIR", runtime);
        qputenv("HOME", runtime);
        qunsetenv("PULSE_SERVER");
    } else {
        // Keep a desktop's own sound server out of reach, so "no server"
        // holds wherever the test runs.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(noServer.path()));
        qputenv("PULSE_SERVER", QFile::encodeName("unix:" + noServer.path() + "/none"));
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);
    TstWave test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_wave.moc"
