// Time to create the settings (defaults, then Load: one pass over the file
// for every section the settings serve) from settings files of 50 MB of
// several kinds, against a small file.
//   bench_settings [REPEATS] [MEGABYTES]      (default 5 and 50)
// Each figure is the best of REPEATS; the files sit in the page cache, as a
// file just read or written does. The values read are checked, so a fast
// wrong answer does not count.

#include "settings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

namespace {

// The megabyte argument counts chunks of this size. It divides by 4 and by 2, so the random words
// and the CR LF pairs fill a chunk exactly.
constexpr qsizetype ChunkSize = 1024 * 1024;
// The leading line feed ends whatever filler line comes before, so [Settings] starts a line even
// after the filler without line ends. Interval and Sound differ from the defaults that ReadRight
// expects, 250 against 1000 and off against on, so a key that was missed shows up. ReadRight
// repeats these values, so change both together.
const QByteArray Keys = "\n[Settings]\nPipename=\\pipe\\bench\nIntervall=250\nSound=0\n[LastUser]\nLastUser=bench\n"
                        "[History]\nCallLogFile=1\n[TMainForm]\nNormPos=1,2,3,4\n";

struct TKind
{
    const char *name;
    std::function<QByteArray(int)> chunk; // the n-th MB of filler; null for the small file
    QByteArray tail;
    bool keysExpected;
};

// The last line is cut wherever the chunk fills up. The text starts with a line feed before
// [Section0], so when chunks are joined the cut line ends there and the header stays whole.
QByteArray OrdinaryLines()
{
    QByteArray lines;
    for (int i = 0; lines.size() < ChunkSize; ++i) {
        if (i % 40 == 0)
            lines += "\n[Section" + QByteArray::number(i) + "]\n";
        lines += "Key" + QByteArray::number(i) + " = some value of an ordinary length " + QByteArray::number(i * 7) + "\n";
    }
    return lines.left(ChunkSize);
}

// The seed depends on n alone, so chunks differ within a file but each run gets the same bytes.
// 262144 words of 4 bytes make one chunk, and the byte array copies them before the vector goes.
QByteArray RandomChunk(int n)
{
    std::vector<quint32> words(ChunkSize / 4);
    QRandomGenerator(quint32(n + 1)).fillRange(words.data(), qsizetype(words.size()));
    return QByteArray(reinterpret_cast<const char *>(words.data()), ChunkSize);
}

bool WriteFile(const QString &path, const TKind &kind, int megabytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    if (kind.chunk) {
        for (int n = 0; n < megabytes; ++n) {
            const QByteArray piece = kind.chunk(n);
            if (f.write(piece) != piece.size())
                return false;
        }
    }
    return f.write(kind.tail) == kind.tail.size();
}

// With keys expected, one value or more from each of the four sections in Keys must have arrived;
// otherwise the defaults must have survived the filler.
bool ReadRight(const TSettings &s, bool keysExpected)
{
    if (keysExpected)
        return s.PipeName == "\\pipe\\bench" && s.Interval == 250 && !s.Sound && s.LastUser() == "bench"
            && s.CallLogFile() && s.ReadString("TMainForm", "NormPos", "") == "1,2,3,4";
    return s.PipeName == TSettings::DefaultPipeName && s.Interval == 1000 && s.Sound && s.LastUser().isEmpty()
        && !s.CallLogFile() && s.ReadString("TMainForm", "NormPos", "").isEmpty();
}

} // namespace

int main(int argc, char *argv[])
{
    // Text that is no number gives 0 from atoi and is raised to 1, so best is always set by at
    // least one pass.
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int megabytes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;

    const QByteArray lines = OrdinaryLines();
    // The small file drops the leading line feed of Keys, having no filler before it. The second
    // kind refers to lines, which must outlive this array.
    const TKind kinds[] = {
        {"small file (baseline)", nullptr, Keys.mid(1), true},
        {"ordinary lines, keys at the end", [&lines](int) { return lines; }, Keys, true},
        {"binary garbage, no keys", RandomChunk, QByteArray(), false},
        {"blank lines (LF), keys at the end", [](int) { return QByteArray(ChunkSize, '\n'); }, Keys, true},
        {"blank lines (CRLF), keys at the end", [](int) { return QByteArray("\r\n").repeated(ChunkSize / 2); }, Keys, true},
        {"one line without end, keys after", [](int) { return QByteArray(ChunkSize, 'x'); }, Keys, true},
    };

    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const QString path = dir.filePath(QStringLiteral("KORVALRC.INI"));

    std::printf("Creating TSettings (defaults + Load, one pass), best of %d\n", repeats);
    std::printf("%-40s %12s %12s %10s\n", "file", "size", "best ms", "MB/s");
    bool allMet = true;
    for (const TKind &kind : kinds) {
        if (!WriteFile(path, kind, megabytes)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        const qint64 size = QFile(path).size();
        qint64 best = std::numeric_limits<qint64>::max();
        for (int r = 0; r < repeats; ++r) {
            QElapsedTimer timer;
            timer.start();
            const TSettings s(path);
            // Taken before the check, so neither ReadRight nor the destruction of s counts.
            const qint64 ns = timer.nsecsElapsed();
            if (!ReadRight(s, kind.keysExpected)) {
                std::fprintf(stderr, "%s: wrong values read\n", kind.name);
                return 1;
            }
            best = std::min(best, ns);
        }
        const double ms = double(best) / 1e6;
        // Bytes to MB over nanoseconds to seconds: 50 MB in 250 ms gives 200 MB/s.
        const double mbPerS = double(size) / (1024.0 * 1024.0) / (double(best) / 1e9);
        std::printf("%-40s %9.1f MB %12.3f", kind.name, double(size) / (1024.0 * 1024.0), ms);
        if (kind.chunk) {
            std::printf(" %10.0f", mbPerS);
            const bool met = best < 1000000000;
            allMet = allMet && met;
            std::printf("   target < 1 s: %s", met ? "met" : "MISSED");
        }
        std::printf("\n");
        // Each kind reuses the path, so only one large file takes up disk space at a time.
        QFile::remove(path);
    }
    std::printf("target < 1 s for the %d MB file: %s\n", megabytes, allMet ? "met" : "MISSED");
    // A missed target is only printed; the exit code is 1 just for a failed folder or write, or
    // wrong values.
    return 0;
}
