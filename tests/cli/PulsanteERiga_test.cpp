// The "Esporta" button and cartavo-export --table write the same workbook: in the real main
// window (under a display), every table of the export data source is chosen with a double
// click and exported with the button, then exported by the program into another folder; the
// two files are equal byte for byte but for the creation time, and the notice of values cut is
// the same.
#include "FinestraPrincipale.h"
#include "Processo.h"
#include "TestSupport.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace clitest;
using namespace finestretest;
namespace fs = std::filesystem;

class PulsanteERiga : public FinestraPrincipale, public ::testing::WithParamInterface<Motore> {};

TEST_P(PulsanteERiga, TheTablesWorkbookIsTheButtonsByteForByte) {
    const Motore motore = GetParam();
    ASSERT_NO_FATAL_FAILURE(ConnettiA(motore, "export"));
    const std::vector<wxString> tabelle = Tabelle();
    ASSERT_GE(tabelle.size(), 6u);
    fs::create_directory("riga");

    for (const wxString& nome : tabelle) {
        const std::string tabella = nome.utf8_string();
        SCOPED_TRACE(tabella);
        ASSERT_NO_FATAL_FAILURE(DoppioClick(nome));
        Registratore registratore;
        Premi(ID_BUTTON_ESPORTA);

        // The final message, after the notice of values cut when there were any.
        const std::vector<Messaggio> messaggi = Messaggi(registratore);
        ASSERT_GE(messaggi.size(), 1u);
        ASSERT_LE(messaggi.size(), 2u);
        const std::string messaggio = messaggi.back().testo.utf8_string();
        const std::string avviso = messaggi.size() == 2 ? messaggi[0].testo.utf8_string() : "";
        const std::string prima = "Sono state esportate in formato Excel ";
        const std::string dopo = " righe";
        ASSERT_THAT(messaggio, ::testing::StartsWith(prima));
        ASSERT_THAT(messaggio, ::testing::EndsWith(dopo));
        const std::string righe =
            messaggio.substr(prima.size(), messaggio.size() - prima.size() - dopo.size());

        std::vector<std::string> argomenti{"--dsn", NomeSorgente(motore, "export"), "--table",
                                           tabella};
        if (ConAccesso(motore)) {
            argomenti.insert(argomenti.end(), {"--user", UtenteDiProva(motore)});
        }
        const Esito esito =
            Esegue(argomenti, {{"CARTAVO_PASSWORD", PasswordDiProva(motore)}}, "", "riga");
        ASSERT_EQ(esito.stato, 0) << esito.errori;
        EXPECT_THAT(esito.uscita, ::testing::StartsWith("Esportat"));
        EXPECT_THAT(esito.uscita, ::testing::HasSubstr(" " + righe + " rig"));
        EXPECT_EQ(esito.errori, avviso.empty() ? "" : "cartavo-export: " + avviso + "\n");

        const std::string file = tabella + ".xml";
        const std::string pulsante = LeggiFile(file);
        ASSERT_FALSE(pulsante.empty());
        EXPECT_EQ(xlstest::MaskCreated(LeggiFile(fs::path("riga") / file)),
                  xlstest::MaskCreated(pulsante));
    }
}

// --list-tables lists the tables as the window's list shows them, in its order.
TEST_P(PulsanteERiga, ListTablesListsInTheWindowsOrder) {
    const Motore motore = GetParam();
    ASSERT_NO_FATAL_FAILURE(ConnettiA(motore, "export"));
    std::string finestra;
    for (const wxString& nome : Tabelle()) finestra += nome.utf8_string() + "\n";
    ASSERT_FALSE(finestra.empty());

    std::vector<std::string> argomenti{"--dsn", NomeSorgente(motore, "export"), "--list-tables"};
    if (!UtenteDiProva(motore).empty()) {
        argomenti.insert(argomenti.end(), {"--user", UtenteDiProva(motore)});
    }
    const Esito esito = Esegue(argomenti, {{"CARTAVO_PASSWORD", PasswordDiProva(motore)}});
    ASSERT_EQ(esito.stato, 0) << esito.errori;
    EXPECT_EQ(esito.uscita, finestra);
}

INSTANTIATE_TEST_SUITE_P(Riga, PulsanteERiga,
                         ::testing::Values(Motore::Sqlite, Motore::Postgres, Motore::MariaDb),
                         [](const ::testing::TestParamInfo<Motore>& info) {
                             return std::string(NomeMotore(info.param));
                         });

}  // namespace
