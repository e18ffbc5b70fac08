// The progress line of cartavo-export: one line on a terminal, rewritten in place at most ten
// times a second, with the rows exported, the rows per second, the elapsed time and the current
// worksheet.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

class RigaAvanzamento {
public:
    using Orologio = std::chrono::steady_clock;

    // Writes to out, which must be a terminal: the line starts with a carriage return and ends
    // with the terminal's erase-to-end-of-line code.
    RigaAvanzamento(std::ostream& out, Orologio::time_point inizio);

    // After each row: redraws the line when a tenth of a second has passed since the last time.
    void Aggiorna(int64_t righe, const std::string& foglio, Orologio::time_point adesso);

    // Erases the line, if one was drawn, so that what follows starts on a clean line.
    void Cancella();

    // The line's text for these figures, without the terminal codes.
    static std::string Testo(int64_t righe, const std::string& foglio,
                             Orologio::duration trascorso);

    static constexpr Orologio::duration kIntervallo = std::chrono::milliseconds(100);

private:
    std::ostream& Out;
    Orologio::time_point Inizio;
    Orologio::time_point Prossima;
    bool Disegnata = false;
};
