#include "GeneraSelect.h"

#include <algorithm>
#include <cctype>

namespace {

// The words reserved for ODBC's SQL grammar, whatever the DBMS.
const char* const kParoleRiservateOdbc[] = {
    "ABSOLUTE", "ACTION", "ADA", "ADD", "ALL", "ALLOCATE", "ALTER", "AND", "ANY", "ARE", "AS",
    "ASC", "ASSERTION", "AT", "AUTHORIZATION", "AVG", "BEGIN", "BETWEEN", "BIT", "BIT_LENGTH",
    "BOTH", "BY", "CASCADE", "CASCADED", "CASE", "CAST", "CATALOG", "CHAR", "CHAR_LENGTH",
    "CHARACTER", "CHARACTER_LENGTH", "CHECK", "CLOSE", "COALESCE", "COLLATE", "COLLATION",
    "COLUMN", "COMMIT", "CONNECT", "CONNECTION", "CONSTRAINT", "CONSTRAINTS", "CONTINUE",
    "CONVERT", "CORRESPONDING", "COUNT", "CREATE", "CROSS", "CURRENT", "CURRENT_DATE",
    "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_USER", "CURSOR", "DATE", "DAY", "DEALLOCATE",
    "DEC", "DECIMAL", "DECLARE", "DEFAULT", "DEFERRABLE", "DEFERRED", "DELETE", "DESC",
    "DESCRIBE", "DESCRIPTOR", "DIAGNOSTICS", "DISCONNECT", "DISTINCT", "DOMAIN", "DOUBLE", "DROP",
    "ELSE", "END", "END-EXEC", "ESCAPE", "EXCEPT", "EXCEPTION", "EXEC", "EXECUTE", "EXISTS",
    "EXTERNAL", "EXTRACT", "FALSE", "FETCH", "FIRST", "FLOAT", "FOR", "FOREIGN", "FORTRAN",
    "FOUND", "FROM", "FULL", "GET", "GLOBAL", "GO", "GOTO", "GRANT", "GROUP", "HAVING", "HOUR",
    "IDENTITY", "IMMEDIATE", "IN", "INCLUDE", "INDEX", "INDICATOR", "INITIALLY", "INNER", "INPUT",
    "INSENSITIVE", "INSERT", "INT", "INTEGER", "INTERSECT", "INTERVAL", "INTO", "IS", "ISOLATION",
    "JOIN", "KEY", "LANGUAGE", "LAST", "LEADING", "LEFT", "LEVEL", "LIKE", "LOCAL", "LOWER",
    "MATCH", "MAX", "MIN", "MINUTE", "MODULE", "MONTH", "NAMES", "NATIONAL", "NATURAL", "NCHAR",
    "NEXT", "NO", "NONE", "NOT", "NULL", "NULLIF", "NUMERIC", "OCTET_LENGTH", "OF", "ON", "ONLY",
    "OPEN", "OPTION", "OR", "ORDER", "OUTER", "OUTPUT", "OVERLAPS", "PAD", "PARTIAL", "PASCAL",
    "PLI", "POSITION", "PRECISION", "PREPARE", "PRESERVE", "PRIMARY", "PRIOR", "PRIVILEGES",
    "PROCEDURE", "PUBLIC", "READ", "REAL", "REFERENCES", "RELATIVE", "RESTRICT", "REVOKE",
    "RIGHT", "ROLLBACK", "ROWS", "SCHEMA", "SCROLL", "SECOND", "SECTION", "SELECT", "SESSION",
    "SESSION_USER", "SET", "SIZE", "SMALLINT", "SOME", "SPACE", "SQL", "SQLCA", "SQLCODE",
    "SQLERROR", "SQLSTATE", "SQLWARNING", "SUBSTRING", "SUM", "SYSTEM_USER", "TABLE", "TEMPORARY",
    "THEN", "TIME", "TIMESTAMP", "TIMEZONE_HOUR", "TIMEZONE_MINUTE", "TO", "TRAILING",
    "TRANSACTION", "TRANSLATE", "TRANSLATION", "TRIM", "TRUE", "UNION", "UNIQUE", "UNKNOWN",
    "UPDATE", "UPPER", "USAGE", "USER", "USING", "VALUE", "VALUES", "VARCHAR", "VARYING", "VIEW",
    "WHEN", "WHENEVER", "WHERE", "WITH", "WORK", "WRITE", "YEAR", "ZONE",
};

bool Lettera(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string Maiuscolo(std::string testo) {
    for (char& c : testo) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return testo;
}

// Whether the word is in a comma-separated list, without regard to case or blanks around.
bool InElenco(const std::string& parola, const std::string& elenco) {
    std::size_t inizio = 0;
    while (inizio <= elenco.size()) {
        std::size_t fine = elenco.find(',', inizio);
        if (fine == std::string::npos) fine = elenco.size();
        std::size_t a = inizio, b = fine;
        while (a < b && elenco[a] == ' ') ++a;
        while (b > a && elenco[b - 1] == ' ') --b;
        if (b > a && Maiuscolo(elenco.substr(a, b - a)) == parola) return true;
        inizio = fine + 1;
    }
    return false;
}

bool ParolaRiservata(const std::string& nome, const wxDbNameRules& regole) {
    const std::string parola = Maiuscolo(nome);
    for (const char* riservata : kParoleRiservateOdbc) {
        if (parola == riservata) return true;
    }
    return InElenco(parola, regole.keywords);
}

// Characters that SQL's syntax takes for itself: quotes, the escape, operators and punctuation.
// A driver may list some of them among its special characters (MariaDB's lists '"', '\' and
// '/'), yet no DBMS reads one inside a bare name as part of it; quoting a name is always safe.
const char kSintassi[] = "\"'`\\/;,()+-*%=<>|&^~!?.[]{}";

// Whether the name can stand bare: ASCII letters, "_" and bytes from 0x80 up (letters of other
// alphabets) anywhere, digits and the driver's special characters (those that are no part of
// SQL's syntax) after the first.
bool CaratteriDaNomeNudo(const std::string& nome, const wxDbNameRules& regole) {
    for (std::size_t i = 0; i < nome.size(); ++i) {
        const auto c = static_cast<unsigned char>(nome[i]);
        if (Lettera(c) || c == '_' || c >= 0x80) continue;
        if (i > 0 && std::isdigit(c)) continue;
        if (i > 0 && c > ' ' && c < 0x7F && regole.special.find(static_cast<char>(c)) !=
                                                std::string::npos &&
            regole.quote.find(static_cast<char>(c)) == std::string::npos &&
            std::string(kSintassi).find(static_cast<char>(c)) == std::string::npos)
            continue;
        return false;
    }
    return true;
}

// Whether the DBMS would fold the name's letters to another case taken bare.
bool CambiaMaiuscole(const std::string& nome, SQLUSMALLINT caso) {
    return std::any_of(nome.begin(), nome.end(), [caso](char c) {
        return (caso == SQL_IC_LOWER && c >= 'A' && c <= 'Z') ||
               (caso == SQL_IC_UPPER && c >= 'a' && c <= 'z');
    });
}

// The columns of the lookup that belong to the table of that very name, with the closing entry.
std::unique_ptr<wxDbColInf[]> ColonneDellaTabella(std::unique_ptr<wxDbColInf[]> colonne,
                                                  SQLUSMALLINT& numeroColonne,
                                                  const std::string& nomeTabella) {
    SQLUSMALLINT tenute = 0;
    for (SQLUSMALLINT i = 0; i < numeroColonne; ++i) {
        if (nomeTabella == colonne[i].tableName) colonne[tenute++] = colonne[i];
    }
    numeroColonne = tenute;
    if (tenute == 0) return nullptr;
    colonne[tenute] = wxDbColInf();
    return colonne;
}

}  // namespace

std::string NomeNellaSelect(const std::string& nome, const wxDbNameRules& regole) {
    if (nome.empty() || regole.quote.empty()) return nome;
    if (CaratteriDaNomeNudo(nome, regole) && !ParolaRiservata(nome, regole) &&
        !CambiaMaiuscole(nome, regole.identifierCase))
        return nome;
    std::string quotato = regole.quote;
    for (std::size_t i = 0; i < nome.size();) {
        if (nome.compare(i, regole.quote.size(), regole.quote) == 0) {
            quotato += regole.quote + regole.quote;
            i += regole.quote.size();
        } else {
            quotato += nome[i++];
        }
    }
    return quotato + regole.quote;
}

std::string PatternEsatto(const std::string& nome, const std::string& escape) {
    if (escape.empty()) return nome;
    std::string pattern;
    for (std::size_t i = 0; i < nome.size();) {
        if (nome.compare(i, escape.size(), escape) == 0) {
            pattern += escape + escape;
            i += escape.size();
        } else {
            if (nome[i] == '_' || nome[i] == '%') pattern += escape;
            pattern += nome[i++];
        }
    }
    return pattern;
}

std::string GeneraSelect(wxDb& db, const std::string& nomeTabella,
                         std::unique_ptr<wxDbColInf[]>& colonne) {
    const wxDbNameRules& regole = db.GetNameRules();
    std::string sql = "SELECT ";
    SQLUSMALLINT numeroColonne = 0;
    const std::string pattern = PatternEsatto(nomeTabella, regole.escape);
    colonne = db.GetColumns(pattern, &numeroColonne, nullptr);
    if (!colonne && pattern != nomeTabella) {
        // A driver may take its escape character before an ordinary character for itself and
        // so find nothing for an escaped one (psqlODBC and a backslash): then the name itself,
        // and of the tables it matches as a pattern only the one of that very name.
        colonne = ColonneDellaTabella(db.GetColumns(nomeTabella, &numeroColonne, nullptr),
                                      numeroColonne, nomeTabella);
    }
    // Six names to a line: every line of the list but the last ends with ", ".
    for (SQLUSMALLINT i = 0; i < numeroColonne; ++i) {
        if (i > 0) {
            sql += ", ";
            if (i % 6 == 0) sql += "\n";
        }
        sql += NomeNellaSelect(colonne[i].colName, regole);
    }
    sql += "\nFROM ";
    sql += NomeNellaSelect(nomeTabella, regole);
    return sql;
}
