#include "OpzioniRiga.h"

#include "EsportaRisultato.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

const char kUso[] =
    "Uso: cartavo-export --dsn NOME [--user NOME] (--table NOME | --sql TESTO | --sql-file FILE)\n"
    "                    [--output FILE] [--sheet NOME] [--into CARTELLA] [--max-rows N]\n"
    "                    [--rows-per-sheet N] [--format xml|xlsx] [--typed] [--no-title]\n"
    "                    [--password-file FILE] [--quiet] [--no-wait]\n"
    "       cartavo-export --dsn NOME --output FILE --sheet NOME ISTRUZIONE\n"
    "                    [--sheet NOME ISTRUZIONE]... [altre opzioni]\n"
    "\n"
    "Esporta il risultato di una query in una cartella di lavoro Excel 2003 XML\n"
    "o Office Open XML (.xlsx).\n"
    "\n"
    "  --dsn NOME             l'origine dati ODBC\n"
    "  --user NOME            l'utente del database\n"
    "  --password-file FILE   la password e' la prima riga di FILE; senza questa opzione\n"
    "                         la password viene dalla variabile d'ambiente CARTAVO_PASSWORD\n"
    "  --table NOME           esporta la tabella con la SELECT del doppio clic nella finestra;\n"
    "                         il file, senza --output, e' NOME.xml nella cartella corrente\n"
    "  --sql TESTO            esporta il risultato dell'istruzione TESTO\n"
    "  --sql-file FILE        legge l'istruzione da FILE (\"-\": dallo standard input)\n"
    "  --output FILE          il file da scrivere (necessario con --sql e --sql-file)\n"
    "  --sheet NOME           il nome del foglio (predefinito: Query); ripetuta, ogni\n"
    "                         --sheet NOME e' seguita dalla sua --table, --sql o --sql-file:\n"
    "                         un foglio per istruzione, nello stesso file, con una sola\n"
    "                         connessione e, dove il database lo consente, gli stessi dati\n"
    "                         per tutte le istruzioni; il titolo di un foglio e' il nome\n"
    "                         della tabella con --table, altrimenti il nome del foglio\n"
    "  --into CARTELLA        costruisce la cartella di lavoro su CARTELLA: i suoi stili e\n"
    "                         fogli restano, quelli con il nome dei nostri sono sostituiti;\n"
    "                         senza --output il risultato prende il posto di CARTELLA\n"
    "  --max-rows N           esporta al massimo N righe (0, il predefinito: tutte)\n"
    "  --rows-per-sheet N     righe di un foglio, titolo e nomi delle colonne compresi\n"
    "                         (predefinito 65536, 1048576 con --format xlsx); poi si\n"
    "                         continua in \"NOME (2)\", \"NOME (3)\"...\n"
    "  --format FORMATO       xml (il predefinito): Excel 2003 XML; xlsx: Office Open XML,\n"
    "                         che ogni foglio di calcolo attuale apre presto a ogni dimensione;\n"
    "                         senza --output il file e' NOME.xlsx; non si usa con --into\n"
    "  --typed                celle tipizzate: numeri, date e ore che il foglio di calcolo\n"
    "                         tiene esatti diventano numeri e date, il resto resta testo;\n"
    "                         colonne larghe quanto le prime 1000 righe, intestazione\n"
    "                         bloccata e con il filtro\n"
    "  --no-title             nessun titolo: i nomi delle colonne nella riga 1, i dati dalla 2\n"
    "  --quiet                nessuna riga di avanzamento sul terminale\n"
    "  --no-wait              se un'altra esportazione sta scrivendo lo stesso file, esce\n"
    "                         subito (stato 6) invece di attendere che finisca\n"
    "  --help                 mostra questo aiuto\n"
    "  --version              mostra la versione del programma\n"
    "\n"
    "Stato di uscita: 0 fatto; 1 uso errato; 2 connessione non riuscita; 3 istruzione non\n"
    "riuscita o senza risultato; 4 lettura dei dati non riuscita; 5 file non scritto;\n"
    "6 file in uso da un'altra esportazione (--no-wait);\n"
    "128 + N interrotto dal segnale N (130 Ctrl+C, 143 SIGTERM).\n"
    "\n"
    "Esempio, un rapporto di tre fogli:\n"
    "  cartavo-export --dsn Vendite --output rapporto.xlsx --format xlsx \\\n"
    "      --sheet Ordini --sql \"SELECT * FROM ordini WHERE data >= CURRENT_DATE - 7\" \\\n"
    "      --sheet Clienti --table clienti \\\n"
    "      --sheet Totali --sql-file totali.sql\n";

