// The SELECT that the double click writes: names quoted where bare they would not name the same
// object, the table's name matched exactly by the column lookup.
#include "GeneraSelect.h"

#include "DbTestSupport.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

using ::testing::ElementsAreArray;
using namespace dbtest;

namespace {

// Builds a rule set by hand, so the quoting cases need no connection. With the defaults a case
// starts from the double quote, no driver keywords and no special characters, and passes just what
// it is about.
wxDbNameRules Regole(SQLUSMALLINT identifierCase, const std::string& quote = "\"",
                     const std::string& keywords = "", const std::string& special = "")
{
    wxDbNameRules regole;
    regole.quote = quote;
    // The same in every case, and no expected name shows it: with the backquote, a\b becomes
    // `a\b`, its backslash single. Quoting doubles the quote character alone; escaping belongs to
    // the lookup pattern.
    regole.escape = "\\";
    regole.keywords = keywords;
    regole.special = special;
    regole.identifierCase = identifierCase;
    return regole;
}

TEST(NomeNellaSelect, QuotesOnlyTheNamesThatBareWouldNotNameTheSameObject)
{
    // The case rule decides by itself whether a plain name needs quotes: "clienti" stays bare
    // under mixed and lower but is quoted under upper, where bare it would name CLIENTI.
    const wxDbNameRules mixed = Regole(SQL_IC_MIXED);
    const wxDbNameRules lower = Regole(SQL_IC_LOWER);
    const wxDbNameRules upper = Regole(SQL_IC_UPPER);
    const struct {
        const char* why;
        std::string nome;
        wxDbNameRules regole;
        std::string atteso;
    } casi[] = {
        {"a plain name", "clienti", mixed, "clienti"},
        {"underscores and digits", "righe_ordine2", mixed, "righe_ordine2"},
        {"a leading underscore", "_interno", mixed, "_interno"},
        {"letters of other alphabets", "citt\xC3\xA0", mixed, "citt\xC3\xA0"},
        {"a blank", "data iscrizione", mixed, "\"data iscrizione\""},
        {"the quote inside is doubled", "a\"b", mixed, "\"a\"\"b\""},
        {"a leading digit", "1a", mixed, "\"1a\""},
        {"a dash", "x-y", mixed, "\"x-y\""},
        {"a percent sign", "100%", mixed, "\"100%\""},
        {"a dollar the driver does not allow", "a$b", mixed, "\"a$b\""},
        {"a dollar the driver allows", "a$b", Regole(SQL_IC_MIXED, "\"", "", "$"), "a$b"},
        {"a special character never leads", "$ab", Regole(SQL_IC_MIXED, "\"", "", "$"),
         "\"$ab\""},
        {"an ODBC reserved word", "select", mixed, "\"select\""},
        {"an ODBC reserved word in any case", "Order", mixed, "\"Order\""},
        {"a word of the driver's list", "pragma", Regole(SQL_IC_MIXED, "\"", "ATTACH, PRAGMA"),
         "\"pragma\""},
        {"a word that merely starts like one", "selected", mixed, "selected"},
        {"upper case where bare names fold to lower", "Clienti", lower, "\"Clienti\""},
        {"lower case where bare names fold to lower", "clienti", lower, "clienti"},
        {"lower case where bare names fold to upper", "clienti", upper, "\"clienti\""},
        {"upper case where bare names fold to upper", "CLIENTI", upper, "CLIENTI"},
        {"mixed case where case is kept", "Clienti", Regole(SQL_IC_SENSITIVE), "Clienti"},
        {"a driver without quotes leaves it", "data iscrizione", Regole(SQL_IC_MIXED, ""),
         "data iscrizione"},
        {"a quote of another character", "a b", Regole(SQL_IC_MIXED, "`"), "`a b`"},
        {"the backquote inside is doubled", "a`b", Regole(SQL_IC_MIXED, "`"), "`a``b`"},
        // MariaDB's driver lists '"', '\' and '/' among its special characters; bare, none of
        // them is part of a name.
        {"a double quote the driver lists", "a\"b", Regole(SQL_IC_MIXED, "`", "", "\"\\/"),
         "`a\"b`"},
        {"a backslash the driver lists", "a\\b", Regole(SQL_IC_MIXED, "`", "", "\"\\/"),
         "`a\\b`"},
        {"a slash the driver lists", "a/b", Regole(SQL_IC_MIXED, "`", "", "\"\\/"), "`a/b`"},
        {"an empty name stays empty", "", mixed, ""},
    };
    // EXPECT rather than ASSERT, so one wrong name does not hide the cases after it; the text in
    // why tells which one failed.
    for (const auto& c : casi)
        EXPECT_EQ(NomeNellaSelect(c.nome, c.regole), c.atteso) << c.why;
}

// The escape character is escaped along with the wildcards. Otherwise the pattern a\b would have
// its backslash read as an escape instead of as part of the name; doubled, it matches just that
// table.
TEST(PatternEsatto, EscapesWhatAPatternTakesForAWildcard)
{
    const struct {
        std::string nome, escape, pattern;
    } casi[] = {
        {"clienti", "\\", "clienti"},
        {"t_1", "\\", "t\\_1"},
        {"100%", "\\", "100\\%"},
        {"a\\b", "\\", "a\\\\b"},
        {"_%_", "\\", "\\_\\%\\_"},
        {"t_1", "", "t_1"},  // no escape character: the name as it is
        {"t_1", "!", "t!_1"},
        {"", "\\", ""},
    };
    for (const auto& c : casi) EXPECT_EQ(PatternEsatto(c.nome, c.escape), c.pattern) << c.nome;
}

// Against each driver: the statement for each table of tests/fixtures/*/nomi.sql, which must
// run and give the table's columns.
struct CasoSelect {
    // The bare name, as handed to GeneraSelect: neither quoted nor escaped.
    std::string tabella;
    std::string sqlite;    // the statement on SQLite, which keeps the case of bare names
    std::string postgres;  // on PostgreSQL, which folds bare names to lower case
    std::string mariadb;   // on MariaDB, whose quote is the backquote and which keeps the case
    // The names as the result reports them, in statement order and without quotes: the column
    // written "a""b" in the statement is a"b here.
    std::vector<std::string> colonne;
    // Empty means that MariaDB's columns are those of colonne. An extra column here must also
    // appear in the mariadb statement.
    std::vector<std::string> colonneMariaDb;  // when MariaDB's table has more of them
};

// t_1 and tx1 work as a pair: taken as a pattern, t_1 matches both. Their columns have different
// names, so a lookup that did not escape the underscore would bring "due" into the statement for
// t_1 and fail the comparison.
const CasoSelect kCasi[] = {
    {"clienti 2024",
     "SELECT id, \"data iscrizione\", \"select\", \"a\"\"b\"\nFROM \"clienti 2024\"",
     "SELECT id, \"data iscrizione\", \"select\", \"a\"\"b\"\nFROM \"clienti 2024\"",
     "SELECT id, `data iscrizione`, `select`, `a\"b`, `a``b`\nFROM `clienti 2024`",
     {"id", "data iscrizione", "select", "a\"b"},
     {"id", "data iscrizione", "select", "a\"b", "a`b"}},
    {"t_1", "SELECT uno\nFROM t_1", "SELECT uno\nFROM t_1", "SELECT uno\nFROM t_1", {"uno"}, {}},
    {"tx1", "SELECT due\nFROM tx1", "SELECT due\nFROM tx1", "SELECT due\nFROM tx1", {"due"}, {}},
    {"Clienti", "SELECT Nome, Citta\nFROM Clienti", "SELECT \"Nome\", \"Citta\"\nFROM \"Clienti\"",
     "SELECT Nome, Citta\nFROM Clienti", {"Nome", "Citta"}, {}},
    {"100%", "SELECT \"1a\", \"x-y\"\nFROM \"100%\"", "SELECT \"1a\", \"x-y\"\nFROM \"100%\"",
     "SELECT `1a`, `x-y`\nFROM `100%`", {"1a", "x-y"}, {}},
    {"a\\b", "SELECT c\nFROM \"a\\b\"", "SELECT c\nFROM \"a\\b\"", "SELECT c\nFROM `a\\b`", {"c"},
     {}},
    {"Order", "SELECT \"Group\"\nFROM \"Order\"", "SELECT \"Group\"\nFROM \"Order\"",
     "SELECT `Group`\nFROM `Order`", {"Group"}, {}},
};

class GeneraSelectSu : public ConnectingTest, public ::testing::WithParamInterface<DataSource> {};

// Checks the statement twice: its text against the expected one, then by running it and comparing
// the names of the result's columns. The second check catches a quoting that looks right but names
// another object in that engine.
TEST_P(GeneraSelectSu, WritesAStatementThatRunsOverTheTablesOwnColumns)
{
    wxDb* db = Connect(GetParam());
    ASSERT_NE(db, nullptr) << GetParam().dsn;
    // The tables share one connection, so each turn also runs after the catalog lookup and the
    // query of the turn before.
    for (const CasoSelect& caso : kCasi) {
        SCOPED_TRACE(caso.tabella);
        std::unique_ptr<wxDbColInf[]> colonne;
        const std::string sql = GeneraSelect(*db, caso.tabella, colonne);
        EXPECT_EQ(sql, GetParam().Postgres()  ? caso.postgres
                       : GetParam().MariaDb() ? caso.mariadb
                                              : caso.sqlite);
        ASSERT_NE(colonne, nullptr);

        // Kept apart from colonne, so the names compared below come from the executed statement
        // and not from GeneraSelect's lookup.
        std::unique_ptr<wxDbColInf[]> risultato;
        short n = 0;
        // Must stop the test on failure, because the reads below need an open result and a valid
        // n.
        ASSERT_TRUE(db->ExecSql(sql, &risultato, n)) << sql;
        EXPECT_THAT(ColumnNames(risultato.get(), n),
                    ElementsAreArray(GetParam().MariaDb() && !caso.colonneMariaDb.empty()
                                         ? caso.colonneMariaDb
                                         : caso.colonne));
        // Each fixture table holds one row. FetchAll reads until GetNext gives no more, so the
        // result is used up before the next table's turn.
        EXPECT_EQ(FetchAll(db, n).size(), 1u);
    }
}

// A failed lookup still gives a statement, with nothing between SELECT and the line break. The
// table's name follows the usual quoting, so nessuna stays bare and the empty name leaves just the
// blank after FROM.
TEST_P(GeneraSelectSu, ANameNotListedGivesTheStatementWithoutColumns)
{
    wxDb* db = Connect(GetParam());
    ASSERT_NE(db, nullptr) << GetParam().dsn;
    const struct {
        std::string tabella, sql;
    } casi[] = {
        {"t%", "SELECT \nFROM \"t%\""},  // a pattern for t_1 and tx1, but no table of that name
        {"nessuna", "SELECT \nFROM nessuna"},
        {"", "SELECT \nFROM "},
    };
    // Taken by value because the expected text is rewritten for each driver; the table itself is
    // const.
    for (auto c : casi) {
        // The same names quoted with the driver's own quote.
        const std::string quote = db->GetNameRules().quote;
        // With a backquote the expected FROM "t%" becomes FROM `t%`. A driver that reports no
        // quote would make at(0) throw here instead of comparing against a wrong text.
        for (char& ch : c.sql)
            if (ch == '"') ch = quote.at(0);
        // Starts non-null on purpose: the null check below then proves that GeneraSelect clears
        // the array of an earlier lookup, which a pointer already null could not show.
        std::unique_ptr<wxDbColInf[]> colonne(new wxDbColInf[1]);
        EXPECT_EQ(GeneraSelect(*db, c.tabella, colonne), c.sql);
        EXPECT_EQ(colonne, nullptr) << c.tabella;
    }
}

// The label becomes the end of the test's name, where GoogleTest takes just letters, digits and
// underscores and wants no duplicates; the dsn is what connects. These sources hold the oddly
// named tables, so the shared layer sources cannot stand in for them.
INSTANTIATE_TEST_SUITE_P(
    DataSources, GeneraSelectSu,
    ::testing::Values(DataSource{"SQLite", "CartavoSqlite_nomi", Motore::Sqlite},
                      DataSource{"PostgreSQL", "CartavoPg_nomi", Motore::Postgres},
                      DataSource{"MariaDB", "CartavoMaria_nomi", Motore::MariaDb}),
    [](const auto& info) { return info.param.label; });

}  // namespace
