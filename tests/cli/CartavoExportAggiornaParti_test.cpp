// cartavo-export --into REPORT.xlsx on reports that other writers made (tests/fixtures/xlsx,
// crea_parti.py): sums over spans of worksheets, parts whose SpreadsheetML elements carry a
// prefix, the ranges and formulas of the Excel 2010 extensions. LibreOffice Calc, with its
// default settings, computes the reports after refreshes of more rows and of fewer, and what it
// shows is compared with the database's own aggregates. Then the packaging stopped by a signal.
#include "CsvCalc.h"
#include "LeggeXlsx.h"
#include "LetturaCalc.h"
#include "Processo.h"
#include "SorgentiProva.h"
#include "TestSupport.h"

#include <expat.h>
#include <gmock/gmock.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace clitest;
using namespace risultatitest;
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::IsSubsetOf;
using ::testing::Not;

// Every row of the fixture's VENDITE (nine, more than the reports' five), and three of them.
const char kTutte[] = "SELECT * FROM \"VENDITE\" ORDER BY \"REGIONE\", \"PRODOTTO\"";
const char kLazio[] =
    "SELECT * FROM \"VENDITE\" WHERE \"REGIONE\" = 'Lazio' ORDER BY \"PRODOTTO\"";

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

// The value next to a label, in a CSV of label, value rows.
std::string Accanto(const std::vector<Riga>& righe, const std::string& etichetta) {
    for (const Riga& riga : righe) {
        if (riga.size() >= 2 && riga[0] == etichetta) return riga[1];
    }
    return "(no row " + etichetta + ")";
}

// The elements of a part that are in no namespace (a name without a prefix where no default
// namespace is declared): a reader of the format does not see them.
std::vector<std::string> ElementiSenzaSpazio(const std::string& xml) {
    std::vector<std::string> senza;
    XML_Parser parser = XML_ParserCreateNS("UTF-8", '|');
    XML_SetUserData(parser, &senza);
    XML_SetStartElementHandler(parser, [](void* dati, const XML_Char* nome, const XML_Char**) {
        if (std::strchr(nome, '|') == nullptr) {
            static_cast<std::vector<std::string>*>(dati)->push_back(nome);
        }
    });
    if (XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_ERROR) {
        senza.push_back(std::string("(not well-formed: ") +
                        XML_ErrorString(XML_GetErrorCode(parser)) + ")");
    }
    XML_ParserFree(parser);
    return senza;
}

// The text of each element of that name (with its prefix) in a part, in order.
std::vector<std::string> Testi(const std::string& xml, const std::string& elemento) {
    std::vector<std::string> trovati;
    xlsxtest::Analizza(
        xml, [](const std::string&, std::map<std::string, std::string>&) {},
        [&](const std::string& nome, const std::string& testo) {
            if (nome == elemento) trovati.push_back(testo);
        });
    return trovati;
}

// Whether each cell of a worksheet's part (with or without a prefix) has a formula and a
// cached value, by reference.
std::map<std::string, std::pair<bool, bool>> FormuleEValori(const std::string& xml) {
    std::map<std::string, std::pair<bool, bool>> celle;
    std::string cella;
    xlsxtest::Analizza(
        xml,
        [&](const std::string& nome, std::map<std::string, std::string>& a) {
            if (nome == "c" || nome == "x:c") cella = a["r"];
        },
        [&](const std::string& nome, const std::string&) {
            const std::string locale = nome.substr(nome.find(':') + 1);
            if (locale == "f") celle[cella].first = true;
            if (locale == "v") celle[cella].second = true;
        });
    return celle;
}

class CartavoExportAggiornaParti : public ::testing::TestWithParam<Motore> {
protected:
    void SetUp() override { ASSERT_TRUE(ServiziDiProva(GetParam())); }

    Esito Aggiorna(const std::vector<std::string>& argomenti) {
        return Esegue(Piu(Accesso(GetParam()), argomenti), Ambiente(GetParam()));
    }
    std::vector<Riga> Database(const std::string& sql) {
        return RigheDelDatabase(GetParam(), sql, "aggiorna");
    }
    std::string Aggregato(const std::string& sql) { return Database(sql).at(1).at(0); }

    CartellaDiLavoro cartella_;
};

