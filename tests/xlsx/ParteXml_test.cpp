// The pieces of the refresh of an .xlsx workbook that read formulas and references: which
// areas follow a worksheet's new last row, what a formula may read, and cell references.
#include "ParteXml.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The rule of a refresh of "Dati", whose data rows were 4 to 9 under the column names in row
// 3 and are now 4 to 20: an area of Dati from row 3 or 4 down to row 9 ends at row 20.
int64_t Dati(const std::string& foglio, const Area& area) {
    if (foglio != "Dati" || area.riga2 != 9) return 0;
    return area.riga1 == 3 || area.riga1 == 4 ? 20 : 0;
}

TEST(CambiaAree, AreasOfTheRefreshedWorksheetFollowItsLastRowAndNothingElseChanges) {
    struct Caso {
        const char* formula;
        const char* attesa;
        const char* perche;
    };
    const std::vector<Caso> casi = {
        {"Dati!$A$4:$A$9", "Dati!$A$4:$A$20", "a chart's values"},
        {"Dati!$A$3:$C$9", "Dati!$A$3:$C$20", "a range from the column names' row"},
        {"SUM(Dati!C4:C9)+Dati!D4:D9", "SUM(Dati!C4:C20)+Dati!D4:D20", "two areas"},
        {"'Dati'!$B$4:$B$9", "'Dati'!$B$4:$B$20", "a quoted name"},
        {"Altro!A4:A9", "Altro!A4:A9", "another worksheet"},
        {"Dati!A5:A9", "Dati!A5:A9", "an area that starts below the first data row"},
        {"Dati!A4:A8", "Dati!A4:A8", "an area that ends above the last row"},
        {"Dati!A:A", "Dati!A:A", "whole columns follow by themselves"},
        {"Dati!$C$3", "Dati!$C$3", "one cell, a series' name"},
        {"\"Dati!A4:A9\"&Dati!A4", "\"Dati!A4:A9\"&Dati!A4", "text in quotes is no reference"},
        {"[1]Dati!A4:A9", "[1]Dati!A4:A9", "another workbook's worksheet"},
        {"'It''s'!A4:A9", "'It''s'!A4:A9", "a quote doubled in a quoted name"},
    };
    for (const Caso& caso : casi) {
        EXPECT_EQ(CambiaAree(caso.formula, Dati), caso.attesa) << caso.perche;
    }
}

TEST(LeggeRiferimenti, ReadsWorksheetsNamesTablesAndIndirect) {
    RiferimentiFormula r;
    LeggeRiferimenti("SUM(Dati!A:A)+VLOOKUP(A3,'Le note'!A:C,3,0)+SUM(Vendite[IMPORTO])+Importi",
                     r);
    EXPECT_THAT(r.fogli, ElementsAre("Dati", "Le note"));
    EXPECT_THAT(r.nomi, ::testing::IsSupersetOf({"Vendite", "Importi"}));
    EXPECT_FALSE(r.indiretta);

    RiferimentiFormula indiretta;
    LeggeRiferimenti("SUM(INDIRECT(\"Dati!A1:A3\"))", indiretta);
    EXPECT_TRUE(indiretta.indiretta);
    EXPECT_THAT(indiretta.fogli, IsEmpty()) << "a text's reference is read by INDIRECT alone";

    RiferimentiFormula citata;
    LeggeRiferimenti("'It''s'!B2*2", citata);
    EXPECT_THAT(citata.fogli, ElementsAre("It's"));
}

TEST(LeggeArea, ReadsCellsAndRectanglesAndRefusesTheRest) {
    Area area;
    ASSERT_TRUE(LeggeArea("$B$3:$D$10", area));
    EXPECT_EQ(area.riga1, 3);
    EXPECT_EQ(area.colonna1, 2);
    EXPECT_EQ(area.riga2, 10);
    EXPECT_EQ(area.colonna2, 4);
    ASSERT_TRUE(LeggeArea("XFD1048576", area));
    EXPECT_EQ(area.colonna1, 16384);
    EXPECT_EQ(area.riga2, 1048576);
    for (const char* sbagliata : {"", "A", "1", "A1:", "A0", "A1:B", "Dati!A1"}) {
        EXPECT_FALSE(LeggeArea(sbagliata, area)) << sbagliata;
    }
}

TEST(LettereColonna, CountsInBase26WithoutZero) {
    EXPECT_EQ(LettereColonna(1), "A");
    EXPECT_EQ(LettereColonna(26), "Z");
    EXPECT_EQ(LettereColonna(27), "AA");
    EXPECT_EQ(LettereColonna(702), "ZZ");
    EXPECT_EQ(LettereColonna(703), "AAA");
    EXPECT_EQ(LettereColonna(16384), "XFD");
    EXPECT_EQ(RiferimentoArea(3, 1, 20, 4), "A3:D20");
}

TEST(ApplicaModifiche, ReplacesAndInsertsInOrderOfPosition) {
    const std::string testo = "<a><b x=\"1\"/><c/></a>";
    // Given out of order: an insertion before </a> and the replacement of <b .../>.
    EXPECT_EQ(ApplicaModifiche(testo, {{17, 17, "<d/>"}, {3, 13, "<b x=\"2\"/>"}}),
              "<a><b x=\"2\"/><c/><d/></a>");
}

TEST(TagInizio, WritesTheAttributesAgainWithOneSetOrAdded) {
    const char* attributi[] = {"ref", "A1:B2", "name", "a&b\"", nullptr};
    EXPECT_EQ(TagInizio("table", attributi, "ref", "A1:C9", false),
              "<table ref=\"A1:C9\" name=\"a&amp;b&quot;\">");
    EXPECT_EQ(TagInizio("x:calcPr", attributi, "fullCalcOnLoad", "1", true),
              "<x:calcPr ref=\"A1:B2\" name=\"a&amp;b&quot;\" fullCalcOnLoad=\"1\"/>");
}

}  // namespace

namespace {

// The parts are changed as UTF-8 bytes: a part in another encoding is refused, whatever it
// declares or its byte order mark says, and one in UTF-8 is read with its positions.
TEST(LettoreXml, ReadsUtf8WithPositionsAndRefusesOtherEncodings) {
    const struct {
        std::string testo;
        bool letto;
        const char* motivo;
    } casi[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a><b/></a>", true, ""},
        {"<a><b/></a>", true, ""},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><a><b/></a>", true, ""},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", false, "ISO-8859-1"},
        {"<?xml version=\"1.0\" encoding=\"UTF-9\"?><a/>", false, "UTF-9"},
        {std::string("\xFF\xFE<\0a\0/\0>\0", 10), false, "UTF-16"},
        {"<a><b></a>", false, "riga 1"},
    };
    for (const auto& caso : casi) {
        LettoreXml lettore;
        uint64_t posizioneB = 0;
        lettore.Inizio = [&](const char* nome, const char**, uint64_t da, uint64_t) {
            if (std::string(nome) == "b") posizioneB = da;
        };
        EXPECT_EQ(lettore.Legge(caso.testo.data(), caso.testo.size(), true), caso.letto)
            << caso.testo;
        if (caso.letto) {
            EXPECT_EQ(caso.testo.compare(posizioneB, 4, "<b/>"), 0) << caso.testo;
        } else {
            EXPECT_THAT(lettore.Errore(), ::testing::HasSubstr(caso.motivo)) << caso.testo;
        }
    }
}

}  // namespace
