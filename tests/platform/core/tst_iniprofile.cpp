/*
 * Checks byte for byte how INI settings files are read and written through TIniFile, and how
 * TIniSnapshot keeps chosen sections from one reading. Many tests come as a pair: a slot ending in
 * _data fills a table and its namesake runs once per row. A run typically puts raw bytes at
 * path(), calls the class, then compares the returned value or the file's whole content with what
 * the row expects. The tests share the temporary folder in FDir, which init() renews before each
 * run, so no test depends on another's files.
 */
#include "IniProfile.h"
#include "Replacements.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using korval::TIniEntry;
using korval::TIniFile;
using korval::TIniSnapshot;
using korval::TIniWriteError;

// Makes the list type known to Qt's meta-type system, which addColumn and QFETCH go by when whole
// entry lists stand in a table column.
Q_DECLARE_METATYPE(QList<TIniEntry>)

namespace {

#ifdef Q_OS_WIN
// The line end expected where a file has none to copy from, as when it is new or empty. Files that
// already have line ends are compared with literal bytes instead.
const QByteArray NewLineEnd = "\r\n";
#else
const QByteArray NewLineEnd = "\n";
#endif

// A literal with NUL bytes inside, all of it.
template <qsizetype N>
QByteArray Bytes(const char (&s)[N])
{
    // N counts the literal's closing NUL, hence N - 1. "[S]\nk=a\0b\n" has N = 11 and gives 10
    // bytes, while the plain QByteArray constructor would stop at the inner NUL after 7.
    return QByteArray(s, N - 1);
}

// Writes the fixture bytes exactly as given.
// Replaces "\n" by the line end a new file gets on this platform.
QByteArray Native(QByteArray text)
{
    // Works on a copy, so the caller's bytes stay. Give it text with bare LF only: where
    // NewLineEnd is CRLF, a CRLF passed in would turn into CR CR LF.
    return text.replace("\n", NewLineEnd);
}

} // namespace

// QtTest finds the private slots by name: one ending in _data feeds the slot of the same name
// without it, so rename both together. init() is no test; it runs before each test function and
// again for each row of a table.
class TstIniProfile : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void readString_data();
    void readString();
    void readWithoutUsableFile();
    void readLargeFile();
    void readInteger_data();
    void readInteger();
    void readBool_data();
    void readBool();

    void writeKeepsOtherBytes_data();
    void writeKeepsOtherBytes();
    void writeCreatesMissingFile();
    void writeCreatesMissingFolders();
    void writeHighBytesReadBack();
    void writtenValueReadsBack_data();
    void writtenValueReadsBack();
    void writeKeepsPermissions();
    void writeRefusesLineBreaks_data();
    void writeRefusesLineBreaks();
    void writeToReadOnlyFileFails();
    void writeBelowRegularFileFails();
    void writeIntoReadOnlyFolderFails();

    void writeStringsIsEachInTurn_data();
    void writeStringsIsEachInTurn();
    void writeStringsFailureWritesNothing_data();
    void writeStringsFailureWritesNothing();

    void snapshotReadsAsFileReads_data();
    void snapshotReadsAsFileReads();
    void snapshotIsOneReading();

    void binaryGarbageSurvives();

private:
    // Builds the name only; whether a file is there is up to the test. Several tests rely on it
    // being absent at the start.
    QString path() const { return FDir->filePath(QStringLiteral("KORVALRC.INI")); }

    // Held by pointer because init() replaces it: assigning the new folder destroys the old
    // QTemporaryDir, which removes its files. The last one goes with the test object.
    std::unique_ptr<QTemporaryDir> FDir;
};

// A fresh folder for each row keeps files, subfolders and changed permissions of one run out of
// the next. If the check here fails, QtTest does not run the test function.
void TstIniProfile::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
}

