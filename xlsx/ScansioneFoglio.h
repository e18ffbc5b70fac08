// What the scan of a worksheet's part finds, read as a stream before the refresh writes the
// package: where its dimension, data, filter and ranges are, how far its rows go, and what its
// formulas read (the worksheets, spans and names they use, and where their text and cached
// results are), from which the references that follow the rows and the formulas that lose their
// results are found.
#pragma once

#include "PacchettoXlsx.h"

#include <zip.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

struct ScansioneFoglio {
    bool letta = false;
    Elemento dimensione;
    uint64_t datiDa = 0, datiA = 0;  // <sheetData> ... </sheetData>
    bool datiTrovati = false;
    Elemento filtro;                 // the worksheet's autoFilter
    std::vector<Elemento> intervalli;  // conditional formats and data validations (sqref)
    // The Excel 2010 extensions' ranges and formulas (xm:sqref, xm:f in extLst): where their
    // text is, and the text.
    struct TestoEsteso {
        uint64_t da = 0, a = 0;
        std::string testo;
        bool formula = false;
    };
    std::vector<TestoEsteso> estesi;
    int64_t ultimaRiga = 0;          // the last row with a value
    // The last of the rows with a value that follow the column names' row without a gap: the
    // data's end when something else stands below it (a pivot table's filter, notes).
    int64_t ultimaContigua = 0;
    std::set<std::string> fogli;     // worksheets its formulas name (keys)
    std::set<std::pair<std::string, std::string>> intervalliFogli;  // spans, Gen:Mar!
    std::set<std::string> nomi;      // names its formulas use (upper case)
    bool indiretta = false;
    bool formule = false;
    std::vector<std::pair<uint64_t, uint64_t>> valoriFormule;  // cached results
    // Formulas that name a worksheet: their text's bytes and the text.
    struct TestoFormula {
        uint64_t da, a;
        std::string formula;
    };
    std::vector<TestoFormula> testiFormule;
    // A refreshed worksheet's old data block: its last row, and its total line's, or 0.
    int64_t fineBlocco = 0;
    int64_t rigaTotale = 0;
};

// Scans a worksheet's part (its entry in the package); false with errore when it cannot be read
// or is no well-formed XML. escluse: areas whose cells are not the worksheet's data (the pivot
// tables placed on it), left out of its last row; intestazione: the column names' row.
bool ScandisceFoglio(zip_t* zip, int64_t indice, ScansioneFoglio& s, std::string& errore,
                     const std::vector<Area>& escluse, int64_t intestazione);

// A worksheet's formulas read every worksheet of their spans, the ones between the ends too.
void AggiungeFogliIntervalli(ScansioneFoglio& s, const std::vector<std::string>& ordine);
