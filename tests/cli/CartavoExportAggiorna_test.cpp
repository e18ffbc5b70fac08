// cartavo-export --into REPORT.xlsx: a report refreshed in place from the SQLite and PostgreSQL
// data sources (the aggiorna fixture, more rows and one more column than the reports hold),
// starting from the workbooks of tests/fixtures/xlsx. LibreOffice Calc reads the new rows, the
// pivot table's totals and the formulas' results computed from them; the parts the refresh had
// no reason to touch keep their bytes and their compressed entries; tables, defined names, chart
// series and pivot sources follow the new rows. Refused reports, a failing fetch and a full disk
// leave the report as it was.
#include "CsvCalc.h"
#include "LeggeXlsx.h"
#include "LetturaCalc.h"
#include "Processo.h"
#include "SorgentiProva.h"
#include "TestSupport.h"

#include <gmock/gmock.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace clitest;
using namespace risultatitest;
namespace fs = std::filesystem;
using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::IsSubsetOf;
using ::testing::Not;

// The statement that refreshes the data worksheets: the fixture's nine rows in their order.
const char kVendite[] = "SELECT * FROM \"VENDITE\" ORDER BY \"REGIONE\", \"PRODOTTO\"";

std::vector<std::string> Accesso(Motore motore, const std::string& fixture = "aggiorna") {
    std::vector<std::string> argomenti{"--dsn", NomeSorgente(motore, fixture)};
    if (ConAccesso(motore)) {
        argomenti.insert(argomenti.end(), {"--user", UtenteDiProva(motore)});
    }
    return argomenti;
}

std::map<std::string, std::string> Ambiente(Motore motore) {
    return {{"CARTAVO_PASSWORD", PasswordDiProva(motore)}, {"LC_ALL", "C"}, {"LANGUAGE", ""}};
}

// A workbook of tests/fixtures/xlsx copied into the working directory, under its name or
// another.
void Copia(const std::string& fixture, const std::string& nome = "") {
    fs::copy_file(fs::path(CARTAVO_FIXTURES) / "xlsx" / fixture, nome.empty() ? fixture : nome,
                  fs::copy_options::overwrite_existing);
}

// ---------------------------------------------------------------------------------------------
// The package as a reader sees it

// An entry of the ZIP as `unzip -v` lists it.
struct Voce {
    std::string metodo;     // "Defl:N", "Stored"...
    std::string compresso;  // the compressed size
    std::string crc;
    bool operator==(const Voce& altra) const {
        return metodo == altra.metodo && compresso == altra.compresso && crc == altra.crc;
    }
};

std::ostream& operator<<(std::ostream& os, const Voce& voce) {
    return os << voce.metodo << " " << voce.compresso << " bytes, CRC " << voce.crc;
}

std::string Uscita(const std::string& comando) {
    std::string testo;
    FILE* tubo = ::popen(comando.c_str(), "r");
    if (!tubo) return testo;
    char blocco[65536];
    std::size_t letti;
    while ((letti = std::fread(blocco, 1, sizeof blocco, tubo)) > 0) testo.append(blocco, letti);
    ::pclose(tubo);
    return testo;
}

// The entries of a package by name: "Length Method Size Cmpr Date Time CRC-32 Name" lines
// between the two dashed lines of `unzip -v`.
std::map<std::string, Voce> Voci(const std::string& file) {
    std::map<std::string, Voce> voci;
    std::istringstream righe(Uscita("unzip -v '" + file + "' 2>/dev/null"));
    std::string riga;
    int separatori = 0;
    while (std::getline(righe, riga)) {
        if (riga.rfind("--------", 0) == 0) {
            ++separatori;
            continue;
        }
        if (separatori != 1) continue;
        std::istringstream campi(riga);
        std::string lunghezza, metodo, compresso, rapporto, data, ora, crc, nome;
        campi >> lunghezza >> metodo >> compresso >> rapporto >> data >> ora >> crc;
        std::getline(campi >> std::ws, nome);
        voci[nome] = {metodo, compresso, crc};
    }
    return voci;
}

std::set<std::string> Nomi(const std::map<std::string, Voce>& voci) {
    std::set<std::string> nomi;
    for (const auto& [nome, voce] : voci) nomi.insert(nome);
    return nomi;
}

using Attributi = std::map<std::string, std::string>;

// The attributes of each element of that name in a part, in order.
std::vector<Attributi> Elementi(const std::string& xml, const std::string& elemento) {
    std::vector<Attributi> trovati;
    xlsxtest::Analizza(
        xml,
        [&](const std::string& nome, Attributi& a) {
            if (nome == elemento) trovati.push_back(a);
        },
        [](const std::string&, const std::string&) {});
    return trovati;
}

// The text of each element of that name in a part, in order.
std::vector<std::string> Testi(const std::string& xml, const std::string& elemento) {
    std::vector<std::string> trovati;
    xlsxtest::Analizza(
        xml, [](const std::string&, Attributi&) {},
        [&](const std::string& nome, const std::string& testo) {
            if (nome == elemento) trovati.push_back(testo);
        });
    return trovati;
}

// The part of a worksheet, by its name, through the workbook's relationships: "xl/..." or empty.
std::string ParteDelFoglio(const std::string& file, const std::string& foglio) {
    std::string id;
    for (const Attributi& a : Elementi(xlsxtest::LeggeParte(file, "xl/workbook.xml"), "sheet")) {
        if (a.at("name") == foglio) id = a.count("r:id") ? a.at("r:id") : "";
    }
    if (id.empty()) return "";
    for (const Attributi& a :
         Elementi(xlsxtest::LeggeParte(file, "xl/_rels/workbook.xml.rels"), "Relationship")) {
        if (a.at("Id") != id) continue;
        const std::string destinazione = a.at("Target");
        return destinazione[0] == '/' ? destinazione.substr(1) : "xl/" + destinazione;
    }
    return "";
}

// A worksheet's cells as the part holds them.
struct CellaXlsx {
    std::string tipo;   // the t attribute
    int stile = 0;      // the s attribute
    std::string testo;  // <v>, or the inline text
    bool formula = false;
    bool valore = false;  // whether it holds a <v>
};

std::map<std::string, CellaXlsx> Celle(const std::string& xml) {
    std::map<std::string, CellaXlsx> celle;
    std::string riferimento;
    CellaXlsx cella;
    xlsxtest::Analizza(
        xml,
        [&](const std::string& nome, Attributi& a) {
            if (nome == "c") {
                riferimento = a["r"];
                cella = CellaXlsx();
                cella.tipo = a["t"];
                cella.stile = std::atoi(a["s"].c_str());
            }
        },
        [&](const std::string& nome, const std::string& testo) {
            if (nome == "t") cella.testo += testo;
            if (nome == "v") {
                cella.testo = testo;
                cella.valore = true;
            }
            if (nome == "f") cella.formula = true;
            if (nome == "c") celle[riferimento] = cella;
        });
    return celle;
}

// Whether the cell format of that index in the styles part has a bold italic font.
bool GrassettoCorsivo(const std::string& file, int stile) {
    std::vector<std::pair<bool, bool>> font;
    std::vector<int> formati;
    bool inFont = false;
    bool inCellXfs = false;
    xlsxtest::Analizza(
        xlsxtest::LeggeParte(file, "xl/styles.xml"),
        [&](const std::string& nome, Attributi& a) {
            if (nome == "font") {
                inFont = true;
                font.emplace_back(false, false);
            }
            if (inFont && nome == "b") font.back().first = a["val"] != "0" && a["val"] != "false";
            if (inFont && nome == "i") font.back().second = a["val"] != "0" && a["val"] != "false";
            if (nome == "cellXfs") inCellXfs = true;
            if (inCellXfs && nome == "xf") formati.push_back(std::atoi(a["fontId"].c_str()));
        },
        [&](const std::string& nome, const std::string&) {
            if (nome == "font") inFont = false;
            if (nome == "cellXfs") inCellXfs = false;
        });
    if (stile < 0 || static_cast<std::size_t>(stile) >= formati.size()) return false;
    const auto f = static_cast<std::size_t>(formati[static_cast<std::size_t>(stile)]);
    return f < font.size() && font[f].first && font[f].second;
}

