// cartavo-export --typed against the SQLite, PostgreSQL and MariaDB data sources, in both formats: the
// cell that each value of each column type becomes (the tipi fixture); what LibreOffice Calc
// reads of a typed workbook (numbers that sum to the database's SUM, dates, column widths, the
// filter and the frozen header); a split export whose worksheets share their widths and view;
// widths measured on the first 1000 rows alone; the number format of each kind of column and
// the printed pages (the importi fixture), in the files and as LibreOffice prints them; and the
// workbook without --typed as before.
#include "CsvCalc.h"
#include "LeggeCartella.h"
#include "LeggeXlsx.h"
#include "Processo.h"
#include "SorgentiProva.h"
#include "TestSupport.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace clitest;
using namespace risultatitest;
namespace fs = std::filesystem;
using ::testing::ElementsAre;

const char* const kTipi = "SELECT * FROM \"TIPI\" ORDER BY \"ORD\"";
// ORD, IMPORTO numeric(15,2), GRANDE bigint, MISURA double precision, CODICE varchar(20),
// GIORNO date, ISTANTE timestamp, ORA time.
constexpr std::size_t kColonneTipi = 8;
constexpr std::size_t kRigheTipi = 9;

Esito Esporta(Motore motore, const std::string& fixture, const std::vector<std::string>& altri) {
    std::vector<std::string> argomenti{"--dsn", NomeSorgente(motore, fixture), "--quiet"};
    if (ConAccesso(motore)) {
        argomenti.insert(argomenti.end(), {"--user", UtenteDiProva(motore)});
    }
    argomenti.insert(argomenti.end(), altri.begin(), altri.end());
    return Esegue(argomenti, {{"CARTAVO_PASSWORD", PasswordDiProva(motore)}});
}

