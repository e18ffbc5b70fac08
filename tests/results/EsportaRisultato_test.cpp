// The export core with the options the button does not use: worksheets split by size, limits,
// progress, stopping, reading failures with and without a workbook, and building on a workbook
// that holds the worksheets of an earlier export.
#include "EsportaRisultato.h"

#include "LeggeCartella.h"
#include "SorgentiProva.h"
#include "TestSupport.h"
#include "xlsExcel.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace risultatitest;
using clitest::CartellaLetta;
using clitest::LeggeCartella;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
namespace fs = std::filesystem;

// The stream is a temporary, closed at the end of the statement, so the text is in the file when
// the function returns. An existing file is overwritten, and binary mode keeps line ends as given.
void Scrive(const fs::path& file, const std::string& testo) {
    std::ofstream(file, std::ios::binary) << testo;
}

// ---------------------------------------------------------------------------------------------
// Worksheet names

TEST(NomeFoglio, ContinuationsKeepTheirNumberWithinThirtyOneBytes) {
    struct Caso {
        std::string foglio;
        int32_t numero;
        std::string nome;
    };
    // The suffix is paid for out of the 31 bytes: " (2)" takes 4 and leaves 27 for the name, "
    // (10)" takes 5 and leaves 26. With 26 letters before "à", byte 27 would be only its first
    // half, so the whole character goes and the name ends at 30 bytes; with 25 letters it fits
    // exactly.
    const std::string trentuno(31, 'x');
    const Caso casi[] = {
        {"Query", 1, "Query"},
        {"Query", 2, "Query (2)"},
        {"Query", 1234, "Query (1234)"},
        {trentuno, 1, trentuno},
        {trentuno, 2, std::string(27, 'x') + " (2)"},
        {trentuno, 10, std::string(26, 'x') + " (10)"},
        // The cut falls between characters: "à" is two bytes.
        {std::string(26, 'x') + "\xC3\xA0" + "yyy", 2, std::string(26, 'x') + " (2)"},
        {std::string(25, 'x') + "\xC3\xA0" + "yyy", 2, std::string(25, 'x') + "\xC3\xA0 (2)"},
    };
    for (const Caso& caso : casi) {
        EXPECT_EQ(NomeFoglio(caso.foglio, caso.numero), caso.nome) << caso.foglio;
        // size() counts bytes, not characters, so the accented names are held to the same limit.
        EXPECT_LE(NomeFoglio(caso.foglio, caso.numero).size(), 31u);
    }
}

// ---------------------------------------------------------------------------------------------
// Whole exports on SQLite

// The numbers 1 to n, none for 0.
std::string Numeri(int n) {
    // The recursion yields its first row, 1, whatever n is, so the outer WHERE is what empties the
    // result for 0. For 3 the inner condition stops after adding 3, and both conditions agree.
    const std::string fino = std::to_string(n);
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + fino +
           ") SELECT i AS \"N\" FROM n WHERE i <= " + fino;
}

// Runs each test on a new SQLite connection with a directory object of its own. The connection is
// opened in SetUp, where a failed ASSERT keeps the test body from running. Members are destroyed
// in reverse order, so the column array and the connection go before cartella_; keep that order
// when adding fields.
class Nucleo : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ServiziDiProva(Motore::Sqlite));
        connessione_ = std::make_unique<Connessione>(Motore::Sqlite, "export");
        ASSERT_NE(connessione_->db(), nullptr);
    }

    // The options come by value, so the defaults filled in here do not reach the caller's copy.
    // The tests count on both defaults: they read back "N.xml", and the title "N" becomes the
    // first row "Esportazione di: N".
    RisultatoEsportazione Esporta(const std::string& sql, OpzioniEsportazione opzioni) {
        if (opzioni.file.empty()) opzioni.file = "N.xml";
        if (opzioni.titolo.empty()) opzioni.titolo = "N";
        return EsportaRisultato(*connessione_->db(), sql, opzioni, colonne_);
    }

    CartellaDiLavoro cartella_;
    std::unique_ptr<Connessione> connessione_;
    std::unique_ptr<wxDbColInf[]> colonne_;
};

