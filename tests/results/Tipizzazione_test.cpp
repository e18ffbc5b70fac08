// Typed cells: which cell each value of each kind of column becomes, the styles of dates and
// times as the writer writes them, the decimals of each kind of column and their style, the
// widths measured from names and cells, and when the printed page turns to landscape.
#include "Tipizzazione.h"

#include "TestSupport.h"

#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Checks the conversion from database text to spreadsheet cells by comparing tables of inputs with
// exact expected results. Small builders fill the rows for single values, and one parameterized
// test runs them through GenereDelTipoSql, whose result tells TipizzaValore how to read the text.
// The style tests go further, writing a real workbook, closing it and searching the text read
// back. Column widths are measured in order, names first and then one cell after another, and the
// expected widths are compared as a whole list. The tests share builders and no mutable state, so
// they can run in any order.
struct ValoreCase {
    const char* label;
    int tipoSql;
    std::string testo;
    bool nullo;
    char tipo;          // the cell's type letter
    std::string dati;   // its data
    std::string stile;  // its style ID
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of ValoreCase. Without it a failing case would be described by the raw bytes of the structure.
void PrintTo(const ValoreCase& c, std::ostream* out) {
    *out << c.label << " [" << c.testo << "]";
}

// The fixture holds nothing. It exists to give one test body a parameter type, which the three
// groups of cases below (numbers, text and nulls, dates and times) then feed.
class Valore : public ::testing::TestWithParam<ValoreCase> {};

// The kind is derived from the SQL type alone here, with no type name involved; the effect of the
// name is tested apart, through GenereDellaColonna.
TEST_P(Valore, BecomesTheCellThatKeepsIt) {
    const ValoreCase& c = GetParam();
    CellaTipizzata cella;
    // What the previous value left in the cell must not matter.
    cella.tipo = 'N';
    // Letter, style and data all start out wrong, so a branch of TipizzaValore that forgets to set
    // one of them fails: a String left with style "x", or a null left with the old data.
    cella.stile = "x";
    cella.dati = "resto del valore precedente";
    // Pointer and length are passed apart, so the length decides where the text ends. The case
    // with a NUL inside depends on it: read as a C string it would be the number 12, while its
    // four characters are no number.
    TipizzaValore(c.testo.data(), c.testo.size(), c.nullo, GenereDelTipoSql(c.tipoSql), cella);
    // The three checks are EXPECT and not ASSERT, so a wrong letter does not hide what happened to
    // the data and the style.
    EXPECT_EQ(c.tipo, cella.tipo);
    EXPECT_EQ(c.dati, cella.dati);
    EXPECT_EQ(c.stile, cella.stile);
}

// A value that keeps its text as a Number, one that stays a String, and the date and time
// cells.
ValoreCase Numero(const char* label, int tipoSql, const std::string& testo) {
    // The expected data is the input itself, character for character: "12.50" keeps its zero,
    // "007" its leading zeros and "1.5E-3" its exponent. A conversion through a double and back
    // would fail these cases. The style stays empty even for a number with decimals.
    return {label, tipoSql, testo, false, 'N', testo, ""};
}
ValoreCase Testo(const char* label, int tipoSql, const std::string& testo) {
    // Differs from Numero in the letter alone. A value refused as a number or a date is not an
    // error: it keeps its whole text, blanks and signs included.
    return {label, tipoSql, testo, false, 'S', testo, ""};
}
ValoreCase Data(const char* label, int tipoSql, const std::string& testo,
                const std::string& dati, const char* stile) {
    // Here the data is not the input, so both are given: "2024-01-02 03:04:05.5" must become
    // "2024-01-02T03:04:05.500", with a T between the parts and three digits of fraction.
    return {label, tipoSql, testo, false, 'D', dati, stile};
}
ValoreCase Nullo(const char* label, int tipoSql) {
    // A null gives an empty String whatever the column's type. An empty text that is not null
    // gives the same cell, as the case "Empty" shows, so the cell no longer tells the two apart.
    return {label, tipoSql, "", true, 'S', "", ""};
}

// Two limits decide, at most 15 significant digits and a size within range, and both are judged on
// the value and not on its spelling. 100000000000000.1 has 16 significant digits and stays text,
// while 1000000000000000000000 has one and is a Number. 99999999999999.9e294 equals
// 9.99999999999999e307 and passes; 0.001e-304 equals 1e-307 and passes too. The literal "12\0" "3"
// is split because "\03" would be read as one octal escape. Each label becomes part of a test's
// name, so it must be unique in its group and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Numeri, Valore,
    ::testing::Values(
        Numero("Integer", SQL_INTEGER, "42"), Numero("NegativeInteger", SQL_INTEGER, "-17"),
        Numero("Zero", SQL_INTEGER, "0"), Numero("SmallInt", SQL_SMALLINT, "-32768"),
        Numero("TinyInt", SQL_TINYINT, "255"), Numero("Bit", SQL_BIT, "1"),
        // bigint: 15 digits are exact; from 16 on, 2^53 and its neighbours included, text
        Numero("BigInt15Digits", SQL_BIGINT, "900719925474099"),
        Numero("BigIntNegative15Digits", SQL_BIGINT, "-999999999999999"),
        Testo("BigInt2p53Less1", SQL_BIGINT, "9007199254740991"),
        Testo("BigInt2p53", SQL_BIGINT, "9007199254740992"),
        Testo("BigInt2p53Plus1", SQL_BIGINT, "9007199254740993"),
        Testo("BigIntNegative2p53Plus1", SQL_BIGINT, "-9007199254740993"),
        Testo("BigIntLargest", SQL_BIGINT, "9223372036854775807"),
        // exact numerics: significant digits from the first to the last that is not zero
        Numero("Numeric15Significant", SQL_NUMERIC, "123456789012.345"),
        Testo("Numeric16Significant", SQL_NUMERIC, "1234567890123.456"),
        Testo("Numeric16SignificantFraction", SQL_NUMERIC, "100000000000000.1"),
        Numero("DecimalTrailingZeros", SQL_DECIMAL, "12.50"),
        Numero("TrailingZerosNotSignificant", SQL_NUMERIC, "123456789012345.000000"),
        Numero("IntegerTrailingZerosNotSignificant", SQL_NUMERIC, "1000000000000000000000"),
        Numero("LeadingZerosNotSignificant", SQL_NUMERIC, "0.000000000000001234"),
        Numero("LeadingZerosOfTheInteger", SQL_NUMERIC, "007"),
        Numero("ZeroWithFraction", SQL_NUMERIC, "0.000"),
        // a spreadsheet has no negative zero: it would show 0
        Testo("NegativeZero", SQL_DOUBLE, "-0"),
        Testo("NegativeZeroFraction", SQL_NUMERIC, "-0.00"),
        Testo("NegativeZeroExponent", SQL_DOUBLE, "-0e5"),
        // approximate numerics with exponents, within 1E-307 and 1E+308
        Numero("Exponent", SQL_DOUBLE, "1.5E-3"), Numero("ExponentPlus", SQL_FLOAT, "-2.5e+10"),
        Numero("LargestPower", SQL_DOUBLE, "9.99999999999999e307"),
        Numero("LargestPowerWritten", SQL_DOUBLE, "99999999999999.9e294"),
        Testo("TooLarge", SQL_DOUBLE, "1e308"),
        Testo("DoubleMaximum", SQL_DOUBLE, "1.79769313486232e308"),
        Numero("SmallestPower", SQL_REAL, "1e-307"),
        Numero("SmallestPowerWritten", SQL_REAL, "0.001e-304"),
        Testo("TooSmall", SQL_REAL, "9.9e-308"), Testo("Subnormal", SQL_DOUBLE, "4.9e-324"),
        Numero("ExponentWithLeadingZeros", SQL_DOUBLE, "1E00000000000000000000000000005"),
        Testo("ExponentBeyondAnySize", SQL_DOUBLE, "1e99999999999999999999"),
        Testo("NegativeExponentBeyondAnySize", SQL_DOUBLE, "1e-99999999999999999999"),
        Testo("SeventeenDigitsOfADouble", SQL_DOUBLE, "0.30000000000000004"),
        // not plain decimals
        Testo("NaN", SQL_NUMERIC, "NaN"), Testo("Infinity", SQL_DOUBLE, "Infinity"),
        Testo("NegativeInfinity", SQL_DOUBLE, "-Infinity"), Testo("Inf", SQL_DOUBLE, "inf"),
        Testo("PlusSign", SQL_NUMERIC, "+5"), Testo("LeadingBlank", SQL_NUMERIC, " 5"),
        Testo("TrailingBlank", SQL_NUMERIC, "5 "), Testo("Comma", SQL_NUMERIC, "1,5"),
        Testo("NoIntegerDigits", SQL_NUMERIC, ".5"), Testo("NoFractionDigits", SQL_NUMERIC, "5."),
        Testo("TwoPoints", SQL_NUMERIC, "1.2.3"), Testo("Empty", SQL_NUMERIC, ""),
        Testo("MinusAlone", SQL_NUMERIC, "-"), Testo("Hexadecimal", SQL_INTEGER, "0x1A"),
        Testo("ExponentWithoutDigits", SQL_DOUBLE, "1e"),
        Testo("ExponentSignWithoutDigits", SQL_DOUBLE, "1e+"),
        Testo("Money", SQL_FLOAT, "$1,234.50"), Testo("Text", SQL_INTEGER, "abc"),
        Testo("NulInside", SQL_INTEGER, std::string("12\0" "3", 4))),
    [](const ::testing::TestParamInfo<ValoreCase>& info) { return info.param.label; });

