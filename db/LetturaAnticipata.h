// Reading an open result ahead of its use: a thread of its own reads the rows through
// LetturaABlocchi, a lot of rows at a time, while the caller takes the rows read before, so that
// the fetching and what the caller does with each row (writing it) overlap.
//
// Each value is the one LetturaABlocchi gives, copied into the lot. At most kLottiInAttesa
// lots wait to be taken, each of at most a block of rows and about a megabyte of text, so
// memory stays the same whatever the result's size. While the object
// lives, the thread is the only user of the connection's statement: the caller does not touch
// the connection until Prossima has given Fine or Errore, or the object has ended. Its end
// stops the reading (after the fetch under way, if any) and leaves the statement as
// LetturaABlocchi's end leaves it, after the rows read ahead: those not taken are lost.
//
// The thread takes no signal: a handler of the process runs on the caller's threads.
#pragma once

#include "LetturaABlocchi.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LetturaAnticipata : public LetturaRighe {
public:
    // Lots that may wait to be taken.
    static constexpr std::size_t kLottiInAttesa = 4;

    // As LetturaABlocchi's. A lot holds righePerBlocco rows (at least 64).
    LetturaAnticipata(wxDb& db, short numeroColonne, SQLLEN lunghezzaValore,
                      int64_t righeAlPiu = 0,
                      SQLULEN righePerBlocco = LetturaABlocchi::kRighePerBlocco);
    ~LetturaAnticipata() override;

    LetturaAnticipata(const LetturaAnticipata&) = delete;
    LetturaAnticipata& operator=(const LetturaAnticipata&) = delete;

    Esito Prossima() override;

private:
    // Rows read, their values one after the other; the last lot tells how the reading ended.
    struct Lotto {
        std::string testi;                // the values' texts, one after the other
        std::vector<Valore> valori;       // testo unused: see inizi
        std::vector<std::size_t> inizi;   // where each value's text starts in testi
        std::size_t righe = 0;
        Esito fine = Riga;                // Riga: more lots follow
    };

    void Legge();

    LetturaABlocchi Lettura;
    const std::size_t RigheLotto;
    std::mutex Guardia;
    std::condition_variable Cambiata;
    std::deque<Lotto> Pronti;     // read, not yet taken
    std::vector<Lotto> Liberi;    // taken and used up, for the reading to fill again
    bool Ferma = false;           // the reading is to stop
    Lotto Corrente;               // the lot whose rows Prossima hands out
    std::size_t RigaNelLotto = 0;
    std::thread Filo;             // last: it starts once everything else is there
};
