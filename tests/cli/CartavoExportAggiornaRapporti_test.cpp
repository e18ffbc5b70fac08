// cartavo-export --into REPORT.xlsx on reports built the way people build them (XlsxWriter, by
// tests/fixtures/xlsx/crea_rapporti.py): a table with a totals row, a total line right below
// the data, a lookup table, merged ranges, a hyperlink and a formula beside the data, a table's
// calculated column, the report's own formats. Each report
// goes through sequences of refreshes (more rows, fewer, none then many, other columns) and
// LibreOffice Calc, with its default settings, computes the report's formulas, which must give
// the database's own aggregates of the last refresh's rows. New data that would cover what
// stays beside the data is refused with the report as it was.
#include "CsvCalc.h"
#include "LeggeXlsx.h"
#include "LetturaCalc.h"
#include "Processo.h"
#include "SorgentiProva.h"
#include "TestSupport.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace clitest;
using namespace risultatitest;
namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::IsSubsetOf;
using ::testing::Not;

std::vector<std::string> Accesso(Motore motore) {
    std::vector<std::string> argomenti{"--dsn", NomeSorgente(motore, "aggiorna")};
    if (motore == Motore::Postgres) {
        argomenti.insert(argomenti.end(), {"--user", UtenteDiProva(motore)});
    }
    return argomenti;
}

std::map<std::string, std::string> Ambiente(Motore motore) {
    return {{"CARTAVO_PASSWORD", PasswordDiProva(motore)}, {"LC_ALL", "C"}, {"LANGUAGE", ""}};
}

void Copia(const std::string& fixture, const std::string& nome) {
    fs::copy_file(fs::path(CARTAVO_FIXTURES) / "xlsx" / fixture, nome,
                  fs::copy_options::overwrite_existing);
}

std::vector<Riga> Csv(const std::string& file) { return SenzaVuoti(LeggiCsv(LeggiFile(file))); }

std::string Accanto(const std::vector<Riga>& righe, const std::string& etichetta) {
    for (const Riga& riga : righe) {
        if (riga.size() >= 2 && riga[0] == etichetta) return riga[1];
    }
    return "(no row " + etichetta + ")";
}

// The rows' first n fields, rows left empty dropped: the data block of a worksheet that has
// more beside it.
std::vector<Riga> PrimeColonne(std::vector<Riga> righe, std::size_t n) {
    for (Riga& riga : righe) {
        if (riga.size() > n) riga.resize(n);
    }
    return SenzaVuoti(righe);
}

// One refresh: the query's columns and its condition on the fixture's VENDITE.
struct Passo {
    const char* colonne;
    const char* dove;
};
const char kTutte[] = "\"REGIONE\", \"PRODOTTO\", \"IMPORTO\", \"PEZZI\"";
const char kTre[] = "\"REGIONE\", \"PRODOTTO\", \"IMPORTO\"";

std::string Sql(const Passo& p) {
    return std::string("SELECT ") + p.colonne + " FROM \"VENDITE\" " + p.dove +
           " ORDER BY \"REGIONE\", \"PRODOTTO\"";
}

struct Sequenza {
    const char* nome;
    std::vector<Passo> passi;
};

const std::vector<Sequenza>& Sequenze() {
    static const std::vector<Sequenza> sequenze = {
        {"piu", {{kTutte, ""}}},
        {"meno", {{kTutte, "WHERE \"REGIONE\" = 'Lazio'"}}},
        {"vuota-poi-piu", {{kTutte, "WHERE 1 = 0"}, {kTutte, ""}}},
        {"piu-vuota-meno",
         {{kTutte, ""}, {kTutte, "WHERE 1 = 0"}, {kTutte, "WHERE \"REGIONE\" <> 'Lazio'"}}},
        {"altre-colonne", {{kTre, "WHERE \"REGIONE\" = 'Sicilia'"}, {kTutte, ""}, {kTre, ""}}},
    };
    return sequenze;
}

class CartavoExportAggiornaRapporti : public ::testing::TestWithParam<Motore> {
protected:
    void SetUp() override { ASSERT_TRUE(ServiziDiProva(GetParam())); }

    Esito Aggiorna(const std::vector<std::string>& argomenti) {
        return Esegue(Piu(Accesso(GetParam()), argomenti), Ambiente(GetParam()));
    }

