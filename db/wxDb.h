// The database layer.
//
// The 2.8 series of wxWidgets had ODBC classes (wxDbConnectInf, wxDbGetConnection, wxDb,
// wxDbFreeConnection); the 3.x series has none. These are the project's own, written over the
// ODBC C API of unixODBC with its 8-bit (ANSI) entry points, keeping the toolkit's names and the
// results the handlers rely on. Nothing here depends on wxWidgets; texts are byte strings.
//
// The operations show and print nothing: results (null, false) are what the caller acts on.
// The driver's diagnostic records of a failure are kept with the connection (or, for a failed
// login, with the connection information), and ScriveDiagnostica writes them to the standard
// error stream when the caller asks.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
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

// Whether an SQL type code is character data (narrow or wide, of any length).
bool wxDbCharacterType(SQLSMALLINT sqlType);

// The DBMS identities that change what the column lookup and statement execution do.
enum wxDBMS { dbmsUNIDENTIFIED, dbmsORACLE, dbmsFIREBIRD, dbmsINTERBASE, dbmsDB2 };

// The identity of a DBMS name as SQLGetInfo(SQL_DBMS_NAME) reports it (case-insensitive).
wxDBMS wxDbIdentify(const std::string& dbmsName);

// One diagnostic record of the driver (SQLError): SQLSTATE, native code and text.
struct wxDbDiagnostic {
    std::string state;
    SQLINTEGER nativeError = 0;
    std::string message;
};

// Writes the records to out, one line each: "SQLSTATE 08001, codice nativo 101: text". Line
// ends and other control characters inside a text become blanks.
void ScriveDiagnostica(const std::vector<wxDbDiagnostic>& records, std::ostream& out);
// The same, to the standard error stream.
void ScriveDiagnostica(const std::vector<wxDbDiagnostic>& records);

// A name cut to at most limit bytes. When the name is UTF-8 where the cut falls, the cut moves
// back to the start of the character it would split; any other byte is a character of its own.
std::string TagliaNome(const std::string& name, std::size_t limit);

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

    // The driver's records of the last failed wxDbGetConnection with this information, with
    // every occurrence of the password blanked out; empty after a successful one.
    const std::vector<wxDbDiagnostic>& GetDiagnostics() const { return Diagnostics; }

private:
    friend wxDb* wxDbGetConnection(wxDbConnectInf* pDbConfig, bool FwdOnlyCursors);
    std::shared_ptr<wxDbEnvironment> Env;
    char Dsn[DB_MAX_DSN_LENGTH + 1];
    char Uid[DB_MAX_USERID_LENGTH + 1];
    char AuthStr[DB_MAX_PASSWORD_LENGTH + 1];
    std::string DefaultDir;
    std::string FileType;
    std::string Description;
    std::vector<wxDbDiagnostic> Diagnostics;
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

// What the driver says of names in SQL text and of search patterns (SQLGetInfo), read when the
// connection opens. An item the driver does not give stays as below.
struct wxDbNameRules {
    std::string quote;    // SQL_IDENTIFIER_QUOTE_CHAR; empty when names cannot be quoted
    std::string escape;   // SQL_SEARCH_PATTERN_ESCAPE; empty when patterns have no escape
    std::string keywords; // SQL_KEYWORDS: the DBMS's reserved words beyond ODBC's, comma-separated
    std::string special;  // SQL_SPECIAL_CHARACTERS: more characters a name may hold
    SQLUSMALLINT identifierCase = SQL_IC_MIXED;  // SQL_IDENTIFIER_CASE: how bare names are taken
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
    // and the result set is open for fetching. On failure *columns is left as it was. An
    // execution answered with SQL_SUCCESS_WITH_INFO (a notice, a message of a procedure)
    // succeeds.
    bool ExecSql(const std::string& pSqlStmt, std::unique_ptr<wxDbColInf[]>* columns,
                 short& numcols);

    // The same for a statement whose "?" parameters take values, in order, as character data
    // (SQLPrepare, SQLBindParameter, SQLExecute): a value is only ever a value, whatever it
    // holds. Where the driver describes a parameter (SQLDescribeParam) it is bound as that
    // type, which the driver converts the text to; otherwise as text. A number of values other
    // than the statement's parameters fails (07002).
    bool ExecSql(const std::string& pSqlStmt, const std::vector<std::string>& values,
                 std::unique_ptr<wxDbColInf[]>* columns, short& numcols);

