/*
 * Expands the date conversions of a file name one character at a time, building the result apart
 * and giving it to the caller only when the whole pattern is valid.
 */
#include "NomeDatato.h"

#include <cstdio>

namespace {

void dueCifre(std::string& nome, int valore)
{
    char testo[16];
    std::snprintf(testo, sizeof testo, "%02d", valore);
    nome += testo;
}

}  // namespace

bool EspandeNomeDatato(const std::string& modello, const std::tm& quando, std::string& nome,
                       std::string& motivo)
{
    std::string risultato;
    for (std::size_t i = 0; i < modello.size(); ++i) {
        if (modello[i] != '%') {
            risultato += modello[i];
            continue;
        }
        // Checked before the next character is read; "vendite%" stops here.
        if (i + 1 == modello.size()) {
            motivo = "il nome '" + modello + "' finisce con un '%' da solo (per un '%' si scrive %%)";
            return false;
        }
        // Advancing i consumes the conversion too, so in "%%Y" the second '%' is not taken as the
        // start of %Y and the result is "%Y".
        const char conversione = modello[++i];
        switch (conversione) {
        case 'Y': {
            char anno[16];
            // tm_year counts from 1900, so 126 gives 2026; tm_mon below counts from 0.
            std::snprintf(anno, sizeof anno, "%04d", quando.tm_year + 1900);
            risultato += anno;
            break;
        }
        case 'm': dueCifre(risultato, quando.tm_mon + 1); break;
        case 'd': dueCifre(risultato, quando.tm_mday); break;
        case 'H': dueCifre(risultato, quando.tm_hour); break;
        case 'M': dueCifre(risultato, quando.tm_min); break;
        case 'S': dueCifre(risultato, quando.tm_sec); break;
        case '%': risultato += '%'; break;
        default:
            motivo = "il nome '" + modello + "' contiene %" + std::string(1, conversione) +
                     ": nei nomi valgono solo %Y, %m, %d, %H, %M, %S e %%";
            return false;
        }
    }
    nome = std::move(risultato);
    return true;
}