    std::vector<Riga> Database(const std::string& sql) {
        return RigheDelDatabase(GetParam(), sql, "aggiorna");
    }

    std::string Aggregato(const std::string& espressione, const char* dove) {
        return Database("SELECT " + espressione + " FROM \"VENDITE\" " + dove).at(1).at(0);
    }

    // A copy of the fixture forma.xlsx through every sequence of refreshes, one file a
    // sequence (forma-NAME.xlsx): those whose refreshes all succeeded are added to aggiornati,
    // with their sequence in sequenzaDi.
    void AggiornaInOgniSequenza(const std::string& forma, std::vector<std::string>& aggiornati,
                                std::map<std::string, const Sequenza*>& sequenzaDi) {
        for (const Sequenza& s : Sequenze()) {
            const std::string file = forma + "-" + s.nome + ".xlsx";
            Copia(forma + ".xlsx", file);
            bool riuscito = true;
            for (const Passo& p : s.passi) {
                const Esito esito =
                    Aggiorna({"--into", file, "--no-title", "--sheet", "Dati", "--sql", Sql(p)});
                EXPECT_EQ(esito.stato, 0) << file << ": " << Sql(p) << ": " << esito.errori;
                riuscito = riuscito && esito.stato == 0;
            }
            if (riuscito) {
                aggiornati.push_back(file);
                sequenzaDi[file] = &s;
            }
        }
    }

    CartellaDiLavoro cartella_;
};

// Every report shape through every sequence of refreshes; one conversion by Calc reads them
// all. What Calc computes from the report's own formulas (a table's totals row and structured
// reference, a defined name, a range written out by hand, the total line's cells, a lookup
// table beside the data) is the database's aggregate of the last refresh's rows.
TEST_P(CartavoExportAggiornaRapporti, CalcComputesTheDatabasesTotalsAfterEverySequence) {
    const char* const forme[] = {"totali_tabella", "riga_totale", "accanto", "calcolata"};
    std::vector<std::string> aggiornati;
    std::map<std::string, const Sequenza*> sequenzaDi;
    for (const char* forma : forme) AggiornaInOgniSequenza(forma, aggiornati, sequenzaDi);
    ASSERT_FALSE(aggiornati.empty());
    ASSERT_TRUE(ConvertiConCalc(aggiornati, kCsvTuttiIFogli, "csv"));

    for (const std::string& file : aggiornati) {
        SCOPED_TRACE(file);
        const Passo& ultimo = sequenzaDi[file]->passi.back();
        const std::string nome = file.substr(0, file.size() - 5);
        const std::string somma = Aggregato("COALESCE(SUM(\"IMPORTO\"), 0)", ultimo.dove);
        const std::string righe = Aggregato("COUNT(*)", ultimo.dove);
        std::vector<Riga> vendite = Database(Sql(ultimo));
        const std::size_t colonne = vendite.front().size();
        const std::vector<Riga> calcoli = Csv("csv/" + nome + "-Calcoli.csv");
        const std::vector<Riga> foglio = Csv("csv/" + nome + "-Dati.csv");
        if (file.rfind("totali_tabella", 0) == 0) {
            EXPECT_EQ(Accanto(calcoli, "Somma della tabella"), somma);
            EXPECT_EQ(Accanto(calcoli, "Somma del nome"), somma);
            EXPECT_EQ(Accanto(calcoli, "Somma scritta"), somma);
            EXPECT_EQ(Accanto(calcoli, "Cella del totale"), somma);
            // The totals row right below the rows, with its label and its SUBTOTAL.
            vendite.push_back(Riga{"Totale", "", somma});
            EXPECT_EQ(foglio, vendite);
        } else if (file.rfind("riga_totale", 0) == 0) {
            EXPECT_EQ(Accanto(calcoli, "Somma del nome"), somma);
            EXPECT_EQ(Accanto(calcoli, "Somma scritta"), somma);
            EXPECT_EQ(Accanto(calcoli, "Cella del totale"), somma);
            EXPECT_EQ(Accanto(calcoli, "Righe del totale"), righe);
            vendite.push_back(Riga{"Totale", righe, somma});
            EXPECT_EQ(foglio, vendite);
        } else if (file.rfind("calcolata", 0) == 0) {
            // The calculated column after the query's columns, whatever their number, with its
            // formula in every row, and its total in the totals row under it.
            const std::string doppio = std::to_string(2 * std::stoll(somma));
            EXPECT_EQ(Accanto(calcoli, "Somma della tabella"), somma);
            EXPECT_EQ(Accanto(calcoli, "Somma del doppio"), doppio);
            for (std::size_t r = 1; r < vendite.size(); ++r) {
                vendite[r].push_back(std::to_string(2 * std::stoll(vendite[r][2])));
            }
            vendite.front().push_back("DOPPIO");
            Riga totale{"Totale", "", somma};
            totale.resize(colonne, "");
            totale.push_back(doppio);
            vendite.push_back(totale);
            EXPECT_EQ(foglio, vendite);
        } else {
            EXPECT_EQ(Accanto(calcoli, "Sconto Sicilia"), "20");
            EXPECT_EQ(Accanto(calcoli, "Nota"), "Nota unita");
            EXPECT_EQ(Accanto(calcoli, "Somma accanto"), somma);
            EXPECT_EQ(Accanto(calcoli, "Somma della colonna"), somma);
            EXPECT_EQ(PrimeColonne(LeggiCsv(LeggiFile("csv/" + nome + "-Dati.csv")), colonne),
                      vendite);
            // The lookup table, the merged text and the hyperlink's text stay where they were.
            const std::vector<Riga> tutto = LeggiCsv(LeggiFile("csv/" + nome + "-Dati.csv"));
            ASSERT_GE(tutto.size(), 9u);
            EXPECT_EQ(tutto[0].at(5), "Zona");
            EXPECT_EQ(tutto[2].at(6), "20");
            EXPECT_EQ(tutto[4].at(5), "Nota unita");
            EXPECT_EQ(tutto[6].at(5), "Listino in rete");
            EXPECT_EQ(tutto[8].at(5), somma);
        }
    }
}

