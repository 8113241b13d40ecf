// Settings files that no program of ours wrote: random bytes, files of 50 MB,
// cut-off files, every mix of line ends, things that are no file at all.
// Creating TSettings must give the values that can be read and the defaults
// for the rest, and must neither crash nor hang.

#include "settings.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include <sys/stat.h>

namespace {

// Rows whose file yields no usable pipe name expect this value; the matching defaults for the
// other two settings, 1000 and true, are written out in the rows.
const QByteArray DefPipe = "/run/korval/korval.cmd";
constexpr qint64 Big = 50LL * 1024 * 1024;

// Keeps NUL bytes inside a literal, where the plain QByteArray constructor would stop at the first
// one. N counts the closing NUL, so N - 1 drops just that: "a\0b" has N = 4 and gives 3 bytes.
template <qsizetype N>
QByteArray Bytes(const char (&s)[N])
{
    return QByteArray(s, N - 1);
}

QByteArray RandomBytes(qsizetype size, quint32 seed)
{
    // Rounds up to whole words so the copy below stays inside the vector: 97 bytes need 97 / 4 + 1
    // = 25 words, which hold 100.
    std::vector<quint32> words(std::size_t(size / 4 + 1));
    QRandomGenerator(seed).fillRange(words.data(), qsizetype(words.size()));
    return QByteArray(reinterpret_cast<const char *>(words.data()), size);
}

// Bytes with no section header and no key the settings know, as a fixed seed
// gives them; checked so a row expecting defaults cannot pass by luck.
bool HoldsNoSettingsName(const QByteArray &bytes)
{
    // Lower case first, because the settings names count in any mix of upper and lower case, as
    // generatedFiles() expects.
    const QByteArray lower = bytes.toLower();
    return !lower.contains("settings") && !lower.contains("pipename") && !lower.contains("intervall")
        && !lower.contains("sound");
}

// Writes `total` bytes of what `chunk` produces, then `tail`.
void PutBigFile(const QString &path, const QByteArray &head, const std::function<QByteArray(qint64)> &chunk,
                qint64 total, const QByteArray &tail)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(f.errorString()));
    QCOMPARE(f.write(head), head.size());
    // The chunk function must return at least one byte while total is above 0, or done stops
    // growing and the loop does not end.
    for (qint64 done = 0; done < total;) {
        QByteArray piece = chunk(done);
        // Cuts the last piece so that exactly total bytes stand between head and tail, even when
        // the chunk size does not divide total. The cut may fall in the middle of a line.
        piece.truncate(qsizetype(std::min<qint64>(piece.size(), total - done)));
        QCOMPARE(f.write(piece), piece.size());
        done += piece.size();
    }
    QCOMPARE(f.write(tail), tail.size());
}

void PutFile(const QString &path, const QByteArray &bytes)
{
    // With a total of 0 the loop is skipped, so the empty chunk function is not called and the
    // file holds just the given bytes.
    PutBigFile(path, bytes, [](qint64) { return QByteArray(); }, 0, QByteArray());
}

// What TSettings must hold afterwards.
void AddExpectedColumns()
{
    // Call this after adding the input columns: each row streams its inputs first, then these
    // three in this order.
    QTest::addColumn<QByteArray>("pipeName");
    QTest::addColumn<int>("interval");
    QTest::addColumn<bool>("sound");
}

// Bytes made printable for a failure message.
QByteArray Shown(const QByteArray &bytes)
{
    QByteArray out;
    for (const char c : bytes.left(600)) {
        const uchar u = uchar(c);
        // The backslash is escaped too, so a "\x" in the output stands for an escaped byte and not
        // for text from the file. A line feed comes out as \x0a, padded to two digits.
        if (u >= 0x20 && u < 0x7f && c != '\\')
            out += c;
        else
            out += "\\x" + QByteArray::number(u, 16).rightJustified(2, '0');
    }
    return bytes.size() > 600 ? out + "..." : out;
}

} // namespace

class TstBadSettings : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around every data row as well as every plain test
    // function, so no row sees the file of another.
    void init();
    void cleanup();

    void content_data();
    void content();
    void large_data();
    void large();
    void generatedFiles();
    void noRegularFile_data();
    void noRegularFile();