// The column's type decides, not the look of the value: "12.50" in a varchar is no number and
// "2024-01-02" in a long varchar is no date. A type that is not recognised, such as 0, falls back
// to text. The nulls span every kind of column because the null flag must win before the text is
// parsed.
INSTANTIATE_TEST_SUITE_P(
    TestoENull, Valore,
    ::testing::Values(
        // character columns stay text whatever they hold
        Testo("VarcharLeadingZeros", SQL_VARCHAR, "0012345"),
        Testo("VarcharNumber", SQL_VARCHAR, "12.50"), Testo("Char", SQL_CHAR, "42"),
        Testo("LongVarchar", SQL_LONGVARCHAR, "2024-01-02"),
        Testo("WideVarchar", SQL_WVARCHAR, "13:14:15"),
        Testo("Guid", SQL_GUID, "1"), Testo("Unclassified", 0, "1"),
        Nullo("NullInteger", SQL_INTEGER), Nullo("NullNumeric", SQL_NUMERIC),
        Nullo("NullVarchar", SQL_VARCHAR), Nullo("NullDate", SQL_TYPE_DATE),
        Nullo("NullTimestamp", SQL_TYPE_TIMESTAMP), Nullo("NullTime", SQL_TYPE_TIME)),
    [](const ::testing::TestParamInfo<ValoreCase>& info) { return info.param.label; });

