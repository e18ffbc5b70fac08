// The database layer over the ODBC C API (8-bit entry points). See wxDb.h for what the names
// stand in for.
//
// The environment is allocated with SQLAllocEnv, so the driver manager treats the layer as an
// ODBC 2 application and hands type codes in their ODBC 2 form (dates 9 and 11, not 91 and 93).
//
// Return codes: an ODBC call succeeds when it returns SQL_SUCCESS exactly. Two places accept
// more: the login, where SQL_SUCCESS_WITH_INFO also counts, and statement execution on DB2,
// where SQL_SUCCESS_WITH_INFO and SQL_NO_DATA also pass.

#include "wxDb.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <utility>

namespace {

bool succeeded(SQLRETURN rc)
{
    return rc == SQL_SUCCESS;
}

bool loggedIn(SQLRETURN rc)
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

bool executedOnDb2(SQLRETURN rc)
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_NO_DATA;
}

// Copies text into a fixed field of width characters plus terminator, cut if longer.
template <size_t N>
void copyField(char (&field)[N], const char* text)
{
    static_assert(N > 0);
    size_t n = 0;
    while (n + 1 < N && text[n] != '\0') ++n;
    std::memcpy(field, text, n);
    field[n] = '\0';
}

template <size_t N>
void copyField(char (&field)[N], const std::string& text)
{
    copyField(field, text.c_str());
}

bool equalNoCase(const std::string& a, const char* b)
{
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool startsWithNoCase(const std::string& text, const char* prefix)
{
    size_t n = std::strlen(prefix);
    return text.size() >= n && equalNoCase(text.substr(0, n), prefix);
}

std::string upperCase(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A null argument for the catalogue functions, or a search pattern.
SQLCHAR* patternArg(const char* text)
{
    return text ? reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)) : nullptr;
}

SQLSMALLINT patternLength(const char* text)
{
    return text ? SQL_NTS : 0;
}

// Owner of one ODBC handle, freed by Free when the owner goes.
template <typename Handle, SQLRETURN (*Free)(Handle)>
class OdbcHandle {
public:
    OdbcHandle() = default;
    explicit OdbcHandle(Handle h) : H(h) {}
    ~OdbcHandle()
    {
        if (H) Free(H);
    }
    OdbcHandle(OdbcHandle&& other) noexcept : H(std::exchange(other.H, nullptr)) {}
    OdbcHandle& operator=(OdbcHandle&& other) noexcept
    {
        if (this != &other) {
            if (H) Free(H);
            H = std::exchange(other.H, nullptr);
        }
        return *this;
    }
    OdbcHandle(const OdbcHandle&) = delete;
    OdbcHandle& operator=(const OdbcHandle&) = delete;

    Handle get() const { return H; }

private:
    Handle H = nullptr;
};

SQLRETURN dropStatement(SQLHSTMT h)
{
    return SQLFreeStmt(h, SQL_DROP);
}

// The end of a login. The program never commits, so whatever is still pending is rolled back.
SQLRETURN endLogin(SQLHDBC h)
{
    SQLTransact(SQL_NULL_HENV, h, SQL_ROLLBACK);
    return SQLDisconnect(h);
}

using EnvHandle = OdbcHandle<SQLHENV, SQLFreeEnv>;
using ConnectHandle = OdbcHandle<SQLHDBC, SQLFreeConnect>;
using StatementHandle = OdbcHandle<SQLHSTMT, dropStatement>;
using Login = OdbcHandle<SQLHDBC, endLogin>;  // the connection handle, logged in

// One diagnostic record as SQLError reports it.
struct SqlError {
    std::string state;
    SQLINTEGER nativeError = 0;
    std::string message;
};

}  // namespace

// One ODBC environment, allocated here or lent by the caller (then never freed here).
class wxDbEnvironment {
public:
    static std::shared_ptr<wxDbEnvironment> Allocate()
    {
        auto env = std::make_shared<wxDbEnvironment>();
        SQLHENV h = SQL_NULL_HENV;
        if (succeeded(SQLAllocEnv(&h))) env->Owned = EnvHandle(h);
        return env;
    }
    static std::shared_ptr<wxDbEnvironment> Borrow(SQLHENV h)
    {
        auto env = std::make_shared<wxDbEnvironment>();
        env->Lent = h;
        return env;
    }

