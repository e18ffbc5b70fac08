/*
 * Turns the command line into a checked OpzioniRiga. LeggeOpzioni matches each argument against
 * two tables of options and keeps --sheet and the statements aside in one ordered sequence. It
 * then fills what was left unsaid from the report file, expands the dates in names, and settles
 * the format and the rows of a worksheet. Only then does FormaFogli pair names with statements and
 * ControllaInsieme judge the whole. The order matters because each step reads what earlier ones
 * settled: the format may follow from an output name that came from the report.
 */
#include "OpzioniRiga.h"

#include "xlsExcel.h"
#include "EsportaRisultato.h"
#include "FileRapporto.h"
#include "NomeDatato.h"
#include "ParametriSql.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>
#include <vector>

namespace {

// The text holds bare '%' signs, so it must be written as it stands and not passed as a printf
// format. It repeats limits that the code keeps elsewhere, such as the 1048576 rows of
// kRigheFoglioXlsx and the 31 characters' companion rules of --sheet in words, so a change there
// needs a look here.
const char kUso[] =
    "Uso: cartavo-export --dsn NOME [--user NOME] (--table NOME | --sql TESTO | --sql-file FILE)\n"
    "                    [--output FILE] [--sheet NOME] [--into FILE] [--max-rows N]\n"
    "                    [--rows-per-sheet N] [--format xml|xlsx] [--typed] [--no-title]\n"
    "                    [--password-file FILE] [--quiet] [--no-wait] [--verbose]\n"
    "                    [--param NOME=VALORE]... [--report FILE] [--check]\n"
    "       cartavo-export --report FILE [altre opzioni]\n"
    "       cartavo-export --list-sources\n"
    "       cartavo-export --dsn NOME [--user NOME] [--password-file FILE] --list-tables\n"
    "       cartavo-export --dsn NOME --output FILE --sheet NOME ISTRUZIONE\n"
    "                    [--sheet NOME ISTRUZIONE]... [altre opzioni]\n"
    "\n"
    "Esporta il risultato di una query in una cartella di lavoro Excel 2003 XML\n"
    "o Office Open XML (.xlsx). Le opzioni lunghe si possono abbreviare finche'\n"
    "restano univoche (--out per --output).\n"
    "\n"
    "  --dsn NOME             l'origine dati ODBC\n"
    "  --user NOME            l'utente del database\n"
    "  --password-file FILE   la password e' la prima riga di FILE; senza questa opzione\n"
    "                         la password viene dalla variabile d'ambiente CARTAVO_PASSWORD\n"
    "  --table NOME           esporta la tabella con la SELECT del doppio clic nella finestra;\n"
    "                         il file, senza --output, e' NOME.xml nella directory corrente\n"
    "  --sql TESTO            esporta il risultato dell'istruzione TESTO\n"
    "  --sql-file FILE        legge l'istruzione da FILE (\"-\": dallo standard input)\n"
    "  --output FILE          il file da scrivere (necessario con --sql e --sql-file);\n"
    "                         %Y %m %d %H %M %S diventano anno, mese, giorno, ore, minuti\n"
    "                         e secondi dell'avvio (%% un %), come in --into;\n"
    "                         senza --format, un nome che finisce in .xlsx sceglie il\n"
    "                         formato xlsx e uno che finisce in .xml il formato xml;\n"
    "                         \"-\" (lo standard output) non e' accettato\n"
    "  --sheet NOME           il nome del foglio (predefinito: Query); ripetuta, ogni\n"
    "                         --sheet NOME e' seguita dalla sua --table, --sql o --sql-file:\n"
    "                         un foglio per istruzione, nello stesso file, con una sola\n"
    "                         connessione e, dove il database lo consente, gli stessi dati\n"
    "                         per tutte le istruzioni; il titolo di un foglio e' il nome\n"
    "                         della tabella con --table, altrimenti il nome del foglio\n"
    "  --into FILE            costruisce la cartella di lavoro sulla cartella di lavoro FILE:\n"
    "                         i suoi stili e fogli restano, quelli con il nome dei nostri\n"
    "                         sono sostituiti; senza --output il risultato prende il posto\n"
    "                         di FILE; una .xlsx si aggiorna sul posto: i fogli nominati hanno\n"
    "                         i nuovi dati, e tabelle pivot, grafici, formule e formati\n"
    "                         restano (vedi il manuale)\n"
    "  --param NOME=VALORE    il valore del segno :NOME nelle istruzioni; il valore e' legato\n"
    "                         all'istruzione (mai incollato nel testo), quindi apici, punti e\n"
    "                         virgola o OR 1=1 restano un valore; si ripete, una per nome\n"
    "  --report FILE          legge il rapporto dal file TOML FILE (dsn, user, password-file,\n"
    "                         output o into, format, typed, no-title, rows-per-sheet,\n"
    "                         [params] e i [[sheet]] con name e sql, sql-file o table);\n"
    "                         le opzioni della riga di comando prevalgono su quelle del file\n"
    "  --check                si connette, prepara ogni istruzione con i suoi parametri e\n"
    "                         stampa per ogni foglio le colonne e i loro tipi: non esegue\n"
    "                         niente e non scrive niente\n"
    "  --max-rows N           esporta al massimo N righe (0, il predefinito: tutte)\n"
    "  --rows-per-sheet N     righe di un foglio, titolo e nomi delle colonne compresi\n"
    "                         (predefinito 65536, 1048576 con --format xlsx); poi si\n"
    "                         continua in \"NOME (2)\", \"NOME (3)\"...\n"
    "  --format FORMATO       xml (il predefinito): Excel 2003 XML; xlsx: Office Open XML,\n"
    "                         che ogni foglio di calcolo attuale apre presto a ogni dimensione;\n"
    "                         senza --output il file e' NOME.xlsx; con --into aggiorna la\n"
    "                         cartella di lavoro .xlsx;\n"
    "                         rifiutato se contraddice l'estensione di --output\n"
    "  --typed                celle tipizzate: numeri, date e ore che il foglio di calcolo\n"
    "                         tiene esatti diventano numeri e date, il resto resta testo;\n"
    "                         colonne larghe quanto le prime 1000 righe, intestazione\n"
    "                         bloccata e con il filtro\n"
    "  --no-title             nessun titolo: i nomi delle colonne nella riga 1, i dati dalla 2\n"
    "  --quiet                nessuna riga di avanzamento sul terminale\n"
    "  --verbose              anche le righe intere del driver ODBC (SQLSTATE) e dello\n"
    "                         scrittore della cartella di lavoro quando qualcosa fallisce\n"
    "  --no-wait              se un'altra esportazione sta scrivendo lo stesso file, esce\n"
    "                         subito (stato 6) invece di attendere che finisca\n"
    "  --list-sources         elenca le origini dati ODBC (utente e sistema) con il driver\n"
    "  --list-tables          elenca le tabelle dell'origine dati di --dsn, una per riga,\n"
    "                         come la finestra\n"
    "  --help                 mostra questo aiuto\n"
    "  --version              mostra la versione del programma\n"
    "\n"
    "Stato di uscita: 0 fatto; 1 uso errato; 2 connessione non riuscita; 3 istruzione non\n"
    "riuscita o senza risultato; 4 lettura dei dati non riuscita; 5 file non scritto;\n"
    "6 file in uso da un'altra esportazione (--no-wait);\n"
    "128 + N interrotto dal segnale N (130 Ctrl+C, 143 SIGTERM, 129 SIGHUP, 131 SIGQUIT,\n"
    "141 SIGPIPE).\n"
    "\n"
    "Esempio, un rapporto di tre fogli:\n"
    "  cartavo-export --dsn Vendite --output rapporto.xlsx --format xlsx \\\n"
    "      --sheet Ordini --sql \"SELECT * FROM ordini WHERE data >= CURRENT_DATE - 7\" \\\n"
    "      --sheet Clienti --table clienti \\\n"
    "      --sheet Totali --sql-file totali.sql\n";

// A whole decimal number from minimo up to the largest of 64 bits; false for anything else,
// a number above that range included.
bool LeggeNumero(const std::string& testo, int64_t minimo, int64_t& numero) {
    // Without this an empty argument would pass as 0 wherever minimo is 0, as for --max-rows.
    if (testo.empty()) return false;
    constexpr int64_t massimo = std::numeric_limits<int64_t>::max();
    int64_t valore = 0;
    for (const char c : testo) {
        // Signs and blanks are refused as well: "+5", "-1" and " 5" all fail here.
        if (c < '0' || c > '9') return false;
        const int cifra = c - '0';
        // Tests for overflow before the multiplication, since signed overflow is undefined. The
        // largest value ends in 7: after 922337203685477580 a 7 still passes, because (massimo -
        // 7) / 10 is that same number, while an 8 gives a quotient one lower and is refused.
        if (valore > (massimo - cifra) / 10) return false;
        valore = valore * 10 + cifra;
    }
    if (valore < minimo) return false;
    // Written only on success, so a refused number leaves the caller's default in place.
    numero = valore;
    return true;
}

// Each option with an argument, and where its value goes.
struct OpzioneTesto {
    // The full name with its two dashes, which the exact, abbreviated and nearest matches all
    // compare with.
    const char* nome;
    // Null for an option whose value is not simply copied as text; LeggeOpzioni then needs a
    // branch of its own for it.
    std::string OpzioniRiga::*campo;
    OpzioniRiga::Fonte fonte;  // Nessuna: not a source of the statement
};

// A new option with a field works from its row alone. One with a null field must also get a branch
// in LeggeOpzioni, because the last branch there takes whatever is left as --rows-per-sheet. The
// fields of --sheet and the three statement options are not filled through this table during the
// reading: those values go into the sequence, and the first worksheet's are copied back at the
// end.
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
    {"--param", nullptr, OpzioniRiga::Fonte::Nessuna},
    {"--report", &OpzioniRiga::rapporto, OpzioniRiga::Fonte::Nessuna},
};