// The range of a defined name, as workbook.xml holds it.
std::string NomeDefinito(const std::string& file, const std::string& nome) {
    std::string trovato;
    std::string corrente;
    xlsxtest::Analizza(
        xlsxtest::LeggeParte(file, "xl/workbook.xml"),
        [&](const std::string& elemento, Attributi& a) {
            if (elemento == "definedName") corrente = a["name"];
        },
        [&](const std::string& elemento, const std::string& testo) {
            if (elemento == "definedName" && corrente == nome) trovato = testo;
        });
    return trovato;
}

// A worksheet's part with its cell data left out: what the refresh keeps of it (the dimension
// and the ranges of conditional formats and validations aside, which follow the data).
std::string SenzaCelle(std::string xml) {
    for (const std::string elemento : {"<conditionalFormatting sqref=\"", "<dataValidation "}) {
        for (std::size_t a = xml.find(elemento); a != std::string::npos;
             a = xml.find(elemento, a + 1)) {
            const std::size_t inizio = xml.find("sqref=\"", a);
            const std::size_t fine = xml.find('"', inizio + 7);
            if (inizio != std::string::npos && fine != std::string::npos) {
                xml.erase(inizio + 7, fine - inizio - 7);
            }
        }
    }
    const std::size_t inizio = xml.find("<sheetData");
    const std::size_t fine = xml.find("</sheetData>");
    if (inizio != std::string::npos && fine != std::string::npos) {
        xml.replace(inizio, fine + 12 - inizio, "<sheetData/>");
    } else if (inizio != std::string::npos) {
        const std::size_t vuoto = xml.find("/>", inizio);
        xml.replace(inizio, vuoto + 2 - inizio, "<sheetData/>");
    }
    const std::size_t dimensione = xml.find("<dimension ");
    if (dimensione != std::string::npos) {
        xml.erase(dimensione, xml.find("/>", dimensione) + 2 - dimensione);
    }
    return xml;
}

// ---------------------------------------------------------------------------------------------

class CartavoExportAggiorna : public ::testing::TestWithParam<Motore> {
protected:
    void SetUp() override { ASSERT_TRUE(ServiziDiProva(GetParam())); }

    Esito Aggiorna(const std::vector<std::string>& argomenti,
                   const std::string& fixture = "aggiorna") {
        return Esegue(Piu(Accesso(GetParam(), fixture), argomenti), Ambiente(GetParam()));
    }

    std::vector<Riga> Database(const std::string& sql) {
        return RigheDelDatabase(GetParam(), sql, "aggiorna");
    }

    // The fixture's rows as the refreshed worksheet holds them: the column names, then the
    // rows.
    std::vector<Riga> Vendite() { return Database(kVendite); }

    CartellaDiLavoro cartella_;
};

// The rows a refreshed worksheet shows in Calc: with the title, "Esportazione di: NAME" and the
// rest; without, just the rest.
std::vector<Riga> ConTitolo(const std::string& foglio, std::vector<Riga> righe) {
    righe.insert(righe.begin(), Riga{"Esportazione di: " + foglio});
    return righe;
}

// The value in the column next to a label, in a CSV of label, value rows.
std::string Accanto(const std::vector<Riga>& righe, const std::string& etichetta) {
    for (const Riga& riga : righe) {
        if (riga.size() >= 2 && riga[0] == etichetta) return riga[1];
    }
    return "(no row " + etichetta + ")";
}

std::vector<Riga> Csv(const std::string& file) { return SenzaVuoti(LeggiCsv(LeggiFile(file))); }

// The names a folder may hold after a run on the report.
std::vector<std::string> FileAmmessi(const std::string& report) {
    return {report, "." + report + ".lock"};
}

// The refreshed worksheets as Calc reads them, and what it computes from them on load: the
// pivot table (recomputed from its source range, not from the cached records), the formulas of
// other worksheets (over whole columns, defined names and a table), while the worksheets that
// depend on nothing read as before. One conversion reads every report.
TEST_P(CartavoExportAggiorna, CalcReadsTheNewRowsAndComputesWhatDependsOnThem) {
    const struct {
        const char* file;
        const char* foglio;
        bool titolo;
    } report[] = {
        {"pivot.xlsx", "Dati", true},   {"pivot_nome.xlsx", "Dati", true},
        {"grafico.xlsx", "Dati", true}, {"formule.xlsx", "Dati", true},
        {"aspetto.xlsx", "Dati", true}, {"tabella.xlsx", "Dati", false},
        {"nomi.xlsx", "Vendite 2026", true},
    };
    std::vector<std::string> aggiornati;
    for (const auto& r : report) {
        Copia(r.file);
        std::vector<std::string> argomenti{"--into", r.file, "--sheet", r.foglio, "--sql",
                                           kVendite};
        if (!r.titolo) argomenti.push_back("--no-title");
        const Esito esito = Aggiorna(argomenti);
        EXPECT_EQ(esito.stato, 0) << r.file << ": " << esito.errori;
        if (esito.stato == 0) aggiornati.push_back(r.file);
    }
    ASSERT_FALSE(aggiornati.empty());
    ASSERT_TRUE(ConvertiConCalc(aggiornati, kCsvTuttiIFogli, "csv"));
    const auto aggiornato = [&aggiornati](const std::string& file) {
        return std::count(aggiornati.begin(), aggiornati.end(), file) > 0;
    };

    const std::vector<Riga> vendite = Vendite();
    ASSERT_EQ(vendite.size(), 10u);
    for (const auto& r : report) {
        if (!aggiornato(r.file)) continue;
        SCOPED_TRACE(r.file);
        const std::string nome = std::string(r.file).substr(0, std::strlen(r.file) - 5);
        EXPECT_EQ(Csv("csv/" + nome + "-" + r.foglio + ".csv"),
                  r.titolo ? ConTitolo(r.foglio, vendite) : vendite);
    }

    // Calc rebuilds the pivot table from the range its cache names, or from the table it
    // names: the database's sums by region, in the region's order, and their total.
    std::vector<Riga> somme = Database(
        "SELECT \"REGIONE\", SUM(\"IMPORTO\") FROM \"VENDITE\" GROUP BY \"REGIONE\" "
        "ORDER BY \"REGIONE\"");
    somme.erase(somme.begin());
    const std::vector<Riga> totale = Database("SELECT SUM(\"IMPORTO\") FROM \"VENDITE\"");
    std::vector<Riga> pivot{Riga{"Filter"}, Riga{"REGIONE", "Sum - IMPORTO"}};
    pivot.insert(pivot.end(), somme.begin(), somme.end());
    pivot.push_back(Riga{"Total Result", totale.at(1).at(0)});
    for (const std::string nome : {"pivot", "pivot_nome"}) {
        if (!aggiornato(nome + ".xlsx")) continue;
        SCOPED_TRACE(nome);
        EXPECT_EQ(Csv("csv/" + nome + "-Riepilogo.csv"), pivot);
    }

    const auto aggregato = [this](const std::string& sql) { return Database(sql).at(1).at(0); };
    const std::string somma = aggregato("SELECT SUM(\"IMPORTO\") FROM \"VENDITE\"");
    const std::string righe = aggregato("SELECT COUNT(*) FROM \"VENDITE\"");
    // VLOOKUP gives the first row of the region, in the worksheet's order.
    const auto primo = [&vendite](const std::string& regione) {
        for (const Riga& riga : vendite) {
            if (riga.at(0) == regione) return riga.at(2);
        }
        return std::string("(none)");
    };
    if (aggiornato("formule.xlsx")) {
        SCOPED_TRACE("formule.xlsx");
        const std::vector<Riga> calcoli = Csv("csv/formule-Calcoli.csv");
        EXPECT_EQ(Accanto(calcoli, "Somma"), somma);
        EXPECT_EQ(Accanto(calcoli, "Righe"), righe);
        EXPECT_EQ(Accanto(calcoli, "Sicilia"), primo("Sicilia"));
        EXPECT_EQ(Accanto(calcoli, "Somma del nome"), somma);
        EXPECT_EQ(Accanto(calcoli, "Lombardia"), primo("Lombardia"));
        EXPECT_EQ(Csv("csv/formule-Note.csv"),
                  (std::vector<Riga>{{"Valori fissi"}, {"42", "non cambia"}}));
        // Through "Calcoli".
        EXPECT_EQ(Accanto(Csv("csv/formule-Riassunto.csv"), "Doppio"),
                  std::to_string(2 * std::stoll(somma)));
    }
    if (aggiornato("tabella.xlsx")) {
        SCOPED_TRACE("tabella.xlsx");
        const std::vector<Riga> calcoli = Csv("csv/tabella-Calcoli.csv");
        EXPECT_EQ(Accanto(calcoli, "Somma del nome"), somma);
        EXPECT_EQ(Accanto(calcoli, "Somma della tabella"), somma);
        EXPECT_EQ(Accanto(calcoli, "Righe della tabella"), righe);
        EXPECT_EQ(Csv("csv/tabella-Note.csv"),
                  (std::vector<Riga>{{"Valori fissi"}, {"42", "non cambia"}}));
    }
    if (aggiornato("nomi.xlsx")) {
        SCOPED_TRACE("nomi.xlsx");
        const std::vector<Riga> calcoli = Csv("csv/nomi-Calcoli.csv");
        EXPECT_EQ(Accanto(calcoli, "Somma della colonna"), somma);
        EXPECT_EQ(Accanto(calcoli, "Somma del nome"), somma);
        EXPECT_EQ(Accanto(calcoli, "Righe del nome"), righe);
    }
}

