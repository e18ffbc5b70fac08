// The database layer over the ODBC C API (8-bit entry points). See wxDb.h for what the names
// stand in for.
//
// The environment is allocated with SQLAllocEnv, so the driver manager treats the layer as an
// ODBC 2 application and hands type codes in their ODBC 2 form (dates 9 and 11, not 91 and 93).
//
// Return codes: SQL_SUCCESS_WITH_INFO is a success that comes with diagnostic records (a notice
// of the server, a message printed by a procedure, a value cut to its buffer): wherever a call
// gives a result (login, execution, catalogue, fetching) it counts as success, and only a value
// cut to its buffer is told apart. Statement execution on DB2 also lets SQL_NO_DATA pass. The
// calls that set the connection up (handles, options, the DBMS name) must return SQL_SUCCESS.
#include "wxDb.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iostream>
#include <utility>

namespace {

bool succeeded(SQLRETURN rc)
{
    return rc == SQL_SUCCESS;
}

// A call that gives a result: SQL_SUCCESS_WITH_INFO is a success with diagnostic records.
bool gaveResult(SQLRETURN rc)
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

bool executedOnDb2(SQLRETURN rc)
{
    return gaveResult(rc) || rc == SQL_NO_DATA;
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

// Copies a name into a fixed field, cut on a character boundary if longer.
template <size_t N>
void copyName(char (&field)[N], const char* text)
{
    const std::string name = TagliaNome(text, N - 1);
    std::memcpy(field, name.c_str(), name.size() + 1);
}

// Length of the well-formed UTF-8 sequence of two to four bytes that starts text, or 0.
std::size_t utf8Sequence(const unsigned char* text, std::size_t length)
{
    const unsigned char lead = text[0];
    std::size_t size = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3;
        if (lead == 0xE0) low = 0xA0;        // overlong
        else if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4;
        if (lead == 0xF0) low = 0x90;        // overlong
        else if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return 0;
    }
    if (length < size || text[1] < low || text[1] > high) return 0;
    for (std::size_t i = 2; i < size; ++i) {
        if ((text[i] & 0xC0) != 0x80) return 0;
    }
    return size;
}

// A diagnostic text on one line, with every occurrence of the secret blanked out.
std::string cleanDiagnostic(std::string text, const std::string& secret)
{
    if (!secret.empty()) {
        for (size_t at = text.find(secret); at != std::string::npos;
             at = text.find(secret, at + 3))
            text.replace(at, secret.size(), "***");
    }
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    return text;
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
        Secret = inf.GetPassword();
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
        if (!gaveResult(rc)) return false;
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

    // What the driver says of names; an item it does not give keeps its default.
    wxDbNameRules NameRules()
    {
        wxDbNameRules rules;
        InfoText(SQL_IDENTIFIER_QUOTE_CHAR, rules.quote);
        if (rules.quote == " ") rules.quote.clear();  // a blank: quoting is not supported
        InfoText(SQL_SEARCH_PATTERN_ESCAPE, rules.escape);
        InfoText(SQL_KEYWORDS, rules.keywords);
        InfoText(SQL_SPECIAL_CHARACTERS, rules.special);
        SQLUSMALLINT identifierCase = 0;
        if (gaveResult(SQLGetInfo(Hdbc.get(), SQL_IDENTIFIER_CASE, &identifierCase,
                                  sizeof identifierCase, nullptr)))
            rules.identifierCase = identifierCase;
        StartOperation();  // the items a driver lacks are not failures of anything
        return rules;
    }

    SQLHDBC Dbc() const { return Hdbc.get(); }
    SQLHSTMT Stmt() const { return Hstmt.get(); }

    // True when rc is SQL_SUCCESS; otherwise the diagnostics are kept.
    bool Check(SQLRETURN rc, SQLHSTMT hstmt = SQL_NULL_HSTMT)
    {
        if (rc == SQL_SUCCESS) return true;
        DrainAll(hstmt);
        return false;
    }
    bool CheckStmt(SQLRETURN rc) { return Check(rc, Hstmt.get()); }

    // True when the statement call gave a result (SQL_SUCCESS or SQL_SUCCESS_WITH_INFO); any
    // diagnostics are kept.
    bool Result(SQLRETURN rc)
    {
        if (rc != SQL_SUCCESS) DrainAll(Hstmt.get());
        return gaveResult(rc);
    }

    // Moves the pending diagnostics of the handle into the records of the operation; true when
    // one of them has the given state.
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
            wxDbDiagnostic d;
            d.state = reinterpret_cast<char*>(state);
            d.nativeError = native;
            d.message = cleanDiagnostic(reinterpret_cast<char*>(message), Secret);
            seen = seen || (state5 && d.state == state5);
            if (Diagnostics.size() < MaxKept) Diagnostics.push_back(std::move(d));
        }
        return seen;
    }

    // A record of the layer's own, for a failure the driver did not report.
    void Keep(const char* state, const std::string& message)
    {
        wxDbDiagnostic d;
        d.state = state;
        d.message = message;
        if (Diagnostics.size() < MaxKept) Diagnostics.push_back(std::move(d));
    }

    // Every operation keeps the records of its own calls only.
    void StartOperation() { Diagnostics.clear(); }
    const std::vector<wxDbDiagnostic>& Records() const { return Diagnostics; }

