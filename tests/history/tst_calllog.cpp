// The call log file: the CSV form of a call, read back byte for byte, lines
// written whole or not at all, and damage that costs only the damaged line.

#include "CallLog.h"
#include "TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>

#include <sys/resource.h>
#include <sys/stat.h>

using korval::TCall;
using korval::TCallEnd;
using korval::TCallLogFile;

// QTest data columns travel through the meta-type system, so TCall needs this before addColumn and
// QFETCH can carry one.
Q_DECLARE_METATYPE(TCall)

// Puts something at a path (the first), beside which is a folder of the
// test's (the second); false when it could not.
using TMakeAt = std::function<bool(const QString &, const QString &)>;
// The alias must name the same type in addColumn and QFETCH, since a fetched column is matched by
// its meta-type.
Q_DECLARE_METATYPE(TMakeAt)

namespace {

// Spelled out here instead of taken from CallCsvHeader, so that a change to the written header
// makes headerIsFixed fail. The nine columns are numbered 0 to 8 in LineWith.
const QByteArray Header = "channel,user,start,end,duration,sent,received,ended,user_bytes\r\n";

QDateTime Utc(int hour, int minute, int second, QDate date = QDate(2026, 12, 14))
{
    // Calls are built in UTC while the expected lines carry local time: 13:05:00 here is
    // 14:05:00+01:00 in a December line. That difference tests the conversion both ways.
    return QDateTime(date, QTime(hour, minute, second), Qt::UTC);
}

// Channel 1, 13:05:00 to 13:17:30 UTC, ended by the server: the fields a
// case does not name.
TCall Call(const QByteArray &user)
{
    TCall call;
    // Channels count from 0 in a TCall and from 1 in the file, so this one is written as "1".
    call.Channel = 0;
    call.User = user;
    call.Start = Utc(13, 5, 0);
    // 12 minutes 30 seconds after the start, which is the 750 in the duration column.
    call.End = Utc(13, 17, 30);
    call.Sent = 1234;
    call.Received = 5678;
    call.Ended = TCallEnd::EndedByServer;
    return call;
}

// The line of Call(user) with the user columns as given.
QByteArray Line(const QByteArray &userField, const QByteArray &userBytes = {})
{
    // The expected text is fixed by hand and not built by the code under test. The caller passes
    // userField already quoted and escaped; the +01:00 offsets hold because main sets the time
    // zone.
    return "1," + userField + ",2026-12-14T14:05:00+01:00,2026-12-14T14:17:30+01:00,750,1234,5678,ended by server,"
        + userBytes + "\r\n";
}

// A line of Call("alice") with one column replaced.
QByteArray LineWith(int column, const QByteArray &value)
{
    // Splitting at each comma works because the line for "alice" has no quoted field. The CRLF
    // comes off first so that replacing column 8 does not lose it.
    QList<QByteArray> fields = Line("alice").chopped(2).split(',');
    fields[column] = value;
    return fields.join(',') + "\r\n";
}

// One call and the exact line it must be written as; the same pair is used for writing and for
// reading back.
struct TCase
{
    const char *Name;
    TCall Call;
    QByteArray Line;
};

// Every way a call is written; the file round trip takes them all at once.
QList<TCase> WrittenCases()
{
    TCall second = Call("bob");
    second.Channel = 1;
    second.Ended = TCallEnd::HungUpHere;
    // Over the signed 32-bit limit of 2147483647, so a count squeezed into 32 bits on its way out
    // or in would show.
    second.Sent = 4000000000LL;
    second.Received = 0;
    TCall lost = Call("carol");
    lost.Ended = TCallEnd::ServerLost;
    // A July date, so that the offset must come from the date of the call: 10:00 UTC becomes
    // 12:00:00+02:00. Start and end lie a day apart, giving 86400 seconds.
    lost.Start = Utc(10, 0, 0, QDate(2026, 7, 1));
    lost.End = Utc(10, 0, 0, QDate(2026, 7, 2));
    TCall instant = Call("dave");
    // Start equal to end is the lowest valid duration, 0; an end one second earlier is among the
    // damaged lines.
    instant.End = instant.Start;

    // The last column stays empty as long as the user column gives the name back unchanged,
    // quoting included. Otherwise it holds the bytes in hex: the byte FC in the Latin-1 name is
    // shown as C3 BC, and "=1+2" gets an apostrophe in front, so both need hex to be restored
    // exactly.
    return {
        {"plain name", Call("alice"), Line("alice")},
        {"comma", Call("ann, lee"), Line("\"ann, lee\"")},
        {"quotes", Call("say \"hi\""), Line("\"say \"\"hi\"\"\"")},
        {"CRLF in name", Call("ann\r\nlee"), Line("\"ann\r\nlee\"")},
        {"LF in name", Call("ann\nlee"), Line("\"ann\nlee\"")},
        {"UTF-8 name", Call("J\xc3\xb6rg \xf0\x9f\x98\x80"), Line("J\xc3\xb6rg \xf0\x9f\x98\x80")},
        {"Latin-1 name", Call("M\xfcller"), Line("M\xc3\xbcller", "4dfc6c6c6572")},
        {"not UTF-8 with comma and quote", Call("\xff,\""), Line("\"\xc3\xbf,\"\"\"", "ff2c22")},
        {"formula", Call("=1+2"), Line("'=1+2", "3d312b32")},
        {"minus", Call("-x"), Line("'-x", "2d78")},
        {"at", Call("@x"), Line("'@x", "4078")},
        {"NUL", Call(QByteArray("a\0b", 3)), Line("a\xef\xbf\xbd" "b", "610062")},
        {"empty name", Call(""), Line("")},
        {"channel 2, hung up here, big count", second,
         "2,bob,2026-12-14T14:05:00+01:00,2026-12-14T14:17:30+01:00,750,4000000000,0,hung up here,\r\n"},
        {"server lost, summer time, a day", lost,
         "1,carol,2026-07-01T12:00:00+02:00,2026-07-02T12:00:00+02:00,86400,1234,5678,server lost,\r\n"},
        {"no time at all", instant,
         "1,dave,2026-12-14T14:05:00+01:00,2026-12-14T14:05:00+01:00,0,1234,5678,ended by server,\r\n"},
    };
}

// A file of the given lines under the header.
QByteArray File(const QList<QByteArray> &lines)
{
    // Lines are joined as they are, with no line end added, so a line cut short has to be the last
    // one.
    QByteArray text = Header;
    for (const QByteArray &line : lines)
        text += line;
    return text;
}

// A log of n calls, the i-th of name(i) with i bytes sent, and before it
// the damaged line damage(i) gives, if any. Some hundred kilobytes for a few
// thousand calls: more than the reader takes in one part from the end.
QByteArray Log(int n, const std::function<QByteArray(int)> &name,
               const std::function<QByteArray(int)> &damage = [](int) { return QByteArray(); })
{
    QByteArray text = Header;
    for (int i = 0; i < n; ++i) {
        // Damage for i goes in front of call i, which is how the places given in the tail read
        // cases are to be counted.
        text += damage(i);
        TCall call = Call(name(i));
        // A different count in each call makes calls with equal names distinct, so a list shifted
        // by one place does not pass as equal.
        call.Sent = i;
        text += korval::CallCsvLine(call);
    }
    return text;
}

QByteArray Plain(int i)
{
    // Nothing here needs quoting, so each such call takes exactly one line of the file.
    return "user " + QByteArray::number(i);
}

// Names that make CSV work: commas, quotes, line breaks of both kinds, bytes
// that are not UTF-8, a formula's start.
QByteArray Awkward(int i)
{
    static const QList<QByteArray> names = {"ann, lee", "say \"hi\"", "two\r\nlines", "lf\nonly", "\"\r\n\"",
                                            "=1+2", "M\xfcller", "x\r\n\r\n,\"\n\"y", "plain"};
    // The names repeat in turn with the number put behind them: 10 takes the second of the nine
    // and gives say "hi"10.
    return names[i % names.size()] + QByteArray::number(i);
}

// A name holding a whole call line: read from the line start inside it, it
// is a valid call that is not in the file.
QByteArray Impostor(int i)
{
    // Every third name, from 0 on, is such a name. In the file it stands inside quotes, so a
    // reader that starts part way must work out whether a line break lies inside a quoted field
    // before it trusts the line after it.
    return i % 3 ? Plain(i) : "x\n" + Line("impostor") + "y\r\n" + Line("impostor").chopped(2) + QByteArray::number(i);
}

// Lines a full read skips, each in its own way: a stray quote (which turns
// the quote count over), a quote never closed, a bare CR, half a line.
const QList<QByteArray> &Damage()
{
    // Other cases pick from this list by position: index 1 is the quote never closed, and one case
    // counts on there being five entries. The first, second and last hold an odd number of quotes,
    // which upsets a reader that goes by quote parity.
    static const QList<QByteArray> lines = {Line("al\"ice"), Line("\"alice"), Line("al\rice"),
                                            "1,alice,2026-12-14T14:05\r\n", "1,\"open\r\n"};
    return lines;
}

} // namespace

