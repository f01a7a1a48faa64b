/*
 * Checks the engine's number rendering two ways: General rendering of a cell's stored text, and a
 * NumberFormat parsed from a format code and applied to a double. Each row pairs one input with
 * the exact text expected.
 */
#include "spreadsheet/GeneralFormat.h"
#include "spreadsheet/NumberFormat.h"

#include <QTest>

using spreadsheet::NumberFormat;

class TestNumberFormat : public QObject
{
    Q_OBJECT

private slots:
    void general_data();
    void general();
    void formatted_data();
    void formatted();
};

void TestNumberFormat::general_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    QTest::newRow("integer") << QStringLiteral("42") << QStringLiteral("42");
    QTest::newRow("mobile number") << QStringLiteral("13812345678") << QStringLiteral("13812345678");
    // A stored exponent whose value is a whole number of up to 15 digits comes out as plain
    // digits.
    QTest::newRow("integer stored with exponent")
        << QStringLiteral("1.3812345678E10") << QStringLiteral("13812345678");
    // General keeps at most 15 significant digits, so the binary tail after them rounds away.
    QTest::newRow("binary noise") << QStringLiteral("0.30000000000000004") << QStringLiteral("0.3");
    QTest::newRow("decimal") << QStringLiteral("1234567.891") << QStringLiteral("1234567.891");
    QTest::newRow("negative") << QStringLiteral("-3") << QStringLiteral("-3");
    QTest::newRow("small") << QStringLiteral("0.001") << QStringLiteral("0.001");
    QTest::newRow("tiny") << QStringLiteral("1.5E-12") << QStringLiteral("1.5E-12");
    QTest::newRow("fifteen digits") << QStringLiteral("123456789012345") << QStringLiteral("123456789012345");
    // Nineteen digits round to 15 significant ones and switch to exponent form.
    QTest::newRow("beyond fifteen digits")
        << QStringLiteral("1234567890123456789") << QStringLiteral("1.23456789012346E+18");
    QTest::newRow("huge") << QStringLiteral("1E+20") << QStringLiteral("1E+20");
    QTest::newRow("zero") << QStringLiteral("0") << QStringLiteral("0");
    // Trailing zeros after the point are dropped.
    QTest::newRow("trailing zeros") << QStringLiteral("2.50") << QStringLiteral("2.5");
}

void TestNumberFormat::general()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    std::string out;
    // out starts empty, so after the call it holds only the rendered text.
    spreadsheet::appendGeneralFromText(out, stored.toStdString());
    QCOMPARE(QString::fromStdString(out), shown);
}

