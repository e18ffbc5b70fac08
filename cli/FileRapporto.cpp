/*
 * Reads a report file into a FileRapporto in three steps: the whole file is read as text, toml++
 * parses it, and a Lettore walks the tree checking keys and value types. The first fault ends the
 * reading: Errore puts its place and reason in the caller's string and returns a false that is
 * passed straight up. The caller's FileRapporto is assigned last, so a failed read leaves it as it
 * was.
 */
#include "FileRapporto.h"

#include <toml++/toml.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

std::string luogo(const std::string& percorso, const toml::source_position& p)
{
    return percorso + ":" + std::to_string(p.line) + ":" + std::to_string(p.column) + ": ";
}

// A region covers a whole key or value; the message points at its beginning.
std::string luogo(const std::string& percorso, const toml::source_region& r)
{
    return luogo(percorso, r.begin);
}

// The directory of the report, with its separator, for the files it names; empty for a report
// in the current directory.
std::string cartellaDi(const std::string& percorso)
{
    // The separator is kept so that a name can be appended directly: "rapporti/v.toml" gives
    // "rapporti/", "/v.toml" gives "/", and "v.toml" gives an empty string.
    const std::size_t barra = percorso.rfind('/');
    return barra == std::string::npos ? "" : percorso.substr(0, barra + 1);
}

std::string relativo(const std::string& cartella, const std::string& nome)
{
    // An absolute name needs no directory, "-" must stay recognisable as standard input, and an
    // empty name must not turn into the directory itself. With "rapporti/" as the directory,
    // "ordini.sql" becomes "rapporti/ordini.sql".
    if (nome.empty() || nome[0] == '/' || nome == "-") return nome;
    return cartella + nome;
}

// Holds references to the path and to the caller's reason string, so both must outlive it.
class Lettore {
public:
    Lettore(const std::string& percorso, std::string& motivo)
        : Percorso(percorso), Cartella(cartellaDi(percorso)), Motivo(motivo)
    {
    }

    // Stops at the first wrong key or value with r already partly filled, which is why
    // LeggeFileRapporto passes a local one.
    bool Legge(const toml::table& radice, FileRapporto& r)
    {
        for (auto&& [chiave, valore] : radice) {
            const std::string nome(chiave.str());
            bool letto = true;
            if (nome == "dsn") {
                letto = Testo(nome, valore, r.dsn);
            } else if (nome == "user") {
                letto = Testo(nome, valore, r.utente);
            } else if (nome == "password-file") {
                letto = Testo(nome, valore, r.filePassword);
                // The optional is known to hold a value only when Testo succeeded.
                if (letto) r.filePassword = relativo(Cartella, *r.filePassword);
            } else if (nome == "output") {
                letto = Testo(nome, valore, r.output);
            } else if (nome == "into") {
                letto = Testo(nome, valore, r.into);
            } else if (nome == "format") {
                letto = Testo(nome, valore, r.formato);
                if (letto && *r.formato != "xml" && *r.formato != "xlsx")
                    return Errore(valore.source(), "'format' vuole \"xml\" o \"xlsx\", non \"" +
                                                       *r.formato + "\"");
            } else if (nome == "typed") {
                letto = SiNo(nome, valore, r.tipizzate);
            } else if (nome == "no-title") {
                letto = SiNo(nome, valore, r.senzaTitolo);
            } else if (nome == "rows-per-sheet") {
                // as_integer() is null for any other type, so 5.0 and "5" are refused as well as
                // 0. CompletaDalRapporto applies the narrower range, 4 to 2147483647, when it uses
                // the value.
                const auto* n = valore.as_integer();
                if (!n || n->get() < 1)
                    return Errore(valore.source(),
                                  "'rows-per-sheet' vuole un numero intero da 1 in su");
                r.righePerFoglio = n->get();
            } else if (nome == "params") {
                letto = Parametri(valore, r);
            } else if (nome == "sheet") {
                letto = Fogli(valore, r);
            } else if (nome == "password") {
                // Refused with its own reason, which tells the user where the password can go,
                // instead of as an unknown key.
                return Errore(chiave.source(),
                              "la password non va nel file del rapporto: si indica "
                              "'password-file', o la variabile CARTAVO_PASSWORD");
            } else {
                // A misspelt key stops the run; ignoring it would drop a setting unseen.
                return Errore(chiave.source(), "chiave sconosciuta '" + nome + "'");
            }
            if (!letto) return false;
        }
        return true;
    }

    // Always returns false, so that a caller can set the reason and fail in one return statement.
    bool Errore(const toml::source_region& dove, const std::string& testo)
    {
        Motivo = luogo(Percorso, dove) + testo;
        return false;
    }

private:
    // No conversion is made: a number where a text is wanted is an error, and dove then stays as
    // it was.
    bool Testo(const std::string& nome, const toml::node& valore, std::optional<std::string>& dove)
    {
        const auto* s = valore.as_string();
        if (!s) return Errore(valore.source(), "'" + nome + "' vuole un testo tra virgolette");
        dove = s->get();
        return true;
    }

    bool SiNo(const std::string& nome, const toml::node& valore, std::optional<bool>& dove)
    {
        const auto* b = valore.as_boolean();
        if (!b) return Errore(valore.source(), "'" + nome + "' vuole true o false");
        dove = b->get();
        return true;
    }

