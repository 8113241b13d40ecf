#include "Wave.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <algorithm>

namespace korval {

namespace {

// The name of a file in dir whose name matches ignoring case: the exact
// spelling first, then the first in code-point order, so the choice never
// depends on the order the folder lists its files in.
QString FindInFolder(const QDir &dir, const QString &name)
{
    if (QFileInfo(dir, name).isFile())
        return dir.absoluteFilePath(name);
    QStringList matches;
    const QStringList files = dir.entryList(QDir::Files | QDir::Hidden, QDir::NoSort);
    for (const QString &file : files) {
        if (file.compare(name, Qt::CaseInsensitive) == 0)
            matches << file;
    }
    if (matches.isEmpty())
        return QString();
    return dir.absoluteFilePath(*std::min_element(matches.begin(), matches.end()));
}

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
        // Beside the executable; tests run from a folder next to it.
        const QString dir = QCoreApplication::applicationDirPath();
        for (const QString &folder : {dir, dir + QStringLiteral("/../bin")}) {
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
    const QString path = FindSoundFile(FWaveName);
    if (path.isEmpty())
        return false;
    // Never cut a sound of ours short, and never keep the new one for later.
    if (FBackend->IsPlaying())
        return false;
    return FBackend->Play(path);
}

QString TWave::FindSoundFile(const QString &name)
{
    if (name.isEmpty())
        return QString();
    if (QDir::fromNativeSeparators(name).contains(u'/')) {
        const QFileInfo given(QDir::current(), name);
        return given.isFile() ? QDir::cleanPath(given.absoluteFilePath()) : QString();
    }
    QString found = FindInFolder(QDir::current(), name);
    if (found.isEmpty() && QCoreApplication::instance())
        found = FindInFolder(QDir(QCoreApplication::applicationDirPath()), name);
    return found;
}

} // namespace korval
