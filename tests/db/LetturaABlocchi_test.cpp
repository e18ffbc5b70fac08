// Reading results in blocks of rows: the values are those of GetData with the export's buffer,
// whatever the block size, the driver and the length of the value; a limit fetches no row
// beyond it; a failing row ends the reading after the rows before it; reading ahead on a thread
// gives the same; the read-only SQLite session streams its rows, and the
// read-only PostgreSQL session refuses every change.
#include "DbTestSupport.h"
#include "LetturaABlocchi.h"
#include "LetturaAnticipata.h"
#include "SolaLettura.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using ::testing::ElementsAre;
using namespace dbtest;

namespace {

// The export's value buffer: 3999 bytes and the terminator.
constexpr SQLLEN kBuffer = 4000;

// One value as the export takes it.
struct Letto {
    bool nullo = false;
    bool troncato = false;
    std::string testo;

    bool operator==(const Letto& altro) const {
        return nullo == altro.nullo && troncato == altro.troncato && testo == altro.testo;
    }
};

void PrintTo(const Letto& letto, std::ostream* os) {
    if (letto.nullo) {
        *os << "NULL";
        return;
    }
    *os << letto.testo.size() << " bytes \"" << letto.testo.substr(0, 24)
        << (letto.testo.size() > 24 ? "...\"" : "\"") << (letto.troncato ? " cut" : "");
}

using Righe = std::vector<std::vector<Letto>>;

// The rows of the open result read as the button reads them: GetNext, then GetData for each
// column into the 4000-byte buffer.
Righe LeggeUnaAllaVolta(wxDb& db, short colonne) {
    Righe righe;
    while (db.GetNext()) {
        std::vector<Letto>& riga = righe.emplace_back();
        for (short c = 1; c <= colonne; ++c) {
            char valore[kBuffer];
            SQLLEN indicatore = 0;
            const bool letto = db.GetData(static_cast<SQLUSMALLINT>(c), SQL_C_CHAR, valore,
                                          kBuffer, &indicatore);
            Letto& v = riga.emplace_back();
            if (indicatore == SQL_NULL_DATA) {
                v.nullo = true;
                continue;
            }
            const SQLLEN limite = indicatore < 0 || indicatore >= kBuffer ? kBuffer : indicatore;
            v.testo.assign(valore, ::strnlen(valore, static_cast<std::size_t>(limite)));
            v.troncato = !letto && db.DataTruncated();
        }
    }
    return righe;
}

// The rows of the open result read in blocks, and how the reading ended.
Righe LeggeABlocchi(LetturaRighe& lettura, short colonne, LetturaRighe::Esito& fine) {
    Righe righe;
    while ((fine = lettura.Prossima()) == LetturaRighe::Riga) {
        std::vector<Letto>& riga = righe.emplace_back();
        for (short c = 0; c < colonne; ++c) {
            const LetturaRighe::Valore& valore = lettura.Colonna(c);
            riga.push_back(Letto{valore.nullo, valore.troncato,
                                 std::string(valore.testo, valore.lunghezza)});
        }
    }
    return righe;
}

// Values around every length that matters: the bound buffers after the display size, the
// default 256 bytes, and the 4000 bytes of the export's buffer; ASCII and two-byte letters;
// NULLs, numbers and dates. The statements differ only in the functions each DBMS has.
struct Statement {
    const char* sqlite;
    const char* postgres;
    const char* mariadb;
};

const char* const kLunghezze =
    "WITH l(i, n) AS (VALUES (1, 0), (2, 1), (3, 31), (4, 32), (5, 33), (6, 255), (7, 256), "
    "(8, 257), (9, 1000), (10, 3998), (11, 3999), (12, 4000), (13, 4001), (14, 9000)) ";

const Statement kValori{
    "SELECT i, CASE WHEN i % 3 = 0 THEN NULL ELSE 'v' || i END AS corto, "
    "substr(replace(hex(zeroblob(n)), '0', 'x'), 1, n) AS ascii, "
    "replace(substr(hex(zeroblob(n)), 1, n / 2), '0', '\xC3\xA8') AS accenti, "
    "i * 1.5 AS decimale, date('2024-01-01', '+' || i || ' days') AS giorno "
    "FROM l ORDER BY i",
    "SELECT i, CASE WHEN i % 3 = 0 THEN NULL ELSE 'v' || i END AS corto, "
    "repeat('x', n) AS ascii, "
    "repeat('\xC3\xA8', n / 2) AS accenti, "
    "i * 1.5 AS decimale, date '2024-01-01' + i AS giorno "
    "FROM l ORDER BY i",
    "SELECT i, CASE WHEN i % 3 = 0 THEN NULL ELSE concat('v', i) END AS corto, "
    "repeat('x', n) AS ascii, "
    "repeat('\xC3\xA8', n DIV 2) AS accenti, "
    "i * 1.5 AS decimale, date '2024-01-01' + INTERVAL i DAY AS giorno "
    "FROM l ORDER BY i"};

// The export's driver settings are the data source's: each case names the backend.
struct Sorgente {
    const char* nome;
    DataSource (*fonte)();
    Motore motore;
    bool blocchi;  // the driver allows SQLGetData within a block: blocks of many rows

