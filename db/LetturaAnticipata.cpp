#include "LetturaAnticipata.h"

#include <signal.h>

#include <algorithm>
#include <utility>

namespace {

// A lot ends at this many bytes of text, whatever its rows: long values make short lots.
constexpr std::size_t kByteLotto = std::size_t{1} << 20;

}  // namespace

LetturaAnticipata::LetturaAnticipata(wxDb& db, short numeroColonne, SQLLEN lunghezzaValore,
                                     int64_t righeAlPiu, SQLULEN righePerBlocco)
    : LetturaRighe(numeroColonne),
      Lettura(db, numeroColonne, lunghezzaValore, righeAlPiu, righePerBlocco),
      RigheLotto(std::max<std::size_t>(righePerBlocco, 64)) {
    // The thread starts with every signal blocked, so that none is handled there.
    sigset_t tutti;
    sigset_t prima;
    sigfillset(&tutti);
    pthread_sigmask(SIG_SETMASK, &tutti, &prima);
    Filo = std::thread(&LetturaAnticipata::Legge, this);
    pthread_sigmask(SIG_SETMASK, &prima, nullptr);
}

LetturaAnticipata::~LetturaAnticipata() {
    {
        std::lock_guard<std::mutex> blocco(Guardia);
        Ferma = true;
    }
    Cambiata.notify_all();
    Filo.join();
}

void LetturaAnticipata::Legge() {
    const std::size_t colonne = Valori.size();
    for (;;) {
        Lotto lotto;
        {
            std::lock_guard<std::mutex> blocco(Guardia);
            if (Ferma) return;
            if (!Liberi.empty()) {
                lotto = std::move(Liberi.back());
                Liberi.pop_back();
            }
        }
        lotto.testi.clear();
        lotto.valori.clear();
        lotto.inizi.clear();
        lotto.righe = 0;
        lotto.fine = Riga;
        while (lotto.righe < RigheLotto && lotto.testi.size() < kByteLotto) {
            lotto.fine = Lettura.Prossima();
            if (lotto.fine != Riga) break;
            for (std::size_t c = 0; c < colonne; ++c) {
                const Valore& valore = Lettura.Colonna(static_cast<short>(c));
                lotto.inizi.push_back(lotto.testi.size());
                lotto.testi.append(valore.testo, valore.lunghezza);
                lotto.valori.push_back(valore);
            }
            ++lotto.righe;
        }
        const bool ultimo = lotto.fine != Riga;
        {
            std::unique_lock<std::mutex> blocco(Guardia);
            Cambiata.wait(blocco, [this] { return Ferma || Pronti.size() < kLottiInAttesa; });
            if (Ferma) return;
            Pronti.push_back(std::move(lotto));
        }
        Cambiata.notify_all();
        if (ultimo) return;
    }
}

LetturaRighe::Esito LetturaAnticipata::Prossima() {
    while (RigaNelLotto >= Corrente.righe) {
        if (Corrente.fine != Riga) return Corrente.fine;
        {
            std::unique_lock<std::mutex> blocco(Guardia);
            Cambiata.wait(blocco, [this] { return !Pronti.empty(); });
            if (Liberi.size() < kLottiInAttesa) Liberi.push_back(std::move(Corrente));
            Corrente = std::move(Pronti.front());
            Pronti.pop_front();
        }
        Cambiata.notify_all();
        RigaNelLotto = 0;
    }
    const std::size_t primo = RigaNelLotto * Valori.size();
    for (std::size_t c = 0; c < Valori.size(); ++c) {
        Valore& valore = Valori[c];
        valore = Corrente.valori[primo + c];
        valore.testo = Corrente.testi.data() + Corrente.inizi[primo + c];
    }
    ++RigaNelLotto;
    return Riga;
}
