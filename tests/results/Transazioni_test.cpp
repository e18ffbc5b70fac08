// Another program changes the database while the main window stays connected: after every action
// that used the connection the session holds no transaction, so an SQLite file is not locked for
// writers and no PostgreSQL or MariaDB session sits in a transaction, blocking ALTER TABLE. The other
// program is the database's own command-line client, on the fixture blocchi.sql.
#include "FinestraPrincipale.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

using namespace finestretest;

// Runs a shell command; its exit status and what it printed.
struct Uscita {
    int stato = -1;
    std::string testo;
};

Uscita Esegue(const std::string& comando) {
    Uscita uscita;
    FILE* processo = ::popen((comando + " 2>&1").c_str(), "r");
    if (!processo) return uscita;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, processo)) uscita.testo += buffer;
    uscita.stato = ::pclose(processo);
    return uscita;
}

// A text as one word of the shell, between single quotes.
std::string Apici(const std::string& testo) {
    std::string parola = "'";
    for (const char c : testo) parola += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return parola + "'";
}

std::string Postgres(const std::string& sql) {
    // Waits 20 seconds at most for a lock: a session that holds one makes it fail. The bound
    // is generous, so that a lock held for a moment by the server itself (autovacuum) on a busy
    // machine does not count; a lock free at once is taken at once.
    return "PGPASSWORD=\"$CARTAVO_PG_PASSWORD\" PGOPTIONS='-c lock_timeout=20000' "
           "psql -X -q -At -v ON_ERROR_STOP=1 -h \"$CARTAVO_PG_HOST\" -p \"$CARTAVO_PG_PORT\" "
           "-U \"$CARTAVO_PG_USER\" -d blocchi -c " + Apici(sql);
}

// The MariaDB client on the fixture's database; the password through the environment, never on
// the command line. Waits 20 seconds at most for a table's lock, as above.
std::string MariaDb(const std::string& sql) {
    return "MYSQL_PWD=\"$CARTAVO_MARIA_PASSWORD\" mariadb --no-defaults -N -B "
           "-h \"$CARTAVO_MARIA_HOST\" -P \"$CARTAVO_MARIA_PORT\" -u \"$CARTAVO_MARIA_USER\" "
           "blocchi -e " + Apici("SET SESSION lock_wait_timeout = 20; " + sql);
}

// Whether another program can change the database now.
::testing::AssertionResult AltroProgrammaScrive(Motore motore) {
    if (motore == Motore::Sqlite) {
        // The command-line client does not wait for a lock: a locked file fails at once.
        const Uscita uscita = Esegue("sqlite3 \"$CARTAVO_TEST_SERVICES/sqlite/blocchi.db\" " +
                                     Apici("UPDATE \"CONTI\" SET \"SALDO\" = \"SALDO\" + 1"));
        if (uscita.stato != 0) return ::testing::AssertionFailure() << uscita.testo;
        return ::testing::AssertionSuccess();
    }
    if (motore == Motore::MariaDb) {
        const Uscita transazioni = Esegue(MariaDb(
            "SELECT count(*) FROM information_schema.innodb_trx t JOIN "
            "information_schema.processlist p ON p.id = t.trx_mysql_thread_id "
            "WHERE p.db = 'blocchi'"));
        if (transazioni.stato != 0 || transazioni.testo != "0\n") {
            return ::testing::AssertionFailure() << "open transactions: " << transazioni.testo;
        }
        const Uscita modifica =
            Esegue(MariaDb("ALTER TABLE CONTI ALTER COLUMN SALDO SET DEFAULT 0"));
        if (modifica.stato != 0) return ::testing::AssertionFailure() << modifica.testo;
        return ::testing::AssertionSuccess();
    }
    const Uscita sessioni = Esegue(
        Postgres("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                 "AND state LIKE 'idle in transaction%'"));
    if (sessioni.stato != 0 || sessioni.testo != "0\n") {
        return ::testing::AssertionFailure() << "sessions idle in transaction: " << sessioni.testo;
    }
    const Uscita modifica =
        Esegue(Postgres("ALTER TABLE \"CONTI\" ALTER COLUMN \"SALDO\" SET DEFAULT 0"));
    if (modifica.stato != 0) return ::testing::AssertionFailure() << modifica.testo;
    return ::testing::AssertionSuccess();
}

class AltroProgrammaSu : public FinestraPrincipale, public ::testing::WithParamInterface<Motore> {};

TEST_P(AltroProgrammaSu, ChangesTheDatabaseAfterEveryAction) {
    ASSERT_TRUE(ServiziDiProva(GetParam()));
    ASSERT_TRUE(AltroProgrammaScrive(GetParam())) << "before connecting";

    const struct {
        const char* azione;
        std::function<void()> esegue;
    } azioni[] = {
        {"Connetti", [&] { ConnettiA(GetParam(), "blocchi"); }},
        {"double click", [&] { DoppioClick(wxT("CONTI")); }},
        {"Vedi", [&] { Premi(ID_BUTTON_VEDI); }},
        {"Esporta", [&] { Premi(ID_BUTTON_ESPORTA); }},
    };
    Registratore registratore;
    for (const auto& azione : azioni) {
        SCOPED_TRACE(azione.azione);
        ASSERT_NO_FATAL_FAILURE(azione.esegue());
        EXPECT_TRUE(AltroProgrammaScrive(GetParam()));
    }
    EXPECT_EQ(Messaggi(registratore),
              Solo(wxT("Sono state esportate in formato Excel 2 righe"), kMessage));
    ASSERT_EQ(Anteprime().size(), 1u);
    EXPECT_EQ(FiglioDi<wxGrid>(Anteprime()[0])->GetNumberRows(), 2);
    // The connection goes on working after the other program's changes.
    Premi(ID_BUTTON_VEDI);
    EXPECT_EQ(Anteprime().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Transazioni, AltroProgrammaSu,
                         ::testing::Values(Motore::Sqlite, Motore::Postgres, Motore::MariaDb),
                         [](const ::testing::TestParamInfo<Motore>& info) {
                             return std::string(NomeMotore(info.param));
                         });

}  // namespace