// An expected "DEF" means that nothing was found, since readString() passes that as the default.
// snapshotReadsAsFileReads_data() uses this table too, so a row added here must hold for a
// snapshot as well as for the file.
void TstIniProfile::readString_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("expected");

    // Longer than the 2047 bytes a read returns at most, so the two length rows below can take
    // both a cut and an exact fit from it.
    const QByteArray long3000(3000, 'a');

    QTest::newRow("plain") << QByteArray("[S]\nk=v\n") << QByteArray("S") << QByteArray("k") << QByteArray("v");
    QTest::newRow("section case") << QByteArray("[settings]\nk=v\n") << QByteArray("SETTINGS") << QByteArray("k") << QByteArray("v");
    QTest::newRow("key case") << QByteArray("[S]\nPipeName=v\n") << QByteArray("S") << QByteArray("PIPENAME") << QByteArray("v");
    // Blanks go from around the section name, the key and the value, but the one inside "v w"
    // stays.
    QTest::newRow("blanks and tabs") << QByteArray("  [ S ]  \n \t k \t= \t v w \t\n") << QByteArray("S") << QByteArray("k") << QByteArray("v w");
    // Trimming comes before unquoting: the blanks outside the quotes would go, those inside are
    // part of the value. This is how a value can keep blanks at its ends.
    QTest::newRow("double quotes") << QByteArray("[S]\nk=\"  v  \"\n") << QByteArray("S") << QByteArray("k") << QByteArray("  v  ");
    QTest::newRow("single quotes") << QByteArray("[S]\nk='v'\n") << QByteArray("S") << QByteArray("k") << QByteArray("v");
    // Unquoting is done once, not until no quotes are left: ""v"" loses its outer pair and gives
    // "v" with quotes still around it.
    QTest::newRow("one pair only") << QByteArray("[S]\nk=\"\"v\"\"\n") << QByteArray("S") << QByteArray("k") << QByteArray("\"v\"");
    QTest::newRow("quotes not matching") << QByteArray("[S]\nk=\"v'\n") << QByteArray("S") << QByteArray("k") << QByteArray("\"v'");
    // A single quote is both the first and the last character of the value. It is no pair, so a
    // length of at least two has to be checked before stripping.
    QTest::newRow("lone quote") << QByteArray("[S]\nk=\"\n") << QByteArray("S") << QByteArray("k") << QByteArray("\"");
    QTest::newRow("quotes inside") << QByteArray("[S]\nk=a\"b\"\n") << QByteArray("S") << QByteArray("k") << QByteArray("a\"b\"");
    QTest::newRow("equals in value") << QByteArray("[S]\nk=a=b\n") << QByteArray("S") << QByteArray("k") << QByteArray("a=b");
    // A key that is present with nothing after "=" gives an empty result. The default is for a key
    // that is not found.
    QTest::newRow("empty value is not the default") << QByteArray("[S]\nk=\n") << QByteArray("S") << QByteArray("k") << QByteArray("");
    QTest::newRow("comment line") << QByteArray("[S]\n;k=c\nk=v\n") << QByteArray("S") << QByteArray("k") << QByteArray("v");
    QTest::newRow("indented comment") << QByteArray("[S]\n  ;k=c\n") << QByteArray("S") << QByteArray("k") << QByteArray("DEF");
    QTest::newRow("commented section") << QByteArray(";[S]\nk=v\n") << QByteArray("S") << QByteArray("k") << QByteArray("DEF");
    QTest::newRow("CRLF") << QByteArray("[S]\r\nk=v\r\nx=y\r\n") << QByteArray("S") << QByteArray("k") << QByteArray("v");
    QTest::newRow("lone CR") << QByteArray("[S]\rk=v\rx=y\r") << QByteArray("S") << QByteArray("k") << QByteArray("v");
    // LF followed by CR is no pair, unlike CR LF. After "[S]" the LF ends the header and the two
    // CRs end two empty lines, so k=v still stands in S.
    QTest::newRow("mixed ends") << QByteArray("[A]\r\na=1\r[S]\n\r\rk=v\r\n") << QByteArray("S") << QByteArray("k") << QByteArray("v");
    QTest::newRow("no last line end") << QByteArray("[S]\nk=v") << QByteArray("S") << QByteArray("k") << QByteArray("v");
    QTest::newRow("missing section") << QByteArray("[T]\nk=v\n") << QByteArray("S") << QByteArray("k") << QByteArray("DEF");
    QTest::newRow("missing key") << QByteArray("[S]\nj=v\n") << QByteArray("S") << QByteArray("k") << QByteArray("DEF");
    QTest::newRow("key of next section") << QByteArray("[S]\nj=1\n[T]\nk=v\n") << QByteArray("S") << QByteArray("k") << QByteArray("DEF");
    // Lines above the first header belong to no section and cannot be reached by name.
    QTest::newRow("key before any section") << QByteArray("k=v\n[S]\n") << QByteArray("S") << QByteArray("k") << QByteArray("DEF");
    QTest::newRow("line without equals") << QByteArray("[S]\nk\n") << QByteArray("S") << QByteArray("k") << QByteArray("DEF");
    // Keys are compared over their whole length, so k does not match kk.
    QTest::newRow("key prefix is another key") << QByteArray("[S]\nkk=v\n") << QByteArray("S") << QByteArray("k") << QByteArray("DEF");
    QTest::newRow("first key wins") << QByteArray("[S]\nk=1\nK=2\n") << QByteArray("S") << QByteArray("k") << QByteArray("1");
    QTest::newRow("first section wins") << QByteArray("[S]\nk=1\n[s]\nk=2\n") << QByteArray("S") << QByteArray("k") << QByteArray("1");
    // A second [S] does not continue the first. The search ends with the first one, even if it
    // lacks the key and the later one has it.
    QTest::newRow("only first section counts") << QByteArray("[S]\nj=1\n[S]\nk=2\n") << QByteArray("S") << QByteArray("k") << QByteArray("DEF");
    // A header without its "]" opens no section: what follows it belongs to
    // none, up to the next whole header.
    QTest::newRow("header without bracket") << QByteArray("[S]\n[T\nk=v\n") << QByteArray("S") << QByteArray("k") << QByteArray("DEF");
    // The name is cut short by the line end, not by a bracket, so it must not count as section S.
    QTest::newRow("unclosed header is not its name") << QByteArray("[S\nk=v\n") << QByteArray("S") << QByteArray("k") << QByteArray("DEF");
    QTest::newRow("unclosed header with blanks") << QByteArray("  [ S \t\r\nk=v\r\n") << QByteArray("S") << QByteArray("k") << QByteArray("DEF");
    // The broken header does not use up the name: the whole [S] further down is the first real
    // one, and its 2 is found instead of the 1 above.
    QTest::newRow("unclosed header, then the whole one") << QByteArray("[S\nk=1\n[S]\nk=2\n") << QByteArray("S") << QByteArray("k") << QByteArray("2");
    // The key before the broken line is still found. Only what comes after that line is cut off
    // from the section.
    QTest::newRow("unclosed header ends the section") << QByteArray("[S]\nj=1\n[S\nk=2\n") << QByteArray("S") << QByteArray("j") << QByteArray("1");
    QTest::newRow("section after unclosed header") << QByteArray("[T\nk=1\n[S]\nk=2\n") << QByteArray("S") << QByteArray("k") << QByteArray("2");
    QTest::newRow("unclosed header at the end") << QByteArray("[S]\nk=v\n[Settings") << QByteArray("S") << QByteArray("k") << QByteArray("v");
    // The name ends at the bracket, and the rest of the header line is ignored.
    QTest::newRow("text after the bracket") << QByteArray("[S]x\nk=v\n") << QByteArray("S") << QByteArray("k") << QByteArray("v");
    // A UTF-8 byte order mark is no part of the first line; elsewhere it is.
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF[S]\nk=v\n") << QByteArray("S") << QByteArray("k") << QByteArray("v");
    // Skipping the three bytes of the mark must not disturb the pairing of CR and LF on the same
    // line.
    QTest::newRow("byte order mark, CRLF") << QByteArray("\xEF\xBB\xBF[S]\r\nk=v\r\n") << QByteArray("S") << QByteArray("k") << QByteArray("v");
    QTest::newRow("byte order mark, blank first") << QByteArray("\xEF\xBB\xBF  \n[S]\nk=v\n") << QByteArray("S") << QByteArray("k") << QByteArray("v");
    QTest::newRow("byte order mark alone") << QByteArray("\xEF\xBB\xBF") << QByteArray("S") << QByteArray("k") << QByteArray("DEF");
    // Two of the three bytes are ordinary content. The line then does not start with "[", so it
    // opens no section.
    QTest::newRow("part of a mark") << QByteArray("\xEF\xBB[S]\nk=v\n") << QByteArray("S") << QByteArray("k") << QByteArray("DEF");
    QTest::newRow("mark on a later line") << QByteArray("\n\xEF\xBB\xBF[S]\nk=v\n") << QByteArray("S") << QByteArray("k") << QByteArray("DEF");
    // One mark is skipped at most. The second stays in front of the bracket and keeps the line
    // from being a header.
    QTest::newRow("two marks") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[S]\nk=v\n") << QByteArray("S") << QByteArray("k") << QByteArray("DEF");
    // An overlong value is cut to its first 2047 bytes; it is neither refused nor replaced by the
    // default.
    QTest::newRow("cut at 2047") << QByteArray("[S]\nk=" + long3000 + "\n") << QByteArray("S") << QByteArray("k") << long3000.left(2047);
    // The exact limit, with no line end either: a cut at 2046, or one that needs a line end to
    // finish the value, would show here.
    QTest::newRow("2047 kept whole") << QByteArray("[S]\nk=" + long3000.left(2047)) << QByteArray("S") << QByteArray("k") << long3000.left(2047);
    // Values and names are bytes, not decoded text: a single-byte u umlaut and a two-byte UTF-8 e
    // acute come back side by side unchanged.
    QTest::newRow("high bytes") << QByteArray("[S\xe4]\nk=M\xfcller \xc3\xa9\n") << QByteArray("S\xe4") << QByteArray("k") << QByteArray("M\xfcller \xc3\xa9");
    // In Latin-1 these two bytes are capital and small a umlaut, yet they are different keys.
    // Ignoring case stops short of bytes above 127.
    QTest::newRow("high bytes ignore no case") << QByteArray("[S]\n\xc4=v\n") << QByteArray("S") << QByteArray("\xe4") << QByteArray("DEF");
    // The value does not end at a NUL, so lengths must be carried along rather than found by C
    // string functions.
    QTest::newRow("NUL in value") << Bytes("[S]\nk=a\0b\n") << QByteArray("S") << QByteArray("k") << Bytes("a\0b");
    QTest::newRow("empty file") << QByteArray() << QByteArray("S") << QByteArray("k") << QByteArray("DEF");
}