    // The statement of the engine.
    const char* Di(const Statement& statement) const {
        switch (motore) {
        case Motore::Postgres: return statement.postgres;
        case Motore::MariaDb: return statement.mariadb;
        default: return statement.sqlite;
        }
    }
};

DataSource SqliteLayerSource() { return SqliteLayer(); }
DataSource PostgresLayerSource() { return PostgresLayer(); }
DataSource MariaDbLayerSource() { return MariaDbLayer(); }

const Sorgente kSqlite{"SQLite", SqliteLayerSource, Motore::Sqlite, false};
const Sorgente kPostgres{"PostgreSQL", PostgresLayerSource, Motore::Postgres, true};
// MariaDB's driver reads one row to a block: its blocks of many rows are wrong.
const Sorgente kMariaDb{"MariaDB", MariaDbLayerSource, Motore::MariaDb, false};

struct CasoBlocchi {
    Sorgente sorgente;
    SQLULEN righePerBlocco;
};

void PrintTo(const CasoBlocchi& caso, std::ostream* os) {
    *os << caso.sorgente.nome << ", " << caso.righePerBlocco << " rows to a block";
}

class Blocchi : public ConnectingTest, public ::testing::WithParamInterface<CasoBlocchi> {
protected:
    void SetUp() override {
        ConnectingTest::SetUp();
        if (HasFatalFailure()) return;
        db = Connect(GetParam().sorgente.fonte());
        ASSERT_NE(db, nullptr);
    }

    std::string Sql(const Statement& statement) const {
        return std::string(kLunghezze) + GetParam().sorgente.Di(statement);
    }

    short Esegue(const std::string& sql) {
        std::unique_ptr<wxDbColInf[]> colonne;
        short numero = 0;
        EXPECT_TRUE(db->ExecSql(sql, &colonne, numero)) << sql;
        return numero;
    }

