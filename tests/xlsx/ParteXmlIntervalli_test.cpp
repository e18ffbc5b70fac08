// Spans of worksheets in formulas (Gen:Mar!C2:C9): which worksheets they read, in the
// workbook's order, and that a span's area is never moved as one worksheet's.
#include "ParteXml.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The order matters, since a span is read by position: "Dati" lies between "Feb" and "Mar", so
// Gen:Mar takes it in without naming it.
const std::vector<std::string> kOrdine = {"Gen", "Feb", "Dati", "Mar", "Le note", "Apr"};

TEST(IntervalliFogli, ASpanReadsEveryWorksheetFromItsFirstToItsLast) {
    struct Caso {
        const char* formula;
        // The names written in the formula come first, in its own case, then the span's worksheets
        // as the workbook spells them. Repeats are kept, so "Gen" and "Mar" appear twice for
        // Gen:Mar.
        std::vector<std::string> fogli;  // after the spans' worksheets are added
        const char* perche;
    };
    const std::vector<Caso> casi = {
        {"SUM(Gen:Mar!C2:C100)", {"Gen", "Mar", "Gen", "Feb", "Dati", "Mar"},
         "the refreshed worksheet inside the span"},
        {"SUM(Dati:Mar!C2)", {"Dati", "Mar", "Dati", "Mar"}, "the refreshed worksheet first"},
        {"SUM('Feb:Le note'!A1)", {"Feb", "Le note", "Feb", "Dati", "Mar", "Le note"},
         "a quoted span"},
        {"SUM(mar:gen!A1)", {"mar", "gen", "Gen", "Feb", "Dati", "Mar"},
         "written backwards, in another case"},
        {"SUM(Gen:Nessuno!A1)+Dati!A1", {"Gen", "Nessuno", "Dati"},
         "an end the workbook lacks reads nothing between"},
        {"SUM(A1:B2)+Gen!A1:B2", {"Gen"}, "a range of cells is no span"},
        {"\"Gen:Mar!A1\"", {}, "text"},
    };
    for (const Caso& caso : casi) {
        RiferimentiFormula r;
        LeggeRiferimenti(caso.formula, r);
        // This adds to what LeggeRiferimenti has put in r, so it must come second.
        AggiungeFogliIntervalli(r, kOrdine);
        EXPECT_EQ(r.fogli, caso.fogli) << caso.perche;
    }
    RiferimentiFormula r;
    LeggeRiferimenti("SUM(Gen:Mar!C2:C100)", r);
    EXPECT_THAT(r.nomi, IsEmpty()) << "the span's first worksheet taken for a name";
}

TEST(IntervalliFogli, ASpansAreaStaysAsWritten) {
    // The rule looks only at the worksheet and the last row, so it would move a span's area too if
    // it were asked about it as Dati's.
    const auto dati = [](const std::string& foglio, const Area& area) -> int64_t {
        return foglio == "Dati" && area.riga2 == 9 ? 20 : 0;
    };
    // The same cells are written twice, and only those of Dati alone grow to row 20.
    EXPECT_EQ(CambiaAree("SUM(Gen:Dati!C4:C9)+Dati!C4:C9", dati),
              "SUM(Gen:Dati!C4:C9)+Dati!C4:C20");
    EXPECT_EQ(CambiaAree("SUM('Dati:Mar'!C4:C9)", dati), "SUM('Dati:Mar'!C4:C9)");
}

TEST(Prefisso, IsThePrefixWithItsColon) {
    EXPECT_EQ(Prefisso("x:worksheet"), "x:");
    EXPECT_EQ(Prefisso("worksheet"), "");
    // A span with the same worksheet at both ends gives it once.
    EXPECT_THAT(FogliIntervallo(kOrdine, "Apr", "Apr"), ElementsAre("Apr"));
}

}  // namespace