// A whole decimal number from minimo up, within 64 bits; false for anything else.
bool LeggeNumero(const std::string& testo, int64_t minimo, int64_t& numero) {
    if (testo.empty() || testo.size() > 19) return false;
    int64_t valore = 0;
    for (const char c : testo) {
        if (c < '0' || c > '9') return false;
        valore = valore * 10 + (c - '0');
    }
    if (valore < minimo) return false;
    numero = valore;
    return true;
}

// Each option with an argument, and where its value goes.
struct OpzioneTesto {
    const char* nome;
    std::string OpzioniRiga::*campo;
    OpzioniRiga::Fonte fonte;  // Nessuna: not a source of the statement
};

const OpzioneTesto kOpzioniTesto[] = {
    {"--dsn", &OpzioniRiga::dsn, OpzioniRiga::Fonte::Nessuna},
    {"--user", &OpzioniRiga::utente, OpzioniRiga::Fonte::Nessuna},
    {"--password-file", &OpzioniRiga::filePassword, OpzioniRiga::Fonte::Nessuna},
    {"--table", &OpzioniRiga::tabella, OpzioniRiga::Fonte::Tabella},
    {"--sql", &OpzioniRiga::sql, OpzioniRiga::Fonte::Sql},
    {"--sql-file", &OpzioniRiga::fileSql, OpzioniRiga::Fonte::FileSql},
    {"--output", &OpzioniRiga::output, OpzioniRiga::Fonte::Nessuna},
    {"--sheet", &OpzioniRiga::foglio, OpzioniRiga::Fonte::Nessuna},
    {"--into", &OpzioniRiga::into, OpzioniRiga::Fonte::Nessuna},
    {"--max-rows", nullptr, OpzioniRiga::Fonte::Nessuna},
    {"--rows-per-sheet", nullptr, OpzioniRiga::Fonte::Nessuna},
    {"--format", nullptr, OpzioniRiga::Fonte::Nessuna},
};

// The rows of a worksheet of the xlsx format.
constexpr int64_t kRigheFoglioXlsx = 1048576;

// The worksheets from the --sheet options and the statements, in their order: one statement
// takes the one --sheet wherever it stands; several each follow their own --sheet NAME.
bool FormaFogli(const std::vector<OpzioniRiga::Foglio>& sequenza, OpzioniRiga& opzioni,
                std::string& motivo) {
    std::size_t istruzioni = 0;
    for (const OpzioniRiga::Foglio& voce : sequenza) {
        if (voce.fonte != OpzioniRiga::Fonte::Nessuna) ++istruzioni;
    }
    if (istruzioni <= 1 && sequenza.size() - istruzioni <= 1) {
        OpzioniRiga::Foglio foglio{opzioni.foglio, OpzioniRiga::Fonte::Nessuna, ""};
        for (const OpzioniRiga::Foglio& voce : sequenza) {
            if (voce.fonte == OpzioniRiga::Fonte::Nessuna) {
                foglio.nome = voce.nome;
            } else {
                foglio.fonte = voce.fonte;
                foglio.testo = voce.testo;
            }
        }
        opzioni.fogli = {foglio};
        return true;
    }
    const std::string* nome = nullptr;  // a --sheet waiting for its statement
    for (const OpzioniRiga::Foglio& voce : sequenza) {
        if (voce.fonte == OpzioniRiga::Fonte::Nessuna) {
            if (nome) break;  // a --sheet without its statement
            nome = &voce.nome;
        } else if (!nome) {
            motivo = "--table, --sql e --sql-file si escludono a vicenda: per piu' fogli ogni "
                     "istruzione segue il suo --sheet NOME";
            return false;
        } else {
            opzioni.fogli.push_back({*nome, voce.fonte, voce.testo});
            nome = nullptr;
        }
    }
    if (nome) {
        motivo = "il foglio '" + *nome + "' non ha un'istruzione: --sheet NOME va prima della "
                 "sua --table, --sql o --sql-file";
        return false;
    }
    return true;
}

