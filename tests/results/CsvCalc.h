// The CSV files that LibreOffice Calc writes when it converts a workbook, read back as rows.
#pragma once

#include <string>
#include <vector>

namespace risultatitest {

using Riga = std::vector<std::string>;

// The records of a CSV text as LibreOffice writes it: comma-separated, fields with a comma, a
// quote or a line end between double quotes, quotes doubled.
inline std::vector<Riga> LeggiCsv(const std::string& testo) {
    std::vector<Riga> righe;
    Riga riga;
    std::string campo;
    bool traVirgolette = false;
    for (std::size_t i = 0; i < testo.size(); ++i) {
        const char c = testo[i];
        if (traVirgolette) {
            if (c == '"' && i + 1 < testo.size() && testo[i + 1] == '"') {
                campo += '"';
                ++i;
            } else if (c == '"') {
                traVirgolette = false;
            } else {
                campo += c;
            }
        } else if (c == '"') {
            traVirgolette = true;
        } else if (c == ',') {
            riga.push_back(campo);
            campo.clear();
        } else if (c == '\n') {
            riga.push_back(campo);
            righe.push_back(riga);
            riga.clear();
            campo.clear();
        } else if (c != '\r') {
            campo += c;
        }
    }
    if (!campo.empty() || !riga.empty()) {
        riga.push_back(campo);
        righe.push_back(riga);
    }
    return righe;
}

// A sheet's rows without the fields that only fill the used range's width, and without rows
// left empty (the skipped row under the title).
inline std::vector<Riga> SenzaVuoti(std::vector<Riga> righe) {
    std::vector<Riga> piene;
    for (Riga& riga : righe) {
        while (!riga.empty() && riga.back().empty()) riga.pop_back();
        if (!riga.empty()) piene.push_back(riga);
    }
    return piene;
}

}  // namespace risultatitest
