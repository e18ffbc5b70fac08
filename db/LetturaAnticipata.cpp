#include "LetturaAnticipata.h"

#include <signal.h>

#include <algorithm>

LetturaAnticipata::LetturaAnticipata(wxDb& db, short numeroColonne, SQLLEN lunghezzaValore,
                                     int64_t righeAlPiu, SQLULEN righePerBlocco,
                                     std::size_t byteValoreLungo)
    : LetturaRighe(numeroColonne),
      Lettura(db, numeroColonne, lunghezzaValore, righeAlPiu, righePerBlocco, byteValoreLungo) {
    // A lot: about the rows asked for a block (at least 64) within kByteLotto, in whole blocks.
    const std::size_t righeBlocco = Lettura.RighePerBlocco();
    const std::size_t byteBlocco = std::max<std::size_t>(righeBlocco * Lettura.ByteRiga(), 1);
    BlocchiPerLotto = std::max<std::size_t>(
        std::min(std::max<std::size_t>(righePerBlocco, 64) / righeBlocco,
                 kByteLotto / byteBlocco),
        1);
    // The lot the caller takes its rows from, and the others, fetched or being fetched: the
    // reading waits while kLottiInAttesa wait.
    const std::size_t lotti = kLottiInAttesa + 1;
    if (Lettura.Anello(lotti * BlocchiPerLotto)) {
        Lotti.resize(lotti);
    } else {
        BlocchiPerLotto = 1;
        Lotti.resize(1);
    }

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
    for (;;) {
        std::size_t numero = 0;
        {
            std::unique_lock<std::mutex> blocco(Guardia);
            Cambiata.wait(blocco, [this] { return Ferma || Riempiti - Restituiti < Lotti.size(); });
            if (Ferma) return;
            numero = Riempiti % Lotti.size();
        }
        // A free lot: no one else touches it, nor its block places, until it is counted.
        Lotto& lotto = Lotti[numero];
        lotto = Lotto{};
        while (lotto.blocchi < BlocchiPerLotto) {
            const LetturaABlocchi::Blocco& preso =
                Lettura.Carica(numero * BlocchiPerLotto + lotto.blocchi);
            ++lotto.blocchi;
            if (preso.dopo != Riga) {
                lotto.fine = preso.dopo;
                break;
            }
        }
        {
            std::lock_guard<std::mutex> blocco(Guardia);
            ++Riempiti;
        }
        Cambiata.notify_all();
        if (lotto.fine != Riga) return;
    }
}

LetturaRighe::Esito LetturaAnticipata::Prossima() {
    for (;;) {
        if (Finale != Riga) return Finale;
        if (Preso) {
            const Lotto& lotto = Lotti[LottoPreso];
            while (BloccoNelLotto < lotto.blocchi) {
                const std::size_t posto = LottoPreso * BlocchiPerLotto + BloccoNelLotto;
                if (RigaNelBlocco < Lettura.Caricato(posto).righe) {
                    Lettura.ValoriDellaRiga(posto, RigaNelBlocco, Valori);
                    ++RigaNelBlocco;
                    return Riga;
                }
                ++BloccoNelLotto;
                RigaNelBlocco = 0;
            }
            if (lotto.fine != Riga) {
                Finale = lotto.fine;
                continue;
            }
            // Used up: back to the reading.
            {
                std::lock_guard<std::mutex> blocco(Guardia);
                ++Restituiti;
                Preso = false;
            }
            Cambiata.notify_all();
        }
        {
            std::unique_lock<std::mutex> blocco(Guardia);
            Cambiata.wait(blocco, [this] { return Riempiti > Restituiti; });
            LottoPreso = Restituiti % Lotti.size();
            Preso = true;
        }
        BloccoNelLotto = 0;
        RigaNelBlocco = 0;
    }
}