// What the package says after a refresh: the merged range and the hyperlink inside the old
// data went with their rows, those beside stay; the tables' ranges; the hidden name that keeps
// the data's extent for the next refresh.
TEST_P(CartavoExportAggiornaRapporti, WhatStaysBesideAndTheExtentKept) {
    Copia("accanto.xlsx", "accanto.xlsx");
    Copia("totali_tabella.xlsx", "totali.xlsx");
    const Passo tutte{kTutte, ""};
    for (const char* file : {"accanto.xlsx", "totali.xlsx"}) {
        const Esito esito =
            Aggiorna({"--into", file, "--no-title", "--sheet", "Dati", "--sql", Sql(tutte)});
        ASSERT_EQ(esito.stato, 0) << esito.errori;
    }
    const std::string foglio = xlsxtest::LeggeParte("accanto.xlsx", "xl/worksheets/sheet1.xml");
    EXPECT_THAT(foglio, HasSubstr("<mergeCell ref=\"F5:G5\"/>"));
    EXPECT_THAT(foglio, Not(HasSubstr("A3:B3")));
    EXPECT_THAT(foglio, HasSubstr("<hyperlink ref=\"F7\""));
    EXPECT_THAT(foglio, Not(HasSubstr("<hyperlink ref=\"A4\"")));
    EXPECT_THAT(foglio, HasSubstr("<dimension ref=\"A1:G10\"/>"));
    const std::string workbook = xlsxtest::LeggeParte("accanto.xlsx", "xl/workbook.xml");
    EXPECT_THAT(workbook, HasSubstr("<definedName name=\"_CartavoDati\" localSheetId=\"0\" "
                                    "hidden=\"1\">'Dati'!$A$1:$D$10</definedName>"));

    const std::string tabella = xlsxtest::LeggeParte("totali.xlsx", "xl/tables/table1.xml");
    EXPECT_THAT(tabella, HasSubstr("ref=\"A1:D11\""));
    EXPECT_THAT(tabella, HasSubstr("totalsRowCount=\"1\""));
    EXPECT_THAT(tabella, HasSubstr("<autoFilter ref=\"A1:D10\""));
    // The totals row keeps its own cells, one row below the new rows.
    const std::string dati = xlsxtest::LeggeParte("totali.xlsx", "xl/worksheets/sheet1.xml");
    EXPECT_THAT(dati, HasSubstr("<f>SUBTOTAL(109,T[IMPORTO])</f>"));
    EXPECT_THAT(dati, HasSubstr("r=\"C11\""));

    // A second refresh finds the same block through the name: one row, the total line
    // below it.
    const Esito esito = Aggiorna({"--into", "totali.xlsx", "--no-title", "--sheet", "Dati",
                                  "--sql", Sql({kTutte, "WHERE \"PRODOTTO\" = 'Arance'"})});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    EXPECT_THAT(xlsxtest::LeggeParte("totali.xlsx", "xl/tables/table1.xml"),
                HasSubstr("ref=\"A1:D3\""));
    EXPECT_THAT(xlsxtest::LeggeParte("totali.xlsx", "xl/workbook.xml"),
                HasSubstr("'Dati'!$A$1:$D$2</definedName>"));

    // A note beside the data stays on its cell, and so does the cell.
    Copia("note_accanto.xlsx", "note.xlsx");
    const std::string note = xlsxtest::LeggeParte("note.xlsx", "xl/comments1.xml");
    ASSERT_THAT(note, HasSubstr("ref=\"F2\""));
    for (const char* dove : {"", "WHERE \"REGIONE\" = 'Lazio'"}) {
        const Esito nota = Aggiorna(
            {"--into", "note.xlsx", "--no-title", "--sheet", "Dati", "--sql", Sql({kTutte, dove})});
        ASSERT_EQ(nota.stato, 0) << nota.errori;
        EXPECT_EQ(xlsxtest::LeggeParte("note.xlsx", "xl/comments1.xml"), note);
        EXPECT_THAT(xlsxtest::LeggeParte("note.xlsx", "xl/worksheets/sheet1.xml"),
                    HasSubstr("<c r=\"F2\" t=\"s\">"));
    }
}