// The checks of the worksheets of a run of several: each name usable and its own, no name one
// of another worksheet's continuations ("Ordini (2)"), standard input read once, one file.
bool ControllaFogli(const OpzioniRiga& opzioni, std::string& motivo) {
    if (opzioni.fogli.size() < 2) return true;
    if (opzioni.output.empty() && opzioni.into.empty()) {
        motivo = "con piu' fogli serve --output FILE";
        return false;
    }
    int ingresso = 0;
    for (std::size_t i = 0; i < opzioni.fogli.size(); ++i) {
        const OpzioniRiga::Foglio& foglio = opzioni.fogli[i];
        if (foglio.fonte == OpzioniRiga::Fonte::FileSql && foglio.testo == "-" && ++ingresso > 1) {
            motivo = "lo standard input (--sql-file -) si legge una volta sola";
            return false;
        }
        if (foglio.testo.empty()) {
            motivo = foglio.fonte == OpzioniRiga::Fonte::Tabella
                         ? "il nome della tabella del foglio '" + foglio.nome + "' e' vuoto"
                         : "l'istruzione del foglio '" + foglio.nome + "' e' vuota";
            return false;
        }
        // Names as readers compare them: without regard to case.
        const std::string& nome = foglio.nome;
        for (std::size_t j = 0; j < i; ++j) {
            const std::string& altro = opzioni.fogli[j].nome;
            if (SheetNameKey(nome) == SheetNameKey(altro)) {
                motivo = "il foglio '" + foglio.nome + "' compare due volte";
                return false;
            }
            const bool seguito = FoglioDellEsportazione(nome, altro);
            if (seguito || FoglioDellEsportazione(altro, nome)) {
                const std::string& primo = seguito ? opzioni.fogli[j].nome : foglio.nome;
                const std::string& secondo = seguito ? foglio.nome : opzioni.fogli[j].nome;
                motivo = "il nome del foglio '" + secondo +
                         "' e' quello di un seguito del foglio '" + primo + "'";
                return false;
            }
        }
    }
    return true;
}

// The checks that need every option: a data source, one statement, an output.
bool ControllaInsieme(const OpzioniRiga& opzioni, std::string& motivo) {
    if (opzioni.dsn.empty()) {
        motivo = "manca l'origine dati: --dsn NOME";
        return false;
    }
    switch (opzioni.fonte) {
        case OpzioniRiga::Fonte::Nessuna:
            motivo = "manca l'istruzione: --table, --sql o --sql-file";
            return false;
        case OpzioniRiga::Fonte::Tabella:
            if (opzioni.tabella.empty()) {
                motivo = "il nome della tabella e' vuoto";
                return false;
            }
            break;
        case OpzioniRiga::Fonte::Sql:
            if (opzioni.sql.empty()) {
                motivo = "l'istruzione di --sql e' vuota";
                return false;
            }
            [[fallthrough]];
        case OpzioniRiga::Fonte::FileSql:
            // The title and the file are named after the output: there is no table name.
            if (opzioni.output.empty() && opzioni.into.empty()) {
                motivo = "con --sql e --sql-file serve --output FILE";
                return false;
            }
            break;
    }
    for (const OpzioniRiga::Foglio& foglio : opzioni.fogli) {
        const std::string nonValido = NomeFoglioNonValido(foglio.nome);
        if (!nonValido.empty()) {
            motivo = nonValido;
            return false;
        }
        if (opzioni.xlsx && (foglio.nome.front() == '\'' || foglio.nome.back() == '\'')) {
            motivo = "il nome del foglio '" + foglio.nome +
                     "' inizia o finisce con un apostrofo, che un file xlsx non accetta";
            return false;
        }
    }
    if (!ControllaFogli(opzioni, motivo)) return false;
    if (opzioni.xlsx) {
        // Building on a workbook is the SpreadsheetML writer's merge.
        if (!opzioni.into.empty()) {
            motivo = "--into non si usa con --format xlsx: si costruisce solo su una cartella "
                     "Excel 2003 XML (--format xml)";
            return false;
        }
        if (opzioni.righePerFoglio > kRigheFoglioXlsx) {
            motivo = "con --format xlsx un foglio ha al massimo 1048576 righe, non " +
                     std::to_string(opzioni.righePerFoglio);
            return false;
        }
    }
    return true;
}

}  // namespace

const char* UsoRiga() { return kUso; }

std::string NomeFoglioNonValido(const std::string& nome) {
    if (nome.empty()) return "il nome del foglio e' vuoto";
    // The writer keeps 31 bytes; Excel counts characters, and takes no more than 31 either.
    if (nome.size() > 31) return "il nome del foglio '" + nome + "' supera 31 caratteri";
    const char* vietato = std::strpbrk(nome.c_str(), ":\\/?*[]");
    if (vietato) {
        return "il nome del foglio '" + nome + "' contiene '" + std::string(1, *vietato) +
               "', che Excel non accetta";
    }
    return "";
}