// Both the ODBC 2 and the ODBC 3 type codes must be accepted. Days are checked against the
// Gregorian calendar: 2000 is divisible by 400 and has a February 29, 1900 is not and has none. A
// fraction may have up to nine digits, but those past the third must be zeros: .123000000 becomes
// .123, while .123456 stays text so that nothing is lost. A time has no day of its own and is
// placed on 1899-12-31, a day that a date column itself keeps as text.
INSTANTIATE_TEST_SUITE_P(
    DateEOre, Valore,
    ::testing::Values(
        Data("Date", SQL_TYPE_DATE, "2024-02-29", "2024-02-29T00:00:00.000", "data"),
        Data("DateOdbc2", SQL_DATE, "2024-03-01", "2024-03-01T00:00:00.000", "data"),
        Data("FirstDay", SQL_TYPE_DATE, "1900-01-01", "1900-01-01T00:00:00.000", "data"),
        Data("LeapCentury", SQL_TYPE_DATE, "2000-02-29", "2000-02-29T00:00:00.000", "data"),
        Data("LastDay", SQL_TYPE_DATE, "9999-12-31", "9999-12-31T00:00:00.000", "data"),
        Testo("DayBefore1900", SQL_TYPE_DATE, "1899-12-31"),
        Testo("Year1", SQL_TYPE_DATE, "0001-01-01"),
        Testo("NotLeap", SQL_TYPE_DATE, "2023-02-29"),
        Testo("CenturyNotLeap", SQL_TYPE_DATE, "1900-02-29"),
        Testo("Month13", SQL_TYPE_DATE, "2024-13-01"), Testo("Month0", SQL_TYPE_DATE, "2024-00-10"),
        Testo("April31", SQL_TYPE_DATE, "2024-04-31"), Testo("Day0", SQL_TYPE_DATE, "2024-04-00"),
        Testo("OneDigitMonth", SQL_TYPE_DATE, "2024-1-02"),
        Testo("DateWithTime", SQL_TYPE_DATE, "2024-01-02 00:00:00"),
        Testo("DateBC", SQL_TYPE_DATE, "2024-01-02 BC"),
        Testo("DateInfinity", SQL_TYPE_DATE, "infinity"),
        Data("Timestamp", SQL_TYPE_TIMESTAMP, "2024-01-02 03:04:05",
             "2024-01-02T03:04:05.000", "dataora"),
        Data("TimestampOdbc2", SQL_TIMESTAMP, "2024-01-02 23:59:59",
             "2024-01-02T23:59:59.000", "dataora"),
        Data("TimestampTenths", SQL_TYPE_TIMESTAMP, "2024-01-02 03:04:05.5",
             "2024-01-02T03:04:05.500", "dataora"),
        Data("TimestampMilliseconds", SQL_TYPE_TIMESTAMP, "1900-01-01 00:00:00.123",
             "1900-01-01T00:00:00.123", "dataora"),
        Data("TimestampZerosPastMilliseconds", SQL_TYPE_TIMESTAMP,
             "2024-01-02 03:04:05.123000000", "2024-01-02T03:04:05.123", "dataora"),
        Testo("TimestampMicroseconds", SQL_TYPE_TIMESTAMP, "2024-01-02 03:04:05.123456"),
        Testo("TimestampTenFractionDigits", SQL_TYPE_TIMESTAMP,
              "2024-01-02 03:04:05.1230000000"),
        Testo("TimestampPointAlone", SQL_TYPE_TIMESTAMP, "2024-01-02 03:04:05."),
        Testo("TimestampWithT", SQL_TYPE_TIMESTAMP, "2024-01-02T03:04:05"),
        Testo("TimestampWithZone", SQL_TYPE_TIMESTAMP, "2024-01-02 03:04:05+01"),
        Testo("TimestampHour24", SQL_TYPE_TIMESTAMP, "2024-01-02 24:00:00"),
        Testo("TimestampLeapSecond", SQL_TYPE_TIMESTAMP, "2016-12-31 23:59:60"),
        Testo("TimestampBefore1900", SQL_TYPE_TIMESTAMP, "1899-12-31 23:59:59"),
        Testo("TimestampDateOnly", SQL_TYPE_TIMESTAMP, "2024-01-02"),
        Data("Time", SQL_TYPE_TIME, "13:14:15", "1899-12-31T13:14:15.000", "ora"),
        Data("TimeOdbc2", SQL_TIME, "00:00:00", "1899-12-31T00:00:00.000", "ora"),
        Testo("TimeHour24", SQL_TYPE_TIME, "24:00:00"),
        Testo("TimeMinute60", SQL_TYPE_TIME, "10:60:00"),
        Testo("TimeWithFraction", SQL_TYPE_TIME, "13:14:15.5"),
        Testo("TimeOneDigitHour", SQL_TYPE_TIME, "1:02:03"),
        Testo("TimeWithZone", SQL_TYPE_TIME, "13:14:15+02")),
    [](const ::testing::TestParamInfo<ValoreCase>& info) { return info.param.label; });

