#include "EsportazioneRiga.h"

#include "Elenchi.h"
#include "ErroriRiga.h"
#include "EsportaRisultato.h"
#include "Esportazione.h"
#include "FileAccanto.h"
#include "GeneraSelect.h"
#include "Istantanea.h"
#include "ParametriSql.h"
#include "RigaAvanzamento.h"
#include "SolaLettura.h"
#include "wxDb.h"
#include "xlsxAggiorna.h"

#include <poll.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const kProgramma = kProgrammaRiga;

// The first line of the file, without its line end. A file that other users may read gets a
// warning on errori (as other database clients give), and is used all the same.
bool LeggePassword(const std::string& file, std::string& password, std::ostream& errori) {
    std::ifstream in(file, std::ios::in | std::ios::binary);
    if (!in) return false;
    struct stat stato {};
    if (::stat(file.c_str(), &stato) == 0 && S_ISREG(stato.st_mode) &&
        (stato.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        char permessi[8];
        std::snprintf(permessi, sizeof permessi, "%04o",
                      static_cast<unsigned>(stato.st_mode & 07777));
        errori << kProgramma << "attenzione: il file della password '" << file
               << "' e' accessibile ad altri utenti (permessi " << permessi
               << "); si usa lo stesso, ma conviene chmod 600 '" << file << "'\n";
    }
    std::getline(in, password);
    if (in.bad()) return false;
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return true;
}

// The name of the file without its folder and without a final ".xml" (".xlsx" for that
// format).
std::string TitoloDelFile(const std::string& file, bool xlsx) {
    std::string nome = fs::path(file).filename().string();
    const std::string estensione = xlsx ? ".xlsx" : ".xml";
    if (nome.size() > estensione.size() &&
        nome.compare(nome.size() - estensione.size(), estensione.size(), estensione) == 0) {
        nome.resize(nome.size() - estensione.size());
    }
    return nome;
}

// A new empty file beside the final one, in the same folder so that a rename puts it in place,
// with the final one's permissions, and locked while the run has it (FileAccanto.h); removed
// at the end unless it was moved there.
class FileTemporaneo {
public:
    explicit FileTemporaneo(const std::string& finale) {
        const FileAccanto accanto = CreaFileAccanto(finale);
        if (accanto.file < 0) return;
        Aperto = accanto.file;
        Nome = accanto.nome;
    }
    ~FileTemporaneo() {
        if (!Nome.empty()) {
            ::unlink(Nome.c_str());
            DimenticaFileAccanto(Nome);
        }
        if (Aperto >= 0) ::close(Aperto);
    }
    FileTemporaneo(const FileTemporaneo&) = delete;
    FileTemporaneo& operator=(const FileTemporaneo&) = delete;

    const std::string& nome() const { return Nome; }

    bool SpostaSu(const std::string& finale) {
        if (::rename(Nome.c_str(), finale.c_str()) != 0) return false;
        DimenticaFileAccanto(Nome);
        Nome.clear();
        return true;
    }

private:
    std::string Nome;
    int Aperto = -1;  // holds the lock
};

std::string Quantita(int64_t numero, const char* uno, const char* molti) {
    return std::to_string(numero) + " " + (numero == 1 ? uno : molti);
}

// Closes every connection of the pool when the run ends: what the statement left pending is
// rolled back.
struct ChiusuraConnessioni {
    ~ChiusuraConnessioni() { wxDbCloseConnections(); }
};

// The connection whose statement a signal cancels, while the object lives.
class Sorveglianza {
public:
    Sorveglianza(AnnullamentoSuSegnale* annullamento, wxDb* db) : Annullamento(annullamento) {
        if (Annullamento) Annullamento->Sorveglia(db);
    }
    ~Sorveglianza() { Fine(); }
    // The connection is no longer in use for the statement.
    void Fine() {
        if (Annullamento) Annullamento->Sorveglia(nullptr);
        Annullamento = nullptr;
    }
    Sorveglianza(const Sorveglianza&) = delete;
    Sorveglianza& operator=(const Sorveglianza&) = delete;

private:
    AnnullamentoSuSegnale* Annullamento;
};

// The data sources, one a line: name, driver, and "utente" or "sistema", separated by tabs.
int ElencaOrigini(AmbienteRiga& ambiente) {
    std::vector<OrigineDati> origini;
    if (!ElencaOriginiDati(origini)) {
        ambiente.errori << kProgramma
                        << "impossibile leggere l'elenco delle origini dati dal gestore dei "
                           "driver ODBC: controllare odbc.ini e odbcinst.ini\n";
        return kUscitaConnessione;
    }
    for (const OrigineDati& origine : origini) {
        ambiente.uscita << origine.nome << '\t' << origine.driver << '\t'
                        << (origine.diSistema ? "sistema" : "utente") << '\n';
    }
    if (origini.empty()) {
        ambiente.errori << kProgramma
                        << "nessuna origine dati: il gestore dei driver ODBC non ne conosce "
                           "(odbc.ini dell'utente o del sistema)\n";
    }
    ambiente.uscita << std::flush;
    return kUscitaFatto;
}

// Whether the driver manager's records say the data source name is unknown to it.
bool OrigineSconosciuta(const std::vector<wxDbDiagnostic>& diagnostica) {
    for (const wxDbDiagnostic& record : diagnostica) {
        if (record.state == "IM002") return true;
    }
    return false;
}

// ": " and the reason, or nothing when there is none.
std::string Motivo(const std::string& motivo) {
    return motivo.empty() ? std::string() : ": " + motivo;
}

// The text without its final full stop, as it goes on inside a line.
std::string SenzaPunto(std::string testo) {
    if (!testo.empty() && testo.back() == '.') testo.pop_back();
    return testo;
}

// What the final line could not do: it is written to a standard output that may be closed or
// full, and then the run says so and fails though the file is there.
int UscitaNonScritta(AmbienteRiga& ambiente, const std::string& output, int errore) {
    ambiente.errori << kProgramma << "il file '" << output
                    << "' e' stato scritto, ma la riga finale non si e' potuta scrivere sullo "
                       "standard output: "
                    << std::strerror(errore) << "\n";
    return kUscitaScrittura;
}

// The statements' marks (:NAME) become "?" and their values are bound: a table's SELECT has
// none. A mark without a value is refused before anything connects; a value no statement uses
// is told.
bool AssegnaParametri(std::vector<LavoroFoglio>& lavori, const OpzioniRiga& opzioni,
                      std::ostream& errori) {
    std::vector<std::string> usati;
    for (std::size_t i = 0; i < lavori.size(); ++i) {
        if (opzioni.fogli[i].fonte == OpzioniRiga::Fonte::Tabella) continue;
        LavoroFoglio& lavoro = lavori[i];
        const IstruzioneConParametri istruzione = SegnaParametri(lavoro.sql);
        if (istruzione.nomi.empty()) continue;
        for (const std::string& nome : istruzione.nomi) {
            const auto dato =
                std::find_if(opzioni.parametri.begin(), opzioni.parametri.end(),
                             [&](const auto& parametro) { return parametro.first == nome; });
            if (dato == opzioni.parametri.end()) {
                errori << kProgramma << "manca il valore del parametro :" << nome;
                if (lavori.size() > 1) errori << " del foglio '" << lavoro.foglio << "'";
                errori << ": --param " << nome << "=VALORE\n";
                return false;
            }
            lavoro.parametri.push_back(dato->second);
            usati.push_back(nome);
        }
        lavoro.sql = istruzione.testo;
    }
    for (const auto& parametro : opzioni.parametri) {
        if (std::find(usati.begin(), usati.end(), parametro.first) == usati.end()) {
            errori << kProgramma << "attenzione: nessuna istruzione usa il parametro '"
                   << parametro.first << "'\n";
        }
    }
    return true;
}

// The name of an SQL type as the driver reports it in a result's description.
std::string NomeTipo(SQLSMALLINT tipo) {
    switch (tipo) {
        case SQL_CHAR: return "CHAR";
        case SQL_VARCHAR: return "VARCHAR";
        case SQL_LONGVARCHAR: return "LONGVARCHAR";
        case SQL_WCHAR: return "WCHAR";
        case SQL_WVARCHAR: return "WVARCHAR";
        case SQL_WLONGVARCHAR: return "WLONGVARCHAR";
        case SQL_DECIMAL: return "DECIMAL";
        case SQL_NUMERIC: return "NUMERIC";
        case SQL_SMALLINT: return "SMALLINT";
        case SQL_INTEGER: return "INTEGER";
        case SQL_REAL: return "REAL";
        case SQL_FLOAT: return "FLOAT";
        case SQL_DOUBLE: return "DOUBLE";
        case SQL_BIT: return "BIT";
        case SQL_TINYINT: return "TINYINT";
        case SQL_BIGINT: return "BIGINT";
        case SQL_BINARY: return "BINARY";
        case SQL_VARBINARY: return "VARBINARY";
        case SQL_LONGVARBINARY: return "LONGVARBINARY";
        case SQL_DATE:
        case SQL_TYPE_DATE: return "DATE";
        case SQL_TIME:
        case SQL_TYPE_TIME: return "TIME";
        case SQL_TIMESTAMP:
        case SQL_TYPE_TIMESTAMP: return "TIMESTAMP";
        case SQL_GUID: return "GUID";
        default: return "tipo " + std::to_string(tipo);
    }
}

// --check: every statement prepared with its values and its columns described, one worksheet
// after the other; nothing executed, nothing written.
int ControllaIstruzioni(wxDb& db, const std::vector<LavoroFoglio>& lavori,
                        const OpzioniRiga& opzioni, AmbienteRiga& ambiente) {
    std::ostringstream descrizione;
    for (const LavoroFoglio& lavoro : lavori) {
        std::unique_ptr<wxDbColInf[]> colonne;
        short numeroColonne = 0;
        if (!db.PrepareSql(lavoro.sql, lavoro.parametri, &colonne, numeroColonne)) {
            // A copy: the rollback starts the connection's records afresh.
            const std::vector<wxDbDiagnostic> diagnostica = db.GetDiagnostics();
            if (opzioni.verboso) ScriveDiagnosticaRiga(diagnostica, ambiente.errori);
            db.RollbackTrans();
            ambiente.errori << kProgramma << "il foglio '" << lavoro.foglio << "' non va: ";
            if (diagnostica.empty()) {
                ambiente.errori << "l'istruzione non da' un insieme di risultati (un UPDATE, "
                                   "un INSERT...); usa una SELECT";
            } else {
                ambiente.errori << "errore nella query" << Motivo(MotivoDatabase(diagnostica));
            }
            ambiente.errori << ": niente eseguito\n";
            return kUscitaIstruzione;
        }
        descrizione << "foglio '" << lavoro.foglio << "': "
                    << Quantita(numeroColonne, "colonna", "colonne") << "\n";
        for (short c = 0; c < numeroColonne; ++c) {
            descrizione << "  " << colonne[c].colName << " " << NomeTipo(colonne[c].sqlDataType)
                        << "\n";
        }
    }
    db.RollbackTrans();
    ambiente.uscita << descrizione.str() << "Controllate "
                    << Quantita(static_cast<int64_t>(lavori.size()), "istruzione", "istruzioni")
                    << ": niente eseguito, nessun file scritto\n"
                    << std::flush;
    if (!ambiente.uscita) {
        ambiente.errori << kProgramma << "impossibile scrivere sullo standard output: "
                        << std::strerror(errno) << "\n";
        return kUscitaScrittura;
    }
    return kUscitaFatto;
}

}  // namespace

