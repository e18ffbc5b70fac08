// Statements with bound parameters on every test engine: a value is only ever a value, a text
// compared with a number works, and a statement can be prepared and described without running.
#include "DbTestSupport.h"
#include "ParametriSql.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace dbtest;

namespace {

class Parametri : public ConnectingTest, public ::testing::WithParamInterface<DataSource> {
protected:
    // The rows of a statement with marks, as the command line sends it.
    std::vector<std::vector<std::string>> Righe(wxDb* db, const std::string& sql,
                                                const std::vector<std::string>& valori)
    {
        const IstruzioneConParametri istruzione = SegnaParametri(sql);
        std::unique_ptr<wxDbColInf[]> cols;
        short n = 0;
        if (!db->ExecSql(istruzione.testo, valori, &cols, n)) {
            ADD_FAILURE() << "query failed: " << istruzione.testo;
            for (const wxDbDiagnostic& d : db->GetDiagnostics()) ADD_FAILURE() << d.message;
            return {};
        }
        return FetchAll(db, n);
    }
};

TEST_P(Parametri, ValuesComeBackAsTheyWereBound)
{
    wxDb* db = Connect(GetParam());
    ASSERT_NE(db, nullptr);
    const char* const valori[] = {
        "it's",  "'; DELETE FROM conti; --", "x' OR '1'='1", "100%", "a;b", "città è €",
        "",      "😀",  "\\' :nome $$",
    };
    for (const char* valore : valori) {
        EXPECT_THAT(Righe(db, "SELECT CAST(:v AS VARCHAR(200))", {valore}),
                    ElementsAre(ElementsAre(valore)))
            << valore;
    }
    EXPECT_THAT(Righe(db, "SELECT saldo FROM conti", {}), ElementsAre(ElementsAre("100")));
}

TEST_P(Parametri, ValuesSelectRows)
{
    wxDb* db = Connect(GetParam());
    ASSERT_NE(db, nullptr);
    struct Caso {
        std::string sql;
        std::vector<std::string> valori;
        std::vector<std::vector<std::string>> righe;
    };
    const Caso casi[] = {
        // A number compared with a text value: the server must not take it as text.
        {"SELECT id FROM clienti WHERE id >= :minimo ORDER BY id", {"2"}, {{"2"}, {"3"}}},
        {"SELECT id FROM clienti WHERE id BETWEEN :da AND :a ORDER BY id", {"1", "2"},
         {{"1"}, {"2"}}},
        {"SELECT nome FROM clienti WHERE citta = :citta ORDER BY id", {"Milano"},
         {{"Rossi"}, {"Verdi"}}},
        {"SELECT nome FROM clienti WHERE nome LIKE :modello", {"%ss%"}, {{"Rossi"}}},
        {"SELECT nome FROM clienti WHERE nome = :nome", {"Rossi' OR '1'='1"}, {}},
        {"SELECT nome FROM clienti WHERE id = :n OR id = :n + 1 ORDER BY id", {"1", "1"},
         {{"Rossi"}, {"Bianchi"}}},
    };
    for (const Caso& c : casi) EXPECT_EQ(Righe(db, c.sql, c.valori), c.righe) << c.sql;
}

TEST_P(Parametri, AValueCountOtherThanTheMarksFails)
{
    wxDb* db = Connect(GetParam());
    ASSERT_NE(db, nullptr);
    std::unique_ptr<wxDbColInf[]> cols;
    short n = 0;
    EXPECT_FALSE(db->ExecSql("SELECT id FROM clienti WHERE id = ? OR id = ?", {"1"}, &cols, n));
    ASSERT_THAT(db->GetDiagnostics(), ::testing::Not(IsEmpty()));
    EXPECT_EQ(db->GetDiagnostics().back().state, "07002");
    // The connection goes on with a statement without parameters.
    EXPECT_THAT(Query(db, "SELECT id FROM clienti WHERE id = 1"), ElementsAre(ElementsAre("1")));
}

TEST_P(Parametri, PreparingDescribesAndRunsNothing)
{
    wxDb* db = Connect(GetParam());
    ASSERT_NE(db, nullptr);
    std::unique_ptr<wxDbColInf[]> cols;
    short n = 0;
    ASSERT_TRUE(db->PrepareSql("SELECT id, nome FROM clienti WHERE id >= ?", {"2"}, &cols, n));
    EXPECT_THAT(ColumnNames(cols.get(), n), ElementsAre("id", "nome"));
    EXPECT_EQ(cols[0].dbDataType, DB_DATA_TYPE_INTEGER);
    EXPECT_EQ(cols[1].dbDataType, DB_DATA_TYPE_VARCHAR);

    // A statement without a result set is refused, and was not executed.
    EXPECT_FALSE(db->PrepareSql("DELETE FROM conti WHERE id = ?", {"1"}, &cols, n));
    EXPECT_THAT(Query(db, "SELECT saldo FROM conti"), ElementsAre(ElementsAre("100")));

    EXPECT_FALSE(db->PrepareSql("SELECT nessuna FROM clienti", {}, &cols, n));
    EXPECT_THAT(db->GetDiagnostics(), ::testing::Not(IsEmpty()));
}

INSTANTIATE_TEST_SUITE_P(DataSources, Parametri,
                         ::testing::Values(SqliteLayer(), PostgresLayer(), MariaDbLayer()),
                         [](const auto& info) { return info.param.label; });

}  // namespace