// What an expression finds in a text, each match as its groups joined by ':', sorted.
std::vector<std::string> Trovati(const std::string& testo, const std::string& espressione) {
    std::vector<std::string> trovati;
    const std::regex e(espressione);
    for (auto i = std::sregex_iterator(testo.begin(), testo.end(), e); i != std::sregex_iterator();
         ++i) {
        std::string gruppi;
        for (std::size_t g = 1; g < i->size(); ++g) gruppi += (g > 1 ? ":" : "") + (*i)[g].str();
        trovati.push_back(gruppi);
    }
    std::sort(trovati.begin(), trovati.end());
    return trovati;
}

// Notes go with the cells they are on: those on the old data's cells with the old rows, the
// total line's with the line, those on the column names, beside and below the data stay. Calc
// shows them so after every sequence of refreshes, and the legacy drawing that shows each note
// as a shape agrees with the comments part. A worksheet left without notes still opens.
TEST_P(CartavoExportAggiornaRapporti, NotesFollowTheirCells) {
    std::vector<std::string> aggiornati;
    std::map<std::string, const Sequenza*> sequenzaDi;
    AggiornaInOgniSequenza("note_blocco", aggiornati, sequenzaDi);
    // The note on B3 of a data block of its own: the part is left with no note.
    Copia("note_dati.xlsx", "note_dati.xlsx");
    const Esito dati = Aggiorna({"--into", "note_dati.xlsx", "--no-title", "--sheet", "Dati",
                                 "--sql", Sql({kTutte, "WHERE \"REGIONE\" = 'Lazio'"})});
    ASSERT_EQ(dati.stato, 0) << dati.errori;
    ASSERT_FALSE(aggiornati.empty());
    ASSERT_TRUE(ConvertiConCalc(Piu(aggiornati, {"note_dati.xlsx"}), "ods", "ods"));

    for (const std::string& file : aggiornati) {
        SCOPED_TRACE(file);
        const Passo& ultimo = sequenzaDi[file]->passi.back();
        const long righe = std::stol(Aggregato("COUNT(*)", ultimo.dove));
        // The total line right below the new rows (below the empty row after the column names
        // when there are none).
        const long totale = std::max(righe, 1L) + 2;
        const std::map<std::string, std::string> attese = {
            {"A1", "Nome della regione"},
            {"C" + std::to_string(totale), "Somma controllata"},
            {"F3", "Accanto"},
            {"A20", "Sotto"}};
        EXPECT_EQ(xlsxtest::NoteOds("ods/" + file.substr(0, file.size() - 5) + ".ods"), attese);
        std::vector<std::string> celle;
        for (const auto& [cella, testo] : attese) celle.push_back(cella);
        std::sort(celle.begin(), celle.end());
        EXPECT_EQ(Trovati(xlsxtest::LeggeParte(file, "xl/comments1.xml"), "ref=\"([A-Z0-9]+)\""),
                  celle);
        // The shapes' cells, 0-based: A1, F3, A20 and the total line's sum.
        std::vector<std::string> forme = {"0:0", "2:5", "19:0", std::to_string(totale - 1) + ":2"};
        std::sort(forme.begin(), forme.end());
        EXPECT_EQ(Trovati(xlsxtest::LeggeParte(file, "xl/drawings/vmlDrawing1.vml"),
                          "<x:Row>([0-9]+)</x:Row><x:Column>([0-9]+)</x:Column>"),
                  forme);
    }

    EXPECT_THAT(xlsxtest::LeggeParte("note_dati.xlsx", "xl/comments1.xml"),
                AllOf(HasSubstr("<commentList></commentList>"), Not(HasSubstr("<comment "))));
    EXPECT_THAT(xlsxtest::LeggeParte("note_dati.xlsx", "xl/drawings/vmlDrawing1.vml"),
                Not(HasSubstr("ObjectType=\"Note\"")));
    EXPECT_FALSE(xlsxtest::LeggeOds("ods/note_dati.ods").righe.empty()) << "Calc did not open it";
    EXPECT_THAT(xlsxtest::NoteOds("ods/note_dati.ods"), ::testing::IsEmpty());
}