    // Null when the allocation failed.
    SQLHENV Handle() const { return Owned.get() ? Owned.get() : Lent; }

private:
    EnvHandle Owned;
    SQLHENV Lent = SQL_NULL_HENV;
};

// The handles of one open connection, freed in reverse order of their making: statement,
// login, connection handle, and last the environment (shared with other connections).
class wxDbConnection {
public:
    explicit wxDbConnection(std::shared_ptr<wxDbEnvironment> env) : Env(std::move(env)) {}

    // Allocates the connection handle and logs in. False on failure, with what was made
    // so far freed by the destructor.
    bool Open(const wxDbConnectInf& inf, bool fwdOnlyCursors)
    {
        SQLHENV henv = Env->Handle();
        if (!henv) return false;
        SQLHDBC hdbc = SQL_NULL_HDBC;
        if (!succeeded(SQLAllocConnect(henv, &hdbc))) {
            Drain(henv, SQL_NULL_HDBC, SQL_NULL_HSTMT);
            return false;
        }
        Hdbc = ConnectHandle(hdbc);

        if (!fwdOnlyCursors &&
            !Check(SQLSetConnectOption(hdbc, SQL_ODBC_CURSORS, SQL_CUR_USE_IF_NEEDED)))
            return false;

        auto text = [](const char* s) {
            return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s));
        };
        SQLRETURN rc = SQLConnect(hdbc, text(inf.GetDsn()), SQL_NTS, text(inf.GetUserID()),
                                  SQL_NTS, text(inf.GetPassword()), SQL_NTS);
        if (rc != SQL_SUCCESS) Drain(SQL_NULL_HENV, hdbc, SQL_NULL_HSTMT);
        if (!loggedIn(rc)) return false;
        Session = Login(hdbc);

        SQLHSTMT hstmt = SQL_NULL_HSTMT;
        if (!Check(SQLAllocStmt(hdbc, &hstmt))) return false;
        Hstmt = StatementHandle(hstmt);

        return Check(SQLSetConnectOption(hdbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF)) &&
               Check(SQLSetConnectOption(hdbc, SQL_OPT_TRACE, SQL_OPT_TRACE_OFF));
    }

    // The DBMS name, or false when SQLGetInfo does not succeed.
    bool DbmsName(std::string& name)
    {
        char buf[256] = "";
        SQLSMALLINT len = 0;
        if (!Check(SQLGetInfo(Hdbc.get(), SQL_DBMS_NAME, buf, sizeof buf, &len))) return false;
        name = buf;
        return true;
    }

    SQLHSTMT Stmt() const { return Hstmt.get(); }

    // True when rc is SQL_SUCCESS; otherwise the diagnostics go to the history.
    bool Check(SQLRETURN rc, SQLHSTMT hstmt = SQL_NULL_HSTMT)
    {
        if (rc == SQL_SUCCESS) return true;
        if (hstmt) Drain(SQL_NULL_HENV, SQL_NULL_HDBC, hstmt);
        Drain(SQL_NULL_HENV, Hdbc.get(), SQL_NULL_HSTMT);
        return false;
    }
    bool CheckStmt(SQLRETURN rc) { return Check(rc, Hstmt.get()); }

    // Moves the pending diagnostics of the handle into the history; true when one of them
    // has the given state.
    bool Drain(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, const char* state5 = nullptr)
    {
        bool seen = false;
        // SQLError hands one record per call and forgets it; the bound guards against a
        // driver that never says SQL_NO_DATA.
        for (int i = 0; i < MaxDrained; ++i) {
            SQLCHAR state[6] = "";
            SQLINTEGER native = 0;
            SQLCHAR message[SQL_MAX_MESSAGE_LENGTH] = "";
            SQLSMALLINT len = 0;
            SQLRETURN rc =
                SQLError(henv, hdbc, hstmt, state, &native, message, sizeof message, &len);
            if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
            SqlError e;
            e.state = reinterpret_cast<char*>(state);
            e.nativeError = native;
            e.message = reinterpret_cast<char*>(message);
            seen = seen || (state5 && e.state == state5);
            History.push_back(std::move(e));
            if (History.size() > MaxHistory) History.pop_front();
        }
        return seen;
    }

