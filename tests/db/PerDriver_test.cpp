// Cases that only one of the test drivers can show: schemas, a failure in the middle of the
// rows, a success with information, names longer than the column field, what each driver says
// of names.
#include "DbTestSupport.h"

#include <gmock/gmock.h>

using ::testing::ElementsAre;
using namespace dbtest;

namespace {

class PostgresOnly : public ConnectingTest {};

TEST_F(PostgresOnly, TwoSchemasHoldingTheSameTable)
{
    wxDb* db = Connect("CartavoPg_layer_schemas", Env("CARTAVO_PG_USER"), Env("CARTAVO_PG_PASSWORD"));
    ASSERT_NE(db, nullptr);

    std::unique_ptr<wxDbInf> inf = db->GetCatalog(nullptr);
    ASSERT_NE(inf, nullptr);
    ASSERT_EQ(inf->numTables, 2);
    EXPECT_STREQ(inf->pTableInf[0].tableName, "t");
    EXPECT_STREQ(inf->pTableInf[1].tableName, "t");
    EXPECT_STREQ(inf->schema, "primo");  // of the first entry

    // With no schema given, psqlODBC looks in the session's current schema only (primo).
    SQLUSMALLINT n = 0;
    std::unique_ptr<wxDbColInf[]> cols = db->GetColumns("t", &n, nullptr);
    ASSERT_NE(cols, nullptr);
    EXPECT_THAT(ColumnNames(cols.get(), n), ElementsAre("uno", "due"));

    // Asked for every schema, the driver gives both tables, one after the other.
    cols = db->GetColumns("t", &n, "%");
    ASSERT_NE(cols, nullptr);
    ASSERT_EQ(n, 3);
    EXPECT_THAT(ColumnNames(cols.get(), n), ElementsAre("uno", "due", "tre"));
    EXPECT_STREQ(cols[0].schema, "primo");
    EXPECT_STREQ(cols[2].schema, "secondo");

    cols = db->GetColumns("t", &n, "secondo");
    ASSERT_NE(cols, nullptr);
    EXPECT_THAT(ColumnNames(cols.get(), n), ElementsAre("tre"));
}

TEST_F(PostgresOnly, FetchErrorIsToldApartFromTheEndOfData)
{
    // This data source reads the rows through a server-side cursor, two at a time, so the
    // division by zero of the third row comes at a fetch, after a successful execution.
    wxDb* db = Connect("CartavoPg_layer_cursor", Env("CARTAVO_PG_USER"), Env("CARTAVO_PG_PASSWORD"));
    ASSERT_NE(db, nullptr);

    std::unique_ptr<wxDbColInf[]> cols;
    short n = 0;
    ASSERT_TRUE(db->ExecSql("SELECT id, 10 / (3 - id) FROM righe", &cols, n));
    EXPECT_THAT(FetchAll(db, n), ElementsAre(ElementsAre("1", "5"), ElementsAre("2", "10")));
    EXPECT_FALSE(db->EndOfData());

    // The same connection, a statement that reads to its end.
    ASSERT_TRUE(db->ExecSql("SELECT id FROM righe", &cols, n));
    EXPECT_EQ(FetchAll(db, n).size(), 5u);
    EXPECT_TRUE(db->EndOfData());
}

TEST_F(PostgresOnly, ExecutionAnsweredWithInformationSucceeds)
{
    // The function raises a notice: SQLExecDirect answers SQL_SUCCESS_WITH_INFO, which is a
    // success; the notice stays among the records.
    wxDb* db = Connect(PostgresLayer());
    ASSERT_NE(db, nullptr);
    std::unique_ptr<wxDbColInf[]> cols;
    short n = 0;
    ASSERT_TRUE(db->ExecSql("SELECT avviso() AS uno", &cols, n));
    ASSERT_NE(cols, nullptr);
    EXPECT_STREQ(cols[0].colName, "uno");
    ASSERT_FALSE(db->GetDiagnostics().empty());
    EXPECT_NE(db->GetDiagnostics()[0].message.find("avviso"), std::string::npos);
    EXPECT_THAT(FetchAll(db, n), ElementsAre(ElementsAre("1")));
    EXPECT_TRUE(db->EndOfData());
}

TEST_F(PostgresOnly, ErrorInTheWholeResultFailsTheExecution)
{
    // Without the cursor the driver reads every row at execution.
    wxDb* db = Connect(PostgresLayer());
    ASSERT_NE(db, nullptr);
    std::unique_ptr<wxDbColInf[]> cols;
    short n = 0;
    EXPECT_FALSE(db->ExecSql("SELECT id, 10 / (3 - id) FROM righe", &cols, n));
    EXPECT_EQ(cols, nullptr);
}

class SqliteOnly : public ConnectingTest {};

TEST_F(SqliteOnly, ColumnNameLongerThanItsFieldIsCut)
{
    wxDb* db = Connect(SqliteLayer());
    ASSERT_NE(db, nullptr);
    const std::string longName(200, 'x');
    std::unique_ptr<wxDbColInf[]> cols;
    short n = 0;
    ASSERT_TRUE(db->ExecSql("SELECT 1 AS \"" + longName + "\", 2 AS breve", &cols, n));
    ASSERT_EQ(n, 2);
    EXPECT_EQ(std::string(cols[0].colName), longName.substr(0, 128));
    EXPECT_STREQ(cols[1].colName, "breve");
    EXPECT_THAT(FetchAll(db, n), ElementsAre(ElementsAre("1", "2")));
}

TEST_F(SqliteOnly, LongNamesAreCutOnACharacterBoundary)
{
    wxDb* db = Connect("CartavoSqlite_nomi", "", "");
    ASSERT_NE(db, nullptr);
    const std::string x127(127, 'x'), y127(127, 'y');

    // A column of a result: a UTF-8 character across the cut goes whole, an ISO 8859-1 byte
    // is a character of its own.
    std::unique_ptr<wxDbColInf[]> cols;
    short n = 0;
    ASSERT_TRUE(db->ExecSql("SELECT 1 AS \"" + x127 + "\xC3\xA0_lunga\", 2 AS \"" + x127 +
                                "\xE0_lunga\"",
                            &cols, n));
    ASSERT_EQ(n, 2);
    EXPECT_EQ(std::string(cols[0].colName), x127);
    EXPECT_EQ(std::string(cols[1].colName), x127 + "\xE0");

    // The catalogue and the column lookup.
    std::unique_ptr<wxDbInf> inf = db->GetCatalog(nullptr);
    ASSERT_NE(inf, nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < inf->numTables; ++i) names.push_back(inf->pTableInf[i].tableName);
    EXPECT_THAT(names, ::testing::Contains(x127));

    SQLUSMALLINT count = 0;
    cols = db->GetColumns("xxx%", &count, nullptr);
    ASSERT_NE(cols, nullptr);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(std::string(cols[0].colName), y127);
    EXPECT_EQ(std::string(cols[0].tableName), x127);
}

class EveryDriver : public ConnectingTest {};

TEST_F(EveryDriver, SaysHowNamesAreQuotedEscapedAndFolded)
{
    const struct {
        const DataSource& ds;
        const char* quote;
        SQLUSMALLINT identifierCase;
        bool keywords;  // the driver lists reserved words of its own
    } cases[] = {
        {SqliteLayer(), "\"", SQL_IC_SENSITIVE, true},
        {PostgresLayer(), "\"", SQL_IC_LOWER, false},
        // MariaDB's default mode takes a double quote for a string's.
        {MariaDbLayer(), "`", SQL_IC_MIXED, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ds.dsn);
        wxDb* db = Connect(c.ds);
        ASSERT_NE(db, nullptr);
        const wxDbNameRules& rules = db->GetNameRules();
        EXPECT_EQ(rules.quote, c.quote);
        EXPECT_EQ(rules.escape, "\\");
        EXPECT_EQ(rules.identifierCase, c.identifierCase);
        EXPECT_EQ(rules.keywords.find("SELECT") != std::string::npos, c.keywords)
            << rules.keywords;
    }
}

}  // namespace
