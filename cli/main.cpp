// cartavo-export: the export of a query result to a workbook, from the command line.
#include "Annullamento.h"
#include "CartavoVersion.h"
#include "EsportazioneRiga.h"
#include "FileAccanto.h"
#include "OpzioniRiga.h"

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

volatile std::sig_atomic_t gSegnale = 0;

// The first signal is the one the run reports; each one wakes the thread that cancels the
// running statement.
extern "C" void RicordaSegnale(int numero) {
    if (gSegnale == 0) gSegnale = numero;
    AnnullamentoSuSegnale::Notifica(numero);
}

// SIGINT, SIGTERM, SIGHUP, SIGQUIT and SIGPIPE only ask the export to stop: it does at the next
// row, or at once while a statement runs (the statement is cancelled), removes what it wrote and
// leaves an earlier file of the output's name as it was. A second one while the first is being
// honoured ends the run at once (RipetutoSegnale).
void InstallaSegnali() {
    struct sigaction azione {};
    azione.sa_handler = RicordaSegnale;
    sigemptyset(&azione.sa_mask);
    azione.sa_flags = SA_RESTART;
    for (const int segnale : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        sigaction(segnale, &azione, nullptr);
    }
}

// On the watching thread, at a second signal or when the first has not ended the run's use
// of the database within a second: the temporary files go, and the run ends with the first
// signal's status.
void RipetutoSegnale(int segnale, bool secondo) {
    RimuoviFileAccantoAperti();
    const int primo = gSegnale ? static_cast<int>(gSegnale) : segnale;
    const std::string messaggio =
        "cartavo-export: esportazione interrotta dal segnale " + std::to_string(primo) +
        (secondo ? " e subito da un secondo segnale"
                 : ": la lettura in corso non si e' fermata, chiusura immediata") +
        ": nessun file scritto\n";
    [[maybe_unused]] const ssize_t scritto =
        ::write(STDERR_FILENO, messaggio.data(), messaggio.size());
    ::_exit(kUscitaSegnale + primo);
}

}  // namespace

int main(int argc, char** argv) {
    // The system's reasons (strerror) in the user's language; numbers and texts stay as the
    // C locale writes them.
    std::setlocale(LC_MESSAGES, "");
    // Names sorted as the user's language sorts them, as the window's table list does.
    std::setlocale(LC_COLLATE, "");
    const std::vector<std::string> argomenti(argv + 1, argv + argc);
    OpzioniRiga opzioni;
    std::string motivo;
    if (!LeggeOpzioni(argomenti, opzioni, motivo)) {
        std::cerr << "cartavo-export: " << motivo << "\n" << kRimandoAiuto;
        return kUscitaUsoErrato;
    }
    if (opzioni.versione) {
        std::cout << "cartavo-export " CARTAVO_VERSION "\n";
        return kUscitaFatto;
    }
    if (opzioni.aiuto) {
        std::cout << UsoRiga();
        return kUscitaFatto;
    }

    AnnullamentoSuSegnale annullamento(RipetutoSegnale);
    InstallaSegnali();
    // The program's own lines go to standard error as they are; what the writers and the
    // libraries write there (std::cerr, stdio's stderr) is gathered, to carry the program's
    // name or to be folded into its line.
    std::ostream errori(std::cerr.rdbuf());
    errori.setf(std::ios::unitbuf);
    RigheLibrerie librerie(errori, opzioni.verboso);
    std::streambuf* const cerrPrima = std::cerr.rdbuf(&librerie);
    std::FILE* const stderrPrima = stderr;
    if (std::FILE* flusso = librerie.FlussoC()) stderr = flusso;
    const char* password = std::getenv("CARTAVO_PASSWORD");
    AmbienteRiga ambiente{STDIN_FILENO, std::cout, errori, ::isatty(STDERR_FILENO) == 1,
                          password ? password : "", &gSegnale, &annullamento, &librerie};
    const int stato = EseguiEsportazione(opzioni, ambiente);
    std::fflush(stderr);
    stderr = stderrPrima;
    std::cerr.rdbuf(cerrPrima);
    librerie.Scarica();
    return stato;
}