// One report refreshed by a sequence of statements on "Dati"; what Calc computes from it is
// checked against the last statement's rows.
struct Sequenza {
    const char* fixture;
    const char* file;
    std::vector<const char*> istruzioni;
    // A worksheet the last refresh adds, with its own rows (empty: none).
    const char* nuovo = "";
};

TEST_P(CartavoExportAggiornaParti, CalcComputesFromTheRefreshedRowsWhatReadsThem) {
    const std::vector<Sequenza> casi = {
        {"tridimensionale.xlsx", "tri_piu.xlsx", {kTutte}},
        {"tridimensionale.xlsx", "tri_meno.xlsx", {kTutte, kLazio}},
        {"prefissata.xlsx", "pre_piu.xlsx", {kTutte}, "Nuovo"},
        {"prefissata.xlsx", "pre_meno.xlsx", {kTutte, kLazio}},
        {"prefissata_tutta.xlsx", "tutta_piu.xlsx", {kTutte}, "Nuovo"},
        {"estensioni.xlsx", "est_piu.xlsx", {kTutte}},
        {"estensioni.xlsx", "est_meno.xlsx", {kTutte, kLazio}},
    };
    std::vector<std::string> aggiornati;
    for (const Sequenza& caso : casi) {
        SCOPED_TRACE(caso.file);
        Copia(caso.fixture, caso.file);
        bool riuscito = true;
        for (std::size_t i = 0; i < caso.istruzioni.size(); ++i) {
            std::vector<std::string> argomenti{"--into", caso.file, "--sheet", "Dati", "--sql",
                                               caso.istruzioni[i]};
            if (i + 1 == caso.istruzioni.size() && *caso.nuovo != '\0') {
                argomenti.insert(argomenti.end(), {"--sheet", caso.nuovo, "--sql", kLazio});
            }
            const Esito esito = Aggiorna(argomenti);
            EXPECT_EQ(esito.stato, 0) << esito.errori;
            riuscito = riuscito && esito.stato == 0;
        }
        if (riuscito) aggiornati.push_back(caso.file);
    }
    ASSERT_EQ(aggiornati.size(), casi.size());
    ASSERT_TRUE(ConvertiConCalc(aggiornati, kCsvTuttiIFogli, "csv"));

    for (const Sequenza& caso : casi) {
        SCOPED_TRACE(caso.file);
        const std::string sql = caso.istruzioni.back();
        const std::string nome = std::string(caso.file).substr(0, std::strlen(caso.file) - 5);
        std::vector<Riga> righe = Database(sql);
        const std::size_t quante = righe.size() - 1;
        righe.insert(righe.begin(), Riga{"Esportazione di: Dati"});
        EXPECT_EQ(Csv("csv/" + nome + "-Dati.csv"), righe);
        // The sum of IMPORTO over the statement's rows, as the database computes it.
        const std::string da = sql.substr(sql.find(" FROM "));
        const std::string filtro = da.substr(0, da.find(" ORDER BY"));
        const int64_t somma = std::stoll(Aggregato("SELECT SUM(\"IMPORTO\")" + filtro));
        const std::string fixture = caso.fixture;

        if (fixture == "tridimensionale.xlsx") {
            // "Gen" holds 1, 2, 3 in C4:C6 and "Mar" 10, 20, 30; each span reads "Dati" too.
            const std::vector<Riga> riepilogo = Csv("csv/" + nome + "-Riepilogo.csv");
            EXPECT_EQ(Accanto(riepilogo, "Gen:Mar"), std::to_string(6 + somma + 60));
            EXPECT_EQ(Accanto(riepilogo, "Dati:Mar"), std::to_string(somma + 60));
            EXPECT_EQ(Accanto(riepilogo, "Gen:Dati"), std::to_string(6 + somma));
            EXPECT_EQ(Accanto(riepilogo, "Gen"), "6");
            // None of the spans keeps its old result for a reader that does not calculate.
            const auto celle = FormuleEValori(
                xlsxtest::LeggeParte(caso.file, "xl/worksheets/sheet4.xml"));
            for (const char* cella : {"B1", "B2", "B3"}) {
                ASSERT_EQ(celle.count(cella), 1u) << cella;
                EXPECT_TRUE(celle.at(cella).first) << cella;
                EXPECT_FALSE(celle.at(cella).second) << cella << " keeps its cached result";
            }
        } else if (fixture == "estensioni.xlsx") {
            // The data bar's range and the sparkline's data cover the new rows; the
            // sparkline's own cell stays.
            const std::string foglio =
                xlsxtest::LeggeParte(caso.file, "xl/worksheets/sheet1.xml");
            const std::string ultima = std::to_string(3 + quante);
            EXPECT_THAT(Testi(foglio, "xm:sqref"), ElementsAre("C4:C" + ultima, "H1"));
            EXPECT_THAT(Testi(foglio, "xm:f"), ElementsAre("Dati!C4:C" + ultima));
        } else {
            const std::vector<Riga> calcoli = Csv("csv/" + nome + "-Calcoli.csv");
            EXPECT_EQ(Accanto(calcoli, "Somma"), std::to_string(somma));
            // The title, the column names and the rows.
            EXPECT_EQ(Accanto(calcoli, "Righe"), std::to_string(quante + 2));
            EXPECT_EQ(Accanto(calcoli, "Somma del nome"), std::to_string(somma));
            if (*caso.nuovo != '\0') {
                std::vector<Riga> lazio = Database(kLazio);
                lazio.insert(lazio.begin(), Riga{"Esportazione di: Nuovo"});
                EXPECT_EQ(Csv("csv/" + nome + "-Nuovo.csv"), lazio);
            }
            // Every element the refresh wrote into a prefixed part is in its namespace.
            std::vector<std::string> parti = {"xl/workbook.xml", "xl/worksheets/sheet1.xml",
                                              "xl/styles.xml", "xl/tables/table1.xml",
                                              "xl/_rels/workbook.xml.rels", "[Content_Types].xml"};
            for (const std::string& parte : parti) {
                const std::string xml = xlsxtest::LeggeParte(caso.file, parte);
                ASSERT_FALSE(xml.empty()) << parte;
                EXPECT_THAT(ElementiSenzaSpazio(xml), IsEmpty()) << parte;
            }
            // The new cells are prefixed as the worksheet's own were.
            const std::string foglio =
                xlsxtest::LeggeParte(caso.file, "xl/worksheets/sheet1.xml");
            EXPECT_THAT(foglio, HasSubstr("<x:sheetData><x:row r=\"1\">"));
            EXPECT_THAT(foglio, Not(HasSubstr("<row ")));
        }
    }
}