// Goes through a real file rather than a parser call, so opening, buffering and parsing are tested
// as one.
void TstIniProfile::readString()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, expected);

    testfiles::Put(path(), content);
    QCOMPARE(TIniFile(path()).ReadString(section, key, "DEF"), expected);
}

// Reads never report a failure here: with no file, no folder or a folder in the file's place, the
// caller gets the default back.
void TstIniProfile::readWithoutUsableFile()
{
    QCOMPARE(TIniFile(path()).ReadString("S", "k", "DEF"), QByteArray("DEF"));
    QCOMPARE(TIniFile(FDir->filePath("no/such/folder/x.ini")).ReadInteger("S", "k", 7), 7);
    // A folder where the file should be.
    QVERIFY(QDir(FDir->path()).mkdir("KORVALRC.INI"));
    QCOMPARE(TIniFile(path()).ReadString("S", "k", "DEF"), QByteArray("DEF"));
}

// Four files in turn at the same path, read through one TIniFile. Since that object gives the new
// content after each change, it must not hold on to what it read earlier.
void TstIniProfile::readLargeFile()
{
    // Far larger than any read buffer: lines of every length with all three
    // line ends, some longer than the buffer, so lines, headers and CRLF pairs
    // fall across the buffer's edges.
    const QByteArray ends[] = {"\n", "\r\n", "\r"};
    QByteArray file;
    QList<QByteArray> values;
    for (int i = 0; i < 2000; ++i) {
        // The number tells values apart and the filler varies the length: i = 10 gives "v10" and
        // 59 times 'k', as 370 % 311 is 59. As 37 and 311 share no factor, every filler length
        // from 0 to 310 occurs.
        QByteArray value = "v" + QByteArray::number(i) + QByteArray((i * 37) % 311, char('a' + i % 26));
        // True for i = 7, 507, 1007 and 1507, whose values are a little over 100000 bytes long.
        if (i % 500 == 7)
            value = QByteArray(100000 + i, 'L');
        values << value;
        // The three lines of a record use the three line ends in turn, starting one further in the
        // next record: LF, CRLF, CR for i = 0, then CRLF, CR, LF.
        file += "[S" + QByteArray::number(i) + "]" + ends[i % 3];
        // A comment full of "=" in front of the key: if a buffer edge made the reader lose track
        // of the line's start, the rest could pass for a key line.
        file += ";" + QByteArray(i % 53, '=') + ends[(i + 1) % 3];
        file += "key = " + value + ends[(i + 2) % 3];
    }
    testfiles::Put(path(), file);

    const TIniFile ini(path());
    for (int i = 0; i < 2000; ++i) {
        // A sample keeps the number of file reads down: one section in 13, and the overlong values
        // whatever their number.
        if (i % 13 != 0 && i % 500 != 7)
            continue;
        const QByteArray expected = values[i].left(2047);
        QCOMPARE(ini.ReadString("S" + QByteArray::number(i), "KEY", "DEF"), expected);
    }
    // The sections end at S1999, so this search has to run through the whole file and find
    // nothing.
    QCOMPARE(ini.ReadString("S2000", "key", "DEF"), QByteArray("DEF"));

    // One pass finds them all the same, headers and keys across the edges.
    QList<QByteArray> chosen;
    // Small "s" here against "S" in the file, so the snapshot also has to match names without
    // regard to case.
    for (int i = 0; i < 2000; i += 13)
        chosen << "s" + QByteArray::number(i);
    // 507 is 13 * 39, so "s507" is already in the list and "S507" repeats it in another case.
    // S2000 is asked for though the file lacks it.
    chosen << "S507" << "S2000";
    const TIniSnapshot snapshot(path(), chosen);
    for (const QByteArray &section : chosen) {
        // The number after the letter is the index into values. For S2000 it lies one past the
        // end, hence the test before values[i] is used.
        const int i = section.mid(1).toInt();
        QCOMPARE(snapshot.ReadString(section, "KEY", "DEF"), i < 2000 ? values[i].left(2047) : QByteArray("DEF"));
    }

    // A read and a write see the same part of a very long line: a section
    // behind more blanks than that part holds is found by neither, and the
    // write adds one that the read then finds.
    QByteArray behindBlanks = QByteArray(40000, '\n') + QByteArray(30000, ' ') + "[S]\nk=1\n";
    // The 40000 empty lines push the long line well into the file; the 30000 blanks then put "[S]"
    // beyond the part of that line which is looked at.
    testfiles::Put(path(), behindBlanks);
    QCOMPARE(ini.ReadString("S", "k", "DEF"), QByteArray("DEF"));
    ini.WriteString("S", "k", "2");
    QCOMPARE(ini.ReadString("S", "k", "DEF"), QByteArray("2"));
    // The write added its section at the end and left the old bytes alone. Had it found the hidden
    // section, the 1 in there would have changed instead.
    QVERIFY(testfiles::Read(path()).startsWith(behindBlanks));

    // One line of megabytes, with no line end for the whole of it: the read
    // gives the value's start and finds what follows the line.
    testfiles::Put(path(), "[Settings]\nPipename=" + QByteArray(3 * 1024 * 1024, 'p') + "\r\nSound=0\n[Other]\n"
                        + QByteArray(2 * 1024 * 1024, '#') + "\rx=1");
    // The value is cut as usual although its line runs for 3 MiB. The two reads below show that
    // the reader skips the rest of such a line and picks up again at the right place, after a CRLF
    // and after a lone CR.
    QCOMPARE(ini.ReadString("Settings", "Pipename", "DEF"), QByteArray(2047, 'p'));
    QCOMPARE(ini.ReadInteger("Settings", "Sound", 7), 0);
    QCOMPARE(ini.ReadInteger("Other", "x", 7), 1);
}