    wxDb* db = nullptr;
};

TEST_P(Blocchi, GiveEveryValueAsGetDataWithTheExportBufferGivesIt) {
    const std::string sql = Sql(kValori);
    const short colonne = Esegue(sql);
    ASSERT_EQ(colonne, 6);
    const Righe attese = LeggeUnaAllaVolta(*db, colonne);
    ASSERT_EQ(attese.size(), 14u);
    // The cases are what they are meant to be: cut from 4000 bytes up, whole below.
    EXPECT_FALSE(attese[10][2].troncato);
    EXPECT_EQ(attese[10][2].testo.size(), 3999u);
    EXPECT_TRUE(attese[11][2].troncato);
    EXPECT_EQ(attese[13][2].testo.size(), 3999u);

    ASSERT_EQ(Esegue(sql), colonne);
    LetturaABlocchi::Esito fine = LetturaABlocchi::Riga;
    Righe lette;
    {
        LetturaABlocchi lettura(*db, colonne, kBuffer, 0, GetParam().righePerBlocco);
        EXPECT_EQ(lettura.RighePerBlocco(),
                  GetParam().sorgente.blocchi ? GetParam().righePerBlocco : 1u);
        EXPECT_TRUE(lettura.RileggeValoriLunghi());
        lette = LeggeABlocchi(lettura, colonne, fine);
    }
    EXPECT_EQ(fine, LetturaABlocchi::Fine);
    EXPECT_EQ(lette, attese);
}

// Rows so wide that a block of the rows asked for would take more than kByteBlocco: the block
// is made shorter, read directly or ahead, and every value is still GetData's.
TEST_P(Blocchi, WideRowsMakeShortBlocksWithTheSameValues) {
    constexpr int kColonne = 40;
    constexpr int kRighe = 30;
    const Motore motore = GetParam().sorgente.motore;
    const bool postgres = motore == Motore::Postgres;
    const bool mariadb = motore == Motore::MariaDb;
    std::string sql = postgres ? "SELECT " : "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT "
                                             "i + 1 FROM n WHERE i < 30) SELECT ";
    for (int c = 1; c <= kColonne; ++c) {
        if (c > 1) sql += ", ";
        // The first column grows to 3900 bytes, near its 4000-byte buffer.
        const std::string valore =
            c == 1 ? (postgres || mariadb
                          ? "repeat('x', i * 130)"
                          : "substr(replace(hex(zeroblob(i * 130)), '0', 'x'), 1, i * 130)")
            : mariadb ? "concat('v', i, '-" + std::to_string(c) + "')"
                      : "'v' || i || '-" + std::to_string(c) + "'";
        // MariaDB casts to CHAR(n), a VARCHAR of n characters.
        sql += "CAST(" + valore + (mariadb ? " AS CHAR(3999)) AS c" : " AS VARCHAR(3999)) AS c") +
               std::to_string(c);
    }
    sql += postgres ? " FROM generate_series(1, 30) AS g(i)" : " FROM n";
    static_assert(kRighe == 30, "the statements make 30 rows");

    const short colonne = Esegue(sql);
    ASSERT_EQ(colonne, kColonne);
    const Righe attese = LeggeUnaAllaVolta(*db, colonne);
    ASSERT_EQ(attese.size(), static_cast<std::size_t>(kRighe));
    ASSERT_EQ(attese.back()[0].testo.size(), 3900u);

    for (const bool anticipata : {false, true}) {
        SCOPED_TRACE(anticipata ? "read ahead" : "read as asked");
        ASSERT_EQ(Esegue(sql), colonne);
        LetturaRighe::Esito fine = LetturaRighe::Riga;
        Righe lette;
        if (anticipata) {
            LetturaAnticipata lettura(*db, colonne, kBuffer, 0, GetParam().righePerBlocco);
            lette = LeggeABlocchi(lettura, colonne, fine);
        } else {
            LetturaABlocchi lettura(*db, colonne, kBuffer, 0, GetParam().righePerBlocco);
            EXPECT_LE(lettura.RighePerBlocco() * lettura.ByteRiga(),
                      std::max(LetturaABlocchi::kByteBlocco, lettura.ByteRiga()));
            if (GetParam().sorgente.blocchi) {
                // psqlODBC and MariaDB's driver give the declared size: buffers of 4000 bytes
                // and more.
                EXPECT_GT(lettura.ByteRiga(), static_cast<std::size_t>(kColonne) * 4000);
                EXPECT_EQ(lettura.RighePerBlocco(),
                          std::min<std::size_t>(GetParam().righePerBlocco,
                                                LetturaABlocchi::kByteBlocco / lettura.ByteRiga()));
            }
            lette = LeggeABlocchi(lettura, colonne, fine);
        }
        EXPECT_EQ(fine, LetturaRighe::Fine);
        EXPECT_EQ(lette, attese);
    }
}

TEST_P(Blocchi, ALimitFetchesNoRowBeyondItAndLeavesTheStatementReadableRowByRow) {
    const std::string sql = Sql(kValori);
    for (const int64_t limite : {1, 5, 13, 14, 20}) {
        SCOPED_TRACE(limite);
        const short colonne = Esegue(sql);
        LetturaABlocchi::Esito fine = LetturaABlocchi::Riga;
        Righe lette;
        {
            LetturaABlocchi lettura(*db, colonne, kBuffer, limite, GetParam().righePerBlocco);
            lette = LeggeABlocchi(lettura, colonne, fine);
        }
        EXPECT_EQ(fine, LetturaABlocchi::Fine);
        ASSERT_EQ(lette.size(), static_cast<std::size_t>(std::min<int64_t>(limite, 14)));
        EXPECT_EQ(lette.back()[0].testo, std::to_string(lette.size()));

        // The columns are unbound and the block is one row again: GetNext and GetData go on
        // with the row after the last one read.
        const Righe resto = LeggeUnaAllaVolta(*db, colonne);
        ASSERT_EQ(resto.size(), 14u - lette.size());
        if (!resto.empty()) {
            EXPECT_EQ(resto.front()[0].testo, std::to_string(lette.size() + 1));
        }
    }
}

// Read ahead on a thread, the rows and their values are those of the block reader, up to the
// limit, and the statement is left unbound and of one row a block.
TEST_P(Blocchi, ReadAheadGivesTheSameRowsAndEnd) {
    const std::string sql = Sql(kValori);
    const short colonne = Esegue(sql);
    const Righe tutte = LeggeUnaAllaVolta(*db, colonne);
    ASSERT_EQ(tutte.size(), 14u);
    for (const int64_t limite : {0, 1, 13, 14, 20}) {
        SCOPED_TRACE(limite);
        ASSERT_EQ(Esegue(sql), colonne);
        LetturaRighe::Esito fine = LetturaRighe::Riga;
        Righe lette;
        {
            LetturaAnticipata lettura(*db, colonne, kBuffer, limite, GetParam().righePerBlocco);
            lette = LeggeABlocchi(lettura, colonne, fine);
            EXPECT_EQ(lettura.Prossima(), LetturaRighe::Fine) << "the end stays the end";
        }
        EXPECT_EQ(fine, LetturaRighe::Fine);
        const std::size_t attese = limite == 0 ? 14 : std::min<std::size_t>(limite, 14);
        EXPECT_EQ(lette, Righe(tutte.begin(), tutte.begin() + static_cast<long>(attese)));
        EXPECT_EQ(LeggeUnaAllaVolta(*db, colonne).size(), 14u - attese);
    }
}

// Ended after a few rows of a long result, the reading stops: what it read ahead is at most
// the lots that may wait and the one taken, and the rest is left to the statement, which goes
// on row by row after it.
TEST_P(Blocchi, AReadAheadEndedEarlyStopsReadingAndLeavesTheRest) {
    constexpr int kRighe = 20000;
    const std::string lunga = GetParam().sorgente.Di(Statement{
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
        "WHERE i < 20000) SELECT i, printf('%100s', 'x') FROM n",
        "SELECT i, repeat('x', 100) FROM generate_series(1, 20000) AS g(i)",
        "SELECT seq, repeat('x', 100) FROM seq_1_to_20000"});
    const std::size_t blocco = GetParam().righePerBlocco;
    const std::size_t lotto = std::max<std::size_t>(blocco, 64);
    const std::size_t alPiuAnticipate = (LetturaAnticipata::kLottiInAttesa + 1) * lotto + blocco;
    for (const int prese : {0, 1, 300}) {
        SCOPED_TRACE(prese);
        const short colonne = Esegue(lunga);
        ASSERT_EQ(colonne, 2);
        {
            LetturaAnticipata lettura(*db, colonne, kBuffer, 0, blocco);
            for (int r = 1; r <= prese; ++r) {
                ASSERT_EQ(lettura.Prossima(), LetturaRighe::Riga);
                ASSERT_EQ(std::string(lettura.Colonna(0).testo, lettura.Colonna(0).lunghezza),
                          std::to_string(r));
            }
        }
        const Righe resto = LeggeUnaAllaVolta(*db, colonne);
        EXPECT_GE(resto.size() + static_cast<std::size_t>(prese) + alPiuAnticipate,
                  static_cast<std::size_t>(kRighe));
        EXPECT_LE(resto.size(), static_cast<std::size_t>(kRighe - prese));
        ASSERT_FALSE(resto.empty());
        EXPECT_EQ(resto.back()[0].testo, std::to_string(kRighe));
    }
}

// Asked for long values whole, a value longer than the buffer comes whole up to the bytes
// asked for, and only a longer one is cut to those bytes and marked cut; the rest is as
// GetData gives it. Lengths around the buffer's 4000 bytes and well past it, ASCII and two-byte
// letters (twice the bytes), a NULL between them, a column whose declared size fills the
// buffer (the SQLite driver gives VARCHAR(2000) and keeps longer values), read directly and
// ahead.
TEST_P(Blocchi, LongValuesAreReadWholeUpToTheBytesAsked) {
    constexpr std::size_t kIntero = 30000;
    const char* const lunghezze =
        "WITH l(i, n) AS (VALUES (1, 3999), (2, 4000), (3, 4001), (4, 10000), (5, 15000), "
        "(6, 40000)) ";
    const std::string sql =
        std::string(lunghezze) +
        GetParam().sorgente.Di(Statement{
            "SELECT i, substr(replace(hex(zeroblob(n)), '0', 'x'), 1, n) AS ascii, "
            "CASE WHEN i = 2 THEN NULL ELSE "
            "replace(substr(hex(zeroblob(n)), 1, n), '0', '\xC3\xA8') END AS accenti, "
            "CAST(substr(replace(hex(zeroblob(n)), '0', 'y'), 1, n) AS VARCHAR(2000)) "
            "AS dichiarata FROM l ORDER BY i",
            "SELECT i, repeat('x', n) AS ascii, "
            "CASE WHEN i = 2 THEN NULL ELSE repeat('\xC3\xA8', n) END AS accenti, "
            "CAST(repeat('y', n) AS TEXT) AS dichiarata "
            "FROM l ORDER BY i",
            // A CAST to CHAR(2000) that the longer values do not fit in.
            "SELECT i, repeat('x', n) AS ascii, "
            "CASE WHEN i = 2 THEN NULL ELSE repeat('\xC3\xA8', n) END AS accenti, "
            "CAST(repeat('y', n) AS CHAR) AS dichiarata "
            "FROM l ORDER BY i"});
    const int lunghezza[] = {3999, 4000, 4001, 10000, 15000, 40000};
    const auto atteso = [](const std::string& testo) {
        return Letto{false, testo.size() > kIntero, testo.substr(0, kIntero)};
    };
    Righe attese;
    for (int i = 0; i < 6; ++i) {
        const auto n = static_cast<std::size_t>(lunghezza[i]);
        std::string accenti;
        for (std::size_t k = 0; k < n; ++k) accenti += "\xC3\xA8";
        attese.push_back({Letto{false, false, std::to_string(i + 1)},
                          atteso(std::string(n, 'x')),
                          i == 1 ? Letto{true, false, ""} : atteso(accenti),
                          atteso(std::string(n, 'y'))});
    }
    // The cases are what they are meant to be: 15000 two-byte letters are the bytes asked
    // for, 10000 fewer, 40000 ASCII letters more.
    ASSERT_EQ(attese[4][2].testo.size(), kIntero);
    ASSERT_FALSE(attese[4][2].troncato);
    ASSERT_FALSE(attese[3][2].troncato);
    ASSERT_TRUE(attese[5][1].troncato);

    for (const bool anticipata : {false, true}) {
        SCOPED_TRACE(anticipata ? "read ahead" : "read as asked");
        const short colonne = Esegue(sql);
        ASSERT_EQ(colonne, 4);
        LetturaRighe::Esito fine = LetturaRighe::Riga;
        Righe lette;
        if (anticipata) {
            LetturaAnticipata lettura(*db, colonne, kBuffer, 0, GetParam().righePerBlocco,
                                      kIntero);
            lette = LeggeABlocchi(lettura, colonne, fine);
        } else {
            LetturaABlocchi lettura(*db, colonne, kBuffer, 0, GetParam().righePerBlocco,
                                    kIntero);
            lette = LeggeABlocchi(lettura, colonne, fine);
        }
        EXPECT_EQ(fine, LetturaRighe::Fine);
        ASSERT_EQ(lette.size(), attese.size());
        for (std::size_t r = 0; r < attese.size(); ++r) {
            EXPECT_EQ(lette[r], attese[r]) << "row " << r + 1;
        }
        db->RollbackTrans();
    }
}

INSTANTIATE_TEST_SUITE_P(
    LetturaABlocchi, Blocchi,
    ::testing::Values(CasoBlocchi{kSqlite, 1}, CasoBlocchi{kSqlite, 3},
                      CasoBlocchi{kSqlite, LetturaABlocchi::kRighePerBlocco},
                      CasoBlocchi{kPostgres, 1}, CasoBlocchi{kPostgres, 3},
                      CasoBlocchi{kPostgres, LetturaABlocchi::kRighePerBlocco},
                      CasoBlocchi{kMariaDb, 1}, CasoBlocchi{kMariaDb, 3},
                      CasoBlocchi{kMariaDb, LetturaABlocchi::kRighePerBlocco}),
    [](const ::testing::TestParamInfo<CasoBlocchi>& info) {
        return std::string(info.param.sorgente.nome) + "_" +
               std::to_string(info.param.righePerBlocco);
    });

// A row that fails: the rows the driver gives before it come, then the failure, with the
// driver's records. Row by row that is every row before it; in blocks, every row of the blocks
// before the one that failed.
class BlocchiConErrore : public ConnectingTest {};

TEST_F(BlocchiConErrore, ARowThatFailsEndsTheReadingAfterTheRowsTheDriverGave) {
    struct Caso {
        const char* cosa;
        DataSource sorgente;
        bool solaLettura;
        const char* sql;
        SQLULEN righePerBlocco;
        std::size_t righe;  // read before the failure
        const char* diagnostica;
    };
    const char* const kDivisione = "SELECT id, 10 / (3 - id) FROM righe";
    const char* const kTraboccamento =
        "SELECT id, CASE WHEN id = 3 THEN abs(-9223372036854775807 - 1) ELSE id END "
        "FROM righe";
    const DataSource cursore{"cursor", "CartavoPg_layer_cursor", Motore::Postgres};
    const Caso casi[] = {
        // A server-side cursor read two rows at a time: the third row's division by zero
        // comes with the second fetch from the server.
        {"PostgreSQL cursor, one row to a block", cursore, true, kDivisione, 1, 2,
         "division by zero"},
        // The read-only session steps through the result: the overflow of the third row
        // comes at a fetch, not at the execution.
        {"SQLite stepping, one row to a block", SqliteLayer(), true, kTraboccamento, 1, 2,
         "integer overflow"},
        // psqlODBC gives a block that fails without any of its rows. The SQLite driver reads
        // one row at a time whatever is asked.
        {"PostgreSQL cursor, 256 rows to a block", cursore, true, kDivisione, 256, 0,
         "division by zero"},
        {"SQLite stepping, 256 rows asked", SqliteLayer(), true, kTraboccamento, 256, 2,
         "integer overflow"},
    };
    for (const Caso& caso : casi) {
        SCOPED_TRACE(caso.cosa);
        wxDb* db = Connect(caso.sorgente);
        ASSERT_NE(db, nullptr);
        ASSERT_EQ(ImpostaSolaLettura(*db), caso.solaLettura);
        std::unique_ptr<wxDbColInf[]> colonne;
        short numero = 0;

        for (const bool anticipata : {false, true}) {
            SCOPED_TRACE(anticipata ? "read ahead" : "read as asked");
            ASSERT_TRUE(db->ExecSql(caso.sql, &colonne, numero));
            std::unique_ptr<LetturaRighe> lettura;
            if (anticipata) {
                lettura = std::make_unique<LetturaAnticipata>(*db, numero, kBuffer, 0,
                                                              caso.righePerBlocco);
            } else {
                lettura = std::make_unique<LetturaABlocchi>(*db, numero, kBuffer, 0,
                                                            caso.righePerBlocco);
            }
            LetturaRighe::Esito fine = LetturaRighe::Riga;
            const Righe lette = LeggeABlocchi(*lettura, numero, fine);
            EXPECT_EQ(fine, LetturaRighe::Errore);
            ASSERT_EQ(lette.size(), caso.righe);
            if (!lette.empty()) {
                EXPECT_EQ(lette.back()[0].testo, std::to_string(caso.righe));
            }
            // The records are the connection's, as after any of its operations that failed.
            std::string messaggi;
            for (const wxDbDiagnostic& record : db->GetDiagnostics()) messaggi += record.message;
            EXPECT_THAT(messaggi, ::testing::HasSubstr(caso.diagnostica));
            // Once failed, it stays failed.
            EXPECT_EQ(lettura->Prossima(), LetturaRighe::Errore);
            lettura.reset();
            db->RollbackTrans();
        }
        wxDbCloseConnections();
    }
}

class SolaLettura : public ConnectingTest {};

TEST_F(SolaLettura, SqliteRefusesEveryChangeAndStillReads) {
    wxDb* db = Connect(SqliteLayer());
    ASSERT_NE(db, nullptr);
    ASSERT_TRUE(ImpostaSolaLettura(*db));

    std::unique_ptr<wxDbColInf[]> colonne;
    short numero = 0;
    // Not even a statement that returns its rows can change anything.
    EXPECT_FALSE(db->ExecSql("UPDATE conti SET saldo = 0 RETURNING saldo", &colonne, numero));
    EXPECT_FALSE(db->ExecSql("DELETE FROM conti RETURNING id", &colonne, numero));
    EXPECT_THAT(Query(db, "SELECT id, saldo FROM conti"), ElementsAre(ElementsAre("1", "100")));

    // The same from a connection of its own, which sees whatever was committed.
    wxDbCloseConnections();
    wxDb* altra = Connect(SqliteLayer());
    ASSERT_NE(altra, nullptr);
    EXPECT_THAT(Query(altra, "SELECT id, saldo FROM conti"), ElementsAre(ElementsAre("1", "100")));
}

// On PostgreSQL every transaction of the session is read-only: a change fails with the
// server's reason, a COMMIT in the statement's text commits nothing, and the transactions after
// a rollback are read-only too; reading goes on.
TEST_F(SolaLettura, PostgresRefusesEveryChangeInEveryTransactionAndStillReads) {
    wxDb* db = Connect(PostgresLayer());
    ASSERT_NE(db, nullptr);
    ASSERT_TRUE(ImpostaSolaLettura(*db));

    std::unique_ptr<wxDbColInf[]> colonne;
    short numero = 0;
    for (const char* sql : {"UPDATE conti SET saldo = 0 RETURNING saldo",
                            "COMMIT; UPDATE conti SET saldo = 0; COMMIT",
                            "SELECT 1; DELETE FROM conti; COMMIT"}) {
        SCOPED_TRACE(sql);
        EXPECT_FALSE(db->ExecSql(sql, &colonne, numero));
        std::string messaggi;
        for (const wxDbDiagnostic& record : db->GetDiagnostics()) messaggi += record.message;
        EXPECT_THAT(messaggi, ::testing::HasSubstr("read-only transaction"));
        db->RollbackTrans();
    }
    EXPECT_THAT(Query(db, "SELECT id, saldo FROM conti"), ElementsAre(ElementsAre("1", "100")));

    wxDbCloseConnections();
    wxDb* altra = Connect(PostgresLayer());
    ASSERT_NE(altra, nullptr);
    EXPECT_THAT(Query(altra, "SELECT id, saldo FROM conti"), ElementsAre(ElementsAre("1", "100")));
}

// On MariaDB too: a change and a table's creation or removal (which would commit by itself)
// fail with the server's reason, in the transactions after a rollback as well; a COMMIT before
// a change in the statement's text is refused whole (the driver runs one statement); reading
// goes on.
TEST_F(SolaLettura, MariaDbRefusesEveryChangeInEveryTransactionAndStillReads) {
    wxDb* db = Connect(MariaDbLayer());
    ASSERT_NE(db, nullptr);
    ASSERT_TRUE(ImpostaSolaLettura(*db));

    std::unique_ptr<wxDbColInf[]> colonne;
    short numero = 0;
    for (const char* sql : {"UPDATE conti SET saldo = 0", "DELETE FROM conti RETURNING id",
                            "CREATE TABLE nuova (a integer)", "DROP TABLE righe",
                            "CREATE TEMPORARY TABLE provvisoria (a integer)"}) {
        SCOPED_TRACE(sql);
        EXPECT_FALSE(db->ExecSql(sql, &colonne, numero));
        std::string messaggi;
        for (const wxDbDiagnostic& record : db->GetDiagnostics()) messaggi += record.message;
        EXPECT_THAT(messaggi, ::testing::HasSubstr("READ ONLY transaction"));
        db->RollbackTrans();
    }
    EXPECT_FALSE(db->ExecSql("COMMIT; UPDATE conti SET saldo = 0; COMMIT", &colonne, numero));
    db->RollbackTrans();
    EXPECT_THAT(Query(db, "SELECT id, saldo FROM conti"), ElementsAre(ElementsAre("1", "100")));

    wxDbCloseConnections();
    wxDb* altra = Connect(MariaDbLayer());
    ASSERT_NE(altra, nullptr);
    EXPECT_THAT(Query(altra, "SELECT id, saldo FROM conti"), ElementsAre(ElementsAre("1", "100")));
    EXPECT_THAT(Query(altra, "SELECT count(*) FROM righe"), ElementsAre(ElementsAre("5")));
}

// ---------------------------------------------------------------------------------------------
// Binary columns (the BINARI table of tests/fixtures/*/binari.sql): every byte of a value comes
// as hexadecimal text, the zero bytes and 0xFF in the middle too, and a value of 112 KB whole
// when long values are read whole, or cut as a text is cut. The hexadecimal text is the
// engine's own: SQLite's and PostgreSQL's drivers make it (SQLite's as the literal X'...',
// PostgreSQL's in small letters); MariaDB's driver gives the bytes themselves, so the reader
// writes them in capitals, as MariaDB's HEX() does.
struct CasoBinari {
    DataSource sorgente;
    SQLULEN righePerBlocco;
};

void PrintTo(const CasoBinari& caso, std::ostream* os) {
    *os << caso.sorgente.dsn << ", " << caso.righePerBlocco << " rows to a block";
}

class Binari : public ConnectingTest, public ::testing::WithParamInterface<CasoBinari> {
protected:
    // The engine's hexadecimal text of the bytes whose hex() in capitals is given.
    std::string Esadecimale(const std::string& maiuscole) const {
        switch (GetParam().sorgente.motore) {
        case Motore::Sqlite: return "X'" + maiuscole + "'";
        case Motore::Postgres: {
            std::string minuscole = maiuscole;
            for (char& c : minuscole) c = static_cast<char>(std::tolower(c));
            return minuscole;
        }
        default: return maiuscole;
        }
    }
};

TEST_P(Binari, EveryByteComesAsHexadecimalText) {
    wxDb* db = Connect(GetParam().sorgente);
    ASSERT_NE(db, nullptr) << GetParam().sorgente.dsn;
    const char* const esadecimali = GetParam().sorgente.Postgres()
                                        ? "upper(encode(\"B\", 'hex')), upper(encode(\"V\", "
                                          "'hex')), upper(encode(\"L\", 'hex'))"
                                        : "hex(\"B\"), hex(\"V\"), hex(\"L\")";
    // The capitals of each value, from the engine itself, read whole as text.
    std::vector<std::vector<std::string>> maiuscole;
    {
        const std::string sql = std::string("SELECT ") + esadecimali +
                                " FROM \"BINARI\" ORDER BY \"ORD\"";
        std::unique_ptr<wxDbColInf[]> colonne;
        short numero = 0;
        ASSERT_TRUE(db->ExecSql(sql, &colonne, numero)) << sql;
        LetturaABlocchi lettore(*db, numero, kBuffer, 0, 1, 300000);
        LetturaRighe::Esito fine = LetturaRighe::Riga;
        for (const auto& riga : LeggeABlocchi(lettore, numero, fine)) {
            std::vector<std::string>& testi = maiuscole.emplace_back();
            for (const Letto& letto : riga) testi.push_back(letto.testo);
        }
        ASSERT_EQ(fine, LetturaRighe::Fine);
    }
    ASSERT_EQ(maiuscole.size(), 4u);
    // The fixture is what it is meant to be.
    ASSERT_EQ(maiuscole[0], (std::vector<std::string>{"4100FF0042", "4100FF0042", "4100FF0042"}));
    ASSERT_EQ(maiuscole[3][2].size(), 2u * 114687);
    ASSERT_EQ(maiuscole[3][2].substr(0, 16), "00FF414200434100");

    const std::string sql = "SELECT \"ORD\", \"B\", \"V\", \"L\" FROM \"BINARI\" ORDER BY \"ORD\"";
    struct Lettura {
        const char* cosa;
        std::size_t byteValoreLungo;
        bool anticipata;
    };
    for (const Lettura lettura : {Lettura{"cut as GetData cuts", 0, false},
                                  Lettura{"whole", 300000, false},
                                  Lettura{"whole, read ahead", 300000, true},
                                  Lettura{"cut to the bytes asked", 100001, false}}) {
        SCOPED_TRACE(lettura.cosa);
        const std::size_t massimo =
            lettura.byteValoreLungo > 0 ? lettura.byteValoreLungo : kBuffer - 1;
        Righe attese;
        for (std::size_t r = 0; r < maiuscole.size(); ++r) {
            std::vector<Letto>& riga = attese.emplace_back();
            riga.push_back(Letto{false, false, std::to_string(r + 1)});
            for (std::size_t c = 0; c < 3; ++c) {
                if (r == 1) {
                    riga.push_back(Letto{true, false, ""});
                    continue;
                }
                const std::string testo = Esadecimale(maiuscole[r][c]);
                riga.push_back(
                    Letto{false, testo.size() > massimo, testo.substr(0, massimo)});
            }
        }

        std::unique_ptr<wxDbColInf[]> colonne;
        short numero = 0;
        ASSERT_TRUE(db->ExecSql(sql, &colonne, numero)) << sql;
        ASSERT_EQ(numero, 4);
        LetturaRighe::Esito fine = LetturaRighe::Riga;
        Righe lette;
        if (lettura.anticipata) {
            LetturaAnticipata lettore(*db, numero, kBuffer, 0, GetParam().righePerBlocco,
                                      lettura.byteValoreLungo);
            lette = LeggeABlocchi(lettore, numero, fine);
        } else {
            LetturaABlocchi lettore(*db, numero, kBuffer, 0, GetParam().righePerBlocco,
                                    lettura.byteValoreLungo);
            lette = LeggeABlocchi(lettore, numero, fine);
        }
        EXPECT_EQ(fine, LetturaRighe::Fine);
        ASSERT_EQ(lette.size(), attese.size());
        for (std::size_t r = 0; r < attese.size(); ++r) {
            EXPECT_EQ(lette[r], attese[r]) << "row " << r + 1;
        }
        db->RollbackTrans();
    }
}

INSTANTIATE_TEST_SUITE_P(
    LetturaABlocchi, Binari,
    ::testing::Values(CasoBinari{{"SQLite", "CartavoSqlite_binari", Motore::Sqlite}, 1},
                      CasoBinari{{"SQLite", "CartavoSqlite_binari", Motore::Sqlite},
                                 LetturaABlocchi::kRighePerBlocco},
                      CasoBinari{{"PostgreSQL", "CartavoPg_binari", Motore::Postgres}, 1},
                      CasoBinari{{"PostgreSQL", "CartavoPg_binari", Motore::Postgres},
                                 LetturaABlocchi::kRighePerBlocco},
                      CasoBinari{{"MariaDB", "CartavoMaria_binari", Motore::MariaDb},
                                 LetturaABlocchi::kRighePerBlocco}),
    [](const ::testing::TestParamInfo<CasoBinari>& info) {
        return info.param.sorgente.label + "_" + std::to_string(info.param.righePerBlocco);
    });

}  // namespace
