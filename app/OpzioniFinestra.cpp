/*
 * Answers the options that need no window. RispondeOpzioni and UsoFinestra give out the same usage
 * text, kUso.
 */
#include "OpzioniFinestra.h"

#include "CartavoVersion.h"

namespace {

const char kUso[] =
    "Uso: cartavo\n"
    "     cartavo --help | --version\n"
    "\n"
    "Apre la finestra di Cartavo: ci si collega a un'origine dati ODBC, si sceglie una\n"
    "tabella o si scrive una query, se ne vede il risultato e lo si esporta in una cartella\n"
    "di lavoro Excel 2003 XML (TABELLA.xml nella directory corrente).\n"
    "\n"
    "  --help     mostra questo aiuto\n"
    "  --version  mostra la versione del programma\n"
    "\n"
    "Dalla riga di comando e da uno script si esporta con cartavo-export (man cartavo-export).\n";

}  // namespace

const char* UsoFinestra() { return kUso; }

// The first known option decides and the rest are not read; unknown arguments are skipped, not
// rejected. For example "x --version --help" prints the version alone.
bool RispondeOpzioni(const std::vector<std::string>& argomenti, std::ostream& out) {
    for (const std::string& argomento : argomenti) {
        if (argomento == "--help" || argomento == "-h") {
            out << kUso << std::flush;
            return true;
        }
        if (argomento == "--version") {
            // The pieces are joined at compile time, so CARTAVO_VERSION must be a string literal.
            out << "cartavo " CARTAVO_VERSION "\n" << std::flush;
            return true;
        }
    }
    return false;
}