private:
    static constexpr int MaxDrained = 32;
    static constexpr size_t MaxKept = 32;

    // The records of the statement (if any), then of the connection.
    void DrainAll(SQLHSTMT hstmt)
    {
        if (hstmt) Drain(SQL_NULL_HENV, SQL_NULL_HDBC, hstmt);
        Drain(SQL_NULL_HENV, Hdbc.get(), SQL_NULL_HSTMT);
    }

    void InfoText(SQLUSMALLINT item, std::string& text)
    {
        std::vector<char> buf(1024);
        for (int attempt = 0; attempt < 2; ++attempt) {
            SQLSMALLINT len = 0;
            SQLRETURN rc = SQLGetInfo(Hdbc.get(), item, buf.data(),
                                      static_cast<SQLSMALLINT>(buf.size()), &len);
            if (!gaveResult(rc)) return;
            if (len >= 0 && static_cast<size_t>(len) < buf.size()) {
                text.assign(buf.data(), static_cast<size_t>(len));
                return;
            }
            // Cut to the buffer: once more with room for the whole text.
            buf.assign(std::min<size_t>(static_cast<size_t>(len) + 1, 32767), '\0');
        }
        text = buf.data();
    }

    std::shared_ptr<wxDbEnvironment> Env;
    ConnectHandle Hdbc;
    Login Session;
    StatementHandle Hstmt;
    std::string Secret;  // the password: never part of a kept record
    std::vector<wxDbDiagnostic> Diagnostics;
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

bool wxDbCharacterType(SQLSMALLINT sqlType)
{
    switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        return true;
    default:
        return false;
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
    pDbConfig->Diagnostics.clear();

    for (auto& pooled : pool()) {
        if (pooled->FreeForReuse && pooled->Dsn == pDbConfig->GetDsn()) {
            pooled->FreeForReuse = false;
            return pooled.get();
        }
    }

    auto connection = std::make_unique<wxDbConnection>(pDbConfig->Env);
    std::string dbmsName;
    if (!connection->Open(*pDbConfig, FwdOnlyCursors) || !connection->DbmsName(dbmsName)) {
        pDbConfig->Diagnostics = connection->Records();
        return nullptr;
    }

    std::unique_ptr<wxDb> opened(new wxDb);
    opened->NameRules = connection->NameRules();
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
// width; NULL gives the empty text. Names are cut on a character boundary.
template <size_t N>
void readCatalogText(SQLHSTMT hstmt, SQLUSMALLINT column, char (&field)[N], bool name = false)
{
    char buf[1024] = "";
    SQLLEN ind = 0;
    SQLRETURN rc = SQLGetData(hstmt, column, SQL_C_CHAR, buf, sizeof buf, &ind);
    if (gaveResult(rc) && ind != SQL_NULL_DATA) {
        if (name) copyName(field, buf);
        else copyField(field, buf);
    } else {
        field[0] = '\0';
    }
}

template <size_t N>
void readCatalogName(SQLHSTMT hstmt, SQLUSMALLINT column, char (&field)[N])
{
    readCatalogText(hstmt, column, field, true);
}

SQLSMALLINT readCatalogSmallInt(SQLHSTMT hstmt, SQLUSMALLINT column)
{
    SQLSMALLINT value = 0;
    SQLLEN ind = 0;
    SQLRETURN rc = SQLGetData(hstmt, column, SQL_C_SSHORT, &value, sizeof value, &ind);
    return gaveResult(rc) && ind != SQL_NULL_DATA ? value : 0;
}

}  // namespace

const std::vector<wxDbDiagnostic>& wxDb::GetDiagnostics() const
{
    return Connection->Records();
}

