#include "ParametriSql.h"

#include <algorithm>
#include <cstddef>

namespace {

// Bytes of UTF-8 sequences count as letters, so that a name may be "città".
bool lettera(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool carattereNome(char c)
{
    return lettera(c) || (c >= '0' && c <= '9');
}

// The end of text quoted by q that starts at inizio (the opening quote): past the closing
// quote, a doubled quote standing for one; with barraInversa a backslash takes the next byte.
std::size_t fineCitazione(const std::string& s, std::size_t inizio, char q, bool barraInversa)
{
    std::size_t i = inizio + 1;
    while (i < s.size()) {
        const char c = s[i];
        if (barraInversa && c == '\\') {
            i += 2;
        } else if (c == q) {
            if (i + 1 < s.size() && s[i + 1] == q) {
                i += 2;
            } else {
                return i + 1;
            }
        } else {
            ++i;
        }
    }
    return s.size();
}

// The end of a block comment starting at inizio ("/*"); PostgreSQL nests them.
std::size_t fineCommento(const std::string& s, std::size_t inizio)
{
    int profondita = 0;
    std::size_t i = inizio;
    while (i < s.size()) {
        if (s.compare(i, 2, "/*") == 0) {
            ++profondita;
            i += 2;
        } else if (s.compare(i, 2, "*/") == 0) {
            i += 2;
            if (--profondita == 0) return i;
        } else {
            ++i;
        }
    }
    return s.size();
}

// The tag of a dollar quote starting at inizio ("$tag$" or "$$"), or empty when the '$' does not
// open one (a positional parameter such as "$1", or a '$' inside a name).
std::string etichettaDollaro(const std::string& s, std::size_t inizio)
{
    std::size_t i = inizio + 1;
    if (i < s.size() && s[i] == '$') return "$$";
    if (i >= s.size() || !lettera(s[i])) return "";
    while (i < s.size() && carattereNome(s[i])) ++i;
    if (i < s.size() && s[i] == '$') return s.substr(inizio, i + 1 - inizio);
    return "";
}

}  // namespace

IstruzioneConParametri SegnaParametri(const std::string& sql)
{
    IstruzioneConParametri risultato;
    std::string& out = risultato.testo;
    out.reserve(sql.size());
    std::size_t i = 0;
    const std::size_t n = sql.size();
    while (i < n) {
        const char c = sql[i];
        std::size_t fine = i;
        if (c == '\'') {
            // E'...' (any case) takes backslash escapes; the E is a word of its own.
            const bool conEscape = i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e') &&
                                   (i < 2 || !carattereNome(sql[i - 2]));
            fine = fineCitazione(sql, i, '\'', conEscape);
        } else if (c == '"' || c == '`') {
            fine = fineCitazione(sql, i, c, false);
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            fine = sql.find('\n', i);
            fine = fine == std::string::npos ? n : fine;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            fine = fineCommento(sql, i);
        } else if (c == '$' && (i == 0 || !carattereNome(sql[i - 1]))) {
            const std::string etichetta = etichettaDollaro(sql, i);
            if (!etichetta.empty()) {
                const std::size_t chiusura = sql.find(etichetta, i + etichetta.size());
                fine = chiusura == std::string::npos ? n : chiusura + etichetta.size();
            }
        } else if (c == ':' && i + 1 < n && sql[i + 1] == ':') {
            fine = i + 2;  // a cast: the name after it is a type
            while (fine < n && sql[fine] == ':') ++fine;
        } else if (c == ':' && i + 1 < n && lettera(sql[i + 1])) {
            std::size_t j = i + 1;
            while (j < n && carattereNome(sql[j])) ++j;
            risultato.nomi.push_back(sql.substr(i + 1, j - i - 1));
            out += '?';
            i = j;
            continue;
        }
        if (fine == i) fine = i + 1;
        out.append(sql, i, fine - i);
        i = fine;
    }
    return risultato;
}

std::vector<std::string> NomiDistinti(const std::vector<std::string>& nomi)
{
    std::vector<std::string> distinti;
    for (const std::string& nome : nomi) {
        if (std::find(distinti.begin(), distinti.end(), nome) == distinti.end())
            distinti.push_back(nome);
    }
    return distinti;
}

bool NomeParametroValido(const std::string& nome)
{
    if (nome.empty() || !lettera(nome[0])) return false;
    return std::all_of(nome.begin(), nome.end(), carattereNome);
}