// A text as one word of a shell command.
std::string Parola(const std::string& testo) {
    std::string parola = "'";
    for (char c : testo) parola += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return parola + "'";
}

// A report its owner made read-only, in a folder the run may write: refused before any
// statement runs, the message naming the file and the system's reason; the report stays.
TEST_P(CartavoExportAggiornaParti, AReadOnlyReportIsRefusedNamingTheFile) {
    Copia("pivot.xlsx", "pivot.xlsx");
    const std::string prima = LeggiFile("pivot.xlsx");
    fs::permissions("pivot.xlsx",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::vector<std::string> argomenti = Piu(
        Accesso(GetParam()), {"--into", "pivot.xlsx", "--sheet", "Dati", "--sql", kTutte});
    Esito esito;
    if (::geteuid() != 0) {
        esito = Esegue(argomenti, Ambiente(GetParam()));
    } else {
        // Root writes any file: the run is made as nobody, who owns the folder and the report.
        ASSERT_EQ(::chown(".", 65534, 65534), 0) << std::strerror(errno);
        ASSERT_EQ(::chown("pivot.xlsx", 65534, 65534), 0) << std::strerror(errno);
        std::string comando = "env";
        for (const auto& [nome, valore] : Ambiente(GetParam())) {
            comando += " " + Parola(nome + "=" + valore);
        }
        comando += " setpriv --reuid=65534 --regid=65534 --clear-groups " + Parola(Programma());
        for (const std::string& a : argomenti) comando += " " + Parola(a);
        comando += " > uscita.txt 2> errori.txt";
        const int stato = std::system(comando.c_str());
        ASSERT_TRUE(WIFEXITED(stato)) << comando;
        esito.stato = WEXITSTATUS(stato);
        esito.errori = LeggiFile("errori.txt");
        fs::remove("uscita.txt");
        fs::remove("errori.txt");
    }
    EXPECT_EQ(esito.stato, 5) << esito.errori;
    EXPECT_THAT(esito.errori, HasSubstr("il file 'pivot.xlsx' non si puo' sostituire: " +
                                        std::string(std::strerror(EACCES))));
    EXPECT_THAT(esito.errori, Not(HasSubstr("cartella")));
    EXPECT_TRUE(LeggiFile("pivot.xlsx") == prima) << "the report's bytes changed";
    EXPECT_THAT(File(), IsSubsetOf(std::vector<std::string>{"pivot.xlsx", ".pivot.xlsx.lock"}));
}

INSTANTIATE_TEST_SUITE_P(Motori, CartavoExportAggiornaParti,
                         ::testing::Values(Motore::Sqlite, Motore::Postgres),
                         [](const ::testing::TestParamInfo<Motore>& info) {
                             return std::string(NomeMotore(info.param));
                         });

// The names a folder may hold after a run on the report.
std::vector<std::string> FileAmmessi(const std::string& report) {
    return {report, "." + report + ".lock"};
}

// Whether the new package has bytes. The run writes the report under a temporary name beside it
// (a dot, the report's name, a dot and eight characters), and the refresh builds its package
// under a temporary name beside that one: the package's file stays empty while the rows arrive,
// which wait elsewhere, and fills as the parts are written into it.
bool ImpacchettaInCorso(const std::string& report) {
    const std::string nome = std::regex_replace(report, std::regex("\\."), "\\.");
    const std::regex forma("\\.\\." + nome + "\\.[A-Za-z0-9]{8}\\.[A-Za-z0-9]{8}");
    for (const auto& voce : fs::directory_iterator(".")) {
        std::error_code errore;
        if (std::regex_match(voce.path().filename().string(), forma) &&
            fs::file_size(voce.path(), errore) > 0 && !errore) {
            return true;
        }
    }
    return false;
}

// A signal while the package is written: the run ends with 128 + the signal, soon, saying what
// was under way; the report keeps its bytes and nothing is left beside it. The new rows go into
// the package as they were compressed, which takes no time to speak of; what takes time is
// reading the report's own worksheet past its old rows, so the report is given many rows first.
TEST(CartavoExportAggiornaSegnale, ASignalDuringThePackagingLeavesTheReportAsItWas) {
    ASSERT_TRUE(ServiziDiProva(Motore::Sqlite));
    CartellaDiLavoro cartella;
    Copia("pivot.xlsx", "pivot.xlsx");
    const auto righe = [](int n) {
        return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
               std::to_string(n) +
               ") SELECT 'riga ' || i AS \"REGIONE\", hex(randomblob(1500)) AS \"PRODOTTO\", "
               "i AS \"IMPORTO\" FROM n";
    };
    const Esito grande = Esegue(
        Piu(Accesso(Motore::Sqlite), {"--into", "pivot.xlsx", "--sheet", "Dati", "--sql", righe(30000)}),
        Ambiente(Motore::Sqlite));
    ASSERT_EQ(grande.stato, 0) << grande.errori;
    const std::string prima = LeggiFile("pivot.xlsx");
    Processo processo(
        Piu(Accesso(Motore::Sqlite), {"--into", "pivot.xlsx", "--sheet", "Dati", "--sql", righe(3000)}),
        Ambiente(Motore::Sqlite));
    ASSERT_TRUE(processo.AttendeChe([](const std::string&) {
        return ImpacchettaInCorso("pivot.xlsx");
    })) << ::testing::PrintToString(File());
    ASSERT_EQ(::kill(processo.pid(), SIGTERM), 0);
    const Esito esito = processo.Attende();
    EXPECT_EQ(esito.stato, 128 + SIGTERM) << esito.errori;
    EXPECT_FALSE(esito.terminato) << "the program let the signal end it";
    EXPECT_THAT(esito.errori, HasSubstr("durante la compressione della cartella"));
    EXPECT_THAT(esito.errori, HasSubstr("interrotta dal segnale 15 durante la scrittura "
                                        "della cartella dopo 3000 righe"));
    EXPECT_THAT(esito.errori, Not(HasSubstr("la lettura in corso")));
    EXPECT_TRUE(LeggiFile("pivot.xlsx") == prima) << "the report's bytes changed";
    EXPECT_THAT(File(), IsSubsetOf(FileAmmessi("pivot.xlsx")));
}

}  // namespace
