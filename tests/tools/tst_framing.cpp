// korvalctl's framing: the escapes that keep a record on one line, and their
// reading back from an argument.

#include "Framing.h"

#include <QTest>

using korvalctl::Escape;
using korvalctl::OneLine;
using korvalctl::Unescape;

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
};

void TestFraming::escapes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("escaped");

    QTest::newRow("plain") << QByteArray("alice") << QByteArray("alice");
    QTest::newRow("backslash") << QByteArray("a\\b") << QByteArray("a\\\\b");
    QTest::newRow("backslash and n") << QByteArray("a\\nb") << QByteArray("a\\\\nb");
    QTest::newRow("tab") << QByteArray("a\tb") << QByteArray("a\\tb");
    QTest::newRow("line feed") << QByteArray("a\nb") << QByteArray("a\\nb");
    QTest::newRow("carriage return") << QByteArray("a\rb") << QByteArray("a\\rb");
    QTest::newRow("other control bytes") << QByteArray("\x01\x1b\x1f") << QByteArray("\\x01\\x1B\\x1F");
    QTest::newRow("delete") << QByteArray("a\x7f") << QByteArray("a\\x7F");
    QTest::newRow("zero byte") << QByteArray("a\0b", 3) << QByteArray("a\\x00b");
    QTest::newRow("blank stays") << QByteArray("a b") << QByteArray("a b");
    QTest::newRow("UTF-8 stays readable") << QByteArray("J\xc3\xb6rg\xe2\x82\xac") << QByteArray("J\xc3\xb6rg\xe2\x82\xac");
    QTest::newRow("other high bytes stay") << QByteArray("caf\xe9\x80\xff") << QByteArray("caf\xe9\x80\xff");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestFraming::escapes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, escaped);
    QCOMPARE(Escape(bytes), escaped);
    if (!bytes.contains('\0'))
        QCOMPARE(Unescape(escaped).value_or("<refused>"), bytes);
}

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
    for (int b = 1; b < 256; ++b)
        all += char(b);
    QByteArrayList names{all};
    for (const char c : all)
        names << QByteArray(1, c) + "x" + QByteArray(1, c);
    for (const QByteArray &name : names) {
        const QByteArray escaped = Escape(name);
        for (const char c : escaped)
            QVERIFY2(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, escaped.toHex().constData());
        QCOMPARE(Unescape(escaped).value_or("<refused>"), name);
    }
    // Lower-case hex digits are read too.
    QCOMPARE(Unescape("\\x1b\\x7f").value_or("<refused>"), QByteArray("\x1b\x7f"));
}

void TestFraming::messagesKeepBackslashes()
{
    QCOMPARE(OneLine("cannot open the pipe \\pipe\\korval.cmd"), QByteArray("cannot open the pipe \\pipe\\korval.cmd"));
    QCOMPARE(OneLine("'1\n2\t3' is not"), QByteArray("'1\\n2\\t3' is not"));
}

QTEST_GUILESS_MAIN(TestFraming)
#include "tst_framing.moc"