private:
    // Usable only between init() and cleanup(), as it reads FDir.
    QString path() const { return FDir->filePath(QStringLiteral("KORVALRC.INI")); }

    std::unique_ptr<QTemporaryDir> FDir;
};

void TstBadSettings::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
}

void TstBadSettings::cleanup()
{
    FDir.reset(); // 50 MB files should not pile up until the end
}

// A macro and not a function, because a failing QCOMPARE returns from the function it stands in:
// here that ends the test itself and reports its line. The do block keeps the fetched names apart
// from the caller's variables. The test's table needs the columns from AddExpectedColumns().
#define CHECK_SETTINGS(s)                             \
    do {                                              \
        QFETCH(QByteArray, pipeName);                 \
        QFETCH(int, interval);                        \
        QFETCH(bool, sound);                          \
        QCOMPARE((s).PipeName, pipeName);             \
        QCOMPARE((s).Interval, interval);             \
        QCOMPARE((s).Sound, sound);                   \
    } while (false)

void TstBadSettings::content_data()
{
    QTest::addColumn<QByteArray>("content");
    AddExpectedColumns();

    // Line ends of every kind, mixed within one file.
    QTest::newRow("CR only") << QByteArray("[Settings]\rPipename=p\rIntervall=5\rSound=0\r") << QByteArray("p") << 5 << false;
    QTest::newRow("CR, LF and CRLF") << QByteArray("[Settings]\r\nPipename=p\rIntervall=5\nSound=0\r\n") << QByteArray("p") << 5 << false;
    // The CR left over after each LF makes an empty line, which must neither end the section nor
    // hide the key after it.
    QTest::newRow("LF CR is two ends") << QByteArray("[Settings]\n\rPipename=p\n\rIntervall=5\n\rSound=0\n\r") << QByteArray("p") << 5 << false;
    QTest::newRow("CR CRLF is two ends") << QByteArray("[Settings]\r\r\nPipename=p\r\r\nIntervall=5\r\r\nSound=0") << QByteArray("p") << 5 << false;
    // If a lone CR did not end a line, everything up to Sound=0 would be one line starting with
    // [Other], and the [Settings] header would be missed.
    QTest::newRow("header on a CR line, keys on LF") << QByteArray("[Other]\rSound=1\r[Settings]\rSound=0\nIntervall=5\n") << DefPipe << 5 << false;
    // The rests "b" and "7" become lines of their own without an equals sign and are ignored, so
    // the interval is 5 and not 57.
    QTest::newRow("CR inside a value ends it") << QByteArray("[Settings]\nPipename=\\pipe\\a\rb\nIntervall=5\r7\n") << QByteArray("\\pipe\\a") << 5 << true;
    QTest::newRow("next section after lone CR") << QByteArray("[Settings]\rSound=0\r[Other]\rIntervall=5\r") << DefPipe << 1000 << false;

    // Cut off anywhere, as a file copied in part or written by a crashed editor.
    QTest::newRow("no end after pipe name") << QByteArray("[Settings]\nSound=0\nPipename=\\pipe\\x") << QByteArray("\\pipe\\x") << 1000 << false;
    QTest::newRow("no end after interval") << QByteArray("[Settings]\r\nIntervall=250") << DefPipe << 250 << true;
    QTest::newRow("no end after sound") << QByteArray("[Settings]\rSound=0") << DefPipe << 1000 << false;
    QTest::newRow("cut in a key name") << QByteArray("[Settings]\nPipename=\\pipe\\x\nInterv") << QByteArray("\\pipe\\x") << 1000 << true;
    QTest::newRow("cut in a header") << QByteArray("[Sett") << DefPipe << 1000 << true;
    QTest::newRow("cut after the header") << QByteArray("[Settings]") << DefPipe << 1000 << true;
    // Quotes are taken off only as a pair; a lone opening one stays part of the value.
    QTest::newRow("cut in a quoted value") << QByteArray("[Settings]\nPipename=\"\\pipe\\x") << QByteArray("\"\\pipe\\x") << 1000 << true;
    // A prefix without digits is no number, so the default applies and not 0.
    QTest::newRow("cut in a hex number") << QByteArray("[Settings]\nIntervall=0x") << DefPipe << 1000 << true;
    QTest::newRow("cut after a sign") << QByteArray("[Settings]\nIntervall=-") << DefPipe << 1000 << true;
    QTest::newRow("line end only") << QByteArray("\r\n") << DefPipe << 1000 << true;

    // Saved by an editor: a byte order mark in front, or a header left unclosed.
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF[Settings]\r\nPipename=p\r\nIntervall=5\r\n") << QByteArray("p") << 5 << true;
    QTest::newRow("unclosed header") << QByteArray("[Settings\nPipename=p\nIntervall=5\n") << DefPipe << 1000 << true;
    QTest::newRow("unclosed header, then the whole one") << QByteArray("[Settings\nIntervall=5\n[Settings]\nSound=0\n") << DefPipe << 1000 << false;
    // A line that starts with a bracket but lacks the closing one opens no section, yet it still
    // ends the current one: Intervall=5 is not read. The "random, no '['" filler in large()
    // depends on this.
    QTest::newRow("unclosed header within") << QByteArray("[Settings]\nSound=0\n[History\nIntervall=5\n") << DefPipe << 1000 << false;

    // NUL bytes are ordinary bytes: they end nothing.
    QTest::newRow("NUL in the pipe name") << Bytes("[Settings]\nPipename=\\pipe\0x\n") << Bytes("\\pipe\0x") << 1000 << true;
    // The NUL belongs to the value, and digits followed by a NUL are no number. So both keys fall
    // back to their defaults, Sound to true although its text starts with 0.
    QTest::newRow("NUL after a number") << Bytes("[Settings]\nIntervall=25\0\nSound=0\0\n") << DefPipe << 1000 << true;
    QTest::newRow("NUL in a key name") << Bytes("[Settings]\nInter\0vall=25\nSound=0\n") << DefPipe << 1000 << false;
    QTest::newRow("NUL in a section name") << Bytes("[Sett\0ings]\nIntervall=25\n") << DefPipe << 1000 << true;
    // What follows the closing bracket on the header line is ignored.
    QTest::newRow("NUL after the header") << Bytes("[Settings]\0\0\nIntervall=25\n") << DefPipe << 25 << true;
    // Despite the row's name, the section stays open after the line holding a NUL: Intervall
    // behind it is read as 25.
    QTest::newRow("NUL line ends the section") << Bytes("[Settings]\nSound=0\n\0\nIntervall=25\n") << DefPipe << 25 << false;
    QTest::newRow("NUL-filled start") << QByteArray(4096, '\0') + "\n[Settings]\nIntervall=25\n" << DefPipe << 25 << true;

    // Random bytes: NUL, CR and LF among them.
    const QByteArray keys = "[Settings]\nPipename=\\pipe\\g\nIntervall=77\nSound=0\n";
    const QByteArray junk = RandomBytes(1024 * 1024, 1);
    // The seed is fixed, so these checks give the same result on each run; they matter when the
    // seed or the size is changed.
    QVERIFY(HoldsNoSettingsName(junk));
    QVERIFY(junk.contains('\0') && junk.contains('\r') && junk.contains('\n'));

    QTest::newRow("random bytes") << junk << DefPipe << 1000 << true;
    QTest::newRow("random bytes, short") << RandomBytes(97, 2) << DefPipe << 1000 << true;
    QTest::newRow("all NUL") << QByteArray(1024 * 1024, '\0') << DefPipe << 1000 << true;
    QTest::newRow("all 0xFF") << QByteArray(1024 * 1024, '\xff') << DefPipe << 1000 << true;
    QTest::newRow("all brackets") << QByteArray(1024 * 1024, '[') << DefPipe << 1000 << true;
    QTest::newRow("all equals") << QByteArray(1024 * 1024, '=') << DefPipe << 1000 << true;
    QTest::newRow("header, then random bytes") << "[Settings]\n" + junk << DefPipe << 1000 << true;
    // The line feed puts the header at the start of a line; glued to the junk it would not count
    // as one.
    QTest::newRow("random bytes, then keys") << junk + "\n" + keys << QByteArray("\\pipe\\g") << 77 << false;
    QTest::newRow("keys, then random bytes") << keys + junk << QByteArray("\\pipe\\g") << 77 << false;
    // No line end stands between 77 and the junk, so the value runs on to the first CR or LF in it
    // and is no longer a number.
    QTest::newRow("random bytes after the value") << "[Settings]\nIntervall=77" + junk << DefPipe << 1000 << true;
}