// Text is taken whole or not at all: leftovers, missing digits or a number outside the int range
// give the default, never a part or a wrapped value.
void TstIniProfile::readInteger_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("expected");

    // Must equal the default that readInteger() passes, or the rows for refused text would fail.
    const int def = -99;
    QTest::newRow("decimal") << QByteArray("1000") << 1000;
    // 1 * 256 + 15 * 16 + 4 = 500. "$" means the same as "0x".
    QTest::newRow("0x") << QByteArray("0x1F4") << 500;
    QTest::newRow("0X lower digits") << QByteArray("0X1f4") << 500;
    QTest::newRow("dollar") << QByteArray("$1F4") << 500;
    // Without the quotes the blanks would be trimmed before the number is looked at. Here they
    // reach the conversion, which has to skip them itself.
    QTest::newRow("leading blanks in quotes") << QByteArray("\"  42\"") << 42;
    QTest::newRow("minus") << QByteArray("-7") << -7;
    QTest::newRow("plus") << QByteArray("+7") << 7;
    QTest::newRow("zero") << QByteArray("0") << 0;
    QTest::newRow("max") << QByteArray("2147483647") << 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int, so negating it would not be
    // an int expression.
    QTest::newRow("min") << QByteArray("-2147483648") << int(-2147483647 - 1);
    QTest::newRow("hex max") << QByteArray("0x7FFFFFFF") << 2147483647;
    QTest::newRow("0x alone") << QByteArray("0x") << def;
    QTest::newRow("dollar alone") << QByteArray("$") << def;
    QTest::newRow("sign alone") << QByteArray("-") << def;
    QTest::newRow("letters") << QByteArray("abc") << def;
    QTest::newRow("empty") << QByteArray("") << def;
    QTest::newRow("trailing junk") << QByteArray("12abc") << def;
    QTest::newRow("inner blank") << QByteArray("1 2") << def;
    QTest::newRow("too big") << QByteArray("2147483648") << def;
    QTest::newRow("too small") << QByteArray("-2147483649") << def;
    // This is 2147483648, one more than an int holds. It must not come back as the negative number
    // with the same bits.
    QTest::newRow("hex too big") << QByteArray("0x80000000") << def;
    // A sign may stand in front of a number but not between prefix and digits, where a common
    // string conversion would accept it.
    QTest::newRow("sign after 0x") << QByteArray("0x-5") << def;
    QTest::newRow("blank after 0x") << QByteArray("0x 5") << def;
    QTest::newRow("hex digits without prefix") << QByteArray("1F4") << def;
}

void TstIniProfile::readInteger()
{
    QFETCH(QByteArray, text);
    QFETCH(int, expected);

    testfiles::Put(path(), "[S]\nk=" + text + "\n");
    QCOMPARE(TIniFile(path()).ReadInteger("S", "k", -99), expected);
}

// Where the text is a number, the default is the opposite of the expected result, so a read that
// ignored the file would fail. Where it is not, the default has to come through.
void TstIniProfile::readBool_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("def");
    QTest::addColumn<bool>("expected");

    QTest::newRow("1") << QByteArray("[S]\nk=1\n") << false << true;
    QTest::newRow("2 is on") << QByteArray("[S]\nk=2\n") << false << true;
    QTest::newRow("-1 is on") << QByteArray("[S]\nk=-1\n") << false << true;
    QTest::newRow("0 is off") << QByteArray("[S]\nk=0\n") << true << false;
    QTest::newRow("letters keep true") << QByteArray("[S]\nk=yes\n") << true << true;
    QTest::newRow("letters keep false") << QByteArray("[S]\nk=yes\n") << false << false;
    QTest::newRow("missing keeps true") << QByteArray("[S]\n") << true << true;
}

void TstIniProfile::readBool()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, def);
    QFETCH(bool, expected);

    testfiles::Put(path(), content);
    QCOMPARE(TIniFile(path()).ReadBool("S", "k", def), expected);
}

