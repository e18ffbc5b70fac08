#include "OpzioniRiga.h"

#include "xlsExcel.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

const char kUso[] =
    "Uso: cartavo-export --dsn NOME [--user NOME] (--table NOME | --sql TESTO | --sql-file FILE)\n"
    "                    [--output FILE] [--sheet NOME] [--into CARTELLA] [--max-rows N]\n"
    "                    [--rows-per-sheet N] [--format xml|xlsx] [--typed]\n"
    "                    [--password-file FILE] [--quiet] [--no-wait]\n"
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
    "  --sheet NOME           il nome del foglio (predefinito: Query)\n"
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
    "  --quiet                nessuna riga di avanzamento sul terminale\n"
    "  --no-wait              se un'altra esportazione sta scrivendo lo stesso file, esce\n"
    "                         subito (stato 6) invece di attendere che finisca\n"
    "  --help                 mostra questo aiuto\n"
    "  --version              mostra la versione del programma\n"
    "\n"
    "Stato di uscita: 0 fatto; 1 uso errato; 2 connessione non riuscita; 3 istruzione non\n"
    "riuscita o senza risultato; 4 lettura dei dati non riuscita; 5 file non scritto;\n"
    "6 file in uso da un'altra esportazione (--no-wait);\n"
    "128 + N interrotto dal segnale N (130 Ctrl+C, 143 SIGTERM).\n";

// A whole decimal number from minimo up to the largest of 64 bits; false for anything else,
// a number above that range included.
bool LeggeNumero(const std::string& testo, int64_t minimo, int64_t& numero) {
    if (testo.empty()) return false;
    constexpr int64_t massimo = std::numeric_limits<int64_t>::max();
    int64_t valore = 0;
    for (const char c : testo) {
        if (c < '0' || c > '9') return false;
        const int cifra = c - '0';
        if (valore > (massimo - cifra) / 10) return false;
        valore = valore * 10 + cifra;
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

// The characters of a name as a reader of the workbook sees them: a well-formed UTF-8
// sequence is one, any other byte is one too (the writer takes it as ISO 8859-1).
std::size_t Caratteri(const std::string& testo) {
    const auto* byte = reinterpret_cast<const unsigned char*>(testo.data());
    std::size_t caratteri = 0;
    for (std::size_t i = 0; i < testo.size(); ++caratteri) {
        const std::size_t sequenza =
            byte[i] >= 0x80 ? Utf8SequenceLength(byte + i, testo.size() - i) : 0;
        i += sequenza != 0 ? sequenza : 1;
    }
    return caratteri;
}

// The rows of a worksheet of the xlsx format.
constexpr int64_t kRigheFoglioXlsx = 1048576;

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
    const std::string foglio = NomeFoglioNonValido(opzioni.foglio);
    if (!foglio.empty()) {
        motivo = foglio;
        return false;
    }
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
        if (opzioni.foglio.front() == '\'' || opzioni.foglio.back() == '\'') {
            motivo = "il nome del foglio '" + opzioni.foglio +
                     "' inizia o finisce con un apostrofo, che un file xlsx non accetta";
            return false;
        }
    }
    return true;
}

}  // namespace

const char* UsoRiga() { return kUso; }

std::string NomeFoglioNonValido(const std::string& nome) {
    if (nome.empty()) return "il nome del foglio e' vuoto";
    // Excel counts characters, as the readers do: a UTF-8 sequence is one.
    if (Caratteri(nome) > 31) return "il nome del foglio '" + nome + "' supera 31 caratteri";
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
        if (ripetuta(nome)) {
            motivo = "opzione ripetuta: " + nome;
            return false;
        }

        if (opzione->fonte != OpzioniRiga::Fonte::Nessuna) {
            if (opzioni.fonte != OpzioniRiga::Fonte::Nessuna) {
                motivo = "--table, --sql e --sql-file si escludono a vicenda";
                return false;
            }
            opzioni.fonte = opzione->fonte;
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
    return ControllaInsieme(opzioni, motivo);
}
