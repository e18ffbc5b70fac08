// cartavo-export: the export of a query result to a workbook, from the command line.
#include "CartavoVersion.h"
#include "EsportazioneRiga.h"
#include "OpzioniRiga.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

volatile std::sig_atomic_t gSegnale = 0;

extern "C" void RicordaSegnale(int numero) { gSegnale = numero; }

// SIGINT and SIGTERM only ask the export to stop: it does at the next row, removes what it
// wrote and leaves an earlier file of the output's name as it was.
void InstallaSegnali() {
    struct sigaction azione {};
    azione.sa_handler = RicordaSegnale;
    sigemptyset(&azione.sa_mask);
    azione.sa_flags = SA_RESTART;
    sigaction(SIGINT, &azione, nullptr);
    sigaction(SIGTERM, &azione, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> argomenti(argv + 1, argv + argc);
    OpzioniRiga opzioni;
    std::string motivo;
    if (!LeggeOpzioni(argomenti, opzioni, motivo)) {
        std::cerr << "cartavo-export: " << motivo << "\n\n" << UsoRiga();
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

    InstallaSegnali();
    const char* password = std::getenv("CARTAVO_PASSWORD");
    AmbienteRiga ambiente{STDIN_FILENO, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1,
                          password ? password : "", &gSegnale};
    return EseguiEsportazione(opzioni, ambiente);
}