// New data that would cover what stays beside the data is refused before anything is written:
// status 5, the message names the part and its range, the report as it was.
TEST_P(CartavoExportAggiornaRapporti, NewDataOverWhatStaysIsRefused) {
    const struct {
        const char* cosa;
        const char* fixture;
        std::string sql;
        const char* motivo;
    } casi[] = {
        {"columns that reach the lookup table", "accanto.xlsx",
         "SELECT \"REGIONE\", \"PRODOTTO\", \"IMPORTO\", \"PEZZI\", 1 AS \"A\", 2 AS \"B\" FROM "
         "\"VENDITE\"",
         "coprirebbero la tabella 'Listino' che il foglio ha in F1:G3"},
        {"rows that reach the note below the data", "sotto.xlsx", Sql({kTutte, ""}),
         "coprirebbero la cella A9 che il foglio ha accanto ai dati"},
        {"a calculated column pushed by one more query column onto the note beside it",
         "calcolata_accanto.xlsx", Sql({kTutte, ""}),
         "coprirebbero la cella E1 che il foglio ha accanto ai dati"},
        {"columns that reach a note beside the data, on an empty cell", "note_blocco.xlsx",
         "SELECT \"REGIONE\", \"PRODOTTO\", \"IMPORTO\", \"PEZZI\", 1 AS \"A\", 2 AS \"B\" FROM "
         "\"VENDITE\"",
         "coprirebbero la nota della cella F3 che il foglio ha accanto ai dati"},
        {"a continuation worksheet no longer needed that a formula reads", "seguiti_formula.xlsx",
         Sql({kTutte, "WHERE \"REGIONE\" = 'Lazio'"}),
         "il foglio 'Dati (2)' della cartella 'seguiti_formula.xlsx', seguito del foglio 'Dati', "
         "non serve piu' ai nuovi dati e andrebbe tolto, ma la formula SUM('Dati (2)'!C2:C4) del "
         "foglio 'Calcoli' (xl/worksheets/sheet4.xml) lo legge"},
        {"one that a defined name covers", "seguiti_nome.xlsx", Sql({kTutte, ""}),
         "ma il nome 'Resto' ('Dati (2)'!$C$2:$C$4) lo legge"},
        {"one that a chart's series reads", "seguiti_grafico.xlsx", Sql({kTutte, ""}),
         "il foglio 'Dati (3)' della cartella 'seguiti_grafico.xlsx', seguito del foglio 'Dati', "
         "non serve piu' ai nuovi dati e andrebbe tolto, ma il grafico xl/charts/chart1.xml ne "
         "legge la serie 'Dati (3)'!$C$2:$C$4"},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.cosa);
        CartellaDiLavoro cartella;
        Copia(caso.fixture, caso.fixture);
        const std::string prima = LeggiFile(caso.fixture);
        const Esito esito = Aggiorna(
            {"--into", caso.fixture, "--no-title", "--sheet", "Dati", "--sql", caso.sql});
        EXPECT_EQ(esito.stato, 5) << esito.errori;
        EXPECT_THAT(esito.errori, HasSubstr(caso.motivo));
        EXPECT_THAT(esito.errori, HasSubstr("'Dati'"));
        EXPECT_TRUE(LeggiFile(caso.fixture) == prima) << "the report's bytes changed";
        EXPECT_THAT(File(), IsSubsetOf(std::vector<std::string>{
                                caso.fixture, std::string(".") + caso.fixture + ".lock"}));
    }
    // Fewer rows than the note's place: refreshed, the note where it was.
    CartellaDiLavoro cartella;
    Copia("sotto.xlsx", "sotto.xlsx");
    const Esito esito = Aggiorna({"--into", "sotto.xlsx", "--no-title", "--sheet", "Dati",
                                  "--sql", Sql({kTutte, "WHERE \"REGIONE\" = 'Lazio'"})});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    EXPECT_THAT(xlsxtest::LeggeParte("sotto.xlsx", "xl/worksheets/sheet1.xml"),
                HasSubstr("<c r=\"A9\""));
}

