// What the cells of a workbook are and how LibreOffice Calc shows them: SQLite's dynamic typing
// (text in an INTEGER column, DECIMAL columns the driver reports as character data), in the
// button's workbook and in cartavo-export's, both formats; the column names and the dates on no
// dark fill, in a new workbook and in one built on the button's; and a result of 300 columns,
// declared as wide as it is.
#include "Esportazione.h"
#include "LeggeCartella.h"
#include "LeggeXlsx.h"
#include "Processo.h"
#include "SorgentiProva.h"
#include "TestSupport.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace clitest;
using namespace risultatitest;
namespace fs = std::filesystem;

Esito Esporta(const std::string& fixture, const std::vector<std::string>& altri) {
    std::vector<std::string> argomenti{"--dsn", NomeSorgente(Motore::Sqlite, fixture), "--quiet"};
    argomenti.insert(argomenti.end(), altri.begin(), altri.end());
    return Esegue(argomenti);
}

// ---------------------------------------------------------------------------------------------
// SQLite's dynamic typing

const char* const kDinamici = "SELECT * FROM \"DINAMICI\" ORDER BY \"ORD\"";
// The columns of DINAMICI, from 0, and the row of the worksheet (from 0) of ORD 1.
enum { ORD, INTERO, DECIMALE, NUMERICO };
constexpr std::size_t kPrimaRiga = 3;

// The cell of ORD n, column c of a workbook in the xml format: its type and its text.
struct CellaXml {
    std::string tipo;
    std::string testo;
    bool operator==(const CellaXml& altra) const {
        return tipo == altra.tipo && testo == altra.testo;
    }
};
void PrintTo(const CellaXml& cella, std::ostream* out) {
    *out << cella.tipo << " \"" << cella.testo << "\"";
}
std::vector<CellaXml> ColonnaXml(const FoglioLetto& foglio, std::size_t colonna) {
    std::vector<CellaXml> celle;
    for (std::size_t r = kPrimaRiga; r < foglio.righe.size(); ++r) {
        celle.push_back({foglio.tipi.at(r).at(colonna), foglio.righe.at(r).at(colonna)});
    }
    return celle;
}

// The same of an .xlsx workbook, column letter c.
std::vector<xlsxtest::Cella::Tipo> ColonnaXlsx(const xlsxtest::Foglio& foglio, char colonna) {
    std::vector<xlsxtest::Cella::Tipo> tipi;
    for (int ord = 1; ord <= 6; ++ord) {
        const std::string riferimento = colonna + std::to_string(ord + static_cast<int>(kPrimaRiga));
        const auto cella = foglio.celle.find(riferimento);
        tipi.push_back(cella == foglio.celle.end() ? xlsxtest::Cella::Vuota : cella->second.tipo);
    }
    return tipi;
}

// In an integer column only integers are Number cells, with the database's text; any other
// text is a String cell, in the button's workbook and in cartavo-export's of both formats.
TEST(CartavoExportDinamici, AnIntegerColumnsTextThatIsNoIntegerIsAString) {
    ASSERT_TRUE(ServiziDiProva(Motore::Sqlite));
    CartellaDiLavoro cartella;
    {
        Connessione connessione(Motore::Sqlite, "dinamici");
        ASSERT_NE(connessione.db(), nullptr);
        std::unique_ptr<wxDbColInf[]> colonne;
        const EsitoEsportazione esito =
            EsportaQuery(*connessione.db(), kDinamici, "DINAMICI", colonne);
        ASSERT_EQ(esito.stato, RisultatoEsportazione::Completata) << esito.erroreScrittura;
    }
    Esito esito = Esporta("dinamici", {"--sql", kDinamici, "--output", "riga.xml"});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    esito = Esporta("dinamici", {"--sql", kDinamici, "--output", "riga.xlsx", "--format", "xlsx"});
    ASSERT_EQ(esito.stato, 0) << esito.errori;

    const std::vector<CellaXml> attese = {
        {"Number", "42"},  {"String", "abc"}, {"String", ""},
        {"Number", "-7"},  {"String", "3.5"}, {"Number", "9223372036854775807"}};
    for (const char* file : {"DINAMICI.xml", "riga.xml"}) {
        SCOPED_TRACE(file);
        const CartellaLetta letta = LeggeCartella(file);
        ASSERT_TRUE(letta.benFormata) << letta.errore;
        EXPECT_THAT(ColonnaXml(letta.fogli.at(0), INTERO), ::testing::ElementsAreArray(attese));
    }
    const xlsxtest::Cartella xlsx = xlsxtest::LeggeCartella("riga.xlsx");
    ASSERT_TRUE(xlsx.letta);
    using C = xlsxtest::Cella;
    EXPECT_THAT(ColonnaXlsx(xlsx.fogli.at(0), 'B'),
                ::testing::ElementsAre(C::Numero, C::Testo, C::Vuota, C::Numero, C::Testo,
                                       C::Numero));
    EXPECT_EQ(xlsx.fogli.at(0).celle.at("B5").testo, "abc");
    EXPECT_EQ(xlsx.fogli.at(0).celle.at("B8").testo, "3.5");
}