// The kind of a column by its SQL type and the data source's name of the type: DECIMAL and
// NUMERIC reported as character data (SQLite's driver) are numeric; any other name, or the same
// name with a type that is not character data, leaves the SQL type's kind.
TEST(GenereDellaColonna, ANumericTypeNameMakesCharacterDataNumeric) {
    struct Case {
        int tipoSql;
        const char* nome;
        GenereColonna genere;
    };
    // The name must match as a whole word, in either case, up to its end or a parenthesis, with a
    // blank allowed between: "NUMERIC (8)" matches, "DECIMALE" and "NUMERICO(3)" do not. A null
    // name counts like an empty one. The date row shows that the name never overrides a type that
    // is not character data.
    const Case cases[] = {
        {SQL_VARCHAR, "DECIMAL(10,2)", GenereColonna::Numero},
        {SQL_VARCHAR, "decimal", GenereColonna::Numero},
        {SQL_CHAR, "NUMERIC (8)", GenereColonna::Numero},
        {SQL_WVARCHAR, "Numeric(15,2)", GenereColonna::Numero},
        {SQL_LONGVARCHAR, "DECIMAL", GenereColonna::Numero},
        {SQL_VARCHAR, "VARCHAR(20)", GenereColonna::Testo},
        {SQL_VARCHAR, "DECIMALE", GenereColonna::Testo},
        {SQL_VARCHAR, "NUMERICO(3)", GenereColonna::Testo},
        {SQL_VARCHAR, "", GenereColonna::Testo},
        {SQL_VARCHAR, nullptr, GenereColonna::Testo},
        {SQL_TYPE_DATE, "DECIMAL", GenereColonna::Data},
        {SQL_NUMERIC, "numeric", GenereColonna::Numero},
        {SQL_INTEGER, "int4", GenereColonna::Numero},
    };
    for (const Case& c : cases) {
        // The rows have no label, so the type and the name identify the one that failed.
        EXPECT_EQ(c.genere, GenereDellaColonna(c.tipoSql, c.nome))
            << c.tipoSql << " " << (c.nome ? c.nome : "(null)");
    }
}