// "after" is the whole file, so any byte changed beside the intended one makes the row fail. Each
// case also has to read back, which writeKeepsOtherBytes() checks last.
void TstIniProfile::writeKeepsOtherBytes_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("after");

    // Hand-written: comments, CRLF, unknown sections and keys, odd spacing.
    const QByteArray crlf =
        "; KORVAL settings\r\n"
        "[LastUser]\r\n"
        "LastUser=alice\r\n"
        "\r\n"
        "[Settings]\r\n"
        "; pipe of the server\r\n"
        "  Pipename = \\pipe\\old\r\n"
        "Unknown=keep me\r\n"
        "\r\n"
        "\r\n"
        "[Other]\r\n"
        "x=\"quoted\"\r\n";

    // Only the value is exchanged: the indent, the blanks around "=" and the line end stay.
    QByteArray replaced = crlf;
    replaced.replace("  Pipename = \\pipe\\old\r\n", "  Pipename = \\pipe\\new\r\n");
    QTest::newRow("change existing key") << crlf << QByteArray("Settings") << QByteArray("Pipename") << QByteArray("\\pipe\\new") << replaced;
    // The same result as above: the file keeps its own spelling of section and key, whatever case
    // the caller used.
    QTest::newRow("key matched without case") << crlf << QByteArray("SETTINGS") << QByteArray("PIPENAME") << QByteArray("\\pipe\\new") << replaced;

    // The new line goes right after the last line with content in the section, ahead of the two
    // blank lines that set off [Other]. It takes over the file's CRLF.
    QByteArray newKey = crlf;
    newKey.replace("Unknown=keep me\r\n", "Unknown=keep me\r\nSound=1\r\n");
    QTest::newRow("new key at end of section") << crlf << QByteArray("Settings") << QByteArray("Sound") << QByteArray("1") << newKey;

    QByteArray lastSection = crlf + "y=2\r\n";
    QTest::newRow("new key in last section") << crlf << QByteArray("Other") << QByteArray("y") << QByteArray("2") << lastSection;

    // A new section is set off by a blank line. The next row has one at the end already and must
    // not get a second.
    QByteArray newSection = crlf + "\r\n[TMainForm]\r\nFlags=0\r\n";
    QTest::newRow("new section at end") << crlf << QByteArray("TMainForm") << QByteArray("Flags") << QByteArray("0") << newSection;

    QTest::newRow("new section after blank line")
        << QByteArray("[A]\na=1\n\n") << QByteArray("B") << QByteArray("b") << QByteArray("2")
        << QByteArray("[A]\na=1\n\n[B]\nb=2\n");
    // The open last line is ended first, then comes the blank line, then the section. Otherwise
    // the header would be glued to a=1.
    QTest::newRow("new section, no last line end")
        << QByteArray("[A]\na=1") << QByteArray("B") << QByteArray("b") << QByteArray("2")
        << QByteArray("[A]\na=1\n\n[B]\nb=2\n");
    QTest::newRow("new key, no last line end")
        << QByteArray("[A]\na=1") << QByteArray("A") << QByteArray("b") << QByteArray("2")
        << QByteArray("[A]\na=1\nb=2\n");
    // The header needs a line end before a key can follow. CRLF is taken from the line above,
    // since the header has none of its own.
    QTest::newRow("new key under bare header at end")
        << QByteArray("x=0\r\n[A]") << QByteArray("A") << QByteArray("b") << QByteArray("2")
        << QByteArray("x=0\r\n[A]\r\nb=2\r\n");
    // Replacing a value adds no line end that was not there, unlike adding a line.
    QTest::newRow("change last key without line end")
        << QByteArray("[A]\r\na=1") << QByteArray("A") << QByteArray("a") << QByteArray("22")
        << QByteArray("[A]\r\na=22");
    // CR alone is accepted in reading but not copied in writing, so the file ends up with both
    // kinds.
    QTest::newRow("lone CR file gets LF")
        << QByteArray("[A]\ra=1\r") << QByteArray("A") << QByteArray("b") << QByteArray("2")
        << QByteArray("[A]\ra=1\rb=2\n");
    // The old quotes belong to the old value and go with it; the new one needs none.
    QTest::newRow("quoted value replaced")
        << QByteArray("[A]\na=\"old\"\nb=1\n") << QByteArray("A") << QByteArray("a") << QByteArray("new")
        << QByteArray("[A]\na=new\nb=1\n");
    QTest::newRow("empty value written")
        << QByteArray("[A]\na=old\n") << QByteArray("A") << QByteArray("a") << QByteArray("")
        << QByteArray("[A]\na=\n");
    QTest::newRow("commented key is not the key")
        << QByteArray("[A]\n;a=old\n") << QByteArray("A") << QByteArray("a") << QByteArray("new")
        << QByteArray("[A]\n;a=old\na=new\n");
    // The key goes into the first [A], although the later [a] already has one of that name. Reads
    // look at the first section only, so a change further down would not be seen.
    QTest::newRow("first of duplicate sections")
        << QByteArray("[A]\nx=1\n\n[B]\n[a]\nb=2\n") << QByteArray("A") << QByteArray("b") << QByteArray("3")
        << QByteArray("[A]\nx=1\nb=3\n\n[B]\n[a]\nb=2\n");
    // With no line to copy from, the platform's line end is used. No blank line comes before the
    // first section.
    QTest::newRow("empty file")
        << QByteArray() << QByteArray("A") << QByteArray("a") << QByteArray("1")
        << Native("[A]\na=1\n");

    // The byte order mark stays in front.
    const QByteArray bom = "\xEF\xBB\xBF";
    QTest::newRow("mark kept, key changed")
        << bom + "[A]\r\na=1\r\n" << QByteArray("A") << QByteArray("a") << QByteArray("2")
        << bom + "[A]\r\na=2\r\n";
    QTest::newRow("mark kept, key added")
        << bom + "[A]\na=1\n[B]\n" << QByteArray("A") << QByteArray("b") << QByteArray("2")
        << bom + "[A]\na=1\nb=2\n[B]\n";
    QTest::newRow("mark kept, section added")
        << bom + "[A]\na=1\n" << QByteArray("B") << QByteArray("b") << QByteArray("2")
        << bom + "[A]\na=1\n\n[B]\nb=2\n";
    // A file with only the mark counts as empty: no blank line between the mark and the header.
    QTest::newRow("mark alone")
        << bom << QByteArray("A") << QByteArray("a") << QByteArray("1")
        << bom + Native("[A]\na=1\n");

    // Keys after a header without "]" belong to no section: a write leaves
    // them, and the line itself, as they are.
    QTest::newRow("new key before unclosed header")
        << QByteArray("[A]\na=1\n[B\nb=1\n") << QByteArray("A") << QByteArray("b") << QByteArray("2")
        << QByteArray("[A]\na=1\nb=2\n[B\nb=1\n");
    // The broken header is not repaired. A whole section is added at the end, where a read finds
    // it.
    QTest::newRow("unclosed header is not the section")
        << QByteArray("[A\na=1\n") << QByteArray("A") << QByteArray("a") << QByteArray("2")
        << QByteArray("[A\na=1\n\n[A]\na=2\n");
    // The a=1 under the broken header is left alone, and the key is added to the whole [A]
    // instead.
    QTest::newRow("whole header after unclosed one")
        << QByteArray("[A\na=1\n[A]\nx=0\n") << QByteArray("A") << QByteArray("a") << QByteArray("2")
        << QByteArray("[A\na=1\n[A]\nx=0\na=2\n");
}

void TstIniProfile::writeKeepsOtherBytes()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, after);

    testfiles::Put(path(), before);
    const TIniFile ini(path());
    ini.WriteString(section, key, value);
    QCOMPARE(testfiles::Read(path()), after);
    QCOMPARE(ini.ReadString(section, key, "DEF"), value);
}

// Sections and keys appear in the order in which they were first written. The second write of
// Intervall changes its line in place, from -250 to 250, even though another section has been
// added since.
void TstIniProfile::writeCreatesMissingFile()
{
    const TIniFile ini(path());
    ini.WriteString("Settings", "Pipename", "\\pipe\\x");
    ini.WriteInteger("Settings", "Intervall", -250);
    ini.WriteBool("Settings", "Sound", false);
    ini.WriteString("LastUser", "LastUser", "bob");
    ini.WriteInteger("Settings", "Intervall", 250);

    QCOMPARE(testfiles::Read(path()), Native("[Settings]\nPipename=\\pipe\\x\nIntervall=250\nSound=0\n"
                                       "\n[LastUser]\nLastUser=bob\n"));
}

void TstIniProfile::writeCreatesMissingFolders()
{
    // A per-user settings folder that does not exist yet.
    const QString nested = FDir->filePath(QStringLiteral("config/korval/KORVALRC.INI"));
    // Two folder levels are missing, and the write has to make both. The read below uses a new
    // object, so the value can come only from the disk.
    TIniFile(nested).WriteString("LastUser", "LastUser", "bob");
    QCOMPARE(TIniFile(nested).ReadString("LastUser", "LastUser", "-"), QByteArray("bob"));
}

void TstIniProfile::writeHighBytesReadBack()
{
    // Not valid UTF-8 as a whole, so a detour through decoded text would alter it.
    const QByteArray name = "M\xfcller \xc3\xa4\xff\x80";
    const TIniFile ini(path());
    ini.WriteString("LastUser", "LastUser", name);
    QCOMPARE(ini.ReadString("LastUser", "LastUser", ""), name);
    QVERIFY(testfiles::Read(path()).contains("LastUser=" + name + NewLineEnd));
}

