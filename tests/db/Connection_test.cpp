// Getting, releasing and handing back connections; what of the login texts reaches the driver.
#include "DbTestSupport.h"

#include <gmock/gmock.h>

#include <sstream>

using ::testing::ElementsAre;
using namespace dbtest;

namespace {

// Exercises the connection pool against real SQLite, PostgreSQL and MariaDB sources: opening,
// refused logins, release, reuse and closing. Tests mostly go through the fixture's Connect, and
// those that need the wxDbConnectInf itself build it and call wxDbGetConnection. Results are
// judged by the pointer returned, by wxDbConnectionsInUse and by a query run on the connection.
// That count takes no argument and covers connections to different sources together, so the exact
// numbers expected here hold only when a test starts with none in use.
class Connection : public ConnectingTest {};

TEST_F(Connection, OpensWithAutoCommitOffAndKnowsItsDbms)
{
    const struct {
        const DataSource& ds;
        const char* dbms;
    } cases[] = {{SqliteLayer(), "SQLite"}, {PostgresLayer(), "PostgreSQL"},
                 {MariaDbLayer(), "MariaDB"}};
    for (const auto& c : cases) {
        wxDb* db = Connect(c.ds);
        ASSERT_NE(db, nullptr) << c.ds.dsn;
        EXPECT_EQ(db->GetDatabaseName(), c.dbms);
        // The DBMS is known by its name only: Dbms() stays unidentified for all three, so a caller
        // cannot branch on it to tell them apart.
        EXPECT_EQ(db->Dbms(), dbmsUNIDENTIFIED);
    }
}

TEST_F(Connection, FailedLoginsGiveNull)
{
    const struct {
        const char* why;
        std::string dsn, user, password;
    } cases[] = {
        {"unknown data source", "CartavoNessuna", "", ""},
        {"unknown data source of blanks", "   ", "", ""},
        {"empty data source name", "", "", ""},
        {"wrong password", PostgresLayer().dsn, PostgresLayer().User(), "sbagliata"},
        {"unknown user", PostgresLayer().dsn, "nessuno", PostgresLayer().Password()},
        {"wrong password, MariaDB", MariaDbLayer().dsn, MariaDbLayer().User(), "sbagliata"},
        {"unknown user, MariaDB", MariaDbLayer().dsn, "nessuno", MariaDbLayer().Password()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Connect(c.dsn, c.user, c.password), nullptr) << c.why;
        // Checked after each case, so that a refused login still counted as in use is reported
        // with the case that caused it.
        EXPECT_EQ(wxDbConnectionsInUse(), 0) << c.why;
    }
}

TEST_F(Connection, FailedLoginKeepsTheDriversRecordsWithoutThePassword)
{
    const std::string user = PostgresLayer().User();
    const struct {
        const char* why;
        std::string dsn, user, password;
        const char* state;
        const char* inText;  // a part of the first record's text
    } cases[] = {
        {"unknown data source", "CartavoNessuna", "", "", "IM002", "Data source name not found"},
        {"wrong password", PostgresLayer().dsn, user, "sbagliata", "08001",
         "password authentication failed"},
        // The server names the user in its text: here the user's name is the password too.
        {"password that the text holds", PostgresLayer().dsn, user, user, "08001",
         "for user \"***\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The information is built here because the driver's records are read from it after the
        // failure. Infos owns it on the heap, so the reference below stays valid while the vector
        // grows.
        Infos.push_back(
            std::make_unique<wxDbConnectInf>(nullptr, c.dsn, c.user, c.password, "", "", ""));
        wxDbConnectInf& inf = *Infos.back();
        ASSERT_EQ(wxDbGetConnection(&inf, true), nullptr);

        const std::vector<wxDbDiagnostic>& records = inf.GetDiagnostics();
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records[0].state, c.state);
        EXPECT_NE(records[0].message.find(c.inText), std::string::npos) << records[0].message;
        std::ostringstream written;
        ScriveDiagnostica(records, written);
        // The case without a password is skipped: find("") returns 0, never npos, so the check
        // would fail on any text.
        if (!c.password.empty()) {
            EXPECT_EQ(written.str().find(c.password), std::string::npos) << written.str();
        }
    }

}

TEST_F(Connection, NameOfFortyCharactersReachesTheDriverCutToThirtyTwo)
{
    // Only the 32-character name is registered; the 8 characters after it must not arrive.
    const std::string registered = "CartavoSqlite_layer_name_32chars";
    // Guards the test itself: with 32 characters plus the 8 of "_8_extra", the cut must fall
    // exactly at the end of the registered name.
    ASSERT_EQ(registered.size(), 32u);
    wxDb* db = Connect(registered + "_8_extra", "", "");
    ASSERT_NE(db, nullptr);
    EXPECT_THAT(Query(db, "SELECT nome FROM clienti WHERE id = 1"), ElementsAre(ElementsAre("Rossi")));
}

TEST_F(Connection, PasswordReachesTheDriverCutToThirtyOne)
{
    const std::string password = PostgresLayer().Password();
    ASSERT_EQ(password.size(), 31u) << "the test services make a password of 31 characters";
    // 31 characters plus the 7 of "ignored" make 38; the login succeeds only if the last 7 are
    // dropped.
    EXPECT_NE(Connect(PostgresLayer().dsn, PostgresLayer().User(), password + "ignored"), nullptr);
    // One character fewer is refused, which shows that the 31st still reaches the server and that
    // the server does check the password.
    EXPECT_EQ(Connect(PostgresLayer().dsn, PostgresLayer().User(), password.substr(0, 30)), nullptr);
}

TEST_F(Connection, ReleasedConnectionIsHandedBackForTheSameDataSource)
{
    ASSERT_EQ(wxDbConnectionsInUse(), 0);
    wxDb* first = Connect(SqliteLayer());
    wxDb* second = Connect(SqliteLayer());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);  // a connection in use is never shared
    EXPECT_EQ(wxDbConnectionsInUse(), 2);