// Which parts of each report a refresh of "Dati" may change; every other part keeps its bytes
// and its entry (method, compressed size, CRC), and no part comes or goes but those named.
struct CasoParti {
    const char* file;
    const char* foglio;
    bool titolo;
    std::set<std::string> cambiano;
    std::set<std::string> tolte = {};
};

TEST_P(CartavoExportAggiorna, WhatTheRefreshHadNoReasonToTouchKeepsItsBytesAndItsEntry) {
    // The data worksheet, the workbook (calcPr, defined names) and the styles (the header's
    // format) everywhere; besides them what follows the rows.
    const CasoParti casi[] = {
        {"pivot.xlsx", "Dati", true,
         {"xl/worksheets/sheet1.xml", "xl/workbook.xml", "xl/styles.xml", "xl/tables/table1.xml",
          "xl/pivotCache/pivotCacheDefinition1.xml"}},
        {"pivot_nome.xlsx", "Dati", true,
         {"xl/worksheets/sheet1.xml", "xl/workbook.xml", "xl/styles.xml", "xl/tables/table1.xml",
          "xl/pivotCache/pivotCacheDefinition1.xml"}},
        {"grafico.xlsx", "Dati", true,
         {"xl/worksheets/sheet1.xml", "xl/workbook.xml", "xl/styles.xml",
          "xl/charts/chart1.xml"}},
        // The formulas of "Calcoli", and of "Riassunto" over it, lose their values; the
        // calculation chain goes, and with it its relationship and content type.
        {"formule.xlsx", "Dati", true,
         {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/worksheets/sheet4.xml",
          "xl/workbook.xml",
          "xl/styles.xml", "xl/_rels/workbook.xml.rels", "[Content_Types].xml"},
         {"xl/calcChain.xml"}},
        {"aspetto.xlsx", "Dati", true, {"xl/worksheets/sheet1.xml", "xl/workbook.xml", "xl/styles.xml"}},
        {"tabella.xlsx", "Dati", false,
         {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/workbook.xml",
          "xl/styles.xml", "xl/tables/table1.xml"}},
        // The drawing of the chart on "Calcoli" stays; the chart follows the rows.
        {"nomi.xlsx", "Vendite 2026", true,
         {"xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/workbook.xml",
          "xl/styles.xml", "xl/charts/chart1.xml"}},
    };
    std::vector<std::string> ammessi;  // the folder's files
    for (const CasoParti& caso : casi) {
        SCOPED_TRACE(caso.file);
        const std::string prima = std::string("prima-") + caso.file;
        Copia(caso.file);
        Copia(caso.file, prima);
        std::vector<std::string> argomenti{"--into", caso.file, "--sheet", caso.foglio, "--sql",
                                           kVendite};
        if (!caso.titolo) argomenti.push_back("--no-title");
        const Esito esito = Aggiorna(argomenti);
        ASSERT_EQ(esito.stato, 0) << esito.errori;
        // No temporary file is left beside the report.
        for (const std::string& nome : {std::string(caso.file), prima,
                                        "." + std::string(caso.file) + ".lock"}) {
            ammessi.push_back(nome);
        }
        EXPECT_THAT(File(), IsSubsetOf(ammessi));

        const std::map<std::string, Voce> vecchie = Voci(prima);
        const std::map<std::string, Voce> nuove = Voci(caso.file);
        ASSERT_FALSE(vecchie.empty());
        std::set<std::string> attese = Nomi(vecchie);
        for (const std::string& tolta : caso.tolte) attese.erase(tolta);
        EXPECT_EQ(Nomi(nuove), attese);
        for (const auto& [nome, voce] : vecchie) {
            if (caso.cambiano.count(nome) || caso.tolte.count(nome) || !nuove.count(nome)) {
                continue;
            }
            SCOPED_TRACE(nome);
            const std::string vecchia = xlsxtest::LeggeParte(prima, nome);
            EXPECT_FALSE(vecchia.empty()) << "the part cannot be read";
            EXPECT_TRUE(xlsxtest::LeggeParte(caso.file, nome) == vecchia)
                << "the part's bytes changed";
            EXPECT_EQ(nuove.at(nome), voce) << "the entry was written again";
        }
        // Whatever is left names no calculation chain.
        for (const std::string& tolta : caso.tolte) {
            const std::string nomeBreve = fs::path(tolta).filename().string();
            EXPECT_THAT(xlsxtest::LeggeParte(caso.file, "[Content_Types].xml"),
                        Not(HasSubstr(nomeBreve)));
            EXPECT_THAT(xlsxtest::LeggeParte(caso.file, "xl/_rels/workbook.xml.rels"),
                        Not(HasSubstr(nomeBreve)));
        }
    }
}