// "line" shows when a write adds quotes: where a read would otherwise trim blanks or strip a pair
// of quotes. Other values are written bare, so the file stays easy to edit by hand.
void TstIniProfile::writtenValueReadsBack_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("plain") << QByteArray("/run/line.sock") << QByteArray("Pipename=/run/line.sock");
    // A null QByteArray is written like an empty one: the key is there with nothing after "=".
    QTest::newRow("empty") << QByteArray() << QByteArray("Pipename=");
    QTest::newRow("blanks around") << QByteArray(" /run/line.sock ") << QByteArray("Pipename=\" /run/line.sock \"");
    QTest::newRow("tab in front") << QByteArray("\tx") << QByteArray("Pipename=\"\tx\"");
    // Written bare, "x" would lose its own quotes in reading. The extra pair is the one that gets
    // stripped.
    QTest::newRow("own quotes") << QByteArray("\"x\"") << QByteArray("Pipename=\"\"x\"\"");
    QTest::newRow("single quotes") << QByteArray("'x'") << QByteArray("Pipename=\"'x'\"");
    // The first and last characters do not match, so a read strips nothing and no protection is
    // needed.
    QTest::newRow("one quote") << QByteArray("\"x") << QByteArray("Pipename=\"x");
    QTest::newRow("blank inside") << QByteArray("a b") << QByteArray("Pipename=a b");
}

void TstIniProfile::writtenValueReadsBack()
{
    QFETCH(QByteArray, value);
    const TIniFile ini(path());
    ini.WriteString("Settings", "Pipename", value);
    QCOMPARE(ini.ReadString("Settings", "Pipename", "DEF"), value);
    QFETCH(QByteArray, line);
    QVERIFY(testfiles::Read(path()).contains(line + NewLineEnd));
    // Rewriting over the quoted form works the same.
    ini.WriteString("Settings", "Pipename", value);
    QCOMPARE(ini.ReadString("Settings", "Pipename", "DEF"), value);
}

void TstIniProfile::writeKeepsPermissions()
{
    testfiles::Put(path(), "[A]\na=1\n");
    // Owner may read and write, group may read, others nothing. A write that puts a new file in
    // place of the old one has to carry this over.
    const QFileDevice::Permissions perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    QVERIFY(QFile::setPermissions(path(), perms));
    TIniFile(path()).WriteString("A", "a", "2");
    // On Unix Qt also reports what the current user may do, in the User flags. They are masked out
    // because setPermissions was given only Owner and Group flags.
    QCOMPARE(QFile::permissions(path()) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser), perms);
}

// Text that would not come back as the same section, key and value is refused with an exception,
// not escaped or shortened.
void TstIniProfile::writeRefusesLineBreaks_data()
{
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");

    // Written as it is, this would end the line after x and add a [Settings] header with a
    // Pipename of its own.
    QTest::newRow("LF in value") << QByteArray("A") << QByteArray("a") << QByteArray("x\n[Settings]\nPipename=evil");
    QTest::newRow("CR in value") << QByteArray("A") << QByteArray("a") << QByteArray("x\ry");
    QTest::newRow("CRLF at value end") << QByteArray("A") << QByteArray("a") << QByteArray("x\r\n");
    QTest::newRow("LF in key") << QByteArray("A") << QByteArray("a\nb") << QByteArray("1");
    // The line would be a=b=1, which reads as key a with the value b=1.
    QTest::newRow("equals in key") << QByteArray("A") << QByteArray("a=b") << QByteArray("1");
    QTest::newRow("LF in section") << QByteArray("A\nB") << QByteArray("a") << QByteArray("1");
    // The header would be [A]x], and a read takes the name up to the first bracket, which is A.
    QTest::newRow("bracket in section") << QByteArray("A]x") << QByteArray("a") << QByteArray("1");
    // Names a read would not find again.
    QTest::newRow("key opening a section") << QByteArray("A") << QByteArray("[T") << QByteArray("1");
    QTest::newRow("key opening a comment") << QByteArray("A") << QByteArray(";k") << QByteArray("1");
    // Reads trim blanks around names, so the line would count as key k, not as the key that was
    // asked for.
    QTest::newRow("blank before key") << QByteArray("A") << QByteArray(" k") << QByteArray("1");
    QTest::newRow("tab after key") << QByteArray("A") << QByteArray("k\t") << QByteArray("1");
    QTest::newRow("blank after section") << QByteArray("A ") << QByteArray("k") << QByteArray("1");
}

void TstIniProfile::writeRefusesLineBreaks()
{
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);

    // Key a exists already, so the rows with a bad value test the replacing of a line and those
    // with a bad key the adding of one.
    const QByteArray before = "[A]\na=old\n";
    testfiles::Put(path(), before);
    QVERIFY_THROWS_EXCEPTION(TIniWriteError, TIniFile(path()).WriteString(section, key, value));
    QCOMPARE(testfiles::Read(path()), before);
}

// The folder stays writable, and on Unix that is enough to replace a file by renaming. The refusal
// therefore has to come from the file's own permissions.
void TstIniProfile::writeToReadOnlyFileFails()
{
    const QByteArray before = "[Settings]\r\nSound=1\r\n";
    testfiles::Put(path(), before);
    QVERIFY(QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));

    try {
        TIniFile(path()).WriteBool("Settings", "Sound", false);
        QFAIL("a read-only file was written");
    } catch (const TIniWriteError &e) {
        // The message has to name the file by its full path, so a user can tell which one could
        // not be written.
        QVERIFY2(QString::fromUtf8(e.what()).contains(QFileInfo(path()).absoluteFilePath()), e.what());
    }
    QCOMPARE(testfiles::Read(path()), before);
    // Hidden is in the filter so that a leftover whose name starts with a dot would be counted
    // too.
    QCOMPARE(QDir(FDir->path()).entryList(QDir::Files | QDir::Hidden).size(), 1); // no temporary left behind
}

void TstIniProfile::writeBelowRegularFileFails()
{
    const QString plain = FDir->filePath("plain");
    testfiles::Put(plain, "not a folder");
    // "plain" is a file, so the folder this path needs cannot be made. The write has to report
    // that and leave "plain" alone.
    const QString target = plain + "/KORVALRC.INI";

    try {
        TIniFile(target).WriteString("A", "a", "1");
        QFAIL("a file below a regular file was written");
    } catch (const TIniWriteError &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(target), e.what());
    }
    QCOMPARE(testfiles::Read(plain), QByteArray("not a folder"));
}