// A table's columns keep their definitions by name: the calculated column stays after the
// query's columns with its formula in each new row, the query's new column comes before it
// without one, and a calculated column the query returns holds the query's values.
TEST_P(CartavoExportAggiornaRapporti, CalculatedColumnsFollowTheirNameNotTheirPlace) {
    Copia("calcolata.xlsx", "calcolata.xlsx");
    Esito esito = Aggiorna({"--into", "calcolata.xlsx", "--no-title", "--sheet", "Dati", "--sql",
                            Sql({kTutte, "WHERE \"REGIONE\" = 'Lazio'"})});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    std::string tabella = xlsxtest::LeggeParte("calcolata.xlsx", "xl/tables/table1.xml");
    EXPECT_THAT(tabella, HasSubstr("ref=\"A1:E5\""));
    EXPECT_THAT(tabella, HasSubstr("<tableColumn id=\"5\" name=\"PEZZI\"/>"));
    EXPECT_THAT(tabella, HasSubstr("<tableColumn id=\"4\" name=\"DOPPIO\" totalsRowFunction=\"sum\">"
                                   "<calculatedColumnFormula>"));
    EXPECT_THAT(tabella, HasSubstr("<tableColumn id=\"3\" name=\"IMPORTO\" "
                                   "totalsRowFunction=\"sum\"/>"));
    std::string foglio = xlsxtest::LeggeParte("calcolata.xlsx", "xl/worksheets/sheet1.xml");
    for (const char* cella : {"E2", "E3", "E4"}) {
        EXPECT_THAT(foglio, HasSubstr(std::string("<c r=\"") + cella +
                                      "\"><f>T[[#This Row],[IMPORTO]]*2</f></c>"));
    }
    EXPECT_THAT(foglio, Not(HasSubstr("<c r=\"D2\"><f>")));
    EXPECT_THAT(foglio, HasSubstr("<f>SUBTOTAL(109,T[DOPPIO])</f>"));
    EXPECT_THAT(foglio, HasSubstr("<c r=\"E5\"><f>SUBTOTAL(109,T[DOPPIO])"));

    // The query returns DOPPIO itself: its values, no formula, and no second DOPPIO.
    esito = Aggiorna({"--into", "calcolata.xlsx", "--no-title", "--sheet", "Dati", "--sql",
                      "SELECT \"REGIONE\", \"IMPORTO\" AS \"DOPPIO\" FROM \"VENDITE\""});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    tabella = xlsxtest::LeggeParte("calcolata.xlsx", "xl/tables/table1.xml");
    EXPECT_THAT(tabella, Not(HasSubstr("calculatedColumnFormula")));
    EXPECT_THAT(tabella, HasSubstr("<tableColumns count=\"2\">"));
    foglio = xlsxtest::LeggeParte("calcolata.xlsx", "xl/worksheets/sheet1.xml");
    EXPECT_THAT(foglio, Not(HasSubstr("[#This Row]")));
}

