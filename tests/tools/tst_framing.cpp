// korvalctl's framing: the escapes that keep a record on one line, and their
// reading back from an argument; the JSON that carries names of any bytes.

#include "Framing.h"
#include "Json.h"
#include "NameText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QTest>

using korvalctl::Escape;
using korval::IsUtf8;
using korvalctl::JsonNameElement;
using korvalctl::JsonNameMembers;
using korvalctl::JsonString;
using korvalctl::Message;
using korvalctl::OneLine;
using korvalctl::ServerText;
using korvalctl::Unescape;

namespace {

// UTF-8 as text, a leading byte-order mark kept as the character it is.
QString utf8Text(const QByteArray &bytes)
{
    // By default the decoder drops a leading mark, and a name that starts with EF BB BF would then
    // compare unequal to the text read from JSON.
    return QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom).decode(bytes);
}

} // namespace

// Qt Test runs the private slots. One ending in _data fills a table for the slot it is named
// after, which then runs once per row and fetches the columns by name, so names and types must
// agree on both sides.
class TestFraming : public QObject
{
    Q_OBJECT

private slots:
    void escapes_data();
    void escapes();
    void badEscapes_data();
    void badEscapes();
    void everyNameComesBack();
    void messagesKeepBackslashes();
    void serverText_data();
    void serverText();
    void messagesTakeBytes_data();
    void messagesTakeBytes();
    void jsonStrings_data();
    void jsonStrings();
    void utf8_data();
    void utf8();
    void everyNameComesBackFromJson();
};

void TestFraming::escapes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("escaped");

    QTest::newRow("plain") << QByteArray("alice") << QByteArray("alice");
    QTest::newRow("backslash") << QByteArray("a\\b") << QByteArray("a\\\\b");
    // The input is a backslash and the letter n, not a line feed. Were the backslash not doubled,
    // it would read back as a line feed.
    QTest::newRow("backslash and n") << QByteArray("a\\nb") << QByteArray("a\\\\nb");
    QTest::newRow("tab") << QByteArray("a\tb") << QByteArray("a\\tb");
    QTest::newRow("line feed") << QByteArray("a\nb") << QByteArray("a\\nb");
    QTest::newRow("carriage return") << QByteArray("a\rb") << QByteArray("a\\rb");
    QTest::newRow("other control bytes") << QByteArray("\x01\x1b\x1f") << QByteArray("\\x01\\x1B\\x1F");
    QTest::newRow("delete") << QByteArray("a\x7f") << QByteArray("a\\x7F");
    // The length is given because the constructor would otherwise stop at the zero byte.
    QTest::newRow("zero byte") << QByteArray("a\0b", 3) << QByteArray("a\\x00b");
    QTest::newRow("blank stays") << QByteArray("a b") << QByteArray("a b");
    QTest::newRow("UTF-8 stays readable") << QByteArray("J\xc3\xb6rg\xe2\x82\xac") << QByteArray("J\xc3\xb6rg\xe2\x82\xac");
    // Escape leaves bytes from 0x80 up alone, valid UTF-8 or not; ServerText below does not.
    QTest::newRow("other high bytes stay") << QByteArray("caf\xe9\x80\xff") << QByteArray("caf\xe9\x80\xff");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestFraming::escapes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, escaped);
    QCOMPARE(Escape(bytes), escaped);
    // Escape writes a zero byte as \x00, but Unescape refuses that, so such a row is checked one
    // way only. The fallback text makes a refusal show up as a readable mismatch.
    if (!bytes.contains('\0'))
        QCOMPARE(Unescape(escaped).value_or("<refused>"), bytes);
}

// One bad escape refuses the whole text; nothing is passed through or guessed.
void TestFraming::badEscapes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("backslash at the end") << QByteArray("alice\\");
    QTest::newRow("unknown letter") << QByteArray("a\\qb");
    QTest::newRow("octal") << QByteArray("\\101");
    QTest::newRow("x without digits") << QByteArray("a\\x");
    QTest::newRow("x with one digit") << QByteArray("a\\x4");
    QTest::newRow("x with a non-digit") << QByteArray("\\xg1");
    // No name holds a zero byte; a server in C would end the name there.
    QTest::newRow("zero byte") << QByteArray("a\\x00b");
}

