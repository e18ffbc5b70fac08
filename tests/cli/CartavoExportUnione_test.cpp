// cartavo-export building on a workbook or replacing one: one run at a time per output name,
// a source changed or of another encoding or no regular file, worksheet names compared as
// readers compare them, permissions kept, and the temporary files of killed runs cleaned.
#include "LeggeCartella.h"
#include "Processo.h"
#include "SorgentiProva.h"
#include "TestSupport.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace clitest;
using namespace risultatitest;
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

std::vector<std::string> SuSqlite(const std::vector<std::string>& argomenti) {
    return Piu({"--dsn", NomeSorgente(Motore::Sqlite, "export")}, argomenti);
}

// A result of n rows, made as they are read.
std::string Numeri(int64_t n) {
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(n) + ") SELECT i AS \"N\", 'riga ' || i AS \"TESTO\" FROM n";
}

// Whether a file of the folder has a name that starts with inizio.
bool CiSonoFile(const std::string& inizio) {
    for (const auto& voce : fs::directory_iterator(".")) {
        if (voce.path().filename().string().rfind(inizio, 0) == 0) return true;
    }
    return false;
}

// Whether a temporary file of the output (not its lock file) is in the folder.
bool CiETemporaneo(const std::string& output) {
    for (const auto& voce : fs::directory_iterator(".")) {
        const std::string nome = voce.path().filename().string();
        if (nome.rfind("." + output + ".", 0) == 0 && nome != "." + output + ".lock") {
            return true;
        }
    }
    return false;
}

// Waits, at most a minute, until the condition holds.
bool Attende(const std::function<bool()>& condizione) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < limite) {
        if (condizione()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condizione();
}

// Whether the process has ended (a zombie, not yet waited for).
bool Finito(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string testo((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t chiusa = testo.rfind(')');
    return chiusa == std::string::npos || testo.substr(chiusa + 2, 1) == "Z";
}

mode_t Permessi(const std::string& file) {
    struct stat stato {};
    EXPECT_EQ(::stat(file.c_str(), &stato), 0) << file;
    return stato.st_mode & 07777;
}

class CartavoExportUnione : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ServiziDiProva(Motore::Sqlite)); }
    CartellaDiLavoro cartella_;
};

// Two refreshes of one workbook started together: the second waits for the first (and says
// so), and both worksheets are there at the end.
TEST_F(CartavoExportUnione, TwoRefreshesOfOneWorkbookKeepBothWorksheets) {
    Esito esito = Esegue(SuSqlite({"--sql", Numeri(2), "--output", "vendite.xml", "--sheet",
                                   "Base"}));
    ASSERT_EQ(esito.stato, 0) << esito.errori;

    Processo primo(SuSqlite({"--sql", Numeri(60000), "--into", "vendite.xml", "--sheet",
                             "Ordini", "--quiet"}));
    // The first holds the name.
    ASSERT_TRUE(Attende([] { return CiSonoFile(".vendite.xml.lock"); }));
    Processo secondo(SuSqlite({"--sql", Numeri(3), "--into", "vendite.xml", "--sheet",
                               "Clienti", "--quiet"}));
    ASSERT_TRUE(secondo.AttendeChe([](const std::string& errori) {
        return errori.find("attendo") != std::string::npos;
    }));
    const Esito primoEsito = primo.Attende();
    const Esito secondoEsito = secondo.Attende();
    EXPECT_EQ(primoEsito.stato, 0) << primoEsito.errori;
    EXPECT_EQ(secondoEsito.stato, 0) << secondoEsito.errori;
    EXPECT_THAT(secondoEsito.errori,
                HasSubstr("il file 'vendite.xml' e' in uso da un'altra esportazione: attendo"));

    const CartellaLetta letta = LeggeCartella("vendite.xml");
    ASSERT_TRUE(letta.benFormata) << letta.errore;
    EXPECT_THAT(letta.NomiFogli(), ElementsAre("Base", "Ordini", "Clienti"));
    EXPECT_FALSE(CiSonoFile(".vendite.xml"));  // no lock file, no temporary file left
}

// With --no-wait a run that finds the name held fails at once with its own status, and leaves
// the file to the run that holds it.
TEST_F(CartavoExportUnione, NoWaitFailsAtOnceWhileAnotherRunHoldsTheFile) {
    Scrive("vendite.xml", "il file di prima");
    Processo primo(SuSqlite({"--sql", Numeri(20000000), "--output", "vendite.xml", "--quiet"}));
    ASSERT_TRUE(Attende([] { return CiSonoFile(".vendite.xml.lock"); }));

    // (An .xlsx output under that name is refused before: the format follows the name.)
    for (const std::vector<std::string>& modo :
         {std::vector<std::string>{"--output", "vendite.xml"},
          std::vector<std::string>{"--into", "vendite.xml"}}) {
        SCOPED_TRACE(modo[0]);
        const Esito esito = Esegue(SuSqlite(Piu({"--sql", Numeri(2), "--no-wait"}, modo)));
        EXPECT_EQ(esito.stato, 6) << esito.errori;
        EXPECT_EQ(esito.errori,
                  "cartavo-export: il file 'vendite.xml' e' in uso da un'altra esportazione: "
                  "nessun file scritto\n");
        EXPECT_EQ(esito.uscita, "");
    }
    EXPECT_EQ(LeggiFile("vendite.xml"), "il file di prima");
    ASSERT_EQ(::kill(primo.pid(), SIGTERM), 0);
    EXPECT_EQ(primo.Attende().stato, 128 + SIGTERM);
    EXPECT_EQ(LeggiFile("vendite.xml"), "il file di prima");
}

