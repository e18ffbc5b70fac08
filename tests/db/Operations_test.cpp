// The operations of a connection, against each test data source: the behaviour the handlers
// rely on whatever the driver (SQLite ODBC, psqlODBC and MariaDB Connector/ODBC here).
#include "DbTestSupport.h"

#include <gmock/gmock.h>

#include <cstring>
#include <utility>

using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;
using namespace dbtest;

namespace {

// Thirty runs of ten digits make 300 characters: too long for the 256-byte buffers below, short
// enough for the 4000-byte one. The text must equal what row 2 of valori holds in testo. The
// repeating digits show where a cut falls: the first 255 characters end in "4".
const std::string kLongValue = [] {
    std::string s;
    for (int i = 0; i < 30; ++i) s += "0123456789";
    return s;
}();

// Each TEST_P below runs once per data source, with GetParam() giving the one in use. A test
// starts with its own call to Connect, so expectations that hold only for one driver have to
// branch on the parameter.
class Operations : public ConnectingTest, public ::testing::WithParamInterface<DataSource> {
protected:
    void SetUp() override
    {
        ConnectingTest::SetUp();
        // A fatal failure inside the base SetUp only returns from that function, so it has to be
        // checked here, or the connection would be attempted on a setup that already failed.
        if (HasFatalFailure()) return;
        db = Connect(GetParam());
        ASSERT_NE(db, nullptr) << "cannot connect to " << GetParam().dsn;
    }