// QTest runs the private slots as tests and feeds each one from the slot of the same name ending
// in _data. The tests share no file: each run, and each data row, starts in a folder of its own.
class TestCallLog : public QObject
{
    Q_OBJECT

private slots:
    // QTest calls this before each test function and again before each data row.
    void init();

    void headerIsFixed();
    void lineReadsBack_data();
    void lineReadsBack();
    void otherFormsRead_data();
    void otherFormsRead();
    void damagedLineCostsOnlyItself_data();
    void damagedLineCostsOnlyItself();

    void fileRoundTrip();
    void fileForms_data();
    void fileForms();
    void loadKeepsTheNewest();
    void overlongDamageIsPassedOver();
    void tailReadMatchesFullRead_data();
    void tailReadMatchesFullRead();
    void tailReadMatchesFullReadRandomly();
    void loadUpToReadsOnlyThatPart();

    void appendStartsFileWithHeader();
    void appendAfterLineWithoutEnd();
    void appendToReadOnlyFileChangesNothing();
    void shortWriteIsCutBack();
    void onlyRegularFiles_data();
    void onlyRegularFiles();

private:
    // Gives the name without creating the file, so a test that has put nothing there starts with
    // no log at all.
    QString path() const { return FDir->filePath(QStringLiteral("KORVALCALLS.CSV")); }