// A source rewritten while the export runs: the run fails as a file not written, and the
// output is not touched.
TEST_F(CartavoExportUnione, ASourceRewrittenDuringTheRunFails) {
    Esito esito = Esegue(SuSqlite({"--sql", Numeri(2), "--output", "fonte.xml", "--sheet",
                                   "Vecchio"}));
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    esito = Esegue(SuSqlite({"--sql", Numeri(5), "--output", "altra.xml", "--sheet", "Altro"}));
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    Scrive("uscita.xml", "il file di prima");

    Processo processo(SuSqlite({"--sql", Numeri(300000), "--into", "fonte.xml", "--output",
                                "uscita.xml", "--quiet"}));
    // The writer's file appears once the source is open and read.
    ASSERT_TRUE(Attende([] { return CiETemporaneo("uscita.xml"); }));
    ASSERT_EQ(::kill(processo.pid(), SIGSTOP), 0);
    ASSERT_EQ(LeggiFile("uscita.xml"), "il file di prima") << "the run ended too soon";
    Scrive("fonte.xml", LeggiFile("altra.xml"));  // as cat altra.xml > fonte.xml
    ASSERT_EQ(::kill(processo.pid(), SIGCONT), 0);
    esito = processo.Attende();

    EXPECT_EQ(esito.stato, 5) << esito.errori;
    EXPECT_THAT(esito.errori, HasSubstr("modificato durante l'esportazione"));
    EXPECT_EQ(LeggiFile("uscita.xml"), "il file di prima");
}

// A FIFO given to --into is refused at once: the run never waits in its opening.
TEST_F(CartavoExportUnione, AFifoAsTheSourceIsRefusedWithoutWaiting) {
    ASSERT_EQ(::mkfifo("tubo.xml", 0600), 0);
    Processo processo(SuSqlite({"--sql", Numeri(2), "--into", "tubo.xml", "--output",
                                "uscita.xml"}));
    const bool finito = Attende([&processo] { return Finito(processo.pid()); });
    if (!finito) {
        // Let it go: a writer end opened and closed ends its wait.
        const int sblocca = ::open("tubo.xml", O_RDWR | O_NONBLOCK);
        if (sblocca >= 0) ::close(sblocca);
    }
    const Esito esito = processo.Attende();
    ASSERT_TRUE(finito) << "the run waits on the FIFO";
    EXPECT_EQ(esito.stato, 5) << esito.errori;
    EXPECT_THAT(esito.errori, HasSubstr("'tubo.xml': non e' un file regolare"));
    EXPECT_FALSE(fs::exists("uscita.xml"));
}

// The source's worksheets that readers take for the export's (in another case, by their first
// 31 characters, with references, wherever they stand, by their namespaced name) are replaced,
// not doubled.
TEST_F(CartavoExportUnione, WorksheetsAreReplacedAsReadersCompareTheirNames) {
    const std::string testa =
        "<?xml version=\"1.0\"?>\n"
        "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\""
        " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n";
    const std::string stili = " <Styles>\n  <Style ss:ID=\"Default\"/>\n </Styles>\n";
    const auto foglio = [](const std::string& attributi) {
        return " <Worksheet " + attributi + ">\n  <Table><Row><Cell><Data ss:Type=\"String\">"
               "vecchio</Data></Cell></Row></Table>\n </Worksheet>\n";
    };
    const std::string lungo = "Relazione trimestrale delle vendite";  // 35 characters
    const struct {
        const char* etichetta;
        std::string sorgente;
        std::string sheet;
        std::vector<std::string> fogli;  // at the end, in order
    } casi[] = {
        {"another case", testa + stili + foglio("ss:Name=\"QUERY\"") + foglio("ss:Name=\"Altro\"") +
                             "</Workbook>\n",
         "Query", {"Query", "Altro"}},  // the replaced worksheet keeps its place
        {"ISO 8859-1 letters in another case",
         testa + stili + foglio("ss:Name=\"CITT\xC3\x80\"") + "</Workbook>\n",
         "Citt\xC3\xA0", {"Citt\xC3\xA0"}},
        {"a reference", testa + stili + foglio("ss:Name=\"Q&#117;ery\"") + "</Workbook>\n",
         "Query", {"Query"}},
        {"a longer name read as its first 31 characters",
         testa + stili + foglio("ss:Name=\"" + lungo + "\"") + "</Workbook>\n",
         lungo.substr(0, 31), {lungo.substr(0, 31)}},
        {"before the styles",
         testa + foglio("ss:Name=\"Query\"") + foglio("ss:Name=\"Altro\"") + stili +
             "</Workbook>\n",
         "Query", {"Altro", "Query"}},
        {"a bare Name beside ss:Name",
         testa + stili + foglio("Name=\"Query\" ss:Name=\"Altro\"") +
             foglio("ss:Name=\"Query\" Name=\"Altro\"") + "</Workbook>\n",
         "Query", {"Altro", "Query"}},
    };
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.etichetta);
        Scrive("fonte.xml", caso.sorgente);
        const Esito esito =
            Esegue(SuSqlite({"--sql", Numeri(1), "--into", "fonte.xml", "--sheet", caso.sheet}));
        EXPECT_EQ(esito.stato, 0) << esito.errori;
        const CartellaLetta letta = LeggeCartella("fonte.xml");
        ASSERT_TRUE(letta.benFormata) << letta.errore;
        EXPECT_EQ(letta.NomiFogli(), caso.fogli);
    }
}

