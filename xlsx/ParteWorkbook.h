// The workbook part and what lists its worksheets, as a refresh changes them: the continuation
// worksheets that go, the defined names (those over a refreshed worksheet's data rows follow
// them, and each worksheet written records its data's extent), the calculation on opening, the
// new worksheets with their relationships and content types, the calculation chain that goes,
// and the document's properties, which list the worksheets' titles.
#pragma once

#include "PacchettoXlsx.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class RigheAggiornate;

// The defined name, one per worksheet (local to it) and hidden, that holds the extent of the
// data a refresh wrote: the column names' row, the columns, and the data's last row (the row
// below the names when there were none), so that the next refresh finds the same block
// whatever the rows hold.
inline constexpr const char* kNomeEstensione = "_CartavoDati";

// Continuation worksheets ("Dati (2)") of a worksheet this run wrote that the new data no
// longer fill: they go, as the xml format's do, unless another part reads them.
struct FogliTolti {
    std::set<std::size_t> indici;               // among the workbook's worksheets
    std::map<std::string, std::string> chiavi;  // their keys -> the worksheet written
    // The new number of a worksheet that stays.
    int64_t NuovoIndice(int64_t indice) const;
};
// scritti: the names of the worksheets this run wrote, in their order.
FogliTolti TrovaFogliTolti(const PacchettoXlsx& p, const std::vector<std::string>& scritti);

// A worksheet this run wrote, as the workbook lists it.
struct FoglioScritto {
    std::string nome;
    bool nuovo = false;          // not in the source
    int64_t indice = -1;         // among the source's worksheets
    int64_t nomeEstensione = -1;  // the defined name that holds its data's extent
    int64_t ultimaRiga = 0, ultimaColonna = 0;
    std::string parte;  // a new one's is given by WorkbookAggiornato
};

// The elements a refresh adds to the workbook's relationships and the content types.
struct AggiunteRelazioni {
    std::string relazioni, tipi;
};

// The workbook part with the refresh's changes; the new worksheets of fogli get their parts'
// names, and their relationships and content types go into aggiunte.
std::string WorkbookAggiornato(const PacchettoXlsx& p, const FogliTolti& tolti,
                               const RigheAggiornate& righe, int64_t intestazione,
                               std::vector<FoglioScritto>& fogli, AggiunteRelazioni& aggiunte);

// The workbook's relationships and the content types without the calculation chain and the
// worksheets that go, with the new worksheets'; testi gets the parts changed, tolte the parts
// left out.
void RelazioniETipi(const PacchettoXlsx& p, const FogliTolti& tolti,
                    const AggiunteRelazioni& aggiunte, std::map<std::string, std::string>& testi,
                    std::set<std::string>& tolte);

// The document's properties (docProps/app.xml) without the titles of the worksheets that go,
// their groups' counts following; false when nothing changes.
bool ProprietaSenzaTolti(const std::string& app, const PacchettoXlsx& p, const FogliTolti& tolti,
                         std::string& nuovo);