    // Replacing the pointer destroys the previous QTemporaryDir, which removes its folder and
    // whatever the last test left in it.
    std::unique_ptr<QTemporaryDir> FDir;
};

void TestCallLog::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    // A failure here makes QTest skip the test function, so no test runs against a path in a
    // folder that does not exist.
    QVERIFY(FDir->isValid());
}

void TestCallLog::headerIsFixed()
{
    QCOMPARE(korval::CallCsvHeader(), Header);
    // Several calls in one text share a single header, with the lines in the order of the list.
    QCOMPARE(korval::CallsToCsv({Call("alice"), Call("bob")}), Header + Line("alice") + Line("bob"));
}

void TestCallLog::lineReadsBack_data()
{
    // The order and types of the columns must match what each row streams in below.
    QTest::addColumn<TCall>("call");
    QTest::addColumn<QByteArray>("line");
    for (const TCase &c : WrittenCases())
        QTest::newRow(c.Name) << c.Call << c.Line;
}

void TestCallLog::lineReadsBack()
{
    QFETCH(TCall, call);
    QFETCH(QByteArray, line);

    // The line is compared before it is parsed, so that an error made alike in writing and reading
    // cannot cancel itself out.
    QCOMPARE(korval::CallCsvLine(call), line);
    const std::optional<TCall> read = korval::ParseCallCsvLine(line);
    QVERIFY(read);
    // The name is compared on its own first because QCOMPARE prints both byte strings on failure,
    // while the QVERIFY of the whole call prints just the expression.
    QCOMPARE(read->User, call.User);
    QVERIFY(*read == call);
}

void TestCallLog::otherFormsRead_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<TCall>("call");

    // The same instants as in Call, so a row that changes how they are written must still give
    // that call.
    const QByteArray start = "2026-12-14T14:05:00+01:00";
    const QByteArray end = "2026-12-14T14:17:30+01:00";
    QTest::newRow("Z") << QByteArray("1,alice,2026-12-14T13:05:00Z,2026-12-14T13:17:30Z,750,1234,5678,ended by server,\r\n")
                       << Call("alice");
    // 08:05 at five hours behind UTC is 13:05 UTC, the start of Call. The end column keeps its
    // +01:00, so the two times of one line may have different offsets.
    QTest::newRow("other offset") << LineWith(2, "2026-12-14T08:05:00-05:00") << Call("alice");
    QTest::newRow("offset without colon") << LineWith(2, "2026-12-14T14:05:00+0100") << Call("alice");
    QTest::newRow("fraction of a second") << LineWith(3, "2026-12-14T14:17:30.000+01:00") << Call("alice");
    QTest::newRow("LF") << Line("alice").chopped(2) + "\n" << Call("alice");
    QTest::newRow("no line end") << Line("alice").chopped(2) << Call("alice");
    QTest::newRow("needless quotes") << "\"1\",\"alice\",\"" + start + "\",\"" + end
            + "\",\"750\",\"1234\",\"5678\",\"ended by server\",\"\"\r\n"
                                     << Call("alice");
    // The times count, not this column: 999 is accepted although they give 750. It must still be a
    // whole number that is not negative, as the damaged lines show.
    QTest::newRow("duration not matching the times") << LineWith(4, "999") << Call("alice");
    // When the hex column is filled it alone gives the name, and its digits may be in either case.
    QTest::newRow("user_bytes upper case, user ignored") << Line("whatever", "4DFC6C6C6572") << Call("M\xfcller");
    QTest::newRow("bytes not UTF-8 taken as they are") << Line("M\xfcller") << Call("M\xfcller");
}

void TestCallLog::otherFormsRead()
{
    QFETCH(QByteArray, line);
    QFETCH(TCall, call);

    // The line is not written again for comparison, since these forms differ from the one that
    // CallCsvLine produces.
    const std::optional<TCall> read = korval::ParseCallCsvLine(line);
    QVERIFY(read);
    QCOMPARE(read->User, call.User);
    QVERIFY(*read == call);
}