    // Turns each value into text by its TOML type. Decimal numbers, booleans, lone times and
    // nested values reach the final error, which asks for quotes around other numbers. TOML
    // refuses a repeated key, so a name comes here once.
    bool Parametri(const toml::node& valore, FileRapporto& r)
    {
        const toml::table* tabella = valore.as_table();
        if (!tabella) return Errore(valore.source(), "'params' vuole una tabella [params]");
        for (auto&& [chiave, v] : *tabella) {
            std::string testo;
            if (const auto* s = v.as_string()) {
                testo = s->get();
            } else if (const auto* n = v.as_integer()) {
                testo = std::to_string(n->get());
            } else if (const auto* d = v.as_date()) {
                testo = Data(d->get());
            } else if (const auto* dt = v.as_date_time()) {
                // Data and Ora do not write an offset, so accepting one would silently change the
                // moment meant.
                if (dt->get().offset)
                    return Errore(v.source(), "il parametro '" + std::string(chiave.str()) +
                                                  "' ha un fuso orario: si scrive senza");
                testo = Data(dt->get().date) + " " + Ora(dt->get().time);
            } else {
                return Errore(v.source(), "il parametro '" + std::string(chiave.str()) +
                                              "' vuole un testo, un numero intero o una data "
                                              "(altri numeri tra virgolette)");
            }
            r.parametri.emplace_back(std::string(chiave.str()), testo);
        }
        return true;
    }

    bool Fogli(const toml::node& valore, FileRapporto& r)
    {
        // is_array_of_tables() is false for an empty or mixed array too, so as_table() in the loop
        // cannot return null.
        const toml::array* elenco = valore.as_array();
        if (!elenco || !elenco->is_array_of_tables())
            return Errore(valore.source(), "'sheet' vuole le tabelle [[sheet]]");
        for (const toml::node& elemento : *elenco) {
            const toml::table& t = *elemento.as_table();
            OpzioniRiga::Foglio foglio;
            std::optional<std::string> nome;
            int istruzioni = 0;
            for (auto&& [chiave, v] : t) {
                const std::string k(chiave.str());
                std::optional<std::string> testo;
                if (k == "name") {
                    if (!Testo(k, v, nome)) return false;
                    continue;
                }
                // Tested before the value is read, so a misspelt key is reported as unknown and
                // not as having the wrong type.
                if (k != "sql" && k != "sql-file" && k != "table")
                    return Errore(chiave.source(), "chiave sconosciuta '" + k +
                                                       "' in [[sheet]] (valgono name, sql, "
                                                       "sql-file e table)");
                if (!Testo(k, v, testo)) return false;
                // Counts the statements across the table's keys: with both sql and table present,
                // the second one met raises the count to 2 and is refused.
                if (++istruzioni > 1)
                    return Errore(chiave.source(),
                                  "un foglio ha una sola istruzione: sql, sql-file o table");
                if (k == "sql") {
                    foglio.fonte = OpzioniRiga::Fonte::Sql;
                    foglio.testo = *testo;
                } else if (k == "sql-file") {
                    foglio.fonte = OpzioniRiga::Fonte::FileSql;
                    foglio.testo = relativo(Cartella, *testo);
                } else {
                    foglio.fonte = OpzioniRiga::Fonte::Tabella;
                    foglio.testo = *testo;
                }
            }
            // Only after all keys are read is it known that one is missing; there is no key to
            // point at, so the error gives the place of the table.
            if (!nome) return Errore(t.source(), "un [[sheet]] senza 'name'");
            // The same name rules as for --sheet, applied here so that the message can carry the
            // place in the file.
            const std::string nonValido = NomeFoglioNonValido(*nome);
            if (!nonValido.empty()) return Errore(t.source(), nonValido);
            if (istruzioni == 0)
                return Errore(t.source(), "il foglio '" + *nome +
                                              "' non ha un'istruzione: sql, sql-file o table");
            foglio.nome = *nome;
            r.fogli.push_back(std::move(foglio));
        }
        return true;
    }

    static std::string Data(const toml::date& d)
    {
        // Zeros pad the fields, so 5 January 2026 gives "2026-01-05"; the casts give %u the
        // unsigned int it expects.
        char testo[32];
        std::snprintf(testo, sizeof testo, "%04u-%02u-%02u", unsigned(d.year), unsigned(d.month),
                      unsigned(d.day));
        return testo;
    }

    static std::string Ora(const toml::time& t)
    {
        char testo[32];
        std::snprintf(testo, sizeof testo, "%02u:%02u:%02u", unsigned(t.hour), unsigned(t.minute),
                      unsigned(t.second));
        return testo;
    }

    const std::string& Percorso;
    const std::string Cartella;
    std::string& Motivo;
};

}  // namespace

bool LeggeFileRapporto(const std::string& percorso, FileRapporto& rapporto, std::string& motivo)
{
    std::ifstream in(percorso, std::ios::binary);
    if (!in) {
        motivo = "impossibile leggere il file del rapporto '" + percorso +
                 "': " + std::strerror(errno);
        return false;
    }
    std::ostringstream testo;
    testo << in.rdbuf();
    // Checks the file stream and not testo: an empty file inserts no characters, which sets only
    // testo's failbit, and it then parses as a report with nothing in it.
    if (in.bad()) {
        motivo = "impossibile leggere il file del rapporto '" + percorso +
                 "': " + std::strerror(errno);
        return false;
    }
    toml::table radice;
    try {
        radice = toml::parse(testo.str(), percorso);
    } catch (const toml::parse_error& e) {
        motivo = luogo(percorso, e.source()) + std::string(e.description());
        return false;
    }
    // Filled apart and moved into rapporto only when the whole file is valid.
    FileRapporto letto;
    Lettore lettore(percorso, motivo);
    if (!lettore.Legge(radice, letto)) return false;
    rapporto = std::move(letto);
    return true;
}