// The refreshed worksheet's part: the layout of the cells (title, header in bold italic, text
// inline, integers as numbers), the dimension, and all the rest of the worksheet as it was.
TEST_P(CartavoExportAggiorna, TheWorksheetGetsTheNewCellsAndKeepsTheRest) {
    for (const bool titolo : {true, false}) {
        SCOPED_TRACE(titolo ? "with the title" : "--no-title");
        Copia("aspetto.xlsx");
        Copia("aspetto.xlsx", "prima.xlsx");
        std::vector<std::string> argomenti{"--into", "aspetto.xlsx", "--sheet", "Dati", "--sql",
                                           kVendite};
        if (!titolo) argomenti.push_back("--no-title");
        const Esito esito = Aggiorna(argomenti);
        ASSERT_EQ(esito.stato, 0) << esito.errori;

        const std::string parte = ParteDelFoglio("aspetto.xlsx", "Dati");
        ASSERT_EQ(parte, "xl/worksheets/sheet1.xml");
        const std::string xml = xlsxtest::LeggeParte("aspetto.xlsx", parte);
        const std::string vecchio = xlsxtest::LeggeParte("prima.xlsx", parte);
        // Column widths, frozen pane, conditional format, page setup, header and footer.
        EXPECT_EQ(SenzaCelle(xml), SenzaCelle(vecchio));
        for (const char* elemento : {"col", "pane", "cfRule", "pageSetup"}) {
            EXPECT_EQ(Elementi(xml, elemento), Elementi(vecchio, elemento)) << elemento;
            EXPECT_THAT(Elementi(xml, elemento), Not(IsEmpty())) << elemento;
        }
        // The conditional format over IMPORTO's data rows follows them.
        if (titolo) {
            EXPECT_THAT(Elementi(xml, "conditionalFormatting"),
                        ElementsAre(Attributi{{"sqref", "C4:C12"}}));
        }

        const std::vector<Riga> vendite = Vendite();
        const int intestazione = titolo ? 3 : 1;
        const int ultima = intestazione + static_cast<int>(vendite.size()) - 1;
        const std::vector<Attributi> dimensione = Elementi(xml, "dimension");
        ASSERT_EQ(dimensione.size(), 1u);
        EXPECT_EQ(dimensione[0].at("ref"), "A1:D" + std::to_string(ultima));

        const std::map<std::string, CellaXlsx> celle = Celle(xml);
        if (titolo) {
            ASSERT_TRUE(celle.count("A1"));
            EXPECT_EQ(celle.at("A1").testo, "Esportazione di: Dati");
            EXPECT_EQ(celle.at("A1").tipo, "inlineStr");
            for (const auto& [riferimento, cella] : celle) {
                EXPECT_NE(riferimento.substr(1), "2") << "the row under the title holds a cell";
            }
        }
        const char colonne[] = "ABCD";
        for (std::size_t r = 0; r < vendite.size(); ++r) {
            for (std::size_t c = 0; c < 4; ++c) {
                const std::string riferimento =
                    colonne[c] + std::to_string(intestazione + static_cast<int>(r));
                SCOPED_TRACE(riferimento);
                ASSERT_TRUE(celle.count(riferimento));
                const CellaXlsx& cella = celle.at(riferimento);
                EXPECT_EQ(cella.testo, vendite[r][c]);
                EXPECT_FALSE(cella.formula);
                const bool numero = r > 0 && c >= 2;  // IMPORTO and PEZZI are integers
                if (numero) {
                    EXPECT_THAT(cella.tipo, AnyOf("", "n"));
                } else {
                    EXPECT_EQ(cella.tipo, "inlineStr");
                }
                if (r == 0) {
                    EXPECT_TRUE(GrassettoCorsivo("aspetto.xlsx", cella.stile))
                        << "the header's format, " << cella.stile << ", is not bold italic";
                }
            }
        }
        // Nothing of the old rows is left below or beside the new ones.
        for (const auto& [riferimento, cella] : celle) {
            const int riga = std::atoi(riferimento.c_str() + 1);
            EXPECT_LE(riga, ultima) << riferimento << " holds \"" << cella.testo << "\"";
            EXPECT_LE(riferimento[0], 'D') << riferimento;
        }
    }
}

// The children of a list element of the styles part (cellXfs, fonts, numFmts, dxfs) with their
// attributes, and the list's count attribute.
struct Elenco {
    std::vector<Attributi> voci;
    std::string conteggio;
};

Elenco ElencoStili(const std::string& file, const std::string& elenco, const std::string& voce) {
    Elenco letto;
    int dentro = 0;
    xlsxtest::Analizza(
        xlsxtest::LeggeParte(file, "xl/styles.xml"),
        [&](const std::string& nome, Attributi& a) {
            if (nome == elenco) {
                ++dentro;
                letto.conteggio = a["count"];
            } else if (dentro && nome == voce) {
                letto.voci.push_back(a);
            }
        },
        [&](const std::string& nome, const std::string&) {
            if (nome == elenco) --dentro;
        });
    return letto;
}

// --typed: decimals and dates are numbers that Calc reads as such; the formats they need come
// after the workbook's own, whose numbers stay (the conditional format's among them), and the
// next refresh uses them again rather than adding more.
TEST_P(CartavoExportAggiorna, TypedDecimalsAndDatesAfterTheWorkbooksOwnFormats) {
    Copia("aspetto.xlsx");
    Copia("aspetto.xlsx", "prima.xlsx");
    const std::string sql = "SELECT * FROM \"MOVIMENTI\" ORDER BY \"REGIONE\"";
    const std::vector<std::string> argomenti{"--into", "aspetto.xlsx", "--typed", "--sheet",
                                             "Dati", "--sql", sql};
    Esito esito = Aggiorna(argomenti);
    ASSERT_EQ(esito.stato, 0) << esito.errori;

    const struct {
        const char* elenco;
        const char* voce;
    } elenchi[] = {{"cellXfs", "xf"}, {"fonts", "font"}, {"numFmts", "numFmt"}, {"dxfs", "dxf"},
                   {"cellStyleXfs", "xf"}};
    std::map<std::string, std::size_t> dopoLaPrima;
    for (const auto& e : elenchi) {
        SCOPED_TRACE(e.elenco);
        const Elenco vecchio = ElencoStili("prima.xlsx", e.elenco, e.voce);
        const Elenco nuovo = ElencoStili("aspetto.xlsx", e.elenco, e.voce);
        ASSERT_GE(nuovo.voci.size(), vecchio.voci.size());
        EXPECT_EQ(std::vector<Attributi>(nuovo.voci.begin(),
                                         nuovo.voci.begin() +
                                             static_cast<long>(vecchio.voci.size())),
                  vecchio.voci);
        if (!nuovo.conteggio.empty()) {
            EXPECT_EQ(nuovo.conteggio, std::to_string(nuovo.voci.size()));
        }
        dopoLaPrima[e.elenco] = nuovo.voci.size();
    }
    EXPECT_EQ(ElencoStili("aspetto.xlsx", "dxfs", "dxf").voci.size(),
              ElencoStili("prima.xlsx", "dxfs", "dxf").voci.size());

    // The date cells' format is a date's.
    const Elenco formati = ElencoStili("aspetto.xlsx", "cellXfs", "xf");
    for (const auto& [riferimento, cella] :
         Celle(xlsxtest::LeggeParte("aspetto.xlsx", "xl/worksheets/sheet1.xml"))) {
        if (riferimento[0] != 'B' || riferimento == "B3") continue;
        SCOPED_TRACE(riferimento);
        EXPECT_THAT(cella.tipo, AnyOf("", "n"));
        ASSERT_LT(static_cast<std::size_t>(cella.stile), formati.voci.size());
        const int formato = std::atoi(formati.voci[static_cast<std::size_t>(cella.stile)]
                                          .at("numFmtId")
                                          .c_str());
        EXPECT_TRUE((formato >= 14 && formato <= 22) || formato >= 164) << formato;
    }

    esito = Aggiorna(argomenti);
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    for (const auto& e : elenchi) {
        EXPECT_EQ(ElencoStili("aspetto.xlsx", e.elenco, e.voce).voci.size(),
                  dopoLaPrima[e.elenco])
            << e.elenco << " grew on the second refresh";
    }

    ASSERT_TRUE(ConvertiConCalc({"aspetto.xlsx"}, "ods", "ods"));
    std::vector<Riga> letti;
    for (const auto& celle : xlsxtest::LeggeOds("ods/aspetto.ods").righe) {
        if (celle.size() < 3) continue;
        const auto tipo = celle[1].find("office:value-type");
        if (tipo == celle[1].end() || tipo->second != "date") continue;
        const auto giorno = celle[1].find("office:date-value");
        const auto prezzoTipo = celle[2].find("office:value-type");
        const auto prezzo = celle[2].find("office:value");
        letti.push_back({giorno == celle[1].end() ? "" : giorno->second,
                         prezzoTipo == celle[2].end() ? "" : prezzoTipo->second,
                         prezzo == celle[2].end() ? "" : prezzo->second});
    }
    std::vector<Riga> attesi;
    const std::vector<Riga> database = Database(sql);
    for (std::size_t r = 1; r < database.size(); ++r) {
        attesi.push_back({database[r][1], "float", database[r][2]});
    }
    EXPECT_EQ(letti, attesi);
}