// The typed export of TIPI into file, in the format of its extension.
::testing::AssertionResult EsportaTipi(Motore motore, const std::string& file,
                                       const std::vector<std::string>& altri = {}) {
    std::vector<std::string> argomenti{"--sql", kTipi, "--output", file, "--typed"};
    if (fs::path(file).extension() == ".xlsx") argomenti.insert(argomenti.end(), {"--format", "xlsx"});
    argomenti.insert(argomenti.end(), altri.begin(), altri.end());
    const Esito esito = Esporta(motore, "tipi", argomenti);
    if (esito.stato != 0) return ::testing::AssertionFailure() << file << ": " << esito.errori;
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------------------------
// The cells of the tipi fixture

struct CasoCella {
    const char* cosa;
    std::size_t ord;      // the row, by ORD (1 to 9)
    std::size_t colonna;  // from 0
    char tipo;            // 'N' Number, 'D' DateTime, 'S' String, '0' NULL (empty String)
    const char* dati;     // the cell's data
    const char* datiSqlite = nullptr;  // when SQLite's driver gives another text
    char tipoSqlite = 0;                // when SQLite keeps another value
    const char* datiMaria = nullptr;   // when MariaDB's driver gives another text
    char tipoMaria = 0;                 // when MariaDB keeps another value
};

enum { ORD, IMPORTO, GRANDE, MISURA, CODICE, GIORNO, ISTANTE, ORA };

// SQLite keeps numeric(15,2) as a REAL: "12.5" for '12.50'; its driver writes doubles with a
// fraction ("0.0", "1.0e+300") and keeps no negative zero. MariaDB keeps no negative zero and no
// NaN either (its row 8 holds a NULL), and gives a DATETIME(6) with its six digits.
const CasoCella kCelle[] = {
    {"integer", 1, ORD, 'N', "1"},
    {"numeric: its own digits, trailing zeros", 1, IMPORTO, 'N', "12.50", "12.5"},
    {"numeric below one", 2, IMPORTO, 'N', "0.10", "0.1"},
    {"negative numeric", 3, IMPORTO, 'N', "-3.25"},
    {"numeric of 15 significant digits", 6, IMPORTO, 'N', "1234567890123.45"},
    {"numeric zero", 7, IMPORTO, 'N', "0.00", "0"},
    {"numeric NULL", 5, IMPORTO, '0', ""},
    {"bigint 2^53 + 1", 1, GRANDE, 'S', "9007199254740993"},
    {"bigint 2^53", 8, GRANDE, 'S', "9007199254740992"},
    {"bigint -2^53", 3, GRANDE, 'S', "-9007199254740992"},
    {"bigint of 15 digits", 2, GRANDE, 'N', "900719925474099"},
    {"negative bigint of 15 digits", 9, GRANDE, 'N', "-900719925474099"},
    {"bigint of 16 digits", 7, GRANDE, 'S', "1234567890123456"},
    {"bigint 10^15: one significant digit", 6, GRANDE, 'N', "1000000000000000"},
    {"double", 3, MISURA, 'N', "1000000.125"},
    {"double zero", 5, MISURA, 'N', "0", "0.0"},
    {"double negative zero", 7, MISURA, 'S', "-0", "0.0", 'N', "0", 'N'},
    {"double with an exponent, large", 6, MISURA, 'N', "1e+300", "1.0e+300", 0, "1e300"},
    {"double with an exponent, small", 9, MISURA, 'N', "1e-300", "1.0e-300"},
    {"double NaN", 8, MISURA, 'S', "NaN", nullptr, 0, "", '0'},
    {"text with leading zeros", 1, CODICE, 'S', "0012345"},
    {"text like a number", 2, CODICE, 'S', "12.50"},
    {"text like an exponent", 3, CODICE, 'S', "1e5"},
    {"text like a negative zero", 6, CODICE, 'S', "-0"},
    {"text with a blank", 7, CODICE, 'S', " 42"},
    {"text NULL", 4, CODICE, '0', ""},
    {"date in a leap year", 1, GIORNO, 'D', "2024-02-29T00:00:00.000"},
    {"date before 1900", 2, GIORNO, 'S', "1899-12-31"},
    {"date 1900-01-01", 3, GIORNO, 'D', "1900-01-01T00:00:00.000"},
    {"date, the last day", 6, GIORNO, 'D', "9999-12-31T00:00:00.000"},
    {"date NULL", 4, GIORNO, '0', ""},
    {"timestamp without a fraction", 1, ISTANTE, 'D', "2024-01-02T03:04:05.000"},
    {"timestamp with tenths", 2, ISTANTE, 'D', "2024-01-02T03:04:05.500"},
    {"timestamp with milliseconds", 6, ISTANTE, 'D', "2024-02-29T23:59:59.999"},
    {"timestamp with microseconds", 3, ISTANTE, 'S', "2024-01-02 03:04:05.123456"},
    {"timestamp before 1900", 5, ISTANTE, 'S', "1899-12-31 23:59:59", nullptr, 0,
     "1899-12-31 23:59:59.000000"},
    {"time", 1, ORA, 'D', "1899-12-31T13:14:15.000"},
    {"time midnight", 2, ORA, 'D', "1899-12-31T00:00:00.000"},
    {"time NULL", 4, ORA, '0', ""},
};

char TipoAtteso(const CasoCella& caso, Motore motore) {
    if (motore == Motore::MariaDb && caso.tipoMaria != 0) return caso.tipoMaria;
    return motore == Motore::Sqlite && caso.tipoSqlite != 0 ? caso.tipoSqlite : caso.tipo;
}
std::string DatiAttesi(const CasoCella& caso, Motore motore) {
    if (motore == Motore::MariaDb && caso.datiMaria != nullptr) return caso.datiMaria;
    return motore == Motore::Sqlite && caso.datiSqlite != nullptr ? caso.datiSqlite : caso.dati;
}

// The style of a typed cell of the column, by SpreadsheetML ID and by the .xlsx format's
// built-in number format.
const char* StileDellaColonna(std::size_t colonna) {
    return colonna == GIORNO ? "data" : colonna == ISTANTE ? "dataora" : colonna == ORA ? "ora" : "";
}
int FormatoDellaColonna(std::size_t colonna) {
    return colonna == GIORNO ? 14 : colonna == ISTANTE ? 22 : colonna == ORA ? 21 : 0;
}

// The number format of an .xlsx cell: the workbook's own format's code, or the number of the
// built-in one ("0" General, "14" the short date).
std::string FormatoXlsx(const xlsxtest::Cartella& cartella, const xlsxtest::Cella& cella) {
    const auto xf = static_cast<std::size_t>(cella.stile);
    if (xf >= cartella.formatoNumero.size()) return "no xf " + std::to_string(xf);
    const int id = cartella.formatoNumero[xf];
    const auto codice = cartella.codiciFormato.find(id);
    return codice != cartella.codiciFormato.end() ? codice->second : std::to_string(id);
}

// A DateTime's number in a spreadsheet's dates: days from 1899-12-31, 1900-02-29 counted (the
// day a spreadsheet keeps for compatibility), the time of day as a fraction.
double Seriale(const std::string& dati) {
    const auto numero = [&dati](std::size_t da, std::size_t n) {
        return std::atoi(dati.substr(da, n).c_str());
    };
    int a = numero(0, 4);
    const int m = numero(5, 2);
    const int g = numero(8, 2);
    double giorni = 0;
    if (a != 1899) {
        // Days from 1970-01-01 of the civil calendar.
        a -= m <= 2;
        const int era = a / 400;
        const int anno = a - era * 400;
        const int giornoAnno = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + g - 1;
        const int giornoEra = anno * 365 + anno / 4 - anno / 100 + giornoAnno;
        const long civile = era * 146097L + giornoEra - 719468L;
        giorni = static_cast<double>(civile + 25569);  // 1970-01-01 is day 25569
        if (giorni < 61) giorni -= 1;                  // before the phantom 1900-02-29
    }
    const double secondi = numero(11, 2) * 3600.0 + numero(14, 2) * 60.0 +
                           std::atof(dati.substr(17).c_str());
    return giorni + secondi / 86400.0;
}

class CartavoExportTipizzato : public ::testing::TestWithParam<Motore> {
protected:
    void SetUp() override { ASSERT_TRUE(ServiziDiProva(GetParam())); }
    CartellaDiLavoro cartella_;
};

TEST_P(CartavoExportTipizzato, EachValueBecomesTheCellThatKeepsIt) {
    const Motore motore = GetParam();
    ASSERT_TRUE(EsportaTipi(motore, "tipi.xml"));
    ASSERT_TRUE(EsportaTipi(motore, "tipi.xlsx"));

    const CartellaLetta xml = LeggeCartella("tipi.xml");
    ASSERT_TRUE(xml.benFormata) << xml.errore;
    const FoglioLetto& foglio = xml.fogli.at(0);
    ASSERT_EQ(foglio.righe.size(), 3 + kRigheTipi);
    const xlsxtest::Cartella xlsx = xlsxtest::LeggeCartella("tipi.xlsx");
    ASSERT_TRUE(xlsx.letta);
    const auto& celle = xlsx.fogli.at(0).celle;

    for (const CasoCella& caso : kCelle) {
        SCOPED_TRACE(caso.cosa);
        const char tipo = TipoAtteso(caso, motore);
        const std::string dati = DatiAttesi(caso, motore);
        const std::size_t riga = 2 + caso.ord;  // after the title, the blank row and the names
        ASSERT_EQ(foglio.righe[riga].size(), kColonneTipi);
        ASSERT_EQ(foglio.righe[riga][ORD], std::to_string(caso.ord));

        // SpreadsheetML: the type, the data as they are, and the style of dates and times.
        const std::map<char, std::string> tipiXml = {
            {'N', "Number"}, {'D', "DateTime"}, {'S', "String"}, {'0', "String"}};
        EXPECT_EQ(foglio.tipi[riga][caso.colonna], tipiXml.at(tipo));
        EXPECT_EQ(foglio.righe[riga][caso.colonna], dati);
        // numeric(15,2) shows its two decimals; SQLite's driver reports that column as a
        // double, which keeps General.
        const bool decimali = tipo == 'N' && caso.colonna == IMPORTO && motore != Motore::Sqlite;
        EXPECT_EQ(foglio.stiliCelle[riga][caso.colonna],
                  tipo == 'D' ? StileDellaColonna(caso.colonna) : decimali ? "decimali2" : "");

        // .xlsx: a number for a Number and a DateTime (with the built-in date or time format),
        // the text for a String, nothing for a NULL.
        const std::string riferimento =
            std::string(1, static_cast<char>('A' + caso.colonna)) + std::to_string(riga + 1);
        if (tipo == '0') {
            EXPECT_EQ(celle.count(riferimento), 0u);
            continue;
        }
        ASSERT_EQ(celle.count(riferimento), 1u) << riferimento;
        const xlsxtest::Cella& cella = celle.at(riferimento);
        if (tipo == 'S') {
            EXPECT_EQ(cella.tipo, xlsxtest::Cella::Testo);
            EXPECT_EQ(cella.testo, dati);
            continue;
        }
        EXPECT_EQ(cella.tipo, xlsxtest::Cella::Numero);
        const double atteso = tipo == 'N' ? std::stod(dati) : Seriale(dati);
        EXPECT_NEAR(std::stod(cella.testo), atteso, std::fabs(atteso) * 1e-15 + 1e-9);
        ASSERT_LT(static_cast<std::size_t>(cella.stile), xlsx.formatoNumero.size());
        EXPECT_EQ(FormatoXlsx(xlsx, cella),
                  decimali ? "#,##0.00"
                           : std::to_string(tipo == 'D' ? FormatoDellaColonna(caso.colonna) : 0));
    }
}

// ---------------------------------------------------------------------------------------------
// What LibreOffice Calc reads

// A LibreOffice profile of the test's own, with a Basic macro that opens each workbook named in
// CARTAVO_CALC_FILE (separated by '|'), writes to CARTAVO_CALC_ESITO, for each worksheet, a line
// "name<TAB>frozen<TAB>split row<TAB>widths" (the first CARTAVO_CALC_COLONNE columns, in
// hundredths of a millimetre, separated by blanks), and then "=<TAB>value" for the formula
// CARTAVO_CALC_FORMULA, evaluated by Calc in a worksheet of its own. (Basic ignores case: no
// variable may share the macro's name.)
const char kMacro[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE script:module PUBLIC "-//OpenOffice.org//DTD OfficeDocument 1.0//EN" "module.dtd">
<script:module xmlns:script="http://openoffice.org/2000/script" script:name="Module1" script:language="StarBasic">
Sub Vista
  Dim argomenti(0) As New com.sun.star.beans.PropertyValue
  argomenti(0).Name = "Hidden"
  argomenti(0).Value = True
  testo = ""
  elenco = Split(Environ("CARTAVO_CALC_FILE"), "|")
  For k = LBound(elenco) To UBound(elenco)
    doc = StarDesktop.loadComponentFromURL(ConvertToURL(elenco(k)), "_blank", 0, argomenti())
    controllo = doc.getCurrentController()
    For f = 0 To doc.Sheets.Count - 1
      foglio = doc.Sheets.getByIndex(f)
      controllo.setActiveSheet(foglio)
      testo = testo &amp; foglio.Name &amp; Chr(9) &amp; controllo.hasFrozenPanes() &amp; Chr(9) &amp; controllo.getSplitRow() &amp; Chr(9)
      For c = 0 To CInt(Environ("CARTAVO_CALC_COLONNE")) - 1
        testo = testo &amp; foglio.Columns.getByIndex(c).Width &amp; " "
      Next c
      testo = testo &amp; Chr(10)
    Next f
    If Environ("CARTAVO_CALC_FORMULA") &lt;&gt; "" Then
      doc.Sheets.insertNewByName("Formula", doc.Sheets.Count)
      cella = doc.Sheets.getByName("Formula").getCellByPosition(0, 0)
      cella.setFormula(Environ("CARTAVO_CALC_FORMULA"))
      testo = testo &amp; "=" &amp; Chr(9) &amp; Trim(Str(cella.getValue())) &amp; Chr(10)
    End If
    doc.close(True)
  Next k
  n = FreeFile
  Open Environ("CARTAVO_CALC_ESITO") For Output As #n
  Print #n, testo
  Close #n
End Sub
</script:module>
)";

struct FoglioCalc {
    std::string nome;
    bool bloccato = false;
    int rigaDivisione = 0;
    std::vector<int> larghezze;  // hundredths of a millimetre
};

struct VistaCalc {
    std::vector<FoglioCalc> fogli;  // of every workbook, in order
    std::vector<double> formule;    // one value per workbook
};

std::string Profilo() { return (fs::current_path() / "profilo").string(); }

std::string Soffice() {
    // A Calc that waits on something it cannot show ignores the first signal.
    return "timeout -k 10 300 soffice --headless --norestore -env:UserInstallation=file://" +
           Profilo();
}

::testing::AssertionResult Comando(const std::string& comando) {
    if (std::system((comando + " > soffice.log 2>&1").c_str()) != 0) {
        return ::testing::AssertionFailure() << comando << "\n" << LeggiFile("soffice.log");
    }
    return ::testing::AssertionSuccess();
}

// Runs the macro over the workbooks, in one Calc.
::testing::AssertionResult ChiedeACalc(const std::vector<std::string>& file, std::size_t colonne,
                                       const std::string& formula, VistaCalc& vista) {
    const fs::path modulo = fs::path(Profilo()) / "user/basic/Standard/Module1.xba";
    if (!fs::exists(modulo)) {
        // The first start makes the profile with its Standard library, which the macro joins.
        auto fatto = Comando(Soffice() + " --terminate_after_init");
        if (!fatto) return fatto;
        if (!fs::exists(modulo)) return ::testing::AssertionFailure() << "no " << modulo;
    }
    std::ofstream(modulo, std::ios::binary | std::ios::trunc) << kMacro;
    std::string elenco;
    for (const std::string& f : file) elenco += (elenco.empty() ? "" : "|") + fs::absolute(f).string();
    const std::string esito = (fs::current_path() / "calc.txt").string();
    fs::remove(esito);
    auto fatto = Comando("CARTAVO_CALC_FILE='" + elenco + "' CARTAVO_CALC_ESITO='" + esito +
                         "' CARTAVO_CALC_COLONNE=" + std::to_string(colonne) +
                         " CARTAVO_CALC_FORMULA='" + formula + "' " + Soffice() +
                         " 'vnd.sun.star.script:Standard.Module1.Vista?language=Basic&"
                         "location=application'");
    if (!fatto) return fatto;
    if (!fs::exists(esito)) {
        return ::testing::AssertionFailure() << "the macro wrote nothing\n" << LeggiFile("soffice.log");
    }
    std::istringstream righe(LeggiFile(esito));
    std::string riga;
    while (std::getline(righe, riga)) {
        if (riga.empty()) continue;
        std::vector<std::string> campi;
        std::istringstream testo(riga);
        for (std::string campo; std::getline(testo, campo, '\t');) campi.push_back(campo);
        if (campi.at(0) == "=") {
            vista.formule.push_back(std::stod(campi.at(1)));
            continue;
        }
        FoglioCalc foglio;
        foglio.nome = campi.at(0);
        foglio.bloccato = campi.at(1) == "True";
        foglio.rigaDivisione = std::atoi(campi.at(2).c_str());
        std::istringstream larghezze(campi.at(3));
        for (int l; larghezze >> l;) foglio.larghezze.push_back(l);
        vista.fogli.push_back(foglio);
    }
    return ::testing::AssertionSuccess();
}

// The cells of the first worksheet of an ODS file as Calc wrote them: for each row, each cell's
// office:value-type and its date value ("" for none).
struct CellaOds {
    std::string tipo;
    std::string data;
};
std::vector<std::vector<CellaOds>> CelleOds(const xlsxtest::TabellaOds& tabella) {
    std::vector<std::vector<CellaOds>> righe;
    for (const auto& celle : tabella.righe) {
        righe.emplace_back();
        for (auto cella : celle) {
            righe.back().push_back({cella["office:value-type"], cella["office:date-value"]});
        }
    }
    return righe;
}

// What LibreOffice's own SpreadsheetML import stylesheet makes of each worksheet's options: the
// split mode and position of its rows (2 and 3: frozen below row 3), by worksheet name.
std::map<std::string, std::pair<std::string, std::string>> DivisioniDelFiltroCalc(
    const std::string& file) {
    std::map<std::string, std::pair<std::string, std::string>> divisioni;
    const std::string uscita = file + ".fods";
    const std::string comando =
        "xsltproc /usr/lib/libreoffice/share/xslt/import/spreadsheetml/spreadsheetml2ooo.xsl '" +
        file + "' > '" + uscita + "' 2> xsltproc.log";
    if (std::system(comando.c_str()) != 0) {
        ADD_FAILURE() << comando << "\n" << LeggiFile("xsltproc.log");
        return divisioni;
    }
    std::string tabella;
    std::string voce;
    xlsxtest::Analizza(
        LeggiFile(uscita),
        [&](const std::string& nome, std::map<std::string, std::string>& a) {
            if (nome == "config:config-item-map-entry" && !a["config:name"].empty()) {
                tabella = a["config:name"];
            }
            if (nome == "config:config-item") voce = a["config:name"];
        },
        [&](const std::string& nome, const std::string& testo) {
            if (nome != "config:config-item" || tabella.empty()) return;
            if (voce == "VerticalSplitMode") divisioni[tabella].first = testo;
            if (voce == "VerticalSplitPosition") divisioni[tabella].second = testo;
        });
    return divisioni;
}

// A width in points, as Calc gives it in hundredths of a millimetre.
double Punti(int centesimiDiMillimetro) { return centesimiDiMillimetro * 72.0 / 2540.0; }

// Binary columns (the BINARI table of the binari fixture): every byte, 0x00 and 0xFF in the
// middle of a value too, reaches the cell as the engine's hexadecimal text (SQLite's X'...',
// PostgreSQL's small letters, MariaDB's capitals as its HEX()), in every format; the value of
// 112 KB is cut as a long text is, to the cell's limit.
TEST_P(CartavoExportTipizzato, BinaryColumnsKeepEveryByteAsHexadecimalText) {
    const Motore motore = GetParam();
    const auto esadecimale = [motore](std::string maiuscole) {
        if (motore == Motore::Sqlite) return "X'" + maiuscole + "'";
        if (motore == Motore::Postgres) {
            for (char& c : maiuscole) c = static_cast<char>(std::tolower(c));
        }
        return maiuscole;
    };
    // The fixture's value of 112 KB: each round doubles it around one letter.
    std::string lungo("\x00\xFF\x41\x42\x00\x43", 6);
    for (int k = 0; k < 14; ++k) lungo = lungo + static_cast<char>('A' + k) + lungo;
    ASSERT_EQ(lungo.size(), 114687u);
    std::string lungoMaiuscole;
    for (const unsigned char c : lungo) {
        lungoMaiuscole += "0123456789ABCDEF"[c >> 4];
        lungoMaiuscole += "0123456789ABCDEF"[c & 0x0F];
    }
    const std::string lunghissimo = esadecimale(lungoMaiuscole);

    struct Formato {
        const char* file;
        std::vector<std::string> altri;
        std::size_t cella;  // the most bytes of a cell's text
    };
    const Formato formati[] = {{"piatto.xml", {}, 3996},
                               {"tipizzato.xml", {"--typed"}, 3996},
                               {"tipizzato.xlsx", {"--typed", "--format", "xlsx"}, 32767}};
    const std::vector<std::vector<std::string>> attese = {
        {"1", esadecimale("4100FF0042"), esadecimale("4100FF0042"), esadecimale("4100FF0042")},
        {"2", "", "", ""},
        {"3", esadecimale("0000000000"), esadecimale(""), esadecimale("")},
        {"4", esadecimale("FFFFFFFFFF"), esadecimale("00"), lunghissimo},
    };
    for (const Formato& formato : formati) {
        SCOPED_TRACE(formato.file);
        std::vector<std::string> argomenti{
            "--sql", "SELECT \"ORD\", \"B\", \"V\", \"L\" FROM \"BINARI\" ORDER BY \"ORD\"",
            "--output", formato.file};
        argomenti.insert(argomenti.end(), formato.altri.begin(), formato.altri.end());
        const Esito esito = Esporta(motore, "binari", argomenti);
        ASSERT_EQ(esito.stato, 0) << esito.errori;

        std::vector<std::vector<std::string>> celle;
        if (fs::path(formato.file).extension() == ".xlsx") {
            const xlsxtest::Cartella xlsx = xlsxtest::LeggeCartella(formato.file);
            ASSERT_TRUE(xlsx.letta);
            for (int riga = 4; riga <= 7; ++riga) {
                std::vector<std::string>& testi = celle.emplace_back();
                for (const char colonna : {'A', 'B', 'C', 'D'}) {
                    const auto cella =
                        xlsx.fogli.at(0).celle.find(colonna + std::to_string(riga));
                    testi.push_back(cella == xlsx.fogli.at(0).celle.end() ? ""
                                                                           : cella->second.testo);
                }
            }
        } else {
            const CartellaLetta letta = LeggeCartella(formato.file);
            ASSERT_TRUE(letta.benFormata) << letta.errore;
            ASSERT_EQ(letta.fogli.at(0).righe.size(), 7u);
            celle.assign(letta.fogli.at(0).righe.begin() + 3, letta.fogli.at(0).righe.end());
        }
        ASSERT_EQ(celle.size(), attese.size());
        for (std::size_t r = 0; r < attese.size(); ++r) {
            SCOPED_TRACE("ORD " + attese[r][0]);
            ASSERT_EQ(celle[r].size(), 4u);
            for (std::size_t c = 0; c < 4; ++c) {
                const std::string atteso = attese[r][c].substr(0, formato.cella);
                EXPECT_EQ(celle[r][c].size(), atteso.size()) << "column " << c;
                EXPECT_EQ(celle[r][c], atteso) << "column " << c;
            }
        }
    }
}

TEST_P(CartavoExportTipizzato, CalcReadsNumbersThatSumDatesWidthsFilterAndFrozenHeader) {
    const Motore motore = GetParam();
    ASSERT_TRUE(EsportaTipi(motore, "tipi_xml.xml"));
    ASSERT_TRUE(EsportaTipi(motore, "tipi_xlsx.xlsx"));
    ASSERT_TRUE(Comando(Soffice() + " --convert-to ods --outdir ods tipi_xml.xml tipi_xlsx.xlsx"));

    // The database's own sum of the numeric column.
    double sommaDatabase = 0;
    {
        Connessione connessione(motore, "tipi");
        ASSERT_NE(connessione.db(), nullptr);
        std::unique_ptr<wxDbColInf[]> colonne;
        short numeroColonne = 0;
        ASSERT_TRUE(connessione.db()->ExecSql("SELECT SUM(\"IMPORTO\") FROM \"TIPI\"", &colonne,
                                              numeroColonne));
        ASSERT_TRUE(connessione.db()->GetNext());
        char valore[64] = "";
        SQLLEN indicatore = 0;
        connessione.db()->GetData(1, SQL_C_CHAR, valore, sizeof valore, &indicatore);
        sommaDatabase = std::stod(valore);
        connessione.db()->RollbackTrans();
    }
    VistaCalc vista;
    ASSERT_TRUE(ChiedeACalc({"tipi_xml.xml", "tipi_xlsx.xlsx"}, kColonneTipi,
                            "=SUM($Query.B4:B100)", vista));
    ASSERT_EQ(vista.fogli.size(), 2u);
    ASSERT_EQ(vista.formule.size(), 2u);

    const CartellaLetta xml = LeggeCartella("tipi_xml.xml");
    ASSERT_TRUE(xml.benFormata) << xml.errore;
    ASSERT_EQ(xml.fogli.at(0).larghezze.size(), kColonneTipi);
    for (const char* formato : {"xml", "xlsx"}) {
        SCOPED_TRACE(formato);
        const std::size_t n = std::string(formato) == "xml" ? 0 : 1;
        // Numbers are numbers: Calc's SUM over the column is the database's.
        EXPECT_NEAR(vista.formule[n], sommaDatabase, std::fabs(sommaDatabase) * 1e-14);

        // Numbers, dates, times and texts as the cells' types; dates with the database's day.
        const xlsxtest::TabellaOds ods = xlsxtest::LeggeOds("ods/tipi_" + std::string(formato) + ".ods");
        const auto celle = CelleOds(ods);
        for (const CasoCella& caso : kCelle) {
            SCOPED_TRACE(caso.cosa);
            const std::size_t riga = 2 + caso.ord;
            ASSERT_LT(riga, celle.size());
            // Empty cells that end a row are not written.
            const CellaOds cella =
                caso.colonna < celle[riga].size() ? celle[riga][caso.colonna] : CellaOds{};
            const char tipo = TipoAtteso(caso, motore);
            const std::string atteso = tipo == 'N'   ? "float"
                                       : tipo == 'S' ? "string"
                                       : tipo == '0' ? ""
                                       : caso.colonna == ORA ? "time"
                                                             : "date";
            EXPECT_EQ(cella.tipo, atteso);
            // Calc counts its days from 1899-12-30 without 1900-02-29: the day of an .xlsx
            // date before March 1900 is one earlier there (and right in the reader the format
            // is made for); SpreadsheetML gives the date itself.
            const std::string dati = DatiAttesi(caso, motore);
            if (atteso == "date" && (n == 0 || dati >= "1900-03-01")) {
                EXPECT_EQ(cella.data.substr(0, 10), dati.substr(0, 10));
            }
        }
        // The filter over the column names and the rows. Calc's SpreadsheetML import
        // stylesheet turns the worksheet's AutoFilter into a range address that Calc then
        // refuses: the SpreadsheetML workbook is checked in the file.
        if (n == 1) {
            EXPECT_THAT(ods.filtri, ElementsAre("Query.A3:Query.H12"));
        } else {
            EXPECT_EQ(xml.fogli[0].filtro, "R3C1:R12C8");
        }

        // The widths that the SpreadsheetML workbook gives in points, in both formats. The
        // .xlsx format counts widths in digits of its default font (Calibri), which Calc
        // measures with its own metrics of the font (Carlito): a few per cent apart.
        const FoglioCalc& foglio = vista.fogli[n];
        ASSERT_EQ(foglio.larghezze.size(), kColonneTipi);
        for (std::size_t c = 0; c < kColonneTipi; ++c) {
            const double punti = std::stod(xml.fogli[0].larghezze[c]);
            EXPECT_NEAR(Punti(foglio.larghezze[c]), punti, n == 0 ? 0.75 : 0.75 + punti * 0.08)
                << "column " << c + 1;
        }
    }
    // The widths are those of the names and values: the timestamps' column is the widest, the
    // integers' the narrowest.
    const std::vector<int>& larghezze = vista.fogli[0].larghezze;
    EXPECT_EQ(std::max_element(larghezze.begin(), larghezze.end()) - larghezze.begin(), ISTANTE);
    EXPECT_EQ(std::min_element(larghezze.begin(), larghezze.end()) - larghezze.begin(), ORD);

    // The header stays in view: Calc freezes the .xlsx workbook below row 3. (Calc opens a
    // SpreadsheetML workbook without its view: its import stylesheet, though, turns the
    // worksheet's options into a split frozen below row 3.)
    EXPECT_TRUE(vista.fogli[1].bloccato);
    EXPECT_EQ(vista.fogli[1].rigaDivisione, 3);
    EXPECT_TRUE(xml.fogli[0].bloccata);
    EXPECT_EQ(xml.fogli[0].righeBloccate, "3");
    const auto divisioni = DivisioniDelFiltroCalc("tipi_xml.xml");
    ASSERT_EQ(divisioni.count("Query"), 1u);
    EXPECT_EQ(divisioni.at("Query"), std::make_pair(std::string("2"), std::string("3")));
}

// A split export: every worksheet has the same widths, the header frozen and a filter over its
// own rows, and its dates typed.
TEST_P(CartavoExportTipizzato, EveryWorksheetOfASplitExportHasTheSameWidthsAndView) {
    const Motore motore = GetParam();
    // 6 rows a worksheet: title, blank row, names and 3 of the 9 rows.
    ASSERT_TRUE(EsportaTipi(motore, "diviso.xml", {"--rows-per-sheet", "6"}));
    ASSERT_TRUE(EsportaTipi(motore, "diviso.xlsx", {"--rows-per-sheet", "6"}));
    const std::vector<std::string> nomi = {"Query", "Query (2)", "Query (3)"};

    const CartellaLetta xml = LeggeCartella("diviso.xml");
    ASSERT_TRUE(xml.benFormata) << xml.errore;
    ASSERT_EQ(xml.NomiFogli(), nomi);
    const xlsxtest::Cartella xlsx = xlsxtest::LeggeCartella("diviso.xlsx");
    ASSERT_TRUE(xlsx.letta);
    ASSERT_EQ(xlsx.fogli.size(), 3u);
    for (std::size_t f = 0; f < 3; ++f) {
        SCOPED_TRACE(nomi[f]);
        const FoglioLetto& foglio = xml.fogli[f];
        EXPECT_EQ(foglio.larghezze, xml.fogli[0].larghezze);
        EXPECT_EQ(foglio.larghezze.size(), kColonneTipi);
        EXPECT_TRUE(foglio.bloccata);
        EXPECT_EQ(foglio.righeBloccate, "3");
        EXPECT_EQ(foglio.filtro, "R3C1:R6C8");
        // Rows 4 to 6 hold ORD 3f + 1 to 3f + 3; a DATE of each is a date.
        ASSERT_EQ(foglio.righe.size(), 6u);
        EXPECT_EQ(foglio.righe[3][ORD], std::to_string(3 * f + 1));
        EXPECT_EQ(foglio.tipi[3][ORD], "Number");

        const xlsxtest::Foglio& fogliox = xlsx.fogli[f];
        EXPECT_EQ(fogliox.nome, nomi[f]);
        EXPECT_EQ(fogliox.larghezze, xlsx.fogli[0].larghezze);
        EXPECT_EQ(fogliox.larghezze.size(), kColonneTipi);
        EXPECT_EQ(fogliox.riquadro.at("ySplit"), "3");
        EXPECT_EQ(fogliox.riquadro.at("state"), "frozen");
        EXPECT_EQ(fogliox.filtro, "A3:H6");
    }
    // 2024-02-29 (ORD 1), 9999-12-31 (ORD 6): on the first and the second worksheet.
    EXPECT_EQ(xml.fogli[0].stiliCelle[3][GIORNO], "data");
    EXPECT_EQ(xml.fogli[1].stiliCelle[5][GIORNO], "data");
    EXPECT_EQ(xml.fogli[1].tipi[5][GIORNO], "DateTime");

    // Calc reads the same widths on every worksheet, and the .xlsx header frozen on each.
    VistaCalc vista;
    ASSERT_TRUE(ChiedeACalc({"diviso.xml", "diviso.xlsx"}, kColonneTipi, "", vista));
    ASSERT_EQ(vista.fogli.size(), 6u);
    for (std::size_t f = 0; f < 6; ++f) {
        SCOPED_TRACE(vista.fogli[f].nome);
        EXPECT_EQ(vista.fogli[f].nome, nomi[f % 3]);
        for (std::size_t c = 0; c < kColonneTipi; ++c) {
            EXPECT_NEAR(vista.fogli[f].larghezze.at(c), vista.fogli[f < 3 ? 0 : 3].larghezze.at(c), 1)
                << "column " << c + 1;
        }
        if (f >= 3) {
            EXPECT_TRUE(vista.fogli[f].bloccato);
            EXPECT_EQ(vista.fogli[f].rigaDivisione, 3);
        }
    }
    const auto divisioni = DivisioniDelFiltroCalc("diviso.xml");
    for (const std::string& nome : nomi) {
        ASSERT_EQ(divisioni.count(nome), 1u) << nome;
        EXPECT_EQ(divisioni.at(nome), std::make_pair(std::string("2"), std::string("3"))) << nome;
    }
}

// Without the title rows the column names are row 1 and the rows follow from row 2: the frozen
// row and the filter follow, and Calc sums a column from row 2 to the database's sum.
TEST_P(CartavoExportTipizzato, WithoutTheTitleRowOneIsTheFrozenFilteredHeader) {
    const Motore motore = GetParam();
    ASSERT_TRUE(EsportaTipi(motore, "piatto.xml", {"--no-title"}));
    ASSERT_TRUE(EsportaTipi(motore, "piatto.xlsx", {"--no-title"}));

    const CartellaLetta xml = LeggeCartella("piatto.xml");
    ASSERT_TRUE(xml.benFormata) << xml.errore;
    const FoglioLetto& foglio = xml.fogli.at(0);
    ASSERT_EQ(foglio.righe.size(), 10u);
    EXPECT_EQ(foglio.righe[0].at(ORD), "ORD");
    EXPECT_EQ(foglio.stiliCelle[0].at(ORD), "bold");
    EXPECT_EQ(foglio.righe[1].at(ORD), "1");
    EXPECT_EQ(foglio.tipi[1].at(ORD), "Number");
    EXPECT_EQ(foglio.righeBloccate, "1");
    EXPECT_EQ(foglio.filtro, "R1C1:R10C8");
    const xlsxtest::Cartella xlsx = xlsxtest::LeggeCartella("piatto.xlsx");
    ASSERT_TRUE(xlsx.letta);
    const xlsxtest::Foglio& fogliox = xlsx.fogli.at(0);
    EXPECT_EQ(fogliox.riquadro.at("ySplit"), "1");
    EXPECT_EQ(fogliox.riquadro.at("state"), "frozen");
    EXPECT_EQ(fogliox.filtro, "A1:H10");
    EXPECT_EQ(fogliox.celle.at("A1").testo, "ORD");
    EXPECT_EQ(fogliox.celle.at("A2").testo, "1");

    double sommaDatabase = 0;
    {
        Connessione connessione(motore, "tipi");
        ASSERT_NE(connessione.db(), nullptr);
        std::unique_ptr<wxDbColInf[]> colonne;
        short numeroColonne = 0;
        ASSERT_TRUE(connessione.db()->ExecSql("SELECT SUM(\"IMPORTO\") FROM \"TIPI\"", &colonne,
                                              numeroColonne));
        ASSERT_TRUE(connessione.db()->GetNext());
        char valore[64] = "";
        SQLLEN indicatore = 0;
        connessione.db()->GetData(1, SQL_C_CHAR, valore, sizeof valore, &indicatore);
        sommaDatabase = std::stod(valore);
        connessione.db()->RollbackTrans();
    }
    // The nine rows are rows 2 to 10.
    VistaCalc vista;
    ASSERT_TRUE(ChiedeACalc({"piatto.xml", "piatto.xlsx"}, kColonneTipi, "=SUM($Query.B2:B10)",
                            vista));
    ASSERT_EQ(vista.formule.size(), 2u);
    ASSERT_EQ(vista.fogli.size(), 2u);
    for (std::size_t n = 0; n < 2; ++n) {
        EXPECT_NEAR(vista.formule[n], sommaDatabase, std::fabs(sommaDatabase) * 1e-14) << n;
    }
    EXPECT_TRUE(vista.fogli[1].bloccato);
    EXPECT_EQ(vista.fogli[1].rigaDivisione, 1);
    EXPECT_EQ(DivisioniDelFiltroCalc("piatto.xml").at("Query"),
              std::make_pair(std::string("2"), std::string("1")));
}

// ---------------------------------------------------------------------------------------------
// Amounts and printed pages (the importi fixture: 200 rows, row 1's IMPORTO 2500.50)

const char* const kImporti = "SELECT * FROM \"IMPORTI\" ORDER BY \"ID\"";
// The same rows with two long column names: wider than a portrait page.
const char* const kImportiLarghi =
    "SELECT \"ID\", \"IMPORTO\", \"NOTA\" AS \"NOTA_DEL_CLIENTE_PER_LA_CONSEGNA\", "
    "\"NOTA\" AS \"ALTRA_NOTA_DEL_CLIENTE_SULLA_FATTURA\" FROM \"IMPORTI\" ORDER BY \"ID\"";

// The typed export of a statement on the importi fixture into file, in the format of its
// extension.
::testing::AssertionResult EsportaImporti(Motore motore, const char* sql, const std::string& file,
                                          const std::vector<std::string>& altri = {}) {
    std::vector<std::string> argomenti{"--sql", sql, "--output", file, "--typed"};
    if (fs::path(file).extension() == ".xlsx") argomenti.insert(argomenti.end(), {"--format", "xlsx"});
    argomenti.insert(argomenti.end(), altri.begin(), altri.end());
    const Esito esito = Esporta(motore, "importi", argomenti);
    if (esito.stato != 0) return ::testing::AssertionFailure() << file << ": " << esito.errori;
    return ::testing::AssertionSuccess();
}

// Each kind of column shows its Numbers with its own format: decimals with their scale and a
// thousands separator, integers (an id must not read 1,234), a scale of 0 and floating point
// in General, dates as dates, text as it is; the values themselves are the database's.
TEST_P(CartavoExportTipizzato, EachKindOfColumnHasItsNumberFormat) {
    const Motore motore = GetParam();
    ASSERT_TRUE(EsportaImporti(motore, kImporti, "importi.xml"));
    ASSERT_TRUE(EsportaImporti(motore, kImporti, "importi.xlsx"));
    const CartellaLetta xml = LeggeCartella("importi.xml");
    ASSERT_TRUE(xml.benFormata) << xml.errore;
    const FoglioLetto& foglio = xml.fogli.at(0);
    ASSERT_EQ(foglio.righe.size(), 3u + 200u);
    const xlsxtest::Cartella xlsx = xlsxtest::LeggeCartella("importi.xlsx");
    ASSERT_TRUE(xlsx.letta);
    const auto& celle = xlsx.fogli.at(0).celle;

    struct Caso {
        const char* colonna;
        char tipo;            // of the cell: 'N', 'D' or 'S'
        double valore;        // row 2's ("riga 2"), for a Number
        const char* formato;  // SpreadsheetML: the style's NumberFormat; "" for none
        const char* xlsx;     // .xlsx: as FormatoXlsx gives it
    };
    const Caso casi[] = {
        {"ID integer", 'N', 2, "", "0"},
        {"INTERO decimal(10,0)", 'N', 2000, "", "0"},
        {"IMPORTO decimal(12,2)", 'N', 1234567.89, "#,##0.00", "#,##0.00"},
        {"PESO decimal(10,3)", 'N', 0.25, "#,##0.000", "#,##0.000"},
        {"MISURA double precision", 'N', 1, "", "0"},
        {"GIORNO date", 'D', 0, "Short Date", "14"},
        {"NOTA varchar(30)", 'S', 0, "", "0"},
    };
    const std::size_t riga = 4;  // row 5: after the title, the blank row, the names and row 1
    ASSERT_EQ(foglio.righe[riga].size(), std::size(casi));
    for (std::size_t c = 0; c < std::size(casi); ++c) {
        const Caso& caso = casi[c];
        SCOPED_TRACE(caso.colonna);
        const std::map<char, std::string> tipiXml = {
            {'N', "Number"}, {'D', "DateTime"}, {'S', "String"}};
        EXPECT_EQ(foglio.tipi[riga][c], tipiXml.at(caso.tipo));
        const std::string& stile = foglio.stiliCelle[riga][c];
        const auto formato = xml.formatiStili.find(stile);
        EXPECT_EQ(caso.formato, formato != xml.formatiStili.end() ? formato->second : "")
            << "style " << stile;
        const std::string riferimento = std::string(1, static_cast<char>('A' + c)) + "5";
        ASSERT_EQ(celle.count(riferimento), 1u) << riferimento;
        const xlsxtest::Cella& cella = celle.at(riferimento);
        EXPECT_EQ(caso.xlsx, FormatoXlsx(xlsx, cella));
        if (caso.tipo == 'N') {
            EXPECT_DOUBLE_EQ(caso.valore, std::stod(foglio.righe[riga][c]));
            EXPECT_DOUBLE_EQ(caso.valore, std::stod(cella.testo));
        }
    }
    // Row 1's amount, as the database gives it (SQLite keeps 2500.50 as the REAL 2500.5).
    EXPECT_EQ(foglio.righe[3][2], motore == Motore::Sqlite ? "2500.5" : "2500.50");
}

// Merged into an .xml workbook and refreshing an .xlsx one, the amounts have their decimals as
// in a new workbook. The merged worksheet prints as a new one; the refreshed worksheet keeps the
// page setup it had (here the button's: no print titles, no fitting).
TEST_P(CartavoExportTipizzato, MergesAndRefreshesShowTheDecimalsToo) {
    const Motore motore = GetParam();
    // The workbooks built on: the same rows without --typed.
    for (const char* file : {"base.xml", "base.xlsx"}) {
        std::vector<std::string> argomenti{"--sql", kImporti, "--output", file, "--max-rows", "3"};
        if (fs::path(file).extension() == ".xlsx") argomenti.insert(argomenti.end(), {"--format", "xlsx"});
        const Esito esito = Esporta(motore, "importi", argomenti);
        ASSERT_EQ(esito.stato, 0) << esito.errori;
    }
    ASSERT_TRUE(EsportaImporti(motore, kImporti, "unita.xml",
                               {"--into", "base.xml", "--sheet", "Tipizzato", "--max-rows", "3"}));
    Esito esito = Esporta(motore, "importi",
                          {"--sql", kImporti, "--into", "base.xlsx", "--sheet", "Query", "--typed",
                           "--max-rows", "3"});
    ASSERT_EQ(esito.stato, 0) << esito.errori;

    const CartellaLetta xml = LeggeCartella("unita.xml");
    ASSERT_TRUE(xml.benFormata) << xml.errore;
    ASSERT_THAT(xml.NomiFogli(), ElementsAre("Query", "Tipizzato"));
    const FoglioLetto& tipizzato = xml.fogli[1];
    const FoglioLetto& bottone = xml.fogli[0];
    const xlsxtest::Cartella xlsx = xlsxtest::LeggeCartella("base.xlsx");
    ASSERT_TRUE(xlsx.letta);
    const xlsxtest::Foglio& aggiornato = xlsx.fogli.at(0);

    // Row 4, the first data row: ID, INTERO, IMPORTO, PESO.
    const std::pair<const char*, const char*> formati[] = {
        {"A4", ""}, {"B4", ""}, {"C4", "#,##0.00"}, {"D4", "#,##0.000"}};
    for (std::size_t c = 0; c < std::size(formati); ++c) {
        const auto& [riferimento, formato] = formati[c];
        SCOPED_TRACE(riferimento);
        const auto stile = xml.formatiStili.find(tipizzato.stiliCelle.at(3).at(c));
        EXPECT_EQ(formato, stile != xml.formatiStili.end() ? stile->second : "");
        // The button's worksheet, kept as it was: no style on its cells.
        EXPECT_EQ("", bottone.stiliCelle.at(3).at(c));
        ASSERT_EQ(1u, aggiornato.celle.count(riferimento));
        const std::string xlsxFormato = FormatoXlsx(xlsx, aggiornato.celle.at(riferimento));
        EXPECT_EQ(*formato != '\0' ? formato : "0", xlsxFormato);
    }
    EXPECT_EQ("='Tipizzato'!R3", tipizzato.titoliStampa);
    EXPECT_TRUE(tipizzato.adattaPagina);
    EXPECT_EQ("", bottone.titoliStampa);
    EXPECT_FALSE(bottone.adattaPagina);
    EXPECT_EQ("", aggiornato.titoliStampa);
    EXPECT_TRUE(aggiornato.adattaPagina.empty());
}

// The printed pages: the column names' row repeated at the top of every page, one page wide,
// portrait for columns that fit a portrait page and landscape for wider ones; with or without
// the title, in both formats.
TEST_P(CartavoExportTipizzato, PrintedPagesRepeatTheNamesOnePageWide) {
    const Motore motore = GetParam();
    struct Caso {
        const char* file;
        const char* sql;
        bool senzaTitolo;
        const char* titoliXml;  // the Print_Titles range
        const char* titoliXlsx;
        bool orizzontale;
    };
    const Caso casi[] = {
        {"stretto", kImporti, false, "='Query'!R3", "Query!$3:$3", false},
        {"largo", kImportiLarghi, false, "='Query'!R3", "Query!$3:$3", true},
        {"piatto", kImporti, true, "='Query'!R1", "Query!$1:$1", false},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.file);
        const std::vector<std::string> altri =
            caso.senzaTitolo ? std::vector<std::string>{"--no-title"} : std::vector<std::string>{};
        const std::string file = caso.file;
        ASSERT_TRUE(EsportaImporti(motore, caso.sql, file + ".xml", altri));
        ASSERT_TRUE(EsportaImporti(motore, caso.sql, file + ".xlsx", altri));

        const CartellaLetta xml = LeggeCartella(file + ".xml");
        ASSERT_TRUE(xml.benFormata) << xml.errore;
        const FoglioLetto& foglio = xml.fogli.at(0);
        EXPECT_EQ(caso.titoliXml, foglio.titoliStampa);
        EXPECT_TRUE(foglio.adattaPagina);
        EXPECT_EQ("1", foglio.pagineLarghezza);
        EXPECT_EQ("0", foglio.pagineAltezza);
        EXPECT_EQ(caso.orizzontale ? "Landscape" : "Portrait", foglio.orientamento);

        const xlsxtest::Cartella xlsx = xlsxtest::LeggeCartella(file + ".xlsx");
        ASSERT_TRUE(xlsx.letta);
        const xlsxtest::Foglio& fx = xlsx.fogli.at(0);
        EXPECT_EQ(caso.titoliXlsx, fx.titoliStampa);
        EXPECT_EQ(1u, fx.adattaPagina.count("fitToPage"));
        EXPECT_EQ(0u, fx.impostazionePagina.count("fitToWidth"));  // 1 unless said
        EXPECT_EQ(1u, fx.impostazionePagina.count("fitToHeight"));
        if (fx.impostazionePagina.count("fitToHeight")) {
            EXPECT_EQ("0", fx.impostazionePagina.at("fitToHeight"));
        }
        EXPECT_EQ(caso.orizzontale ? "landscape" : "portrait",
                  fx.impostazionePagina.count("orientation") ? fx.impostazionePagina.at("orientation")
                                                             : "");
    }
}

