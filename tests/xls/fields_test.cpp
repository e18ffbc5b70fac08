// Fields copied into attributes as they stand (style words, colours and formats, style IDs,
// formulas, margins, header and footer) never break the document. A reference the caller
// wrote stays as it is, so a caller that escapes its values gets the same bytes as ever; any
// other "&", and "<" and '"', are escaped; bytes that are not UTF-8 are converted.
#include "xlsExcel.h"

#include "TestSupport.h"
#include "WorkbookReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using xlstest::IsWellFormedXml;
using xlstest::ReadFile;
using xlstest::StderrCapture;
using xlstest::TempFilePath;

// What a case changes: the style record, the sheet record, and the cell's formula and style.
struct Parts {
    xlsStyleStruct style;
    xlsSheetStruct sheet;
    std::string formula;
    std::string styleId = "s";
};

template <std::size_t N>
void Set(char (&field)[N], const std::string& text) {
    ASSERT_LT(text.size(), N) << text;
    std::memcpy(field, text.c_str(), text.size() + 1);
}

struct FieldCase {
    const char* label;
    std::function<void(Parts&)> set;
    const char* element;    // the element and attribute that receive the value
    const char* attribute;  // as written, with its prefix
    std::string written;    // the attribute's text in the file
    std::string read;       // its value for a reader
};

void PrintTo(const FieldCase& c, std::ostream* out) { *out << c.label; }

class Field : public ::testing::TestWithParam<FieldCase> {};

TEST_P(Field, IsWrittenSoThatAReaderGetsIt) {
    const FieldCase& c = GetParam();
    const std::string path = TempFilePath("field.xml");
    StderrCapture errors;
    {
        xlsExcel writer(path, "", "");
        Parts parts;
        parts.style = writer.DefaultStyle;
        parts.sheet = writer.DefaultSheet;
        Set(parts.style.ID, "s");
        c.set(parts);
        ASSERT_EQ(-1, writer.xlsAddStyle(parts.style, ""));
        ASSERT_EQ(-1, writer.xlsAddSheet("Dati", parts.sheet));
        ASSERT_EQ(-1, writer.xlsWriteCell("1", 'N', parts.styleId, parts.formula, 0, 0, 0));
        ASSERT_EQ(-1, writer.xlsClose());
    }
    EXPECT_EQ("", errors.Take());
    ASSERT_TRUE(IsWellFormedXml(path));
    const std::string document = ReadFile(path);
    EXPECT_NE(std::string::npos,
              document.find(std::string(c.attribute) + "=\"" + c.written + "\""))
        << document;
    const xlstest::WorkbookRead read = xlstest::ReadWorkbook(path);
    ASSERT_EQ("", read.error);
    const std::string local = std::strchr(c.attribute, ':') + 1;
    const std::vector<std::string> values = read.Values(c.element, local);
    EXPECT_NE(values.end(), std::find(values.begin(), values.end(), c.read))
        << c.element << " " << local;
}