    // Plain pointer that nothing in this fixture deletes. It is non-null in every test body, since
    // the assertion in SetUp stops the test otherwise.
    wxDb* db = nullptr;
};

TEST_P(Operations, CatalogueListsTablesAndViewsWithTheirTypes)
{
    std::unique_ptr<wxDbInf> inf = db->GetCatalog(nullptr);
    ASSERT_NE(inf, nullptr);
    // The count and the raw pointer are a second view of the tables vector. These checks are fatal
    // because the loop below indexes through that view.
    ASSERT_EQ(inf->numTables, static_cast<int32_t>(inf->tables.size()));
    ASSERT_EQ(inf->pTableInf, inf->tables.data());

    std::vector<std::pair<std::string, std::string>> listed;
    for (int i = 0; i < inf->numTables; ++i)
        listed.emplace_back(inf->pTableInf[i].tableName, inf->pTableInf[i].tableType);
    // The order of the tables is left open, but the set is exact: a table or system view beyond
    // these eight fails the test too.
    EXPECT_THAT(listed, UnorderedElementsAre(
                            Pair("clienti", "TABLE"), Pair("clienti_milano", "VIEW"),
                            Pair("ab_c", "TABLE"), Pair("abxc", "TABLE"), Pair("valori", "TABLE"),
                            Pair("conti", "TABLE"), Pair("righe", "TABLE"), Pair("tipi", "TABLE")));
}

TEST_P(Operations, ColumnLookupGivesTheColumnsInTableOrderThenAClosingEntry)
{
    // The count starts at a wrong value, so a call that never writes it cannot pass.
    SQLUSMALLINT n = 99;
    std::unique_ptr<wxDbColInf[]> cols = db->GetColumns("clienti", &n, nullptr);
    ASSERT_NE(cols, nullptr);
    ASSERT_EQ(n, 3);
    EXPECT_THAT(ColumnNames(cols.get(), n), ElementsAre("id", "nome", "citta"));
    EXPECT_STREQ(cols[0].tableName, "clienti");
    // The array has one entry more than the count: with n at 3, cols[3] is valid and its names are
    // empty, so a reader can stop there without knowing n.
    EXPECT_STREQ(cols[n].colName, "");
    EXPECT_STREQ(cols[n].tableName, "");
}

TEST_P(Operations, ColumnLookupTakesTheNameAsAPattern)
{
    // "_" matches any one character: ab_c also names abxc, whose column follows (MariaDB's
    // driver orders the tables by its collation, where "_" comes after the letters: abxc's
    // column comes first).
    SQLUSMALLINT n = 0;
    std::unique_ptr<wxDbColInf[]> cols = db->GetColumns("ab_c", &n, nullptr);
    ASSERT_NE(cols, nullptr);
    // Three columns of ab_c plus the single one of abxc.
    ASSERT_EQ(n, 4);
    // With MariaDB the order is qu, zeta, alfa, emme, so ab_c starts at 1 and qu is at 0. With the
    // others it is zeta, alfa, emme, qu, giving 0 and 3.
    const std::size_t primo = GetParam().MariaDb() ? 1 : 0;  // ab_c's first column
    const std::size_t qu = GetParam().MariaDb() ? 0 : 3;
    const std::vector<std::string> nomi = ColumnNames(cols.get(), n);
    EXPECT_THAT(std::vector<std::string>(nomi.begin() + static_cast<long>(primo),
                                         nomi.begin() + static_cast<long>(primo) + 3),
                ElementsAre("zeta", "alfa", "emme"));
    EXPECT_EQ(nomi[qu], "qu");
    EXPECT_STREQ(cols[primo + 2].tableName, "ab_c");
    EXPECT_STREQ(cols[qu].tableName, "abxc");

    cols = db->GetColumns("clie%", &n, nullptr);  // the table and its view
    ASSERT_NE(cols, nullptr);
    // Three columns come from clienti, so the view accounts for the other two.
    EXPECT_EQ(n, 5);
}

TEST_P(Operations, ColumnLookupThatFindsNothingGivesNullAndZero)
{
    for (const char* name : {"nessuna", ""}) {
        // Preset to 99 so that the zero expected below must have been written by the lookup; null
        // alone would not prove that the count was set.
        SQLUSMALLINT n = 99;
        EXPECT_EQ(db->GetColumns(name, &n, nullptr), nullptr) << "'" << name << "'";
        EXPECT_EQ(n, 0) << "'" << name << "'";
    }
}

TEST_P(Operations, ExecutionDescribesTheColumnsAndOpensTheRows)
{
    std::unique_ptr<wxDbColInf[]> cols;
    short n = -1;
    ASSERT_TRUE(db->ExecSql("SELECT id, nome, citta FROM clienti ORDER BY id", &cols, n));
    ASSERT_EQ(n, 3);
    ASSERT_NE(cols, nullptr);
    EXPECT_THAT(ColumnNames(cols.get(), n), ElementsAre("id", "nome", "citta"));
    EXPECT_EQ(cols[0].dbDataType, DB_DATA_TYPE_INTEGER);
    EXPECT_EQ(cols[1].dbDataType, DB_DATA_TYPE_VARCHAR);
    EXPECT_EQ(cols[2].dbDataType, DB_DATA_TYPE_VARCHAR);

    // The values are compared as text, the integer id included.
    EXPECT_THAT(FetchAll(db, n),
                ElementsAre(ElementsAre("1", "Rossi", "Milano"), ElementsAre("2", "Bianchi", "Torino"),
                            ElementsAre("3", "Verdi", "Milano")));
    // Fetching stops on failure as well as at the end, so this check is what shows that the rows
    // really ran out.
    EXPECT_TRUE(db->EndOfData());
}

TEST_P(Operations, ExecutionGivesEachColumnTheClassOfItsType)
{
    std::unique_ptr<wxDbColInf[]> cols;
    short n = 0;
    ASSERT_TRUE(db->ExecSql("SELECT * FROM tipi", &cols, n));
    ASSERT_EQ(n, 7);
    // Listed in the column order of tipi, because SELECT * is matched by position. The assertion
    // of seven columns above keeps the loop inside this array.
    const struct {
        const char* name;
        int typeClass;
    } expected[] = {
        {"piccolo", DB_DATA_TYPE_INTEGER}, {"intero", DB_DATA_TYPE_INTEGER},
        {"grande", DB_DATA_TYPE_UNCLASSIFIED}, {"importo", DB_DATA_TYPE_FLOAT},
        {"nome", DB_DATA_TYPE_VARCHAR},    {"giorno", DB_DATA_TYPE_DATE},
        {"momento", DB_DATA_TYPE_DATE},
    };
    for (int i = 0; i < n; ++i) {
        EXPECT_STREQ(cols[i].colName, expected[i].name);
        EXPECT_EQ(cols[i].dbDataType, expected[i].typeClass)
            << expected[i].name << " has SQL type " << cols[i].sqlDataType;
    }
}

TEST_P(Operations, ResultWithoutRowsEndsAtOnce)
{
    std::unique_ptr<wxDbColInf[]> cols;
    short n = 0;
    ASSERT_TRUE(db->ExecSql("SELECT id FROM clienti WHERE id < 0", &cols, n));
    EXPECT_EQ(n, 1);
    // Running the query succeeds even with no rows; the emptiness shows only at the first fetch.
    EXPECT_FALSE(db->GetNext());
    EXPECT_TRUE(db->EndOfData());
}

TEST_P(Operations, FailedExecutionLeavesTheColumnArrayAsItWas)
{
    std::unique_ptr<wxDbColInf[]> cols;
    short n = 0;
    ASSERT_TRUE(db->ExecSql("SELECT nome FROM clienti", &cols, n));
    // Kept to compare addresses: a failed execution must neither free nor replace the caller's
    // array. The name check in the loop also catches an array refilled in place.
    const wxDbColInf* before = cols.get();

    const char* failing[] = {
        "SELECT nessuna FROM clienti",  // the driver refuses it
        "SELEC nome FROM clienti",      // not SQL
        "UPDATE conti SET saldo = saldo",  // runs, but gives no result columns
    };
    for (const char* sql : failing) {
        EXPECT_FALSE(db->ExecSql(sql, &cols, n)) << sql;
        EXPECT_EQ(cols.get(), before) << sql;
        EXPECT_STREQ(cols[0].colName, "nome") << sql;
    }
}

TEST_P(Operations, FetchWithoutAResultIsAnErrorNotTheEnd)
{
    std::unique_ptr<wxDbColInf[]> cols;
    short n = 0;
    ASSERT_FALSE(db->ExecSql("SELECT nessuna FROM nessuna", &cols, n));
    EXPECT_FALSE(db->GetNext());
    // GetNext() returns false both at the end and on error. EndOfData() tells them apart, so a
    // fetch loop has to ask it afterwards.
    EXPECT_FALSE(db->EndOfData());
}

TEST_P(Operations, UpdateRunsButFailsAndIsNeverCommitted)
{
    std::unique_ptr<wxDbColInf[]> cols;
    short n = 0;
    // False here does not mean that nothing happened: the statement ran, and ExecSql fails because
    // there are no result columns to describe. The array, null before, stays null.
    EXPECT_FALSE(db->ExecSql("UPDATE conti SET saldo = 7 WHERE id = 1", &cols, n));
    EXPECT_EQ(cols, nullptr);

    // The change is there for the connection that made it...
    EXPECT_THAT(Query(db, "SELECT saldo FROM conti WHERE id = 1"), ElementsAre(ElementsAre("7")));

    // ...and nowhere else: auto-commit is off and nothing commits.
    wxDb* other = Connect(GetParam());
    ASSERT_NE(other, nullptr);
    // The isolation check needs a second connection: the same one handed out again would see its
    // own 7 rather than 100.
    ASSERT_NE(other, db);
    EXPECT_THAT(Query(other, "SELECT saldo FROM conti WHERE id = 1"),
                ElementsAre(ElementsAre("100")));
}

TEST_P(Operations, NullValueLeavesTheBufferUntouched)
{
    std::unique_ptr<wxDbColInf[]> cols;
    short n = 0;
    ASSERT_TRUE(db->ExecSql("SELECT testo FROM valori WHERE id = 1", &cols, n));
    ASSERT_TRUE(db->GetNext());

    char buf[256];
    // Filling the buffer makes any written byte visible. The comparison below covers all 256
    // bytes, since a string built with a length does not stop at a terminator.
    std::memset(buf, 'Z', sizeof buf);
    SQLLEN ind = 0;
    // Reading a NULL counts as success, and only the indicator reveals it. A caller must test the
    // indicator before using the buffer, which may hold no terminator.
    EXPECT_TRUE(db->GetData(1, SQL_C_CHAR, buf, sizeof buf, &ind));
    EXPECT_EQ(ind, SQL_NULL_DATA);
    EXPECT_FALSE(db->DataTruncated());
    // The layer writes nothing into the buffer; psqlODBC and MariaDB's driver do not either,
    // while the SQLite driver puts an empty text there.
    std::string expected(sizeof buf, 'Z');
    if (GetParam().motore == Motore::Sqlite) expected[0] = '\0';
    EXPECT_EQ(std::string(buf, sizeof buf), expected);
}

TEST_P(Operations, LongValueIsCutToTheBufferAndReportedAsTruncated)
{
    std::unique_ptr<wxDbColInf[]> cols;
    short n = 0;
    ASSERT_TRUE(db->ExecSql("SELECT testo FROM valori WHERE id = 2", &cols, n));
    ASSERT_TRUE(db->GetNext());

    char buf[256];
    std::memset(buf, 'Z', sizeof buf);
    SQLLEN ind = 0;
    // Of the 256 bytes one goes to the terminator, so 255 of the 300 characters fit. The call
    // returns false although the buffer holds usable text; DataTruncated() is what separates this
    // from a real failure.
    EXPECT_FALSE(db->GetData(1, SQL_C_CHAR, buf, 256, &ind));
    EXPECT_TRUE(db->DataTruncated());
    EXPECT_EQ(std::string(buf), kLongValue.substr(0, 255));
    // The indicator gives the full length, not the part copied, unless the driver cannot tell it.
    EXPECT_TRUE(ind == 300 || ind == SQL_NO_TOTAL) << ind;
}

TEST_P(Operations, ValueThatFitsIsWholeAndTerminated)
{
    std::unique_ptr<wxDbColInf[]> cols;
    short n = 0;
    ASSERT_TRUE(db->ExecSql("SELECT testo FROM valori WHERE id = 2", &cols, n));
    ASSERT_TRUE(db->GetNext());

    char buf[4000];
    std::memset(buf, 'Z', sizeof buf);
    SQLLEN ind = 0;
    EXPECT_TRUE(db->GetData(1, SQL_C_CHAR, buf, sizeof buf, &ind));
    EXPECT_FALSE(db->DataTruncated());
    // The length leaves out the terminator.
    EXPECT_EQ(ind, 300);
    EXPECT_EQ(std::string(buf), kLongValue);
}

TEST_P(Operations, OtherValueFailureIsNotTruncation)
{
    // The failure asked for is a column beyond the result's, which MariaDB's driver (3.1.15)
    // reads out of bounds instead of refusing; the layer never asks for one.
    if (GetParam().MariaDb()) GTEST_SKIP() << "MariaDB's driver crashes on a column it lacks";
    std::unique_ptr<wxDbColInf[]> cols;
    short n = 0;
    ASSERT_TRUE(db->ExecSql("SELECT testo FROM valori WHERE id = 2", &cols, n));
    ASSERT_TRUE(db->GetNext());

    char buf[256] = "";
    SQLLEN ind = 0;
    // The truncation comes first to set the flag, so that the next failure has to clear it.
    // Without this step the last check would pass even if the flag were never reset.
    EXPECT_FALSE(db->GetData(1, SQL_C_CHAR, buf, 256, &ind));  // truncated first
    ASSERT_TRUE(db->DataTruncated());
    EXPECT_FALSE(db->GetData(5, SQL_C_CHAR, buf, sizeof buf, &ind));  // no column 5
    EXPECT_FALSE(db->DataTruncated());
}

TEST_P(Operations, EachActionClosesTheRowsLeftOpenBefore)
{
    std::unique_ptr<wxDbColInf[]> cols;
    short n = 0;
    ASSERT_TRUE(db->ExecSql("SELECT id FROM righe ORDER BY id", &cols, n));
    ASSERT_TRUE(db->GetNext());  // four rows left unread

    SQLUSMALLINT count = 0;
    EXPECT_NE(db->GetColumns("righe", &count, nullptr), nullptr);
    EXPECT_NE(db->GetCatalog(nullptr), nullptr);
    ASSERT_TRUE(db->ExecSql("SELECT id FROM righe ORDER BY id", &cols, n));
    ASSERT_TRUE(db->GetNext());
    // Row 1 was taken by the fetch just above, so FetchAll goes on from row 2.
    EXPECT_THAT(FetchAll(db, n), ElementsAre(ElementsAre("2"), ElementsAre("3"), ElementsAre("4"),
                                             ElementsAre("5")));
    EXPECT_TRUE(db->ExecSql("SELECT id FROM righe", &cols, n));
    EXPECT_EQ(FetchAll(db, n).size(), 5u);
}

TEST_P(Operations, FailuresKeepTheDriversRecordsUntilTheNextOperation)
{
    std::unique_ptr<wxDbColInf[]> cols;
    short n = 0;
    ASSERT_FALSE(db->ExecSql("SELECT nessuna FROM nessuna", &cols, n));
    ASSERT_FALSE(db->GetDiagnostics().empty());
    // An SQLSTATE has five characters.
    EXPECT_EQ(db->GetDiagnostics()[0].state.size(), 5u) << db->GetDiagnostics()[0].state;
    // The same missing name stands for both column and table in the query, so the message contains
    // it whichever of the two the driver complains about.
    EXPECT_NE(db->GetDiagnostics()[0].message.find("nessuna"), std::string::npos)
        << db->GetDiagnostics()[0].message;

    EXPECT_FALSE(db->GetNext());  // no result: a failed fetch, with a record of its own
    EXPECT_FALSE(db->GetDiagnostics().empty());

    ASSERT_TRUE(db->ExecSql("SELECT id FROM righe", &cols, n));
    // A successful operation empties the records, so they must be read before the next call.
    EXPECT_TRUE(db->GetDiagnostics().empty());
}

TEST_P(Operations, RowLimitHoldsForTheNextExecutionsUntilLifted)
{
    const struct {
        SQLULEN limit;
        // Rows expected from the five in righe: a limit of 6 still gives 5, and 0 means no limit.
        // Putting 0 right after 1 shows that the limit is really lifted.
        size_t rows;
    } cases[] = {{3, 3}, {5, 5}, {6, 5}, {1, 1}, {0, 5}};
    std::unique_ptr<wxDbColInf[]> cols;
    short n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        ASSERT_TRUE(db->SetMaxRows(c.limit));
        // The second run shows that the limit stays in force and is not used up by one execution.
        for (int execution = 0; execution < 2; ++execution) {
            ASSERT_TRUE(db->ExecSql("SELECT id FROM righe ORDER BY id", &cols, n));
            EXPECT_EQ(FetchAll(db, n).size(), c.rows);
            // A result cut by the limit ends like a complete one, so EndOfData() cannot tell a
            // caller that rows were left out.
            EXPECT_TRUE(db->EndOfData());
        }
    }
    {
        // The limit lasts as long as this object, so it needs a name: an unnamed temporary would
        // be gone before the query ran.
        const LimiteRighe limite(*db, 2);
        ASSERT_TRUE(db->ExecSql("SELECT id FROM righe", &cols, n));
        EXPECT_EQ(FetchAll(db, n).size(), 2u);
    }
    ASSERT_TRUE(db->ExecSql("SELECT id FROM righe", &cols, n));
    EXPECT_EQ(FetchAll(db, n).size(), 5u) << "the limit is lifted when its holder goes";
}

