// Pure functions of the layer and the connection information: no data source needed.
#include "wxDb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct TypeCase {
    SQLSMALLINT code;
    int typeClass;
    const char* why;
};

TEST(TypeClass, EveryCodeGetsItsClass)
{
    const TypeCase cases[] = {
        {SQL_CHAR, DB_DATA_TYPE_VARCHAR, "CHAR"},
        {SQL_VARCHAR, DB_DATA_TYPE_VARCHAR, "VARCHAR"},
        {SQL_BIT, DB_DATA_TYPE_INTEGER, "BIT is exported as a number"},
        {SQL_TINYINT, DB_DATA_TYPE_INTEGER, "TINYINT"},
        {SQL_SMALLINT, DB_DATA_TYPE_INTEGER, "SMALLINT"},
        {SQL_INTEGER, DB_DATA_TYPE_INTEGER, "INTEGER"},
        {SQL_BIGINT, DB_DATA_TYPE_UNCLASSIFIED, "BIGINT is not integer class"},
        {SQL_NUMERIC, DB_DATA_TYPE_FLOAT, "exact NUMERIC goes with the floats"},
        {SQL_DECIMAL, DB_DATA_TYPE_FLOAT, "exact DECIMAL goes with the floats"},
        {SQL_FLOAT, DB_DATA_TYPE_FLOAT, "FLOAT"},
        {SQL_REAL, DB_DATA_TYPE_FLOAT, "REAL"},
        {SQL_DOUBLE, DB_DATA_TYPE_FLOAT, "DOUBLE"},
        {SQL_DATE, DB_DATA_TYPE_DATE, "ODBC 2 DATE"},
        {SQL_TIMESTAMP, DB_DATA_TYPE_DATE, "ODBC 2 TIMESTAMP"},
        {SQL_TIME, DB_DATA_TYPE_UNCLASSIFIED, "TIME has no class"},
        {SQL_BINARY, DB_DATA_TYPE_BLOB, "BINARY"},
        {SQL_VARBINARY, DB_DATA_TYPE_UNCLASSIFIED, "VARBINARY is not binary class"},
        {SQL_LONGVARBINARY, DB_DATA_TYPE_UNCLASSIFIED, "LONGVARBINARY is not binary class"},
        {SQL_LONGVARCHAR, DB_DATA_TYPE_MEMO, "LONGVARCHAR"},
        {SQL_UNKNOWN_TYPE, DB_DATA_TYPE_UNCLASSIFIED, "unknown type"},
        {-8, DB_DATA_TYPE_UNCLASSIFIED, "WCHAR of a Unicode driver"},
        {-9, DB_DATA_TYPE_UNCLASSIFIED, "WVARCHAR of a Unicode driver"},
        {-10, DB_DATA_TYPE_UNCLASSIFIED, "WLONGVARCHAR of a Unicode driver"},
        {-11, DB_DATA_TYPE_UNCLASSIFIED, "GUID"},
        {91, DB_DATA_TYPE_UNCLASSIFIED, "ODBC 3 DATE never reaches an ODBC 2 application"},
        {92, DB_DATA_TYPE_UNCLASSIFIED, "ODBC 3 TIME"},
        {93, DB_DATA_TYPE_UNCLASSIFIED, "ODBC 3 TIMESTAMP never reaches an ODBC 2 application"},
        {13, DB_DATA_TYPE_UNCLASSIFIED, "just above the classified range"},
    };
    for (const TypeCase& c : cases)
        EXPECT_EQ(wxDbTypeClass(c.code), c.typeClass) << "code " << c.code << ": " << c.why;
}

TEST(Dbms, NameIdentifiesTheDbms)
{
    const struct {
        const char* name;
        wxDBMS identity;
    } cases[] = {
        {"Oracle", dbmsORACLE},
        {"ORACLE", dbmsORACLE},
        {"Oracle8", dbmsORACLE},
        {"oracle database 19c", dbmsORACLE},
        {"Firebird", dbmsFIREBIRD},
        {"FIREBIRD 3.0", dbmsFIREBIRD},
        {"Interbase", dbmsINTERBASE},
        {"INTERBASE", dbmsINTERBASE},
        {"Interbase 6", dbmsUNIDENTIFIED},  // Interbase is told by the whole name
        {"DB2", dbmsDB2},
        {"DB2/LINUXX8664", dbmsDB2},
        {"db2/nt", dbmsDB2},
        {"PostgreSQL", dbmsUNIDENTIFIED},
        {"SQLite", dbmsUNIDENTIFIED},
        {"MyOracle", dbmsUNIDENTIFIED},  // a prefix, not anywhere in the name
        {"Orac", dbmsUNIDENTIFIED},
        {"", dbmsUNIDENTIFIED},
    };
    for (const auto& c : cases) EXPECT_EQ(wxDbIdentify(c.name), c.identity) << c.name;
}

TEST(ConnectInf, LoginTextsAreCutToTheirFields)
{
    const std::string dsn40(40, 'd'), user120(120, 'u'), password40(40, 'p');
    wxDbConnectInf longInf(nullptr, dsn40, user120, password40, "", "", "");
    EXPECT_EQ(std::string(longInf.GetDsn()), dsn40.substr(0, 32));
    EXPECT_EQ(std::string(longInf.GetUserID()), user120.substr(0, 107));
    EXPECT_EQ(std::string(longInf.GetPassword()), password40.substr(0, 31));

    wxDbConnectInf exact(nullptr, std::string(32, 'd'), std::string(107, 'u'),
                         std::string(31, 'p'), "", "", "");
    EXPECT_EQ(std::strlen(exact.GetDsn()), 32u);
    EXPECT_EQ(std::strlen(exact.GetUserID()), 107u);
    EXPECT_EQ(std::strlen(exact.GetPassword()), 31u);

    wxDbConnectInf blanks(nullptr, "   ", "", "", "", "", "");
    EXPECT_STREQ(blanks.GetDsn(), "   ");  // blanks are a name like any other
    EXPECT_STREQ(blanks.GetUserID(), "");
}

TEST(ConnectInf, AllocatesAnEnvironmentOnlyWhenNoneIsGiven)
{
    wxDbConnectInf own(nullptr, "x", "", "", "", "", "");
    EXPECT_NE(own.GetHenv(), nullptr);

    SQLHENV lent = SQL_NULL_HENV;
    ASSERT_EQ(SQLAllocEnv(&lent), SQL_SUCCESS);
    {
        wxDbConnectInf borrowing(lent, "x", "", "", "", "", "");
        EXPECT_EQ(borrowing.GetHenv(), lent);
    }
    // Still valid after the information is gone: it was not freed there.
    EXPECT_EQ(SQLFreeEnv(lent), SQL_SUCCESS);
}

}  // namespace