// Which texts of an integer column are integers, and stay Number cells without --typed.
TEST(TestoIntero, OnlyAnOptionalMinusAndDigits) {
    // The form is checked and not the size: 9223372036854775807 is accepted here, although
    // TipizzaValore keeps the same bigint as text for its 19 digits. An exponent is refused even
    // where the value is whole, as in "1e3".
    const std::pair<std::string, bool> cases[] = {
        {"0", true},      {"42", true},    {"-7", true},   {"9223372036854775807", true},
        {"", false},      {"-", false},    {"abc", false}, {"3.5", false},
        {"+5", false},    {" 5", false},   {"5 ", false},  {"1e3", false},
        {"12a", false},   {"--1", false},
    };
    for (const auto& [testo, intero] : cases) {
        // The length goes with the pointer, as in TipizzaValore, and for "" it is zero: the
        // function has to refuse it without reading a first character.
        EXPECT_EQ(intero, TestoIntero(testo.data(), testo.size())) << "[" << testo << "]";
    }
}

// The styles as the writer writes them: right-aligned, a white fill of their own, the reader's
// format.
TEST(StiliTipizzati, AreWrittenWithTheirFormats) {
    const std::string path = xlstest::TempFilePath("stili.xml");
    {
        // The inner block ends the writer's life before the file is read below, so the text
        // compared is the finished document.
        xlsExcel writer(path, "", "");
        // The styles are added before the sheet, the order in which a SpreadsheetML document holds
        // them.
        for (const StileTipizzato* stile : kStiliTipizzati) {
            // The writer answers -1 when a call succeeds. ASSERT stops the test at the first
            // refusal, as a document lacking a style would make the later comparisons meaningless.
            ASSERT_EQ(-1,
                      writer.xlsAddStyle(RecordStileTipizzato(writer.DefaultStyle, *stile), ""));
        }
        ASSERT_EQ(-1, writer.xlsAddSheet("Query"));
        // One cell uses "data" and none uses "dataora" or "ora", yet all three are looked for
        // below: a style is written because it was added, not because a cell refers to it.
        ASSERT_EQ(-1, writer.xlsWriteCell("2024-01-02T00:00:00.000", 'D', "data", "", 0, 0, 0));
        ASSERT_EQ(-1, writer.xlsClose());
    }
    const std::string document = xlstest::ReadFile(path);
    // Short Date, General Date and Long Time are named formats of SpreadsheetML: the program that
    // opens the file decides how they look, by its own regional settings.
    const char* const formati[][2] = {
        {"data", "Short Date"}, {"dataora", "General Date"}, {"ora", "Long Time"}};
    for (const auto& formato : formati) {
        // The block is compared byte for byte, the two blanks before ss:Pattern and the
        // indentation included, so a change in the writer's spacing fails here even when the XML
        // means the same.
        const std::string atteso = std::string("  <Style ss:ID=\"") + formato[0] +
                                   "\">\n"
                                   "   <Alignment ss:Horizontal=\"Right\" ss:Vertical=\"Bottom\"/>\n"
                                   "   <Font />\n"
                                   "   <Interior ss:Color=\"#FFFFFF\"  ss:Pattern=\"Solid\" />\n"
                                   "   <NumberFormat ss:Format=\"" + formato[1] + "\" />\n"
                                   "   <Protection ss:Protected=\"0\"/>\n"
                                   "  </Style>\n";
        // The block may be anywhere in the document, so the order of the styles is not checked.
        EXPECT_NE(std::string::npos, document.find(atteso)) << atteso;
    }
}

