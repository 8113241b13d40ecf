// The version record: what KORVALRemote carries, the version label's text
// for each way a record can fail, the script compiler, and broken bytes.

#include "VersionInfo.h"
#include "VersionLabel.h"
#include "VersionScript.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cstring>
#include <memory>
#include <optional>

using korval::TVersionFileStatus;

namespace {

// The label's failure texts, written out again so that a changed wording in TVersionLabel fails
// here. No translator is installed, so the source texts are what shows.
const QString NoData = QStringLiteral("< No Data Available >");
const QString NoVersionInfo = QStringLiteral("< Error retrieving version info >");
const QString NoTranslation = QStringLiteral("< Error retrieving translation info >");
const QString NoString = QStringLiteral("< Error retrieving string version info >");
const QString EmptyValue = QStringLiteral("< No Version Info >");

// The built program that carries the record; KORVAL_BIN_DIR has to name its directory.
QString Executable()
{
    return qEnvironmentVariable("KORVAL_BIN_DIR") + QStringLiteral("/KORVALRemote");
}

// The text's code units as they lie in memory, without a terminator. They equal the record's
// little-endian text on a little-endian host. The bytes are copied, so the result outlives the
// text.
QByteArray Utf16(const QString &text)
{
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

// Fragments for Script(): a string table for language 0x0407 and code page 0x04E4 (1252), and the
// translation entry that points to it.
const QByteArray GermanTable = R"(BLOCK "040704E4" { VALUE "FileVersion", "1.0.0.6" })";
const QByteArray GermanTranslation = R"(BLOCK "VarFileInfo" { VALUE "Translation", 0x0407, 0x04E4 })";

// Puts a whole script together around the given tables. Empty vars leave out the translation, and
// another head changes the resource number. The code_page line lets the fragments hold UTF-8 text,
// which the compiler refuses without it.
QByteArray Script(const QByteArray &tables, const QByteArray &vars = GermanTranslation,
                  const QByteArray &head = "1 VERSIONINFO")
{
    return "#pragma code_page(65001)\n" + head + "\nFILEVERSION 1,0,0,6\nBEGIN\n BLOCK \"StringFileInfo\"\n BEGIN\n  "
        + tables + "\n END\n " + vars + "\nEND\n";
}

// For scripts that have to compile. An error here means a broken fixture, so the whole run stops
// with the script's line instead of failing some later check.
verres::Result Compiled(const QByteArray &script)
{
    verres::Result result = verres::Compile(script.toStdString());
    if (!result.ok())
        qFatal("fixture script, line %d: %s", result.line, result.error.c_str());
    return result;
}

// The compiled script as the content of the ELF section: an 8-byte entry header stands before the
// record, and labelText_data() counts on that when it patches bytes.
QByteArray Section(const QByteArray &script)
{
    const std::vector<std::uint8_t> bytes = verres::SectionBytes(Compiled(script).resources);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// The bare record without the entry header. front() needs at least one resource, and a script
// without any does not get past Compiled().
QByteArray Record(const QByteArray &script)
{
    const std::vector<std::uint8_t> bytes = Compiled(script).resources.front().record;
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

// Where the block with this key starts (its key follows the 6-byte header).
qsizetype BlockOf(const QByteArray &record, const QString &key)
{
    // The terminator is part of the search, so a key cannot match the start of a longer one. A key
    // that is missing gives -1 - 6 = -7.
    return record.indexOf(Utf16(key + QChar(0))) - 6;
}

// Works on its own copy, so one good fixture can serve many rows. Two bytes must be left at the
// offset, as it is not checked.
QByteArray Patched16(QByteArray bytes, qsizetype at, quint16 value)
{
    qToLittleEndian<quint16>(value, bytes.data() + at);
    return bytes;
}

// One section for ElfFile(), which adds the name table itself.
struct ElfSection
{
    QByteArray Name;
    QByteArray Data;
    quint32 Type = 1; // SHT_PROGBITS
    // Offset and Size, when set, go into the section header in place of the true values, so that a
    // file can lie about its contents.
    std::optional<quint64> Offset = {};
    std::optional<quint64> Size = {};
};

// A minimal ELF file: header, the sections' contents, their names, then the
// section headers (null, the given ones, the name table).
QByteArray ElfFile(QList<ElfSection> sections, bool is64 = true, bool big = false)
{
    // The sizes ELF lays down for the file header and for one section header, in 64-bit and 32-bit
    // files.
    const int headerSize = is64 ? 64 : 52;
    const int entrySize = is64 ? 64 : 40;
    QByteArray file(headerSize, '\0');
    // Writes the lowest bytes of v in the file's byte order: put(16, 2, 2) stores 02 00, or 00 02
    // when big is set.
    const auto put = [&](qsizetype at, quint64 v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file[at + (big ? bytes - 1 - i : i)] = char(v >> (8 * i));
    };
    // Section headers refer to their names by offset into this table. It starts with a zero byte,
    // so that offset 0 is the empty name of the null section.
    QByteArray names(1, '\0');
    QList<quint64> nameAt, dataAt;
    // Appended before the names are collected, because the table has to hold its own name too. Its
    // data follows once the table is complete. Type 3 is SHT_STRTAB.
    sections.append({".shstrtab", {}, 3});
    for (const ElfSection &s : sections) {
        nameAt << quint64(names.size());
        names += s.Name + '\0';
    }
    sections.last().Data = names;
    for (const ElfSection &s : sections) {
        // Zeros up to the next multiple of 8: at 75 bytes (8 - 3) % 8 = 5 are added, and the outer
        // % 8 adds none at 80.
        file.append((8 - file.size() % 8) % 8, '\0');
        dataAt << quint64(file.size());
        file += s.Data;
    }
    file.append((8 - file.size() % 8) % 8, '\0');
    const qsizetype table = file.size();
    // One header more than there are sections: the first stays all zero, as ELF reserves index 0
    // for the null section.
    file.append((sections.size() + 1) * entrySize, '\0');

    // Magic, class, byte order and version. The literal is split because "\x7fELF" would take the
    // E as a further hex digit.
    file.replace(0, 7, QByteArray("\x7f" "ELF", 4) + char(is64 ? 2 : 1) + char(big ? 2 : 1) + char(1));
    put(16, 2, 2); // an executable
    put(18, 62, 2);
    put(20, 1, 4);
    // From here on offsets and widths depend on the class: the table's offset, then the header
    // size, the entry size, the number of entries and the index of the name table.
    put(is64 ? 0x28 : 0x20, quint64(table), is64 ? 8 : 4);
    put(is64 ? 0x34 : 0x28, quint64(headerSize), 2);
    put(is64 ? 0x3A : 0x2E, quint64(entrySize), 2);
    put(is64 ? 0x3C : 0x30, quint64(sections.size() + 1), 2);
    // With the null section at index 0, the last of the sections has the index sections.size().
    put(is64 ? 0x3E : 0x32, quint64(sections.size()), 2);
    for (qsizetype i = 0; i < sections.size(); ++i) {
        const ElfSection &s = sections[i];
        const qsizetype at = table + (i + 1) * entrySize;
        put(at, nameAt[i], 4);
        put(at + 4, s.Type, 4);
        // The stated offset and size win over the real ones, so a row can point outside the file
        // while the data itself stays intact.
        put(at + (is64 ? 24 : 16), s.Offset.value_or(dataAt[i]), is64 ? 8 : 4);
        put(at + (is64 ? 32 : 20), s.Size.value_or(quint64(s.Data.size())), is64 ? 8 : 4);
    }
    return file;
}

// A 64-bit little-endian file with the section under the name the reader looks for; the same bytes
// under ".data" count as no record.
QByteArray ElfWith(const QByteArray &section)
{
    return ElfFile({{".korval.version", section}});
}

// Replaces the file as a whole, since damagedElfFile() writes contents of different lengths to one
// path. A short write counts as a failure.
bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

// Where a labelText() row gets its file: from the bytes given, from this test's own executable, or
// from a path at which nothing was written.
enum class Source { Bytes, TestExecutable, NoFile };
// Needed for Source to travel through a test data column and QFETCH.
Q_DECLARE_METATYPE(Source)

class TestVersionInfo : public QObject
{
    Q_OBJECT

private slots:
    void executableRecord();
    void labelReadsExecutable();
    void labelText_data();
    void labelText();
    void scriptLikeResourceCompiler();
    void scriptErrors_data();
    void scriptErrors();
    void malformedRecord_data();
    void malformedRecord();
    void everyLengthLieEnds();
    void damagedElfFile();
};

// Goes through the built program's record from the outside in: resource number and language, the
// fixed block, the translation, then the strings with their order.
void TestVersionInfo::executableRecord()
{
    korval::TVersionResource resource;
    QCOMPARE(korval::ReadVersionResource(Executable(), resource), TVersionFileStatus::Found);
    QCOMPARE(resource.Id, 1);
    QCOMPARE(resource.Language, 1031); // German (Germany)

    QByteArray record;
    QCOMPARE(korval::ReadFileVersionInfo(Executable(), record), TVersionFileStatus::Found);

    const auto fixed = korval::QueryVersionValue(record, u"\\");
    QVERIFY(fixed);
    QCOMPARE(fixed->Data.size(), 52);
    // Signature, structure version, file and product versions, flags mask,
    // flags, OS, type, subtype, date.
    const quint32 words[13] = {0xFEEF04BD, 0x00010000, 0x00010000, 6, 0x00010000, 6, 0x3F, 0, 4, 1, 0, 0, 0};
    for (int i = 0; i < 13; ++i)
        QCOMPARE(qFromLittleEndian<quint32>(fixed->Data.constData() + 4 * i), words[i]);

    const auto translation = korval::QueryVersionValue(record, u"\\VarFileInfo\\Translation");
    QVERIFY(translation);
    // Two little-endian words, 0x0407 and 0x04E4, the same language as the 1031 checked above.
    QCOMPARE(translation->Data, QByteArray("\x07\x04\xE4\x04", 4));

    // The key is stored in upper case while the label asks in lower case, so the lookup must not
    // depend on case.
    QVERIFY(record.contains(Utf16(QStringLiteral("040704E4"))));
    const QList<QPair<QString, QString>> strings = {
        {"CompanyName", ""},
        {"FileDescription", "KORVAL Remote Control"},
        {"FileVersion", "1.0.0.6"},
        {"InternalName", ""},
        {"LegalCopyright", "© 2026 KORVAL Lab"},
        {"LegalTrademarks", ""},
        {"OriginalFilename", ""},
        {"ProductName", "KORVAL Remote Control"},
        {"ProductVersion", "1.0.0.0"},
        {"Comments", ""},
    };
    // Where the previous string's block started. A key that is not found gives -7 and so fails the
    // order check as well.
    qsizetype previous = -1;
    for (const auto &[key, value] : strings) {
        const auto found = korval::QueryVersionValue(record, QStringLiteral("\\StringFileInfo\\040704E4\\") + key);
        QVERIFY2(found, qPrintable(key));
        QVERIFY(found->IsText);
        QCOMPARE(found->Text(), value);
        const qsizetype at = BlockOf(record, key);
        QVERIFY2(at > previous, qPrintable(key + " out of order"));
        previous = at;
    }
}

void TestVersionInfo::labelReadsExecutable()
{
    korval::TVersionLabel label;
    label.SetFileName(Executable());
    QCOMPARE(label.text(), QStringLiteral("Version  1.0.0.6"));
    // The label's own spelling, built from the translation, not the upper-case key of the table.
    QCOMPARE(label.LangCharset(), QStringLiteral("040704e4"));

    // The setters look again, as the layout sets them after construction.
    label.SetShowInfoPrefix(false);
    QCOMPARE(label.text(), QStringLiteral("1.0.0.6"));
    label.SetVersionResourceKey(QStringLiteral("ProductVersion"));
    label.SetLangCharset(QStringLiteral("040704E4"));
    label.SetInfoPrefix(QStringLiteral("v"));
    label.SetShowInfoPrefix(true);
    // This prefix has no space at its end, so only the one the label adds is seen.
    QCOMPARE(label.text(), QStringLiteral("v 1.0.0.0"));
}

// Each row gives the file, the text expected after the prefix and the LangCharset() left behind.
// That stays "-1" when the label fails before it has read a translation, and holds eight hex
// digits from then on, even if the string is missing.
void TestVersionInfo::labelText_data()
{
    QTest::addColumn<Source>("source");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("langCharset");

    const QByteArray good = Section(Script(GermanTable));
    const QString german = QStringLiteral("040704e4");
    const QString unresolved = QStringLiteral("-1");

    QTest::newRow("record") << Source::Bytes << ElfWith(good) << "1.0.0.6" << german;
    // The English pair comes first in the list, so the label must pick "2.0" although the German
    // table stands first in the script.
    QTest::newRow("first of two translations")
        << Source::Bytes
        << ElfWith(Section(Script(GermanTable + R"( BLOCK "040904B0" { VALUE "FileVersion", "2.0" })",
                                  R"(BLOCK "VarFileInfo" { VALUE "Translation", 0x0409, 0x04B0, 0x0407, 0x04E4 })")))
        << "2.0" << "040904b0";
    // Leading and double spaces must survive, and so must a letter beyond ASCII. The table's key
    // is in lower case here.
    QTest::newRow("value as stored")
        << Source::Bytes << ElfWith(Section(Script(R"(BLOCK "040704e4" { VALUE "FileVersion", " 1.0  beta ÿ" })")))
        << " 1.0  beta ÿ" << german;
    QTest::newRow("32-bit big-endian file")
        << Source::Bytes << ElfFile({{".korval.version", good}}, false, true) << "1.0.0.6" << german;

    // Source::TestExecutable leaves the file name alone, so the label keeps what its constructor
    // read.
    QTest::newRow("no record: this test") << Source::TestExecutable << QByteArray() << NoData << unresolved;
    QTest::newRow("no record: no file") << Source::NoFile << QByteArray() << NoData << unresolved;
    QTest::newRow("no record: not ELF") << Source::Bytes << QByteArray("#!/bin/sh\nexit 0\n") << NoData << unresolved;
    QTest::newRow("no record: no section")
        << Source::Bytes << ElfFile({{".data", good}}) << NoData << unresolved;
    // Only the resource with the number 1 counts as the program's version.
    QTest::newRow("no record: only resource 2")
        << Source::Bytes << ElfWith(Section(Script(GermanTable, GermanTranslation, "2 VERSIONINFO"))) << NoData
        << unresolved;

    // Halves the entry and corrects its length, 32 bits at offset 4 that do not count the 8-byte
    // entry header. The entry then fits its section, and only the record inside is too short for
    // its own length.
    QByteArray cut = good.left(good.size() / 2);
    qToLittleEndian<quint32>(quint32(cut.size() - 8), cut.data() + 4);
    QTest::newRow("unreadable: record cut short") << Source::Bytes << ElfWith(cut) << NoVersionInfo << unresolved;
    // The other way round: the entry still states its full length, but the section ends 4 bytes
    // early.
    QTest::newRow("unreadable: entry longer than section")
        << Source::Bytes << ElfWith(good.left(good.size() - 4)) << NoVersionInfo << unresolved;
    // 1 << 20 is the stated offset, about a million bytes into a file that is far smaller.
    QTest::newRow("unreadable: section past end of file")
        << Source::Bytes << ElfFile({{".korval.version", good, 1, 1u << 20}}) << NoVersionInfo << unresolved;
    // Type 8 is SHT_NOBITS, a section that takes up no bytes in the file.
    QTest::newRow("unreadable: section without bytes")
        << Source::Bytes << ElfFile({{".korval.version", good, 8}}) << NoVersionInfo << unresolved;
    // Skips the 8-byte entry header and the record's 6-byte block header, and so turns the V of
    // the key into an X.
    QTest::newRow("unreadable: not VS_VERSION_INFO")
        << Source::Bytes << ElfWith(Patched16(good, 8 + 6, 'X')) << NoVersionInfo << unresolved;

    QTest::newRow("translation missing") << Source::Bytes << ElfWith(Section(Script(GermanTable, ""))) << NoTranslation
                                         << unresolved;
    // One word holds a language without a code page; the label wants at least 4 bytes.
    QTest::newRow("translation of 2 bytes")
        << Source::Bytes << ElfWith(Section(Script(GermanTable, R"(BLOCK "VarFileInfo" { VALUE "Translation", 0x0407 })")))
        << NoTranslation << unresolved;
    // The translation itself is good, so the label keeps "040904b0" and fails only when it looks
    // for a table of that name.
    QTest::newRow("no table for translation")
        << Source::Bytes
        << ElfWith(Section(Script(GermanTable, R"(BLOCK "VarFileInfo" { VALUE "Translation", 0x0409, 0x04B0 })")))
        << NoString << "040904b0";
    QTest::newRow("key missing")
        << Source::Bytes << ElfWith(Section(Script(R"(BLOCK "040704E4" { VALUE "ProductVersion", "1.0.0.6" })")))
        << NoString << german;
    // A string that is there but empty gets a text of its own, different from a missing key.
    QTest::newRow("value empty") << Source::Bytes
                                 << ElfWith(Section(Script(R"(BLOCK "040704E4" { VALUE "FileVersion", "" })")))
                                 << EmptyValue << german;
}

// Writes the row's file where there is one, points a label at it and compares the whole text. All
// the failures have to come out as text behind the prefix.
void TestVersionInfo::labelText()
{
    QFETCH(Source, source);
    QFETCH(QByteArray, file);
    QFETCH(QString, value);
    QFETCH(QString, langCharset);

    // A fresh directory for each row, so for Source::NoFile the path is sure to lead nowhere.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("program"));
    if (source == Source::Bytes)
        QVERIFY(WriteFile(path, file));
    korval::TVersionLabel label;
    if (source != Source::TestExecutable)
        label.SetFileName(path);
    // Two spaces: one ends the default prefix, the other is added by the label.
    QCOMPARE(label.text(), QStringLiteral("Version  ") + value);
    QCOMPARE(label.LangCharset(), langCharset);
}

void TestVersionInfo::scriptLikeResourceCompiler()
{
    // What a Windows resource compiler makes of the same script.
    const QByteArray expected = QByteArray::fromHex(
        "0c0134000000560053005f00560045005200530049004f004e005f0049004e00"
        "46004f0000000000bd04effe0000010002000100040003000600050008000700"
        "3f0000000000000004000000010000000000000000000000000000006a000000"
        "010053007400720069006e006700460069006c00650049006e0066006f000000"
        "4600000001003000340030003700300034004500340000001a00050001004b00"
        "65007900000000005700650072007400000000001200010001004c0065006500"
        "7200000000000000440000000100560061007200460069006c00650049006e00"
        "66006f00000000002400040000005400720061006e0073006c00610074006900"
        "6f006e00000000000704e404");
    const verres::Result result = Compiled(R"(LANGUAGE 7, 1
1 VERSIONINFO
FILEVERSION 1,2,3,4
PRODUCTVERSION 5,6,7,8
FILEFLAGSMASK 0x3fL
FILEOS 4
FILETYPE 1
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040704E4"
    BEGIN
      VALUE "Key", "Wert"
      VALUE "Leer", ""
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x0407, 0x04E4
  END
END
)");
    QCOMPARE(result.resources.size(), 1u);
    // LANGUAGE 7, 1 joins both numbers: 1 shifted left by 10 bits is 0x0400, and 7 makes it
    // 0x0407.
    QCOMPARE(result.resources[0].language, 0x0407);
    const std::vector<std::uint8_t> &record = result.resources[0].record;
    // Compared as hex, so that a failure shows readable bytes.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(record.data()), qsizetype(record.size())).toHex(),
             expected.toHex());
}

// Each script has one error, and the line is where the compiler must report it, counted from 1.
void TestVersionInfo::scriptErrors_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("line");

    QTest::newRow("unknown symbol") << QByteArray("1 VERSIONINFO\nFILEOS VOS_OTHER\nBEGIN\nEND\n") << 2;
    QTest::newRow("missing END") << QByteArray("1 VERSIONINFO\nBEGIN\n BLOCK \"StringFileInfo\"\n BEGIN\nEND\n") << 6;
    QTest::newRow("text beyond ASCII, no code page")
        << QByteArray("1 VERSIONINFO\nBEGIN\n VALUE \"A\", \"\xc2\xa9\"\nEND\n") << 3;
    // 0xC2 starts a two-byte character in UTF-8, but a quote follows instead of the second byte.
    QTest::newRow("malformed UTF-8")
        << QByteArray("#pragma code_page(65001)\n1 VERSIONINFO\nBEGIN\n VALUE \"A\", \"\xc2\"\nEND\n") << 4;
    // A WORD has 16 bits and ends at 65535.
    QTest::newRow("number beyond a WORD") << QByteArray("1 VERSIONINFO\nBEGIN\n VALUE \"A\", 70000\nEND\n") << 3;
    QTest::newRow("strings and numbers mixed")
        << QByteArray("1 VERSIONINFO\nBEGIN\n VALUE \"A\", 1, \"x\"\nEND\n") << 3;
    QTest::newRow("unterminated string") << QByteArray("1 VERSIONINFO\nBEGIN\n VALUE \"A\nEND\n") << 3;
    QTest::newRow("other resource") << QByteArray("1 ICON \"program.ico\"\n") << 1;
    QTest::newRow("macro") << QByteArray("#define VERSION 1\n") << 1;
    QTest::newRow("no VERSIONINFO") << QByteArray("LANGUAGE 7, 1\n") << 2;
}

void TestVersionInfo::scriptErrors()
{
    QFETCH(QByteArray, script);
    QFETCH(int, line);
    const verres::Result result = verres::Compile(script.toStdString());
    QVERIFY(!result.ok());
    // A failed compile must not hand out the resources it had finished before the error.
    QVERIFY(result.resources.empty());
    QCOMPARE(result.line, line);
}

// Each row damages one place and says what may still be found: the translation, and the version
// text. Damage in one branch of the record must not hide the other branch.
void TestVersionInfo::malformedRecord_data()
{
    QTest::addColumn<QByteArray>("record");
    QTest::addColumn<bool>("translation");
    QTest::addColumn<QString>("version"); // null: not found

    const QByteArray good = Record(Script(GermanTable));
    // Offsets of the blocks to damage. A block starts with its length in bytes, and the value's
    // length follows at offset 2.
    const qsizetype table = BlockOf(good, QStringLiteral("040704E4"));
    const qsizetype string = BlockOf(good, QStringLiteral("FileVersion"));
    const qsizetype var = BlockOf(good, QStringLiteral("Translation"));
    // A null string, unlike an empty one, marks "not found"; malformedRecord() tells them apart by
    // isNull().
    const QString none;

    QTest::newRow("intact") << good << true << "1.0.0.6";
    QTest::newRow("empty") << QByteArray() << false << none;
    QTest::newRow("header only") << good.left(6) << false << none;
    QTest::newRow("cut in the string table") << good.left(string + 10) << false << none;
    QTest::newRow("one byte left over") << good + 'x' << true << "1.0.0.6";
    // Two bytes more than there are: with the root in doubt, nothing below it may be found.
    QTest::newRow("root past the end") << Patched16(good, 0, quint16(good.size() + 2)) << false << none;
    QTest::newRow("root shorter than a header") << Patched16(good, 0, 5) << false << none;
    // A length of 0 would leave a search on the same spot forever if it simply moved on by that
    // length.
    QTest::newRow("string table of length 0") << Patched16(good, table, 0) << true << none;
    QTest::newRow("string table past its parent") << Patched16(good, table, 0xFFFF) << true << none;
    QTest::newRow("string of odd length") << Patched16(good, string, 7) << true << none;
    // 6 bytes of header and 22 for the 11 letters of "FileVersion", which leaves the terminator
    // outside the block.
    QTest::newRow("key without terminator") << Patched16(good, string, 6 + 22) << true << none;
    // A value's length that is too large is cut at the end of its block, so the text is still read
    // in full.
    QTest::newRow("value longer than its string") << Patched16(good, string + 2, 0xFFFF) << true << "1.0.0.6";
    QTest::newRow("value cut to 3 characters") << Patched16(good, string + 2, 3) << true << "1.0";
    QTest::newRow("var past its parent") << Patched16(good, var, 0x7FFF) << false << "1.0.0.6";
}

void TestVersionInfo::malformedRecord()
{
    QFETCH(QByteArray, record);
    QFETCH(bool, translation);
    QFETCH(QString, version);

    // An allocation of exactly the record's size, so that a sanitizer build
    // catches any read past it.
    const auto exact = std::make_unique<char[]>(std::size_t(record.size()));
    // A QByteArray keeps a zero byte behind its data, which would hide a read one past the end;
    // the copy has none.
    std::memcpy(exact.get(), record.constData(), std::size_t(record.size()));
    const QByteArrayView view(exact.get(), record.size());

    const auto found = korval::QueryVersionValue(view, u"\\VarFileInfo\\Translation");
    QCOMPARE(found.has_value(), translation);
    const auto value = korval::QueryVersionValue(view, u"\\StringFileInfo\\040704e4\\FileVersion");
    // Checked before the text, so that a value found where none is expected fails too.
    QCOMPARE(value.has_value(), !version.isNull());
    if (value)
        QCOMPARE(value->Text(), version);
}

// Queries the record cut at each length and with false numbers in each 16-bit word. Only that the
// search ends and that its result is no longer than the record is checked, as the right answer
// differs from variant to variant.
void TestVersionInfo::everyLengthLieEnds()
{
    const QByteArray good = Record(Script(GermanTable));
    QList<QByteArray> variants;
    for (qsizetype n = 0; n < good.size(); ++n)
        variants << good.left(n);
    // Takes every even offset, not just the known length fields, so letters and values are
    // overwritten as well. The numbers lie below, at and just above the 6-byte header, and at the
    // upper ends of signed and unsigned words.
    for (qsizetype at = 0; at + 2 <= good.size(); at += 2)
        for (quint16 lie : {0, 1, 6, 7, 0x7FFF, 0xFFFF})
            variants << Patched16(good, at, lie);

    for (const QByteArray &variant : variants) {
        const auto exact = std::make_unique<char[]>(std::size_t(variant.size()));
        std::memcpy(exact.get(), variant.constData(), std::size_t(variant.size()));
        const QByteArrayView view(exact.get(), variant.size());
        // One path for each kind of value: the fixed block, binary data and a text deep in the
        // tree.
        for (const QStringView path : {u"\\", u"\\VarFileInfo\\Translation", u"\\StringFileInfo\\040704e4\\FileVersion"}) {
            const auto value = korval::QueryVersionValue(view, path);
            if (value)
                QVERIFY(value->Data.size() <= variant.size());
        }
    }
}

// Damages the file around the record instead of the record alone: first cut at each length, then
// with one byte spoilt at a time.
void TestVersionInfo::damagedElfFile()
{
    const QByteArray good = ElfWith(Section(Script(GermanTable)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("program"));
    QByteArray record;

    // The whole file has to read well first, or the failures below would prove nothing.
    QVERIFY(WriteFile(path, good));
    QCOMPARE(korval::ReadFileVersionInfo(path, record), TVersionFileStatus::Found);
    // The section headers come last: any cut loses them.
    for (qsizetype n = 0; n < good.size(); ++n) {
        QVERIFY(WriteFile(path, good.left(n)));
        // NoRecord and not Unreadable, since the section cannot be found without its header.
        QCOMPARE(korval::ReadFileVersionInfo(path, record), TVersionFileStatus::NoRecord);
    }
    // Any byte spoilt: some answer, never a crash.
    for (qsizetype at = 0; at < good.size(); ++at) {
        QByteArray spoilt = good;
        // Turns over all eight bits, so the byte surely changes: 0x7F becomes 0x80.
        spoilt[at] = char(~spoilt[at]);
        QVERIFY(WriteFile(path, spoilt));
        // The status is left unchecked because it depends on the byte hit; a spoilt letter in a
        // string still gives a readable record.
        korval::ReadFileVersionInfo(path, record);
    }
}

// The labels are widgets and need the application object this creates.
QTEST_MAIN(TestVersionInfo)
#include "tst_versioninfo.moc"