void TstBadSettings::content()
{
    QFETCH(QByteArray, content);
    PutFile(path(), content);
    const TSettings s(path());
    CHECK_SETTINGS(s);
}

void TstBadSettings::large_data()
{
    // The file is made in the test, not here: 50 MB per row would add up.
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("fill"); // "lines", "random", "random, no '['", or bytes repeated
    QTest::addColumn<QByteArray>("tail");
    AddExpectedColumns();

    // The leading line feed closes whatever line the filler stops in, so the header starts a fresh
    // one. Used as a head, the same text merely begins with a blank line.
    const QByteArray keys = "\n[Settings]\nPipename=\\pipe\\big\nIntervall=4321\nSound=0\n";
    const QByteArray pipe = "\\pipe\\big";
    QTest::newRow("ordinary lines, keys at the end") << QByteArray() << QByteArray("lines") << keys << pipe << 4321 << false;
    QTest::newRow("random bytes, keys at the end") << QByteArray() << QByteArray("random") << keys << pipe << 4321 << false;
    QTest::newRow("random bytes only") << QByteArray() << QByteArray("random") << QByteArray() << DefPipe << 1000 << true;
    QTest::newRow("keys, then random bytes") << keys << QByteArray("random") << QByteArray() << pipe << 4321 << false;
    QTest::newRow("blank CRLF lines, keys at the end") << QByteArray() << QByteArray("\r\n") << keys << pipe << 4321 << false;
    QTest::newRow("one line of 50 MB, keys after") << QByteArray() << QByteArray("x") << keys << pipe << 4321 << false;
    QTest::newRow("50 MB of NUL, keys after") << QByteArray() << QByteArray(1, '\0') << keys << pipe << 4321 << false;
    // The section goes on through 50 MB of junk, so every line is looked at as a key.
    QTest::newRow("junk inside the section") << QByteArray("[Settings]\nIntervall=4321\n") << QByteArray("random, no '['")
                                             << QByteArray("\nSound=0\n") << DefPipe << 4321 << false;
    // An overlong value is cut to its first 2047 bytes, not dropped. The rest of the line must be
    // skipped, so that Sound=0 after it is still read.
    QTest::newRow("a value of 50 MB") << QByteArray("[Settings]\nIntervall=4321\nPipename=") << QByteArray("v")
                                      << QByteArray("\nSound=0\n") << QByteArray(2047, 'v') << 4321 << false;
}

