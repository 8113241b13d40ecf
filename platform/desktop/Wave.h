#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace korval {

// What actually makes the sound: Qt Multimedia in the program, a fake in
// tests that must observe playback where no device can.
class TSoundBackend
{
public:
    virtual ~TSoundBackend() = default;
    // At least one audio output device is present.
    virtual bool HasOutputDevice() const = 0;
    // Starts the file playing in the background and returns at once; false
    // when it cannot be played.
    virtual bool Play(const QString &path) = 0;
    // A sound started here is still sounding (or still loading to sound).
    virtual bool IsPlaying() const = 0;
};

std::unique_ptr<TSoundBackend> MakeSoundBackend();

// A wave-sound player for cues named by a bare file name, looked up as every
// data file is (FindDataFile). It plays in the background, never falls back
// to another sound, never cuts off a sound that is still playing (the new one
// is dropped instead, not queued), and is silent without an output device.
// Every failure is silent.
class TWave : public QObject
{
    Q_OBJECT

public:
    explicit TWave(QObject *parent = nullptr, std::unique_ptr<TSoundBackend> backend = MakeSoundBackend());
    ~TWave() override;

    // The name of the last cue asked for.
    const QString &WaveName() const { return FWaveName; }
    void SetWaveName(const QString &name) { FWaveName = name; }

    // Swaps what makes the sound (tests listen through a fake).
    void SetBackend(std::unique_ptr<TSoundBackend> backend) { FBackend = std::move(backend); }

    // Plays WaveName; true when it started.
    bool Play();

private:
    std::unique_ptr<TSoundBackend> FBackend;
    QString FWaveName;
};

} // namespace korval