void TestCallLog::damagedLineCostsOnlyItself_data()
{
    QTest::addColumn<QByteArray>("line");

    // The line end is taken off so that columns can be removed or added at the end of the line.
    const QByteArray good = Line("alice").chopped(2);
    // Cutting at the last comma takes away the empty ninth column and leaves eight; the next row
    // makes ten.
    QTest::newRow("too few columns") << good.left(good.lastIndexOf(',')) + "\r\n";
    QTest::newRow("too many columns") << good + ",x\r\n";
    // The file knows channels 1 and 2, so 0 and 3 are the nearest values on either side that must
    // be refused.
    QTest::newRow("channel 0") << LineWith(0, "0");
    QTest::newRow("channel 3") << LineWith(0, "3");
    QTest::newRow("channel empty") << LineWith(0, "");
    QTest::newRow("time without offset") << LineWith(2, "2026-12-14T14:05:00");
    QTest::newRow("time not a time") << LineWith(3, "yesterday");
    // One second before the start at 14:05:00, the smallest step that makes the times impossible.
    QTest::newRow("end before start") << LineWith(3, "2026-12-14T14:04:59+01:00");
    QTest::newRow("duration negative") << LineWith(4, "-1");
    QTest::newRow("duration fraction") << LineWith(4, "1.5");
    QTest::newRow("duration empty") << LineWith(4, "");
    QTest::newRow("sent with a blank") << LineWith(5, " 1234");
    QTest::newRow("sent in hex") << LineWith(5, "0x10");
    // Twenty nines do not fit in 64 bits, signed or unsigned. The line must be refused, not read
    // with a wrapped or clipped count.
    QTest::newRow("received too big") << LineWith(6, "99999999999999999999");
    QTest::newRow("ended unknown") << LineWith(7, "dropped");
    QTest::newRow("ended in other case") << LineWith(7, "Ended by server");
    // QByteArray::fromHex skips characters that are not hex digits and takes an odd count, so
    // refusing this row and the next needs a check of its own.
    QTest::newRow("user_bytes odd") << Line("alice", "4df");
    QTest::newRow("user_bytes not hex") << Line("alice", "zz");
    QTest::newRow("quote inside a field") << Line("al\"ice");
    QTest::newRow("text after a closing quote") << Line("\"alice\"x");
    // The open quote would take in the following lines as part of the name; the file check below
    // makes sure that the call after it survives.
    QTest::newRow("quote never closed") << Line("\"alice");
    QTest::newRow("bare CR") << Line("al\rice");
    QTest::newRow("half a line") << QByteArray("1,alice,2026-12-14T14:05\r\n");
    // The length is given because the text holds a NUL, at which a plain C string would end.
    QTest::newRow("binary") << QByteArray("\x01\xff\xfe\x00\x02\r\n", 7);
}

void TestCallLog::damagedLineCostsOnlyItself()
{
    QFETCH(QByteArray, line);

    // The parser must refuse the line by itself before the same line is tried inside a file.
    QVERIFY(!korval::ParseCallCsvLine(line));

    // Between good lines, and as a last line cut short without its end.
    const QList<TCall> good = {Call("ann"), Call("bob")};
    // Without its line end the damage is the tail of the file, as after a write that was broken
    // off.
    const QByteArray cut = line.endsWith("\r\n") ? line.chopped(2) : line;
    for (const QByteArray &text : {File({Line("ann"), line, Line("bob")}), File({Line("ann"), Line("bob"), cut})}) {
        testfiles::Put(path(), text);
        // Starts at -1 so that a Load which does not set the count is noticed.
        qsizetype skipped = -1;
        const QList<TCall> read = TCallLogFile(path()).Load(100, &skipped);
        QCOMPARE(read.size(), 2);
        QVERIFY(read == good);
        // One damaged line counts once, even when its open quote reaches into the lines behind it.
        QCOMPARE(skipped, 1);
    }
}

void TestCallLog::fileRoundTrip()
{
    QList<TCall> calls;
    for (const TCase &c : WrittenCases())
        calls.append(c.Call);
    // The file does not exist yet, so the first Append also has to write the header.
    const TCallLogFile log(path());
    for (const TCall &call : calls) {
        QString error;
        QVERIFY2(log.Append(call, &error), qPrintable(error));
    }
    // Appending call by call must leave the same bytes as writing them all in one go.
    QCOMPARE(testfiles::Read(path()), korval::CallsToCsv(calls));
    qsizetype skipped = -1;
    const QList<TCall> read = log.Load(1000, &skipped);
    QCOMPARE(skipped, 0);
    // Checked before the loop, which uses the same index in both lists.
    QCOMPARE(read.size(), calls.size());
    for (qsizetype i = 0; i < calls.size(); ++i) {
        QCOMPARE(read[i].User, calls[i].User);
        QVERIFY(read[i] == calls[i]);
    }
}