    // Prepares the statement with its values as ExecSql would, and describes the columns its
    // result would have, without executing it. Fails as ExecSql would for a statement the
    // database does not accept, or one that gives no result set.
    bool PrepareSql(const std::string& pSqlStmt, const std::vector<std::string>& values,
                    std::unique_ptr<wxDbColInf[]>* columns, short& numcols);

    // From another thread: cancels the statement while ExecSql runs it (SQLCancel), so that
    // ExecSql fails at once; does nothing at any other time, since a driver may take a cancel
    // outside an execution for a close of the rows another thread is fetching. True when a
    // cancel was sent.
    bool CancelExecution();

    // Fetches the next row: true when SQLFetch gives one (SQL_SUCCESS or SQL_SUCCESS_WITH_INFO).
    bool GetNext();
    // Whether the last GetNext returned false because the data had ended (SQL_NO_DATA), as
    // opposed to a failed fetch.
    bool EndOfData() const { return LastFetchEnded; }

    // SQLGetData with exactly these arguments: true when the whole value is in the buffer
    // (SQL_SUCCESS, or SQL_SUCCESS_WITH_INFO for another reason than a cut). A value cut to the
    // buffer gives false; a later call for the same column gives the bytes that follow.
    bool GetData(SQLUSMALLINT colNo, SQLSMALLINT cType, SQLPOINTER pData, SQLLEN maxLen,
                 SQLLEN* cbReturned);
    // Whether the last GetData returned false because the value was cut to the buffer (01004).
    bool DataTruncated() const { return LastDataTruncated; }

    // Limits the results of the statements executed from now on to rows rows (0: no limit),
    // so that a driver that builds the whole result at execution builds no more than that.
    bool SetMaxRows(SQLULEN rows);

    // Ends the transaction with a rollback, after closing the rows left open, so that the
    // connection holds no lock and no snapshot between two actions.
    bool RollbackTrans();

    // The driver's records of the last operation that did not succeed, oldest first, with
    // every occurrence of the password blanked out. Each operation starts them afresh.
    const std::vector<wxDbDiagnostic>& GetDiagnostics() const;

    const std::string& GetDatabaseName() const { return DbmsName; }
    wxDBMS Dbms() const { return DbmsId; }
    const wxDbNameRules& GetNameRules() const { return NameRules; }

    // The ODBC handles of the connection and of its single statement, for work the operations
    // above do not cover (reading a result in blocks of rows).
    SQLHDBC GetHDBC() const;
    SQLHSTMT GetHSTMT() const;
    // After such work failed on the statement: its records become those GetDiagnostics gives.
    void KeepStatementDiagnostics();

private:
    friend wxDb* wxDbGetConnection(wxDbConnectInf* pDbConfig, bool FwdOnlyCursors);
    friend bool wxDbFreeConnection(wxDb* pDb);
    friend void wxDbCloseConnections();
    friend int wxDbConnectionsInUse();
    wxDb() = default;

    // Closes the rows of the statement and forgets its parameters.
    void ForgetStatement();
    // Runs call (an execution of the statement) where CancelExecution can reach it.
    template <typename Call>
    SQLRETURN Execute(Call call);
    bool PrepareWithValues(const std::string& pSqlStmt, const std::vector<std::string>& values);
    bool DescribeColumns(std::unique_ptr<wxDbColInf[]>* columns, short& numcols);

    std::unique_ptr<wxDbConnection> Connection;
    std::string Dsn;
    std::string DbmsName;
    wxDBMS DbmsId = dbmsUNIDENTIFIED;
    wxDbNameRules NameRules;
    bool FreeForReuse = false;
    bool LastFetchEnded = false;
    bool LastDataTruncated = false;
    std::mutex ExecutionMutex;  // over Executing, and held by CancelExecution while it cancels
    bool Executing = false;     // ExecSql is in SQLExecDirect or SQLExecute
    bool ParametersBound = false;
    std::vector<std::string> BoundValues;  // where the driver reads the bound parameters
    std::vector<SQLLEN> BoundLengths;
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

// Limits the results of the statements executed on db while it lives to rows rows, and lifts
// the limit when it goes.
class LimiteRighe {
public:
    LimiteRighe(wxDb& db, SQLULEN rows) : Db(db) { Db.SetMaxRows(rows); }
    ~LimiteRighe() { Db.SetMaxRows(0); }
    LimiteRighe(const LimiteRighe&) = delete;
    LimiteRighe& operator=(const LimiteRighe&) = delete;

private:
    wxDb& Db;
};