void TstIniProfile::writeIntoReadOnlyFolderFails()
{
    // Permissions do not hold root back, so the write would succeed and the test could not show
    // anything.
    if (::geteuid() == 0)
        QSKIP("root writes into any folder");

    const QByteArray before = "[A]\na=1\n";
    testfiles::Put(path(), before);
    // Reading and entering are allowed, creating files is not. The settings file itself keeps its
    // permissions.
    QVERIFY(QFile::setPermissions(FDir->path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                                    | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther));
    // The outcome is only noted inside the try block. A failed check returns from the function at
    // once, which would leave the folder read-only.
    bool thrown = false;
    QString text;
    try {
        TIniFile(path()).WriteString("A", "a", "2");
    } catch (const TIniWriteError &e) {
        thrown = true;
        text = QString::fromUtf8(e.what());
    }
    // Has to come before the other checks: QTemporaryDir cannot delete the file from a folder
    // without write permission.
    QVERIFY(QFile::setPermissions(FDir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    QVERIFY(thrown);
    QVERIFY2(text.contains(path()), qPrintable(text));
    QCOMPARE(testfiles::Read(path()), before);
}

// Runs ten starting files against two entry lists, plus two rows with nothing to write.
void TstIniProfile::writeStringsIsEachInTurn_data()
{
    QTest::addColumn<QByteArray>("before"); // null: no file
    QTest::addColumn<QList<TIniEntry>>("entries");

    // Changed keys, new keys in a present section, and a new section that a
    // later entry adds to; names in another case, and one key twice.
    const QList<TIniEntry> mixed = {
        {"A", "a", "1"},          {"B", "new", "2"}, {"C", "c1", " blanks "}, {"C", "c2", "3"},
        {"a", "A", "4"},          {"A", "b", "5"},   {"Other", "x", "\"x\""},
    };
    // Nine entries for one section, with brackets and commas in names and values: a whole block of
    // keys stored at once.
    const QList<TIniEntry> placement = {
        {"TMainForm", "FormVersion", "0"}, {"TMainForm", "Flags", "0"},     {"TMainForm", "ShowCmd", "1"},
        {"TMainForm", "PixelsPerInch", "96"}, {"TMainForm", "MinMaxPos(1920x1080)", "-1,-1,-1,-1"},
        {"TMainForm", "MinMaxPos", "-1,-1,-1,-1"}, {"TMainForm", "NormPos(1920x1080)", "1,2,3,4"},
        {"TMainForm", "NormPos", "1,2,3,4"}, {"TMainForm", "Visible", "1"},
    };
    // QByteArray() is null and stands for no file; QByteArray("") is empty but not null and makes
    // an empty one.
    const QList<QPair<const char *, QByteArray>> files = {
        {"no file", QByteArray()},
        {"empty", QByteArray("")},
        {"LF", QByteArray("; mine\n[A]\na=old\n\n[Other]\nx=0\n")},
        {"CRLF", QByteArray("[A]\r\na = old \r\n\r\n[B]\r\nb=1\r\n\r\n\r\n[TMainForm]\r\nNormPos=9,9,9,9\r\n")},
        {"missing section", QByteArray("[Z]\nz=1\n")},
        {"missing key", QByteArray("[A]\nzz=1\n[B]\n[C]\nc9=9\n")},
        {"last line without line end", QByteArray("[A]\na=old")},
        {"bare header at the end", QByteArray("x=0\r\n[C]")},
        {"lone CR", QByteArray("[A]\ra=1\r[B]\r")},
        {"duplicate sections", QByteArray("[A]\nq=1\n\n[a]\na=2\n[C]\n[c]\nc1=3\n[TMAINFORM]\n[TMainForm]\nFlags=7\n")},
    };
    for (const auto &[name, before] : files) {
        QTest::addRow("%s, mixed", name) << before << mixed;
        QTest::addRow("%s, placement", name) << before << placement;
    }
    QTest::newRow("no entries") << QByteArray("[A]\na=1\n") << QList<TIniEntry>();
    // With nothing to write, no file may be made.
    QTest::newRow("no entries, no file") << QByteArray() << QList<TIniEntry>();
}

// The expected result is not spelt out but produced by WriteString, one call per entry on a second
// copy. WriteStrings has to give the same bytes with a single replacement of the file.
void TstIniProfile::writeStringsIsEachInTurn()
{
    QFETCH(QByteArray, before);
    QFETCH(QList<TIniEntry>, entries);

    const QString oneByOne = FDir->filePath(QStringLiteral("one-by-one/KORVALRC.INI"));
    QVERIFY(QDir(FDir->path()).mkdir(QStringLiteral("one-by-one")));
    // isNull, not isEmpty: the "empty" row does need its file.
    if (!before.isNull()) {
        testfiles::Put(path(), before);
        testfiles::Put(oneByOne, before);
    }
    for (const TIniEntry &e : entries)
        TIniFile(oneByOne).WriteString(e.Section, e.Key, e.Value);

    // Set up only after the starting content is in place, just ahead of the write that is to be
    // counted.
    testfiles::TReplacements replacements(path());
    const TIniFile ini(path());
    ini.WriteStrings(entries);
    // Seven or nine entries cost one replacement, so nobody reading the file meanwhile sees some
    // of them without the others. No entries cost none.
    QCOMPARE(replacements.Count(), entries.isEmpty() ? 0 : 1);
    QCOMPARE(QFileInfo::exists(path()), !before.isNull() || !entries.isEmpty());
    QCOMPARE(testfiles::Read(path()), testfiles::Read(oneByOne));
    // The last entry of a key is what reads give.
    for (const TIniEntry &e : entries) {
        // Going through the list to its end leaves the last match: for A/a the mixed list has "1"
        // and later "4" under a/A, so reads of either spelling give "4".
        QByteArray last;
        for (const TIniEntry &f : entries) {
            if (e.Section.toLower() == f.Section.toLower() && e.Key.toLower() == f.Key.toLower())
                last = f.Value;
        }
        QCOMPARE(ini.ReadString(e.Section, e.Key, "DEF"), last);
    }
}

// "fault" says what is wrong with the target. When it is empty, the target is fine and one of the
// entries is at fault.
void TstIniProfile::writeStringsFailureWritesNothing_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QList<TIniEntry>>("entries");

    const QList<TIniEntry> good = {{"A", "a", "2"}, {"B", "b", "3"}};
    QTest::newRow("read-only file") << QStringLiteral("read-only") << good;
    QTest::newRow("a folder in its place") << QStringLiteral("folder") << good;
    // The two good entries come first, so a write that stored entries as it went would have
    // changed the file before it met the bad one.
    QTest::newRow("last entry refused") << QString() << (good + QList<TIniEntry>{{"C", "c", "x\ny"}});
    QTest::newRow("middle entry refused") << QString() << QList<TIniEntry>{{"A", "a", "2"}, {"B", "b=", "3"}, {"C", "c", "4"}};
}

void TstIniProfile::writeStringsFailureWritesNothing()
{
    QFETCH(QString, fault);
    QFETCH(QList<TIniEntry>, entries);

    const QByteArray before = "[A]\na=1\n";
    QString target = path();
    // The folder takes the file's place, so there is no content to set up here and none to compare
    // at the end.
    if (fault == QLatin1String("folder")) {
        target = FDir->filePath(QStringLiteral("folder"));
        QVERIFY(QDir(FDir->path()).mkdir(QStringLiteral("folder")));
    } else {
        testfiles::Put(target, before);
    }
    if (fault == QLatin1String("read-only"))
        QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::ReadGroup));

    testfiles::TReplacements replacements(target);
    try {
        TIniFile(target).WriteStrings(entries);
        QFAIL("the write did not fail");
    } catch (const TIniWriteError &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(QFileInfo(target).absoluteFilePath()), e.what());
    }
    // Counting replacements also catches a write that changed the file and then put the old bytes
    // back.
    QCOMPARE(replacements.Count(), 0);
    if (fault != QLatin1String("folder"))
        QCOMPARE(testfiles::Read(target), before);
}