TEST_F(Nucleo, AFullWorksheetGoesOnInANewOneThatStartsAgainWithTitleAndColumnNames) {
    struct Caso {
        int righe;
        int64_t righePerFoglio;
        int64_t massimo;
        std::vector<int> perFoglio;  // result rows in each worksheet
        bool limite;
        bool oltre = false;  // a row after the limit was left out
    };
    // righePerFoglio includes the three rows that open each worksheet (title, blank, column
    // names): 13 leaves room for 10 result rows, 4 for just one. A massimo of 0 sets no limit.
    // With 100 rows and a limit of 25 the worksheets get 10, 10 and 5.
    const Caso casi[] = {
        {0, 65536, 0, {0}, false},
        {10, 13, 0, {10}, false},  // exactly full: no empty worksheet after it
        {11, 13, 0, {10, 1}, false},
        {6, 4, 0, {1, 1, 1, 1, 1, 1}, false},
        {100, 13, 25, {10, 10, 5}, true, true},
        {26, 13, 25, {10, 10, 5}, true, true},
        {25, 13, 25, {10, 10, 5}, true, false},  // the limit on the last row: none left out
        {24, 13, 25, {10, 10, 4}, false},
    };
    // Reading ahead must change nothing that can be observed, so both modes run the same cases
    // against the same expectations.
    for (const bool anticipata : {false, true}) {
        for (const Caso& caso : casi) {
            SCOPED_TRACE(::testing::Message() << caso.righe << " rows, " << caso.righePerFoglio
                                              << " a worksheet, limit " << caso.massimo
                                              << (anticipata ? ", read ahead" : ""));
            OpzioniEsportazione opzioni;
            opzioni.letturaAnticipata = anticipata;
            opzioni.righePerFoglio = caso.righePerFoglio;
            opzioni.massimoRighe = caso.massimo;
            int avvisi = 0;
            // Counted rather than flagged, so that a second warning for the same limit would fail
            // the check below.
            opzioni.avvisoLimite = [&avvisi] { ++avvisi; };
            std::vector<AvanzamentoEsportazione> visti;
            opzioni.avanzamento = [&visti](const AvanzamentoEsportazione& a) { visti.push_back(a); };

            const RisultatoEsportazione esito = Esporta(Numeri(caso.righe), opzioni);

            ASSERT_EQ(esito.stato, RisultatoEsportazione::Completata);
            int totale = 0;
            for (int n : caso.perFoglio) totale += n;
            EXPECT_EQ(esito.righe, totale);
            EXPECT_EQ(esito.fogli, static_cast<int32_t>(caso.perFoglio.size()));
            EXPECT_EQ(esito.limiteRaggiunto, caso.limite);
            EXPECT_EQ(esito.righeOltreLimite, caso.oltre);
            EXPECT_EQ(avvisi, caso.limite ? 1 : 0);

            const CartellaLetta letta = LeggeCartella("N.xml");
            ASSERT_TRUE(letta.benFormata) << letta.errore;
            ASSERT_EQ(letta.fogli.size(), caso.perFoglio.size());
            // Runs on across the worksheets, so a row lost or repeated at a break shows. In the
            // case of 11 rows, the first result row of "Query (2)" must be 11.
            int n = 0;
            for (std::size_t f = 0; f < letta.fogli.size(); ++f) {
                const auto& foglio = letta.fogli[f];
                EXPECT_EQ(foglio.nome, NomeFoglio("Query", static_cast<int32_t>(f + 1)));
                // An ASSERT, because the fixed indexes 0 to 2 below need the three opening rows to
                // be there.
                ASSERT_EQ(foglio.righe.size(), 3u + static_cast<std::size_t>(caso.perFoglio[f]));
                EXPECT_THAT(foglio.righe[0], ElementsAre("Esportazione di: N"));
                EXPECT_TRUE(foglio.righe[1].empty());
                EXPECT_THAT(foglio.righe[2], ElementsAre("N"));
                for (std::size_t r = 3; r < foglio.righe.size(); ++r) {
                    ++n;
                    EXPECT_THAT(foglio.righe[r], ElementsAre(std::to_string(n)));
                    // The progress of that row: rows so far, and the worksheet it went into.
                    ASSERT_LE(static_cast<std::size_t>(n), visti.size());
                    EXPECT_EQ(visti[n - 1].righe, n);
                    EXPECT_EQ(visti[n - 1].fogli, static_cast<int32_t>(f + 1));
                    EXPECT_EQ(visti[n - 1].foglio, foglio.nome);
                }
            }
            // Together with the checks in the loop, this means one progress call per row written
            // and no others: none at all for an empty result, and none for the row beyond the
            // limit.
            EXPECT_EQ(visti.size(), static_cast<std::size_t>(totale));
        }
    }
}