void TstBadSettings::large()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, fill);
    QFETCH(QByteArray, tail);

    constexpr qsizetype ChunkSize = 1024 * 1024;
    // Captured by reference and raised with each chunk, so the 50 random chunks of a file use
    // seeds 100 to 149 and differ from each other.
    quint32 seed = 100;
    std::function<QByteArray(qint64)> chunk;
    if (fill == "lines") {
        QByteArray lines;
        for (int i = 0; lines.size() < ChunkSize; ++i) {
            // A new section every 40 keys: [Section0], [Section40] and so on, none of them the one
            // TSettings looks for.
            if (i % 40 == 0)
                lines += "\n[Section" + QByteArray::number(i) + "]\n";
            lines += "Key" + QByteArray::number(i) + " = some value of an ordinary length " + QByteArray::number(i * 7) + "\n";
        }
        // Captured by value, since lines is gone by the time PutBigFile() calls this.
        chunk = [lines](qint64) { return lines; };
    } else if (fill == "random") {
        chunk = [&seed](qint64) {
            const QByteArray bytes = RandomBytes(ChunkSize, seed++);
            // A chunk that happens to hold one of the names is replaced by NULs, so the expected
            // values do not depend on luck.
            return HoldsNoSettingsName(bytes) ? bytes : QByteArray(ChunkSize, '\0');
        };
    } else if (fill == "random, no '['") {
        chunk = [&seed](qint64) {
            const QByteArray bytes = RandomBytes(ChunkSize, seed++);
            // A line of junk starting with '[' would end the section, and Sound=0 in the tail
            // would no longer count.
            return HoldsNoSettingsName(bytes) ? QByteArray(bytes).replace('[', ']') : QByteArray(ChunkSize, '\0');
        };
    } else {
        // The filler must not be empty, as its size is the divisor. "\r\n" is repeated 524288
        // times to fill 1 MB.
        const QByteArray repeated = fill.repeated(ChunkSize / fill.size());
        chunk = [repeated](qint64) { return repeated; };
    }
    PutBigFile(path(), head, chunk, Big, tail);
    // A failed check inside PutBigFile() returns only from there, so the test has to stop itself
    // before it reads an incomplete file.
    if (QTest::currentTestFailed())
        return;
    QVERIFY(QFileInfo(path()).size() >= Big);

    const TSettings s(path());
    CHECK_SETTINGS(s);
}