void TestNumberFormat::formatted_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");
    QTest::newRow("fixed 2") << QStringLiteral("0.00") << 3.14159 << QStringLiteral("3.14");
    // A bare 2.005 may sit just below the half in binary, while 2.005001 is clearly above it. This
    // keeps the row about rounding, not representation.
    QTest::newRow("fixed 2 rounds up") << QStringLiteral("0.00") << 2.005001 << QStringLiteral("2.01");
    // A half rounds away from zero: 2.5 becomes 3, and -1.25 further down becomes -1.3.
    QTest::newRow("integer format") << QStringLiteral("0") << 2.5 << QStringLiteral("3");
    QTest::newRow("thousands") << QStringLiteral("#,##0.00") << 1234567.891 << QStringLiteral("1,234,567.89");
    QTest::newRow("percent") << QStringLiteral("0%") << 0.25 << QStringLiteral("25%");
    // Percent multiplies by 100 before rounding, so 0.12345 becomes 12.345 and shows as 12.35.
    QTest::newRow("percent 2") << QStringLiteral("0.00%") << 0.12345 << QStringLiteral("12.35%");
    // A negative section drops the minus sign and writes only what the section holds, so -1.5
    // becomes (1.50).
    QTest::newRow("negative section") << QStringLiteral("0.00;(0.00)") << -1.5 << QStringLiteral("(1.50)");
    QTest::newRow("minus without section") << QStringLiteral("0.0") << -1.25 << QStringLiteral("-1.3");
    // The third section is the one used for an exact zero.
    QTest::newRow("zero section") << QStringLiteral("0;-0;\"zero\"") << 0.0 << QStringLiteral("zero");
    QTest::newRow("scientific") << QStringLiteral("0.00E+00") << 12345.0 << QStringLiteral("1.23E+04");
    // Eleven zero placeholders take the eleven digits in order, and the hyphens stay as literals.
    QTest::newRow("phone pattern") << QStringLiteral("000-0000-0000") << 13812345678.0
                                   << QStringLiteral("138-1234-5678");
    QTest::newRow("leading zeros") << QStringLiteral("00000") << 42.0 << QStringLiteral("00042");
    // The whole part of the value is the day serial. Codes 14 and 31 below come from the built-in
    // format table.
    QTest::newRow("iso date") << QStringLiteral("yyyy-mm-dd") << 45444.0 << QStringLiteral("2024-06-01");
    QTest::newRow("built-in 14") << QString::fromStdString(NumberFormat::builtinCode(14)) << 45444.0
                                 << QStringLiteral("2024/6/1");
    // The fraction is the time of day: 0.75 × 24 gives 18 hours.
    QTest::newRow("date and time") << QStringLiteral("yyyy/m/d h:mm") << 45444.75
                                   << QStringLiteral("2024/6/1 18:00");
    QTest::newRow("time am/pm") << QStringLiteral("h:mm AM/PM") << 0.75 << QStringLiteral("6:00 PM");
    // 0.99999999 of a day is 86399.999 seconds, which rounds up to a full day and wraps to
    // 00:00:00.
    QTest::newRow("seconds rounding")
        << QStringLiteral("hh:mm:ss") << 0.99999999 << QStringLiteral("00:00:00");
    // Brackets let hours run past 24: 1.5 days is 36 hours.
    QTest::newRow("elapsed hours") << QStringLiteral("[h]:mm") << 1.5 << QStringLiteral("36:00");
    QTest::newRow("month name") << QStringLiteral("d mmmm yyyy") << 45444.0 << QStringLiteral("1 June 2024");
    // An m after an hour code means minutes, not month: 0.5104166667 × 24 is 12.25 hours, shown as
    // 12:15.
    QTest::newRow("minutes after hours") << QStringLiteral("h:mm") << 0.5104166667 << QStringLiteral("12:15");
    QTest::newRow("chinese date") << QString::fromStdString(NumberFormat::builtinCode(31)) << 45444.0
                                  << QStringLiteral("2024年6月1日");
    // The currency tag prints its symbol; the code after the hyphen adds nothing to the output.
    QTest::newRow("currency tag") << QStringLiteral("[$¥-804]#,##0.00") << 1234.5
                                  << QStringLiteral("¥1,234.50");
    // A colour tag changes no text.
    QTest::newRow("colour ignored") << QStringLiteral("[Red]0.0") << 7.0 << QStringLiteral("7.0");
    // On a number, the text format renders as General and keeps all eleven digits.
    QTest::newRow("text format shows General")
        << QStringLiteral("@") << 13812345678.0 << QStringLiteral("13812345678");
    QTest::newRow("literal and general")
        << QStringLiteral("\"No. \"General") << 7.0 << QStringLiteral("No. 7");
    // A trailing comma after the digits divides by 1000, so 12345 becomes 12.345 and shows as
    // 12.3.
    QTest::newRow("scaled by thousands") << QStringLiteral("0.0,") << 12345.0 << QStringLiteral("12.3");
    // Past the digits that are rounded, what the binary value holds comes out as it is.
    QTest::newRow("huge fixed")
        << QStringLiteral("0.00") << 1e300
        << QStringLiteral("1000000000000000052504760255204420248704468581108159154915854115511802457988908195"
                          "7863713750804478640437044438328838781769425232353604305756447921847867069828483872"
                          "0092657580373783023379478809005936895323497079994508111903896764088007465274278014"
                          "2494579258788820056842838115669472196386865459400540160.00");
    // Thirty decimals print the exact binary value of 1/3, whose digits stop being 3s after the
    // sixteenth decimal.
    QTest::newRow("thirty decimals") << QStringLiteral("0.000000000000000000000000000000") << 1.0 / 3
                                     << QStringLiteral("0.333333333333333314829616256247");
}

void TestNumberFormat::formatted()
{
    QFETCH(QString, code);
    QFETCH(double, value);
    QFETCH(QString, shown);
    // The code is parsed once into format, and appendNumber adds the rendered value to the empty
    // out.
    const NumberFormat format(code.toStdString());
    std::string out;
    format.appendNumber(out, value, false);
    QCOMPARE(QString::fromStdString(out), shown);
}

QTEST_GUILESS_MAIN(TestNumberFormat)
#include "tst_number_format.moc"