void TestFraming::badEscapes()
{
    QFETCH(QByteArray, text);
    QVERIFY(!Unescape(text));
}

void TestFraming::everyNameComesBack()
{
    // Each byte a name can hold, alone and all together: one line without
    // tabs on the way out, the same bytes on the way back.
    QByteArray all;
    // Starts at 1 because a name holds no zero byte.
    for (int b = 1; b < 256; ++b)
        all += char(b);
    QByteArrayList names{all};
    // The byte stands both before a letter and at the end. For the backslash this gives \x\,
    // escaped as \\x\\, which must not be read as the start of a hex escape.
    for (const char c : all)
        names << QByteArray(1, c) + "x" + QByteArray(1, c);
    for (const QByteArray &name : names) {
        const QByteArray escaped = Escape(name);
        // The cast matters where char is signed: there the bytes from 0x80 up are negative and
        // would fail the comparison.
        for (const char c : escaped)
            QVERIFY2(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, escaped.toHex().constData());
        QCOMPARE(Unescape(escaped).value_or("<refused>"), name);
    }
    // Lower-case hex digits are read too.
    QCOMPARE(Unescape("\\x1b\\x7f").value_or("<refused>"), QByteArray("\x1b\x7f"));
}

void TestFraming::messagesKeepBackslashes()
{
    // OneLine is for messages people read: line feeds and tabs are escaped, backslashes are not
    // doubled. Its output is therefore ambiguous and not meant for Unescape.
    QCOMPARE(OneLine("cannot open the pipe \\pipe\\korval.cmd"), QByteArray("cannot open the pipe \\pipe\\korval.cmd"));
    QCOMPARE(OneLine("'1\n2\t3' is not"), QByteArray("'1\\n2\\t3' is not"));
}

void TestFraming::serverText_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("shown");

    QTest::newRow("plain") << QByteArray("ERROR no free channel") << QByteArray("ERROR no free channel");
    QTest::newRow("backslash stays") << QByteArray("ERROR \\pipe") << QByteArray("ERROR \\pipe");
    // Line breaks come out in hex here, where Escape writes \r and \n.
    QTest::newRow("line breaks") << QByteArray("a\r\nb") << QByteArray("a\\x0D\\x0Ab");
    QTest::newRow("escape sequence") << QByteArray("\x1b]0;title\x07") << QByteArray("\\x1B]0;title\\x07");
    QTest::newRow("delete") << QByteArray("a\x7f") << QByteArray("a\\x7F");
    QTest::newRow("UTF-8 stays") << QByteArray("J\xc3\xb6rg \xe2\x82\xac \xf0\x9f\x98\x80")
                                 << QByteArray("J\xc3\xb6rg \xe2\x82\xac \xf0\x9f\x98\x80");
    // U+009B is a control sequence introducer to some terminals.
    QTest::newRow("C1 in UTF-8") << QByteArray("a\xc2\x9b" "2J\xc2\xa0") << QByteArray("a\\xC2\\x9B" "2J\xc2\xa0");
    // E9, 9B and FF do not form UTF-8, so each is escaped, while the ASCII around them stays.
    QTest::newRow("lone high bytes") << QByteArray("caf\xe9 \x9b\xff") << QByteArray("caf\\xE9 \\x9B\\xFF");
    // E2 82 are the first two of the euro sign's three bytes; without the third, both are escaped.
    QTest::newRow("cut sequence at the end") << QByteArray("a\xe2\x82") << QByteArray("a\\xE2\\x82");
    // Only the lead byte is escaped and the A survives. The literal is split because A is a hex
    // digit and would be read as part of \xc2.
    QTest::newRow("lead byte before ASCII") << QByteArray("\xc2" "A") << QByteArray("\\xC2" "A");
    // C0 AF is a two-byte spelling of the slash, 2F, which UTF-8 forbids; it must not be taken for
    // a valid character.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QByteArray("\\xC0\\xAF");
}

