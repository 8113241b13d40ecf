// Whole numbers as the settings file and the server's replies write them.

#include "IntText.h"

#include <QTest>

// Qt Test pairs parse() with parse_data() by the _data suffix and runs it once for each row.
class TestIntText : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void strToIntNamesTheText();
};

void TestIntText::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("isNumber");
    QTest::addColumn<int>("value");

    QTest::newRow("decimal") << QByteArray("512") << true << 512;
    QTest::newRow("plus") << QByteArray("+7") << true << 7;
    QTest::newRow("minus") << QByteArray("-7") << true << -7;
    QTest::newRow("leading blanks") << QByteArray("   42") << true << 42;
    // Hex digits count in either case after the prefix: 1F4 is 256 + 240 + 4 = 500.
    QTest::newRow("dollar hex") << QByteArray("$1F4") << true << 500;
    QTest::newRow("0x hex") << QByteArray("0x1f4") << true << 500;
    QTest::newRow("0X hex") << QByteArray("0X1F4") << true << 500;
    QTest::newRow("negative hex") << QByteArray("-$10") << true << -16;
    QTest::newRow("max") << QByteArray("2147483647") << true << 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int, so a plain -2147483648
    // would have a wider type than the column.
    QTest::newRow("min") << QByteArray("-2147483648") << true << int(-2147483647 - 1);
    QTest::newRow("leading zeros") << QByteArray("000000000000123") << true << 123;

    // From here on the value only fills the third column: parse() does not compare it when
    // isNumber is false.
    QTest::newRow("empty") << QByteArray() << false << 0;
    QTest::newRow("blanks") << QByteArray("  ") << false << 0;
    QTest::newRow("sign only") << QByteArray("-") << false << 0;
    QTest::newRow("0x alone") << QByteArray("0x") << false << 0;
    QTest::newRow("dollar alone") << QByteArray("$") << false << 0;
    QTest::newRow("letters") << QByteArray("ninety") << false << 0;
    QTest::newRow("trailing blank") << QByteArray("42 ") << false << 0;
    QTest::newRow("trailing letter") << QByteArray("42k") << false << 0;
    QTest::newRow("fraction") << QByteArray("2.5") << false << 0;
    QTest::newRow("too big") << QByteArray("2147483648") << false << 0;
    QTest::newRow("too small") << QByteArray("-2147483649") << false << 0;
    // This is 2147483648, one above the maximum; it must be refused, not wrapped round to the
    // minimum.
    QTest::newRow("hex too big") << QByteArray("$80000000") << false << 0;
    QTest::newRow("huge") << QByteArray("99999999999999999999999") << false << 0;
    QTest::newRow("hex digit in decimal") << QByteArray("1F4") << false << 0;
    // The literal is split because \02 would be read as one octal escape; the length 3 keeps the
    // bytes from the zero on.
    QTest::newRow("zero byte") << QByteArray("1\0" "2", 3) << false << 0;
}

void TestIntText::parse()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, isNumber);
    const auto parsed = korval::ParseInt32({text.constData(), std::size_t(text.size())});
    // A mismatch returns from the test here, so the dereference below is reached only when there
    // is a value.
    QCOMPARE(parsed.has_value(), isNumber);
    if (isNumber)
        QTEST(*parsed, "value");
}

void TestIntText::strToIntNamesTheText()
{
    QCOMPARE(korval::StrToInt("-12"), -12);
    try {
        korval::StrToInt("ninety");
        QFAIL("no error for a word of letters");
    } catch (const korval::EConvertError &e) {
        QVERIFY(QByteArray(e.what()).contains("'ninety'"));
    }
}

QTEST_APPLESS_MAIN(TestIntText)
#include "tst_inttext.moc"