void TestCallLog::fileForms_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("calls");

    const QByteArray a = Line("alice");
    // Replaced in a copy, because replace changes the array it is called on.
    const QByteArray lf = QByteArray(a).replace("\r\n", "\n");
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("header only") << Header << 0;
    QTest::newRow("header without line end") << Header.chopped(2) << 0;
    QTest::newRow("byte order mark") << "\xEF\xBB\xBF" + File({a, a}) << 2;
    QTest::newRow("LF line ends") << QByteArray(Header).replace("\r\n", "\n") + lf + lf << 2;
    QTest::newRow("no final line end") << File({a}) + a.chopped(2) << 2;
    QTest::newRow("blank lines") << "\r\n" + File({"\r\n", a, "\n", "\r\n", a, "\r\n"}) << 2;
    // A header in the middle, as when two logs are joined, is neither a call nor damage.
    QTest::newRow("header again") << File({a, Header, a}) << 2;
    // The first line is recognised by what it holds, so a call in that place is not lost as a
    // supposed header.
    QTest::newRow("no header") << a + a << 2;
}

void TestCallLog::fileForms()
{
    QFETCH(QByteArray, text);
    QFETCH(int, calls);

    testfiles::Put(path(), text);
    qsizetype skipped = -1;
    const QList<TCall> read = TCallLogFile(path()).Load(100, &skipped);
    // The parentheses make a list of that many equal calls; row "empty" expects 0 of them.
    QCOMPARE(read, QList<TCall>(calls, Call("alice")));
    // None of these forms is damage: byte order mark, blank lines, headers and a missing last line
    // end go uncounted.
    QCOMPARE(skipped, 0);
}

void TestCallLog::loadKeepsTheNewest()
{
    // Large enough that records, some of them across line breaks, straddle
    // the pieces the file is read in.
    QList<TCall> calls;
    for (int i = 0; i < 30000; ++i) {
        // Every seventh name spans two lines of the file, so counting lines would give a wrong
        // number of calls.
        TCall call = Call(i % 7 == 0 ? "multi\r\nline " + QByteArray::number(i) : "user " + QByteArray::number(i));
        call.Sent = i;
        calls.append(call);
    }
    testfiles::Put(path(), korval::CallsToCsv(calls));

    const TCallLogFile log(path());
    qsizetype skipped = -1;
    // The newest calls are the last in the file, here numbers 29000 to 29999, and they come back
    // in file order.
    QCOMPARE(log.Load(1000, &skipped), calls.mid(calls.size() - 1000));
    QCOMPARE(skipped, 0);
    QCOMPARE(log.Load(100000), calls);
    QCOMPARE(log.Load(0), QList<TCall>());
    // A file that is not there reads as an empty log with nothing skipped.
    QCOMPARE(TCallLogFile(FDir->filePath(QStringLiteral("missing.csv"))).Load(10, &skipped), QList<TCall>());
    QCOMPARE(skipped, 0);
}

void TestCallLog::overlongDamageIsPassedOver()
{
    // Megabytes without a line end, and a quote opened and never closed:
    // one damaged line each, and the calls after them still read.
    const QByteArray noLineEnd(3 * 1024 * 1024, 'x');
    // More than enough to run past a single piece of the file, so the end of the damage has to be
    // found without a closing quote.
    const QByteArray openQuote = "1,\"" + QByteArray(200 * 1024, 'y') + "\r\n";
    testfiles::Put(path(), File({Line("ann"), noLineEnd + "\r\n", Line("bob"), openQuote, Line("carol")}));
    qsizetype skipped = -1;
    QCOMPARE(TCallLogFile(path()).Load(100, &skipped), QList<TCall>({Call("ann"), Call("bob"), Call("carol")}));
    QCOMPARE(skipped, 2);
}

