// Helpers shared by the database layer's tests: the test data sources, connections that the
// test owns the information of, and reading whole results as text.
#pragma once

#include "wxDb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace dbtest {

// The data sources are made by scripts/test-services.sh, which also exports these variables.
inline ::testing::AssertionResult ServicesStarted()
{
    for (const char* name : {"ODBCSYSINI", "ODBCINI", "CARTAVO_PG_USER", "CARTAVO_PG_PASSWORD",
                             "CARTAVO_MARIA_USER", "CARTAVO_MARIA_PASSWORD"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) {
            return ::testing::AssertionFailure()
                   << "The test data sources are not set up (" << name
                   << " is not set). Run the tests through ./test.sh, or start the services "
                      "with scripts/test-services.sh start DIR and source DIR/env.sh first.";
        }
    }
    return ::testing::AssertionSuccess();
}

inline std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The engines of the test data sources.
enum class Motore { Sqlite, Postgres, MariaDb };

// The login of a data source of an engine (SQLite takes none).
inline std::string UserOf(Motore motore)
{
    switch (motore) {
    case Motore::Postgres: return Env("CARTAVO_PG_USER");
    case Motore::MariaDb: return Env("CARTAVO_MARIA_USER");
    default: return "";
    }
}
inline std::string PasswordOf(Motore motore)
{
    switch (motore) {
    case Motore::Postgres: return Env("CARTAVO_PG_PASSWORD");
    case Motore::MariaDb: return Env("CARTAVO_MARIA_PASSWORD");
    default: return "";
    }
}

// A data source of the tests with the login it needs.
struct DataSource {
    std::string label;  // names the test instance
    std::string dsn;
    Motore motore;

    bool Postgres() const { return motore == Motore::Postgres; }
    bool MariaDb() const { return motore == Motore::MariaDb; }
    std::string User() const { return UserOf(motore); }
    std::string Password() const { return PasswordOf(motore); }
};

inline void PrintTo(const DataSource& ds, std::ostream* os)
{
    *os << ds.dsn;
}

inline const DataSource& SqliteLayer()
{
    static const DataSource ds{"SQLite", "CartavoSqlite_layer", Motore::Sqlite};
    return ds;
}

inline const DataSource& PostgresLayer()
{
    static const DataSource ds{"PostgreSQL", "CartavoPg_layer", Motore::Postgres};
    return ds;
}

inline const DataSource& MariaDbLayer()
{
    static const DataSource ds{"MariaDB", "CartavoMaria_layer", Motore::MariaDb};
    return ds;
}

// Base of the tests that connect: checks the services, keeps the connection information alive
// for the test, and closes every pooled connection at the end so that tests stay independent
// (pending changes are rolled back).
class ConnectingTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ServicesStarted()); }
    void TearDown() override { wxDbCloseConnections(); }

    wxDb* Connect(const std::string& dsn, const std::string& user, const std::string& password)
    {
        Infos.push_back(std::make_unique<wxDbConnectInf>(nullptr, dsn, user, password, "", "", ""));
        return wxDbGetConnection(Infos.back().get(), true);
    }
    wxDb* Connect(const DataSource& ds) { return Connect(ds.dsn, ds.User(), ds.Password()); }

    std::vector<std::unique_ptr<wxDbConnectInf>> Infos;
};

// The column names of a column array.
inline std::vector<std::string> ColumnNames(const wxDbColInf* cols, int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(cols[i].colName);
    return names;
}

// Every remaining row of the open result as text, NULL as "<NULL>", read through a buffer of
// 256 bytes as the preview does.
inline std::vector<std::vector<std::string>> FetchAll(wxDb* db, int columns)
{
    std::vector<std::vector<std::string>> rows;
    while (db->GetNext()) {
        std::vector<std::string>& row = rows.emplace_back();
        for (int c = 1; c <= columns; ++c) {
            char buf[256] = "";
            SQLLEN ind = 0;
            db->GetData(static_cast<SQLUSMALLINT>(c), SQL_C_CHAR, buf, sizeof buf, &ind);
            row.push_back(ind == SQL_NULL_DATA ? "<NULL>" : buf);
        }
    }
    return rows;
}

// The rows of a query that must succeed; an empty result when it fails (with a test failure).
inline std::vector<std::vector<std::string>> Query(wxDb* db, const std::string& sql)
{
    std::unique_ptr<wxDbColInf[]> cols;
    short n = 0;
    if (!db->ExecSql(sql, &cols, n)) {
        ADD_FAILURE() << "query failed: " << sql;
        return {};
    }
    return FetchAll(db, n);
}

}  // namespace dbtest