private:
    static constexpr int MaxDrained = 32;
    static constexpr size_t MaxHistory = 20;

    std::shared_ptr<wxDbEnvironment> Env;
    ConnectHandle Hdbc;
    Login Session;
    StatementHandle Hstmt;
    std::deque<SqlError> History;  // the latest diagnostics; never shown
};

int wxDbTypeClass(SQLSMALLINT sqlType)
{
    switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
        return DB_DATA_TYPE_VARCHAR;
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_INTEGER:
    case SQL_SMALLINT:
        return DB_DATA_TYPE_INTEGER;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
        return DB_DATA_TYPE_FLOAT;
    case SQL_DATE:
    case SQL_TIMESTAMP:
        return DB_DATA_TYPE_DATE;
    case SQL_BINARY:
        return DB_DATA_TYPE_BLOB;
    case SQL_LONGVARCHAR:
        return DB_DATA_TYPE_MEMO;
    default:
        return DB_DATA_TYPE_UNCLASSIFIED;
    }
}

wxDBMS wxDbIdentify(const std::string& dbmsName)
{
    if (equalNoCase(dbmsName, "Interbase")) return dbmsINTERBASE;
    if (startsWithNoCase(dbmsName, "Oracle")) return dbmsORACLE;
    if (startsWithNoCase(dbmsName, "Firebird")) return dbmsFIREBIRD;
    if (startsWithNoCase(dbmsName, "DB2")) return dbmsDB2;
    return dbmsUNIDENTIFIED;
}

// ---- Connection information ----

wxDbConnectInf::wxDbConnectInf(SQLHENV henv, const std::string& dsn, const std::string& userID,
                               const std::string& password, const std::string& defaultDir,
                               const std::string& fileType, const std::string& description)
    : Env(henv ? wxDbEnvironment::Borrow(henv) : wxDbEnvironment::Allocate()),
      DefaultDir(defaultDir),
      FileType(fileType),
      Description(description)
{
    copyField(Dsn, dsn);
    copyField(Uid, userID);
    copyField(AuthStr, password);
}

wxDbConnectInf::~wxDbConnectInf() = default;

SQLHENV wxDbConnectInf::GetHenv() const
{
    return Env->Handle();
}

// ---- The connection pool ----

namespace {

// Every connection opened in the process. Its destruction at process end closes them all.
std::vector<std::unique_ptr<wxDb>>& pool()
{
    static std::vector<std::unique_ptr<wxDb>> connections;
    return connections;
}

}  // namespace

wxDb* wxDbGetConnection(wxDbConnectInf* pDbConfig, bool FwdOnlyCursors)
{
    if (!pDbConfig) return nullptr;

    for (auto& pooled : pool()) {
        if (pooled->FreeForReuse && pooled->Dsn == pDbConfig->GetDsn()) {
            pooled->FreeForReuse = false;
            return pooled.get();
        }
    }

    auto connection = std::make_unique<wxDbConnection>(pDbConfig->Env);
    if (!connection->Open(*pDbConfig, FwdOnlyCursors)) return nullptr;
    std::string dbmsName;
    if (!connection->DbmsName(dbmsName)) return nullptr;

    std::unique_ptr<wxDb> opened(new wxDb);
    opened->Connection = std::move(connection);
    opened->Dsn = pDbConfig->GetDsn();
    opened->DbmsName = dbmsName;
    opened->DbmsId = wxDbIdentify(dbmsName);
    pool().push_back(std::move(opened));
    return pool().back().get();
}

bool wxDbFreeConnection(wxDb* pDb)
{
    for (auto& pooled : pool()) {
        if (pooled.get() == pDb) {
            pooled->FreeForReuse = true;
            return true;
        }
    }
    return false;
}