void TstBadSettings::generatedFiles()
{
    // Files put together from known parts: the values that must come out are
    // known by construction. Every line gets a line end of its own kind, the
    // last often none; junk lines hold NULs and high bytes; decoys stand
    // before the section, in other sections, after the real key and in a
    // second [Settings], and only the first of each in the first section counts.
    constexpr quint32 Seed = 7001;
    // One generator runs through all the files, so each depends on every draw before it. Adding or
    // removing a pick() changes all later files, and a failing one can be reached only by running
    // from the first.
    constexpr int Files = 600;
    QRandomGenerator rng(Seed);
    // Gives 0 to n - 1, so n must be at least 1.
    const auto pick = [&rng](int n) { return int(rng.bounded(n)); };
    const auto blanks = [&] {
        QByteArray b;
        for (int n = pick(3); n > 0; --n)
            b += pick(2) ? ' ' : '\t';
        return b;
    };
    const auto randomCase = [&](QByteArray name) {
        for (char &c : name)
            c = pick(2) ? char(QChar::toUpper(uchar(c))) : char(QChar::toLower(uchar(c)));
        return name;
    };
    // Any bytes but line ends; never a section header, never a key we know.
    const auto junkLine = [&] {
        QByteArray line;
        for (int n = pick(60); n > 0; --n) {
            char c = char(pick(256));
            // A line end would split the line in two, and a bracket at its start could end the
            // section.
            if (c == '\r' || c == '\n' || c == '[')
                c = '\0';
            line += c;
        }
        return line;
    };
    const auto filler = [&] {
        switch (pick(4)) {
        case 0: return junkLine();
        case 1: return blanks();
        case 2: return blanks() + ";" + junkLine();
        default: return QByteArray("Unknown") + QByteArray::number(pick(9)) + "=" + junkLine();
        }
    };
    // Both arrays are indexed by the same k below, so their order must match. The decoy values
    // differ from the defaults, so a decoy read in place of a missing key shows up.
    const QByteArray keyNames[3] = {"Pipename", "Intervall", "Sound"};
    const QByteArray decoys[3] = {"Pipename=\\pipe\\decoy", "Intervall=9", "Sound=0"};

    for (int file = 0; file < Files; ++file) {
        QList<QByteArray> lines;
        for (int n = pick(4); n > 0; --n)
            lines << (pick(2) ? filler() : decoys[pick(3)]);
        if (pick(2)) {
            lines << "[" + blanks() + "Other" + blanks() + "]";
            for (const QByteArray &d : decoys)
                lines << d;
        }
        // Blanks around the header and inside its brackets must not matter, nor must the junk that
        // one file in three has after the closing bracket.
        lines << blanks() + "[" + blanks() + randomCase("Settings") + blanks() + "]" + (pick(3) ? QByteArray() : junkLine());

        // Which keys, in which order, with which values.
        QByteArray pipeName = DefPipe;
        int interval = 1000;
        bool sound = true;
        QList<QByteArray> body;
        for (int k = 0; k < 3; ++k) {
            // This also skips the repeated key further down, which would otherwise be the first of
            // its name and be read instead of the default.
            if (pick(5) == 0)
                continue; // missing: its default
            QByteArray text;
            if (k == 0) {
                QByteArray core = "\\pipe\\";
                for (int n = pick(30); n > 0; --n) {
                    const char c = char(pick(256));
                    core += (c == '\r' || c == '\n') ? 'x' : c;
                }
                core += 'z'; // no blank or quote at its end
                // Blanks inside the quotes belong to the value and are expected back, while the
                // blanks added outside them when the line is put together must be dropped.
                if (pick(3) == 0) {
                    pipeName = blanks() + core + blanks();
                    text = '"' + pipeName + '"';
                } else {
                    pipeName = core;
                    text = core;
                }
            } else if (k == 1) {
                // Covers the whole 32-bit range, negative numbers included. Those are written in
                // decimal only; others may also be hex, so 255 can appear as 255, 0xff or $ff.
                interval = qint32(rng.generate());
                if (interval >= 0 && pick(2))
                    text = (pick(2) ? "0x" : "$") + QByteArray::number(interval, 16);
                else
                    text = QByteArray::number(interval);
            } else {
                const int values[4] = {0, 1, 2, -1};
                const int v = values[pick(4)];
                // Any number but 0 means on, -1 included.
                sound = v != 0;
                text = QByteArray::number(v);
            }
            body << blanks() + randomCase(keyNames[k]) + blanks() + "=" + blanks() + text + blanks();
            // A repeat of the key after the real one, with the decoy value and a 1 appended, such
            // as Intervall=91. It must lose to the first.
            if (pick(4) == 0)
                body << randomCase(keyNames[k]) + "=" + decoys[k].mid(decoys[k].indexOf('=') + 1) + "1";
        }
        // Inserting keeps the order of the lines already there, so a real key stays ahead of its
        // repeat. The + 1 allows the end as a place and keeps pick() valid for an empty body.
        for (int n = pick(4); n > 0; --n)
            body.insert(pick(int(body.size()) + 1), filler());
        lines << body;
        if (pick(2)) {
            lines << "[" + randomCase("Settings") + "]";
            for (const QByteArray &d : decoys)
                lines << d;
        }

        const QByteArray ends[3] = {"\n", "\r\n", "\r"};
        QByteArray content;
        // An empty line ending in LF after a line ending in CR turns the two into one CRLF. That
        // only loses a blank line, so the expected values still hold.
        for (qsizetype i = 0; i < lines.size(); ++i)
            content += lines[i] + (i + 1 == lines.size() && pick(3) == 0 ? QByteArray() : ends[pick(3)]);

        PutFile(path(), content);
        const TSettings s(path());
        const QByteArray where = "file " + QByteArray::number(file) + " of seed " + QByteArray::number(Seed) + ": "
            + Shown(content);
        // The message carries the file number, the seed and the content, since there is no data
        // row to name the failing case.
        QVERIFY2(s.PipeName == pipeName, where + "\nPipename " + Shown(s.PipeName) + ", expected " + Shown(pipeName));
        QVERIFY2(s.Interval == interval, where + "\nIntervall " + QByteArray::number(s.Interval) + ", expected "
                                             + QByteArray::number(interval));
        QVERIFY2(s.Sound == sound, where + "\nSound wrong");
    }
}