// The characters of a name as a reader of the workbook sees them: a well-formed UTF-8
// sequence is one, any other byte is one too (the writer takes it as ISO 8859-1).
std::size_t Caratteri(const std::string& testo) {
    // Bytes are read as unsigned, since a plain char may be negative from 0x80 up and the
    // comparison below would then fail.
    const auto* byte = reinterpret_cast<const unsigned char*>(testo.data());
    std::size_t caratteri = 0;
    for (std::size_t i = 0; i < testo.size(); ++caratteri) {
        // An ASCII byte needs no call. The remaining length is passed so that a sequence cut off
        // by the end of the name is not read past it.
        const std::size_t sequenza =
            byte[i] >= 0x80 ? Utf8SequenceLength(byte + i, testo.size() - i) : 0;
        // Advances by at least one byte, so a malformed sequence cannot stall the loop. "Città" in
        // UTF-8 has six bytes and counts as five characters.
        i += sequenza != 0 ? sequenza : 1;
    }
    return caratteri;
}

// Each option without an argument, and the flag it sets. --help and --version end the reading
// where they stand, and are read before these.
struct OpzioneInterruttore {
    const char* nome;
    const char* breve;  // a one-letter form, or null
    bool OpzioniRiga::*campo;
};

// A row is all a new switch needs: matching, abbreviations and suggestions go through this table.
const OpzioneInterruttore kInterruttori[] = {
    {"--quiet", "-q", &OpzioniRiga::silenzioso},
    {"--typed", nullptr, &OpzioniRiga::tipizzate},
    {"--list-sources", nullptr, &OpzioniRiga::elencoOrigini},
    {"--list-tables", nullptr, &OpzioniRiga::elencoTabelle},
    {"--no-wait", nullptr, &OpzioniRiga::senzaAttesa},
    {"--no-title", nullptr, &OpzioniRiga::senzaTitolo},
    {"--verbose", "-v", &OpzioniRiga::verboso},
    {"--check", nullptr, &OpzioniRiga::controllo},
};