// Typed, a DECIMAL column that the driver reports as character data follows the numeric rule
// like a NUMERIC one: each value that a spreadsheet holds exactly is a Number, the rest text.
TEST(CartavoExportDinamici, TypedDecimalColumnsFollowTheNumericRule) {
    ASSERT_TRUE(ServiziDiProva(Motore::Sqlite));
    CartellaDiLavoro cartella;
    Esito esito = Esporta("dinamici", {"--sql", kDinamici, "--output", "t.xml", "--typed"});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    esito = Esporta("dinamici",
                    {"--sql", kDinamici, "--output", "t.xlsx", "--typed", "--format", "xlsx"});
    ASSERT_EQ(esito.stato, 0) << esito.errori;

    const CartellaLetta letta = LeggeCartella("t.xml");
    ASSERT_TRUE(letta.benFormata) << letta.errore;
    const FoglioLetto& foglio = letta.fogli.at(0);
    // 12.5, abc, -3.25, NULL, 19 digits (more than a spreadsheet keeps), 100000
    const std::vector<CellaXml> decimali = ColonnaXml(foglio, DECIMALE);
    ASSERT_EQ(decimali.size(), 6u);
    EXPECT_EQ(decimali[0].tipo, "Number");
    EXPECT_EQ(decimali[1], (CellaXml{"String", "abc"}));
    EXPECT_EQ(decimali[2], (CellaXml{"Number", "-3.25"}));
    EXPECT_EQ(decimali[3], (CellaXml{"String", ""}));
    EXPECT_EQ(decimali[4], (CellaXml{"String", "1234567890123456789"}));
    EXPECT_EQ(decimali[5].tipo, "Number");
    // The NUMERIC column, numeric already: the same rule.
    std::vector<std::string> numerici;
    for (const CellaXml& cella : ColonnaXml(foglio, NUMERICO)) numerici.push_back(cella.tipo);
    EXPECT_THAT(numerici, ::testing::ElementsAre("Number", "Number", "String", "String",
                                                 "Number", "Number"));

    const xlsxtest::Cartella xlsx = xlsxtest::LeggeCartella("t.xlsx");
    ASSERT_TRUE(xlsx.letta);
    using C = xlsxtest::Cella;
    EXPECT_THAT(ColonnaXlsx(xlsx.fogli.at(0), 'C'),
                ::testing::ElementsAre(C::Numero, C::Testo, C::Numero, C::Vuota, C::Testo,
                                       C::Numero));
}

// ---------------------------------------------------------------------------------------------
// What LibreOffice Calc shows

// A cell as Calc saved it in an ODS file: its text and, through its style and the styles that
// style is made from, its fill and font.
struct CellaCalc {
    std::string testo;
    std::string tipo;     // office:value-type
    std::string sfondo;   // fo:background-color; empty for none
    std::string peso;     // fo:font-weight
    std::string stile;    // fo:font-style
};

struct FoglioCalc {
    std::string nome;
    std::vector<std::vector<CellaCalc>> righe;
};