std::unique_ptr<wxDbInf> wxDb::GetCatalog(const char* userID)
{
    Connection->StartOperation();
    SQLHSTMT hstmt = Connection->Stmt();
    SQLFreeStmt(hstmt, SQL_CLOSE);
    const char* schema = userID && *userID ? userID : nullptr;
    // MariaDB's and MySQL's catalogues are their databases, and their driver lists the tables of
    // every database unless it is named: the connection's own is.
    char catalogo[DB_MAX_NAME_LENGTH + 1] = "";
    if (DbmsName == "MariaDB" || DbmsName == "MySQL") {
        SQLINTEGER lunghezza = 0;
        const SQLRETURN rc = SQLGetConnectAttr(Connection->Dbc(), SQL_ATTR_CURRENT_CATALOG,
                                               catalogo, sizeof catalogo, &lunghezza);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) catalogo[0] = '\0';
    }
    SQLCHAR* const nomeCatalogo = catalogo[0] ? reinterpret_cast<SQLCHAR*>(catalogo) : nullptr;
    if (!Connection->Result(SQLTables(hstmt, nomeCatalogo, nomeCatalogo ? SQL_NTS : 0,
                                      patternArg(schema), patternLength(schema), nullptr, 0,
                                      nullptr, 0)))
        return nullptr;

    auto inf = std::make_unique<wxDbInf>();
    SQLRETURN rc;
    while (Connection->Result(rc = SQLFetch(hstmt))) {
        if (inf->tables.empty()) {
            readCatalogName(hstmt, 1, inf->catalog);
            readCatalogName(hstmt, 2, inf->schema);
        }
        wxDbTableInf& table = inf->tables.emplace_back();
        readCatalogName(hstmt, 3, table.tableName);
        readCatalogText(hstmt, 4, table.tableType);
        readCatalogText(hstmt, 5, table.tableRemarks);
    }
    SQLFreeStmt(hstmt, SQL_CLOSE);

    inf->numTables = static_cast<int32_t>(inf->tables.size());
    inf->pTableInf = inf->tables.empty() ? nullptr : inf->tables.data();
    return inf;
}

std::unique_ptr<wxDbColInf[]> wxDb::GetColumns(const std::string& tableName,
                                               SQLUSMALLINT* numCols, const char* userID)
{
    Connection->StartOperation();
    SQLUSMALLINT unused = 0;
    if (!numCols) numCols = &unused;
    *numCols = 0;
    SQLHSTMT hstmt = Connection->Stmt();
    SQLFreeStmt(hstmt, SQL_CLOSE);

    // An empty name names no table (MariaDB's driver takes it for every one).
    if (tableName.empty()) return nullptr;

    std::string pattern = tableName;
    std::string owner = userID ? userID : "";
    if (DbmsId == dbmsORACLE || DbmsId == dbmsFIREBIRD || DbmsId == dbmsINTERBASE) {
        pattern = upperCase(pattern);
        owner = upperCase(owner);
    }
    const char* schema = owner.empty() ? nullptr : owner.c_str();
    if (!Connection->Result(SQLColumns(hstmt, nullptr, 0, patternArg(schema),
                                       patternLength(schema), patternArg(pattern.c_str()),
                                       SQL_NTS, nullptr, 0)))
        return nullptr;

    std::vector<wxDbColInf> found;
    SQLRETURN rc;
    while (Connection->Result(rc = SQLFetch(hstmt))) {
        wxDbColInf& col = found.emplace_back();
        readCatalogName(hstmt, 1, col.catalog);
        readCatalogName(hstmt, 2, col.schema);
        readCatalogName(hstmt, 3, col.tableName);
        readCatalogName(hstmt, 4, col.colName);
        col.sqlDataType = readCatalogSmallInt(hstmt, 5);
        col.dbDataType = wxDbTypeClass(col.sqlDataType);
    }
    SQLFreeStmt(hstmt, SQL_CLOSE);

    // The count travels in 16 bits.
    if (found.empty() || found.size() > 0xFFFF) return nullptr;

    auto columns = std::make_unique<wxDbColInf[]>(found.size() + 1);  // + the closing entry
    std::copy(found.begin(), found.end(), columns.get());
    *numCols = static_cast<SQLUSMALLINT>(found.size());
    return columns;
}

bool wxDb::CancelExecution()
{
    std::lock_guard<std::mutex> lock(ExecutionMutex);
    if (!Executing) return false;
    SQLCancel(Connection->Stmt());
    return true;
}