// Typed, the first rows are held back to measure the columns: the row after the limit is
// looked at, never held nor written, whether the limit falls within the rows held or after.
TEST_F(Nucleo, TypedTheLimitSaysARowWasLeftOutOnlyWhenThereWasOne) {
    struct Caso {
        int righe;
        int64_t massimo;
        bool oltre;
    };
    // No limit here exceeds its number of rows, so every case reaches it, and the loop can expect
    // limiteRaggiunto and a count equal to massimo throughout. A case with fewer rows than its
    // limit would need expectations of its own.
    const Caso casi[] = {{10, 10, false}, {11, 10, true}, {1000, 1000, false},
                         {1001, 1000, true}, {1300, 1200, true}, {1200, 1200, false}};
    for (const bool anticipata : {false, true}) {
        for (const Caso& caso : casi) {
            SCOPED_TRACE(::testing::Message() << caso.righe << " rows, limit " << caso.massimo
                                              << (anticipata ? ", read ahead" : ""));
            OpzioniEsportazione opzioni;
            opzioni.tipizzate = true;
            opzioni.letturaAnticipata = anticipata;
            opzioni.massimoRighe = caso.massimo;

            const RisultatoEsportazione esito = Esporta(Numeri(caso.righe), opzioni);

            ASSERT_EQ(esito.stato, RisultatoEsportazione::Completata);
            EXPECT_EQ(esito.righe, caso.massimo);
            EXPECT_TRUE(esito.limiteRaggiunto);
            EXPECT_EQ(esito.righeOltreLimite, caso.oltre);
            const CartellaLetta letta = LeggeCartella("N.xml");
            ASSERT_TRUE(letta.benFormata) << letta.errore;
            ASSERT_EQ(letta.fogli.size(), 1u);
            const auto& righe = letta.fogli[0].righe;
            ASSERT_EQ(righe.size(), 3u + static_cast<std::size_t>(caso.massimo));
            // The values count up from 1, so the last one tells where the writing ended: with 11
            // rows and a limit of 10 it must be 10, not 11.
            EXPECT_THAT(righe.back(), ElementsAre(std::to_string(caso.massimo)));
        }
    }
}

TEST_F(Nucleo, AStopRequestEndsTheExportAtTheNextRowWithoutAWorkbook) {
    // An earlier file under the target name: a stopped export must leave its contents as they
    // were, which is compared after each case.
    Scrive("N.xml", "il file di prima");
    struct Caso {
        const char* cosa;
        const char* sql;
        int64_t dopo;  // rows written when the stop is asked
    };
    // With dopo at 0 the stop request already answers true the first time it is asked. A null sql
    // stands for the statement of 1000 numbers, chosen at the call to Esporta.
    const Caso casi[] = {
        {"before the statement runs", "SELECT nulla FROM nessuna", 0},
        {"before the first row", "SELECT 1 AS \"N\"", 0},
        {"after five rows", nullptr, 5},
    };
    const std::string numeri = Numeri(1000);
    for (const bool anticipata : {false, true}) {
        for (const Caso& caso : casi) {
            SCOPED_TRACE(::testing::Message() << caso.cosa << (anticipata ? ", read ahead" : ""));
            int64_t righe = 0;
            OpzioniEsportazione opzioni;
            opzioni.letturaAnticipata = anticipata;
            opzioni.avanzamento = [&righe](const AvanzamentoEsportazione& a) { righe = a.righe; };
            const int64_t dopo = caso.dopo;
            // The two callbacks work together through righe: avanzamento stores the rows written
            // so far, and this one asks for the stop once they reach dopo. righe is declared
            // inside the loop, so each case starts from 0 again.
            opzioni.interrotta = [&righe, dopo] { return righe >= dopo; };

            const RisultatoEsportazione esito = Esporta(caso.sql ? caso.sql : numeri, opzioni);

            EXPECT_EQ(esito.stato, RisultatoEsportazione::Interrotta);
            // Exact also when reading ahead: rows already read but not yet written are not
            // counted.
            EXPECT_EQ(esito.righe, caso.dopo);
            EXPECT_EQ(LeggiFile("N.xml"), "il file di prima");
            // The one entry is the earlier N.xml; a temporary file left behind by the stopped
            // export would make it two.
            EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
        }
    }
}

