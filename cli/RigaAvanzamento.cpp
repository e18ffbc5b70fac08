/*
 * Draws a status line at a limited rate: Aggiorna compares the caller's time with the deadline in
 * Prossima, Testo formats the figures, and Disegnata tells Cancella whether there is anything to
 * erase.
 */
#include "RigaAvanzamento.h"

#include <cstdio>

RigaAvanzamento::RigaAvanzamento(std::ostream& out, Orologio::time_point inizio)
    : Out(out), Inizio(inizio), Prossima(inizio + kIntervallo) {}

void RigaAvanzamento::Aggiorna(int64_t righe, const std::string& foglio,
                               Orologio::time_point adesso) {
    if (adesso < Prossima) return;
    // Counted from this draw, not from the old deadline, so a long pause brings one redraw and no
    // burst.
    Prossima = adesso + kIntervallo;
    Out << '\r' << Testo(righe, foglio, adesso - Inizio) << "\x1b[K" << std::flush;
    Disegnata = true;
}

void RigaAvanzamento::Cancella() {
    if (!Disegnata) return;
    Out << "\r\x1b[K" << std::flush;
    Disegnata = false;
}

std::string RigaAvanzamento::Testo(int64_t righe, const std::string& foglio,
                                   Orologio::duration trascorso) {
    const double secondi = std::chrono::duration<double>(trascorso).count();
    // The average since the start, truncated; zero elapsed time gives 0 instead of a division by
    // zero.
    const long long perSecondo =
        secondi > 0 ? static_cast<long long>(static_cast<double>(righe) / secondi) : 0;
    const long long tutti = static_cast<long long>(secondi);
    char tempo[32];
    // 3725 seconds read 1:02:05, 65 seconds 1:05.
    if (tutti >= 3600) {
        std::snprintf(tempo, sizeof tempo, "%lld:%02lld:%02lld", tutti / 3600, tutti / 60 % 60,
                      tutti % 60);
    } else {
        std::snprintf(tempo, sizeof tempo, "%lld:%02lld", tutti / 60, tutti % 60);
    }
    return std::to_string(righe) + " righe esportate, " + std::to_string(perSecondo) +
           " righe/s, " + tempo + ", foglio '" + foglio + "'";
}