// The text of pages da to a of a PDF, laid out as printed.
std::string TestoPdf(const std::string& pdf, int da, int a) {
    const std::string testo = "pdf_" + std::to_string(da) + ".txt";
    const std::string comando = "pdftotext -layout -f " + std::to_string(da) + " -l " +
                                std::to_string(a) + " '" + pdf + "' '" + testo + "'";
    if (std::system(comando.c_str()) != 0) return "pdftotext failed: " + comando;
    return LeggiFile(testo);
}

// Width and height of a PDF's first page, in points, as pdfinfo gives them.
std::pair<double, double> PaginaPdf(const std::string& pdf) {
    const std::string info = "pdfinfo.txt";
    if (std::system(("pdfinfo '" + pdf + "' > " + info).c_str()) != 0) return {0, 0};
    std::istringstream righe(LeggiFile(info));
    for (std::string riga; std::getline(righe, riga);) {
        if (riga.rfind("Page size:", 0) != 0) continue;
        double larghezza = 0, altezza = 0;
        char per = 0;
        std::istringstream(riga.substr(10)) >> larghezza >> per >> altezza;
        return {larghezza, altezza};
    }
    return {0, 0};
}

// The words of a line of text.
std::vector<std::string> Parole(const std::string& riga) {
    std::vector<std::string> parole;
    std::istringstream testo(riga);
    for (std::string parola; testo >> parola;) parole.push_back(parola);
    return parole;
}