bool LeggeTesto(const std::string& file, int ingresso, const volatile std::sig_atomic_t* segnale,
                std::string& testo) {
    if (file != "-") {
        std::ifstream in(file, std::ios::in | std::ios::binary);
        if (!in) return false;
        std::ostringstream letto;
        letto << in.rdbuf();
        if (in.bad()) return false;
        testo = letto.str();
        return true;
    }
    // poll, unlike read, returns when a signal arrives even with SA_RESTART: a Ctrl+C while
    // the statement is being typed ends the run.
    testo.clear();
    char blocco[65536];
    for (;;) {
        if (segnale && *segnale) return false;
        pollfd attesa{ingresso, POLLIN, 0};
        const int pronti = ::poll(&attesa, 1, -1);
        if (pronti < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        const ssize_t letti = ::read(ingresso, blocco, sizeof blocco);
        if (letti == 0) return true;
        if (letti < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        testo.append(blocco, static_cast<std::size_t>(letti));
    }
}

int EseguiEsportazione(const OpzioniRiga& opzioni, AmbienteRiga& ambiente) {
    std::ostream& errori = ambiente.errori;
    const auto segnale = [&ambiente] { return ambiente.segnale ? *ambiente.segnale : 0; };

    std::string password = ambiente.passwordAmbiente;
    if (opzioni.elencoOrigini) return ElencaOrigini(ambiente);
    if (!opzioni.filePassword.empty() &&
        !LeggePassword(opzioni.filePassword, password, errori)) {
        errori << kProgramma << "impossibile leggere il file della password '"
               << opzioni.filePassword << "': " << std::strerror(errno) << "\n";
        return kUscitaUsoErrato;
    }
    // The statements, those of files read first.
    std::vector<LavoroFoglio> lavori;
    for (const OpzioniRiga::Foglio& foglio : opzioni.fogli) {
        lavori.push_back({foglio.testo, foglio.nome, "", {}});
        if (foglio.fonte != OpzioniRiga::Fonte::FileSql) continue;
        std::string& sql = lavori.back().sql;
        const bool letta = LeggeTesto(foglio.testo, ambiente.ingresso, ambiente.segnale, sql);
        if (segnale()) {
            errori << kProgramma << "interrotto dal segnale " << segnale()
                   << " mentre leggeva l'istruzione: nessun file scritto\n";
            return kUscitaSegnale + segnale();
        }
        if (!letta) {
            errori << kProgramma << "impossibile leggere l'istruzione da '" << foglio.testo
                   << "': " << std::strerror(errno) << "\n";
            return kUscitaUsoErrato;
        }
        if (sql.find_first_not_of(" \t\r\n") == std::string::npos) {
            errori << kProgramma << "l'istruzione letta da '" << foglio.testo << "' e' vuota\n";
            return kUscitaUsoErrato;
        }
    }
    if (!AssegnaParametri(lavori, opzioni, errori)) return kUscitaUsoErrato;
    const bool report = lavori.size() > 1;

    // A workbook to refresh that cannot be is refused before any statement runs.
    if (opzioni.xlsx && !opzioni.into.empty()) {
        std::string motivo;
        const std::size_t punto = opzioni.into.rfind('.');
        struct stat statoInto {};
        if (punto != std::string::npos && strcasecmp(opzioni.into.c_str() + punto, ".xlsm") == 0) {
            motivo = "la cartella di lavoro '" + opzioni.into +
                     "' e' di quelle con macro (.xlsm): l'aggiornamento di cartelle con macro "
                     "non e' supportato";
        } else if (::stat(opzioni.into.c_str(), &statoInto) == 0) {
            std::vector<std::string> nomi;
            for (const LavoroFoglio& lavoro : lavori) nomi.push_back(lavoro.foglio);
            motivo = xlsxMotivoSorgente(opzioni.into, nomi);
        }
        if (!motivo.empty()) {
            errori << kProgramma << motivo << ": nessun file scritto\n";
            return kUscitaScrittura;
        }
    }

    // The directory the workbook goes to is there before any statement runs.
    const std::string destinazione = opzioni.output.empty() ? opzioni.into : opzioni.output;
    const std::string directory = fs::path(destinazione).parent_path().string();
    struct stat statoDirectory {};
    if (!directory.empty() && ::stat(directory.c_str(), &statoDirectory) != 0) {
        if (errno == ENOENT) {
            errori << kProgramma << "la directory '" << directory << "' non esiste";
        } else {
            errori << kProgramma << "impossibile raggiungere la directory '" << directory
                   << "': " << std::strerror(errno);
        }
        errori << ": nessun file scritto\n";
        return kUscitaScrittura;
    }
    if (!directory.empty() && !S_ISDIR(statoDirectory.st_mode)) {
        errori << kProgramma << "'" << directory << "' non e' una directory: nessun file "
                  "scritto\n";
        return kUscitaScrittura;
    }

    ChiusuraConnessioni chiusura;
    wxDbConnectInf connessione(nullptr, opzioni.dsn, opzioni.utente, password);
    wxDb* db = wxDbGetConnection(&connessione, true);
    if (!db) {
        const std::vector<wxDbDiagnostic>& diagnostica = connessione.GetDiagnostics();
        if (opzioni.verboso) ScriveDiagnosticaRiga(diagnostica, errori);
        errori << kProgramma << "errore in apertura del database '" << opzioni.dsn << "'";
        if (OrigineSconosciuta(diagnostica)) {
            errori << ": il gestore dei driver ODBC non conosce l'origine dati; "
                      "cartavo-export --list-sources elenca quelle che conosce";
        } else {
            const std::string motivo = MotivoDatabase(diagnostica);
            if (!motivo.empty()) errori << ": " << motivo;
            if (password.empty()) {
                errori << "; nessuna password data: se l'origine dati ne chiede una, la si "
                          "passa con la variabile CARTAVO_PASSWORD o con --password-file FILE";
            }
        }
        errori << "\n";
        return kUscitaConnessione;
    }
    Sorveglianza sorveglianza(ambiente.annullamento, db);
    if (opzioni.elencoTabelle) {
        std::vector<std::string> tabelle;
        const bool elencate = ElencaTabelle(*db, tabelle);
        db->RollbackTrans();
        if (!elencate) {
            const std::vector<wxDbDiagnostic>& diagnostica = db->GetDiagnostics();
            if (opzioni.verboso) ScriveDiagnosticaRiga(diagnostica, errori);
            errori << kProgramma << "errore nella lettura dell'elenco delle tabelle di '"
                   << opzioni.dsn << "'" << Motivo(MotivoDatabase(diagnostica)) << "\n";
            return kUscitaIstruzione;
        }
        // In the window's order: its list sorts the names as the user's language does.
        std::stable_sort(tabelle.begin(), tabelle.end(),
                         [](const std::string& a, const std::string& b) {
                             return std::strcoll(a.c_str(), b.c_str()) < 0;
                         });
        for (const std::string& tabella : tabelle) ambiente.uscita << tabella << '\n';
        ambiente.uscita << std::flush;
        if (!ambiente.uscita) {
            errori << kProgramma << "impossibile scrivere l'elenco sullo standard output: "
                   << std::strerror(errno) << "\n";
            return kUscitaScrittura;
        }
        return kUscitaFatto;
    }
    ImpostaSolaLettura(*db);
    // Every statement, the catalog's included, reads one snapshot where the DBMS gives one.
    IniziaIstantanea(*db);

    std::unique_ptr<wxDbColInf[]> colonne;
    std::string output = opzioni.output.empty() ? opzioni.into : opzioni.output;
    for (std::size_t i = 0; i < lavori.size(); ++i) {
        LavoroFoglio& lavoro = lavori[i];
        if (opzioni.fogli[i].fonte == OpzioniRiga::Fonte::Tabella) {
            const std::string tabella = lavoro.sql;
            lavoro.sql = GeneraSelect(*db, tabella, colonne);
            if (!colonne) {
                // With no column found the SELECT has none, and the driver's reason would be
                // about that text.
                db->RollbackTrans();
                if (segnale()) {
                    errori << kProgramma << "interrotto dal segnale " << segnale()
                           << ": nessun file scritto\n";
                    return kUscitaSegnale + segnale();
                }
                // Where the database tells case apart, a table of the name in other letters
                // is named: the one meant.
                std::vector<std::string> tabelle;
                std::string simile;
                if (ElencaTabelle(*db, tabelle)) {
                    for (const std::string& altra : tabelle) {
                        if (strcasecmp(altra.c_str(), tabella.c_str()) == 0) simile = altra;
                    }
                }
                db->RollbackTrans();
                errori << kProgramma << "l'origine dati '" << opzioni.dsn
                       << "' non ha una tabella di nome '" << tabella << "'";
                if (!simile.empty()) {
                    errori << " (ne ha una di nome '" << simile << "': le maiuscole contano)";
                }
                errori << ": cartavo-export --dsn " << opzioni.dsn
                       << " --list-tables elenca le sue tabelle\n";
                return kUscitaIstruzione;
            }
            lavoro.titolo = tabella;
            if (output.empty()) {
                output = NomeFileEsportazione(tabella);
                if (opzioni.xlsx) output.replace(output.size() - 4, 4, ".xlsx");  // NAME.xml
            }
        } else {
            // One statement is titled after the file, each of several after its worksheet, as
            // is each worksheet a workbook refreshed in place already has under its name.
            const bool aggiornaFoglio = opzioni.xlsx && !opzioni.into.empty();
            lavoro.titolo = report || aggiornaFoglio ? lavoro.foglio
                                                     : TitoloDelFile(output, opzioni.xlsx);
        }
    }

    if (opzioni.controllo) return ControllaIstruzioni(*db, lavori, opzioni, ambiente);

    // One run at a time reads and replaces a file: the others wait for the lock of its name,
    // or give up at once with --no-wait.
    BloccoUscita blocco;
    const BloccoUscita::Esito preso = blocco.Prende(
        output, !opzioni.senzaAttesa,
        [&] {
            errori << kProgramma << "il file '" << output
                   << "' e' in uso da un'altra esportazione: attendo che finisca\n"
                   << std::flush;
        },
        [&segnale] { return segnale() != 0; });
    if (preso == BloccoUscita::Esito::Occupato) {
        errori << kProgramma << "il file '" << output
               << "' e' in uso da un'altra esportazione: nessun file scritto\n";
        return kUscitaOccupato;
    }
    if (preso == BloccoUscita::Esito::Fermato) {
        errori << kProgramma << "interrotto dal segnale " << segnale()
               << " mentre attendeva il file '" << output << "': nessun file scritto\n";
        return kUscitaSegnale + segnale();
    }
    // A folder where no lock file can be made takes no workbook either: the writer says why.
    // With the lock held, the temporary files of this output that no writer holds any more
    // are left-overs of a run that was killed.
    if (preso == BloccoUscita::Esito::Preso) PulisceFileAccanto(output);

    // The writer writes beside the output and gives it the output's name only when it is whole.
    // Built on the output itself, the workbook goes first to a name of its own beside it, since
    // the workbook it is built on must stay readable until the end.
    // A directory under the output's name: the writer would call it no regular file.
    std::error_code nonLetto;
    if (fs::is_directory(output, nonLetto)) {
        errori << kProgramma << "'" << output
               << "' e' una directory, non un file: serve il nome di un file; nessun file "
                  "scritto\n";
        return kUscitaScrittura;
    }
    // A workbook to build on that does not exist yet is made new: the first run of a refresh.
    std::string sorgente = opzioni.into;
    struct stat statoSorgente {};
    if (!sorgente.empty() && ::lstat(sorgente.c_str(), &statoSorgente) != 0 && errno == ENOENT) {
        errori << kProgramma << "la cartella di lavoro '" << sorgente
               << "' non esiste ancora: la creo\n";
        sorgente.clear();
    }
    std::error_code diverso;
    const bool suSeStesso = !sorgente.empty() &&
                            (opzioni.output.empty() || fs::equivalent(opzioni.into, output, diverso));
    std::unique_ptr<FileTemporaneo> temporaneo;
    if (suSeStesso) {
        // As the writer does with any output: a name that is not a regular file is left alone.
        const fs::file_status stato = fs::symlink_status(output, diverso);
        if (fs::exists(stato) && !fs::is_regular_file(stato)) {
            errori << kProgramma << "il file '" << output << "' non e' un file normale\n";
            return kUscitaScrittura;
        }
        // A report its owner made read-only is not replaced behind its back either.
        if (fs::exists(stato) && ::access(output.c_str(), W_OK) != 0) {
            const int motivo = errno;
            errori << kProgramma << "il file '" << output
                   << "' non si puo' sostituire: " << std::strerror(motivo)
                   << ": nessun file scritto\n";
            return kUscitaScrittura;
        }
        temporaneo = std::make_unique<FileTemporaneo>(output);
        if (temporaneo->nome().empty()) {
            errori << kProgramma << "impossibile creare un file nella directory di '" << output
                   << "': " << std::strerror(errno) << "\n";
            return kUscitaScrittura;
        }
    }

    OpzioniEsportazione esportazione;
    esportazione.file = temporaneo ? temporaneo->nome() : output;
    esportazione.senzaTitolo = opzioni.senzaTitolo;
    esportazione.sorgente = sorgente;
    // A refreshed worksheet stays where it was in the workbook, as the .xlsx refresh keeps it.
    esportazione.mantienePostoFogli = true;
    esportazione.formato = opzioni.xlsx ? FormatoCartella::Xlsx : FormatoCartella::Xml;
    esportazione.massimoRighe = opzioni.massimoRighe;
    esportazione.righePerFoglio = opzioni.righePerFoglio;
    esportazione.tipizzate = opzioni.tipizzate;
    esportazione.chiudeDopoErroreLettura = false;
    // The driver's records are the reason on the program's line, and whole lines with --verbose.
    esportazione.scriveDiagnostica = false;
    // The rows are fetched ahead on a thread of their own only for the .xlsx format, whose
    // writing costs several times their reading: the xml writer costs less than handing the
    // rows from one thread to the other (a fifth more CPU time for the same wall time,
    // bench/bench_cli), so it takes them where it writes them.
    esportazione.letturaAnticipata = opzioni.xlsx;
    esportazione.interrotta = [&segnale] { return segnale() != 0; };
    // While the workbook is written whole the connection is idle: a signal then stops the
    // writing, which the watch of a statement that does not end must not cut short.
    esportazione.letturaFinita = [&sorveglianza] { sorveglianza.Fine(); };
    std::unique_ptr<RigaAvanzamento> riga;
    if (ambiente.erroriSuTerminale && !opzioni.silenzioso) {
        riga = std::make_unique<RigaAvanzamento>(errori, RigaAvanzamento::Orologio::now());
        esportazione.avanzamento = [&riga](const AvanzamentoEsportazione& avanzamento) {
            riga->Aggiorna(avanzamento.righe, avanzamento.foglio,
                           RigaAvanzamento::Orologio::now());
        };
    }

    RisultatoEsportazione esito = EsportaFogli(*db, lavori, esportazione, colonne);
    sorveglianza.Fine();
    if (riga) riga->Cancella();
    db->RollbackTrans();
    if (opzioni.verboso) ScriveDiagnosticaRiga(esito.diagnostica, errori);
    // The writers' lines: the one the program's line carries goes, any other is told.
    if (ambiente.librerie) {
        ambiente.librerie->Scarica(
            esito.stato == RisultatoEsportazione::ScritturaFallita ? esito.erroreScrittura : "");
    }
    const std::string motivoDatabase = Motivo(MotivoDatabase(esito.diagnostica));

    const std::string righe = Quantita(esito.righe, "riga", "righe");
    // A cancelled statement or fetch fails: the signal is the reason.
    if (segnale() && esito.stato != RisultatoEsportazione::Completata) {
        esito.stato = RisultatoEsportazione::Interrotta;
    }
    // Of several worksheets, the one that failed is named.
    const std::string foglio =
        report && !esito.foglioFallito.empty() ? " del foglio '" + esito.foglioFallito + "'" : "";
    switch (esito.stato) {
        case RisultatoEsportazione::QueryFallita:
            if (esito.diagnostica.empty()) {
                errori << kProgramma
                       << "l'istruzione" << foglio << " non ha dato un insieme di risultati (un "
                          "UPDATE, un INSERT...): non c'e' niente da esportare; usa una SELECT";
            } else {
                errori << kProgramma << "errore nella query" << foglio << motivoDatabase;
            }
            if (report) errori << ": il file '" << output << "' non e' stato scritto";
            errori << "\n";
            return kUscitaIstruzione;
        case RisultatoEsportazione::Interrotta:
            errori << kProgramma << "esportazione interrotta dal segnale " << segnale()
                   << foglio
                   << (esito.interrottaInChiusura ? " durante la scrittura della cartella" : "")
                   << " dopo " << righe << ": il file '" << output
                   << "' non e' stato scritto\n";
            return kUscitaSegnale + segnale();
        case RisultatoEsportazione::LetturaFallita:
            errori << kProgramma << "errore nella lettura dei dati" << foglio << motivoDatabase
                   << ": esportazione interrotta dopo " << righe << ": il file '" << output
                   << "' non e' stato scritto\n";
            return kUscitaLettura;
        case RisultatoEsportazione::ScritturaFallita:
            // No file is left, so no row counts.
            errori << kProgramma << "errore nella scrittura del file '" << output << "'" << foglio
                   << Motivo(SenzaPunto(esito.erroreScrittura)) << ": nessun file scritto\n";
            return kUscitaScrittura;
        case RisultatoEsportazione::Completata:
            break;
    }
    // A signal before the workbook takes the output's name leaves the file as it was.
    if (temporaneo && segnale()) {
        errori << kProgramma << "esportazione interrotta dal segnale " << segnale()
               << " prima di sostituire il file '" << output
               << "': il file e' rimasto com'era\n";
        return kUscitaSegnale + segnale();
    }
    if (temporaneo && !temporaneo->SpostaSu(output)) {
        errori << kProgramma << "errore nella scrittura del file '" << output
               << "': " << std::strerror(errno) << "\n";
        return kUscitaScrittura;
    }
    const std::string troncati = AvvisoValoriTroncati(esito);
    if (!troncati.empty()) errori << kProgramma << troncati << "\n";
    ambiente.uscita << (esito.righe == 1 ? "Esportata " : "Esportate ") << righe << " in "
                    << Quantita(esito.fogli, "foglio", "fogli") << " nel file '" << output
                    << "'";
    if (esito.righeOltreLimite) {
        ambiente.uscita << " (raggiunto il massimo di "
                        << Quantita(opzioni.massimoRighe, "riga", "righe") << ")";
    }
    ambiente.uscita << "\n" << std::flush;
    if (!ambiente.uscita) return UscitaNonScritta(ambiente, output, errno);
    return kUscitaFatto;
}