// A new cell under the name of an old data column takes the format of that column's first
// cell (font, fill, alignment, number format: the same cell format) when its value fits it:
// a number under a number format, a date under a date format, text under any. Otherwise the
// export's.
TEST_P(CartavoExportAggiornaRapporti, NewCellsTakeTheReportsOwnFormatsWhereTheyFit) {
    const xlsxtest::Cartella fixture =
        xlsxtest::LeggeCartella(std::string(CARTAVO_FIXTURES) + "/xlsx/formati.xlsx");
    ASSERT_TRUE(fixture.letta);
    const auto& vecchie = fixture.fogli.at(0).celle;
    const int regione = vecchie.at("A2").stile, giorno = vecchie.at("B2").stile,
              prezzo = vecchie.at("C2").stile;
    ASSERT_NE(giorno, prezzo);
    ASSERT_EQ(fixture.formatoNumero.at(static_cast<std::size_t>(giorno)), 164);
    const std::string da = " FROM \"MOVIMENTI\" ORDER BY \"REGIONE\"";
    const int esportato = -1;  // not the report's: the export's own
    const struct {
        const char* cosa;
        std::string sql;
        int attesi[3];  // the cell formats of the three columns' new cells
    } casi[] = {
        {"the same columns", "SELECT \"REGIONE\", \"GIORNO\", \"PREZZO\"" + da,
         {regione, giorno, prezzo}},
        {"the columns in another order: by name",
         "SELECT \"PREZZO\", \"REGIONE\", \"GIORNO\"" + da, {prezzo, regione, giorno}},
        {"text under the date format", "SELECT \"REGIONE\", \"REGIONE\" AS \"GIORNO\", \"PREZZO\"" + da,
         {regione, giorno, prezzo}},
        {"a number under the date format",
         "SELECT \"REGIONE\", \"PREZZO\" AS \"GIORNO\", \"PREZZO\"" + da,
         {regione, esportato, prezzo}},
        {"a date under the number format",
         "SELECT \"REGIONE\", \"GIORNO\", \"GIORNO\" AS \"PREZZO\"" + da,
         {regione, giorno, esportato}},
        {"a number under the report's General format (centred text)",
         "SELECT \"PREZZO\" AS \"REGIONE\", \"GIORNO\", \"PREZZO\"" + da,
         {esportato, giorno, prezzo}},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.cosa);
        CartellaDiLavoro cartella;
        Copia("formati.xlsx", "formati.xlsx");
        const Esito esito = Aggiorna(
            {"--into", "formati.xlsx", "--typed", "--no-title", "--sheet", "Dati", "--sql", caso.sql});
        ASSERT_EQ(esito.stato, 0) << esito.errori;
        const xlsxtest::Cartella letta = xlsxtest::LeggeCartella("formati.xlsx");
        ASSERT_TRUE(letta.letta);
        const auto& celle = letta.fogli.at(0).celle;
        for (int riga = 2; riga <= 4; ++riga) {
            for (int colonna = 0; colonna < 3; ++colonna) {
                const std::string riferimento =
                    std::string(1, static_cast<char>('A' + colonna)) + std::to_string(riga);
                SCOPED_TRACE(riferimento);
                ASSERT_EQ(celle.count(riferimento), 1u);
                const int stile = celle.at(riferimento).stile;
                if (caso.attesi[colonna] == esportato) {
                    EXPECT_NE(stile, giorno);
                    EXPECT_NE(stile, prezzo);
                    EXPECT_NE(stile, regione);
                } else {
                    EXPECT_EQ(stile, caso.attesi[colonna]);
                }
            }
        }
    }
}