// The decimals of a column by what its driver reports: exact numerics by their scale, DECIMAL
// as character data by its type name's (p,s) or, without one, by a precision below its size
// (SQLite's driver: "decimal(12, 2)" is size 12, precision 2); everything else none.
TEST(DecimaliDellaColonna, ByTheScaleOfExactNumericsOnly) {
    struct Case {
        const char* label;
        // Given in the order SQL type, type name, scale, precision, size. For numeric(12,2) that
        // is 2, 12, 14; for a character "decimal" declared (12, 2) it is 0, 2, 12, where the scale
        // is found in the precision's place.
        DescrizioneColonna colonna;
        int decimali;
    };
    // The sources are tried in order. "decimal(9,1)" with precision 3 gives 1, because the name
    // wins, and "decimal(9,0)" gives 0 without falling back to the precision. A bare "decimal"
    // with precision 2 and size 12 gives 2, but with 10 and 10 it gives 0, since a precision equal
    // to the size is no scale. A scale above 15 gives 0 and is not cut to 15: showing fewer
    // decimals than declared would hide digits.
    const Case cases[] = {
        {"numeric(12,2)", {SQL_NUMERIC, "numeric", 2, 12, 14}, 2},
        {"decimal(10,3)", {SQL_DECIMAL, "decimal", 3, 10, 12}, 3},
        {"decimal(10,0)", {SQL_DECIMAL, "decimal", 0, 10, 12}, 0},
        {"scale 15, the most shown", {SQL_DECIMAL, "decimal", 15, 20, 22}, 15},
        {"scale 30: more than a double shows", {SQL_DECIMAL, "decimal", 30, 65, 67}, 0},
        {"a negative scale", {SQL_NUMERIC, "numeric", -2, 10, 12}, 0},
        {"integer", {SQL_INTEGER, "int4", 0, 10, 4}, 0},
        {"bigint", {SQL_BIGINT, "int8", 0, 19, 8}, 0},
        {"double: General whatever its scale", {SQL_DOUBLE, "float8", 15, 15, 8}, 0},
        {"real", {SQL_REAL, "float4", 6, 7, 4}, 0},
        {"character DECIMAL(12,2) by its name", {SQL_VARCHAR, "DECIMAL(12,2)", 0, 0, 0}, 2},
        {"blanks in the name's (p, s)", {SQL_VARCHAR, "numeric( 15 , 4 )", 0, 0, 0}, 4},
        {"the name's (p,s) before the precision", {SQL_VARCHAR, "decimal(9,1)", 0, 3, 9}, 1},
        {"the name's scale 0", {SQL_VARCHAR, "decimal(9,0)", 0, 3, 9}, 0},
        {"character decimal, precision below the size", {SQL_VARCHAR, "decimal", 0, 2, 12}, 2},
        {"character decimal(10): precision equal to the size", {SQL_VARCHAR, "decimal", 0, 10, 10},
         0},
        {"character decimal without (p,s)", {SQL_VARCHAR, "decimal", 0, 0, 255}, 0},
        {"character NUMERIC, wide", {SQL_WVARCHAR, "NUMERIC", 0, 3, 10}, 3},
        {"text: a varchar's precision is no scale", {SQL_VARCHAR, "varchar", 0, 2, 30}, 0},
        {"text named like a decimal", {SQL_VARCHAR, "decimalish(9,2)", 0, 2, 30}, 0},
        {"a date", {SQL_TYPE_DATE, "date", 0, 0, 10}, 0},
        {"a name cut after the comma", {SQL_VARCHAR, "decimal(9,", 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.decimali, DecimaliDellaColonna(c.colonna)) << c.label;
    }
}

// The format of N decimals, and its style as the writer writes it: right-aligned, white fill,
// the format.
TEST(StiliDecimali, AreWrittenWithThousandsAndTheirDecimals) {
    EXPECT_EQ("#,##0.0", FormatoDecimali(1));
    EXPECT_EQ("#,##0.00", FormatoDecimali(2));
    EXPECT_EQ("#,##0.000", FormatoDecimali(3));
    // The expected text has 15 zeros after the point, so this line also pins kDecimaliMassimi to
    // 15.
    EXPECT_EQ("#,##0.000000000000000", FormatoDecimali(kDecimaliMassimi));
    EXPECT_EQ("decimali2", IdStileDecimali(2));
    // The ID carries the number of decimals without padding. Cells refer to a style by this text,
    // so it must agree with the ID that RecordStileDecimali gives the style.
    EXPECT_EQ("decimali15", IdStileDecimali(15));

    const std::string path = xlstest::TempFilePath("decimali.xml");
    {
        xlsExcel writer(path, "", "");
        // Starts at 1, as a column with no decimals has no format of this kind. Every count up to
        // the maximum is added, so the writer must accept all of these styles in one workbook.
        for (int decimali = 1; decimali <= kDecimaliMassimi; ++decimali) {
            ASSERT_EQ(-1, writer.xlsAddStyle(RecordStileDecimali(writer.DefaultStyle, decimali),
                                             ""));
        }
        ASSERT_EQ(-1, writer.xlsAddSheet("Query"));
        // The data stays "2500.5"; the thousands separator and the second decimal come from the
        // style when the file is shown, as 2,500.50.
        ASSERT_EQ(-1, writer.xlsWriteCell("2500.5", 'N', "decimali2", "", 0, 0, 0));
        ASSERT_EQ(-1, writer.xlsClose());
    }
    const std::string document = xlstest::ReadFile(path);
    // A sample of the styles added, the largest included. The first pair names its type so that
    // the compiler can deduce the list's type; the other braces then convert to it.
    for (const auto& [id, formato] : {std::pair<std::string, std::string>{"decimali2", "#,##0.00"},
                                      {"decimali3", "#,##0.000"},
                                      {"decimali15", "#,##0.000000000000000"}}) {
        const std::string atteso = "  <Style ss:ID=\"" + id +
                                   "\">\n"
                                   "   <Alignment ss:Horizontal=\"Right\" ss:Vertical=\"Bottom\"/>\n"
                                   "   <Font />\n"
                                   "   <Interior ss:Color=\"#FFFFFF\"  ss:Pattern=\"Solid\" />\n"
                                   "   <NumberFormat ss:Format=\"" + formato + "\" />\n"
                                   "   <Protection ss:Protected=\"0\"/>\n"
                                   "  </Style>\n";
        EXPECT_NE(std::string::npos, document.find(atteso)) << atteso;
    }
}

// Characters of a Number as a format of N decimals with thousands shows it.
TEST(CaratteriConDecimali, AsTheFormatShowsTheNumber) {
    struct Case {
        const char* numero;
        int decimali;
        // Counts the sign, the separators, the point and the padding zeros as well as the digits.
        std::size_t caratteri;
        const char* come;  // as shown
    };
    // 1234567.89 with 2 decimals has 7 integer digits, 2 separators, the point and 2 decimals: 12
    // characters, and 13 with a minus. 999 has no separator, 1000 has one. With 0 decimals the
    // text's own length counts. A number with an exponent is not expanded: "1.5e3" counts its 5
    // characters plus 3 for a point and two decimals.
    const Case cases[] = {
        {"2500.5", 2, 8, "2,500.50"},
        {"1234567.89", 2, 12, "1,234,567.89"},
        {"-1234567.89", 2, 13, "-1,234,567.89"},
        {"100", 2, 6, "100.00"},
        {"999", 3, 7, "999.000"},
        {"1000", 1, 7, "1,000.0"},
        {"0.125", 3, 5, "0.125"},
        {"-0.01", 2, 5, "-0.01"},
        {"12.5", 0, 4, "12.5 (no format: the text)"},
        {"1.5e3", 2, 8, "1.5e3 and room for the decimals"},
    };
    for (const Case& c : cases) {
        // The last field serves the message alone; two of its texts are explanations, so its
        // length must not be taken for the expected count.
        EXPECT_EQ(c.caratteri, CaratteriConDecimali(c.numero, c.decimali)) << c.come;
    }
}

// Landscape once the columns are wider than a portrait page's printable width.
TEST(PaginaOrizzontale, WhenTheColumnsAreWiderThanAPortraitPage) {
    // A page without columns has width 0 and stays portrait.
    EXPECT_FALSE(PaginaOrizzontale({}));
    // A width equal to the page still fits; one point more turns the page.
    EXPECT_FALSE(PaginaOrizzontale({kLarghezzaPaginaVerticale}));
    EXPECT_TRUE(PaginaOrizzontale({kLarghezzaPaginaVerticale + 1}));
    // The sum counts, not the widest column: 200 + 200 + (page - 400) is exactly the page and
    // stays portrait, while the next line is one point wider and turns.
    EXPECT_FALSE(PaginaOrizzontale({200, 200, kLarghezzaPaginaVerticale - 400}));
    EXPECT_TRUE(PaginaOrizzontale({200, 200, kLarghezzaPaginaVerticale - 399}));
    // 256 columns of the widest: no overflow of the sum
    EXPECT_TRUE(PaginaOrizzontale(std::vector<int32_t>(256, kLarghezzaMassima)));
}

struct LarghezzaCase {
    const char* label;
    // One name for each column, so their number also fixes how many widths are expected.
    std::vector<std::string> nomi;
    // cells measured, each with its column
    std::vector<std::pair<std::size_t, CellaTipizzata>> celle;
    // In points, one for each name and in the same order.
    std::vector<int32_t> larghezze;
    // The default lets most cases leave the field out; a list shorter than the columns is allowed
    // and means no decimals for the rest.
    std::vector<int> decimali = {};  // of each column; none when left out
};

void PrintTo(const LarghezzaCase& c, std::ostream* out) { *out << c.label; }

// Builds the cell by hand and not through TipizzaValore, so a fault in typing a value does not
// show up as a wrong width.
CellaTipizzata Cella(char tipo, const std::string& dati, const char* stile = "") {
    CellaTipizzata cella;
    cella.tipo = tipo;
    cella.dati = dati;
    // The date cells need it: their data is 23 characters long in each case, but the widths
    // expected are those of 10, 20 and 11 characters, by the styles "data", "dataora" and "ora".
    cella.stile = stile;
    return cella;
}

class Larghezze : public ::testing::TestWithParam<LarghezzaCase> {};

TEST_P(Larghezze, FitNameAndCellsWithinTheLimits) {
    const LarghezzaCase& c = GetParam();
    // The names are measured at construction, so a query without rows still gets widths: "x" would
    // take 7 + 25 = 32 and is raised to the minimum, while "id" takes 39 and passes it.
    MisuraColonne misura(c.nomi);
    for (const auto& [colonna, cella] : c.celle) {
        // The check on the index keeps the lookup within the list when decimals are left out or
        // the column does not exist. Column 3 of a single-column table is passed on purpose:
        // Misura has to ignore it.
        misura.Misura(colonna, cella, colonna < c.decimali.size() ? c.decimali[colonna] : 0);
    }
    // Each width is the largest seen, whatever the order of the cells. For column "n" the name
    // gives 32, "12.50" gives 5 * 6 + 9 = 39 and "-123456789012.345" gives 17 * 6 + 9 = 111, which
    // stays. Comparing whole lists also catches a column too many or too few.
    EXPECT_EQ(c.larghezze, misura.Larghezze());
}

// A name takes 7 points a character and 25 around it (the filter's button); a cell 6 points a
// character and 9 around it.
INSTANTIATE_TEST_SUITE_P(
    Colonne, Larghezze,
    ::testing::Values(
        LarghezzaCase{"ShortNameNoRowsTakesTheMinimum", {"x"}, {}, {kLarghezzaMinima}},
        LarghezzaCase{"TwoLettersPassTheMinimum", {"id"}, {{0, Cella('N', "7")}}, {2 * 7 + 25}},
        LarghezzaCase{"TheNameWhenLongest", {"descrizione"}, {{0, Cella('S', "abc")}},
                      {11 * 7 + 25}},
        LarghezzaCase{"TheLongestCell",
                      {"n", "testo"},
                      {{0, Cella('N', "12.50")},
                       {1, Cella('S', "una descrizione lunga")},
                       {0, Cella('N', "-123456789012.345")},
                       {1, Cella('S', "corta")}},
                      {17 * 6 + 9, 21 * 6 + 9}},
        LarghezzaCase{"UpToTheMaximum", {"x"}, {{0, Cella('S', std::string(3999, 'x'))}},
                      {kLarghezzaMassima}},
        LarghezzaCase{"AVeryLongNameUpToTheMaximum", {std::string(500, 'n')}, {},
                      {kLarghezzaMassima}},
        // a UTF-8 character is one character; a byte that is not UTF-8 is one too
        LarghezzaCase{"CharactersNotBytes",
                      {"perch\xC3\xA9 cos\xC3\xAC", "citt\xE0"},
                      {{1, Cella('S', "\xC3\xA0\xC3\xA8\xC3\xAC\xC3\xB2\xC3\xB9\xC3\xA0\xC3\xA8"
                                      "\xC3\xAC\xC3\xB2\xC3\xB9\xC3\xA0\xC3\xA8")}},
                      {11 * 7 + 25, 12 * 6 + 9}},
        // dates as the reader shows them, not as the file holds them
        LarghezzaCase{"DatesAsShown",
                      {"d", "ts", "t"},
                      {{0, Cella('D', "2024-01-02T00:00:00.000", "data")},
                       {1, Cella('D', "2024-01-02T03:04:05.000", "dataora")},
                       {2, Cella('D', "1899-12-31T13:14:15.000", "ora")}},
                      {10 * 6 + 9, 20 * 6 + 9, 11 * 6 + 9}},
        // numbers of a column of decimals as their format shows them: "1,234,567.89"; a
        // String of such a column as it is
        LarghezzaCase{"DecimalsAsShown",
                      {"importo", "peso"},
                      {{0, Cella('N', "1234567.89", "decimali2")},
                       {0, Cella('N', "2500.5", "decimali2")},
                       {1, Cella('N', "0.5", "decimali3")},
                       {1, Cella('S', "testo lungo")}},
                      {12 * 6 + 9, 11 * 6 + 9},
                      {2, 3}},
        LarghezzaCase{"ColumnOutsideIgnored", {"a"}, {{3, Cella('S', std::string(40, 'x'))}},
                      {kLarghezzaMinima}}),
    [](const ::testing::TestParamInfo<LarghezzaCase>& info) { return info.param.label; });

}  // namespace
