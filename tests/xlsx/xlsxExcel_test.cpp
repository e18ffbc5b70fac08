// The .xlsx writer: workbooks read back through the zip's parts (unzip and expat), and once
// through LibreOffice Calc.
#include "xlsxExcel.h"

#include "LeggeXlsx.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using xlstest::FilesBeside;
using xlstest::FileExists;
using xlstest::ReadFile;
using xlstest::StderrCapture;
using xlstest::TempFilePath;
using xlsxtest::Cella;
using xlsxtest::Cartella;
using xlsxtest::LeggeCartella;

std::string NomeFile(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// A workbook with one worksheet "Query" whose first cell holds value with the given type.
Cartella UnaCella(const std::string& value, char type, int64_t* cut = nullptr) {
    const std::string path = TempFilePath("cella.xlsx");
    xlsxExcel xlsx(path, "");
    EXPECT_EQ(-1, xlsx.xlsAddSheet("Query"));
    EXPECT_EQ(-1, xlsx.xlsWriteCell(value, type, "", "", 0, 0, 0));
    // A second cell, so that a first cell left empty still makes a workbook with a row.
    EXPECT_EQ(-1, xlsx.xlsWriteCell("fine", 'S', "", "", 0, 0, 0));
    if (cut) *cut = xlsx.xlsGetCutValues();
    EXPECT_EQ(-1, xlsx.xlsClose());
    return LeggeCartella(path);
}

struct CasoValore {
    const char* nome;
    std::string valore;
    char tipo;
    Cella::Tipo atteso;
    std::string testo;  // as the reader sees it
};

class Valori : public ::testing::TestWithParam<CasoValore> {};

TEST_P(Valori, ReadBackAsTheSpreadsheetMLWriterWritesThem) {
    const CasoValore& caso = GetParam();
    const Cartella cartella = UnaCella(caso.valore, caso.tipo);
    ASSERT_TRUE(cartella.letta);
    const auto& celle = cartella.fogli.at(0).celle;
    if (caso.atteso == Cella::Vuota) {
        EXPECT_EQ(0u, celle.count("A1")) << "an empty value leaves no cell";
        return;
    }
    ASSERT_EQ(1u, celle.count("A1"));
    EXPECT_EQ(caso.atteso, celle.at("A1").tipo);
    EXPECT_EQ(caso.testo, celle.at("A1").testo);
}

INSTANTIATE_TEST_SUITE_P(
    Celle, Valori,
    ::testing::Values(
        CasoValore{"PlainText", "abc", 'S', Cella::Testo, "abc"},
        CasoValore{"Markup", "x<y & z>w \"q\" 'a'", 'S', Cella::Testo, "x<y & z>w \"q\" 'a'"},
        // A byte that starts no UTF-8 character is the ISO 8859-1 character it stands for.
        CasoValore{"Latin1Byte", "perch\xE8", 'S', Cella::Testo, "perch\xC3\xA8"},
        CasoValore{"Utf8Kept", "citt\xC3\xA0 \xE2\x82\xAC \xF0\x9F\x98\x80", 'S', Cella::Testo,
                   "citt\xC3\xA0 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        // An overlong form is no character: its bytes are ISO 8859-1.
        CasoValore{"OverlongBytes", "\xC0\xAF", 'S', Cella::Testo, "\xC3\x80\xC2\xAF"},
        CasoValore{"ControlBecomesBlank", std::string("a\x01" "b\x1F" "c\0d", 7), 'S',
                   Cella::Testo, "a b c d"},
        CasoValore{"TabAndLineEndsKept", "a\tb\nc\rd", 'S', Cella::Testo, "a\tb\nc\rd"},
        // A reader takes "_xHHHH_" for a character: the text must survive as written.
        CasoValore{"LiteralEscapeKept", "_x0041_ and _x005F_", 'S', Cella::Testo,
                   "_x0041_ and _x005F_"},
        CasoValore{"NotAnEscape", "_x12_ _xZZZZ_", 'S', Cella::Testo, "_x12_ _xZZZZ_"},
        CasoValore{"BlanksAroundKept", "  a  ", 'S', Cella::Testo, "  a  "},
        CasoValore{"Number", "42", 'N', Cella::Numero, "42"},
        CasoValore{"NegativeNumber", "-7", 'n', Cella::Numero, "-7"},
        CasoValore{"NumberWithExponent", "1.5e3", 'N', Cella::Numero, "1500"},
        CasoValore{"NumberLookingTextStaysText", "42", 'S', Cella::Testo, "42"},
        // A Number whose text is no plain decimal number keeps its text.
        CasoValore{"NotANumberKeepsText", "12abc", 'N', Cella::Testo, "12abc"},
        CasoValore{"HexKeepsText", "0x1A", 'N', Cella::Testo, "0x1A"},
        CasoValore{"InfinityKeepsText", "inf", 'N', Cella::Testo, "inf"},
        CasoValore{"OutOfRangeKeepsText", "1e999", 'N', Cella::Testo, "1e999"},
        CasoValore{"EmptyText", "", 'S', Cella::Vuota, ""},
        CasoValore{"EmptyNumber", "", 'N', Cella::Vuota, ""},
        // 2024-03-01 is day 45352 of the reader's calendar; noon is half a day.
        CasoValore{"DateTime", "2024-03-01T12:00:00.000", 'D', Cella::Numero, "45352.5"},
        // The reader's calendar counts a 29 February 1900, and so does its day numbering from
        // March 1900 on; 1899-12-31 is the time of day alone.
        CasoValore{"FirstDay", "1900-01-01T00:00:00", 'D', Cella::Numero, "1"},
        CasoValore{"LastDayBeforeTheLeapDayThatWasNot", "1900-02-28T00:00:00", 'D',
                   Cella::Numero, "59"},
        CasoValore{"FirstDayAfterIt", "1900-03-01T00:00:00", 'D', Cella::Numero, "61"},
        CasoValore{"TimeOfDayAlone", "1899-12-31T06:00:00", 'D', Cella::Numero, "0.25"},
        CasoValore{"LeapDayOf2000", "2000-02-29T00:00:00", 'D', Cella::Numero, "36585"},
        CasoValore{"CenturyThatIsNoLeapYear", "2100-03-01T00:00:00", 'D', Cella::Numero, "73110"},
        CasoValore{"LastDay", "9999-12-31T00:00:00", 'D', Cella::Numero, "2958465"},
        CasoValore{"DateTimeBefore1900KeepsText", "1850-01-01T00:00:00", 'D', Cella::Testo,
                   "1850-01-01T00:00:00"},
        CasoValore{"DateTimeMalformedKeepsText", "2024-03-01 12:00", 'D', Cella::Testo,
                   "2024-03-01 12:00"}),
    [](const ::testing::TestParamInfo<CasoValore>& info) { return info.param.nome; });

struct CasoTaglio {
    const char* nome;
    std::string valore;
    bool tagliato;
    std::string testo;  // as the reader sees it
};

class Taglio : public ::testing::TestWithParam<CasoTaglio> {};

TEST_P(Taglio, ALongTextIsCutBetweenCharactersAndCounted) {
    const CasoTaglio& caso = GetParam();
    int64_t cut = -1;
    const Cartella cartella = UnaCella(caso.valore, 'S', &cut);
    ASSERT_TRUE(cartella.letta);
    EXPECT_EQ(caso.tagliato ? 1 : 0, cut);
    ASSERT_EQ(1u, cartella.fogli.at(0).celle.count("A1"));
    const std::string& letto = cartella.fogli.at(0).celle.at("A1").testo;
    EXPECT_EQ(caso.testo.size(), letto.size());
    EXPECT_TRUE(caso.testo == letto) << "the text differs";
}

const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600: two of the reader's characters

std::string Ripeti(const std::string& unita, std::size_t volte) {
    std::string testo;
    for (std::size_t i = 0; i < volte; ++i) testo += unita;
    return testo;
}

INSTANTIATE_TEST_SUITE_P(
    Celle, Taglio,
    ::testing::Values(
        CasoTaglio{"AtTheLimitWhole", std::string(32767, 'a'), false, std::string(32767, 'a')},
        CasoTaglio{"OneOverCut", std::string(32768, 'a'), true, std::string(32767, 'a')},
        CasoTaglio{"Latin1Characters", std::string(40000, '\xE8'), true,
                   Ripeti("\xC3\xA8", 32767)},
        CasoTaglio{"CharactersBeyondU+FFFFCountTwice", Ripeti(kEmoji, 20000), true,
                   Ripeti(kEmoji, 16383)},
        CasoTaglio{"CutNeverSplitsAPair", "a" + Ripeti(kEmoji, 16383) + "b", true,
                   "a" + Ripeti(kEmoji, 16383)},
        // The escape of a literal "_xHHHH_" ("_x005F_" for its underscore) takes room in
        // the library's count: within it the text is whole, beyond it the text is cut where
        // the count is full, between characters.
        CasoTaglio{"LiteralEscapesWithinTheLimit", Ripeti("_x0041_", 2000), false,
                   Ripeti("_x0041_", 2000)},
        CasoTaglio{"LiteralEscapesBeyondTheLimit", Ripeti("_x0041_", 3000), true,
                   Ripeti("_x0041_", 2520) + "_"}),
    [](const ::testing::TestParamInfo<CasoTaglio>& info) {
        std::string name = info.param.nome;
        for (char& c : name) {
            if (c == '+') c = '_';
        }
        return name;
    });

// The export's sequence: the bold italic style, a worksheet with its page header, the title,
// a skipped row, the column names, the rows.
TEST(Documento, TheExportsWorkbookWithItsPageSetup) {
    const std::string path = TempFilePath("T.xlsx");
    {
        xlsxExcel xlsx(path, "");
        xlsStyleStruct style = xlsx.DefaultStyle;
        std::strcpy(style.ID, "bold");
        style.Bold = '1';
        style.Italic = '1';
        ASSERT_EQ(-1, xlsx.xlsAddStyle(style, ""));
        xlsSheetStruct sheet = xlsx.DefaultSheet;
        std::strcpy(sheet.Header, "Esportazione di: a&amp;&amp;b");
        ASSERT_EQ(-1, xlsx.xlsAddSheet("Query", sheet));
        ASSERT_EQ(-1, xlsx.xlsWriteCell("Esportazione di: a&b", 'S', "", "", 0, 0, 0));
        ASSERT_EQ(-1, xlsx.xlsNewLine(1, 0, ""));
        ASSERT_EQ(-1, xlsx.xlsWriteCell("ID", 'S', "bold", "", 0, 0, 0));
        ASSERT_EQ(-1, xlsx.xlsWriteCell("NAME", 'S', "bold", "", 0, 0, 0));
        ASSERT_EQ(-1, xlsx.xlsNewLine(0, 0, ""));
        ASSERT_EQ(-1, xlsx.xlsWriteCell("1", 'N', "", "", 0, 0, 0));
        ASSERT_EQ(-1, xlsx.xlsWriteCell("abc", 'S', "", "", 0, 0, 0));
        ASSERT_EQ(-1, xlsx.xlsNewLine(0, 0, ""));
        ASSERT_EQ(-1, xlsx.xlsWriteCell("", 'N', "", "", 0, 0, 0));  // NULL
        ASSERT_EQ(-1, xlsx.xlsWriteCell("def", 'S', "", "", 0, 0, 0));
        ASSERT_EQ(-1, xlsx.xlsClose());
    }
    const Cartella cartella = LeggeCartella(path);
    ASSERT_TRUE(cartella.letta);
    ASSERT_EQ(1u, cartella.fogli.size());
    const xlsxtest::Foglio& foglio = cartella.fogli[0];
    EXPECT_EQ("Query", foglio.nome);
    EXPECT_EQ("ExcelExport", cartella.autore);

    struct Atteso {
        const char* riferimento;
        Cella::Tipo tipo;
        const char* testo;
        bool grassettoCorsivo;
    };
    const Atteso attesi[] = {
        {"A1", Cella::Testo, "Esportazione di: a&b", false},
        {"A3", Cella::Testo, "ID", true},
        {"B3", Cella::Testo, "NAME", true},
        {"A4", Cella::Numero, "1", false},
        {"B4", Cella::Testo, "abc", false},
        {"B5", Cella::Testo, "def", false},
    };
    EXPECT_EQ(std::size(attesi), foglio.celle.size()) << "no cell for the skipped row or NULL";
    for (const Atteso& atteso : attesi) {
        SCOPED_TRACE(atteso.riferimento);
        ASSERT_EQ(1u, foglio.celle.count(atteso.riferimento));
        const Cella& cella = foglio.celle.at(atteso.riferimento);
        EXPECT_EQ(atteso.tipo, cella.tipo);
        EXPECT_EQ(atteso.testo, cella.testo);
        ASSERT_LT(static_cast<std::size_t>(cella.stile), cartella.grassettoCorsivo.size());
        const auto font = cartella.grassettoCorsivo[static_cast<std::size_t>(cella.stile)];
        EXPECT_EQ(atteso.grassettoCorsivo, font.first);
        EXPECT_EQ(atteso.grassettoCorsivo, font.second);
    }
    // The page setup of xlsExcel's defaults: the header as given ("&&" prints one ampersand),
    // the page-number footer, landscape, printed gridlines, margins of an inch and the header's
    // half inch.
    EXPECT_EQ("Esportazione di: a&&b", foglio.intestazione);
    EXPECT_EQ("Pagina &P", foglio.piePagina);
    EXPECT_EQ("landscape", foglio.impostazionePagina.at("orientation"));
    EXPECT_EQ("1", foglio.opzioniStampa.at("gridLines"));
    for (const char* lato : {"left", "right", "top", "bottom"}) {
        EXPECT_EQ("1", foglio.margini.at(lato)) << lato;
    }
    EXPECT_EQ("0.5", foglio.margini.at("header"));
    EXPECT_EQ("0.5", foglio.margini.at("footer"));
}

// The view belongs to its worksheet: frozen rows and a filter given after the rows (the
// library holds them until the close), a worksheet without either, and one whose frozen rows
// were taken back with 0.
TEST(Documento, EachWorksheetHasTheViewItWasGiven) {
    const std::string path = TempFilePath("vista.xlsx");
    {
        xlsxExcel xlsx(path, "");
        ASSERT_EQ(-1, xlsx.xlsAddSheet("Uno"));
        ASSERT_EQ(-1, xlsx.xlsColumn(2, 75, ""));
        for (int r = 0; r < 5; ++r) {
            ASSERT_EQ(-1, xlsx.xlsWriteCell("a", 'S', "", "", 0, 0, 0));
            ASSERT_EQ(-1, xlsx.xlsWriteCell("1", 'N', "", "", 0, 0, 0));
            ASSERT_EQ(-1, xlsx.xlsNewLine(0, 0, ""));
        }
        ASSERT_EQ(-1, xlsx.xlsFreezeRows(3));
        ASSERT_EQ(-1, xlsx.xlsAutoFilter(3, 1, 5, 2));
        ASSERT_EQ(-1, xlsx.xlsAddSheet("Due"));
        ASSERT_EQ(-1, xlsx.xlsWriteCell("b", 'S', "", "", 0, 0, 0));
        ASSERT_EQ(-1, xlsx.xlsAddSheet("Tre"));
        ASSERT_EQ(-1, xlsx.xlsFreezeRows(2));
        ASSERT_EQ(-1, xlsx.xlsWriteCell("c", 'S', "", "", 0, 0, 0));
        ASSERT_EQ(-1, xlsx.xlsFreezeRows(0));
        ASSERT_EQ(-1, xlsx.xlsClose());
    }
    const Cartella cartella = LeggeCartella(path);
    ASSERT_TRUE(cartella.letta);
    ASSERT_EQ(3u, cartella.fogli.size());
    const xlsxtest::Foglio& uno = cartella.fogli[0];
    EXPECT_EQ("3", uno.riquadro.at("ySplit"));
    EXPECT_EQ("frozen", uno.riquadro.at("state"));
    EXPECT_EQ("A4", uno.riquadro.at("topLeftCell"));
    EXPECT_EQ("A3:B5", uno.filtro);
    // 75 points: 100 pixels, 95 of them for 13.57 digits of 7 pixels; the reader adds its
    // padding back.
    ASSERT_EQ(1u, uno.larghezze.count(2));
    EXPECT_NEAR(14.28, std::stod(uno.larghezze.at(2)), 0.01);
    for (std::size_t f = 1; f < 3; ++f) {
        SCOPED_TRACE(cartella.fogli[f].nome);
        EXPECT_TRUE(cartella.fogli[f].riquadro.empty());
        EXPECT_EQ("", cartella.fogli[f].filtro);
        EXPECT_TRUE(cartella.fogli[f].larghezze.empty());
    }
}

// The printed pages of each worksheet as the layout stood when it started: its title rows as
// its own defined name _xlnm.Print_Titles, one page wide as fitToPage with 1 page wide and 0
// (any number) high.
TEST(Documento, EachWorksheetPrintsAsTheLayoutStoodWhenItStarted) {
    const std::string path = TempFilePath("stampa.xlsx");
    {
        xlsxExcel xlsx(path, "");
        ASSERT_EQ(-1, xlsx.xlsAddSheet("Uno"));
        ASSERT_EQ(-1, xlsx.xlsWriteCell("a", 'S', "", "", 0, 0, 0));
        // Set while "Uno" is open: it is "Due" that has it.
        ASSERT_EQ(-1, xlsx.xlsPrintLayout(3, 3, true));
        ASSERT_EQ(-1, xlsx.xlsAddSheet("Due"));
        ASSERT_EQ(-1, xlsx.xlsWriteCell("b", 'S', "", "", 0, 0, 0));
        ASSERT_EQ(-1, xlsx.xlsPrintLayout(1, 2, false));
        ASSERT_EQ(-1, xlsx.xlsAddSheet("Tre e quattro"));
        ASSERT_EQ(-1, xlsx.xlsWriteCell("c", 'S', "", "", 0, 0, 0));
        ASSERT_EQ(-1, xlsx.xlsPrintLayout(0, 0, false));
        ASSERT_EQ(-1, xlsx.xlsAddSheet("Quattro"));
        ASSERT_EQ(-1, xlsx.xlsWriteCell("d", 'S', "", "", 0, 0, 0));
        ASSERT_EQ(-1, xlsx.xlsClose());
    }
    const Cartella cartella = LeggeCartella(path);
    ASSERT_TRUE(cartella.letta);
    ASSERT_EQ(4u, cartella.fogli.size());
    struct Caso {
        const char* titoli;
        bool unaPagina;
    };
    const Caso casi[] = {{"", false}, {"Due!$3:$3", true}, {"'Tre e quattro'!$1:$2", false},
                         {"", false}};
    for (std::size_t n = 0; n < 4; ++n) {
        const xlsxtest::Foglio& foglio = cartella.fogli[n];
        SCOPED_TRACE(foglio.nome);
        EXPECT_EQ(casi[n].titoli, foglio.titoliStampa);
        if (casi[n].unaPagina) {
            EXPECT_EQ("1", foglio.adattaPagina.count("fitToPage") ? foglio.adattaPagina.at("fitToPage") : "");
            // fitToWidth is 1 unless said otherwise
            EXPECT_EQ(0u, foglio.impostazionePagina.count("fitToWidth"));
            EXPECT_EQ("0", foglio.impostazionePagina.count("fitToHeight")
                               ? foglio.impostazionePagina.at("fitToHeight")
                               : "");
        } else {
            EXPECT_TRUE(foglio.adattaPagina.empty());
            EXPECT_EQ(0u, foglio.impostazionePagina.count("fitToHeight"));
        }
    }
}

// A number format that SpreadsheetML names is this format's built-in one of that kind; any
// other is written as given, as a format of the workbook's own (from 164 up).
TEST(Documento, NamedNumberFormatsAreTheBuiltInOnes) {
    struct Caso {
        const char* formato;
        int numFmtId;
    };
    const Caso casi[] = {{"Short Date", 14}, {"General Date", 22}, {"Long Time", 21},
                         {"Fixed", 2},       {"0.000", 164}};
    const std::string path = TempFilePath("formati.xlsx");
    {
        xlsxExcel xlsx(path, "");
        for (std::size_t i = 0; i < std::size(casi); ++i) {
            xlsStyleStruct style = xlsx.DefaultStyle;
            std::strcpy(style.NumberFormat, casi[i].formato);
            ASSERT_EQ(-1, xlsx.xlsAddStyle(style, "s" + std::to_string(i)));
        }
        ASSERT_EQ(-1, xlsx.xlsAddSheet("Query"));
        for (std::size_t i = 0; i < std::size(casi); ++i) {
            ASSERT_EQ(-1, xlsx.xlsWriteCell("2024-02-29T13:14:15.000", 'D',
                                            "s" + std::to_string(i), "", 0, 0, 0));
        }
        ASSERT_EQ(-1, xlsx.xlsClose());
    }
    const Cartella cartella = LeggeCartella(path);
    ASSERT_TRUE(cartella.letta);
    const auto& celle = cartella.fogli.at(0).celle;
    ASSERT_EQ(std::size(casi), celle.size());
    std::size_t i = 0;
    for (const auto& [riferimento, cella] : celle) {
        SCOPED_TRACE(casi[i].formato);
        EXPECT_EQ(Cella::Numero, cella.tipo);
        EXPECT_NEAR(45351.5515625, std::stod(cella.testo), 1e-9);  // 2024-02-29 13:14:15
        ASSERT_LT(static_cast<std::size_t>(cella.stile), cartella.formatoNumero.size());
        EXPECT_EQ(casi[i].numFmtId, cartella.formatoNumero[static_cast<std::size_t>(cella.stile)]);
        ++i;
    }
}

TEST(Documento, SheetsInOrderNamesCutBetweenCharacters) {
    const std::string path = TempFilePath("fogli.xlsx");
    const std::string lungo = std::string(30, 'x') + "\xC3\xA8" + "yz";  // è is the 31st
    {
        xlsxExcel xlsx(path, "Autore \xE8");
        ASSERT_EQ(-1, xlsx.xlsAddSheet("Query"));
        ASSERT_EQ(-1, xlsx.xlsWriteCell("1", 'S', "", "", 0, 0, 0));
        ASSERT_EQ(-1, xlsx.xlsAddSheet("Query (2)"));
        ASSERT_EQ(-1, xlsx.xlsWriteCell("2", 'S', "", "", 0, 0, 0));
        ASSERT_EQ(-1, xlsx.xlsAddSheet(lungo));
        ASSERT_EQ(-1, xlsx.xlsWriteCell("3", 'S', "", "", 0, 0, 0));
        ASSERT_EQ(-1, xlsx.xlsClose());
    }
    const Cartella cartella = LeggeCartella(path);
    ASSERT_TRUE(cartella.letta);
    ASSERT_EQ(3u, cartella.fogli.size());
    const std::string nomi[] = {"Query", "Query (2)", std::string(30, 'x') + "\xC3\xA8"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(nomi[i], cartella.fogli[i].nome);
        EXPECT_EQ(std::to_string(i + 1), cartella.fogli[i].celle.at("A1").testo);
    }
    EXPECT_EQ("Autore \xC3\xA8", cartella.autore);
}

// The rows a worksheet of this format holds: 1,048,576.
TEST(Documento, TheLastRowOfAWorksheetAndNoFurther) {
    const std::string path = TempFilePath("righe.xlsx");
    StderrCapture stderrCapture;
    xlsxExcel xlsx(path, "");
    ASSERT_EQ(-1, xlsx.xlsAddSheet("Query"));
    ASSERT_EQ(-1, xlsx.xlsWriteCell("primo", 'S', "", "", 0, 0, 0));
    ASSERT_EQ(-1, xlsx.xlsNewLine(1048574, 0, ""));  // to row 1,048,576
    ASSERT_EQ(-1, xlsx.xlsWriteCell("ultimo", 'S', "", "", 0, 0, 0));
    ASSERT_EQ(-1, xlsx.xlsNewLine(0, 0, ""));
    EXPECT_EQ(0, xlsx.xlsWriteCell("oltre", 'S', "", "", 0, 0, 0));
    EXPECT_NE(std::string::npos, stderrCapture.Take().find("ultima riga"));
    EXPECT_EQ(0, xlsx.xlsClose());
    EXPECT_FALSE(FileExists(path)) << "a refused call leaves the workbook unfinished";
}

// The children of a part's root element, in their order.
std::vector<std::string> Figli(const std::string& xml) {
    std::vector<std::string> figli;
    int profondita = 0;
    xlsxtest::Analizza(
        xml,
        [&](const std::string& nome, const std::map<std::string, std::string>&) {
            if (profondita++ == 1) figli.push_back(nome);
        },
        [&](const std::string&, const std::string&) { --profondita; });
    return figli;
}

// Whether the names follow the order of the schema's sequence (each at most where the
// sequence has it; repeated names together).
bool InOrdine(const std::vector<std::string>& nomi, const std::vector<std::string>& sequenza) {
    std::size_t posto = 0;
    for (const std::string& nome : nomi) {
        while (posto < sequenza.size() && sequenza[posto] != nome) ++posto;
        if (posto == sequenza.size()) return false;
    }
    return true;
}

std::string Elenco(const std::vector<std::string>& nomi) {
    std::string testo;
    for (const std::string& n : nomi) testo += n + " ";
    return testo;
}

// A workbook with everything the export can give it: its parts, their elements in the order
// of the format's schema (a reader that validates refuses any other), and the relationships
// and content types that reach each part.
TEST(Documento, EveryPartFollowsTheSchemasOrderAndIsReached) {
    const std::string path = TempFilePath("schema.xlsx");
    {
        xlsxExcel xlsx(path, "");
        xlsStyleStruct style = xlsx.DefaultStyle;
        std::strcpy(style.ID, "importo");
        std::strcpy(style.NumberFormat, "#,##0.00");
        std::strcpy(style.Horizontal, "Right");
        style.WrapText = '1';
        style.Bold = '1';
        ASSERT_EQ(-1, xlsx.xlsAddStyle(style, ""));
        std::strcpy(style.ID, "data");
        std::strcpy(style.NumberFormat, "Short Date");
        ASSERT_EQ(-1, xlsx.xlsAddStyle(style, ""));
        ASSERT_EQ(-1, xlsx.xlsPrintLayout(2, 2, true));
        for (const char* nome : {"Dati", "Altri dati"}) {
            ASSERT_EQ(-1, xlsx.xlsAddSheet(nome));
            ASSERT_EQ(-1, xlsx.xlsColumn(1, 60, ""));
            ASSERT_EQ(-1, xlsx.xlsColumn(3, 90, "importo"));
            ASSERT_EQ(-1, xlsx.xlsWriteCell("Titolo", 'S', "", "", 0, 0, 0));
            ASSERT_EQ(-1, xlsx.xlsNewLine(0, 30, "importo"));
            ASSERT_EQ(-1, xlsx.xlsWriteCell("A", 'S', "", "", 0, 0, 0));
            ASSERT_EQ(-1, xlsx.xlsWriteCell("2024-03-01T00:00:00", 'D', "data", "", 0, 0, 0));
            ASSERT_EQ(-1, xlsx.xlsWriteCell("1234.5", 'N', "importo", "", 0, 0, 0));
            ASSERT_EQ(-1, xlsx.xlsNewLine(2, 40, ""));  // a tall row with no cell
            ASSERT_EQ(-1, xlsx.xlsNewLine(0, 0, ""));
            ASSERT_EQ(-1, xlsx.xlsWriteCell("", 'S', "importo", "", 2, 0, 0));
            ASSERT_EQ(-1, xlsx.xlsFreezeRows(2));
            ASSERT_EQ(-1, xlsx.xlsAutoFilter(2, 1, 6, 3));
        }
        ASSERT_EQ(-1, xlsx.xlsClose());
    }
    ASSERT_TRUE(LeggeCartella(path).letta);
    const std::vector<std::string> foglio = {
        "sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData",
        "sheetCalcPr", "sheetProtection", "protectedRanges", "scenarios", "autoFilter",
        "sortState", "dataConsolidate", "customSheetViews", "mergeCells", "phoneticPr",
        "conditionalFormatting", "dataValidations", "hyperlinks", "printOptions", "pageMargins",
        "pageSetup", "headerFooter", "rowBreaks", "colBreaks", "customProperties", "cellWatches",
        "ignoredErrors", "smartTags", "drawing", "legacyDrawing", "legacyDrawingHF", "drawingHF",
        "picture", "oleObjects", "controls", "webPublishItems", "tableParts", "extLst"};
    const std::vector<std::string> stili = {"numFmts",  "fonts", "fills",       "borders",
                                            "cellStyleXfs", "cellXfs", "cellStyles", "dxfs",
                                            "tableStyles", "colors", "extLst"};
    const std::vector<std::string> cartella = {
        "fileVersion", "fileSharing", "workbookPr", "workbookProtection", "bookViews", "sheets",
        "functionGroups", "externalReferences", "definedNames", "calcPr", "oleSize",
        "customWorkbookViews", "pivotCaches", "smartTagPr", "smartTagTypes", "webPublishing",
        "fileRecoveryPr", "webPublishObjects", "extLst"};
    const struct {
        const char* parte;
        const std::vector<std::string>& sequenza;
        std::size_t almeno;  // children the part must have: what this workbook gives it
    } parti[] = {{"xl/worksheets/sheet1.xml", foglio, 10},
                 {"xl/worksheets/sheet2.xml", foglio, 10},
                 {"xl/styles.xml", stili, 9},
                 {"xl/workbook.xml", cartella, 5}};
    for (const auto& p : parti) {
        SCOPED_TRACE(p.parte);
        const std::vector<std::string> figli = Figli(xlsxtest::LeggeParte(path, p.parte));
        EXPECT_GE(figli.size(), p.almeno) << Elenco(figli);
        EXPECT_TRUE(InOrdine(figli, p.sequenza)) << Elenco(figli);
    }
    // Within the view: the frozen pane before the selection.
    const std::string vista = xlsxtest::LeggeParte(path, "xl/worksheets/sheet1.xml");
    EXPECT_LT(vista.find("<pane "), vista.find("<selection "));
    // Rows in order, the tall row with no cell among them.
    EXPECT_NE(std::string::npos, vista.find("<row r=\"2\" s=\"1\" customFormat=\"1\" ht=\"30\" customHeight=\"1\">"));
    EXPECT_NE(std::string::npos, vista.find("<row r=\"5\" ht=\"40\" customHeight=\"1\"/><row r=\"6\">"));

    // Every part is reached from the package's root relationships, and has its content type.
    const std::string tipi = xlsxtest::LeggeParte(path, "[Content_Types].xml");
    const std::string radice = xlsxtest::LeggeParte(path, "_rels/.rels");
    const std::string relazioni = xlsxtest::LeggeParte(path, "xl/_rels/workbook.xml.rels");
    EXPECT_NE(std::string::npos, radice.find("Target=\"xl/workbook.xml\""));
    EXPECT_NE(std::string::npos, radice.find("Target=\"docProps/core.xml\""));
    EXPECT_NE(std::string::npos, radice.find("Target=\"docProps/app.xml\""));
    for (const char* parte : {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml",
                              "xl/styles.xml"}) {
        SCOPED_TRACE(parte);
        const std::string dallaCartella = std::string(parte).substr(3);
        EXPECT_NE(std::string::npos, relazioni.find("Target=\"" + dallaCartella + "\""));
    }
    for (const char* parte : {"/xl/workbook.xml", "/xl/worksheets/sheet1.xml",
                              "/xl/worksheets/sheet2.xml", "/xl/styles.xml",
                              "/docProps/core.xml", "/docProps/app.xml"}) {
        EXPECT_NE(std::string::npos, tipi.find(std::string("PartName=\"") + parte + "\""))
            << parte;
    }
    // The filter's hidden name, and the rows printed on every page, of each worksheet.
    const std::string libro = xlsxtest::LeggeParte(path, "xl/workbook.xml");
    EXPECT_NE(std::string::npos, libro.find("<definedName name=\"_xlnm._FilterDatabase\" "
                                            "localSheetId=\"1\" hidden=\"1\">'Altri dati'!$A$2:$C$6"
                                            "</definedName>"));
    EXPECT_NE(std::string::npos, libro.find("<definedName name=\"_xlnm.Print_Titles\" "
                                            "localSheetId=\"0\">Dati!$2:$2</definedName>"));
}

// Calls out of order or with what this format cannot hold are refused, with xlsExcel's
// messages where it has one, and leave no workbook.
struct CasoRifiuto {
    const char* nome;
    void (*chiamate)(xlsxExcel&);
    const char* messaggio;
};

class Rifiuti : public ::testing::TestWithParam<CasoRifiuto> {};

TEST_P(Rifiuti, RefusedWithItsMessageAndNoWorkbook) {
    const CasoRifiuto& caso = GetParam();
    const std::string path = TempFilePath("rifiuto.xlsx");
    StderrCapture stderrCapture;
    {
        xlsxExcel xlsx(path, "");
        caso.chiamate(xlsx);
        EXPECT_EQ(caso.messaggio, xlsx.xlsGetLastError());
        // No workbook is written, and the close says so.
        EXPECT_EQ(0, xlsx.xlsClose());
        EXPECT_NE("", xlsx.xlsGetLastError());
    }
    EXPECT_NE(std::string::npos, stderrCapture.Take().find(caso.messaggio));
    EXPECT_FALSE(FileExists(path));
    EXPECT_EQ(std::vector<std::string>{}, FilesBeside(path)) << "no temporary file left";
}

INSTANTIATE_TEST_SUITE_P(
    Stati, Rifiuti,
    ::testing::Values(
        CasoRifiuto{"CellBeforeASheet",
                    [](xlsxExcel& x) { EXPECT_EQ(0, x.xlsWriteCell("a", 'S', "", "", 0, 0, 0)); },
                    "Non si puo' scrivere una cella a questo punto\n"},
        CasoRifiuto{"CloseWithoutCells",
                    [](xlsxExcel& x) {
                        x.xlsAddSheet("Query");
                        EXPECT_EQ(0, x.xlsClose());
                    },
                    "Non si puo' chiudere a questo punto.\n"},
        CasoRifiuto{"StyleAfterASheet",
                    [](xlsxExcel& x) {
                        x.xlsAddSheet("Query");
                        EXPECT_EQ(0, x.xlsAddStyle(x.DefaultStyle, "late"));
                    },
                    "Non si puo' aggiungere uno stile con 'xlsAddStyle()' a questo punto.\n"},
        CasoRifiuto{"DuplicateStyle",
                    [](xlsxExcel& x) {
                        EXPECT_EQ(-1, x.xlsAddStyle(x.DefaultStyle, "A&amp;B"));
                        // the same name as the reader reads it
                        EXPECT_EQ(0, x.xlsAddStyle(x.DefaultStyle, "A&B"));
                    },
                    "ID stile 'A&B' duplicato\n"},
        CasoRifiuto{"StyleNamedAsABuiltIn",
                    [](xlsxExcel& x) { EXPECT_EQ(0, x.xlsAddStyle(x.DefaultStyle, "num")); },
                    "ID stile 'num' duplicato\n"},
        CasoRifiuto{"UnknownStyle",
                    [](xlsxExcel& x) {
                        x.xlsAddSheet("Query");
                        EXPECT_EQ(0, x.xlsWriteCell("a", 'S', "nessuno", "", 0, 0, 0));
                    },
                    "ID stile 'nessuno' errato o mancante in xlsWriteCell().\n"},
        CasoRifiuto{"UnknownStyleAfterCells",
                    [](xlsxExcel& x) {
                        x.xlsAddSheet("Query");
                        EXPECT_EQ(-1, x.xlsWriteCell("a", 'S', "", "", 0, 0, 0));
                        EXPECT_EQ(0, x.xlsWriteCell("b", 'S', "nessuno", "", 0, 0, 0));
                    },
                    "ID stile 'nessuno' errato o mancante in xlsWriteCell().\n"},
        CasoRifiuto{"DuplicateSheet",
                    [](xlsxExcel& x) {
                        x.xlsAddSheet("Query");
                        x.xlsWriteCell("a", 'S', "", "", 0, 0, 0);
                        EXPECT_EQ(0, x.xlsAddSheet("query"));  // the reader ignores case
                    },
                    "Nome Sheet 'query' duplicato in xlsAddSheet().\n"},
        CasoRifiuto{"SheetNameTheFormatRefuses",
                    [](xlsxExcel& x) { EXPECT_EQ(0, x.xlsAddSheet("a/b")); },
                    "Nome Sheet 'a/b' non ammesso in un file xlsx (caratteri []:*?/\\ o "
                    "apostrofo iniziale o finale) in xlsAddSheet().\n"},
        CasoRifiuto{"Formula",
                    [](xlsxExcel& x) {
                        x.xlsAddSheet("Query");
                        EXPECT_EQ(0, x.xlsWriteCell("", 'N', "", "=SUM(RC)", 0, 0, 0));
                    },
                    "Formule e celle unite non si scrivono in un file xlsx in xlsWriteCell().\n"},
        CasoRifiuto{"PrintTitlesOutOfOrder",
                    [](xlsxExcel& x) { EXPECT_EQ(0, x.xlsPrintLayout(3, 2, true)); },
                    "Righe dei titoli di stampa errate in xlsPrintLayout()\n"},
        CasoRifiuto{"PrintTitlesFromRowZero",
                    [](xlsxExcel& x) { EXPECT_EQ(0, x.xlsPrintLayout(0, 3, false)); },
                    "Righe dei titoli di stampa errate in xlsPrintLayout()\n"},
        CasoRifiuto{"FrozenRowsBeforeASheet",
                    [](xlsxExcel& x) { EXPECT_EQ(0, x.xlsFreezeRows(3)); },
                    "Non si possono bloccare righe a questo punto\n"},
        CasoRifiuto{"NegativeFrozenRows",
                    [](xlsxExcel& x) {
                        x.xlsAddSheet("Query");
                        EXPECT_EQ(0, x.xlsFreezeRows(-1));
                    },
                    "Numero di righe errato in xlsFreezeRows()\n"},
        CasoRifiuto{"FilterBeforeASheet",
                    [](xlsxExcel& x) { EXPECT_EQ(0, x.xlsAutoFilter(3, 1, 5, 2)); },
                    "Non si puo' aggiungere un filtro a questo punto\n"},
        CasoRifiuto{"FilterEndingAboveItsStart",
                    [](xlsxExcel& x) {
                        x.xlsAddSheet("Query");
                        EXPECT_EQ(0, x.xlsAutoFilter(3, 1, 2, 2));
                    },
                    "Area del filtro errata in xlsAutoFilter()\n"},
        CasoRifiuto{"FilterPastTheLastColumn",
                    [](xlsxExcel& x) {
                        x.xlsAddSheet("Query");
                        EXPECT_EQ(0, x.xlsAutoFilter(3, 1, 5, 257));
                    },
                    "Area del filtro errata in xlsAutoFilter()\n"},
        CasoRifiuto{"MergedCells",
                    [](xlsxExcel& x) {
                        x.xlsAddSheet("Query");
                        EXPECT_EQ(0, x.xlsWriteCell("a", 'S', "", "", 0, 2, 0));
                    },
                    "Formule e celle unite non si scrivono in un file xlsx in xlsWriteCell().\n"}),
    [](const ::testing::TestParamInfo<CasoRifiuto>& info) { return info.param.nome; });

// The output appears whole or not at all.
TEST(Uscita, AnEarlierFileStaysUntilTheWorkbookIsWhole) {
    const std::string path = TempFilePath("prima.xlsx");
    { std::ofstream(path) << "earlier"; }
    {
        xlsxExcel xlsx(path, "");
        xlsx.xlsAddSheet("Query");
        xlsx.xlsWriteCell("nuovo", 'S', "", "", 0, 0, 0);
        EXPECT_EQ("earlier", ReadFile(path)) << "untouched while the workbook is written";
        EXPECT_EQ(2u, FilesBeside(path).size()) << "the workbook is written beside it";
        // Destroyed without xlsClose: unfinished, never under the output's name.
    }
    EXPECT_EQ("earlier", ReadFile(path));
    EXPECT_EQ(std::vector<std::string>{NomeFile(path)}, FilesBeside(path));
    {
        xlsxExcel xlsx(path, "");
        xlsx.xlsAddSheet("Query");
        xlsx.xlsWriteCell("nuovo", 'S', "", "", 0, 0, 0);
        ASSERT_EQ(-1, xlsx.xlsClose());
    }
    EXPECT_EQ(std::vector<std::string>{NomeFile(path)}, FilesBeside(path));
    const Cartella cartella = LeggeCartella(path);
    ASSERT_TRUE(cartella.letta);
    EXPECT_EQ("nuovo", cartella.fogli.at(0).celle.at("A1").testo);
}

TEST(Uscita, ANameThatIsNoRegularFileIsLeftAlone) {
    const std::string target = TempFilePath("bersaglio.txt");
    const std::string link = TempFilePath("collegamento.xlsx");
    { std::ofstream(target) << "target"; }
    ASSERT_EQ(0, ::symlink(target.c_str(), link.c_str()));
    StderrCapture stderrCapture;
    {
        xlsxExcel xlsx(link, "");
        EXPECT_EQ("Errore in apertura del file '" + link + "': non e' un file regolare",
                  xlsx.xlsGetLastError());
        xlsx.xlsAddSheet("Query");
        xlsx.xlsWriteCell("a", 'S', "", "", 0, 0, 0);
        EXPECT_EQ(0, xlsx.xlsClose());
        EXPECT_EQ("Errore in apertura del file '" + link + "': non e' un file regolare",
                  xlsx.xlsGetLastError());
    }
    stderrCapture.Take();
    EXPECT_EQ("target", ReadFile(target));
    struct stat info {};
    ASSERT_EQ(0, ::lstat(link.c_str(), &info));
    EXPECT_TRUE(S_ISLNK(info.st_mode));
}

TEST(Uscita, AFullDiskIsToldByCloseAndLeavesNoFile) {
    xlstest::SmallDisk disk("64k");
    ASSERT_TRUE(disk.mounted());
    const std::string path = disk.path() + "/pieno.xlsx";
    StderrCapture stderrCapture;
    xlsxExcel xlsx(path, "");
    ASSERT_EQ(-1, xlsx.xlsAddSheet("Query"));
    // Text that does not compress: more than the disk holds once zipped.
    std::uint64_t seed = 12345;
    for (int row = 0; row < 2000; ++row) {
        std::string value;
        for (int i = 0; i < 100; ++i) {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            value += static_cast<char>('a' + (seed >> 33) % 26);
        }
        xlsx.xlsWriteCell(value, 'S', "", "", 0, 0, 0);
        xlsx.xlsNewLine(0, 0, "");
    }
    EXPECT_EQ(0, xlsx.xlsClose());
    EXPECT_NE(std::string::npos, xlsx.xlsGetLastError().find("Errore in scrittura del file '"));
    // In Italian, with the system's reason.
    EXPECT_NE(std::string::npos, xlsx.xlsGetLastError().find(std::strerror(ENOSPC)))
        << xlsx.xlsGetLastError();
    stderrCapture.Take();
    EXPECT_EQ(std::vector<std::string>{}, FilesBeside(path));
}

// LibreOffice opens the workbook and shows the cells as written.
TEST(LibreOffice, CalcReadsTheCells) {
    const std::string path = TempFilePath("calc.xlsx");
    {
        xlsxExcel xlsx(path, "");
        xlsx.xlsAddSheet("Query");
        xlsx.xlsWriteCell("Esportazione di: T", 'S', "", "", 0, 0, 0);
        xlsx.xlsNewLine(1, 0, "");
        xlsx.xlsWriteCell("ID", 'S', "", "", 0, 0, 0);
        xlsx.xlsWriteCell("NOME", 'S', "", "", 0, 0, 0);
        xlsx.xlsNewLine(0, 0, "");
        xlsx.xlsWriteCell("-12", 'N', "", "", 0, 0, 0);
        xlsx.xlsWriteCell("perch\xE8 \"x\" & _x0041_", 'S', "", "", 0, 0, 0);
        xlsx.xlsNewLine(0, 0, "");
        xlsx.xlsWriteCell("007", 'S', "", "", 0, 0, 0);
        xlsx.xlsWriteCell("", 'S', "", "", 0, 0, 0);
        ASSERT_EQ(-1, xlsx.xlsClose());
    }
    const std::string folder = TempFilePath("calc");
    std::filesystem::create_directories(folder);
    const std::string command =
        "cd '" + folder + "' && soffice -env:UserInstallation=file://" + folder +
        "/profilo --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76' --outdir '" +
        folder + "' '" + path + "' >/dev/null 2>&1";
    ASSERT_EQ(0, std::system(command.c_str()));
    EXPECT_EQ(
        "Esportazione di: T,\n"
        ",\n"
        "ID,NOME\n"
        "-12,\"perch\xC3\xA8 \"\"x\"\" & _x0041_\"\n"
        "007,\n",
        ReadFile(folder + "/" + std::filesystem::path(path).stem().string() + ".csv"));
}

}  // namespace
