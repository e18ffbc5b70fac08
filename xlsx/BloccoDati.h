// The data block of a worksheet that a refresh rewrites, and what stays around it.
//
// The block is the export's own: the column names' row, from column A to the last of the names
// that follow one another, and the rows of data below it down to the old data's end. The end is
// the one the last refresh recorded, or else the last of the rows that follow the column names
// without a gap and hold a value in the block's columns. A table's totals row right below the
// data, or a line of formulas right below it (no blank row between), is the report's total line:
// it moves with the data's end. Every other cell of the worksheet stays where it is, as it was
// written, and so do merged ranges and hyperlinks outside the block.
#pragma once

#include "ParteXml.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// A cell as the worksheet holds it, in three pieces: what comes before its formula's text (the
// start tag and <f ...>), the formula's text (unescaped), and the rest with the cached value
// left out, so that a reader computes it. A cell without formula is all in prima.
struct CellaTenuta {
    int64_t colonna = 0;
    std::string prima;
    std::string formula;
    std::string dopo;
    bool conFormula = false;  // with a formula's text to follow the rows
    bool valore = false;      // it holds a value or a formula (not just a format)
};

struct RigaTenuta {
    std::string tag;    // the row's start tag as it was
    std::string fine;   // its end tag
    std::vector<CellaTenuta> celle;  // by column
};

// An element of the worksheet over an area (a merged range, a hyperlink): where it is.
struct ElementoArea {
    Area area;
    uint64_t da = 0, a = 0;
};

// A list of such elements (<mergeCells>, <hyperlinks>): where its start tag is and where it ends.
struct ElencoAree {
    bool trovato = false;
    uint64_t da = 0, lunghezza = 0;  // the start tag
    uint64_t fine = 0;               // past the end tag
    std::string tag;                 // the start tag as it was
    std::vector<ElementoArea> elementi;
};

struct BloccoDati {
    int64_t intestazione = 0;  // the column names' row
    int64_t colonne = 0;       // columns of the old block, from A
    int64_t fine = 0;          // the old data's last row (the column names' row when none)
    int64_t rigaTotale = 0;    // the total line's row, or 0
    RigaTenuta totale;         // the total line's cells in the block's columns
    // The first data row's cells in the block's columns (their style, a calculated column's
    // formula), by column; none when the old data had no row.
    std::map<int64_t, CellaTenuta> primaRiga;
    // The texts of the column names' row, by column: those held in the cells, and the numbers
    // of those held among the workbook's shared strings.
    std::map<int64_t, std::string> nomi;
    std::map<int64_t, int64_t> nomiCondivisi;
    std::map<int64_t, RigaTenuta> tenute;  // the cells that stay, by row
    ElencoAree unioni, collegamenti;
};

// What is known of the block before the worksheet is read.
struct RegoleBlocco {
    int64_t intestazione = 1;
    int64_t colonne = 0;      // 0: the column names that follow one another from A
    int64_t fine = 0;         // 0: found from the rows
    int64_t rigaTotale = 0;   // a table's totals row, or 0
    std::vector<Area> escluse;  // cells that go whatever they are (pivot tables' places)
    std::set<int64_t> calcolate;  // the table's calculated columns: no total line by them
};

// Reads a worksheet's part, piece by piece, into a BloccoDati.
class LettoreBlocco {
public:
    LettoreBlocco(const RegoleBlocco& regole, BloccoDati& blocco);
    ~LettoreBlocco();
    LettoreBlocco(const LettoreBlocco&) = delete;
    LettoreBlocco& operator=(const LettoreBlocco&) = delete;
    bool Legge(const char* dati, std::size_t n, bool ultimo);
    std::string Errore() const;

private:
    struct Stato;
    std::unique_ptr<Stato> S;
};

// A formula with the areas it names changed: cambia(foglio, area) is told each reference of a
// cell or a range, foglio empty for one of the formula's own worksheet, and changes the area's
// rows (its columns stay) or returns false to leave it. The $ signs stay as written.
std::string CambiaRighe(const std::string& formula,
                        const std::function<bool(const std::string& foglio, Area& area)>& cambia);

// A formula of a table's totals row with its columns named with the table ("[qty]" becomes
// "T[qty]"): the same reference, which readers that know the table's name only read too.
std::string ConNomeTabella(const std::string& formula, const std::string& tabella);

// A formula with its tables' references in their full form: the row's columns named with
// "#This Row" ("T[@qty]" and "T[[#This Row],qty]" become "T[[#This Row],[qty]]"), each item of
// a list in brackets. A reader that takes only that form reads them all.
std::string RiferimentiTabellaPieni(const std::string& formula);

// How a refresh moves one worksheet's references: the old block and the new data's end.
struct SpostamentoBlocco {
    int64_t intestazione = 0;
    int64_t vecchiaFine = 0;   // the old data's last row
    int64_t vecchioTotale = 0; // the old total line's row, or 0
    int64_t nuovaFine = 0;     // the new data's last row (the row after the names when none)
    // A range from the column names' row or the first data row to the old data's end follows
    // the new end; a reference within the total line follows the line.
    bool Cambia(Area& area) const;
};