// The title of a refreshed worksheet is the worksheet's name, whatever gives its rows and however
// many worksheets the run refreshes.
TEST_P(CartavoExportAggiorna, TheTitleNamesTheWorksheetOrItsTable) {
    // As in a report: a statement's worksheet is titled after itself, a table's after the
    // table, whether one worksheet is refreshed or several.
    const struct {
        std::vector<std::string> fogli;
        std::map<std::string, std::string> titoli;
    } casi[] = {
        {{"--sheet", "Dati", "--sql", kVendite}, {{"Dati", "Dati"}}},
        {{"--sheet", "Dati", "--table", "VENDITE"}, {{"Dati", "VENDITE"}}},
        {{"--sheet", "Dati", "--sql", kVendite, "--sheet", "Altro", "--sql", kVendite},
         {{"Dati", "Dati"}, {"Altro", "Altro"}}},
        {{"--sheet", "Dati", "--table", "VENDITE", "--sheet", "Altro", "--table", "MOVIMENTI"},
         {{"Dati", "VENDITE"}, {"Altro", "MOVIMENTI"}}},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(::testing::PrintToString(caso.fogli));
        Copia("formule.xlsx");
        const Esito esito = Aggiorna(Piu({"--into", "formule.xlsx"}, caso.fogli));
        ASSERT_EQ(esito.stato, 0) << esito.errori;
        for (const auto& [foglio, titolo] : caso.titoli) {
            const std::string parte = ParteDelFoglio("formule.xlsx", foglio);
            ASSERT_FALSE(parte.empty()) << foglio;
            const std::map<std::string, CellaXlsx> celle =
                Celle(xlsxtest::LeggeParte("formule.xlsx", parte));
            ASSERT_TRUE(celle.count("A1")) << foglio;
            EXPECT_EQ(celle.at("A1").testo, "Esportazione di: " + titolo) << foglio;
        }
    }
}

// What follows the rows: a table's range and columns, a defined name, a chart's series, a pivot
// cache's source, which also refreshes on load; workbook.xml asks for a full calculation on
// load; the formulas of the worksheets that depend on the data lose their cached values, those
// of no other worksheet do.
TEST_P(CartavoExportAggiorna, RangesOverTheRowsFollowThemAndFormulasLoseTheirValues) {
    for (const char* file : {"pivot.xlsx", "pivot_nome.xlsx", "grafico.xlsx", "formule.xlsx",
                             "tabella.xlsx", "nomi.xlsx"}) {
        Copia(file);
        const std::string foglio = std::string(file) == "nomi.xlsx" ? "Vendite 2026" : "Dati";
        std::vector<std::string> argomenti{"--into", file, "--sheet", foglio, "--sql", kVendite};
        if (std::string(file) == "tabella.xlsx") argomenti.push_back("--no-title");
        const Esito esito = Aggiorna(argomenti);
        ASSERT_EQ(esito.stato, 0) << file << ": " << esito.errori;
        const std::vector<Attributi> calcolo =
            Elementi(xlsxtest::LeggeParte(file, "xl/workbook.xml"), "calcPr");
        ASSERT_EQ(calcolo.size(), 1u) << file;
        EXPECT_EQ(calcolo[0].count("fullCalcOnLoad") ? calcolo[0].at("fullCalcOnLoad") : "",
                  "1")
            << file;
    }
    // Nine rows: with the title the data ends in row 12, without it in row 10.
    {
        SCOPED_TRACE("pivot.xlsx");
        const std::vector<Attributi> tabella =
            Elementi(xlsxtest::LeggeParte("pivot.xlsx", "xl/tables/table1.xml"), "table");
        ASSERT_EQ(tabella.size(), 1u);
        EXPECT_EQ(tabella[0].at("ref"), "A3:D12");
        EXPECT_THAT(Elementi(xlsxtest::LeggeParte("pivot.xlsx", "xl/tables/table1.xml"),
                             "tableColumn"),
                    ElementsAre(testing::Contains(testing::Pair("name", "REGIONE")),
                                testing::Contains(testing::Pair("name", "PRODOTTO")),
                                testing::Contains(testing::Pair("name", "IMPORTO")),
                                testing::Contains(testing::Pair("name", "PEZZI"))));
        const std::string cache =
            xlsxtest::LeggeParte("pivot.xlsx", "xl/pivotCache/pivotCacheDefinition1.xml");
        const std::vector<Attributi> origine = Elementi(cache, "worksheetSource");
        ASSERT_EQ(origine.size(), 1u);
        EXPECT_EQ(origine[0].at("ref"), "A3:C12");
        EXPECT_EQ(origine[0].at("sheet"), "Dati");
        const std::vector<Attributi> definizione = Elementi(cache, "pivotCacheDefinition");
        ASSERT_EQ(definizione.size(), 1u);
        EXPECT_EQ(definizione[0].count("refreshOnLoad") ? definizione[0].at("refreshOnLoad") : "",
                  "1");
    }
    {
        // The source named by the table stays so; the table's range is what follows.
        SCOPED_TRACE("pivot_nome.xlsx");
        const std::vector<Attributi> tabella =
            Elementi(xlsxtest::LeggeParte("pivot_nome.xlsx", "xl/tables/table1.xml"), "table");
        ASSERT_EQ(tabella.size(), 1u);
        EXPECT_EQ(tabella[0].at("ref"), "A3:D12");
        const std::string cache =
            xlsxtest::LeggeParte("pivot_nome.xlsx", "xl/pivotCache/pivotCacheDefinition1.xml");
        EXPECT_THAT(Elementi(cache, "worksheetSource"),
                    ElementsAre(Attributi{{"name", "Vendite"}}));
        const std::vector<Attributi> definizione = Elementi(cache, "pivotCacheDefinition");
        ASSERT_EQ(definizione.size(), 1u);
        EXPECT_EQ(definizione[0].count("refreshOnLoad") ? definizione[0].at("refreshOnLoad") : "",
                  "1");
    }
    {
        // Quoted worksheet names: the names and the series over the rows follow them, from the
        // first data row or from the header row; the others stay as they were.
        SCOPED_TRACE("nomi.xlsx");
        EXPECT_EQ(NomeDefinito("nomi.xlsx", "Importi"), "'Vendite 2026'!$C$4:$C$12");
        EXPECT_EQ(NomeDefinito("nomi.xlsx", "Tutto"), "'Vendite 2026'!$A$3:$C$12");
        EXPECT_EQ(NomeDefinito("nomi.xlsx", "Prodotti"), "'Vendite 2026'!$B$4:$B$12");
        EXPECT_EQ(NomeDefinito("nomi.xlsx", "Intestazione"), "'Vendite 2026'!$A$3:$C$3");
        EXPECT_EQ(NomeDefinito("nomi.xlsx", "Altro"), "Calcoli!$B$1:$B$2");
        EXPECT_THAT(Testi(xlsxtest::LeggeParte("nomi.xlsx", "xl/charts/chart1.xml"), "c:f"),
                    ElementsAre("'Vendite 2026'!$C$3", "'Vendite 2026'!$A$4:$A$12",
                                "'Vendite 2026'!$C$4:$C$12"));
    }
    {
        SCOPED_TRACE("grafico.xlsx");
        EXPECT_THAT(Testi(xlsxtest::LeggeParte("grafico.xlsx", "xl/charts/chart1.xml"), "c:f"),
                    ElementsAre("Dati!$C$3", "Dati!$A$4:$A$12", "Dati!$C$4:$C$12"));
    }
    {
        SCOPED_TRACE("formule.xlsx");
        EXPECT_EQ(NomeDefinito("formule.xlsx", "Importi"), "Dati!$C$4:$C$12");
        // "Riassunto" reads "Dati" through "Calcoli".
        for (const auto& [foglio, quante] : {std::pair<std::string, int>{"Calcoli", 5},
                                             std::pair<std::string, int>{"Riassunto", 1}}) {
            const std::map<std::string, CellaXlsx> celle = Celle(
                xlsxtest::LeggeParte("formule.xlsx", ParteDelFoglio("formule.xlsx", foglio)));
            int formule = 0;
            for (const auto& [riferimento, cella] : celle) {
                if (!cella.formula) continue;
                ++formule;
                EXPECT_FALSE(cella.valore)
                    << foglio << "!" << riferimento << " keeps \"" << cella.testo << "\"";
            }
            EXPECT_EQ(formule, quante) << foglio;
        }
        EXPECT_FALSE(Voci("formule.xlsx").count("xl/calcChain.xml"));
    }
    {
        SCOPED_TRACE("tabella.xlsx");
        const std::string tabella = xlsxtest::LeggeParte("tabella.xlsx", "xl/tables/table1.xml");
        ASSERT_EQ(Elementi(tabella, "table").size(), 1u);
        EXPECT_EQ(Elementi(tabella, "table")[0].at("ref"), "A1:D10");
        const std::vector<Attributi> colonne = Elementi(tabella, "tableColumns");
        ASSERT_EQ(colonne.size(), 1u);
        EXPECT_EQ(colonne[0].at("count"), "4");
        std::vector<std::string> nomi;
        for (const Attributi& a : Elementi(tabella, "tableColumn")) nomi.push_back(a.at("name"));
        EXPECT_THAT(nomi, ElementsAre("REGIONE", "PRODOTTO", "IMPORTO", "PEZZI"));
        // The filter over the table follows it too, if the table has one.
        for (const Attributi& filtro : Elementi(tabella, "autoFilter")) {
            EXPECT_EQ(filtro.at("ref"), "A1:D10");
        }
        EXPECT_EQ(NomeDefinito("tabella.xlsx", "Importi"), "Dati!$C$2:$C$10");
        for (const auto& [riferimento, cella] :
             Celle(xlsxtest::LeggeParte("tabella.xlsx", "xl/worksheets/sheet2.xml"))) {
            if (cella.formula) {
                EXPECT_FALSE(cella.valore) << riferimento;
            }
        }
    }
}