// The disk fills up while the rows are read ahead of their writing: the export ends as a
// failed write with only the rows the file holds counted, the reading stops with it, and the
// connection serves the next statement.
TEST_F(Nucleo, AFullDiskEndsAnExportReadAhead) {
    xlstest::SmallDisk disco("256k");
    ASSERT_TRUE(disco.mounted());
    // At 200 letters a row, the 20000 rows need about 4 MB, far more than the 256k of the disk, so
    // the write fails long before the result ends.
    const std::string lettere(200, 'x');
    OpzioniEsportazione opzioni;
    opzioni.file = disco.path() + "/N.xml";
    opzioni.letturaAnticipata = true;
    const RisultatoEsportazione esito = Esporta(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
        "SELECT i AS \"N\", '" + lettere + "' AS \"T\" FROM n",
        opzioni);

    EXPECT_EQ(esito.stato, RisultatoEsportazione::ScritturaFallita);
    EXPECT_GT(esito.righe, 0);
    // Each row takes at least its 200 letters, so the disk cannot hold more than 262144 / 200 =
    // 1310 of them. A count that included rows read but never written could pass this bound.
    EXPECT_LT(esito.righe, 256 * 1024 / 200);
    EXPECT_FALSE(fs::exists(opzioni.file));
    // No file may remain in the directory of the target, whatever its name, so a partial workbook
    // under a temporary name fails here too.
    EXPECT_EQ(xlstest::FilesBeside(opzioni.file), std::vector<std::string>{});
    connessione_->db()->RollbackTrans();
    std::unique_ptr<wxDbColInf[]> colonne;
    short numero = 0;
    ASSERT_TRUE(connessione_->db()->ExecSql("SELECT 42", &colonne, numero));
    ASSERT_TRUE(connessione_->db()->GetNext());
}

TEST_F(Nucleo, BuildingOnAWorkbookReplacesTheWorksheetsOfAnEarlierExportOnly) {
    {
        // A workbook with worksheets of every kind of name: ours and others.
        xlsExcel xls("base.xml", "", "");
        // A worksheet counts as ours when its name is "Query" alone or with a number written as
        // NomeFoglio writes it: "Query", "Query (2)" and "Query (3)" are replaced. A leading zero,
        // a letter, text after the bracket or a longer base name keeps the other five.
        for (const char* nome : {"Altro", "Query", "Query (2)", "Query (x)", "Query (02)",
                                 "Query (3) bis", "Query (3)", "Queryx (2)"}) {
            xls.xlsAddSheet(nome);
            xls.xlsWriteCell(nome, 'S', "", "", 0, 0, 0);
        }
        // A result of 0 would mean that the workbook was not closed properly. The braces also end
        // the writer before the export opens base.xml as its source.
        ASSERT_NE(xls.xlsClose(), 0);
    }
    OpzioniEsportazione opzioni;
    opzioni.sorgente = "base.xml";
    const RisultatoEsportazione esito = Esporta(Numeri(2), opzioni);
    ASSERT_EQ(esito.stato, RisultatoEsportazione::Completata);

    const CartellaLetta letta = LeggeCartella("N.xml");
    ASSERT_TRUE(letta.benFormata) << letta.errore;
    // The worksheets kept stay in their old order, and the new "Query" comes after them rather
    // than in the place of the one it replaces.
    EXPECT_THAT(letta.NomiFogli(), ElementsAre("Altro", "Query (x)", "Query (02)",
                                               "Query (3) bis", "Queryx (2)", "Query"));
    EXPECT_THAT(letta.fogli[0].righe[0], ElementsAre("Altro"));
    EXPECT_THAT(letta.fogli[5].righe.back(), ElementsAre("2"));
    // The finished workbook must list this style exactly once, although it is built on a workbook
    // written earlier; a repeated entry fails as much as a missing one.
    EXPECT_EQ(std::count(letta.stili.begin(), letta.stili.end(), "bold"), 1);
}