// A file the export replaces keeps its permissions, whatever the path; a new file has those
// the umask leaves.
TEST_F(CartavoExportUnione, AReplacedFileKeepsItsPermissions) {
    const mode_t maschera = ::umask(022);
    Esito esito = Esegue(SuSqlite({"--sql", Numeri(2), "--output", "privato.xml"}));
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    EXPECT_EQ(Permessi("privato.xml"), mode_t(0644));
    const struct {
        const char* etichetta;
        std::vector<std::string> argomenti;
        std::string file;
    } casi[] = {
        {"--output over it", {"--output", "privato.xml"}, "privato.xml"},
        {"--into in place", {"--into", "privato.xml", "--sheet", "Altro"}, "privato.xml"},
        {"--into over another output", {"--into", "privato.xml", "--output", "copia.xml"},
         "copia.xml"},
        {"xlsx over it", {"--output", "privato.xlsx", "--format", "xlsx"}, "privato.xlsx"},
    };
    Scrive("copia.xml", "");
    Scrive("privato.xlsx", "");
    for (const auto& caso : casi) {
        SCOPED_TRACE(caso.etichetta);
        for (const mode_t permessi : {mode_t(0600), mode_t(0640)}) {
            ASSERT_EQ(::chmod(caso.file.c_str(), permessi), 0);
            esito = Esegue(SuSqlite(Piu({"--sql", Numeri(2)}, caso.argomenti)));
            EXPECT_EQ(esito.stato, 0) << esito.errori;
            EXPECT_EQ(Permessi(caso.file), permessi);
        }
    }
    ::umask(maschera);
}

// Temporary files that a killed run left beside the output go at the next run over it; one
// another running export holds stays.
TEST_F(CartavoExportUnione, LeftOverTemporaryFilesAreRemovedByTheNextRun) {
    Scrive(".vendite.xml.k3j9x0qa", "resti di un'esportazione uccisa");
    Scrive(".vendite.xml.Ab12Zq", "resti di un'altra");
    Scrive(".altro.xml.k3j9x0qa", "di un altro file");
    Scrive(".vendite.xml.tenutoxy", "in uso");
    const int tenuto = ::open(".vendite.xml.tenutoxy", O_RDONLY);
    ASSERT_GE(tenuto, 0);
    ASSERT_EQ(::flock(tenuto, LOCK_EX), 0);

    const Esito esito = Esegue(SuSqlite({"--sql", Numeri(2), "--output", "vendite.xml"}));
    ::close(tenuto);
    EXPECT_EQ(esito.stato, 0) << esito.errori;
    std::vector<std::string> nomi;
    for (const auto& voce : fs::directory_iterator(".")) {
        nomi.push_back(voce.path().filename().string());
    }
    EXPECT_THAT(nomi, UnorderedElementsAre("vendite.xml", ".altro.xml.k3j9x0qa",
                                           ".vendite.xml.tenutoxy"));
}

// A killed run leaves its temporary file; the next run over the output removes it.
TEST_F(CartavoExportUnione, TheTemporaryFileOfAKilledRunIsRemovedByTheNextRun) {
    Processo processo(SuSqlite({"--sql", Numeri(20000000), "--output", "vendite.xml",
                                "--quiet"}));
    ASSERT_TRUE(Attende([] { return CiETemporaneo("vendite.xml"); }));
    ASSERT_EQ(::kill(processo.pid(), SIGKILL), 0);
    processo.Attende();
    ASSERT_TRUE(CiETemporaneo("vendite.xml"));

    const Esito esito = Esegue(SuSqlite({"--sql", Numeri(2), "--output", "vendite.xml"}));
    EXPECT_EQ(esito.stato, 0) << esito.errori;
    std::vector<std::string> nomi;
    for (const auto& voce : fs::directory_iterator(".")) {
        nomi.push_back(voce.path().filename().string());
    }
    EXPECT_THAT(nomi, ElementsAre("vendite.xml"));
}

}  // namespace
