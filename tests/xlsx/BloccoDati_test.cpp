// The references of formulas that follow a refreshed worksheet's data block, and the data block
// as it is read from a worksheet's part.
#include "BloccoDati.h"
#include "RegoleXlsx.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <string>

namespace {

// "Dati": column names in row 1, old data rows 2-6, total line in row 7; 50 new rows.
std::string Segue(const std::string& formula) {
    SpostamentoBlocco s;
    s.intestazione = 1;
    s.vecchiaFine = 6;
    s.vecchioTotale = 7;
    s.nuovaFine = 51;
    return CambiaRighe(formula, [&s](const std::string& foglio, Area& area) {
        return (foglio.empty() || foglio == "Dati") && s.Cambia(area);
    });
}

TEST(CambiaRighe, RangesOverTheDataRowsFollowThemAndOthersStay) {
    const struct {
        const char* formula;
        const char* attesa;
    } casi[] = {
        {"SUM(C2:C6)", "SUM(C2:C51)"},
        {"SUM($C$2:$D$6)/2", "SUM($C$2:$D$51)/2"},
        {"SUM(Dati!C2:C6)+SUM('Dati'!A1:A6)", "SUM(Dati!C2:C51)+SUM('Dati'!A1:A51)"},
        {"Dati!C7*2", "Dati!C52*2"},           // the total line's cell follows the line
        {"SUM(C2:C1000)+SUM(C:C)+SUM(C3:C6)", "SUM(C2:C1000)+SUM(C:C)+SUM(C3:C6)"},
        {"SUM(Altro!C2:C6)", "SUM(Altro!C2:C6)"},  // another worksheet's
        {"\"C2:C6\"&C2", "\"C2:C6\"&C2"},          // text, and a single data cell
        {"SUM([1]Dati!C2:C6)", "SUM([1]Dati!C2:C6)"},
        {"SUM(Gen:Dati!C2:C6)", "SUM(Gen:Dati!C2:C6)"},
        {"LOG10(C2)+T[IMPORTO]+ATAN2(1,2)", "LOG10(C2)+T[IMPORTO]+ATAN2(1,2)"},
        {"SUM(AB1!C2:C6)", "SUM(AB1!C2:C6)"},
    };
    for (const auto& caso : casi) {
        EXPECT_EQ(Segue(caso.formula), caso.attesa) << caso.formula;
    }
}

TEST(ConNomeTabella, ColumnsOfTheTotalsRowNameTheirTable) {
    EXPECT_EQ(ConNomeTabella("SUBTOTAL(109,[IMPORTO])", "T"), "SUBTOTAL(109,T[IMPORTO])");
    EXPECT_EQ(ConNomeTabella("SUM(T[IMPORTO])&\"[x]\"&[@[A B]]", "T"),
              "SUM(T[IMPORTO])&\"[x]\"&T[@[A B]]");
}

BloccoDati Legge(const std::string& xml, RegoleBlocco regole, std::size_t pezzo) {
    BloccoDati b;
    LettoreBlocco lettore(regole, b);
    bool buono = true;
    for (std::size_t i = 0; i < xml.size(); i += pezzo) {
        buono = buono && lettore.Legge(xml.data() + i, std::min(pezzo, xml.size() - i), false);
    }
    EXPECT_TRUE(buono && lettore.Legge(nullptr, 0, true)) << lettore.Errore();
    return b;
}

// The block is found the same whatever the pieces the part comes in: its columns from the
// names that follow one another, its end where the rows stop, the line of formulas below it as
// the total line, every other cell kept as written (a formula's cached result left out).
TEST(LettoreBlocco, FindsTheBlockTheTotalLineAndWhatStays) {
    const std::string xml =
        "<worksheet xmlns=\"x\"><sheetData>"
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>A</t></is></c><c r=\"B1\"><v>1</v></c>"
        "<c r=\"D1\" t=\"s\"><v>3</v></c></row>"
        "<row r=\"2\"><c r=\"A2\"><v>5</v></c><c r=\"D2\"><f>SUM(A2:A3)</f><v>9</v></c></row>"
        "<row r=\"3\"><c r=\"B3\"><v>4</v></c></row>"
        "<row r=\"4\" ht=\"20\"><c r=\"A4\"><f>SUM(A2:A3)</f><v>5</v></c><c r=\"C4\" s=\"1\"/></row>"
        "<row r=\"6\"><c r=\"A6\"><v>8</v></c></row>"
        "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"D5:E5\"/></mergeCells></worksheet>";
    for (std::size_t pezzo : {std::size_t(7), std::size_t(64), xml.size()}) {
        SCOPED_TRACE(pezzo);
        RegoleBlocco regole;
        regole.intestazione = 1;
        const BloccoDati b = Legge(xml, regole, pezzo);
        EXPECT_EQ(b.colonne, 2);
        EXPECT_EQ(b.fine, 3);
        EXPECT_EQ(b.rigaTotale, 4);
        ASSERT_EQ(b.totale.celle.size(), 1u);
        EXPECT_EQ(b.totale.tag, "<row r=\"4\" ht=\"20\">");
        EXPECT_EQ(b.totale.celle[0].prima, "<c r=\"A4\"><f>");
        EXPECT_EQ(b.totale.celle[0].formula, "SUM(A2:A3)");
        EXPECT_EQ(b.totale.celle[0].dopo, "</f></c>");
        // D1, D2 beside the block, C4 in the total line's row beyond the block, A6 below.
        ASSERT_EQ(b.tenute.size(), 4u);
        EXPECT_EQ(b.tenute.at(1).celle.at(0).prima, "<c r=\"D1\" t=\"s\"><v>3</v></c>");
        EXPECT_TRUE(b.tenute.at(2).celle.at(0).conFormula);
        EXPECT_EQ(b.tenute.at(4).celle.at(0).prima, "<c r=\"C4\" s=\"1\"/>");
        EXPECT_FALSE(b.tenute.at(4).celle.at(0).valore);
        EXPECT_EQ(b.tenute.at(6).celle.at(0).colonna, 1);
        ASSERT_EQ(b.unioni.elementi.size(), 1u);
        EXPECT_EQ(b.unioni.elementi[0].area.riga1, 5);
        EXPECT_EQ(xml.substr(b.unioni.elementi[0].da,
                             b.unioni.elementi[0].a - b.unioni.elementi[0].da),
                  "<mergeCell ref=\"D5:E5\"/>");
    }
    // The end the last refresh recorded wins over the rows.
    RegoleBlocco regole;
    regole.intestazione = 1;
    regole.fine = 2;
    const BloccoDati b = Legge(xml, regole, 64);
    EXPECT_EQ(b.fine, 2);
    EXPECT_EQ(b.rigaTotale, 0);  // row 3 holds no formula
    EXPECT_EQ(b.tenute.count(3), 1u);
}

// A calculated column's formula is written in every new row in the form every reader takes.
TEST(RiferimentiTabellaPieni, TheRowsColumnsInFullForm) {
    const struct {
        const char* formula;
        const char* piena;
    } casi[] = {
        {"T[@IMPORTO]*2", "T[[#This Row],[IMPORTO]]*2"},
        {"T[[#This Row],IMPORTO]*2", "T[[#This Row],[IMPORTO]]*2"},
        {"T[@[Prezzo unitario]]*T[@qty]", "T[[#This Row],[Prezzo unitario]]*T[[#This Row],[qty]]"},
        {"T[[#This Row],[qty]]", "T[[#This Row],[qty]]"},
        {"SUM(T[qty])+T[[#Headers],[a]:[b]]", "SUM(T[qty])+T[[#Headers],[a]:[b]]"},
        {"T[@]", "T[#This Row]"},
        {"\"[@x]\"&T[@x]", "\"[@x]\"&T[[#This Row],[x]]"},
        {"[1]Foglio!A1+T[a'[b]", "[1]Foglio!A1+T[a'[b]"},
    };
    for (const auto& caso : casi) {
        EXPECT_EQ(RiferimentiTabellaPieni(caso.formula), caso.piena) << caso.formula;
    }
}

// What a refresh matches the new columns by: the texts of the column names' row (in the cell,
// in runs, or a shared string's number, a phonetic reading left out) and the first data row's
// cells of the block, with their formats; none when the row under the names is no data row.
TEST(LettoreBlocco, ColumnNamesAndTheFirstDataRow) {
    const std::string xml =
        "<x:worksheet xmlns:x=\"x\"><x:sheetData>"
        "<x:row r=\"2\"><x:c r=\"A2\" t=\"inlineStr\"><x:is><x:r><x:t>GIO</x:t></x:r><x:r>"
        "<x:t>RNO</x:t></x:r><x:rPh><x:t>ignored</x:t></x:rPh></x:is></x:c>"
        "<x:c r=\"B2\" t=\"s\"><x:v>7</x:v></x:c><x:c r=\"C2\" t=\"str\"><x:f>\"PRE\"&amp;\"ZZO\"</x:f>"
        "<x:v>PREZZO</x:v></x:c></x:row>"
        "<x:row r=\"3\"><x:c r=\"A3\" s=\"4\"><x:v>46000</x:v></x:c><x:c r=\"C3\" s=\"5\">"
        "<x:f>T[[#This Row],A]*2</x:f><x:v>1</x:v></x:c><x:c r=\"E3\" s=\"6\"><x:v>1</x:v></x:c></x:row>"
        "<x:row r=\"4\"><x:c r=\"A4\"><x:v>46001</x:v></x:c></x:row>"
        "</x:sheetData></x:worksheet>";
    for (std::size_t pezzo : {std::size_t(5), xml.size()}) {
        SCOPED_TRACE(pezzo);
        RegoleBlocco regole;
        regole.intestazione = 2;
        const BloccoDati b = Legge(xml, regole, pezzo);
        EXPECT_EQ(b.colonne, 3);
        EXPECT_EQ(b.nomi.at(1), "GIORNO");
        EXPECT_EQ(b.nomiCondivisi.at(2), 7);
        EXPECT_EQ(b.nomi.count(2), 0u);
        EXPECT_EQ(b.nomi.at(3), "PREZZO");
        ASSERT_EQ(b.primaRiga.size(), 2u);  // E3 is beside the block
        EXPECT_EQ(b.primaRiga.at(1).prima, "<x:c r=\"A3\" s=\"4\"><x:v>46000</x:v></x:c>");
        EXPECT_EQ(b.primaRiga.at(3).formula, "T[[#This Row],A]*2");
    }
    // Only a total line under the names: no first data row.
    const std::string soloTotale =
        "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>N</t></is></c></row>"
        "<row r=\"2\"><c r=\"A2\" s=\"3\"><f>SUM(A1:A1)</f></c></row></sheetData></worksheet>";
    RegoleBlocco regole;
    const BloccoDati b = Legge(soloTotale, regole, soloTotale.size());
    EXPECT_EQ(b.rigaTotale, 2);
    EXPECT_TRUE(b.primaRiga.empty());
}

// A cell format shows a date when its number format is a built-in date or time, or a code of
// the workbook's own with a date or time letter outside quotes, brackets and escapes; only the
// first section counts.
TEST(FormatoData, DatesAndTimesByIdAndByCode) {
    const struct {
        int64_t id;
        const char* codice;
        bool data;
    } casi[] = {
        {14, "", true},          {22, "", true},          {45, "", true},
        {47, "", true},          {0, "", false},          {4, "", false},
        {49, "", false},         {23, "", false},         {164, "dd/mm/yyyy", true},
        {164, "[$-410]d mmmm yyyy", true},                {164, "hh:mm", true},
        {164, "[h]", true},      {164, "[mm]:ss", true},
        {164, "#,##0.00 \"EUR\"", false},                {164, "0.00\" days\"", false},
        {164, "[Red]#,##0", false},                         {164, "0\\d", false},
        {164, "#,##0;[Red]-#,##0 \"d\"", false},          {164, "General", false},
        {164, "@", false},       {164, "0.0_m", false},   {164, "yyyy-mm-dd;@", true},
    };
    for (const auto& caso : casi) {
        EXPECT_EQ(FormatoData(caso.id, caso.codice), caso.data) << caso.id << " " << caso.codice;
    }
}

}  // namespace