// The worksheets of an ODS file, each cell with what its style says.
std::vector<FoglioCalc> LeggeOds(const std::string& ods) {
    struct Stile {
        std::string genitore, sfondo, peso, corsivo;
    };
    std::map<std::string, Stile> stili;
    std::string stileCorrente;
    const auto leggiStili = [&](const std::string& nome, std::map<std::string, std::string>& a) {
        if (nome == "style:style") {
            stileCorrente = a["style:name"];
            stili[stileCorrente].genitore = a["style:parent-style-name"];
        } else if (nome == "style:table-cell-properties" && !stileCorrente.empty()) {
            if (a.count("fo:background-color")) stili[stileCorrente].sfondo = a["fo:background-color"];
        } else if (nome == "style:text-properties" && !stileCorrente.empty()) {
            if (a.count("fo:font-weight")) stili[stileCorrente].peso = a["fo:font-weight"];
            if (a.count("fo:font-style")) stili[stileCorrente].corsivo = a["fo:font-style"];
        }
    };
    const auto fine = [&](const std::string& nome, const std::string&) {
        if (nome == "style:style") stileCorrente.clear();
    };
    xlsxtest::Analizza(xlsxtest::LeggeParte(ods, "styles.xml"), leggiStili, fine);

    std::vector<FoglioCalc> fogli;
    std::vector<std::string> stiliColonne;  // the default cell style of each column
    std::size_t colonna = 0;
    int ripetizioni = 1;  // of the cell being read
    const std::string contenuto = xlsxtest::LeggeParte(ods, "content.xml");
    xlsxtest::Analizza(
        contenuto,
        [&](const std::string& nome, std::map<std::string, std::string>& a) {
            leggiStili(nome, a);
            if (nome == "table:table") {
                fogli.push_back({a["table:name"], {}});
                stiliColonne.clear();
            } else if (nome == "table:table-column") {
                const int volte = a.count("table:number-columns-repeated")
                                      ? std::atoi(a["table:number-columns-repeated"].c_str())
                                      : 1;
                for (int i = 0; i < volte && stiliColonne.size() < 1024; ++i) {
                    stiliColonne.push_back(a["table:default-cell-style-name"]);
                }
            } else if (nome == "table:table-row" && !fogli.empty()) {
                fogli.back().righe.emplace_back();
                colonna = 0;
            } else if (nome == "table:table-cell" && !fogli.empty() &&
                       !fogli.back().righe.empty()) {
                const int volte = a.count("table:number-columns-repeated")
                                      ? std::atoi(a["table:number-columns-repeated"].c_str())
                                      : 1;
                std::string nomeStile = a["table:style-name"];
                if (nomeStile.empty() && colonna < stiliColonne.size()) {
                    nomeStile = stiliColonne[colonna];
                }
                CellaCalc cella;
                cella.tipo = a["office:value-type"];
                // The style and those it is made from: the nearest that says wins.
                for (int passi = 0; !nomeStile.empty() && passi < 10; ++passi) {
                    const auto trovato = stili.find(nomeStile);
                    if (trovato == stili.end()) break;
                    const Stile& s = trovato->second;
                    if (cella.sfondo.empty()) cella.sfondo = s.sfondo;
                    if (cella.peso.empty()) cella.peso = s.peso;
                    if (cella.stile.empty()) cella.stile = s.corsivo;
                    nomeStile = s.genitore;
                }
                // A repeated cell is copied when its text is known (at its end).
                fogli.back().righe.back().push_back(cella);
                ripetizioni = volte;
                colonna += static_cast<std::size_t>(volte);
            }
        },
        [&](const std::string& nome, const std::string& testo) {
            fine(nome, testo);
            if (fogli.empty() || fogli.back().righe.empty() || fogli.back().righe.back().empty()) {
                return;
            }
            std::vector<CellaCalc>& riga = fogli.back().righe.back();
            if (nome == "text:p") riga.back().testo += testo;
            // The empty cells repeated to the end of the row are left out.
            if (nome == "table:table-cell" && ripetizioni > 1) {
                if (ripetizioni > 1024) {
                    riga.pop_back();
                } else {
                    riga.insert(riga.end(), static_cast<std::size_t>(ripetizioni - 1), riga.back());
                }
                ripetizioni = 1;
            }
        });
    return fogli;
}

