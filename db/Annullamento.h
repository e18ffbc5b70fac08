// Stopping a statement while it runs, on a signal: the handler only writes a byte to a pipe
// (what a handler may do), and a thread of its own reads it and cancels the statement of the
// watched connection while it executes (wxDb::CancelExecution), so that a statement that runs
// for minutes ends at once instead of when it is done. Rows being fetched are not cancelled:
// the export stops at the next row by itself. The export then sees its statement or fetch fail and the signal
// recorded, and ends as it does at any other signal.
#pragma once

#include "wxDb.h"

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class AnnullamentoSuSegnale {
public:
    // Called on the watching thread for every signal after the first (secondo true), and when
    // the watched connection is still in use a second after the first signal (secondo false: a
    // statement that no cancel reaches, such as one whose rows are being fetched): the run can
    // end at once there.
    using Ripetuto = std::function<void(int segnale, bool secondo)>;

    // Starts the watching thread. Only one object may live at a time; Notifica does nothing
    // while none does.
    explicit AnnullamentoSuSegnale(Ripetuto ripetuto);
    // Stops the watching thread; a signal that comes later cancels nothing.
    ~AnnullamentoSuSegnale();
    AnnullamentoSuSegnale(const AnnullamentoSuSegnale&) = delete;
    AnnullamentoSuSegnale& operator=(const AnnullamentoSuSegnale&) = delete;

    // Whether the pipe and the thread are there.
    bool Attivo() const { return Lettura >= 0; }

    // The connection whose statement the first signal cancels (null: none). A signal that came
    // before cancels the statement at once.
    void Sorveglia(wxDb* db);

    // For the signal handler: async-signal-safe, keeps errno.
    static void Notifica(int segnale);

private:
    void Attende();

    int Lettura = -1;
    int Scrittura = -1;
    Ripetuto AlRipetuto;
    std::mutex Guardia;  // over Db and Segnali
    wxDb* Db = nullptr;
    int Segnali = 0;     // signals seen by the thread
    int Primo = 0;       // the first signal's number
    std::thread Filo;
};
