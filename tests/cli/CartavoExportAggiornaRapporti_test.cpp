// cartavo-export --into REPORT.xlsx on reports built the way people build them (XlsxWriter, by
// tests/fixtures/xlsx/crea_rapporti.py): a table with a totals row, a total line right below
// the data, a lookup table, merged ranges, a hyperlink and a formula beside the data. Each report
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
#include <string>
#include <vector>

namespace {

using namespace clitest;
using namespace risultatitest;
namespace fs = std::filesystem;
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

    CartellaDiLavoro cartella_;
};

// Every report shape through every sequence of refreshes; one conversion by Calc reads them
// all. What Calc computes from the report's own formulas (a table's totals row and structured
// reference, a defined name, a range written out by hand, the total line's cells, a lookup
// table beside the data) is the database's aggregate of the last refresh's rows.
TEST_P(CartavoExportAggiornaRapporti, CalcComputesTheDatabasesTotalsAfterEverySequence) {
    const char* const forme[] = {"totali_tabella", "riga_totale", "accanto"};
    std::vector<std::string> aggiornati;
    std::map<std::string, const Sequenza*> sequenzaDi;
    for (const char* forma : forme) {
        for (const Sequenza& s : Sequenze()) {
            const std::string file = std::string(forma) + "-" + s.nome + ".xlsx";
            Copia(std::string(forma) + ".xlsx", file);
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

INSTANTIATE_TEST_SUITE_P(Motori, CartavoExportAggiornaRapporti,
                         ::testing::Values(Motore::Sqlite, Motore::Postgres),
                         [](const ::testing::TestParamInfo<Motore>& info) {
                             return std::string(NomeMotore(info.param));
                         });

}  // namespace
