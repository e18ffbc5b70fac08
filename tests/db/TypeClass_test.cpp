// Pure functions of the layer and the connection information: no data source needed.
#include "wxDb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct TypeCase {
    SQLSMALLINT code;
    int typeClass;
    const char* why;
};

// The same kind of value can get a class under one code and none under another: SQL_DATE is 9 and
// has the date class, while 91, the date code of ODBC 3, is left unclassified.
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
    // EXPECT lets the loop go on after a mismatch, so one run reports every wrong code, each with
    // its reason.
    for (const TypeCase& c : cases)
        EXPECT_EQ(wxDbTypeClass(c.code), c.typeClass) << "code " << c.code << ": " << c.why;
}

TEST(Dbms, NameIdentifiesTheDbms)
{
    // Letter case never matters in these rows. Oracle, Firebird and DB2 are recognised by how the
    // name begins, so "DB2/LINUXX8664" and "db2/nt" both count, while "Orac" is too short to hold
    // the whole prefix.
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
        {"MariaDB", dbmsUNIDENTIFIED},
        {"MySQL", dbmsUNIDENTIFIED},
        {"SQLite", dbmsUNIDENTIFIED},
        {"MyOracle", dbmsUNIDENTIFIED},  // a prefix, not anywhere in the name
        {"Orac", dbmsUNIDENTIFIED},
        {"", dbmsUNIDENTIFIED},
    };
    for (const auto& c : cases) EXPECT_EQ(wxDbIdentify(c.name), c.identity) << c.name;
}

TEST(ConnectInf, LoginTextsAreCutToTheirFields)
{
    // Each text is longer than its field holds: 40 bytes against 32, 120 against 107 and 40
    // against 31. The surplus is dropped from the end without an error.
    const std::string dsn40(40, 'd'), user120(120, 'u'), password40(40, 'p');
    wxDbConnectInf longInf(nullptr, dsn40, user120, password40, "", "", "");
    EXPECT_EQ(std::string(longInf.GetDsn()), dsn40.substr(0, 32));
    EXPECT_EQ(std::string(longInf.GetUserID()), user120.substr(0, 107));
    EXPECT_EQ(std::string(longInf.GetPassword()), password40.substr(0, 31));

    // Texts that just fit must lose nothing. strlen also proves that a terminator follows the last
    // byte, so each field needs one byte more than these lengths.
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
    // With a null handle the object has to obtain an environment by itself.
    wxDbConnectInf own(nullptr, "x", "", "", "", "", "");
    EXPECT_NE(own.GetHenv(), nullptr);

    // This handle belongs to the test, which both allocates and frees it.
    SQLHENV lent = SQL_NULL_HENV;
    ASSERT_EQ(SQLAllocEnv(&lent), SQL_SUCCESS);
    {
        // The inner block ends the object's life before the handle is freed below. A destructor
        // that freed a borrowed environment would make that later call a second free.
        wxDbConnectInf borrowing(lent, "x", "", "", "", "", "");
        EXPECT_EQ(borrowing.GetHenv(), lent);
    }
    // Still valid after the information is gone: it was not freed there.
    EXPECT_EQ(SQLFreeEnv(lent), SQL_SUCCESS);
}

TEST(TagliaNome, CutsOnACharacterBoundary)
{
    const std::string x126(126, 'x'), x127(127, 'x');
    // With a limit of 128, the character C3 A0 after 127 letters fills bytes 128 and 129, so it is
    // dropped and 127 bytes remain; after 126 letters it ends on byte 128 and stays. E0 would open
    // a three-byte character, but 41 is no continuation byte, so E0 counts as a single letter and
    // is kept. The 41 is written as an escape because a plain A after \xE0 would be read as
    // another hex digit.
    const struct {
        const char* why;
        std::string name;
        std::string cut;
    } cases[] = {
        {"short names stay whole", "clienti", "clienti"},
        {"exactly the limit", std::string(128, 'x'), std::string(128, 'x')},
        {"ASCII is cut at the limit", std::string(200, 'x'), std::string(128, 'x')},
        {"a two-byte character across the cut goes whole", x127 + "\xC3\xA0yy", x127},
        {"a two-byte character that ends at the cut stays", x126 + "\xC3\xA0yy",
         x126 + "\xC3\xA0"},
        {"a three-byte character across the cut goes whole", x126 + "\xE2\x82\xAC", x126},
        {"a four-byte character across the cut goes whole",
         std::string(125, 'x') + "\xF0\x9F\x98\x80", std::string(125, 'x')},
        {"an ISO 8859-1 byte is a character of its own", x127 + "\xE0yy", x127 + "\xE0"},
        {"a byte that only looks like a lead stays", x127 + "\xE0\x41\x41", x127 + "\xE0"},
        {"ISO 8859-1 letters before the cut stay", std::string(64, '\xE8') + std::string(70, 'a'),
         std::string(64, '\xE8') + std::string(64, 'a')},
    };
    for (const auto& c : cases) EXPECT_EQ(TagliaNome(c.name, 128), c.cut) << c.why;
}

TEST(ScriveDiagnostica, WritesOneLinePerRecord)
{
    // The messages hold line feeds, a carriage return and a tab, which would otherwise spread one
    // record over several lines. The last has no message at all.
    const std::vector<wxDbDiagnostic> records = {
        {"08001", 101, "[unixODBC]could not connect to server:\nConnection refused\r\n"},
        {"42P01", -1, "ERROR: relation \"nessuna\" does not exist;\n\tError while executing"},
        {"01000", 0, ""},
    };
    std::ostringstream out;
    ScriveDiagnostica(records, out);
    // Each of those characters becomes one space and none are merged or trimmed: the final "\r\n"
    // leaves two spaces, and so does "\n\t". An empty message still leaves the space after the
    // colon.
    EXPECT_EQ(out.str(),
              "SQLSTATE 08001, codice nativo 101: [unixODBC]could not connect to server: "
              "Connection refused  \n"
              "SQLSTATE 42P01, codice nativo -1: ERROR: relation \"nessuna\" does not exist;  "
              "Error while executing\n"
              "SQLSTATE 01000, codice nativo 0: \n");

    // No records means no output, not even an empty line.
    std::ostringstream none;
    ScriveDiagnostica({}, none);
    EXPECT_EQ(none.str(), "");
}

}  // namespace