void TestFraming::serverText()
{
    QFETCH(QByteArray, reply);
    QTEST(ServerText(reply), "shown");
}

void TestFraming::messagesTakeBytes_data()
{
    QTest::addColumn<QString>("translated");
    QTest::addColumn<QByteArrayList>("args");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("no arguments") << QStringLiteral("100% sure") << QByteArrayList{} << QByteArray("100% sure");
    // The argument's E9 must arrive unchanged, which it could not do by way of a QString decoded
    // as UTF-8.
    QTest::newRow("path not UTF-8") << QStringLiteral("cannot open the pipe %1") << QByteArrayList{"/tmp/caf\xe9"}
                                    << QByteArray("cannot open the pipe /tmp/caf\xe9");
    // A translation may put the arguments in another order.
    QTest::newRow("reordered") << QStringLiteral(u"Kanal %2: %1 f\u00fcr Kanal %2") << QByteArrayList{"kaputt", "0"}
                               << QByteArray("Kanal 0: kaputt f\xc3\xbcr Kanal 0");
    // Arguments must go in all at once. Put in one after the other, the first would leave "channel
    // %2: %2", and the second would then replace both places.
    QTest::newRow("placeholder in an argument")
        << QStringLiteral("bad status of channel %1: %2") << QByteArrayList{"%2", "'%1' is bad"}
        << QByteArray("bad status of channel %2: '%1' is bad");
    // U+E001 as UTF-8, what Message() may carry the second argument by.
    QTest::newRow("stand-in's bytes in an argument")
        << QStringLiteral("%1 and %2") << QByteArrayList{"\xee\x80\x81", "b"} << QByteArray("\xee\x80\x81 and b");
}

void TestFraming::messagesTakeBytes()
{
    QFETCH(QString, translated);
    QFETCH(QByteArrayList, args);
    QByteArray message;
    // The number of arguments is fixed in each call, so each count has its own case. The last
    // passes two; a row with three would need another case.
    switch (args.size()) {
    case 0: message = Message(translated); break;
    case 1: message = Message(translated, {args[0]}); break;
    default: message = Message(translated, {args[0], args[1]}); break;
    }
    QTEST(message, "message");
}

void TestFraming::jsonStrings_data()
{
    QTest::addColumn<QByteArray>("text"); // UTF-8
    QTest::addColumn<QByteArray>("json");

    QTest::newRow("plain") << QByteArray("alice") << QByteArray("\"alice\"");
    QTest::newRow("quote and backslash") << QByteArray("a\"b\\c") << QByteArray("\"a\\\"b\\\\c\"");
    QTest::newRow("line breaks and tab") << QByteArray("a\nb\rc\td") << QByteArray("\"a\\nb\\rc\\td\"");
    // JSON escapes use four lower-case hex digits, unlike the upper-case \x1B of Escape. The
    // delete byte is escaped as well, though JSON does not require it.
    QTest::newRow("other control characters")
        << QByteArray("\x01\x1f\x7f") << QByteArray("\"\\u0001\\u001f\\u007f\"");
    // Built by count, since a literal would end at the zero and give an empty array.
    QTest::newRow("zero") << QByteArray(1, '\0') << QByteArray("\"\\u0000\"");
    QTest::newRow("beyond ASCII as it is") << QByteArray("J\xc3\xb6rg\xe2\x82\xac\xf0\x9f\x98\x80")
                                          << QByteArray("\"J\xc3\xb6rg\xe2\x82\xac\xf0\x9f\x98\x80\"");
    // A reader may drop the mark when it comes unescaped (Qt's does).
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf" "a\xef\xbb\xbf") << QByteArray("\"\\ufeffa\\ufeff\"");
    QTest::newRow("empty") << QByteArray() << QByteArray("\"\"");
}