void TestCallLog::tailReadMatchesFullRead_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("maxCalls");
    // The damaged lines the part read holds, when the case knows; else -1.
    QTest::addColumn<int>("skippedRead");

    // Puts the entries of Damage in front of the given calls, in turn: places 2998 to 3002 get
    // entries 0 to 4. The returned function keeps an initializer_list, which does not own its
    // elements, so it must be used up within the statement that calls at.
    const auto at = [](std::initializer_list<int> places) {
        return [places](int i) {
            const auto place = std::find(places.begin(), places.end(), i);
            return place == places.end() ? QByteArray() : Damage()[(place - places.begin()) % Damage().size()];
        };
    };
    QTest::newRow("awkward names, cut in the middle") << Log(4000, Awkward) << 1000 << 0;
    QTest::newRow("awkward names, one call") << Log(4000, Awkward) << 1 << 0;
    // Lines with an empty last column end in a comma and change to LF; those with hex there keep
    // CRLF. No name holds a comma followed by CRLF, so the names stay as they are.
    QTest::newRow("awkward names, some LF line ends") << Log(3000, Awkward).replace(",\r\n", ",\n") << 700 << 0;
    QTest::newRow("names holding call lines") << Log(4000, Impostor) << 1200 << 0;
    // With 4000 calls and 1000 wanted, call 3000 is the first one kept, and the damage lies on
    // both sides of it. How much of it gets read depends on where the reader starts, hence -1.
    QTest::newRow("damage near the cut") << Log(4000, Awkward, at({2998, 2999, 3000, 3001, 3002})) << 1000 << -1;
    QTest::newRow("damage far from the cut")
        << Log(4000, Awkward,
               [](int i) {
                   return i == 10 ? QByteArray(200 * 1024, 'z') + "\r\n" : i == 20 ? Damage()[1] : QByteArray();
               })
        << 100 << 0;
    // Three damaged lines among the last calls and the unfinished line at the very end make the
    // four.
    QTest::newRow("damage at the end")
        << Log(4000, Awkward, at({3990, 3995, 3999})) + "2,\"never closed" << 500 << 4;
    QTest::newRow("damage everywhere")
        << Log(4000, Awkward, [](int i) { return i % 7 ? QByteArray() : Damage()[i % 5]; }) << 2000 << -1;
    // A single quote before every second call turns the parity over again and again, so counting
    // quotes back from the end cannot tell what is quoted.
    QTest::newRow("stray quotes in every line but calls")
        << Log(3000, Plain, [](int i) { return i % 2 ? QByteArray() : Line("al\"ice"); }) << 300 << -1;
    QTest::newRow("smaller than one part") << Log(20, Awkward, at({3})) << 5 << -1;
    // This row and the next test both sides of the limit: all 3000 calls are kept here, and just
    // the oldest of 3001 is dropped there.
    QTest::newRow("exactly max calls") << Log(3000, Awkward) << 3000 << 0;
    QTest::newRow("max + 1 calls") << Log(3001, Awkward) << 3000 << 0;
    // With fewer calls than asked for, the reader has to go back to the start, so both damaged
    // lines there are counted.
    QTest::newRow("fewer calls than max, damage at the start") << Log(3000, Awkward, at({0, 1})) << 5000 << 2;
    QTest::newRow("byte order mark, no final line end")
        << "\xEF\xBB\xBF" + Log(3000, Awkward).chopped(2) << 5000 << 0;
    QTest::newRow("empty") << QByteArray() << 10 << 0;
    QTest::newRow("header only") << Header << 10 << 0;
}

// The calls kept are those a read of the whole file keeps last, damage and
// all; only damage before the part read goes uncounted.
void TestCallLog::tailReadMatchesFullRead()
{
    QFETCH(QByteArray, text);
    QFETCH(int, maxCalls);
    QFETCH(int, skippedRead);

    testfiles::Put(path(), text);
    qsizetype fullSkipped = -1;
    // The read of the whole text is the measure here: the tail read must agree with it, whatever
    // it makes of the damage.
    const QList<TCall> all = korval::CallsFromCsv(text, &fullSkipped);
    qsizetype skipped = -1;
    const QList<TCall> read = TCallLogFile(path()).Load(maxCalls, &skipped);
    QCOMPARE(read.size(), std::min<qsizetype>(maxCalls, all.size()));
    QCOMPARE(read, all.mid(all.size() - read.size()));
    QVERIFY2(skipped >= 0 && skipped <= fullSkipped,
             qPrintable(QStringLiteral("%1 of %2").arg(skipped).arg(fullSkipped)));
    // To find that there are fewer calls than wanted, the whole file must be read, so no damage
    // may go uncounted. With exactly as many, the reader may stop before damage at the start.
    if (maxCalls > all.size())
        QCOMPARE(skipped, fullSkipped);
    if (skippedRead >= 0)
        QCOMPARE(skipped, qsizetype(skippedRead));
}

