// The styles of a refreshed workbook: the new cells' formats go after the workbook's own,
// whose numbers stay, and a font, a number format or a cell format the workbook already has
// (one an earlier refresh added) serves again. A new format takes the workbook's first font,
// made bold or italic as asked.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A style of the new cells, as given.
struct StileNuovo {
    bool grassetto = false;
    bool corsivo = false;
    std::string orizzontale;
    bool aCapo = false;
    std::string formato;  // the number format as given
};

struct StiliNumerati {
    std::vector<int64_t> xf;  // each new style's number among the cell formats, in their order
    std::string testo;        // the style sheet with the new formats; empty when it had them all
    // What each of the workbook's cell formats shows its number as (by number), and the
    // workbook's own number formats' codes (by id).
    std::vector<int64_t> formatiNumero;
    std::map<int64_t, std::string> codiciFormato;
};

// The numbers of the new styles among the cell formats of the style sheet (stili, its part's
// text); false when the style sheet cannot be read or has no fonts or cell formats.
bool NumeraStili(const std::string& stili, const std::vector<StileNuovo>& nuovi,
                 StiliNumerati& numerati);
