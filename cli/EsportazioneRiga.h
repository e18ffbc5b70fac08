// One run of cartavo-export: from its options to the workbook and the exit status.
#pragma once

#include "Annullamento.h"
#include "ErroriRiga.h"
#include "OpzioniRiga.h"

#include <csignal>
#include <ostream>
#include <string>

// Exit statuses.
enum StatoUscita {
    kUscitaFatto = 0,
    kUscitaUsoErrato = 1,
    kUscitaConnessione = 2,
    kUscitaIstruzione = 3,
    kUscitaLettura = 4,
    kUscitaScrittura = 5,
    kUscitaOccupato = 6,  // --no-wait and another run holds the output
    kUscitaSegnale = 128,  // + the signal's number
};

// What a run reads and writes besides its files.
struct AmbienteRiga {
    int ingresso;                 // descriptor of standard input, for --sql-file -
    std::ostream& uscita;         // the final line
    std::ostream& errori;         // messages, diagnostics and the progress line
    bool erroriSuTerminale;       // the progress line only goes to a terminal
    std::string passwordAmbiente; // CARTAVO_PASSWORD
    // The number of the signal that asked the run to stop, 0 while none has: set by a signal
    // handler, read between rows.
    const volatile std::sig_atomic_t* segnale;
    // Cancels the running statement at a signal, when not null: the run tells it which
    // connection to watch.
    AnnullamentoSuSegnale* annullamento = nullptr;
    // Where the writers' and the libraries' lines to the standard error stream are gathered,
    // when not null: the run tells them after its export, but the one its own line carries.
    RigheLibrerie* librerie = nullptr;
};

// Runs the export (or the listing) the options describe and returns the exit status. Usage
// errors found while preparing (an unreadable password or statement file, an empty statement) give
// kUscitaUsoErrato with a one-line reason on the error stream.
int EseguiEsportazione(const OpzioniRiga& opzioni, AmbienteRiga& ambiente);

// The whole text of the file, or of the descriptor ingresso when the file is "-". False when it
// cannot be read, or when a signal arrived meanwhile (*segnale not 0).
bool LeggeTesto(const std::string& file, int ingresso, const volatile std::sig_atomic_t* segnale,
                std::string& testo);