// Fewer rows than the report held: the ranges shrink with them, and Calc reads no old row.
TEST_P(CartavoExportAggiorna, FewerRowsShrinkTheRanges) {
    Copia("tabella.xlsx");
    Copia("formule.xlsx");
    const std::string sql = "SELECT \"REGIONE\", \"PRODOTTO\", \"IMPORTO\" FROM \"VENDITE\" "
                            "WHERE \"REGIONE\" = 'Lazio' ORDER BY \"PRODOTTO\"";
    Esito esito = Aggiorna({"--into", "tabella.xlsx", "--no-title", "--sheet", "Dati", "--sql", sql});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    esito = Aggiorna({"--into", "formule.xlsx", "--sheet", "Dati", "--sql", sql});
    ASSERT_EQ(esito.stato, 0) << esito.errori;

    const std::string tabella = xlsxtest::LeggeParte("tabella.xlsx", "xl/tables/table1.xml");
    ASSERT_EQ(Elementi(tabella, "table").size(), 1u);
    EXPECT_EQ(Elementi(tabella, "table")[0].at("ref"), "A1:C4");
    EXPECT_EQ(NomeDefinito("tabella.xlsx", "Importi"), "Dati!$C$2:$C$4");
    EXPECT_EQ(NomeDefinito("formule.xlsx", "Importi"), "Dati!$C$4:$C$6");

    ASSERT_TRUE(ConvertiConCalc({"tabella.xlsx", "formule.xlsx"}, kCsvTuttiIFogli, "csv"));
    const std::vector<Riga> lazio = Database(sql);
    ASSERT_EQ(lazio.size(), 4u);
    EXPECT_EQ(Csv("csv/tabella-Dati.csv"), lazio);
    EXPECT_EQ(Csv("csv/formule-Dati.csv"), ConTitolo("Dati", lazio));
    const std::string somma = Database("SELECT SUM(\"IMPORTO\") FROM \"VENDITE\" WHERE "
                                       "\"REGIONE\" = 'Lazio'")
                                  .at(1)
                                  .at(0);
    const std::vector<Riga> tabellaCalcoli = Csv("csv/tabella-Calcoli.csv");
    EXPECT_EQ(Accanto(tabellaCalcoli, "Somma del nome"), somma);
    EXPECT_EQ(Accanto(tabellaCalcoli, "Somma della tabella"), somma);
    EXPECT_EQ(Accanto(tabellaCalcoli, "Righe della tabella"), "3");
    const std::vector<Riga> formuleCalcoli = Csv("csv/formule-Calcoli.csv");
    EXPECT_EQ(Accanto(formuleCalcoli, "Somma"), somma);
    EXPECT_EQ(Accanto(formuleCalcoli, "Righe"), "3");
    EXPECT_EQ(Accanto(formuleCalcoli, "Somma del nome"), somma);
    EXPECT_EQ(Accanto(formuleCalcoli, "Sicilia"), "#N/A");
}

// A --sheet that names no worksheet becomes a new one at the end, beside a refreshed one;
// --output writes the refreshed copy elsewhere and leaves the report alone.
TEST_P(CartavoExportAggiorna, ANewWorksheetAtTheEndAndTheCopyElsewhere) {
    Copia("pivot.xlsx");
    Copia("pivot.xlsx", "prima.xlsx");
    const std::string altra = "SELECT \"REGIONE\", SUM(\"PEZZI\") AS \"PEZZI\" FROM \"VENDITE\" "
                              "GROUP BY \"REGIONE\" ORDER BY \"REGIONE\"";
    const Esito esito = Aggiorna({"--into", "pivot.xlsx", "--output", "copia.xlsx", "--sheet",
                                  "Dati", "--sql", kVendite, "--sheet", "Pezzi", "--sql", altra});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    EXPECT_TRUE(LeggiFile("pivot.xlsx") == LeggiFile("prima.xlsx")) << "the report changed";
    EXPECT_THAT(File(), IsSubsetOf({"pivot.xlsx", "prima.xlsx", "copia.xlsx",
                                    ".pivot.xlsx.lock", ".copia.xlsx.lock"}));

    std::vector<std::string> fogli;
    for (const Attributi& a : Elementi(xlsxtest::LeggeParte("copia.xlsx", "xl/workbook.xml"),
                                       "sheet")) {
        fogli.push_back(a.at("name"));
    }
    EXPECT_THAT(fogli, ElementsAre("Dati", "Riepilogo", "Pezzi"));
    const std::string parte = ParteDelFoglio("copia.xlsx", "Pezzi");
    ASSERT_FALSE(parte.empty());
    EXPECT_TRUE(Voci("copia.xlsx").count(parte)) << parte;
    EXPECT_THAT(xlsxtest::LeggeParte("copia.xlsx", "[Content_Types].xml"),
                HasSubstr("/" + parte + "\""));
    // The parts of the other worksheet and of the pivot table, and the document's properties,
    // as they were.
    for (const char* nome : {"xl/worksheets/sheet2.xml", "xl/pivotTables/pivotTable1.xml",
                             "xl/pivotCache/pivotCacheRecords1.xml", "xl/sharedStrings.xml",
                             "docProps/app.xml", "docProps/core.xml"}) {
        const std::string vecchia = xlsxtest::LeggeParte("prima.xlsx", nome);
        EXPECT_FALSE(vecchia.empty()) << nome;
        EXPECT_TRUE(xlsxtest::LeggeParte("copia.xlsx", nome) == vecchia) << nome;
    }

    ASSERT_TRUE(ConvertiConCalc({"copia.xlsx"}, kCsvTuttiIFogli, "csv"));
    EXPECT_EQ(Csv("csv/copia-Dati.csv"), ConTitolo("Dati", Vendite()));
    EXPECT_EQ(Csv("csv/copia-Pezzi.csv"), ConTitolo("Pezzi", Database(altra)));
}