void TestFraming::jsonStrings()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, json);
    QCOMPARE(JsonString(text), json);
    // The exact spelling is checked above, its meaning here. The brackets are needed because a
    // QJsonDocument holds an array or an object, not a bare string.
    QCOMPARE(QJsonDocument::fromJson('[' + json + ']').array().at(0).toString().toUtf8(), text);
}

void TestFraming::utf8_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("utf8");

    QTest::newRow("ASCII") << QByteArray("alice") << true;
    QTest::newRow("two, three and four bytes") << QByteArray("\xc3\xb6\xe2\x82\xac\xf0\x9f\x98\x80") << true;
    // EF BF BE is U+FFFE: no character, but correctly encoded, and that is all IsUtf8 asks.
    QTest::newRow("noncharacter") << QByteArray("\xef\xbf\xbe") << true;
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("Latin-1") << QByteArray("caf\xe9") << false;
    QTest::newRow("lone continuation byte") << QByteArray("a\x80") << false;
    QTest::newRow("cut short") << QByteArray("\xe2\x82") << false;
    // C0 80 spells zero in two bytes where one is enough.
    QTest::newRow("overlong") << QByteArray("\xc0\x80") << false;
    // ED A0 80 would be U+D800, half of a UTF-16 pair, which UTF-8 may not carry.
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false;
    // F4 90 80 80 would be U+110000, one past the last code point.
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf" "a") << true;
}

void TestFraming::utf8()
{
    QFETCH(QByteArray, bytes);
    QTEST(IsUtf8(bytes), "utf8");
}

void TestFraming::everyNameComesBackFromJson()
{
    // Every byte a name can hold, alone, between others, and all together,
    // and some UTF-8: parsed back by a JSON reader, the text (or the hex
    // when there is one) gives the same bytes, and the hex is there exactly
    // when the name is not UTF-8.
    QByteArray all;
    for (int b = 1; b < 256; ++b)
        all += char(b);
    QByteArrayList names{all, "J\xc3\xb6rg", "\xef\xbb\xbf" "bom", "\xf0\x9f\x98\x80"};
    // Alone, the bytes 1 to 7F are UTF-8 and those from 80 up are not, so both forms of the output
    // are met.
    for (const char c : all)
        names << QByteArray(1, c) << "x" + QByteArray(1, c) + "x";
    for (const QByteArray &name : names) {
        const QByteArray members = JsonNameMembers("user", "user_bytes", name);
        QJsonParseError error;
        const QJsonObject object = QJsonDocument::fromJson('{' + members + '}', &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, members.constData());
        QCOMPARE(object.contains(QStringLiteral("user_bytes")), !IsUtf8(name));
        // The hex wins when it is there: the text beside it is then only a reading, and turning it
        // into UTF-8 would not give the name's bytes.
        const QByteArray back = object.contains(QStringLiteral("user_bytes"))
                                    ? QByteArray::fromHex(object[QStringLiteral("user_bytes")].toString().toLatin1())
                                    : object[QStringLiteral("user")].toString().toUtf8();
        QCOMPARE(back, name);
        // Either way the text reads as the name does.
        QCOMPARE(object[QStringLiteral("user")].toString(), IsUtf8(name) ? utf8Text(name) : QString::fromLatin1(name));

        // In an array a name has no key of its own: a UTF-8 name is a plain string, another an
        // object carrying the same text and hex as the members above.
        const QJsonValue element = QJsonDocument::fromJson('[' + JsonNameElement(name) + ']').array().at(0);
        QCOMPARE(element.isString(), IsUtf8(name));
        // The extra parentheses keep the preprocessor from splitting the braced list at its commas
        // into more macro arguments.
        if (!element.isString())
            QCOMPARE(element.toObject(), (QJsonObject{{"name", object[QStringLiteral("user")]},
                                                      {"name_bytes", object[QStringLiteral("user_bytes")]}}));
    }
}

// Makes a main() with a QCoreApplication, so the suite runs without a display.
QTEST_GUILESS_MAIN(TestFraming)
#include "tst_framing.moc"