// The continuation worksheets of an earlier split ("Dati (2)", "Dati (3)") that the new rows do
// not fill go whole: their <sheet>, relationship, content type, part and names (a print area);
// the names of the worksheets after them and the active tab follow their new places. Those the
// new rows fill are refreshed in place.
TEST_P(CartavoExportAggiornaRapporti, ContinuationWorksheetsTheNewRowsDoNotFillGo) {
    Copia("seguiti.xlsx", "seguiti.xlsx");
    Esito esito = Aggiorna({"--into", "seguiti.xlsx", "--no-title", "--rows-per-sheet", "4",
                            "--sheet", "Dati", "--sql", Sql({kTutte, ""})});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    std::string workbook = xlsxtest::LeggeParte("seguiti.xlsx", "xl/workbook.xml");
    EXPECT_THAT(workbook, HasSubstr("<sheet name=\"Dati (3)\" sheetId=\"3\" r:id=\"rId3\"/>"));
    EXPECT_THAT(workbook, HasSubstr("localSheetId=\"4\">Note!$A$1</definedName>"));

    const Passo lazio{kTutte, "WHERE \"REGIONE\" = 'Lazio'"};
    esito = Aggiorna({"--into", "seguiti.xlsx", "--no-title", "--rows-per-sheet", "4", "--sheet",
                      "Dati", "--sql", Sql(lazio)});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    workbook = xlsxtest::LeggeParte("seguiti.xlsx", "xl/workbook.xml");
    EXPECT_THAT(workbook, Not(HasSubstr("Dati (")));
    EXPECT_THAT(workbook, HasSubstr("<sheet name=\"Calcoli\" sheetId=\"4\" r:id=\"rId4\"/>"));
    EXPECT_THAT(workbook, HasSubstr("<definedName name=\"_xlnm.Print_Area\" localSheetId=\"2\">"
                                    "Note!$A$1</definedName>"));
    EXPECT_THAT(workbook, HasSubstr("activeTab=\"0\""));
    EXPECT_THAT(workbook, HasSubstr("<definedName name=\"_CartavoDati\" localSheetId=\"0\" "
                                    "hidden=\"1\">'Dati'!$A$1:$D$4</definedName>"));
    for (const char* parte : {"xl/_rels/workbook.xml.rels", "[Content_Types].xml"}) {
        SCOPED_TRACE(parte);
        const std::string testo = xlsxtest::LeggeParte("seguiti.xlsx", parte);
        ASSERT_THAT(testo, HasSubstr("sheet4.xml"));
        EXPECT_THAT(testo, Not(HasSubstr("sheet2.xml")));
        EXPECT_THAT(testo, Not(HasSubstr("sheet3.xml")));
    }
    // The document's properties list what stays: three worksheets, one print area.
    const std::string app = xlsxtest::LeggeParte("seguiti.xlsx", "docProps/app.xml");
    EXPECT_THAT(app, HasSubstr("<TitlesOfParts><vt:vector size=\"4\" baseType=\"lpstr\">"
                               "<vt:lpstr>Dati</vt:lpstr><vt:lpstr>Calcoli</vt:lpstr>"
                               "<vt:lpstr>Note</vt:lpstr><vt:lpstr>Note!Print_Area</vt:lpstr>"
                               "</vt:vector></TitlesOfParts>"));
    EXPECT_THAT(app, HasSubstr("<vt:lpstr>Worksheets</vt:lpstr></vt:variant><vt:variant>"
                               "<vt:i4>3</vt:i4>"));
    EXPECT_THAT(app, HasSubstr("<vt:lpstr>Named Ranges</vt:lpstr></vt:variant><vt:variant>"
                               "<vt:i4>1</vt:i4>"));
    EXPECT_EQ(xlsxtest::LeggeParte("seguiti.xlsx", "xl/worksheets/sheet2.xml"), "");
    EXPECT_EQ(xlsxtest::LeggeParte("seguiti.xlsx", "xl/worksheets/sheet3.xml"), "");

    // What Calc reads: the data, the sum over them, the worksheets that stay and no other.
    ASSERT_TRUE(ConvertiConCalc({"seguiti.xlsx"}, kCsvTuttiIFogli, "csv"));
    EXPECT_EQ(Csv("csv/seguiti-Dati.csv"), Database(Sql(lazio)));
    EXPECT_EQ(Accanto(Csv("csv/seguiti-Calcoli.csv"), "Somma dei dati"),
              Aggregato("SUM(\"IMPORTO\")", lazio.dove));
    EXPECT_EQ(Csv("csv/seguiti-Note.csv"), (std::vector<Riga>{{"Importi in euro"}}));
    EXPECT_FALSE(fs::exists("csv/seguiti-Dati (2).csv"));
    EXPECT_FALSE(fs::exists("csv/seguiti-Dati (3).csv"));
}

INSTANTIATE_TEST_SUITE_P(Motori, CartavoExportAggiornaRapporti,
                         ::testing::Values(Motore::Sqlite, Motore::Postgres),
                         [](const ::testing::TestParamInfo<Motore>& info) {
                             return std::string(NomeMotore(info.param));
                         });

}  // namespace