// A report refreshed again: the ranges that followed the first refresh follow the second, which
// has fewer rows and columns, and Calc's pivot table sums the second's rows.
TEST_P(CartavoExportAggiorna, ARefreshedReportRefreshesAgain) {
    Copia("pivot.xlsx");
    Esito esito = Aggiorna({"--into", "pivot.xlsx", "--sheet", "Dati", "--sql", kVendite});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    const std::string sicilia = "SELECT \"REGIONE\", \"PRODOTTO\", \"IMPORTO\" FROM \"VENDITE\" "
                                "WHERE \"REGIONE\" <> 'Lazio' ORDER BY \"REGIONE\", \"PRODOTTO\"";
    esito = Aggiorna({"--into", "pivot.xlsx", "--sheet", "Dati", "--sql", sicilia});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    EXPECT_THAT(File(), IsSubsetOf(FileAmmessi("pivot.xlsx")));

    const std::vector<Riga> righe = Database(sicilia);
    ASSERT_EQ(righe.size(), 7u);  // the header and six rows: the data ends in row 9
    const std::string tabella = xlsxtest::LeggeParte("pivot.xlsx", "xl/tables/table1.xml");
    ASSERT_EQ(Elementi(tabella, "table").size(), 1u);
    EXPECT_EQ(Elementi(tabella, "table")[0].at("ref"), "A3:C9");
    std::vector<std::string> nomi;
    for (const Attributi& a : Elementi(tabella, "tableColumn")) nomi.push_back(a.at("name"));
    EXPECT_THAT(nomi, ElementsAre("REGIONE", "PRODOTTO", "IMPORTO"));
    const std::vector<Attributi> origine = Elementi(
        xlsxtest::LeggeParte("pivot.xlsx", "xl/pivotCache/pivotCacheDefinition1.xml"),
        "worksheetSource");
    ASSERT_EQ(origine.size(), 1u);
    EXPECT_EQ(origine[0].at("ref"), "A3:C9");

    ASSERT_TRUE(ConvertiConCalc({"pivot.xlsx"}, kCsvTuttiIFogli, "csv"));
    std::vector<Riga> atteso = SenzaVuoti(righe);
    EXPECT_EQ(Csv("csv/pivot-Dati.csv"), ConTitolo("Dati", atteso));
    std::vector<Riga> somme = Database(
        "SELECT \"REGIONE\", SUM(\"IMPORTO\") FROM \"VENDITE\" WHERE \"REGIONE\" <> 'Lazio' "
        "GROUP BY \"REGIONE\" ORDER BY \"REGIONE\"");
    somme.erase(somme.begin());
    const std::vector<Riga> riepilogo = Csv("csv/pivot-Riepilogo.csv");
    ASSERT_GE(riepilogo.size(), somme.size() + 3) << ::testing::PrintToString(riepilogo);
    EXPECT_EQ(std::vector<Riga>(riepilogo.begin() + 2, riepilogo.begin() + 2 +
                                                            static_cast<long>(somme.size())),
              somme);
}

// Rows that stay clear of the pivot table on the same worksheet are no reason to refuse: the
// refresh is written, and Calc's pivot table sums the new rows.
TEST_P(CartavoExportAggiorna, RowsClearOfThePivotTableBelowThemAreWritten) {
    Copia("pivot_accanto.xlsx");
    const std::string lazio = "SELECT \"REGIONE\", \"PRODOTTO\", \"IMPORTO\" FROM \"VENDITE\" "
                              "WHERE \"REGIONE\" = 'Lazio' ORDER BY \"PRODOTTO\"";
    const Esito esito =
        Aggiorna({"--into", "pivot_accanto.xlsx", "--sheet", "Dati", "--sql", lazio});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    const std::vector<Attributi> origine = Elementi(
        xlsxtest::LeggeParte("pivot_accanto.xlsx", "xl/pivotCache/pivotCacheDefinition1.xml"),
        "worksheetSource");
    ASSERT_EQ(origine.size(), 1u);
    EXPECT_EQ(origine[0].at("ref"), "A3:C6");
    ASSERT_TRUE(ConvertiConCalc({"pivot_accanto.xlsx"}, kCsvTuttiIFogli, "csv"));
    const std::vector<Riga> dati = Csv("csv/pivot_accanto-Dati.csv");
    const std::string somma = Database("SELECT SUM(\"IMPORTO\") FROM \"VENDITE\" WHERE "
                                       "\"REGIONE\" = 'Lazio'")
                                  .at(1)
                                  .at(0);
    const std::vector<Riga> atteso = ConTitolo("Dati", Database(lazio));
    ASSERT_GE(dati.size(), atteso.size());
    EXPECT_EQ(std::vector<Riga>(dati.begin(), dati.begin() + static_cast<long>(atteso.size())),
              atteso);
    // Below them the pivot table as Calc rebuilds it from its source: the region's sum and the
    // total, and no "(empty)" item from rows of the source left blank.
    const std::vector<Riga> pivot(dati.begin() + static_cast<long>(atteso.size()), dati.end());
    EXPECT_THAT(pivot, ::testing::Contains(Riga{"Lazio", somma}));
    EXPECT_THAT(pivot, ::testing::Contains(Riga{"Total Result", somma}));
    EXPECT_THAT(pivot, Not(::testing::Contains(Riga{"(empty)"})));
}

// Worksheet names are the same whatever their case: a --sheet that differs from a worksheet's
// name only in case names that worksheet, never a second one beside it (a workbook that Excel
// would not open).
TEST_P(CartavoExportAggiorna, ANameInAnotherCaseIsTheSameWorksheet) {
    Copia("pivot.xlsx");
    const Esito esito = Aggiorna({"--into", "pivot.xlsx", "--sheet", "DATI", "--sql", kVendite});
    std::vector<std::string> fogli;
    for (const Attributi& a :
         Elementi(xlsxtest::LeggeParte("pivot.xlsx", "xl/workbook.xml"), "sheet")) {
        fogli.push_back(a.at("name"));
    }
    EXPECT_THAT(fogli, ElementsAre("Dati", "Riepilogo")) << esito.errori;
    if (esito.stato == 0) {
        const std::vector<Attributi> tabella =
            Elementi(xlsxtest::LeggeParte("pivot.xlsx", "xl/tables/table1.xml"), "table");
        ASSERT_EQ(tabella.size(), 1u);
        EXPECT_EQ(tabella[0].at("ref"), "A3:D12");
    }
}

// ---------------------------------------------------------------------------------------------
// Reports refused and refreshes that fail: the report's bytes as they were, no other file left
// (but the report's lock), the exit status and the reason.

struct CasoRifiutato {
    const char* cosa;
    const char* fixture;  // of tests/fixtures/xlsx, or a file prepara makes
    const char* nome;     // the report's name in the folder
    std::vector<std::string> argomenti;  // after --into NAME
    const char* motivo;
    void (*prepara)() = nullptr;
};