const FoglioCalc* Foglio(const std::vector<FoglioCalc>& fogli, const std::string& nome) {
    for (const FoglioCalc& foglio : fogli) {
        if (foglio.nome == nome) return &foglio;
    }
    return nullptr;
}

// No fill at all, or white: a cell whose black text can be read.
bool SenzaSfondoScuro(const std::string& sfondo) {
    return sfondo.empty() || sfondo == "transparent" || sfondo == "#ffffff";
}

// The row of the column names, the first whose first cell is the first name (Calc's import
// leaves out the blank row under the title); the rows' count when there is none.
std::size_t RigaNomi(const FoglioCalc& foglio, const std::string& primoNome) {
    for (std::size_t r = 0; r < foglio.righe.size(); ++r) {
        if (!foglio.righe[r].empty() && foglio.righe[r][0].testo == primoNome) return r;
    }
    return foglio.righe.size();
}

// The column names of a worksheet: bold italic, on no fill.
void ControllaNomiColonne(const FoglioCalc& foglio, const std::string& primoNome,
                          std::size_t colonne) {
    SCOPED_TRACE(foglio.nome);
    const std::size_t riga = RigaNomi(foglio, primoNome);
    ASSERT_LT(riga, foglio.righe.size()) << "no row of column names";
    const std::vector<CellaCalc>& nomi = foglio.righe[riga];
    ASSERT_GE(nomi.size(), colonne);
    for (std::size_t c = 0; c < colonne; ++c) {
        EXPECT_THAT(nomi[c].sfondo, ::testing::AnyOf("", "transparent")) << nomi[c].testo;
        EXPECT_EQ(nomi[c].peso, "bold") << nomi[c].testo;
        EXPECT_EQ(nomi[c].stile, "italic") << nomi[c].testo;
    }
}

const char* const kTipi = "SELECT * FROM \"TIPI\" ORDER BY \"ORD\"";
constexpr std::size_t kColonneTipi = 8;
constexpr std::size_t kGiorno = 5;  // GIORNO date

// The text of a SELECT of n columns named c1 to cn whose values are 1 to n.
std::string Larga(int colonne) {
    std::string sql = "SELECT ";
    for (int c = 1; c <= colonne; ++c) {
        sql += (c > 1 ? ", " : "") + std::to_string(c) + " AS c" + std::to_string(c);
    }
    return sql;
}