void TestCallLog::tailReadMatchesFullReadRandomly()
{
    // The fixed seed gives the same files in each run, so a failing round can be repeated.
    QRandomGenerator random(20261214);
    const auto pick = [&random](const QList<QByteArray> &from) { return from[random.bounded(int(from.size()))]; };
    // Fragments that are harmless alone and awkward together: quotes, separators and line ends
    // that can form what looks like the end of a field or of a line inside a name.
    const QList<QByteArray> pieces = {"a", "bob", " ", ",", "\"", "\"\"", "\r\n", "\n", "\r", "\xff", "=", "-",
                                      "J\xc3\xb6rg", "\"\n\"", ",\r\n"};
    // Besides damaged lines this adds a blank line and a second header, which are passed over
    // without being counted, and a line of 70 KiB.
    const QList<QByteArray> damage = Damage() + QList<QByteArray>{"\r\n", "\"\r\n", QByteArray(70 * 1024, 'q') + "\n",
                                                                   "2,\"a\"b\r\n", Header};
    for (int round = 0; round < 24; ++round) {
        // The upper bound is left out, so n runs from 50 to 3999; that keeps n - 1 above zero for
        // the choice of maxCalls.
        const int n = random.bounded(50, 4000);
        QByteArray text = random.bounded(4) == 0 ? "\xEF\xBB\xBF" + Header : Header;
        for (int i = 0; i < n; ++i) {
            if (random.bounded(40) == 0)
                text += pick(damage);
            QByteArray name;
            // Up to five fragments; none at all gives the empty name.
            for (int k = random.bounded(6); k > 0; --k)
                name += pick(pieces);
            if (random.bounded(100) == 0)
                name += "\n" + Line("impostor");
            TCall call = Call(name);
            call.Sent = i;
            call.Channel = random.bounded(2);
            QByteArray line = korval::CallCsvLine(call);
            if (random.bounded(5) == 0)
                line = line.chopped(2) + "\n";
            text += line;
        }
        // Takes off the last line end, which may be CRLF or a lone LF, so that some files end in
        // an unfinished line.
        if (random.bounded(5) == 0)
            text.chop(text.endsWith("\r\n") ? 2 : 1);
        // Favours the limits around the number of calls written, next to a single call, a random
        // number and more than any file here holds.
        const int maxCalls = QList<int>{1, random.bounded(1, n + 1), n - 1, n, n + 1, 10000}[random.bounded(6)];

        testfiles::Put(path(), text);
        qsizetype fullSkipped = -1;
        const QList<TCall> all = korval::CallsFromCsv(text, &fullSkipped);
        qsizetype skipped = -1;
        const QList<TCall> read = TCallLogFile(path()).Load(maxCalls, &skipped);
        // QVERIFY2 shows this text on failure, which tells the round and the sizes; QCOMPARE would
        // not name the round.
        const QByteArray what = "round " + QByteArray::number(round) + ", " + QByteArray::number(all.size())
            + " calls, " + QByteArray::number(text.size()) + " bytes, max " + QByteArray::number(maxCalls);
        QVERIFY2(read.size() == std::min<qsizetype>(maxCalls, all.size()), what.constData());
        QVERIFY2(read == all.mid(all.size() - read.size()), what.constData());
        QVERIFY2(skipped >= 0 && skipped <= fullSkipped, what.constData());
    }
}

void TestCallLog::loadUpToReadsOnlyThatPart()
{
    const TCallLogFile log(path());
    QVERIFY(log.Append(Call("ann")));
    QVERIFY(log.Append(Call("bob")));
    // Taken between two appends, this is the offset at which the line of "carol" will start.
    const qint64 size = QFileInfo(path()).size();
    QVERIFY(log.Append(Call("carol")));

    QCOMPARE(log.LoadUpTo(size, 10), QList<TCall>({Call("ann"), Call("bob")}));
    // The limit counts back from the given offset, so the one call is "bob" and not the newest in
    // the file.
    QCOMPARE(log.LoadUpTo(size, 1), QList<TCall>({Call("bob")}));
    // An offset beyond the end reads the whole file; zero and negative ones below read nothing.
    QCOMPARE(log.LoadUpTo(1 << 30, 10), QList<TCall>({Call("ann"), Call("bob"), Call("carol")}));
    QCOMPARE(log.LoadUpTo(0, 10), QList<TCall>());
    QCOMPARE(log.LoadUpTo(-1, 10), QList<TCall>());
}

void TestCallLog::appendStartsFileWithHeader()
{
    // Neither folder exists, so Append has to create both before the file.
    const QString inNewFolder = FDir->filePath(QStringLiteral("new/folder/KORVALCALLS.CSV"));
    const TCallLogFile log(inNewFolder);
    QVERIFY(log.Append(Call("ann")));
    QCOMPARE(testfiles::Read(inNewFolder), Header + Line("ann"));
    QVERIFY(log.Append(Call("bob")));
    QCOMPARE(testfiles::Read(inNewFolder), Header + Line("ann") + Line("bob"));

    // An existing file of no bytes is treated like a new one and gets its header.
    testfiles::Put(inNewFolder, QByteArray());
    QVERIFY(log.Append(Call("carol")));
    QCOMPARE(testfiles::Read(inNewFolder), Header + Line("carol"));
}

void TestCallLog::appendAfterLineWithoutEnd()
{
    const QByteArray before = Header + Line("ann").chopped(2);
    testfiles::Put(path(), before);
    QVERIFY(TCallLogFile(path()).Append(Call("bob")));
    // The missing line end is added before the new line. Without it "ended by server," and "1,bob"
    // would run together, and both calls would be lost as one damaged line.
    QCOMPARE(testfiles::Read(path()), before + "\r\n" + Line("bob"));
    QCOMPARE(TCallLogFile(path()).Load(10), QList<TCall>({Call("ann"), Call("bob")}));
}

void TestCallLog::appendToReadOnlyFileChangesNothing()
{
    const QByteArray before = File({Line("ann")});
    testfiles::Put(path(), before);
    // The refusal comes from the permission bits, which bind an ordinary user but not root.
    QVERIFY(QFile::setPermissions(path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));

    QString error;
    QVERIFY(!TCallLogFile(path()).Append(Call("bob"), &error));
    QVERIFY2(error.contains(QStringLiteral("KORVALCALLS.CSV")), qPrintable(error));
    QCOMPARE(testfiles::Read(path()), before);
}