TEST_P(Operations, RollbackUndoesTheChangesAndClosesTheRows)
{
    std::unique_ptr<wxDbColInf[]> cols;
    short n = 0;
    EXPECT_FALSE(db->ExecSql("UPDATE conti SET saldo = 7 WHERE id = 1", &cols, n));
    // Leaves rows open on top of the uncommitted change, so that the rollback has both to deal
    // with.
    ASSERT_TRUE(db->ExecSql("SELECT id FROM righe", &cols, n));
    ASSERT_TRUE(db->GetNext());

    EXPECT_TRUE(db->RollbackTrans());
    EXPECT_FALSE(db->GetNext()) << "the rows left open are closed";
    EXPECT_THAT(Query(db, "SELECT saldo FROM conti WHERE id = 1"),
                ElementsAre(ElementsAre("100")));
    // The connection goes on as before, auto-commit still off.
    EXPECT_FALSE(db->ExecSql("UPDATE conti SET saldo = 8 WHERE id = 1", &cols, n));
    wxDb* other = Connect(GetParam());
    ASSERT_NE(other, nullptr);
    // Had the rollback turned auto-commit back on, the other connection would read 8 here.
    EXPECT_THAT(Query(other, "SELECT saldo FROM conti WHERE id = 1"),
                ElementsAre(ElementsAre("100")));
}

// The label becomes part of the test name, so GoogleTest requires it to be unique among the
// sources and made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(DataSources, Operations,
                         ::testing::Values(SqliteLayer(), PostgresLayer(), MariaDbLayer()),
                         [](const auto& info) { return info.param.label; });

}  // namespace
