// The references that follow a refreshed worksheet's rows: what points at its data takes the new
// data's size. A table whose range starts at the column names' row takes the new range and
// names; a defined name, a chart's series, a pivot cache's source, a conditional format's or a
// validation's range that covered the data rows (from the column names' row or the first data
// row down to the old last row) takes the new last row, and so do the ranges and formulas of the
// Excel 2010 extensions (xm:sqref, xm:f); a reference within the total line follows the line;
// merged ranges and hyperlinks of the old block go with its rows.
#pragma once

#include "BloccoDati.h"
#include "DipendenzeFormule.h"
#include "ScansioneFoglio.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Where the data of the refreshed worksheets ended and where it ends now, by worksheet.
class RigheAggiornate {
public:
    explicit RigheAggiornate(int64_t intestazione) : Intestazione(intestazione) {}

    // A refreshed worksheet: its scan as it was (with its old block's end, when it had one),
    // its old data block or null, and the new data's last row (0 without rows).
    void Aggiunge(const std::string& foglio, const ScansioneFoglio& vecchia,
                  const BloccoDati* blocco, int64_t ultimaRiga);

    // The new last row of an area of a refreshed worksheet that covered its data rows, or 0.
    int64_t NuovaRiga(const std::string& foglio, const Area& area) const;
    // NuovaRiga as CambiaAree and NuovoSqref take it.
    std::function<int64_t(const std::string&, const Area&)> Funzione() const {
        return [this](const std::string& foglio, const Area& area) { return NuovaRiga(foglio, area); };
    }
    // A formula of a cell of the worksheet proprio with its references moved: a range over a
    // refreshed worksheet's data rows follows them, a reference within its total line follows
    // the line.
    std::string CambiaFormula(const std::string& formula, const std::string& proprio) const;

private:
    struct Fine {
        const ScansioneFoglio* vecchia;
        int64_t nuova;
    };
    int64_t Intestazione;
    std::map<std::string, Fine> Fini;                     // by worksheet key
    std::map<std::string, SpostamentoBlocco> Spostamenti;  // of those with a block, by key
};

// A list of ranges of a worksheet (sqref: "A2:A9 C2:C9") with the new last row of each that
// nuovaRiga gives one.
std::string NuovoSqref(const std::string& sqref, const std::string& foglio,
                       const std::function<int64_t(const std::string&, const Area&)>& nuovaRiga);

// The new data of a refreshed worksheet as its tables see it.
struct DatiTabella {
    int64_t intestazione = 0;
    int64_t ultima = 0;   // the data's last row (the row after the names when none)
    int64_t colonne = 0;  // from A
    std::vector<std::string> nomiColonne;  // the column names written, by column
    int64_t colonneNomi = 0;               // the columns of the column names' row
};
// A table's part over a refreshed worksheet's data with the new range and column names: a
// column keeps its definition (its formula, its total) by name, never by place, and a totals
// row stays right below the rows. False when the part is no well-formed XML or has no columns.
bool TabellaAggiornata(const std::string& testo, const DatiTabella& dati, bool totali,
                       std::string& nuovo);

// The pivot caches over a worksheet, a name or a table that may read a refreshed worksheet:
// they are refreshed when the workbook is opened, and their ranges follow the rows. The parts
// that change go into testi.
void CacheAggiornate(const PacchettoXlsx& p, const Dipendenze& dipendenze,
                     const RigheAggiornate& righe, std::map<std::string, std::string>& testi);

// The charts whose series cover a refreshed worksheet's data, their ranges following the rows.
void GraficiAggiornati(const PacchettoXlsx& p, const RigheAggiornate& righe,
                       std::map<std::string, std::string>& testi);

// The merged ranges and hyperlinks of a refreshed worksheet's old data block: those inside it go
// with its rows, a merged range of the total line moves with it (to the row after ultimaRiga,
// the new data's last); their lists' counts follow.
std::vector<Modifica> AreeDelBlocco(const BloccoDati& b, int64_t intestazione, int64_t ultimaRiga);

// The filter, conditional formats, validations and the Excel 2010 extensions' ranges and
// formulas of a refreshed worksheet, following its rows.
std::vector<Modifica> RiferimentiFoglio(const ScansioneFoglio& s, const std::string& foglio,
                                        int64_t intestazione, int64_t ultimaRiga,
                                        const RigheAggiornate& righe);