// The long options that are neither of the tables above.
const char* const kAltreOpzioni[] = {"--help", "--version"};

// The edit distance of a and b: insertions, deletions, substitutions and swaps of two
// neighbours, each costing one.
std::size_t Distanza(const std::string& a, const std::string& b) {
    // d[i][j] is the distance between the first i characters of a and the first j of b. The extra
    // row and column stand for an empty prefix, which costs as many edits as the other prefix has
    // characters.
    std::vector<std::vector<std::size_t>> d(a.size() + 1,
                                            std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t diverso = a[i - 1] == b[j - 1] ? 0 : 1;
            // The cheapest of deleting a character, inserting one, and keeping or replacing the
            // last one.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + diverso});
            // Two neighbours swapped cost one edit instead of two: "--tabel" is at distance 1 from
            // "--table". Both indexes must be above 1, since the step goes back two rows and two
            // columns.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// The known long option of that exact name, or null.
const char* OpzioneConosciuta(const std::string& nome) {
    // Returns the table's own string, which lasts for the whole program, and not a pointer into
    // nome.
    for (const OpzioneTesto& opzione : kOpzioniTesto) {
        if (nome == opzione.nome) return opzione.nome;
    }
    for (const OpzioneInterruttore& opzione : kInterruttori) {
        if (nome == opzione.nome) return opzione.nome;
    }
    for (const char* opzione : kAltreOpzioni) {
        if (nome == opzione) return opzione;
    }
    // Known here though no table holds it: otherwise --password, being also the beginning of
    // --password-file, would be reported as ambiguous and would never reach the refusal that
    // explains where a password goes.
    return nome == "--password" ? "--password" : nullptr;
}

// The known long option nearest to nome, when one is near enough to be a slip of the keys (at
// most two edits, and fewer than half of its letters): empty otherwise.
std::string OpzioneVicina(const std::string& nome) {
    std::vector<const char*> note;
    for (const OpzioneTesto& opzione : kOpzioniTesto) note.push_back(opzione.nome);
    for (const OpzioneInterruttore& opzione : kInterruttori) note.push_back(opzione.nome);
    for (const char* opzione : kAltreOpzioni) note.push_back(opzione);
    // A single dash where two were meant: "-dsn".
    const std::string lunga = nome.rfind("--", 0) == 0 ? nome : "-" + nome;
    std::string vicina;
    // One above the two edits allowed, so the strict comparison below admits distances 0, 1 and 2.
    std::size_t migliore = 3;
    for (const char* opzione : note) {
        const std::size_t distanza = Distanza(lunga, opzione);
        // The two dashes do not count as letters. For "--dsn", with three, one edit passes (2 < 3)
        // and two do not (4 < 3 is false); "--sheet", with five, allows two. The strict comparison
        // with migliore keeps the first in table order when two are equally near.
        if (distanza < migliore && 2 * distanza < std::strlen(opzione) - 2) {
            migliore = distanza;
            vicina = opzione;
        }
    }
    return vicina;
}

// The long option that nome, which no option bears exactly, is an abbreviation of, as GNU
// programs take them: the one option that starts with it. Empty when none does, and when
// several do, with the reason naming them.
std::string OpzioneAbbreviata(const std::string& nome, std::string& motivo) {
    // A bare "--" would be the beginning of every long option, and one-dash forms are not
    // abbreviated.
    if (nome.size() < 3 || nome.rfind("--", 0) != 0) return "";
    std::vector<std::string> candidate;
    const auto prova = [&](const char* opzione) {
        if (std::strncmp(opzione, nome.c_str(), nome.size()) == 0) candidate.push_back(opzione);
    };
    for (const OpzioneTesto& opzione : kOpzioniTesto) prova(opzione.nome);
    for (const OpzioneInterruttore& opzione : kInterruttori) prova(opzione.nome);
    for (const char* opzione : kAltreOpzioni) prova(opzione);
    // Leaving it out would make "--passw" a silent abbreviation of --password-file; with it the
    // name is ambiguous and refused.
    prova("--password");  // refused, but an option all the same
    if (candidate.size() == 1) return candidate.front();
    if (candidate.size() > 1) {
        // Sorted so that the message does not depend on the tables' order: "--s" gives "--sheet,
        // --sql o --sql-file".
        std::sort(candidate.begin(), candidate.end());
        motivo = "opzione ambigua: " + nome + " puo' essere ";
        for (std::size_t i = 0; i < candidate.size(); ++i) {
            if (i > 0) motivo += i + 1 == candidate.size() ? " o " : ", ";
            motivo += candidate[i];
        }
    }
    return "";
}

// Whether nome ends with estensione, in any case of its letters.
bool FinisceCon(const std::string& nome, const std::string& estensione) {
    // A name that is nothing but the extension, such as ".xlsx", does not count as having it.
    if (nome.size() <= estensione.size()) return false;
    for (std::size_t i = 0; i < estensione.size(); ++i) {
        const char c = nome[nome.size() - estensione.size() + i];
        // Only the letters of nome are lowered, and only A to Z, so estensione must be passed in
        // lower case. No locale is involved: "R.XLSX" matches ".xlsx" everywhere.
        const char minuscola = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (minuscola != estensione[i]) return false;
    }
    return true;
}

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
    // The second test counts the names: the sequence less its statements. At most one of each
    // makes a single worksheet, so "--sql TESTO --sheet NOME" works as well as the usual order.
    // Two names with one statement go on to the strict pairing below.
    if (istruzioni <= 1 && sequenza.size() - istruzioni <= 1) {
        // Starts from the default name in opzioni.foglio, which stays when no --sheet was given.
        OpzioniRiga::Foglio foglio{opzioni.foglio, OpzioniRiga::Fonte::Nessuna, ""};
        for (const OpzioniRiga::Foglio& voce : sequenza) {
            if (voce.fonte == OpzioniRiga::Fonte::Nessuna) {
                foglio.nome = voce.nome;
            } else {
                foglio.fonte = voce.fonte;
                foglio.testo = voce.testo;
            }
        }
        // Made even from an empty sequence, with the source Nessuna: LeggeOpzioni relies on fogli
        // never being empty, and ControllaInsieme reports the missing statement when one is
        // needed.
        opzioni.fogli = {foglio};
        return true;
    }
    // Points into sequenza, which does not change here.
    const std::string* nome = nullptr;  // a --sheet waiting for its statement
    for (const OpzioniRiga::Foglio& voce : sequenza) {
        if (voce.fonte == OpzioniRiga::Fonte::Nessuna) {
            // Leaves nome set to the first of the two names, so the error after the loop names the
            // worksheet that lacks a statement.
            if (nome) break;  // a --sheet without its statement
            nome = &voce.nome;
        } else if (!nome) {
            motivo = "--table, --sql e --sql-file si escludono a vicenda: per piu' fogli ogni "
                     "istruzione segue il suo --sheet NOME";
            return false;
        } else {
            opzioni.fogli.push_back({*nome, voce.fonte, voce.testo});
            // Each name serves one statement: a second statement without a new --sheet finds null
            // and is refused above.
            nome = nullptr;
        }
    }
    // Reached with a name still waiting, either from the break or because the last --sheet had
    // nothing after it.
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
    // A single worksheet has no other to clash with, and its empty statement is caught by
    // ControllaInsieme.
    if (opzioni.fogli.size() < 2) return true;
    // Even when the first statement is a --table, no one table can name a file of several
    // worksheets. --check writes nothing and so needs no name.
    if (opzioni.output.empty() && opzioni.into.empty() && !opzioni.controllo) {
        motivo = "con piu' fogli serve --output FILE";
        return false;
    }
    int ingresso = 0;
    for (std::size_t i = 0; i < opzioni.fogli.size(); ++i) {
        const OpzioniRiga::Foglio& foglio = opzioni.fogli[i];
        // The counter rises only for a "-" of --sql-file, since the tests before it short-circuit;
        // the second one is refused because the first would already have consumed the input.
        if (foglio.fonte == OpzioniRiga::Fonte::FileSql && foglio.testo == "-" && ++ingresso > 1) {
            motivo = "lo standard input (--sql-file -) si legge una volta sola";
            return false;
        }
        // ControllaInsieme looks at the fields of the first worksheet only, so empty texts of the
        // later ones must be found here.
        if (foglio.testo.empty()) {
            motivo = foglio.fonte == OpzioniRiga::Fonte::Tabella
                         ? "il nome della tabella del foglio '" + foglio.nome + "' e' vuoto"
                         : "l'istruzione del foglio '" + foglio.nome + "' e' vuota";
            return false;
        }
        // Names as readers compare them: without regard to case.
        const std::string& nome = foglio.nome;
        // Comparing with the earlier worksheets is enough: each pair is met once, when the later
        // of the two is reached.
        for (std::size_t j = 0; j < i; ++j) {
            const std::string& altro = opzioni.fogli[j].nome;
            if (SheetNameKey(nome) == SheetNameKey(altro)) {
                motivo = "il foglio '" + foglio.nome + "' compare due volte";
                return false;
            }
            // Tried in both directions, because either may come first on the command line. With
            // "Ordini" and "Ordini (2)" in one file, the rows that run over from the first would
            // need the name of the second. The message puts the two in their roles, whichever
            // order they were given in.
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
    // The listings need no statement, worksheet name or file, so they are settled and return
    // before the checks of an export.
    if (opzioni.elencoOrigini || opzioni.elencoTabelle) {
        if (opzioni.elencoOrigini && opzioni.elencoTabelle) {
            motivo = "--list-sources e --list-tables si escludono a vicenda";
            return false;
        }
        if (opzioni.fonte != OpzioniRiga::Fonte::Nessuna || !opzioni.output.empty() ||
            !opzioni.into.empty()) {
            motivo = std::string(opzioni.elencoOrigini ? "--list-sources" : "--list-tables") +
                     " elenca soltanto: non si usa con --table, --sql, --sql-file, --output "
                     "o --into";
            return false;
        }
        if (opzioni.elencoOrigini && !opzioni.dsn.empty()) {
            motivo = "--list-sources non si usa con --dsn: per le tabelle di un'origine dati, "
                     "--list-tables";
            return false;
        }
        if (opzioni.elencoTabelle && opzioni.dsn.empty()) {
            motivo = "manca l'origine dati di --list-tables: --dsn NOME";
            return false;
        }
        return true;
    }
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
            // No output is asked for here: without one the file is named after the table.
            break;
        case OpzioniRiga::Fonte::Sql:
            if (opzioni.sql.empty()) {
                motivo = "l'istruzione di --sql e' vuota";
                return false;
            }
            // An --sql needs an output just as an --sql-file does, so its case goes on into the
            // next one.
            [[fallthrough]];
        case OpzioniRiga::Fonte::FileSql:
            // The title and the file are named after the output: there is no table name.
            if (opzioni.output.empty() && opzioni.into.empty() && !opzioni.controllo) {
                motivo = "con --sql e --sql-file serve --output FILE";
                return false;
            }
            break;
    }
    for (const OpzioniRiga::Foglio& foglio : opzioni.fogli) {
        // Also covers names from the report, and must come first: front() and back() below need a
        // name that is not empty.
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
    // The workbook built on and the one written are of one format.
    if (!opzioni.into.empty() && !opzioni.output.empty() &&
        ((FinisceCon(opzioni.into, ".xlsx") && FinisceCon(opzioni.output, ".xml")) ||
         (FinisceCon(opzioni.into, ".xml") && FinisceCon(opzioni.output, ".xlsx")))) {
        motivo = "--into '" + opzioni.into + "' e --output '" + opzioni.output +
                 "' sono di due formati diversi: una cartella di lavoro si aggiorna nel suo formato";
        return false;
    }
    // A new workbook has no macros: it cannot be named as one that has (a workbook with
    // macros given to --into is refused when it is read).
    if (FinisceCon(opzioni.output, ".xlsm")) {
        motivo = "'" + opzioni.output + "' e' il nome di una cartella di lavoro con macro "
                 "(.xlsm): cartavo-export scrive cartelle di lavoro senza macro, .xlsx o .xml";
        return false;
    }
    // The format is settled by now, from --format, the report or a file's name, so the checks
    // below hold for all three.
    if (opzioni.xlsx) {
        // The refreshed workbook and the new one are of one format.
        for (const std::string* nome : {&opzioni.into, &opzioni.output}) {
            if (FinisceCon(*nome, ".xml")) {
                motivo = "--format xlsx contraddice il nome '" + *nome + "', che finisce in .xml";
                return false;
            }
        }
        // The default set by LeggeOpzioni is exactly this limit and passes; only a number that was
        // given can exceed it.
        if (opzioni.righePerFoglio > kRigheFoglioXlsx) {
            motivo = "con --format xlsx un foglio ha al massimo 1048576 righe, non " +
                     std::to_string(opzioni.righePerFoglio);
            return false;
        }
    } else {
        // The mirror of the check above: the xml format, chosen or by default, must not be written
        // under a name in .xlsx.
        for (const std::string* nome : {&opzioni.into, &opzioni.output}) {
            if (FinisceCon(*nome, ".xlsx")) {
                motivo = "--format xml contraddice il nome '" + *nome + "', che finisce in .xlsx";
                return false;
            }
        }
    }
    return true;
}


// --param NOME=VALORE: a name a mark can have, then its value (which may hold '=' and be
// empty). A name given twice is refused: one of the two values would be lost unseen.
bool LeggeParametro(const std::string& testo,
                    std::vector<std::pair<std::string, std::string>>& parametri,
                    std::string& motivo) {
    // The first '=' is the divider, so "filtro=a=b" gives the name "filtro" and the value "a=b",
    // and "filtro=" gives an empty value.
    const std::size_t uguale = testo.find('=');
    if (uguale == std::string::npos) {
        motivo = "--param vuole NOME=VALORE, non '" + testo + "'";
        return false;
    }
    const std::string nome = testo.substr(0, uguale);
    if (!NomeParametroValido(nome)) {
        motivo = "--param: '" + nome + "' non e' un nome di parametro (lettere, cifre e _, "
                 "non una cifra all'inizio)";
        return false;
    }
    // The comparison regards case: "Da" and "da" are two parameters.
    for (const auto& parametro : parametri) {
        if (parametro.first == nome) {
            motivo = "parametro ripetuto: --param " + nome;
            return false;
        }
    }
    parametri.emplace_back(nome, testo.substr(uguale + 1));
    return true;
}

// The options the command line left unsaid, from the report file: its fields, its worksheets
// when the command line has no statement, and its parameters under those of --param.
bool CompletaDalRapporto(OpzioniRiga& opzioni, bool& formatoDato, bool righeDate,
                         bool& righeDalFile, std::vector<OpzioniRiga::Foglio>& sequenza,
                         std::string& motivo) {
    FileRapporto rapporto;
    // The reason already carries the file's name and, for a fault inside it, the line and column.
    if (!LeggeFileRapporto(opzioni.rapporto, rapporto, motivo)) return false;
    // An empty field counts as unsaid, so an empty --user does not hide the user of the report.
    const auto completa = [](std::string& campo, const std::optional<std::string>& dalFile) {
        if (campo.empty() && dalFile) campo = *dalFile;
    };
    completa(opzioni.dsn, rapporto.dsn);
    completa(opzioni.utente, rapporto.utente);
    completa(opzioni.filePassword, rapporto.filePassword);
    // The command line's output or workbook to refresh stands for both of the file's.
    if (opzioni.output.empty() && opzioni.into.empty()) {
        completa(opzioni.output, rapporto.output);
        completa(opzioni.into, rapporto.into);
    }
    if (!formatoDato && rapporto.formato) {
        opzioni.xlsx = *rapporto.formato == "xlsx";
        // Tells LeggeOpzioni not to derive the format from a file's name afterwards.
        formatoDato = true;
    }
    // The two sides are joined by "or": a false in the report does not undo --typed, and no option
    // turns off a true of the report.
    if (rapporto.tipizzate) opzioni.tipizzate = opzioni.tipizzate || *rapporto.tipizzate;
    if (rapporto.senzaTitolo) opzioni.senzaTitolo = opzioni.senzaTitolo || *rapporto.senzaTitolo;
    if (!righeDate && rapporto.righePerFoglio) {
        // LeggeFileRapporto accepts any whole number from 1; the range here is the one of
        // --rows-per-sheet. It is checked only when the value is used, so a number given on the
        // command line passes over a wrong one in the file.
        if (*rapporto.righePerFoglio < 4 ||
            *rapporto.righePerFoglio > std::numeric_limits<int32_t>::max()) {
            motivo = opzioni.rapporto + ": rows-per-sheet vuole un numero intero da 4 a "
                     "2147483647, non " + std::to_string(*rapporto.righePerFoglio);
            return false;
        }
        opzioni.righePerFoglio = *rapporto.righePerFoglio;
        // Lets the caller treat the number as given; otherwise the xlsx default would replace it.
        righeDalFile = true;
    }
    // Starts from the report's list and lays the command line's values over it: with da and a in
    // the file, --param a=5 replaces the value of a in its place, and a name the file lacks goes
    // to the end.
    std::vector<std::pair<std::string, std::string>> parametri = rapporto.parametri;
    for (const auto& dato : opzioni.parametri) {
        auto stesso = std::find_if(parametri.begin(), parametri.end(),
                                   [&](const auto& p) { return p.first == dato.first; });
        if (stesso != parametri.end()) {
            stesso->second = dato.second;
        } else {
            parametri.push_back(dato);
        }
    }
    opzioni.parametri = std::move(parametri);
    const bool istruzioniDate = std::any_of(sequenza.begin(), sequenza.end(), [](const auto& v) {
        return v.fonte != OpzioniRiga::Fonte::Nessuna;
    });
    // One statement on the command line is enough to set aside all the worksheets of the report;
    // the two lists are not merged.
    if (!istruzioniDate) {
        sequenza.clear();
        for (const OpzioniRiga::Foglio& foglio : rapporto.fogli) {
            // Each worksheet becomes the pair that "--sheet NOME" and its statement would have
            // left, so FormaFogli needs no case of its own for reports. One worksheet makes one
            // name and one statement, which is its simple case.
            sequenza.push_back({foglio.nome, OpzioniRiga::Fonte::Nessuna, foglio.nome});
            sequenza.push_back({"", foglio.fonte, foglio.testo});
        }
    }
    return true;
}

// --output and --into with the date and time of the start in them, expanded once.
bool EspandeNomiDatati(OpzioniRiga& opzioni, std::string& motivo) {
    // The clock is read once, so --output and --into agree even when the run starts at the turn of
    // a second or of a day.
    const std::time_t adesso = std::time(nullptr);
    std::tm locale{};
    localtime_r(&adesso, &locale);
    for (std::string* nome : {&opzioni.output, &opzioni.into}) {
        // A name without '%' needs no expansion and stays as typed.
        if (nome->find('%') == std::string::npos) continue;
        std::string espanso;
        if (!EspandeNomeDatato(*nome, locale, espanso, motivo)) return false;
        *nome = espanso;
    }
    return true;
}

}  // namespace

// A const at namespace scope is private to its source file unless declared extern, so other files
// can use it only through an extern declaration that is visible here.
const char* const kRimandoAiuto = "cartavo-export: usa --help per l'elenco delle opzioni.\n";

const char* UsoRiga() { return kUso; }

// An empty result means the name is good. The report reader and ControllaInsieme both use this, so
// the rules are the same whichever way a name comes.
std::string NomeFoglioNonValido(const std::string& nome) {
    if (nome.empty()) return "il nome del foglio e' vuoto";
    // Excel counts characters, as the readers do: a UTF-8 sequence is one.
    if (Caratteri(nome) > 31) return "il nome del foglio '" + nome + "' supera 31 caratteri";
    // Gives the first forbidden character, which the message then shows: for "a/b?" it is '/'.
    const char* vietato = std::strpbrk(nome.c_str(), ":\\/?*[]");
    if (vietato) {
        return "il nome del foglio '" + nome + "' contiene '" + std::string(1, *vietato) +
               "', che Excel non accetta";
    }
    return "";
}

bool LeggeOpzioni(const std::vector<std::string>& argomenti, OpzioniRiga& opzioni,
                  std::string& motivo) {
    // Nothing from an earlier call stays. On a false return opzioni may be partly filled and is
    // not to be used.
    opzioni = OpzioniRiga{};
    std::vector<std::string> date;  // options seen, for repetitions
    bool formatoDato = false;       // --format was given
    // Records the name as it tests it, so calling it twice for one argument would report a
    // repetition. The list is read again after the loop to learn whether --rows-per-sheet was
    // given.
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
        // Divides "--opzione=valore" at the first '=': "--param=da=5" gives --param and "da=5".
        // One-dash forms are left whole.
        if (nome.rfind("--", 0) == 0) {
            const std::size_t uguale = nome.find('=');
            if (uguale != std::string::npos) {
                valore = nome.substr(uguale + 1);
                nome.resize(uguale);
                conUguale = true;
            }
        }

        // The exact name goes first, so "--sql" is itself and not an ambiguous beginning of
        // --sql-file. From here on nome is the full name, and the tests for repetitions and the
        // messages use that one.
        if (OpzioneConosciuta(nome) == nullptr) {
            std::string ambigua;
            const std::string intera = OpzioneAbbreviata(nome, ambigua);
            if (!ambigua.empty()) {
                motivo = ambigua;
                return false;
            }
            if (!intera.empty()) nome = intera;
        }

        // Returns at once, without the checks of the whole, so help works with no data source; a
        // wrong argument that stands before it is still reported first.
        if (nome == "--help" || nome == "-h") {
            opzioni.aiuto = true;
            return true;
        }
        if (nome == "--version") {
            opzioni.versione = true;
            return true;
        }
        const OpzioneInterruttore* interruttore = nullptr;
        for (const OpzioneInterruttore& candidata : kInterruttori) {
            if (nome == candidata.nome || (candidata.breve && nome == candidata.breve)) {
                interruttore = &candidata;
            }
        }
        if (interruttore) {
            // A value after '=' would have no effect, and "--quiet=no" would turn on what it seems
            // to turn off.
            if (conUguale) {
                motivo = std::string(interruttore->nome) + " non prende argomenti";
                return false;
            }
            // Switches may be repeated, since setting one twice changes nothing; they do not pass
            // through ripetuta.
            opzioni.*(interruttore->campo) = true;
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
            // A lone "-" is an unexpected argument, not an option.
            if (nome.rfind("-", 0) == 0 && nome.size() > 1) {
                motivo = "opzione sconosciuta: " + nome;
                const std::string vicina = OpzioneVicina(nome);
                if (!vicina.empty()) motivo += " (forse " + vicina + "?)";
            } else {
                motivo = "argomento inatteso: " + nome;
            }
            return false;
        }
        // Without '=' the next argument is taken whatever it looks like, even if it begins with a
        // dash, and i moves past it. An empty value after '=' is a value, not a missing one.
        if (!conUguale) {
            if (i + 1 >= argomenti.size()) {
                motivo = "manca l'argomento di " + nome;
                return false;
            }
            valore = argomenti[++i];
        }
        // --sheet and the statements may come again, one worksheet each.
        if (opzione->fonte != OpzioniRiga::Fonte::Nessuna || nome == "--sheet") {
            // An empty --table or --sql is let through here and refused later, where the message
            // can name what is empty.
            if (valore.empty() && opzione->fonte == OpzioniRiga::Fonte::FileSql) {
                motivo = "l'argomento di " + nome + " e' vuoto";
                return false;
            }
            // A --sheet has the source Nessuna, which is how FormaFogli tells a name from a
            // statement. The name field stays empty for statements.
            sequenza.push_back({nome == "--sheet" ? valore : "", opzione->fonte, valore});
            continue;
        }
        // Comes before the test for repetitions because --param may be given many times;
        // LeggeParametro refuses a repeated name.
        if (nome == "--param") {
            if (!LeggeParametro(valore, opzioni.parametri, motivo)) return false;
            continue;
        }
        // Here nome is already complete, so "--out a --output b" is a repetition.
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
            // Compared exactly, so "XLSX" is refused, unlike an extension, whose case does not
            // matter.
            if (valore != "xml" && valore != "xlsx") {
                motivo = "--format vuole xml o xlsx, non '" + valore + "'";
                return false;
            }
            opzioni.xlsx = valore == "xlsx";
            formatoDato = true;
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
    if (!opzioni.rapporto.empty()) {
        // CompletaDalRapporto needs to know this because the field's default cannot be told from a
        // number that was typed.
        const bool righeDate =
            std::find(date.begin(), date.end(), "--rows-per-sheet") != date.end();
        bool righeDalFile = false;
        if (!CompletaDalRapporto(opzioni, formatoDato, righeDate, righeDalFile, sequenza,
                                 motivo))
            return false;
        if (righeDalFile) date.push_back("--rows-per-sheet");
    }
    // After the report, whose output and into may hold dates too, and before the extensions are
    // looked at.
    if (!EspandeNomiDatati(opzioni, motivo)) return false;
    if (opzioni.output == "-") {
        motivo = "--output - non e' accettato: la cartella di lavoro si scrive intera o per "
                 "niente in un file, non sullo standard output; usa --output FILE";
        return false;
    }
    // Without --format the output's name, or the refreshed workbook's, says the format.
    if (!formatoDato &&
        (FinisceCon(opzioni.output, ".xlsx") ||
         (opzioni.output.empty() &&
          (FinisceCon(opzioni.into, ".xlsx") || FinisceCon(opzioni.into, ".xlsm"))))) {
        opzioni.xlsx = true;
    }
    // Without --rows-per-sheet a worksheet holds what one of its format holds.
    if (opzioni.xlsx &&
        std::find(date.begin(), date.end(), "--rows-per-sheet") == date.end()) {
        opzioni.righePerFoglio = kRigheFoglioXlsx;
    }
    if (!FormaFogli(sequenza, opzioni, motivo)) return false;
    // The first worksheet's statement is also in the fields of a single one.
    const OpzioniRiga::Foglio& primo = opzioni.fogli.front();
    // The fields stay in step with fogli.front(), and ControllaInsieme reads the source and the
    // statement of a single worksheet from them.
    opzioni.foglio = primo.nome;
    opzioni.fonte = primo.fonte;
    if (primo.fonte == OpzioniRiga::Fonte::Tabella) opzioni.tabella = primo.testo;
    if (primo.fonte == OpzioniRiga::Fonte::Sql) opzioni.sql = primo.testo;
    if (primo.fonte == OpzioniRiga::Fonte::FileSql) opzioni.fileSql = primo.testo;
    return ControllaInsieme(opzioni, motivo);
}
