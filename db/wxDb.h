// The database layer.
//
// The 2.8 series of wxWidgets had ODBC classes (wxDbConnectInf, wxDbGetConnection, wxDb,
// wxDbFreeConnection); the 3.x series has none. These are the project's own, written over the
// ODBC C API of unixODBC with its 8-bit (ANSI) entry points, keeping the toolkit's names and the
// results the handlers rely on. Nothing here depends on wxWidgets; texts are byte strings.
//
// Nothing here shows, logs or prints anything: results (null, false) are the only report.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Field widths (characters, terminator not included).
constexpr int DB_MAX_DSN_LENGTH = 32;
constexpr int DB_MAX_USERID_LENGTH = 107;
constexpr int DB_MAX_PASSWORD_LENGTH = 31;
constexpr int DB_MAX_NAME_LENGTH = 128;
constexpr int DB_MAX_TABLE_TYPE_LENGTH = 30;
constexpr int DB_MAX_REMARKS_LENGTH = 254;

// Type classes of result columns.
enum {
    DB_DATA_TYPE_UNCLASSIFIED = 0,
    DB_DATA_TYPE_VARCHAR = 1,
    DB_DATA_TYPE_INTEGER = 2,
    DB_DATA_TYPE_FLOAT = 3,
    DB_DATA_TYPE_DATE = 4,
    DB_DATA_TYPE_BLOB = 5,
    DB_DATA_TYPE_MEMO = 6,
};

// The type class of an SQL type code as an ODBC 2 application receives it.
int wxDbTypeClass(SQLSMALLINT sqlType);

// The DBMS identities that change what the column lookup and statement execution do.
enum wxDBMS { dbmsUNIDENTIFIED, dbmsORACLE, dbmsFIREBIRD, dbmsINTERBASE, dbmsDB2 };

// The identity of a DBMS name as SQLGetInfo(SQL_DBMS_NAME) reports it (case-insensitive).
wxDBMS wxDbIdentify(const std::string& dbmsName);

class wxDb;
class wxDbEnvironment;  // owner of one ODBC environment handle, shared by its connections

// Connection information: the environment and the login texts, cut to their field widths.
class wxDbConnectInf {
public:
    // A null henv makes the object allocate an environment of its own.
    wxDbConnectInf(SQLHENV henv, const std::string& dsn, const std::string& userID,
                   const std::string& password, const std::string& defaultDir = "",
                   const std::string& fileType = "", const std::string& description = "");
    ~wxDbConnectInf();

    wxDbConnectInf(const wxDbConnectInf&) = delete;
    wxDbConnectInf& operator=(const wxDbConnectInf&) = delete;

    SQLHENV GetHenv() const;
    const char* GetDsn() const { return Dsn; }
    const char* GetUserID() const { return Uid; }
    const char* GetPassword() const { return AuthStr; }

private:
    friend wxDb* wxDbGetConnection(wxDbConnectInf* pDbConfig, bool FwdOnlyCursors);
    std::shared_ptr<wxDbEnvironment> Env;
    char Dsn[DB_MAX_DSN_LENGTH + 1];
    char Uid[DB_MAX_USERID_LENGTH + 1];
    char AuthStr[DB_MAX_PASSWORD_LENGTH + 1];
    std::string DefaultDir;
    std::string FileType;
    std::string Description;
};

// One column description: filled by the column lookup (names) and by statement execution
// (name and type class).
struct wxDbColInf {
    char catalog[DB_MAX_NAME_LENGTH + 1] = "";
    char schema[DB_MAX_NAME_LENGTH + 1] = "";
    char tableName[DB_MAX_NAME_LENGTH + 1] = "";
    char colName[DB_MAX_NAME_LENGTH + 1] = "";
    SQLSMALLINT sqlDataType = 0;
    int32_t dbDataType = DB_DATA_TYPE_UNCLASSIFIED;  // the type class
};

struct wxDbTableInf {
    char tableName[DB_MAX_NAME_LENGTH + 1] = "";
    char tableType[DB_MAX_TABLE_TYPE_LENGTH + 1] = "";
    char tableRemarks[DB_MAX_REMARKS_LENGTH + 1] = "";
};

// The catalogue: every table-like object the data source lists.
struct wxDbInf {
    char catalog[DB_MAX_NAME_LENGTH + 1] = "";
    char schema[DB_MAX_NAME_LENGTH + 1] = "";
    int32_t numTables = 0;
    wxDbTableInf* pTableInf = nullptr;  // points into tables
    std::vector<wxDbTableInf> tables;
};

class wxDbConnection;  // owner of the connection and statement handles

// An open connection with its single statement handle.
class wxDb {
public:
    ~wxDb();
    wxDb(const wxDb&) = delete;
    wxDb& operator=(const wxDb&) = delete;

    // A new catalogue, or null when the listing does not succeed. userID null: no schema filter.
    std::unique_ptr<wxDbInf> GetCatalog(const char* userID);

    // The columns of tableName (an ODBC search pattern), count of them in numCols, followed by
    // one closing entry with empty names; null with numCols 0 when nothing matches or it fails.
    std::unique_ptr<wxDbColInf[]> GetColumns(const std::string& tableName, SQLUSMALLINT* numCols,
                                             const char* userID);

    // Executes pSqlStmt; on success *columns holds numcols descriptions (name and type class)
    // and the result set is open for fetching. On failure *columns is left as it was.
    bool ExecSql(const std::string& pSqlStmt, std::unique_ptr<wxDbColInf[]>* columns,
                 short& numcols);

    // Fetches the next row: true only when SQLFetch returns SQL_SUCCESS.
    bool GetNext();
    // Whether the last GetNext returned false because the data had ended (SQL_NO_DATA), as
    // opposed to a failed fetch.
    bool EndOfData() const { return LastFetchEnded; }

    // SQLGetData with exactly these arguments; true only when it returns SQL_SUCCESS.
    bool GetData(SQLUSMALLINT colNo, SQLSMALLINT cType, SQLPOINTER pData, SQLLEN maxLen,
                 SQLLEN* cbReturned);
    // Whether the last GetData returned false because the value was cut to the buffer (01004).
    bool DataTruncated() const { return LastDataTruncated; }

    const std::string& GetDatabaseName() const { return DbmsName; }
    wxDBMS Dbms() const { return DbmsId; }

private:
    friend wxDb* wxDbGetConnection(wxDbConnectInf* pDbConfig, bool FwdOnlyCursors);
    friend bool wxDbFreeConnection(wxDb* pDb);
    friend void wxDbCloseConnections();
    friend int wxDbConnectionsInUse();
    wxDb() = default;

    std::unique_ptr<wxDbConnection> Connection;
    std::string Dsn;
    std::string DbmsName;
    wxDBMS DbmsId = dbmsUNIDENTIFIED;
    bool FreeForReuse = false;
    bool LastFetchEnded = false;
    bool LastDataTruncated = false;
};

// Opens a connection for the information given (login, auto-commit off), or hands back one
// released earlier for the same data source name. Null on any failure. The connection belongs
// to the process-wide connection pool.
wxDb* wxDbGetConnection(wxDbConnectInf* pDbConfig, bool FwdOnlyCursors = true);

// Marks the connection as released in the pool, free for reuse: no disconnect, no rollback.
bool wxDbFreeConnection(wxDb* pDb);

// Closes every connection of the pool (uncommitted work is rolled back). The pool also does
// this when the process ends.
void wxDbCloseConnections();

// The number of connections of the pool that are open and not released.
int wxDbConnectionsInUse();