// Whether a line of the text has these words.
bool HaRiga(const std::string& testo, const std::vector<std::string>& parole) {
    std::istringstream righe(testo);
    for (std::string riga; std::getline(righe, riga);) {
        if (Parole(riga) == parole) return true;
    }
    return false;
}

// The first line of text that is not blank and not the page header ("Esportazione di: ..."),
// as words.
std::vector<std::string> PrimaRigaSottoIntestazione(const std::string& pagina) {
    std::istringstream righe(pagina);
    for (std::string riga; std::getline(righe, riga);) {
        const std::vector<std::string> parole = Parole(riga);
        if (parole.empty() || riga.find("Esportazione di:") != std::string::npos) continue;
        return parole;
    }
    return {};
}

// What LibreOffice prints of typed workbooks of 200 rows, in a locale of ',' thousands and '.'
// decimals: the amounts with their decimals and separator on page 1, in both formats. Of the
// .xlsx workbook it also prints the column names at the top of page 2, the wide one in
// landscape on one page's width and the other in portrait. (Calc's SpreadsheetML import
// prints on its default portrait page with neither print titles nor fitting, whatever the
// worksheet's options say, the button's landscape among them: those the test above reads from
// the file.)
TEST_P(CartavoExportTipizzato, LibreOfficePrintsTheAmountsAndTheNamesOnEveryPage) {
    const Motore motore = GetParam();
    ASSERT_TRUE(EsportaImporti(motore, kImporti, "stretto_xml.xml"));
    ASSERT_TRUE(EsportaImporti(motore, kImporti, "stretto_xlsx.xlsx"));
    ASSERT_TRUE(EsportaImporti(motore, kImportiLarghi, "largo_xml.xml"));
    ASSERT_TRUE(EsportaImporti(motore, kImportiLarghi, "largo_xlsx.xlsx"));
    ASSERT_TRUE(Comando("LC_ALL=C.UTF-8 LANG=C.UTF-8 " + Soffice() +
                        " --convert-to pdf --outdir pdf stretto_xml.xml stretto_xlsx.xlsx "
                        "largo_xml.xml largo_xlsx.xlsx"));
    const std::vector<std::string> nomi = {"ID",    "INTERO", "IMPORTO", "PESO",
                                           "MISURA", "GIORNO", "NOTA"};
    const std::vector<std::string> nomiLarghi = {"ID", "IMPORTO", "NOTA_DEL_CLIENTE_PER_LA_CONSEGNA",
                                                 "ALTRA_NOTA_DEL_CLIENTE_SULLA_FATTURA"};
    for (const char* formato : {"xml", "xlsx"}) {
        SCOPED_TRACE(formato);
        const std::string stretto = std::string("pdf/stretto_") + formato + ".pdf";
        const std::string largo = std::string("pdf/largo_") + formato + ".pdf";
        const std::string prima = TestoPdf(stretto, 1, 1);
        EXPECT_NE(std::string::npos, prima.find("2,500.50")) << prima;
        EXPECT_NE(std::string::npos, prima.find("1,234,567.89")) << prima;
        // The integers without a separator: row 2's INTERO is 2000.
        EXPECT_NE(std::string::npos, prima.find(" 2000 ")) << prima;
        EXPECT_EQ(std::string::npos, prima.find("2,000")) << prima;
        EXPECT_TRUE(HaRiga(prima, nomi)) << prima;

        if (std::string(formato) == "xlsx") {
            const auto [larghezza, altezza] = PaginaPdf(stretto);
            EXPECT_LT(larghezza, altezza) << "portrait";
            const auto [larghezzaLargo, altezzaLargo] = PaginaPdf(largo);
            EXPECT_GT(larghezzaLargo, altezzaLargo) << "landscape";
            const std::string seconda = TestoPdf(stretto, 2, 2);
            EXPECT_EQ(nomi, PrimaRigaSottoIntestazione(seconda)) << seconda;
            // One page wide: every column name on the first page.
            EXPECT_EQ(nomiLarghi, PrimaRigaSottoIntestazione(TestoPdf(largo, 1, 1)));
            EXPECT_EQ(nomiLarghi, PrimaRigaSottoIntestazione(TestoPdf(largo, 2, 2)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Riga, CartavoExportTipizzato,
                         ::testing::Values(Motore::Sqlite, Motore::Postgres, Motore::MariaDb),
                         [](const ::testing::TestParamInfo<Motore>& info) {
                             return std::string(NomeMotore(info.param));
                         });

// ---------------------------------------------------------------------------------------------
// MariaDB's own types (the MARIA table of tests/fixtures/mariadb/tipi.sql): what each value
// becomes in the workbook without --typed and with it, in both formats. Nothing of a value is
// lost: what a cell cannot hold stays the driver's text.

struct CasoMaria {
    const char* cosa;
    std::size_t ord;      // the row, by ORD (1 to 3)
    std::size_t colonna;  // from 0
    char tipo;            // without --typed: 'N' Number, 'S' String, '0' NULL
    const char* dati;
    char tipoTipizzato;   // with --typed: 'N', 'D' DateTime, 'S', '0'
    const char* datiTipizzati;
};

enum {
    M_ORD, SENZA_SEGNO, DECIMALE, MICRO, DURATA, ANNO, BIT1, VERO, M_GIORNO, MOMENTO, TESTO, BYTE
};

const CasoMaria kMaria[] = {
    {"BIGINT UNSIGNED 2^64 - 1", 1, SENZA_SEGNO, 'S', "18446744073709551615", 'S',
     "18446744073709551615"},
    {"BIGINT UNSIGNED 2^63", 2, SENZA_SEGNO, 'S', "9223372036854775808", 'S',
     "9223372036854775808"},
    {"BIGINT UNSIGNED small", 3, SENZA_SEGNO, 'S', "42", 'N', "42"},
    {"DECIMAL(65,30) of 65 digits", 1, DECIMALE, 'S',
     "12345678901234567890123456789012345.123456789012345678901234567890", 'S',
     "12345678901234567890123456789012345.123456789012345678901234567890"},
    {"DECIMAL(65,30) of one significant digit", 2, DECIMALE, 'S',
     "-0.000000000000000000000000000001", 'N', "-0.000000000000000000000000000001"},
    {"DECIMAL(65,30) one half", 3, DECIMALE, 'S', "0.500000000000000000000000000000", 'N',
     "0.500000000000000000000000000000"},
    {"DATETIME(6) with microseconds", 1, MICRO, 'S', "2024-02-29 23:59:59.123456", 'S',
     "2024-02-29 23:59:59.123456"},
    {"DATETIME(6) with zeros", 2, MICRO, 'S', "2024-01-02 03:04:05.000000", 'D',
     "2024-01-02T03:04:05.000"},
    {"DATETIME(6) before 1900", 3, MICRO, 'S', "1000-01-01 00:00:00.000000", 'S',
     "1000-01-01 00:00:00.000000"},
    {"TIME beyond a day", 1, DURATA, 'S', "838:59:59.000000", 'S', "838:59:59.000000"},
    {"TIME negative", 2, DURATA, 'S', "-00:00:01.500000", 'S', "-00:00:01.500000"},
    {"TIME of 24 hours", 3, DURATA, 'S', "24:00:00.000000", 'S', "24:00:00.000000"},
    {"YEAR", 1, ANNO, 'N', "2024", 'N', "2024"},
    {"YEAR zero", 3, ANNO, 'N', "0000", 'N', "0000"},
    {"BIT(1) one", 1, BIT1, 'N', "1", 'N', "1"},
    {"BIT(1) zero", 2, BIT1, 'N', "0", 'N', "0"},
    {"BIT(1) NULL", 3, BIT1, '0', "", '0', ""},
    {"TINYINT(1) true", 1, VERO, 'N', "1", 'N', "1"},
    {"TINYINT(1) false", 2, VERO, 'N', "0", 'N', "0"},
    {"TINYINT(1) other", 3, VERO, 'N', "-1", 'N', "-1"},
    {"DATE zero", 1, M_GIORNO, 'S', "0000-00-00", 'S', "0000-00-00"},
    {"DATE of month zero", 2, M_GIORNO, 'S', "2024-00-10", 'S', "2024-00-10"},
    {"DATE", 3, M_GIORNO, 'S', "2024-06-01", 'D', "2024-06-01T00:00:00.000"},
    {"DATETIME zero", 1, MOMENTO, 'S', "0000-00-00 00:00:00", 'S', "0000-00-00 00:00:00"},
    {"DATETIME of day zero", 2, MOMENTO, 'S', "2024-01-00 10:00:00", 'S', "2024-01-00 10:00:00"},
    {"DATETIME", 3, MOMENTO, 'S', "2024-06-01 12:30:00", 'D', "2024-06-01T12:30:00.000"},
    {"four-byte UTF-8 in a text", 1, TESTO, 'S', "emoji \xF0\x9F\x98\x80 ok", 'S',
     "emoji \xF0\x9F\x98\x80 ok"},
    {"four-byte UTF-8 alone", 2, TESTO, 'S', "\xF0\x9D\x84\x9E", 'S', "\xF0\x9D\x84\x9E"},
    // Bytes as hexadecimal text, the zero byte first.
    {"VARBINARY", 1, BYTE, 'S', "00FF41", 'S', "00FF41"},
    {"VARBINARY NULL", 3, BYTE, '0', "", '0', ""},
};

TEST(CartavoExportTipizzatoMariaDb, EachTypeKeepsItsValueInEveryFormat) {
    ASSERT_TRUE(ServiziDiProva(Motore::MariaDb));
    CartellaDiLavoro cartella;
    const std::string sql = "SELECT * FROM \"MARIA\" ORDER BY \"ORD\"";
    for (const auto& [file, altri] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"piatto.xml", {}},
             {"tipizzato.xml", {"--typed"}},
             {"tipizzato.xlsx", {"--typed", "--format", "xlsx"}}}) {
        std::vector<std::string> argomenti{"--sql", sql, "--output", file};
        argomenti.insert(argomenti.end(), altri.begin(), altri.end());
        const Esito esito = Esporta(Motore::MariaDb, "tipi", argomenti);
        ASSERT_EQ(esito.stato, 0) << file << ": " << esito.errori;
    }
    const CartellaLetta piatto = LeggeCartella("piatto.xml");
    const CartellaLetta tipizzato = LeggeCartella("tipizzato.xml");
    ASSERT_TRUE(piatto.benFormata) << piatto.errore;
    ASSERT_TRUE(tipizzato.benFormata) << tipizzato.errore;
    const xlsxtest::Cartella xlsx = xlsxtest::LeggeCartella("tipizzato.xlsx");
    ASSERT_TRUE(xlsx.letta);
    const auto& celle = xlsx.fogli.at(0).celle;
    const std::map<char, std::string> tipiXml = {
        {'N', "Number"}, {'D', "DateTime"}, {'S', "String"}, {'0', "String"}};

    for (const CasoMaria& caso : kMaria) {
        SCOPED_TRACE(caso.cosa);
        const std::size_t riga = 2 + caso.ord;
        ASSERT_EQ(piatto.fogli.at(0).righe.at(riga).at(M_ORD), std::to_string(caso.ord));
        EXPECT_EQ(piatto.fogli.at(0).tipi[riga][caso.colonna], tipiXml.at(caso.tipo));
        EXPECT_EQ(piatto.fogli.at(0).righe[riga][caso.colonna], caso.dati);
        EXPECT_EQ(tipizzato.fogli.at(0).tipi[riga][caso.colonna],
                  tipiXml.at(caso.tipoTipizzato));
        EXPECT_EQ(tipizzato.fogli.at(0).righe[riga][caso.colonna], caso.datiTipizzati);

        const std::string riferimento =
            std::string(1, static_cast<char>('A' + caso.colonna)) + std::to_string(riga + 1);
        if (caso.tipoTipizzato == '0') {
            EXPECT_EQ(celle.count(riferimento), 0u);
            continue;
        }
        ASSERT_EQ(celle.count(riferimento), 1u) << riferimento;
        const xlsxtest::Cella& cella = celle.at(riferimento);
        if (caso.tipoTipizzato == 'S') {
            EXPECT_EQ(cella.tipo, xlsxtest::Cella::Testo);
            EXPECT_EQ(cella.testo, caso.datiTipizzati);
            continue;
        }
        EXPECT_EQ(cella.tipo, xlsxtest::Cella::Numero);
        const double atteso = caso.tipoTipizzato == 'N' ? std::stod(caso.datiTipizzati)
                                                        : Seriale(caso.datiTipizzati);
        EXPECT_NEAR(std::stod(cella.testo), atteso, std::fabs(atteso) * 1e-15 + 1e-9);
    }
}

// ---------------------------------------------------------------------------------------------
// Widths from the first 1000 rows; the workbook without --typed

// A result of n rows whose TESTO is "riga N", but a long one in row lunga.
std::string ConRigaLunga(int n, int lunga) {
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(n) + ") SELECT i AS \"N\", CASE WHEN i = " + std::to_string(lunga) +
           " THEN '" + std::string(60, 'x') + "' ELSE 'riga ' || i END AS \"TESTO\" FROM n";
}

TEST(CartavoExportTipizzatoSqlite, TheWidthsComeFromTheFirstThousandRows) {
    ASSERT_TRUE(ServiziDiProva(Motore::Sqlite));
    CartellaDiLavoro cartella;
    struct Caso {
        const char* file;
        int righe;
        int lunga;  // the row of the long text
    };
    const Caso casi[] = {
        {"mille.xml", 1000, 0},           // no long text
        {"dopo.xml", 1001, 1001},         // after the rows measured
        {"ultima.xml", 1000, 1000},       // the last row measured
    };
    std::map<std::string, std::vector<std::string>> larghezze;
    for (const Caso& caso : casi) {
        const Esito esito = Esporta(Motore::Sqlite, "export",
                                    {"--sql", ConRigaLunga(caso.righe, caso.lunga), "--output",
                                     caso.file, "--typed"});
        ASSERT_EQ(esito.stato, 0) << esito.errori;
        const CartellaLetta letta = LeggeCartella(caso.file);
        ASSERT_TRUE(letta.benFormata) << letta.errore;
        // Every row is written, the held-back ones first and in order.
        const FoglioLetto& foglio = letta.fogli.at(0);
        ASSERT_EQ(foglio.righe.size(), 3u + static_cast<std::size_t>(caso.righe));
        for (int r = 1; r <= caso.righe; ++r) {
            ASSERT_EQ(foglio.righe[2 + static_cast<std::size_t>(r)][0], std::to_string(r));
        }
        larghezze[caso.file] = foglio.larghezze;
    }
    EXPECT_EQ(larghezze["dopo.xml"], larghezze["mille.xml"]);
    EXPECT_EQ(larghezze["ultima.xml"][0], larghezze["mille.xml"][0]);
    EXPECT_GT(std::stod(larghezze["ultima.xml"][1]), std::stod(larghezze["mille.xml"][1]));
}

// Without --typed the workbook is the one written before the option existed, byte for byte
// (apart from its creation time), from both databases; the .xlsx one has no view or widths.
TEST(CartavoExportSenzaTipi, TheWorkbookIsTheOneWrittenBeforeTheOption) {
    CartellaDiLavoro cartella;
    for (const Motore motore : {Motore::Sqlite, Motore::Postgres, Motore::MariaDb}) {
        SCOPED_TRACE(NomeMotore(motore));
        ASSERT_TRUE(ServiziDiProva(motore));
        const std::string nome = std::string("tipi_") + NomeMotore(motore);
        Esito esito = Esporta(motore, "tipi", {"--sql", kTipi, "--output", nome + ".xml"});
        ASSERT_EQ(esito.stato, 0) << esito.errori;
        EXPECT_EQ(xlstest::MaskCreated(LeggiFile(nome + ".xml")),
                  xlstest::MaskCreated(LeggiFile(std::string(CARTAVO_CLI_TESTS) + "/" + nome +
                                                 ".xml")));

        esito = Esporta(motore, "tipi",
                        {"--sql", kTipi, "--output", nome + ".xlsx", "--format", "xlsx"});
        ASSERT_EQ(esito.stato, 0) << esito.errori;
        const xlsxtest::Cartella xlsx = xlsxtest::LeggeCartella(nome + ".xlsx");
        ASSERT_TRUE(xlsx.letta);
        const xlsxtest::Foglio& foglio = xlsx.fogli.at(0);
        EXPECT_TRUE(foglio.riquadro.empty());
        EXPECT_EQ(foglio.filtro, "");
        EXPECT_TRUE(foglio.larghezze.empty());
        // Dates stay text.
        EXPECT_EQ(foglio.celle.at("F4").tipo, xlsxtest::Cella::Testo);
    }
}

}  // namespace