void wxDb::ForgetStatement()
{
    SQLHSTMT hstmt = Connection->Stmt();
    SQLFreeStmt(hstmt, SQL_CLOSE);
    if (ParametersBound) {
        SQLFreeStmt(hstmt, SQL_RESET_PARAMS);
        ParametersBound = false;
    }
    LastFetchEnded = false;
    LastDataTruncated = false;
}

template <typename Call>
SQLRETURN wxDb::Execute(Call call)
{
    {
        std::lock_guard<std::mutex> lock(ExecutionMutex);
        Executing = true;
    }
    const SQLRETURN rc = call();
    {
        // A cancel under way ends before the statement is used again.
        std::lock_guard<std::mutex> lock(ExecutionMutex);
        Executing = false;
    }
    return rc;
}

bool wxDb::ExecSql(const std::string& pSqlStmt, std::unique_ptr<wxDbColInf[]>* columns,
                   short& numcols)
{
    Connection->StartOperation();
    if (!columns) return false;
    SQLHSTMT hstmt = Connection->Stmt();
    ForgetStatement();
    SQLRETURN rc = Execute([&] {
        return SQLExecDirect(
            hstmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(pSqlStmt.c_str())), SQL_NTS);
    });
    const bool executed = Connection->Result(rc) || (DbmsId == dbmsDB2 && executedOnDb2(rc));
    return executed && DescribeColumns(columns, numcols);
}

bool wxDb::ExecSql(const std::string& pSqlStmt, const std::vector<std::string>& values,
                   std::unique_ptr<wxDbColInf[]>* columns, short& numcols)
{
    Connection->StartOperation();
    if (!columns) return false;
    if (!PrepareWithValues(pSqlStmt, values)) return false;
    SQLHSTMT hstmt = Connection->Stmt();
    SQLRETURN rc = Execute([&] { return SQLExecute(hstmt); });
    const bool executed = Connection->Result(rc) || (DbmsId == dbmsDB2 && executedOnDb2(rc));
    return executed && DescribeColumns(columns, numcols);
}

bool wxDb::PrepareSql(const std::string& pSqlStmt, const std::vector<std::string>& values,
                      std::unique_ptr<wxDbColInf[]>* columns, short& numcols)
{
    Connection->StartOperation();
    if (!columns) return false;
    return PrepareWithValues(pSqlStmt, values) && DescribeColumns(columns, numcols);
}


bool wxDb::PrepareWithValues(const std::string& pSqlStmt, const std::vector<std::string>& values)
{
    SQLHSTMT hstmt = Connection->Stmt();
    ForgetStatement();
    if (!Connection->Result(SQLPrepare(
            hstmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(pSqlStmt.c_str())), SQL_NTS)))
        return false;
    SQLSMALLINT count = 0;
    if (!Connection->Result(SQLNumParams(hstmt, &count))) return false;
    if (static_cast<std::size_t>(count) != values.size()) {
        Connection->Keep("07002", "il numero dei parametri dell'istruzione (" +
                                      std::to_string(count) + ") non e' quello dei valori (" +
                                      std::to_string(values.size()) + ")");
        return false;
    }
    // The values stay where the driver was told they are until the next statement.
    BoundValues = values;
    BoundLengths.assign(values.size(), 0);
    for (SQLSMALLINT i = 0; i < count; ++i) {
        const SQLUSMALLINT number = static_cast<SQLUSMALLINT>(i + 1);
        std::string& value = BoundValues[i];
        // A driver that knows what the statement expects here (a number compared with a
        // column, say) converts the text itself; the server then does not see a text where
        // it wants a number. Otherwise the value goes as text, and the server infers the rest.
        SQLSMALLINT type = SQL_VARCHAR;
        SQLULEN size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        const SQLRETURN described =
            SQLDescribeParam(hstmt, number, &type, &size, &digits, &nullable);
        if (!succeeded(described) || type == SQL_UNKNOWN_TYPE) {
            type = SQL_VARCHAR;
            size = 0;
            digits = 0;
        }
        if (wxDbCharacterType(type) || size == 0) size = std::max<SQLULEN>(size, value.size());
        size = std::max<SQLULEN>(size, 1);
        BoundLengths[i] = static_cast<SQLLEN>(value.size());
        ParametersBound = true;
        if (!Connection->Result(SQLBindParameter(hstmt, number, SQL_PARAM_INPUT, SQL_C_CHAR, type,
                                                 size, digits, value.data(),
                                                 static_cast<SQLLEN>(value.size()) + 1,
                                                 &BoundLengths[i])))
            return false;
    }
    return true;
}