    EXPECT_TRUE(wxDbFreeConnection(first));
    EXPECT_EQ(wxDbConnectionsInUse(), 1);

    // Another data source opens a connection of its own.
    wxDb* pg = Connect(PostgresLayer());
    ASSERT_NE(pg, nullptr);
    // The first connection is idle at this point, but it belongs to the SQLite source and must not
    // be given out for another one.
    EXPECT_NE(pg, first);
    EXPECT_EQ(wxDbConnectionsInUse(), 2);

    EXPECT_EQ(Connect(SqliteLayer()), first);
    // Three in use: second, pg and first again. Reuse raises the count just as a new connection
    // does.
    EXPECT_EQ(wxDbConnectionsInUse(), 3);
    EXPECT_THAT(Query(first, "SELECT id FROM clienti WHERE id = 2"), ElementsAre(ElementsAre("2")));

    // Closes the three connections although none has been released, which brings the count
    // straight to 0.
    wxDbCloseConnections();
    EXPECT_EQ(wxDbConnectionsInUse(), 0);
}

TEST_F(Connection, ReleaseKeepsTheConnectionOpenAndItsChanges)
{
    wxDb* db = Connect(SqliteLayer());
    ASSERT_NE(db, nullptr);
    std::unique_ptr<wxDbColInf[]> cols;
    short n = 0;
    // False does not mean that the update was lost: the balance of 5 is read back below.
    EXPECT_FALSE(db->ExecSql("UPDATE conti SET saldo = 5 WHERE id = 1", &cols, n));
    ASSERT_TRUE(wxDbFreeConnection(db));

    // No rollback on release: the same connection still sees its own change.
    wxDb* again = Connect(SqliteLayer());
    // Must be the same connection for the next check to mean anything: a different one reading 5
    // would show a commit, not a change kept open across the release.
    ASSERT_EQ(again, db);
    EXPECT_THAT(Query(again, "SELECT saldo FROM conti"), ElementsAre(ElementsAre("5")));
}

TEST_F(Connection, ReleaseOfAConnectionNotInThePoolFails)
{
    EXPECT_FALSE(wxDbFreeConnection(nullptr));
    wxDb* db = Connect(SqliteLayer());
    ASSERT_NE(db, nullptr);
    wxDbCloseConnections();
    // The same pointer could have been released before the close; afterwards the pool no longer
    // holds it and the release reports failure.
    EXPECT_FALSE(wxDbFreeConnection(db));
}

TEST_F(Connection, OutlivesTheInformationItWasOpenedWith)
{
    // The handlers replace DbConnectInf at every "Connetti": the environment must stay as
    // long as a connection opened in it.
    auto inf = std::make_unique<wxDbConnectInf>(nullptr, SqliteLayer().dsn, "", "", "", "", "");
    wxDb* db = wxDbGetConnection(inf.get(), true);
    ASSERT_NE(db, nullptr);
    // Destroyed before the query on purpose: the query then runs with only the connection left to
    // keep its environment alive.
    inf.reset();
    EXPECT_THAT(Query(db, "SELECT nome FROM clienti WHERE id = 3"), ElementsAre(ElementsAre("Verdi")));
}

TEST_F(Connection, OpensWithTheCursorLibraryWhenCursorsMayScroll)
{
    auto inf = std::make_unique<wxDbConnectInf>(nullptr, PostgresLayer().dsn, PostgresLayer().User(),
                                                PostgresLayer().Password(), "", "", "");
    // False asks for cursors that may scroll, where the other direct calls pass true for
    // forward-only ones.
    wxDb* db = wxDbGetConnection(inf.get(), false);
    ASSERT_NE(db, nullptr);
    EXPECT_THAT(Query(db, "SELECT id FROM clienti WHERE id = 1"), ElementsAre(ElementsAre("1")));
}

TEST_F(Connection, NullInformationGivesNull)
{
    EXPECT_EQ(wxDbGetConnection(nullptr, true), nullptr);
}

}  // namespace