TEST_P(CartavoExportAggiorna, ARefusedReportStaysAsItWas) {
    const std::vector<std::string> dati{"--sheet", "Dati", "--sql", kVendite};
    const std::vector<CasoRifiutato> casi = {
        {"a ZIP package that holds no workbook", "non_cartella.xlsx", "non_cartella.xlsx", dati,
         "non e' una cartella xlsx"},
        {"a text under the name of a report", nullptr, "testo.xlsx", dati,
         "non e' una cartella xlsx",
         [] { Scrive("testo.xlsx", "Esportazione di: Dati\nREGIONE,IMPORTO\n"); }},
        {"a package cut short", nullptr, "troncata.xlsx", dati, "non e' una cartella xlsx",
         [] {
             const std::string intera =
                 LeggiFile(fs::path(CARTAVO_FIXTURES) / "xlsx" / "pivot.xlsx");
             Scrive("troncata.xlsx", intera.substr(0, intera.size() / 2));
         }},
        {"an encrypted workbook", "protetta.xlsx", "protetta.xlsx", dati, "protetta da password"},
        {"a macro-enabled workbook", "macro.xlsm", "macro.xlsm",
         Piu({"--format", "xlsx"}, dati), "macro"},
        {"a workbook with a VBA project under an .xlsx name", "macro.xlsm", "vba.xlsx", dati,
         "macro"},
        {"a chart sheet", "grafico_foglio.xlsx", "grafico_foglio.xlsx",
         {"--sheet", "Grafico", "--sql", kVendite}, "foglio grafico"},
        {"a chart sheet after a worksheet", "grafico_foglio.xlsx", "grafico_foglio.xlsx",
         Piu(dati, {"--sheet", "Grafico", "--sql", kVendite}), "foglio grafico"},
        {"rows that would reach the pivot table below them", "pivot_accanto.xlsx",
         "pivot_accanto.xlsx", dati, "tabella pivot"},
    };
    for (const CasoRifiutato& caso : casi) {
        SCOPED_TRACE(caso.cosa);
        CartellaDiLavoro cartella;
        if (caso.fixture) Copia(caso.fixture, caso.nome);
        if (caso.prepara) caso.prepara();
        const std::string prima = LeggiFile(caso.nome);
        ASSERT_FALSE(prima.empty());
        const Esito esito = Aggiorna(Piu({"--into", caso.nome}, caso.argomenti));
        EXPECT_EQ(esito.stato, 5) << esito.errori;
        EXPECT_THAT(esito.errori, HasSubstr(caso.motivo));
        EXPECT_EQ(esito.uscita, "");
        EXPECT_TRUE(LeggiFile(caso.nome) == prima) << "the report's bytes changed";
        EXPECT_THAT(File(), IsSubsetOf(FileAmmessi(caso.nome)));
    }
}

// A fetch that fails after some rows: SQLite's read-only session steps through the result one
// row at a time; PostgreSQL's cursor data source reads it two rows at a time.
TEST_P(CartavoExportAggiorna, AFetchThatFailsLeavesTheReportAsItWas) {
    const Motore motore = GetParam();
    if (motore == Motore::MariaDb) GTEST_SKIP() << "MariaDB's driver fails such a row at once";
    const std::string divisione = motore == Motore::Sqlite
                                      ? "SELECT id, CASE WHEN id = 3 THEN "
                                        "abs(-9223372036854775807 - 1) ELSE id END FROM righe"
                                      : "SELECT id, 10 / (3 - id) FROM righe";
    for (const char* file : {"pivot.xlsx", "formule.xlsx"}) {
        SCOPED_TRACE(file);
        CartellaDiLavoro cartella;
        Copia(file);
        const std::string prima = LeggiFile(file);
        // The first worksheet refreshes, the second fails.
        const Esito esito =
            Aggiorna({"--into", file, "--sheet", "Dati", "--sql", "SELECT 1 AS \"A\"",
                      "--sheet", "Nuovo", "--sql", divisione},
                     motore == Motore::Sqlite ? "layer" : "layer_cursor");
        EXPECT_EQ(esito.stato, 4) << esito.errori;
        EXPECT_THAT(esito.errori, HasSubstr(motore == Motore::Sqlite ? "integer overflow"
                                                                      : "division by zero"));
        EXPECT_EQ(esito.uscita, "");
        EXPECT_TRUE(LeggiFile(file) == prima) << "the report's bytes changed";
        EXPECT_THAT(File(), IsSubsetOf(FileAmmessi(file)));
    }
}

// A disk that fills up while the refreshed report is written: the report, which fitted, stays.
TEST(CartavoExportAggiornaDisco, AFullDiskLeavesTheReportAsItWas) {
    ASSERT_TRUE(ServiziDiProva(Motore::Sqlite));
    CartellaDiLavoro cartella;
    xlstest::SmallDisk disco("64k");
    ASSERT_TRUE(disco.mounted());
    const std::string report = disco.path() + "/pivot.xlsx";
    fs::copy_file(fs::path(CARTAVO_FIXTURES) / "xlsx" / "pivot.xlsx", report);
    const std::string prima = LeggiFile(report);
    const Esito esito = Esegue(
        Piu(Accesso(Motore::Sqlite),
            {"--into", report, "--sheet", "Dati", "--sql",
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
             "SELECT 'riga ' || i || hex(randomblob(8)) AS \"REGIONE\", 'p' || i AS "
             "\"PRODOTTO\", i AS \"IMPORTO\" FROM n"}),
        Ambiente(Motore::Sqlite));
    EXPECT_EQ(esito.stato, 5) << esito.errori;
    EXPECT_THAT(esito.errori, HasSubstr(std::strerror(ENOSPC)));
    EXPECT_TRUE(LeggiFile(report) == prima) << "the report's bytes changed";
    EXPECT_THAT(File(disco.path()), IsSubsetOf(FileAmmessi("pivot.xlsx")));
}

// A signal while the rows are written: the run ends with its status, the report stays as it was
// and the temporary files go.
TEST(CartavoExportAggiornaSegnale, ASignalMidRefreshLeavesTheReportAsItWas) {
    ASSERT_TRUE(ServiziDiProva(Motore::Sqlite));
    CartellaDiLavoro cartella;
    Copia("pivot.xlsx");
    const std::string prima = LeggiFile("pivot.xlsx");
    Processo processo(
        Piu(Accesso(Motore::Sqlite),
            {"--into", "pivot.xlsx", "--sheet", "Dati", "--sql",
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
             "20000000) SELECT 'riga ' || i AS \"REGIONE\", 'p' AS \"PRODOTTO\", i AS "
             "\"IMPORTO\" FROM n"}),
        Ambiente(Motore::Sqlite));
    // Mid-refresh: a file the run holds open beside the report has grown (the rows wait in
    // one that has no name, which only the run's open files show).
    const std::string qui = fs::current_path().string() + "/";
    const std::string aperti = "/proc/" + std::to_string(processo.pid()) + "/fd";
    const auto scrive = [&] {
        std::error_code ignorato;
        for (const auto& voce : fs::directory_iterator(aperti, ignorato)) {
            const std::string dove = fs::read_symlink(voce.path(), ignorato).string();
            if (dove.rfind(qui, 0) == 0 && dove != qui + "pivot.xlsx" &&
                fs::file_size(voce.path(), ignorato) > 100000 && !ignorato) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(processo.AttendeChe([&scrive](const std::string&) { return scrive(); }))
        << ::testing::PrintToString(File());
    ASSERT_EQ(::kill(processo.pid(), SIGTERM), 0);
    const Esito esito = processo.Attende();
    EXPECT_EQ(esito.stato, 128 + SIGTERM) << esito.errori;
    EXPECT_FALSE(esito.terminato) << "the program let the signal end it";
    EXPECT_TRUE(LeggiFile("pivot.xlsx") == prima) << "the report's bytes changed";
    EXPECT_THAT(File(), IsSubsetOf(FileAmmessi("pivot.xlsx")));
}

INSTANTIATE_TEST_SUITE_P(Motori, CartavoExportAggiorna,
                         ::testing::Values(Motore::Sqlite, Motore::Postgres, Motore::MariaDb),
                         [](const ::testing::TestParamInfo<Motore>& info) {
                             return std::string(NomeMotore(info.param));
                         });

}  // namespace