void wxDbCloseConnections()
{
    pool().clear();
}

int wxDbConnectionsInUse()
{
    return static_cast<int>(std::count_if(pool().begin(), pool().end(),
                                          [](const auto& pooled) { return !pooled->FreeForReuse; }));
}

// ---- Operations of a connection ----

wxDb::~wxDb() = default;

namespace {

// Reads a character column of the current row of a catalogue listing into a field, cut to its
// width; NULL gives the empty text.
template <size_t N>
void readCatalogText(SQLHSTMT hstmt, SQLUSMALLINT column, char (&field)[N])
{
    char buf[1024] = "";
    SQLLEN ind = 0;
    SQLRETURN rc = SQLGetData(hstmt, column, SQL_C_CHAR, buf, sizeof buf, &ind);
    if ((rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) && ind != SQL_NULL_DATA)
        copyField(field, buf);
    else
        field[0] = '\0';
}

SQLSMALLINT readCatalogSmallInt(SQLHSTMT hstmt, SQLUSMALLINT column)
{
    SQLSMALLINT value = 0;
    SQLLEN ind = 0;
    SQLRETURN rc = SQLGetData(hstmt, column, SQL_C_SSHORT, &value, sizeof value, &ind);
    return rc == SQL_SUCCESS && ind != SQL_NULL_DATA ? value : 0;
}

}  // namespace

std::unique_ptr<wxDbInf> wxDb::GetCatalog(const char* userID)
{
    SQLHSTMT hstmt = Connection->Stmt();
    SQLFreeStmt(hstmt, SQL_CLOSE);
    const char* schema = userID && *userID ? userID : nullptr;
    if (!Connection->CheckStmt(SQLTables(hstmt, nullptr, 0, patternArg(schema),
                                         patternLength(schema), nullptr, 0, nullptr, 0)))
        return nullptr;

    auto inf = std::make_unique<wxDbInf>();
    SQLRETURN rc;
    while ((rc = SQLFetch(hstmt)) == SQL_SUCCESS) {
        if (inf->tables.empty()) {
            readCatalogText(hstmt, 1, inf->catalog);
            readCatalogText(hstmt, 2, inf->schema);
        }
        wxDbTableInf& table = inf->tables.emplace_back();
        readCatalogText(hstmt, 3, table.tableName);
        readCatalogText(hstmt, 4, table.tableType);
        readCatalogText(hstmt, 5, table.tableRemarks);
    }
    if (rc != SQL_NO_DATA) Connection->CheckStmt(rc);
    SQLFreeStmt(hstmt, SQL_CLOSE);

    inf->numTables = static_cast<int32_t>(inf->tables.size());
    inf->pTableInf = inf->tables.empty() ? nullptr : inf->tables.data();
    return inf;
}

std::unique_ptr<wxDbColInf[]> wxDb::GetColumns(const std::string& tableName,
                                               SQLUSMALLINT* numCols, const char* userID)
{
    SQLUSMALLINT unused = 0;
    if (!numCols) numCols = &unused;
    *numCols = 0;
    SQLHSTMT hstmt = Connection->Stmt();
    SQLFreeStmt(hstmt, SQL_CLOSE);

    std::string pattern = tableName;
    std::string owner = userID ? userID : "";
    if (DbmsId == dbmsORACLE || DbmsId == dbmsFIREBIRD || DbmsId == dbmsINTERBASE) {
        pattern = upperCase(pattern);
        owner = upperCase(owner);
    }
    const char* schema = owner.empty() ? nullptr : owner.c_str();
    if (!Connection->CheckStmt(SQLColumns(hstmt, nullptr, 0, patternArg(schema),
                                          patternLength(schema), patternArg(pattern.c_str()),
                                          SQL_NTS, nullptr, 0)))
        return nullptr;

    std::vector<wxDbColInf> found;
    SQLRETURN rc;
    while ((rc = SQLFetch(hstmt)) == SQL_SUCCESS) {
        wxDbColInf& col = found.emplace_back();
        readCatalogText(hstmt, 1, col.catalog);
        readCatalogText(hstmt, 2, col.schema);
        readCatalogText(hstmt, 3, col.tableName);
        readCatalogText(hstmt, 4, col.colName);
        col.sqlDataType = readCatalogSmallInt(hstmt, 5);
        col.dbDataType = wxDbTypeClass(col.sqlDataType);
    }
    if (rc != SQL_NO_DATA) Connection->CheckStmt(rc);
    SQLFreeStmt(hstmt, SQL_CLOSE);

    // The count travels in 16 bits.
    if (found.empty() || found.size() > 0xFFFF) return nullptr;

    auto columns = std::make_unique<wxDbColInf[]>(found.size() + 1);  // + the closing entry
    std::copy(found.begin(), found.end(), columns.get());
    *numCols = static_cast<SQLUSMALLINT>(found.size());
    return columns;
}

