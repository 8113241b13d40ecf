#include "Wave.h"

#include "FileLookup.h"
#include "KorvalBuild.h"

#include <QCoreApplication>
#include <QLibrary>

namespace korval {

namespace {

// Loads the Qt Multimedia backend at its first use. Without the module (or
// with one that does not load) there is no output device: cues stay silent.
class TLazySoundBackend final : public TSoundBackend
{
public:
    bool HasOutputDevice() const override { return Backend() && Backend()->HasOutputDevice(); }
    bool Play(const QString &path) override { return Backend() && Backend()->Play(path); }
    bool IsPlaying() const override { return FBackend && FBackend->IsPlaying(); }

private:
    TSoundBackend *Backend() const
    {
        if (!FTried) {
            FTried = true;
            FBackend.reset(Load());
        }
        return FBackend.get();
    }

    static TSoundBackend *Load()
    {
        if (!QCoreApplication::instance())
            return nullptr;
        // Beside the executable in a build tree (tests run from a folder next
        // to it), in the module folder once installed.
        const QString dir = QCoreApplication::applicationDirPath();
        for (const QString &folder :
             {dir, dir + QStringLiteral("/../bin"), dir + QLatin1Char('/') + QLatin1String(KORVAL_MODULES_FROM_BIN)}) {
            QLibrary module(folder + QStringLiteral("/korval-sound"));
            // Its objects live until the process ends; never unload under them.
            module.setLoadHints(QLibrary::PreventUnloadHint);
            using Create = TSoundBackend *(*)();
            if (auto create = reinterpret_cast<Create>(module.resolve("korval_create_sound_backend")))
                return create();
        }
        return nullptr;
    }

    mutable std::unique_ptr<TSoundBackend> FBackend;
    mutable bool FTried = false;
};

} // namespace

std::unique_ptr<TSoundBackend> MakeSoundBackend()
{
    return std::make_unique<TLazySoundBackend>();
}

TWave::TWave(QObject *parent, std::unique_ptr<TSoundBackend> backend)
    : QObject(parent), FBackend(std::move(backend))
{
}

TWave::~TWave() = default;

bool TWave::Play()
{
    if (!FBackend || !FBackend->HasOutputDevice())
        return false;
    const QString path = FindDataFile(FWaveName);
    if (path.isEmpty())
        return false;
    // Never cut a sound of ours short, and never keep the new one for later.
    if (FBackend->IsPlaying())
        return false;
    return FBackend->Play(path);
}

} // namespace korval