bool LeggeOpzioni(const std::vector<std::string>& argomenti, OpzioniRiga& opzioni,
                  std::string& motivo) {
    opzioni = OpzioniRiga{};
    std::vector<std::string> date;  // options seen, for repetitions
    const auto ripetuta = [&date](const std::string& nome) {
        for (const std::string& vista : date) {
            if (vista == nome) return true;
        }
        date.push_back(nome);
        return false;
    };
    std::vector<OpzioniRiga::Foglio> sequenza;  // --sheet and the statements, in order

    for (std::size_t i = 0; i < argomenti.size(); ++i) {
        std::string nome = argomenti[i];
        std::string valore;
        bool conUguale = false;
        if (nome.rfind("--", 0) == 0) {
            const std::size_t uguale = nome.find('=');
            if (uguale != std::string::npos) {
                valore = nome.substr(uguale + 1);
                nome.resize(uguale);
                conUguale = true;
            }
        }

        if (nome == "--help" || nome == "-h") {
            opzioni.aiuto = true;
            return true;
        }
        if (nome == "--version") {
            opzioni.versione = true;
            return true;
        }
        if (nome == "--quiet" || nome == "-q") {
            if (conUguale) {
                motivo = "--quiet non prende argomenti";
                return false;
            }
            opzioni.silenzioso = true;
            continue;
        }
        if (nome == "--no-wait") {
            if (conUguale) {
                motivo = "--no-wait non prende argomenti";
                return false;
            }
            opzioni.senzaAttesa = true;
            continue;
        }
        if (nome == "--typed") {
            if (conUguale) {
                motivo = "--typed non prende argomenti";
                return false;
            }
            opzioni.tipizzate = true;
            continue;
        }
        if (nome == "--no-title") {
            if (conUguale) {
                motivo = "--no-title non prende argomenti";
                return false;
            }
            opzioni.senzaTitolo = true;
            continue;
        }
        if (nome == "--password" || nome == "-p") {
            motivo = "la password non si scrive sulla riga di comando, dove ogni utente la "
                     "vedrebbe: usare CARTAVO_PASSWORD o --password-file FILE";
            return false;
        }

        const OpzioneTesto* opzione = nullptr;
        for (const OpzioneTesto& candidata : kOpzioniTesto) {
            if (nome == candidata.nome) opzione = &candidata;
        }
        if (!opzione) {
            motivo = nome.rfind("-", 0) == 0 && nome.size() > 1
                         ? "opzione sconosciuta: " + nome
                         : "argomento inatteso: " + nome;
            return false;
        }
        if (!conUguale) {
            if (i + 1 >= argomenti.size()) {
                motivo = "manca l'argomento di " + nome;
                return false;
            }
            valore = argomenti[++i];
        }
        // --sheet and the statements may come again, one worksheet each.
        if (opzione->fonte != OpzioniRiga::Fonte::Nessuna || nome == "--sheet") {
            if (valore.empty() && opzione->fonte == OpzioniRiga::Fonte::FileSql) {
                motivo = "l'argomento di " + nome + " e' vuoto";
                return false;
            }
            sequenza.push_back({nome == "--sheet" ? valore : "", opzione->fonte, valore});
            continue;
        }
        if (ripetuta(nome)) {
            motivo = "opzione ripetuta: " + nome;
            return false;
        }

        if (opzione->campo) {
            if (valore.empty() && opzione->fonte != OpzioniRiga::Fonte::Tabella &&
                opzione->fonte != OpzioniRiga::Fonte::Sql && nome != "--user" &&
                nome != "--sheet") {
                motivo = "l'argomento di " + nome + " e' vuoto";
                return false;
            }
            opzioni.*(opzione->campo) = valore;
        } else if (nome == "--format") {
            if (valore != "xml" && valore != "xlsx") {
                motivo = "--format vuole xml o xlsx, non '" + valore + "'";
                return false;
            }
            opzioni.xlsx = valore == "xlsx";
        } else if (nome == "--max-rows") {
            if (!LeggeNumero(valore, 0, opzioni.massimoRighe)) {
                motivo = "--max-rows vuole un numero intero da 0 in su, non '" + valore + "'";
                return false;
            }
        } else if (!LeggeNumero(valore, 4, opzioni.righePerFoglio) ||
                   opzioni.righePerFoglio > std::numeric_limits<int32_t>::max()) {
            // Title, blank row, column names and at least one row; the writer counts rows in
            // 32 bits.
            motivo = "--rows-per-sheet vuole un numero intero da 4 a 2147483647, non '" +
                     valore + "'";
            return false;
        }
    }
    // Without --rows-per-sheet a worksheet holds what one of its format holds.
    if (opzioni.xlsx &&
        std::find(date.begin(), date.end(), "--rows-per-sheet") == date.end()) {
        opzioni.righePerFoglio = kRigheFoglioXlsx;
    }
    if (!FormaFogli(sequenza, opzioni, motivo)) return false;
    // The first worksheet's statement is also in the fields of a single one.
    const OpzioniRiga::Foglio& primo = opzioni.fogli.front();
    opzioni.foglio = primo.nome;
    opzioni.fonte = primo.fonte;
    if (primo.fonte == OpzioniRiga::Fonte::Tabella) opzioni.tabella = primo.testo;
    if (primo.fonte == OpzioniRiga::Fonte::Sql) opzioni.sql = primo.testo;
    if (primo.fonte == OpzioniRiga::Fonte::FileSql) opzioni.fileSql = primo.testo;
    return ControllaInsieme(opzioni, motivo);
}
