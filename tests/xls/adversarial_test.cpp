// Whatever bytes a caller passes as values, sheet names or author, the document stays
// well-formed XML, and texts cut at their limits are cut between characters and entities.
#include "xlsExcel.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using xlstest::IsWellFormedXml;
using xlstest::ReadFile;
using xlstest::StderrCapture;
using xlstest::TempFilePath;

std::string Repeat(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// The text of every String cell of a document, in order.
std::vector<std::string> CellTexts(const std::string& document) {
    const std::string open = "<Data ss:Type=\"String\">";
    std::vector<std::string> texts;
    // The search resumes at the start of the last value, not its end. That finds no false match,
    // because an escaped value holds no "<" of its own.
    for (std::size_t at = document.find(open); at != std::string::npos;
         at = document.find(open, at)) {
        at += open.size();
        const std::size_t end = document.find("</Data>", at);
        // A cell without its closing tag ends the scan, and the caller then sees too few texts.
        if (end == std::string::npos) break;
        texts.push_back(document.substr(at, end - at));
    }
    return texts;
}

// Writes the values as String cells of one worksheet, one row each; returns the file's path.
std::string WriteCells(const std::string& file, const std::vector<std::string>& values) {
    const std::string path = TempFilePath(file);
    // The capture begins before the writer exists and is read after its destructor has run, so a
    // message from either end counts as a failure.
    StderrCapture errors;
    {
        xlsExcel writer(path, "", "");
        // The tests take -1 as the answer of a writer call that succeeded.
        EXPECT_EQ(-1, writer.xlsAddSheet("Dati"));
        for (const std::string& value : values) {
            EXPECT_EQ(-1, writer.xlsWriteCell(value, 'S', "", "", 0, 0, 0));
            // One value to a row keeps the cells in the order of the values, so CellTexts gives
            // the text of value i at index i when all are String cells.
            EXPECT_EQ(-1, writer.xlsNewLine(0, 0, ""));
        }
        EXPECT_EQ(-1, writer.xlsClose());
    }
    EXPECT_EQ("", errors.Take());
    return path;
}

TEST(Adversarial, EveryByteValueInACell) {
    std::string value;
    std::string expected;  // each byte by itself: no two of them form a UTF-8 sequence
    for (int b = 0; b < 256; ++b) {
        value += static_cast<char>(b);
        // Control bytes become one space each, tab, newline and NUL included. The NUL is the first
        // byte of the value, so a writer that stopped at it would give an empty cell.
        if (b < 0x20) {
            expected += ' ';
        } else if (b == '&') {
            expected += "&amp;";
        } else if (b == '<') {
            expected += "&lt;";
        } else if (b == '>') {
            expected += "&gt;";
        } else if (b < 0x80) {
            expected += static_cast<char>(b);
        } else {
            // A byte from 0x80 up is taken as an ISO 8859-1 letter and written as two bytes of
            // UTF-8: 0xE8 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x28 = 0xA8.
            expected += static_cast<char>(0xC0 | (b >> 6));
            expected += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    const std::string path = WriteCells("bytes.xml", {value});
    // The verdict is xmllint's, run through the shell. Where that command is not installed the
    // status is not zero, and the check fails as well.
    EXPECT_TRUE(IsWellFormedXml(path));
    const std::vector<std::string> texts = CellTexts(ReadFile(path));
    // This has to stop the test on a wrong count, since the next line reads texts[0].
    ASSERT_EQ(1u, texts.size());
    EXPECT_EQ(expected, texts[0]);
}

TEST(Adversarial, InvalidUtf8InCells) {
    // The values cover overlong forms (C0 AF), surrogates (ED A0 80), U+FFFE and U+FFFF, which XML
    // forbids, code points above U+10FFFF (F4 90 80 80), a five-byte form, lone continuation
    // bytes, sequences that end too early, and valid characters next to broken ones.
    const std::vector<std::string> values = {
        "\xC0\xAF",          "\xE0\x80\x80",     "\xED\xA0\x80",     "\xED\xBF\xBF",
        "\xEF\xBF\xBE",      "\xEF\xBF\xBF",     "\xF4\x90\x80\x80", "\xF8\x88\x80\x80\x80",
        "\x80\x81\xBF",      "\xE2\x82",         "x\xF0\x9F\x98",    "\xC3",
        "\xFE\xFF",          "\xC3\xA8\xE8\xC3", "\xF0\x9F\x98\x80\xF0",
    };
    const std::string path = WriteCells("invalid_utf8.xml", values);
    EXPECT_TRUE(IsWellFormedXml(path));
    // Only the number of cells is compared, so this test does not fix what each broken sequence
    // turns into.
    EXPECT_EQ(values.size(), CellTexts(ReadFile(path)).size());
}

TEST(Adversarial, ThreeThousandAmpersandsStayEscaped) {
    // Escaped in full this is 15000 bytes. A blind cut at 3997 would leave "&a" after the 799th
    // entity, and the document would no longer parse.
    const std::string path = WriteCells("ampersands.xml", {std::string(3000, '&')});
    EXPECT_TRUE(IsWellFormedXml(path));
    const std::vector<std::string> texts = CellTexts(ReadFile(path));
    ASSERT_EQ(1u, texts.size());
    // 799 entities are 3995 bytes; a 800th would pass the 3997-byte limit.
    EXPECT_EQ(Repeat("&amp;", 799), texts[0]);
}

// A cell's text is escaped whole, then cut to 3997 bytes between entities and characters.
TEST(Adversarial, CellTextCutAtTheLimit) {
    // The limit counts bytes after escaping and conversion. 999 times "&lt;" is 3996, and one more
    // would not fit. 3992 letters and "&amp;" make exactly 3997, while 3993 make 3998, so the
    // entity goes whole and the "b" behind it goes too. The three bytes of the euro sign fit after
    // 3994 letters but not after 3995, and 1998 converted letters take 3996.
    const struct {
        const char* what;
        std::string value;
        std::string expected;
    } cases[] = {
        {"markup only", std::string(5000, '<'), Repeat("&lt;", 999)},
        {"entity fits", std::string(3992, 'a') + "&", std::string(3992, 'a') + "&amp;"},
        {"entity does not fit", std::string(3993, 'a') + "&b", std::string(3993, 'a')},
        {"entity after the last place", std::string(3995, 'a') + "<", std::string(3995, 'a')},
        {"short entity fits", std::string(3993, 'a') + "<", std::string(3993, 'a') + "&lt;"},
        {"UTF-8 character fits", std::string(3994, 'a') + "\xE2\x82\xAC",
         std::string(3994, 'a') + "\xE2\x82\xAC"},
        {"UTF-8 character does not fit", std::string(3995, 'a') + "\xE2\x82\xAC",
         std::string(3995, 'a')},
        {"ISO 8859-1 letters", std::string(10000, '\xE8'), Repeat("\xC3\xA8", 1998)},
        {"quotes stay", std::string(5000, '"'), std::string(3996, '"')},
        {"the ampersands of Replace's limit and after", std::string(800, '&') + "<b>",
         Repeat("&amp;", 799)},
    };
    std::vector<std::string> values;
    for (const auto& c : cases) values.push_back(c.value);
    const std::string path = WriteCells("limits.xml", values);
    EXPECT_TRUE(IsWellFormedXml(path));
    const std::vector<std::string> texts = CellTexts(ReadFile(path));
    // The loop below pairs texts and cases by index, so a missing or extra cell must end the test
    // here.
    ASSERT_EQ(std::size(cases), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_LE(texts[i].size(), 3997u) << cases[i].what;
        EXPECT_EQ(cases[i].expected, texts[i]) << cases[i].what;
    }
}

// xlsWriteText writes the bytes it is given as xlsWriteCell writes the same bytes as a string
// with no style: the same document, byte for byte, whatever the value and the type letter. Its
// value is the length given, not up to a NUL, so it may be part of a longer buffer.
TEST(Adversarial, TextCellsAreTheCommonCellsOfStrings) {
    std::string everyByte;
    for (int b = 0; b < 256; ++b) everyByte += static_cast<char>(b);
    // In the value with a NUL inside, the length 11 also counts the literal's own terminator, so
    // that string holds one NUL in the middle and another at its end.
    const struct {
        std::string value;
        char type;
    } cases[] = {
        {"", 'S'},
        {"testo", 'S'},
        {"12345", 'N'},
        {"-7", 'n'},
        {"2024-01-31T00:00:00.000", 'D'},
        {"a < b & c > d \"e\" 'f'", 'S'},
        {"gi\xC3\xA0 \xE2\x82\xAC \xF0\x9F\x98\x80", 'S'},
        {"caff\xE8 \xFF", 'S'},
        {"tab\tline\nend\r\x01\x1F", 'S'},
        {std::string("nul\0inside", 11), 'S'},
        {everyByte, 'S'},
        {std::string(5000, '<'), 'S'},
        {std::string(3995, 'a') + "\xE2\x82\xAC", 'S'},
        {std::string(10000, '\xE8'), 'N'},
        {"tipo ignoto", 'x'},
    };
    const std::string path = TempFilePath("text_cells.xml");
    // Both runs write to the same path, so the second replaces the first. The content is therefore
    // read and returned inside the lambda, before the next run.
    const auto write = [&path, &cases](bool asText) {
        StderrCapture errors;
        {
            xlsExcel writer(path, "", "");
            EXPECT_EQ(-1, writer.xlsAddSheet("Dati"));
            for (const auto& c : cases) {
                if (asText) {
                    // A copy of the value followed by bytes of no value's, which the length
                    // leaves out.
                    const std::string buffer = c.value + "CODA";
                    EXPECT_EQ(-1, writer.xlsWriteText(buffer.data(), c.value.size(), c.type));
                } else {
                    EXPECT_EQ(-1, writer.xlsWriteCell(c.value, c.type, "", "", 0, 0, 0));
                }
                EXPECT_EQ(-1, writer.xlsNewLine(0, 0, ""));
            }
            EXPECT_EQ(-1, writer.xlsClose());
        }
        EXPECT_EQ("", errors.Take());
        // The two runs may fall in different seconds, so the creation time is masked before the
        // documents are compared.
        return xlstest::MaskCreated(ReadFile(path));
    };
    const std::string asCells = write(false);
    const std::string asTexts = write(true);
    EXPECT_TRUE(IsWellFormedXml(path));
    EXPECT_EQ(std::string::npos, asTexts.find("CODA"));
    EXPECT_EQ(asCells, asTexts);
    // Of the 15 cells, 11 must be String cells. That includes the one with the unknown type letter
    // 'x', while the lower-case 'n' counts as a Number.
    EXPECT_EQ(std::size(cases), CellTexts(asTexts).size() + 4);  // four are Number or DateTime
}

TEST(Adversarial, SheetNamesWithMarkupAndEveryByte) {
    const std::string path = TempFilePath("sheet_names.xml");
    StderrCapture errors;
    {
        xlsExcel writer(path, "", "");
        EXPECT_EQ(-1, writer.xlsAddSheet("a&b<c>\"d'"));
        // Bytes 1 to 255, 31 to a name (a NUL would end the name).
        for (int first = 1; first < 256; first += 31) {
            std::string name;
            // The names start at bytes 1, 32, 63 and so on up to 249. The last one has only the 7
            // bytes from 249 to 255, which is why the loop also stops at 256.
            for (int b = first; b < first + 31 && b < 256; ++b) name += static_cast<char>(b);
            EXPECT_EQ(-1, writer.xlsAddSheet(name)) << first;
        }
        EXPECT_EQ(-1, writer.xlsWriteCell("x", 'S', "", "", 0, 0, 0));
        EXPECT_EQ(-1, writer.xlsClose());
    }
    EXPECT_EQ("", errors.Take());
    EXPECT_TRUE(IsWellFormedXml(path));
    const std::string document = ReadFile(path);
    // Within an attribute the double quote has to become "&quot;", whereas cell text keeps it as
    // it is. The apostrophe may stay, since double quotes delimit the value.
    EXPECT_NE(std::string::npos,
              document.find(" <Worksheet ss:Name=\"a&amp;b&lt;c&gt;&quot;d'\" >\n"));
    // The sheet's name appears a second time inside this default text. Of the two apostrophes
    // after the "d", the first belongs to the name and the second closes the quotation around it.
    EXPECT_NE(std::string::npos,
              document.find("x:Data=\"Foglio Excel 'a&amp;b&lt;c&gt;&quot;d'' generato "
                            "automaticamente\""));
}

TEST(Adversarial, AuthorWithMarkupAndEveryByte) {
    std::string author;
    for (int b = 1; b < 256; ++b) author += static_cast<char>(b);
    const std::string path = TempFilePath("author.xml");
    {
        xlsExcel writer(path, author, "");
        EXPECT_EQ(-1, writer.xlsAddSheet("Dati"));
        EXPECT_EQ(-1, writer.xlsWriteCell("x", 'S', "", "", 0, 0, 0));
        EXPECT_EQ(-1, writer.xlsClose());
    }
    // Only well-formedness is checked here, not the text that the author's bytes become.
    EXPECT_TRUE(IsWellFormedXml(path));
}

// Header and footer are escaped by the caller; the writer converts them and cuts them to their
// 127-byte fields between characters and entities.
TEST(Adversarial, HeaderAndFooterCutToTheirFields) {
    const std::string path = TempFilePath("header_footer.xml");
    // Sizes are again counted after conversion. 127 letters of 0xE8 would need 254 bytes, so 63 of
    // them (126) stay. 61 letters and "&amp;" make 122 + 5 = 127 and fit, but 62 make 129. 120
    // letters, "&#233;" and "x" fill 127 exactly. Two converted letters and 118 plain ones make
    // 122, and the six bytes of "&#233;" would pass the end.
    const struct {
        const char* what;
        std::string header;
        std::string footer;
        std::string expectedHeader;
        std::string expectedFooter;
    } cases[] = {
        {"ISO 8859-1 header", std::string(127, '\xE8'), "&amp;P",
         Repeat("\xC3\xA8", 63), "&amp;P"},
        {"entity that just fits", "h", std::string(61, '\xE8') + "&amp;",
         "h", Repeat("\xC3\xA8", 61) + "&amp;"},
        {"entity that does not fit", "h", std::string(62, '\xE8') + "&amp;",
         "h", Repeat("\xC3\xA8", 62)},
        {"numeric entity", std::string(120, 'a') + "&#233;x", "f",
         std::string(120, 'a') + "&#233;x", "f"},
        {"numeric entity over the end", "\xE8\xE8" + std::string(118, 'a') + "&#233;x", "f",
         "\xC3\xA8\xC3\xA8" + std::string(118, 'a'), "f"},
        {"UTF-8 over the end", "\xE8" + std::string(123, 'a') + "\xE2\x82\xAC", "f",
         "\xC3\xA8" + std::string(123, 'a'), "f"},
        {"control bytes and invalid UTF-8", "a\t\x01\xC0\xAF\xED\xA0\x80", "\xF4\x90\x80\x80",
         "a  \xC3\x80\xC2\xAF\xC3\xAD\xC2\xA0\xC2\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
    };
    {
        xlsExcel writer(path, "", "");
        int number = 0;
        for (const auto& c : cases) {
            // Each case starts from a fresh copy of the defaults, so no text of one case is left
            // in the next.
            xlsSheetStruct sheet = writer.DefaultSheet;
            // strcpy also writes a terminator, so the text must be strictly shorter than the
            // array. The longest header here is 127 bytes and needs an array of at least 128.
            ASSERT_LT(c.header.size(), sizeof sheet.Header) << c.what;
            ASSERT_LT(c.footer.size(), sizeof sheet.Footer) << c.what;
            std::strcpy(sheet.Header, c.header.c_str());
            std::strcpy(sheet.Footer, c.footer.c_str());
            // The running number gives every sheet a name of its own.
            EXPECT_EQ(-1, writer.xlsAddSheet("S" + std::to_string(number++), sheet)) << c.what;
        }
        // A header field filled to the last byte, without its terminator.
        xlsSheetStruct full = writer.DefaultSheet;
        std::memset(full.Header, 'z', sizeof full.Header);
        EXPECT_EQ(-1, writer.xlsAddSheet("Pieno", full));
        EXPECT_EQ(-1, writer.xlsWriteCell("x", 'S', "", "", 0, 0, 0));
        EXPECT_EQ(-1, writer.xlsClose());
    }
    EXPECT_TRUE(IsWellFormedXml(path));
    const std::string document = ReadFile(path);
    for (const auto& c : cases) {
        // Header and footer are searched for as one adjacent pair. Several cases share the plain
        // "h" or "f", and a separate search could match another sheet's line.
        EXPECT_NE(std::string::npos,
                  document.find("    <Header x:Margin=\"0.5\" x:Data=\"" + c.expectedHeader +
                                "\"/>\n    <Footer x:Margin=\"0.5\" x:Data=\"" +
                                c.expectedFooter + "\"/>\n"))
            << c.what;
    }
    // The quotes on both sides make the count exact: a run of 126 or 128 letters would not match.
    EXPECT_NE(std::string::npos,
              document.find("x:Data=\"" + std::string(127, 'z') + "\"/>"));
}

// Many cells of random bytes, weighted towards markup and 8-bit bytes, of lengths around the
// limit, with random sheet names and author: every document is well-formed.
TEST(Adversarial, RandomBytesEverywhere) {
    // The fixed seed gives the same bytes on every run, so a failing document can be produced
    // again.
    std::mt19937 random(20240131);
    const std::string favoured = "&<>\"'\t\n\xC3\xA8\xE2\x82\xAC\xED\xA0\x80\xF0\x9F\x98\x80";
    const auto randomText = [&](std::size_t length) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) {
            if (random() % 2) {
                // Single bytes are drawn from the list, not whole characters, so the UTF-8
                // sequences in it mostly arrive broken or out of order.
                text += favoured[random() % favoured.size()];
            } else {
                text += static_cast<char>(random() % 256);
            }
        }
        return text;
    };
    for (int document = 0; document < 4; ++document) {
        const std::string path = TempFilePath("random" + std::to_string(document) + ".xml");
        StderrCapture errors;
        {
            xlsExcel writer(path, randomText(40), "");
            for (int sheet = 0; sheet < 3; ++sheet) {
                xlsSheetStruct record = writer.DefaultSheet;
                // The leading digit keeps the three names distinct and not empty, even when the
                // random part begins with a NUL.
                EXPECT_EQ(-1, writer.xlsAddSheet(std::to_string(sheet) + randomText(40), record));
                for (int row = 0; row < 20; ++row) {
                    for (int column = 0; column < 5; ++column) {
                        // Every fourth row, starting with row 0, gets values of 3990 to 4009
                        // bytes, and the others 0 to 59. Escaping and conversion can only lengthen
                        // a value, so the long ones mostly pass the limit and are cut at
                        // unpredictable places.
                        const std::size_t length =
                            row % 4 == 0 ? 3990 + random() % 20 : random() % 60;
                        EXPECT_EQ(-1, writer.xlsWriteCell(randomText(length), 'S', "", "", 0,
                                                          0, 0));
                    }
                    EXPECT_EQ(-1, writer.xlsNewLine(0, 0, ""));
                }
            }
            EXPECT_EQ(-1, writer.xlsClose());
        }
        EXPECT_EQ("", errors.Take());
        EXPECT_TRUE(IsWellFormedXml(path)) << "document " << document;
    }
}

}  // namespace