void TstIniProfile::snapshotReadsAsFileReads_data()
{
    readString_data();
}

void TstIniProfile::snapshotReadsAsFileReads()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, expected);

    testfiles::Put(path(), content);
    // Alone, and among other sections read in the same pass.
    const TIniSnapshot alone(path(), {section});
    QCOMPARE(alone.ReadString(section, key, "DEF"), expected);
    // The section is listed twice, in two spellings, between others. Neither the repetition nor
    // the neighbours may change what is read.
    const TIniSnapshot among(path(), {"T", section.toLower(), "A", section});
    QCOMPARE(among.ReadString(section, key, "DEF"), expected);
    // True also for the rows whose file lacks the section: Holds() tells what was chosen, not what
    // was found.
    QVERIFY(among.Holds(section.toUpper()));
}

void TstIniProfile::snapshotIsOneReading()
{
    testfiles::Put(path(), "[S]\nk=1\nn=0x10\nb=0\n[T]\nt=x\n");
    // U is chosen but not yet in the file, T is in the file but not chosen. The checks below need
    // both cases.
    TIniSnapshot snapshot(path(), {"S", "U"});

    // Later changes to the file are not seen.
    testfiles::Put(path(), "[S]\nk=2\nnew=3\n[U]\nu=4\n");
    QCOMPARE(snapshot.ReadString("s", "K", "DEF"), QByteArray("1"));
    QCOMPARE(snapshot.ReadInteger("S", "n", -1), 16);
    QCOMPARE(snapshot.ReadBool("S", "b", true), false);
    QCOMPARE(snapshot.ReadString("S", "new", "DEF"), QByteArray("DEF"));
    // U was missing when the snapshot was taken, so it stays empty although the file has it by
    // now.
    QCOMPARE(snapshot.ReadString("U", "u", "DEF"), QByteArray("DEF"));
    // A section not chosen is not kept.
    QVERIFY(!snapshot.Holds("T"));
    QCOMPARE(snapshot.ReadString("T", "t", "DEF"), QByteArray("DEF"));

    // What a write stores, as a read of the file would give it back.
    snapshot.Put("S", "K", "5");
    // Put() cuts at 2047 bytes like a read, so a snapshot kept up to date agrees with one taken
    // afresh.
    snapshot.Put("U", "long", QByteArray(3000, 'v'));
    // Put() does not widen the choice: T was not asked for, so the value is dropped and the read
    // below gives the default.
    snapshot.Put("T", "t", "y");
    QCOMPARE(snapshot.ReadString("S", "k", "DEF"), QByteArray("5"));
    QCOMPARE(snapshot.ReadString("u", "LONG", "DEF"), QByteArray(2047, 'v'));
    QCOMPARE(snapshot.ReadString("T", "t", "DEF"), QByteArray("DEF"));

    // Nothing to read: defaults, and no wait on what is no regular file.
    QCOMPARE(TIniSnapshot(FDir->filePath("none"), {"S"}).ReadInteger("S", "k", 7), 7);
    // Opening a FIFO for reading normally blocks until something opens it for writing, which
    // nothing does here. A snapshot that did so would hang the test.
    QCOMPARE(::mkfifo(QFile::encodeName(FDir->filePath("fifo")).constData(), 0600), 0);
    QCOMPARE(TIniSnapshot(FDir->filePath("fifo"), {"S"}).ReadString("S", "k", "DEF"), QByteArray("DEF"));
}

// A file that is mostly not INI text must neither break a read nor lose a byte in a write, with a
// real section behind the noise and without one.
void TstIniProfile::binaryGarbageSurvives()
{
    // Random bytes, NULs, stray brackets and lone CRs in front of a real section.
    QByteArray garbage(4 * 1024 * 1024, '\0');
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    QRandomGenerator rng(20240511);
    for (char &c : garbage)
        c = char(rng.bounded(256));
    // Every 997th byte becomes one of six that matter to a parser. The literal's closing NUL is a
    // seventh, out of reach for bounded(6), which gives 0 to 5.
    for (qsizetype i = 0; i < garbage.size(); i += 997)
        garbage[i] = "[\r\n=;\0"[rng.bounded(6)];
    // The LF in front ends whatever line the noise left open, so the header starts a line of its
    // own.
    const QByteArray before = garbage + "\n[KorvalTest]\nkey=found\n";
    testfiles::Put(path(), before);

    const TIniFile ini(path());
    QCOMPARE(ini.ReadString("KorvalTest", "key", "DEF"), QByteArray("found"));
    QCOMPARE(ini.ReadString("KorvalTest", "nokey", "DEF"), QByteArray("DEF"));

    ini.WriteString("KorvalTest", "key", "changed");
    const QByteArray after = testfiles::Read(path());
    QVERIFY(after.startsWith(garbage));
    // "changed" is two bytes longer than "found", so nothing else was added or lost.
    QCOMPARE(after.size(), before.size() + 2);
    QCOMPARE(ini.ReadString("KorvalTest", "key", "DEF"), QByteArray("changed"));

    // Nothing but garbage: every read gives the default, a write appends.
    testfiles::Put(path(), garbage);
    QCOMPARE(ini.ReadInteger("KorvalTest", "key", 5), 5);
    ini.WriteInteger("KorvalTest", "key", 6);
    QVERIFY(testfiles::Read(path()).startsWith(garbage));
    // The number can be read back although the section was added behind 4 MiB of noise, which the
    // check above found untouched.
    QCOMPARE(ini.ReadInteger("KorvalTest", "key", 5), 6);
}

// Needs no display, as the application object is the core one. The .moc file is included because
// the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TstIniProfile)
#include "tst_iniprofile.moc"