// ---------------------------------------------------------------------------------------------
// A failed fetch

// The data source CartavoPg_layer_cursor reads the result two rows at a time: the third row's
// division by zero comes at a fetch.
TEST(NucleoPostgres, AFailedFetchClosesTheWorkbookOrLeavesNoneAsAsked) {
    ASSERT_TRUE(ServiziDiProva(Motore::Postgres));
    CartellaDiLavoro cartella;
    // One connection serves all the cases with no rollback between them, so each case after the
    // first also needs the export to leave the connection usable after a failed fetch.
    Connessione connessione(Motore::Postgres, "layer_cursor");
    ASSERT_NE(connessione.db(), nullptr);
    struct Caso {
        const char* cosa;
        uint64_t righePerBlocco;
        bool chiude;
        int64_t righe;
        bool anticipata = false;
    };
    const Caso casi[] = {
        {"one row to a block, closed", 1, true, 2},
        {"one row to a block, no workbook", 1, false, 2},
        // The block that fails brings none of its rows.
        {"256 rows to a block, closed", 256, true, 0},
        // Read ahead, the rows before the failure come all the same.
        {"one row to a block read ahead, closed", 1, true, 2, true},
        {"256 rows to a block read ahead, no workbook", 256, false, 0, true},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.cosa);
        // Clears the workbook of the case before, so that the checks on N.xml and on the number of
        // files speak of this case alone. Removing a file that is not there is no error.
        fs::remove("N.xml");
        OpzioniEsportazione opzioni;
        opzioni.file = "N.xml";
        opzioni.titolo = "N";
        opzioni.righePerBlocco = caso.righePerBlocco;
        opzioni.chiudeDopoErroreLettura = caso.chiude;
        opzioni.letturaAnticipata = caso.anticipata;
        std::unique_ptr<wxDbColInf[]> colonne;
        // Ids 1 and 2 give 10 / 2 = 5 and 10 / 1 = 10; id 3 divides by zero. One row to a block,
        // the first two are written before the failure; with 256 to a block all three fall in the
        // same block and none is written.
        const RisultatoEsportazione esito = EsportaRisultato(
            *connessione.db(), "SELECT 10 / (3 - id) AS \"N\" FROM righe", opzioni, colonne);

        EXPECT_EQ(esito.stato, RisultatoEsportazione::LetturaFallita);
        EXPECT_EQ(esito.righe, caso.righe);
        ASSERT_FALSE(esito.diagnostica.empty());
        EXPECT_EQ(esito.diagnostica[0].state, "22012");  // division by zero
        EXPECT_EQ(fs::exists("N.xml"), caso.chiude);
        if (caso.chiude) {
            const CartellaLetta letta = LeggeCartella("N.xml");
            ASSERT_TRUE(letta.benFormata) << letta.errore;
            // A workbook closed after the failure is still complete in form: the three opening
            // rows plus the rows written, so 5 in all after two rows and 3 after none.
            EXPECT_EQ(letta.fogli.at(0).righe.size(), 3u + static_cast<std::size_t>(caso.righe));
        }
        // Counts every entry in the directory, so a temporary file left by the failed export is
        // noticed whether or not a workbook was asked for.
        EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()),
                  caso.chiude ? 1 : 0);
    }
}

}  // namespace
