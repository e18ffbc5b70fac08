// cartavo-export's reading: a session that cannot change the database on PostgreSQL, whatever
// the statement's text commits, and the note of --max-rows only when the limit left a row out.
#include "Processo.h"
#include "SorgentiProva.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace clitest;
using namespace risultatitest;
namespace fs = std::filesystem;
using ::testing::HasSubstr;

Esito Esporta(Motore motore, const std::string& sorgente, std::vector<std::string> argomenti) {
    std::vector<std::string> tutti{"--dsn", NomeSorgente(motore, sorgente)};
    if (ConAccesso(motore)) tutti.insert(tutti.end(), {"--user", UtenteDiProva(motore)});
    tutti.insert(tutti.end(), argomenti.begin(), argomenti.end());
    return Esegue(tutti, {{"CARTAVO_PASSWORD", PasswordDiProva(motore)}});
}

// "X" of the table SCRITTA as a connection of its own reads it: what was committed.
std::string ValoreCommesso(Motore motore) {
    Connessione connessione(motore, "letture");
    wxDb* db = connessione.db();
    if (!db) return "(no connection)";
    std::unique_ptr<wxDbColInf[]> colonne;
    short numero = 0;
    if (!db->ExecSql("SELECT \"X\" FROM \"SCRITTA\"", &colonne, numero)) return "(failed)";
    char valore[32] = "";
    SQLLEN indicatore = 0;
    const bool letto = db->GetNext() &&
                       db->GetData(1, SQL_C_CHAR, valore, sizeof valore, &indicatore);
    db->RollbackTrans();
    return letto ? valore : "(no row)";
}

// Statements that change the table and commit in their own text: on a read-only session every
// change fails with the database's reason, and nothing is committed. Both the driver's defaults
// and the cursor the README recommends for large results.
TEST(CartavoExportSolaLettura, NothingTheStatementCommitsReachesPostgres) {
    ASSERT_TRUE(ServiziDiProva(Motore::Postgres));
    const std::string aggiorna = "UPDATE \"SCRITTA\" SET \"X\" = 0";
    const std::string legge = "SELECT * FROM \"SCRITTA\"";
    const std::vector<std::string> istruzioni = {
        legge + "; " + aggiorna + "; COMMIT",
        aggiorna + "; COMMIT; " + legge,
        aggiorna + " RETURNING \"X\"",
        "COMMIT; " + aggiorna + "; " + legge,
    };
    for (const char* sorgente : {"letture", "letture_cursor"}) {
        for (const std::string& sql : istruzioni) {
            SCOPED_TRACE(std::string(sorgente) + ": " + sql);
            CartellaDiLavoro cartella;
            const Esito esito =
                Esporta(Motore::Postgres, sorgente, {"--sql", sql, "--output", "o.xml"});

            EXPECT_EQ(esito.stato, 3) << esito.errori;
            EXPECT_THAT(esito.errori, HasSubstr("read-only transaction"));
            EXPECT_FALSE(fs::exists("o.xml"));
            EXPECT_EQ(ValoreCommesso(Motore::Postgres), "1");
        }
    }
    // The session still reads.
    CartellaDiLavoro cartella;
    const Esito esito =
        Esporta(Motore::Postgres, "letture_cursor", {"--sql", legge, "--output", "o.xml"});
    EXPECT_EQ(esito.stato, 0) << esito.errori;
    EXPECT_EQ(esito.uscita, "Esportata 1 riga in 1 foglio nel file 'o.xml'\n");
}

// A result of n rows, made as they are read: N is 1 to n.
std::string Numeri(Motore motore, int n) {
    const std::string fino = std::to_string(n);
    return motore == Motore::Sqlite
               ? "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                     fino + ") SELECT i AS \"N\" FROM n"
               : "SELECT i AS \"N\" FROM generate_series(1, " + fino + ") AS g(i)";
}

// The limit is said to be reached only when a row was left out: exactly as many rows as the
// limit are all of them.
TEST(CartavoExportMassimo, TheLimitIsReachedOnlyWhenARowIsLeftOut) {
    struct Caso {
        int righe;
        const char* formato;
        bool tipizzate;
        const char* coda;  // after "Esportate 10 righe in 1 foglio nel file 'o.FORMAT'"
    };
    const Caso casi[] = {
        {10, "xml", false, ""},
        {11, "xml", false, " (raggiunto il massimo di 10 righe)"},
        {10, "xlsx", true, ""},
        {5000, "xlsx", true, " (raggiunto il massimo di 10 righe)"},
    };
    for (const Motore motore : {Motore::Sqlite, Motore::Postgres}) {
        ASSERT_TRUE(ServiziDiProva(motore));
        for (const char* sorgente : {"letture", "letture_cursor"}) {
            if (motore == Motore::Sqlite && std::string(sorgente) == "letture_cursor") continue;
            for (const Caso& caso : casi) {
                SCOPED_TRACE(::testing::Message()
                             << sorgente << " " << NomeMotore(motore) << ", " << caso.righe
                             << " rows, " << caso.formato << (caso.tipizzate ? " typed" : ""));
                CartellaDiLavoro cartella;
                const std::string file = std::string("o.") + caso.formato;
                std::vector<std::string> argomenti{"--sql", Numeri(motore, caso.righe),
                                                   "--output", file, "--max-rows", "10",
                                                   "--format", caso.formato};
                if (caso.tipizzate) argomenti.push_back("--typed");
                const Esito esito = Esporta(motore, sorgente, argomenti);
                EXPECT_EQ(esito.stato, 0) << esito.errori;
                EXPECT_EQ(esito.uscita, "Esportate 10 righe in 1 foglio nel file '" + file + "'" +
                                            caso.coda + "\n");
            }
        }
    }
}

}  // namespace