INSTANTIATE_TEST_SUITE_P(
    Writer, Field,
    ::testing::Values(
        // Number formats: quotes left open, and the same escaped by the caller.
        FieldCase{"FormatWithQuotes", [](Parts& p) { Set(p.style.NumberFormat, "#,##0.00 \"EUR\""); },
                  "NumberFormat", "ss:Format", "#,##0.00 &quot;EUR&quot;", "#,##0.00 \"EUR\""},
        FieldCase{"FormatEscapedByTheCaller",
                  [](Parts& p) { Set(p.style.NumberFormat, "#,##0.00 &quot;EUR&quot;"); },
                  "NumberFormat", "ss:Format", "#,##0.00 &quot;EUR&quot;", "#,##0.00 \"EUR\""},
        // Formulas: quotes and the text operator.
        FieldCase{"FormulaWithQuotes", [](Parts& p) { p.formula = "=IF(RC[-1]>0,\"si\",\"no\")"; },
                  "Cell", "ss:Formula", "=IF(RC[-1]>0,&quot;si&quot;,&quot;no&quot;)",
                  "=IF(RC[-1]>0,\"si\",\"no\")"},
        FieldCase{"FormulaWithAmpersand", [](Parts& p) { p.formula = "=RC[-1]&\" euro\""; },
                  "Cell", "ss:Formula", "=RC[-1]&amp;&quot; euro&quot;", "=RC[-1]&\" euro\""},
        FieldCase{"FormulaEscapedByTheCaller",
                  [](Parts& p) { p.formula = "=SUM(R[-6]C:R[-1]C)&amp;&quot;x&quot;"; },
                  "Cell", "ss:Formula", "=SUM(R[-6]C:R[-1]C)&amp;&quot;x&quot;",
                  "=SUM(R[-6]C:R[-1]C)&\"x\""},
        // Font name and colours.
        FieldCase{"FontNameWithAmpersand", [](Parts& p) { Set(p.style.FontName, "Arial & Co"); },
                  "Font", "ss:FontName", "Arial &amp; Co", "Arial & Co"},
        FieldCase{"FontNameEscapedByTheCaller",
                  [](Parts& p) { Set(p.style.FontName, "Arial &amp; Co"); }, "Font",
                  "ss:FontName", "Arial &amp; Co", "Arial & Co"},
        FieldCase{"FontNameInIso88591", [](Parts& p) { Set(p.style.FontName, "Caff\xE8"); },
                  "Font", "ss:FontName", "Caff\xC3\xA8", "Caff\xC3\xA8"},
        FieldCase{"FontNameWithUndefinedEntity",
                  [](Parts& p) { Set(p.style.FontName, "&nbsp;x&#0;&#1114112;&#x41;"); },
                  "Font", "ss:FontName", "&amp;nbsp;x&amp;#0;&amp;#1114112;&#x41;",
                  "&nbsp;x&#0;&#1114112;A"},
        FieldCase{"FontColourWithAngleBracket", [](Parts& p) { Set(p.style.FontColor, "#FF<00"); },
                  "Font", "ss:Color", "#FF&lt;00", "#FF<00"},
        FieldCase{"InteriorColourInQuotes", [](Parts& p) { Set(p.style.InteriorColor, "\"#FF00\""); },
                  "Interior", "ss:Color", "&quot;#FF00&quot;", "\"#FF00\""},
        FieldCase{"PatternWithAmpersand", [](Parts& p) { Set(p.style.Pattern, "Solid&Gray"); },
                  "Interior", "ss:Pattern", "Solid&amp;Gray", "Solid&Gray"},
        FieldCase{"PatternColourWithReference",
                  [](Parts& p) { Set(p.style.PatternColor, "0&#x41;"); }, "Interior",
                  "ss:PatternColor", "0&#x41;", "0A"},
        FieldCase{"BorderColourWithQuote",
                  [](Parts& p) {
                      Set(p.style.BorderColor, "a\"b");
                      p.style.TopWeight = 1;
                  },
                  "Border", "ss:Color", "a&quot;b", "a\"b"},
        FieldCase{"AlignmentWordWithQuote", [](Parts& p) { Set(p.style.Horizontal, "Left\""); },
                  "Alignment", "ss:Horizontal", "Left&quot;", "Left\""},
        // Style ID, in the style and in the cell that names it.
        FieldCase{"StyleIdInTheStyle",
                  [](Parts& p) {
                      Set(p.style.ID, "a<b&c");
                      p.styleId = "a<b&c";
                  },
                  "Style", "ss:ID", "a&lt;b&amp;c", "a<b&c"},
        FieldCase{"StyleIdInTheCell",
                  [](Parts& p) {
                      Set(p.style.ID, "a<b&c");
                      p.styleId = "a&lt;b&amp;c";
                  },
                  "Cell", "ss:StyleID", "a&lt;b&amp;c", "a<b&c"},
        // Header and footer: an ampersand that starts a code for Excel is escaped for a reader.
        FieldCase{"HeaderCodes", [](Parts& p) { Set(p.sheet.Header, "Pagina &P di &N"); },
                  "Header", "x:Data", "Pagina &amp;P di &amp;N", "Pagina &P di &N"},
        FieldCase{"HeaderCodesEscapedByTheCaller",
                  [](Parts& p) { Set(p.sheet.Header, "&amp;D &amp;T"); }, "Header", "x:Data",
                  "&amp;D &amp;T", "&D &T"},
        FieldCase{"HeaderFontCode",
                  [](Parts& p) { Set(p.sheet.Header, "&\"Arial,Bold\"Titolo &B"); }, "Header",
                  "x:Data", "&amp;&quot;Arial,Bold&quot;Titolo &amp;B", "&\"Arial,Bold\"Titolo &B"},
        FieldCase{"FooterCodes", [](Parts& p) { Set(p.sheet.Footer, "Foglio &A <&P>"); },
                  "Footer", "x:Data", "Foglio &amp;A &lt;&amp;P>", "Foglio &A <&P>"},
        // Margins.
        FieldCase{"HeaderMarginWithQuote", [](Parts& p) { Set(p.sheet.HeaderMargin, "0.5\""); },
                  "Header", "x:Margin", "0.5&quot;", "0.5\""},
        FieldCase{"TopMarginWithAmpersand", [](Parts& p) { Set(p.sheet.TopMargin, "1&"); },
                  "PageMargins", "x:Top", "1&amp;", "1&"}),
    [](const ::testing::TestParamInfo<FieldCase>& info) { return info.param.label; });

// A caller that escapes its values gets the bytes it got before, in every field at once.
TEST(Fields, EscapedValuesKeepTheirBytes) {
    const std::string path = TempFilePath("escaped.xml");
    {
        xlsExcel writer(path, "", "");
        xlsStyleStruct style = writer.DefaultStyle;
        Set(style.ID, "euro");
        Set(style.FontName, "Arial &amp; Co");
        Set(style.NumberFormat, "#,##0.00 &quot;&#8364;&quot;");
        ASSERT_EQ(-1, writer.xlsAddStyle(style, ""));
        xlsSheetStruct sheet = writer.DefaultSheet;
        Set(sheet.Header, "Vendite &amp;D");
        Set(sheet.Footer, "Pagina &amp;P di &amp;N");
        ASSERT_EQ(-1, writer.xlsAddSheet("Dati", sheet));
        ASSERT_EQ(-1, writer.xlsWriteCell("1", 'N', "euro", "=RC[1]&amp;&quot;!&quot;", 0, 0, 0));
        ASSERT_EQ(-1, writer.xlsClose());
    }
    const std::string document = ReadFile(path);
    for (const char* text :
         {"<Font ss:FontName=\"Arial &amp; Co\" />\n",
          "<NumberFormat ss:Format=\"#,##0.00 &quot;&#8364;&quot;\" />\n",
          "<Cell ss:Formula=\"=RC[1]&amp;&quot;!&quot;\" ss:StyleID=\"euro\" >",
          "<Header x:Margin=\"0.5\" x:Data=\"Vendite &amp;D\"/>\n",
          "<Footer x:Margin=\"0.5\" x:Data=\"Pagina &amp;P di &amp;N\"/>\n"}) {
        EXPECT_NE(std::string::npos, document.find(text)) << text;
    }
    EXPECT_TRUE(IsWellFormedXml(path));
}

}  // namespace
