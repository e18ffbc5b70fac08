// Reading an open result ahead of its use: a thread of its own fetches the rows through
// LetturaABlocchi, while the caller takes the rows fetched before, so that the fetching and
// what the caller does with each row (writing it) overlap.
//
// The block reader's buffers hold a ring of lots, each of one or more blocks (about a block's
// rows, at least 64, and at most about kByteLotto bytes of buffers): the thread fetches into a
// free lot, the caller takes its rows where the driver put them, and gives the lot back when it
// moves to the next. At most kLottiInAttesa lots wait to be taken, so memory stays the same
// whatever the result's size, and nothing is copied. While the object lives, the thread is the
// only user of the connection's statement: the caller does not touch the connection until
// Prossima has given Fine or Errore, or the object has ended. Its end stops the reading (after
// the fetch under way, if any) and leaves the statement as LetturaABlocchi's end leaves it,
// after the rows read ahead: those not taken are lost.
//
// With a driver that takes no bind offset the ring is one lot, and the reading waits for the
// caller: the same rows, without the overlap.
//
// The thread takes no signal: a handler of the process runs on the caller's threads.
#pragma once

#include "LetturaABlocchi.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

class LetturaAnticipata : public LetturaRighe {
public:
    // Lots that may wait to be taken.
    static constexpr std::size_t kLottiInAttesa = 4;
    // The most bytes of buffers a lot takes, unless a single block takes more.
    static constexpr std::size_t kByteLotto = std::size_t{1} << 20;

    // As LetturaABlocchi's. A lot holds about righePerBlocco rows (at least 64).
    LetturaAnticipata(wxDb& db, short numeroColonne, SQLLEN lunghezzaValore,
                      int64_t righeAlPiu = 0,
                      SQLULEN righePerBlocco = LetturaABlocchi::kRighePerBlocco,
                      std::size_t byteValoreLungo = 0);
    ~LetturaAnticipata() override;

    LetturaAnticipata(const LetturaAnticipata&) = delete;
    LetturaAnticipata& operator=(const LetturaAnticipata&) = delete;

    Esito Prossima() override;

private:
    // The blocks fetched into a lot, and how the lot ended.
    struct Lotto {
        std::size_t blocchi = 0;
        Esito fine = Riga;  // Riga: more lots follow
    };

    void Legge();

    LetturaABlocchi Lettura;
    std::size_t BlocchiPerLotto = 1;
    std::vector<Lotto> Lotti;  // the ring: lot l holds block places l * BlocchiPerLotto on
    std::mutex Guardia;
    std::condition_variable Cambiata;
    std::size_t Riempiti = 0;    // lots fetched, in all
    std::size_t Restituiti = 0;  // lots given back by the caller, in all
    bool Ferma = false;          // the reading is to stop
    // The caller's place: the lot taken, if any, the block in it and the row in the block.
    bool Preso = false;
    std::size_t LottoPreso = 0;
    std::size_t BloccoNelLotto = 0;
    SQLULEN RigaNelBlocco = 0;
    Esito Finale = Riga;  // the end once met
    std::thread Filo;     // last: it starts once everything else is there
};