bool wxDb::ExecSql(const std::string& pSqlStmt, std::unique_ptr<wxDbColInf[]>* columns,
                   short& numcols)
{
    if (!columns) return false;
    SQLHSTMT hstmt = Connection->Stmt();
    SQLFreeStmt(hstmt, SQL_CLOSE);
    LastFetchEnded = false;
    LastDataTruncated = false;

    SQLRETURN rc = SQLExecDirect(
        hstmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(pSqlStmt.c_str())), SQL_NTS);
    bool executed = DbmsId == dbmsDB2 ? executedOnDb2(rc) : succeeded(rc);
    if (rc != SQL_SUCCESS) Connection->CheckStmt(rc);
    if (!executed) return false;

    SQLSMALLINT count = 0;
    if (!Connection->CheckStmt(SQLNumResultCols(hstmt, &count)) || count < 1) return false;
    numcols = count;

    auto described = std::make_unique<wxDbColInf[]>(count);
    for (SQLSMALLINT i = 0; i < count; ++i) {
        wxDbColInf& col = described[i];
        SQLUSMALLINT number = static_cast<SQLUSMALLINT>(i + 1);
        SQLSMALLINT len = 0;
        // A longer name is cut to the 128 characters of the field: the driver says so with
        // SQL_SUCCESS_WITH_INFO (01004), which is not a failure here.
        rc = SQLColAttributes(hstmt, number, SQL_COLUMN_NAME, col.colName, sizeof col.colName,
                              &len, nullptr);
        if (rc != SQL_SUCCESS) {
            bool cut = rc == SQL_SUCCESS_WITH_INFO &&
                       Connection->Drain(SQL_NULL_HENV, SQL_NULL_HDBC, hstmt, "01004");
            if (!cut) {
                if (rc != SQL_SUCCESS_WITH_INFO) Connection->CheckStmt(rc);
                return false;
            }
        }
        SQLLEN type = 0;
        if (!Connection->CheckStmt(
                SQLColAttributes(hstmt, number, SQL_COLUMN_TYPE, nullptr, 0, nullptr, &type)))
            return false;
        col.sqlDataType = static_cast<SQLSMALLINT>(type);
        col.dbDataType = wxDbTypeClass(col.sqlDataType);
    }
    *columns = std::move(described);
    return true;
}

bool wxDb::GetNext()
{
    SQLHSTMT hstmt = Connection->Stmt();
    SQLRETURN rc = SQLFetch(hstmt);
    LastFetchEnded = rc == SQL_NO_DATA;
    if (rc == SQL_NO_DATA) return false;
    return Connection->CheckStmt(rc);
}

bool wxDb::GetData(SQLUSMALLINT colNo, SQLSMALLINT cType, SQLPOINTER pData, SQLLEN maxLen,
                   SQLLEN* cbReturned)
{
    SQLHSTMT hstmt = Connection->Stmt();
    SQLRETURN rc = SQLGetData(hstmt, colNo, cType, pData, maxLen, cbReturned);
    LastDataTruncated = false;
    if (rc == SQL_SUCCESS) return true;
    bool cut = Connection->Drain(SQL_NULL_HENV, SQL_NULL_HDBC, hstmt, "01004");
    LastDataTruncated = rc == SQL_SUCCESS_WITH_INFO && cut;
    return false;
}