bool wxDb::DescribeColumns(std::unique_ptr<wxDbColInf[]>* columns, short& numcols)
{
    SQLHSTMT hstmt = Connection->Stmt();
    SQLSMALLINT count = 0;
    if (!Connection->Result(SQLNumResultCols(hstmt, &count)) || count < 1) return false;
    numcols = count;

    auto described = std::make_unique<wxDbColInf[]>(count);
    for (SQLSMALLINT i = 0; i < count; ++i) {
        wxDbColInf& col = described[i];
        SQLUSMALLINT number = static_cast<SQLUSMALLINT>(i + 1);
        // Room for a longer name than the field's 128 bytes, so that the cut falls on a
        // character boundary; a name cut to this buffer too is no failure either.
        char name[1024] = "";
        SQLSMALLINT len = 0;
        if (!Connection->Result(SQLColAttributes(hstmt, number, SQL_COLUMN_NAME, name,
                                                 sizeof name, &len, nullptr)))
            return false;
        copyName(col.colName, name);
        SQLLEN type = 0;
        if (!Connection->Result(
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
    Connection->StartOperation();
    SQLHSTMT hstmt = Connection->Stmt();
    SQLRETURN rc = SQLFetch(hstmt);
    LastFetchEnded = rc == SQL_NO_DATA;
    if (rc == SQL_NO_DATA) return false;
    return Connection->Result(rc);
}

bool wxDb::GetData(SQLUSMALLINT colNo, SQLSMALLINT cType, SQLPOINTER pData, SQLLEN maxLen,
                   SQLLEN* cbReturned)
{
    Connection->StartOperation();
    SQLHSTMT hstmt = Connection->Stmt();
    SQLRETURN rc = SQLGetData(hstmt, colNo, cType, pData, maxLen, cbReturned);
    LastDataTruncated = false;
    if (rc == SQL_SUCCESS) return true;
    const bool cut = Connection->Drain(SQL_NULL_HENV, SQL_NULL_HDBC, hstmt, "01004");
    LastDataTruncated = rc == SQL_SUCCESS_WITH_INFO && cut;
    return rc == SQL_SUCCESS_WITH_INFO && !cut;
}

bool wxDb::SetMaxRows(SQLULEN rows)
{
    Connection->StartOperation();
    // A driver that keeps the value but says so answers SQL_SUCCESS_WITH_INFO (01S02).
    return Connection->Result(SQLSetStmtOption(Connection->Stmt(), SQL_MAX_ROWS, rows));
}

bool wxDb::RollbackTrans()
{
    Connection->StartOperation();
    SQLFreeStmt(Connection->Stmt(), SQL_CLOSE);
    const SQLRETURN rc = SQLTransact(SQL_NULL_HENV, Connection->Dbc(), SQL_ROLLBACK);
    if (rc != SQL_SUCCESS) Connection->Drain(SQL_NULL_HENV, Connection->Dbc(), SQL_NULL_HSTMT);
    return gaveResult(rc);
}

// ---- Texts ----

std::string TagliaNome(const std::string& name, std::size_t limit)
{
    if (name.size() <= limit) return name;
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
    std::size_t cut = limit;
    // Back over the continuation bytes before the cut to the byte that may lead them.
    for (std::size_t start = cut; start > 0 && cut - start < 3;) {
        --start;
        if (bytes[start] < 0x80) break;
        if (bytes[start] >= 0xC0) {
            const std::size_t sequence = utf8Sequence(bytes + start, name.size() - start);
            if (sequence != 0 && start + sequence > cut) cut = start;
            break;
        }
    }
    return name.substr(0, cut);
}

void ScriveDiagnostica(const std::vector<wxDbDiagnostic>& records, std::ostream& out)
{
    for (const wxDbDiagnostic& d : records) {
        out << "SQLSTATE " << cleanDiagnostic(d.state, "") << ", codice nativo " << d.nativeError
            << ": " << cleanDiagnostic(d.message, "") << '\n';
    }
    out.flush();
}

void ScriveDiagnostica(const std::vector<wxDbDiagnostic>& records)
{
    ScriveDiagnostica(records, std::cerr);
}

SQLHDBC wxDb::GetHDBC() const
{
    return Connection->Dbc();
}

SQLHSTMT wxDb::GetHSTMT() const
{
    return Connection->Stmt();
}

void wxDb::KeepStatementDiagnostics()
{
    Connection->StartOperation();
    Connection->Drain(SQL_NULL_HENV, SQL_NULL_HDBC, Connection->Stmt());
}