// One Calc reads every workbook: the button's, typed worksheets built on it and on one that an
// earlier version of the button wrote (its column names' style a solid fill of no colour, which
// Calc paints black), and a result of 300 columns.
TEST(CartavoExportCalcAspetto, CalcShowsNamesAndDatesOnNoDarkFillAndEveryColumn) {
    ASSERT_TRUE(ServiziDiProva(Motore::Sqlite));
    CartellaDiLavoro cartella;
    {
        Connessione connessione(Motore::Sqlite, "tipi");
        ASSERT_NE(connessione.db(), nullptr);
        std::unique_ptr<wxDbColInf[]> colonne;
        const EsitoEsportazione esito = EsportaQuery(*connessione.db(), kTipi, "TIPI", colonne);
        ASSERT_EQ(esito.stato, RisultatoEsportazione::Completata) << esito.erroreScrittura;
    }
    // The earlier button's workbook: the same but for the fill of its column names' style.
    std::string vecchio = LeggiFile("TIPI.xml");
    const std::string font = "   <Font ss:Bold=\"1\" ss:Italic=\"1\" />\n";
    const std::size_t dove = vecchio.find(font);
    ASSERT_NE(dove, std::string::npos);
    vecchio.insert(dove + font.size(), "   <Interior ss:Pattern=\"Solid\" />\n");
    std::ofstream("VECCHIO.xml", std::ios::binary) << vecchio;

    for (const char* file : {"TIPI.xml", "VECCHIO.xml"}) {
        const Esito esito = Esporta(
            "tipi", {"--sql", kTipi, "--typed", "--into", file, "--sheet", "Tipizzato"});
        ASSERT_EQ(esito.stato, 0) << file << ": " << esito.errori;
    }
    Esito esito = Esporta("tipi", {"--sql", kTipi, "--typed", "--output", "NUOVO.xml"});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    esito = Esporta("export", {"--sql", Larga(300), "--output", "LARGA.xml"});
    ASSERT_EQ(esito.stato, 0) << esito.errori;

    // The workbook of 300 columns declares them, and holds no row wider.
    const CartellaLetta larga = LeggeCartella("LARGA.xml");
    ASSERT_TRUE(larga.benFormata) << larga.errore;
    const std::string testoLarga = LeggiFile("LARGA.xml");
    EXPECT_THAT(testoLarga, ::testing::HasSubstr("<Table ss:ExpandedColumnCount=\"300\" "));
    for (const auto& riga : larga.fogli.at(0).righe) EXPECT_LE(riga.size(), 300u);

    const std::string profilo = (fs::current_path() / "profilo").string();
    const std::string comando =
        "timeout -k 10 300 soffice --headless --norestore -env:UserInstallation=file://" +
        profilo +
        " --infilter='MS Excel 2003 XML' --convert-to ods --outdir ods TIPI.xml VECCHIO.xml "
        "NUOVO.xml LARGA.xml > soffice.log 2>&1";
    ASSERT_EQ(std::system(comando.c_str()), 0) << comando << "\n" << LeggiFile("soffice.log");

    // The button's worksheet and the typed ones: names on no fill, dates on no dark one.
    const std::vector<FoglioCalc> tipi = LeggeOds("ods/TIPI.ods");
    const std::vector<FoglioCalc> vecchi = LeggeOds("ods/VECCHIO.ods");
    const std::vector<FoglioCalc> nuovi = LeggeOds("ods/NUOVO.ods");
    ASSERT_NE(Foglio(tipi, "Query"), nullptr);
    ControllaNomiColonne(*Foglio(tipi, "Query"), "ORD", kColonneTipi);
    const std::vector<const FoglioCalc*> tipizzati = {
        Foglio(tipi, "Tipizzato"), Foglio(vecchi, "Tipizzato"), Foglio(nuovi, "Query")};
    for (const FoglioCalc* foglio : tipizzati) {
        ASSERT_NE(foglio, nullptr);
        SCOPED_TRACE(foglio->nome);
        if (foglio != tipizzati[1]) ControllaNomiColonne(*foglio, "ORD", kColonneTipi);
        std::size_t date = 0;
        for (std::size_t r = RigaNomi(*foglio, "ORD") + 1; r < foglio->righe.size(); ++r) {
            if (foglio->righe[r].size() <= kGiorno || foglio->righe[r][kGiorno].tipo != "date") continue;
            ++date;
            EXPECT_TRUE(SenzaSfondoScuro(foglio->righe[r][kGiorno].sfondo))
                << "row " << r + 1 << ": " << foglio->righe[r][kGiorno].sfondo;
        }
        // 2024-02-29, 1900-01-01, 2000-01-31, 9999-12-31
        EXPECT_EQ(date, 4u);
    }

    // Calc reads all 300 columns: every name and every value where it stands.
    const std::vector<FoglioCalc> larghe = LeggeOds("ods/LARGA.ods");
    ASSERT_EQ(larghe.size(), 1u);
    const FoglioCalc& foglio = larghe[0];
    const std::size_t nomi = RigaNomi(foglio, "c1");
    ASSERT_LT(nomi + 1, foglio.righe.size());
    ASSERT_GE(foglio.righe[nomi].size(), 300u);
    ASSERT_GE(foglio.righe[nomi + 1].size(), 300u);
    for (std::size_t c = 0; c < 300; ++c) {
        EXPECT_EQ(foglio.righe[nomi][c].testo, "c" + std::to_string(c + 1));
        EXPECT_EQ(foglio.righe[nomi + 1][c].testo, std::to_string(c + 1));
    }
    ControllaNomiColonne(foglio, "c1", 300);
}

}  // namespace
