#include "Annullamento.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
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
    if (Db && Segnali > 0) SQLCancel(Db->GetHSTMT());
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
    for (;;) {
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
            // The driver manager lets SQLCancel in while another thread runs the statement on
            // the same handle: that is what it is for.
            if (volte == 1 && Db) SQLCancel(Db->GetHSTMT());
        }
        if (volte > 1 && AlRipetuto) AlRipetuto(byte);
    }
}
