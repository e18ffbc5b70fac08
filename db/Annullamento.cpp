#include "Annullamento.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>

namespace {

// The write end of the live object's pipe, for the handler; -1 while there is none.
std::atomic<int> gScrittura{-1};

}  // namespace

AnnullamentoSuSegnale::AnnullamentoSuSegnale(Ripetuto ripetuto) : AlRipetuto(std::move(ripetuto)) {
    int estremi[2];
    if (::pipe2(estremi, O_CLOEXEC) != 0) return;
    // A handler never waits: a full pipe already holds enough to wake the thread.
    ::fcntl(estremi[1], F_SETFL, ::fcntl(estremi[1], F_GETFL) | O_NONBLOCK);
    Lettura = estremi[0];
    Scrittura = estremi[1];
    Filo = std::thread([this] { Attende(); });
    gScrittura.store(Scrittura);
}

AnnullamentoSuSegnale::~AnnullamentoSuSegnale() {
    if (Lettura < 0) return;
    gScrittura.store(-1);
    // The end of the pipe ends the thread.
    ::close(Scrittura);
    Filo.join();
    ::close(Lettura);
}

void AnnullamentoSuSegnale::Sorveglia(wxDb* db) {
    std::lock_guard<std::mutex> chiave(Guardia);
    Db = db;
    if (Db && Segnali > 0) Db->CancelExecution();
}

void AnnullamentoSuSegnale::Notifica(int segnale) {
    const int salvato = errno;
    const int scrittura = gScrittura.load();
    if (scrittura >= 0) {
        const unsigned char byte = static_cast<unsigned char>(segnale);
        [[maybe_unused]] const ssize_t scritto = ::write(scrittura, &byte, 1);
    }
    errno = salvato;
}

void AnnullamentoSuSegnale::Attende() {
    using Orologio = std::chrono::steady_clock;
    Orologio::time_point limite{};
    for (;;) {
        // After the first signal the cancel is sent again every tenth of a second, for a
        // statement that started just after it: a cancel only reaches one that runs. A second
        // later, a connection still in use ends the run.
        bool attende = false;
        {
            std::lock_guard<std::mutex> chiave(Guardia);
            attende = Segnali > 0 && Db;
        }
        pollfd attesa{Lettura, POLLIN, 0};
        const int pronti = ::poll(&attesa, 1, attende ? 100 : -1);
        if (pronti < 0 && errno != EINTR) return;
        if (pronti <= 0) {
            int primo = 0;
            {
                std::lock_guard<std::mutex> chiave(Guardia);
                if (!Db) continue;
                Db->CancelExecution();
                if (Orologio::now() >= limite) primo = Primo;
            }
            if (primo && AlRipetuto) AlRipetuto(primo, false);
            continue;
        }
        unsigned char byte = 0;
        const ssize_t letto = ::read(Lettura, &byte, 1);
        if (letto == 0) return;
        if (letto < 0) {
            if (errno == EINTR) continue;
            return;
        }
        int volte = 0;
        {
            std::lock_guard<std::mutex> chiave(Guardia);
            volte = ++Segnali;
            if (volte == 1) {
                Primo = byte;
                limite = Orologio::now() + std::chrono::seconds(1);
                if (Db) Db->CancelExecution();
            }
        }
        if (volte > 1 && AlRipetuto) AlRipetuto(byte, true);
    }
}