void TestCallLog::shortWriteIsCutBack()
{
    // A file size limit stands in for a full disk: the line's write stops
    // part way, as on a disk that fills while writing.
    const QByteArray before = File({Line("ann")});
    testfiles::Put(path(), before);

    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it leaves
    // the write to fail with an error that Append can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Room for ten more bytes, so "1,bob,2026" would fit and the rest would not. Lowering just the
    // soft limit lets the process raise it again afterwards.
    limited.rlim_cur = rlim_t(before.size() + 10);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    QString error;
    // The result is kept and checked later: a failing QVERIFY returns at once, which would leave
    // the limit in place for the tests that follow.
    const bool appended = TCallLogFile(path()).Append(Call("bob"), &error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!appended);
    QVERIFY(!error.isEmpty());
    // The bytes that did get written must be gone again, or the next call would be joined to half
    // a line.
    QCOMPARE(testfiles::Read(path()), before);
    QVERIFY(TCallLogFile(path()).Append(Call("bob")));
    QCOMPARE(testfiles::Read(path()), before + Line("bob"));
}

void TestCallLog::onlyRegularFiles_data()
{
    // What to put at the log's place (given the path), and what the refusal
    // says it is; empty: a file, read and written through the link.
    using TMake = TMakeAt;
    QTest::addColumn<TMake>("make");
    QTest::addColumn<QString>("found");
    // Keeps the bare pointer until the test runs the function, so it must be given a string
    // literal or something else that lives as long.
    const auto link = [](const char *target) {
        return TMake([target](const QString &path, const QString &) { return QFile::link(QString::fromLatin1(target), path); });
    };
    // A reader that opened it plainly would wait here for a writer for good.
    QTest::newRow("FIFO") << TMake([](const QString &path, const QString &) {
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    }) << "named pipe";
    // Endless zeros for a reader that trusts what it opened.
    QTest::newRow("device through a link") << link("/dev/zero") << "device";
    QTest::newRow("folder") << TMake([](const QString &path, const QString &) { return QDir().mkdir(path); })
                            << "folder";
    QTest::newRow("socket") << TMake([](const QString &path, const QString &) {
        return testfiles::DeadSocket(QFile::encodeName(path));
    }) << "socket";
    // Written through, it would make a file somewhere else.
    QTest::newRow("link to nothing") << TMake([](const QString &path, const QString &dir) {
        return QFile::link(dir + QStringLiteral("/elsewhere.csv"), path);
    }) << "link to nothing";
    QTest::newRow("link to a file") << TMake([](const QString &path, const QString &dir) {
        // The file is made first; if that fails, no link is made and the row fails at once instead
        // of testing a link to nothing.
        return testfiles::Write(dir + QStringLiteral("/elsewhere.csv"), File({Line("ann")}))
               && QFile::link(dir + QStringLiteral("/elsewhere.csv"), path);
    }) << QString();
}

void TestCallLog::onlyRegularFiles()
{
    QFETCH(TMakeAt, make);
    QFETCH(QString, found);
    // Called here and not while the rows are built, because the folder it fills is the one init
    // has just made for this row.
    QVERIFY(make(path(), FDir->path()));
    const TCallLogFile log(path());

    // Filled beforehand so that a successful Load has to clear it.
    QString error = QStringLiteral("left over");
    qsizetype skipped = -1;
    const QList<TCall> read = log.Load(10, &skipped, &error);
    QString appendError;
    const bool appended = log.Append(Call("bob"), &appendError);
    if (found.isEmpty()) {
        QCOMPARE(read, QList<TCall>({Call("ann")}));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(appended, qPrintable(appendError));
        // The new line must land in the file the link points to, behind what was there.
        QCOMPARE(testfiles::Read(FDir->filePath(QStringLiteral("elsewhere.csv"))), File({Line("ann"), Line("bob")}));
        return;
    }
    QCOMPARE(read, QList<TCall>());
    // A log that was refused has no damaged lines; the message alone reports the trouble.
    QCOMPARE(skipped, 0);
    QVERIFY(!appended);
    // Where, what, and the way out.
    for (const QString &text : {error, appendError}) {
        QVERIFY2(text.contains(path()), qPrintable(text));
        QVERIFY2(text.contains(found), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Move it out of the way")), qPrintable(text));
    }
    // Matters for the link to nothing: opening it for writing with creation allowed would have
    // made this file.
    QVERIFY(!QFileInfo::exists(FDir->filePath(QStringLiteral("elsewhere.csv"))));
}

// Written out in place of QTEST_MAIN so that the zone is set before any local time is worked out.
// In POSIX notation CET-1 lies one hour ahead of UTC, which gives the +01:00 in December and
// +02:00 in July that the expected lines contain.
int main(int argc, char **argv)
{
    // The lines are checked in one local time, with summer time.
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    QCoreApplication app(argc, argv);
    TestCallLog test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_calllog.moc"