void TstBadSettings::noRegularFile_data()
{
    // No columns for expected values: each kind must give the defaults.
    QTest::addColumn<QString>("kind");
    QTest::newRow("fifo") << QStringLiteral("fifo");
    QTest::newRow("link to /dev/zero") << QStringLiteral("zero");
    QTest::newRow("link to itself") << QStringLiteral("loop");
    QTest::newRow("folder") << QStringLiteral("folder");
}

void TstBadSettings::noRegularFile()
{
    // Reading from any of these could block or never end.
    QFETCH(QString, kind);
    // mkfifo() takes a native path, while the Qt calls below convert theirs themselves.
    const QByteArray native = QFile::encodeName(path());
    if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(native.constData(), 0600), 0);
    else if (kind == QLatin1String("zero"))
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path()));
    else if (kind == QLatin1String("loop"))
        QVERIFY(QFile::link(path(), path()));
    else
        QVERIFY(QDir(FDir->path()).mkdir(QStringLiteral("KORVALRC.INI")));

    // Opening a FIFO without a writer would block here, and /dev/zero has no end to read to, so a
    // failure may show as a hang and not as a wrong value.
    const TSettings s(path());
    QCOMPARE(s.PipeName, DefPipe);
    QCOMPARE(s.Interval, 1000);
    QCOMPARE(s.Sound, true);
}

// Provides a main() with a QCoreApplication, so the test runs without a display. The .moc include
// below is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TstBadSettings)
#include "tst_badsettings.moc"
