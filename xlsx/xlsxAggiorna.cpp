#include "xlsxAggiorna.h"

#include "BloccoDati.h"
#include "DipendenzeFormule.h"
#include "NoteFoglio.h"
#include "PacchettoXlsx.h"
#include "ParteWorkbook.h"
#include "ParteRiscritta.h"
#include "ParteXml.h"
#include "RegoleXlsx.h"
#include "RiferimentiRighe.h"
#include "ScansioneFoglio.h"
#include "ScrittoreFoglio.h"
#include "ScrittorePacchetto.h"
#include "StiliCartella.h"
#include "VociAPezzi.h"
#include "xlsxExcel.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <iostream>
#include <set>

namespace {

// The rows of a worksheet, the columns of this format.
constexpr int64_t kUltimaRiga = 1048576;
constexpr int64_t kUltimaColonna = 16384;
constexpr int32_t kLongestSkip = 200;

}  // namespace

// A style of the new cells, as the workbook will hold it.
struct xlsxAggiorna::Stile {
    bool grassetto = false;
    bool corsivo = false;
    std::string orizzontale;
    bool aCapo = false;
    std::string formato;  // the number format as given
    int64_t xf = 0;       // its number among the workbook's cell formats
};

// A table of a refreshed worksheet.
struct TabellaFoglio {
    std::string parte;
    std::string nome;  // its name, which formulas use
    Area area;
    bool segue = false;  // its range starts at the column names' row, in column A
    bool totali = false;  // with a totals row
    // Its columns in order: the name, and a calculated column's formula (empty for others).
    struct Colonna {
        std::string nome;
        std::string formula;
    };
    std::vector<Colonna> colonne;
};

// A pivot table placed on a refreshed worksheet.
struct PivotFoglio {
    std::string nome;
    Area area;
};

struct xlsxAggiorna::Foglio {
    std::string nome;
    const PacchettoXlsx::FoglioCartella* sorgente = nullptr;  // null for a new worksheet
    std::string parte;
    uint64_t righeDa = 0, righeA = 0;  // its rows in Righe, from mark to mark
    int64_t riga = 1;                   // the row being written
    int64_t colonna = 0;                // cells written in it
    int64_t ultimaRiga = 0, ultimaColonna = 0;
    std::vector<TabellaFoglio> tabelle;
    std::vector<PivotFoglio> pivot;
    bool nomiUnici = false;  // the column names are a table's: unique
    std::vector<std::string> nomiColonne;
    std::set<std::string> chiaviNomi;
    // A new worksheet's columns and view.
    std::vector<std::pair<int32_t, double>> larghezze;
    int32_t bloccate = 0;
    // The prefix its part gives the worksheet's namespace ("x:"), which every element written
    // into it takes; empty for a new worksheet.
    std::string prefisso;
    int32_t filtro[4] = {0, 0, 0, 0};
    ScansioneFoglio scansione;
    // A refreshed worksheet's old data block and the cells that stay around it, given out as
    // the rows go by.
    std::unique_ptr<BloccoDati> blocco;
    int64_t ultimaRigaTenuta = 0, ultimaColonnaTenuta = 0;
    std::string coperta;  // the first cell that stays that the new data would cover
    // Formulas of the cells that stay, whose text in the rows' file follows the new rows.
    struct Differita {
        uint64_t da, a;
        std::string formula;
    };
    std::vector<Differita> differite;
    int64_t indice = -1;       // among the workbook's worksheets
    int64_t nomeEstensione = -1;  // the defined name that holds the data's extent
    // A refreshed worksheet's old data columns by name: their names (from A), and those of the
    // new ones written in the column names' row, by column.
    std::vector<std::string> nomiVecchi;
    std::map<int64_t, std::string> nomiScritti;
    int64_t stileNomi = -1;  // the cell format of the column names written
    bool nomiFiniti = false;  // the column names' row is over
    int64_t colonneNomi = 0;  // the columns it had
    std::map<int64_t, int64_t> colonnaNuova;   // an old column -> the new one of its name
    // A new column's old one's first cell, by new column: its format and what that shows.
    struct FormatoVecchio {
        bool presente = false;
        int64_t xf = -1;
        bool data = false, soloTesto = false, generale = false;
    };
    std::vector<FormatoVecchio> stileColonna;
    // The calculated columns of the table over the data, which stay after the query's columns
    // (those the query does not return): name, the formula of their cells, the cell format of
    // their first data cell, the old column.
    struct Calcolata {
        std::string nome;
        std::string formula;
        int64_t stile = 0;
        int64_t vecchia = 0;
    };
    std::vector<Calcolata> calcolate;
    bool totaleDiTabella = false;  // the total line is a table's totals row
    // Its notes: the comments and threaded comments parts, the legacy drawings that show them,
    // and the notes' cells.
    std::vector<std::string> partiNote, disegniNote;
    std::vector<Area> celleNote;
};

namespace {

// The cell format a cell's start tag gives it (0 without one).
int64_t FormatoCella(const std::string& tag) {
    const std::size_t fine = tag.find('>');
    const std::string valore = ValoreAttributo(tag.substr(0, fine), "s");
    return valore.empty() ? 0 : std::atoll(valore.c_str());
}


}  // namespace

xlsxAggiorna::xlsxAggiorna(std::string fileName, std::string source, int32_t headerRow)
    : FileName(std::move(fileName)), Source(std::move(source)), HeaderRow(headerRow) {
    FillDefaultSheet(DefaultSheet);
    FillDefaultStyle(DefaultStyle);
    if (FileName.empty()) FileName = "ExcelExport.xlsx";
    if (HeaderRow < 1) HeaderRow = 1;
    Package = std::make_unique<PacchettoXlsx>();
    if (!Package->Apre(Source)) {
        __Rifiuta(Package->Motivo);
        return;
    }
    // Beside the output, locked while it lives: the new package.
    std::string motivo;
    if (!Temporaneo.Crea(FileName, motivo)) {
        __Rifiuta("Errore in apertura del file '" + FileName + "'" + motivo);
        return;
    }
    Righe = std::make_unique<RigheCompresse>();
    if (!Righe->Apre(FileName, kLivelloPacchetto)) {
        __Rifiuta("Errore in apertura del file '" + FileName + "': " + Righe->Errore());
    }
}

xlsxAggiorna::~xlsxAggiorna() { __Scarta(); }

void xlsxAggiorna::__Scarta() {
    Temporaneo.Scarta();
    Righe.reset();
    Package.reset();
}

int xlsxAggiorna::__Rifiuta(const std::string& message) {
    LastError = message;
    std::cerr << message << '\n';
    std::cerr.flush();
    return 0;
}

int xlsxAggiorna::xlsAddStyle(xlsStyleStruct style, std::string id) {
    std::string styleId;
    const std::string refusal = xlsStyleRefusal(
        style, id, State == 0,
        [this](const std::string& candidate) {
            const std::string name = AttributeText(candidate);
            return name == "Default" || name == "txt" || name == "num" || name == "date" ||
                   Styles.count(name) != 0;
        },
        styleId);
    if (!refusal.empty()) return __Rifiuta(refusal);
    auto stile = std::make_unique<Stile>();
    stile->grassetto = style.Bold == '1';
    stile->corsivo = style.Italic == '1';
    stile->orizzontale = AttributeText(std::string(style.Horizontal, ::strnlen(style.Horizontal, sizeof style.Horizontal)));
    stile->aCapo = style.WrapText == '1';
    stile->formato = AttributeText(
        std::string(style.NumberFormat, ::strnlen(style.NumberFormat, sizeof style.NumberFormat)));
    Styles[AttributeText(styleId)] = std::move(stile);
    return -1;
}

int xlsxAggiorna::xlsAddSheet(std::string name, xlsSheetStruct sheet) {
    std::string given = name.empty() ? std::string(sheet.Name, ::strnlen(sheet.Name, sizeof sheet.Name)) : name;
    if (given.empty()) given = "Sheet" + std::to_string(Sheets.size());
    const std::string sheetName = NomeFoglioXlsx(given);
    State = 1;
    if (!LastError.empty()) return -1;
    __FineFoglio();
    if (!LastError.empty()) return 0;
    if (!NomeFoglioXlsxAmmesso(sheetName)) {
        return __Rifiuta("Nome Sheet '" + given +
                         "' non ammesso in un file xlsx (caratteri []:*?/\\ o apostrofo "
                         "iniziale o finale) in xlsAddSheet().");
    }
    for (const auto& f : Sheets) {
        if (SheetNameKey(f->nome) == SheetNameKey(sheetName)) {
            return __Rifiuta("Nome Sheet '" + given + "' duplicato in xlsAddSheet().");
        }
    }
    if (Sheets.empty()) __NumeraStili();
    auto foglio = std::make_unique<Foglio>();
    foglio->nome = sheetName;
    foglio->sorgente = Package->Foglio(sheetName);
    if (foglio->sorgente != nullptr) {
        if (!foglio->sorgente->foglioDiLavoro) {
            return __Rifiuta("il foglio '" + foglio->sorgente->nome + "' della cartella '" +
                             Source +
                             "' e' un foglio grafico, non un foglio di dati: non si aggiorna");
        }
        if (Package->Indice(foglio->sorgente->parte) < 0) {
            return __Rifiuta("'" + Source + "' non e' una cartella xlsx (manca la parte " +
                             foglio->sorgente->parte + ")");
        }
        foglio->nome = foglio->sorgente->nome;
        foglio->parte = foglio->sorgente->parte;
        foglio->prefisso = PrefissoRadice(Package->Zip, Package->Indice(foglio->parte));
        // Its tables and pivot tables.
        for (const Relazione& r : Package->Relazioni(foglio->parte)) {
            std::string testo;
            if (r.parte.empty() || !Package->Legge(r.parte, testo)) continue;
            if (FinisceCon(r.tipo, "/table")) {
                TabellaFoglio t;
                t.parte = r.parte;
                LettoreXml lettore;
                bool inFormula = false;
                lettore.Testo = [&](const char* testo, int n, uint64_t, uint64_t) {
                    if (inFormula && !t.colonne.empty()) {
                        t.colonne.back().formula.append(testo, static_cast<std::size_t>(n));
                    }
                };
                lettore.Fine = [&](const char* q, uint64_t, uint64_t) {
                    if (std::strcmp(NomeLocale(q), "calculatedColumnFormula") == 0) inFormula = false;
                };
                lettore.Inizio = [&](const char* q, const char** a, uint64_t, uint64_t) {
                    if (std::strcmp(NomeLocale(q), "tableColumn") == 0) {
                        t.colonne.push_back({Attributo(a, "name") ? Attributo(a, "name") : "", ""});
                    }
                    if (std::strcmp(NomeLocale(q), "calculatedColumnFormula") == 0) {
                        // An array formula is the column's only when it is not one.
                        const char* matrice = Attributo(a, "array");
                        inFormula = !(matrice && (std::strcmp(matrice, "1") == 0 ||
                                                  std::strcmp(matrice, "true") == 0));
                    }
                    if (std::strcmp(NomeLocale(q), "table") != 0) return;
                    if (Attributo(a, "name")) t.nome = Attributo(a, "name");
                    const char* ref = Attributo(a, "ref");
                    const char* totali = Attributo(a, "totalsRowCount");
                    t.totali = totali != nullptr && std::atoi(totali) == 1;
                    t.segue = ref != nullptr && LeggeArea(ref, t.area) &&
                              t.area.riga1 == HeaderRow && t.area.colonna1 == 1 &&
                              (totali == nullptr || std::atoi(totali) <= 1) &&
                              t.area.riga2 > HeaderRow + (t.totali ? 1 : 0) - 1;
                };
                LeggeTutto(lettore, testo);
                if (t.segue) foglio->nomiUnici = true;
                foglio->tabelle.push_back(t);
            } else if (FinisceCon(r.tipo, "/pivotTable")) {
                PivotFoglio p;
                LettoreXml lettore;
                bool trovata = false;
                lettore.Inizio = [&](const char* q, const char** a, uint64_t, uint64_t) {
                    const char* locale = NomeLocale(q);
                    if (std::strcmp(locale, "pivotTableDefinition") == 0 && Attributo(a, "name")) {
                        p.nome = Attributo(a, "name");
                    }
                    if (std::strcmp(locale, "location") == 0 && Attributo(a, "ref")) {
                        trovata = LeggeArea(Attributo(a, "ref"), p.area);
                    }
                };
                LeggeTutto(lettore, testo);
                if (trovata) foglio->pivot.push_back(p);
            }
        }
        if (!__LeggeBlocco(*foglio)) return 0;
    }
    if (!__Segna()) return 0;
    foglio->righeDa = RowBytes;
    Sheets.push_back(std::move(foglio));
    Sheet = Sheets.back().get();
    Celle = std::make_unique<ScrittoreFoglio>(Buffer, Sheet->prefisso);
    RowOpen = false;
    return -1;
}

void xlsxAggiorna::__NumeraStili() {
    // The new cell formats follow the workbook's, and a font or a format it already has (one
    // an earlier refresh added) serves again.
    std::string stili;
    for (const Relazione& r : Package->RelazioniWorkbook) {
        if (FinisceCon(r.tipo, "/styles") && !r.parte.empty()) StylesPart = r.parte;
    }
    if (StylesPart.empty() || !Package->Legge(StylesPart, stili)) {
        // A package without styles keeps none: the new cells take the plain format.
        for (auto& [id, stile] : Styles) stile->xf = 0;
        return;
    }
    std::vector<StileNuovo> nuovi;
    for (const auto& [id, stile] : Styles) {
        nuovi.push_back(
            {stile->grassetto, stile->corsivo, stile->orizzontale, stile->aCapo, stile->formato});
    }
    StiliNumerati numerati;
    if (!NumeraStili(stili, nuovi, numerati)) {
        __Rifiuta("'" + Source + "' non e' una cartella xlsx (gli stili di " + StylesPart +
                  " non si leggono)");
        return;
    }
    // What each cell format shows its number as: a report's own formats are kept for the new
    // cells whose values fit them.
    NumberFormats.insert(NumberFormats.end(), numerati.formatiNumero.begin(),
                         numerati.formatiNumero.end());
    for (const auto& [id, codice] : numerati.codiciFormato) FormatCodes[id] = codice;
    std::size_t i = 0;
    for (auto& [id, stile] : Styles) stile->xf = numerati.xf[i++];
    if (!numerati.testo.empty()) StylesText = std::move(numerati.testo);
}

int xlsxAggiorna::xlsColumn(int32_t index, int32_t width, std::string) {
    if (index < 1 || index > kUltimaColonna) {
        return __Rifiuta("Numero di colonna errato in xlsColumn()");
    }
    if (State != 1) {
        return __Rifiuta("Non si puo' aggiungere una definizione Colonna a questo punto");
    }
    if (Sheet == nullptr || !LastError.empty()) return -1;
    Sheet->larghezze.emplace_back(index, LarghezzaColonna(width));
    return -1;
}

int xlsxAggiorna::xlsFreezeRows(int32_t rows) {
    const std::string refusal = xlsFreezeRowsRefusal(rows, State != 0);
    if (!refusal.empty()) return __Rifiuta(refusal);
    if (Sheet != nullptr) Sheet->bloccate = rows;
    return -1;
}

int xlsxAggiorna::xlsAutoFilter(int32_t row1, int32_t col1, int32_t row2, int32_t col2) {
    const std::string refusal = xlsAutoFilterRefusal(row1, col1, row2, col2, State != 0);
    if (!refusal.empty()) return __Rifiuta(refusal);
    if (Sheet != nullptr) {
        Sheet->filtro[0] = row1;
        Sheet->filtro[1] = col1;
        Sheet->filtro[2] = row2;
        Sheet->filtro[3] = col2;
    }
    return -1;
}

bool xlsxAggiorna::__Flush() {
    const bool fatto = Buffer.empty() || (Righe && Righe->Scrive(Buffer));
    Buffer.clear();
    if (!fatto) {
        __Rifiuta("Errore in scrittura del file '" + FileName + "': " +
                  (Righe ? Righe->Errore() : std::string("righe non scritte")));
    }
    return fatto;
}

bool xlsxAggiorna::__Segna() {
    if (!__Flush()) return false;
    if (Righe->Segna()) return true;
    __Rifiuta("Errore in scrittura del file '" + FileName + "': " + Righe->Errore());
    return false;
}

int xlsxAggiorna::xlsNewLine(int32_t skip, int32_t, std::string) {
    if (State == 0) return __Rifiuta("Non si puo' saltare una linea a questo punto.");
    if (Sheet == nullptr || !LastError.empty()) return -1;
    __FineRigaDati();
    if (RowOpen) {
        __TenuteNellaRiga(Sheet->riga);
        __ChiudeRiga();
    }
    Sheet->riga += static_cast<int64_t>(skip) + 1;
    Sheet->colonna = 0;
    if (Buffer.size() >= 65536 && !__Flush()) return 0;
    return -1;
}

int xlsxAggiorna::xlsWriteCell(const std::string& value, char type, const std::string& styleId,
                               const std::string& formula, int32_t skip, int32_t mergeAcross,
                               int32_t mergeDown) {
    if (State == 0) return __Rifiuta("Non si puo' scrivere una cella a questo punto");
    const Stile* stile = nullptr;
    if (!styleId.empty() && styleId != "Default") {
        const auto trovato = Styles.find(AttributeText(styleId));
        if (trovato == Styles.end()) {
            return __Rifiuta("ID stile '" + styleId + "' errato o mancante in xlsWriteCell().");
        }
        stile = trovato->second.get();
    }
    if (!formula.empty() || mergeAcross > 0 || mergeDown > 0) {
        return __Rifiuta(
            "Formule e celle unite non si scrivono in un file xlsx in xlsWriteCell().");
    }
    if (Sheet == nullptr || !LastError.empty()) return -1;
    if (skip < 0 || skip > kLongestSkip) skip = 0;
    Sheet->colonna += skip + 1;
    const int64_t colonna = Sheet->colonna;
    const int64_t riga = Sheet->riga;
    if (riga > kUltimaRiga || colonna > kUltimaColonna) {
        return __Rifiuta("Cella oltre l'ultima riga o colonna del foglio in xlsWriteCell().");
    }
    if (!RowOpen) __TenutePrima(riga, riga);
    const std::size_t prima = Buffer.size();
    const std::string* testo = riga == HeaderRow ? &__NomeColonna(value, colonna, stile) : &value;
    if (testo->empty() && stile == nullptr) return -1;
    // What the value is written as: a number, a date, or text.
    const ValoreCella valore = LeggeValore(*testo, type);
    const int64_t formato = __FormatoNuovaCella(riga, colonna, stile, valore);
    __ScriveCella(riga, colonna, formato, *testo, valore);
    RowOpen = true;
    RowBytes += Buffer.size() - prima;
    Sheet->ultimaRiga = std::max(Sheet->ultimaRiga, riga);
    Sheet->ultimaColonna = std::max(Sheet->ultimaColonna, colonna);
    State = 2;
    if (Buffer.size() >= 65536 && !__Flush()) return 0;
    return -1;
}

// A cell of the column names' row: the name it gives its column, which a table's columns and
// the old data's columns go by. A table's name that is empty or taken gets a number.
const std::string& xlsxAggiorna::__NomeColonna(const std::string& value, int64_t colonna,
                                               const Stile* stile) {
    const std::string* testo = &value;
    if (Sheet->nomiUnici) {
        xlsxCellText(value, CellText);
        const std::string base = CellText.empty() ? "Colonna" + std::to_string(colonna) : CellText;
        std::string unico = base;
        for (int n = 2; Sheet->chiaviNomi.count(Maiuscole(unico)) != 0; ++n) {
            unico = base + std::to_string(n);
        }
        Sheet->chiaviNomi.insert(Maiuscole(unico));
        Sheet->nomiColonne.resize(static_cast<std::size_t>(colonna));
        Sheet->nomiColonne[static_cast<std::size_t>(colonna - 1)] = unico;
        testo = &Sheet->nomiColonne[static_cast<std::size_t>(colonna - 1)];
    }
    if (Sheet->sorgente != nullptr) {
        if (testo == &value) xlsxCellText(value, CellText);
        Sheet->nomiScritti[colonna] = testo == &value ? CellText : *testo;
        if (stile != nullptr) Sheet->stileNomi = stile->xf;
    }
    return *testo;
}

// The format of a new cell: its style's, or under the name of an old data column the format
// of that column's first cell when the value fits it.
int64_t xlsxAggiorna::__FormatoNuovaCella(int64_t riga, int64_t colonna, const Stile* stile,
                                          const ValoreCella& valore) const {
    const bool comeNumero = valore.genere == ValoreCella::Numero;
    const bool comeData = valore.genere == ValoreCella::Data;
    int64_t formato = stile != nullptr ? stile->xf : -1;
    if (riga > HeaderRow && static_cast<std::size_t>(colonna) < Sheet->stileColonna.size()) {
        const Foglio::FormatoVecchio& v = Sheet->stileColonna[static_cast<std::size_t>(colonna)];
        // General says nothing of how a number reads: there the export's format (an
        // amount's decimals) holds.
        if (v.presente &&
            (comeData ? v.data : comeNumero ? !v.data && !v.soloTesto && !v.generale : true)) {
            formato = v.xf;
        }
    }
    // A style's own format is named even when it is the workbook's first.
    return formato > 0 || (formato == 0 && stile != nullptr) ? formato : -1;
}

// What the format xf of an old column's first cell shows, for the new column colonna: decided
// once, when the column names are known, rather than at each of the column's cells.
void xlsxAggiorna::__FormatoVecchio(int64_t colonna, int64_t xf) {
    const int64_t id = xf >= 0 && static_cast<std::size_t>(xf) < NumberFormats.size()
                           ? NumberFormats[static_cast<std::size_t>(xf)]
                           : 0;
    const auto codice = FormatCodes.find(id);
    const std::string testoCodice = codice != FormatCodes.end() ? codice->second : "";
    auto& colonne = Sheet->stileColonna;
    if (colonne.size() <= static_cast<std::size_t>(colonna)) {
        colonne.resize(static_cast<std::size_t>(colonna) + 1);
    }
    Foglio::FormatoVecchio& v = colonne[static_cast<std::size_t>(colonna)];
    v.presente = true;
    v.xf = xf;
    v.data = FormatoData(id, testoCodice);
    v.soloTesto = id == 49 || testoCodice == "@";
    v.generale = id == 0;
}

// The cell, with its row's start tag when it is the row's first.
void xlsxAggiorna::__ScriveCella(int64_t riga, int64_t colonna, int64_t formato,
                                 const std::string& testo,
                                 const ValoreCella& valore) {
    if (!RowOpen) Celle->ApreRiga(riga);
    if (testo.empty()) {
        Celle->CellaVuota(riga, colonna, formato);
    } else if (valore.genere == ValoreCella::Numero) {
        Celle->CellaNumero(riga, colonna, formato, valore.numero);
    } else if (valore.genere == ValoreCella::Data) {
        // A time of day alone is the same in either date system.
        const double seriale = Package->Date1904 && valore.numero >= 1 ? valore.numero - 1462
                                                                         : valore.numero;
        Celle->CellaNumero(riga, colonna, formato, seriale);
    } else {
        if (xlsxCellText(testo, CellText) && !(riga == HeaderRow && Sheet->nomiUnici)) {
            ++CutValues;
        }
        Celle->CellaTesto(riga, colonna, formato, CellText);
    }
}

void xlsxAggiorna::__FineRigaDati() {
    Foglio& f = *Sheet;
    if (f.sorgente == nullptr || !f.blocco || f.riga < HeaderRow) return;
    const std::string& x = f.prefisso;
    if (f.riga == HeaderRow && !f.nomiFiniti) {
        f.nomiFiniti = true;
        f.colonneNomi = f.colonna;
        // Each new column whose name an old data column had: that column's place and its
        // first cell's format.
        std::map<std::string, int64_t> vecchie;
        for (std::size_t c = 0; c < f.nomiVecchi.size(); ++c) {
            if (!f.nomiVecchi[c].empty()) vecchie.emplace(Maiuscole(f.nomiVecchi[c]), c + 1);
        }
        std::set<std::string> scritti;
        for (const auto& [c, nome] : f.nomiScritti) {
            scritti.insert(Maiuscole(nome));
            const auto vecchia = vecchie.find(Maiuscole(nome));
            if (vecchia == vecchie.end()) continue;
            f.colonnaNuova[vecchia->second] = c;
            const auto prima = f.blocco->primaRiga.find(vecchia->second);
            if (prima != f.blocco->primaRiga.end()) {
                __FormatoVecchio(c, FormatoCella(prima->second.prima));
            }
        }
        // The calculated columns the query does not return stay after its columns.
        std::vector<Foglio::Calcolata> restano;
        for (const Foglio::Calcolata& k : f.calcolate) {
            if (!scritti.count(Maiuscole(k.nome))) restano.push_back(k);
        }
        f.calcolate = restano;
        if (f.colonneNomi == 0) f.calcolate.clear();
        if (f.calcolate.empty()) return;
        if (!RowOpen) {
            __TenutePrima(f.riga, f.riga);
            __Emette("<" + x + "row r=\"" + std::to_string(f.riga) + "\">");
            RowOpen = true;
        }
        int64_t colonna = f.colonneNomi;
        for (const Foglio::Calcolata& k : f.calcolate) {
            ++colonna;
            f.colonnaNuova[k.vecchia] = colonna;
            if (f.nomiUnici) {
                f.chiaviNomi.insert(Maiuscole(k.nome));
                f.nomiColonne.resize(static_cast<std::size_t>(colonna));
                f.nomiColonne[static_cast<std::size_t>(colonna - 1)] = k.nome;
            }
            std::string cella = "<" + x + "c r=\"" + RiferimentoCella(f.riga, colonna) + "\"";
            if (f.stileNomi > 0) cella += " s=\"" + std::to_string(f.stileNomi) + "\"";
            cella += " t=\"inlineStr\"><" + x + "is><" + x + "t>";
            AppendTestoXml(cella, k.nome);
            cella += "</" + x + "t></" + x + "is></" + x + "c>";
            __Emette(cella);
        }
        f.ultimaColonna = std::max(f.ultimaColonna, colonna);
        f.ultimaRiga = std::max(f.ultimaRiga, f.riga);
        return;
    }
    // Past the last data row the export has written nothing in the row: no data row.
    if (f.riga <= HeaderRow || !f.nomiFiniti || f.calcolate.empty() || f.colonna == 0) return;
    // A data row: the calculated columns' cells, their formula filled in.
    if (!RowOpen) {
        __TenutePrima(f.riga, f.riga);
        __Emette("<" + x + "row r=\"" + std::to_string(f.riga) + "\">");
        RowOpen = true;
    }
    int64_t colonna = f.colonneNomi;
    for (const Foglio::Calcolata& k : f.calcolate) {
        ++colonna;
        std::string cella = "<" + x + "c r=\"" + RiferimentoCella(f.riga, colonna) + "\"";
        if (k.stile > 0) cella += " s=\"" + std::to_string(k.stile) + "\"";
        cella += "><" + x + "f>" + TestoXml(k.formula) + "</" + x + "f></" + x + "c>";
        __Emette(cella);
    }
    f.ultimaColonna = std::max(f.ultimaColonna, colonna);
    f.ultimaRiga = std::max(f.ultimaRiga, f.riga);
}

void xlsxAggiorna::__ChiudeRiga() {
    const std::size_t prima = Buffer.size();
    Buffer += "</";
    Buffer += Sheet->prefisso;
    Buffer += "row>";
    RowBytes += Buffer.size() - prima;
    RowOpen = false;
}

namespace {

// A start tag with its r attribute given another value.
std::string ConRiferimento(const std::string& tag, const std::string& valore) {
    for (std::size_t i = tag.find("r="); i != std::string::npos; i = tag.find("r=", i + 1)) {
        if (i == 0 || !std::isspace(static_cast<unsigned char>(tag[i - 1])) || i + 2 >= tag.size()) {
            continue;
        }
        const char virgolette = tag[i + 2];
        const std::size_t fine = tag.find(virgolette, i + 3);
        if (fine == std::string::npos) break;
        return tag.substr(0, i + 3) + valore + tag.substr(fine);
    }
    return tag;
}

}  // namespace

namespace {

// The texts of some of the workbook's shared strings, by number, read from its part as a
// stream: the column names of a worksheet whose cells hold them there.
std::map<int64_t, std::string> TestiCondivisi(zip_t* zip, int64_t indice,
                                              const std::set<int64_t>& cercati) {
    std::map<int64_t, std::string> testi;
    zip_file_t* file = zip_fopen_index(zip, static_cast<zip_uint64_t>(indice), 0);
    if (file == nullptr || cercati.empty()) {
        if (file != nullptr) zip_fclose(file);
        return testi;
    }
    LettoreXml lettore;
    int profondita = 0;
    int64_t numero = -1;
    bool inTesto = false, fonetica = false;
    lettore.Inizio = [&](const char* q, const char**, uint64_t, uint64_t) {
        ++profondita;
        const char* locale = NomeLocale(q);
        if (profondita == 2 && std::strcmp(locale, "si") == 0) ++numero;
        if (std::strcmp(locale, "rPh") == 0) fonetica = true;
        if (std::strcmp(locale, "t") == 0 && !fonetica && cercati.count(numero)) inTesto = true;
    };
    lettore.Fine = [&](const char* q, uint64_t, uint64_t) {
        const char* locale = NomeLocale(q);
        if (std::strcmp(locale, "rPh") == 0) fonetica = false;
        if (std::strcmp(locale, "t") == 0) inTesto = false;
        --profondita;
    };
    lettore.Testo = [&](const char* t, int n, uint64_t, uint64_t) {
        if (inTesto) testi[numero].append(t, static_cast<std::size_t>(n));
    };
    char blocco[65536];
    zip_int64_t letti;
    while ((letti = zip_fread(file, blocco, sizeof blocco)) > 0 && numero <= *cercati.rbegin()) {
        if (!lettore.Legge(blocco, static_cast<std::size_t>(letti), false)) break;
    }
    zip_fclose(file);
    return testi;
}

}  // namespace

// A refreshed worksheet's old data, read from its part as it is streamed: where the data end
// and what stays of them, its notes, its columns' names and its table's calculated columns.
bool xlsxAggiorna::__LeggeBlocco(Foglio& f) {
    const RegoleBlocco regole = __RegoleBlocco(f);
    if (!__LeggeCelle(f, regole)) return false;
    if (f.blocco->fine < HeaderRow) f.blocco->fine = HeaderRow;
    // No data right below the column names' row, and no extent recorded: the worksheet was laid
    // out otherwise (with a title, refreshed without one): its cells all go, as its old layout's.
    if (regole.fine == 0 && f.blocco->fine == HeaderRow && f.blocco->rigaTotale == 0) {
        f.blocco->tenute.clear();
        f.blocco->unioni.elementi.clear();
        f.blocco->collegamenti.elementi.clear();
    }
    for (const TabellaFoglio& t : f.tabelle) {
        if (!t.segue || !t.totali || f.blocco->rigaTotale != t.area.riga2) continue;
        for (CellaTenuta& c : f.blocco->totale.celle) c.formula = ConNomeTabella(c.formula, t.nome);
        f.totaleDiTabella = true;
    }
    if (!__NoteFoglio(f)) return false;
    __NomiVecchi(f);
    __ColonneCalcolate(f);
    return true;
}

// What the data's reader goes by: the column names' row, the pivot tables' areas that are
// not data, and where the data end as the last refresh recorded them or a table over them says.
RegoleBlocco xlsxAggiorna::__RegoleBlocco(Foglio& f) {
    const PacchettoXlsx& p = *Package;
    RegoleBlocco regole;
    regole.intestazione = HeaderRow;
    for (const PivotFoglio& t : f.pivot) regole.escluse.push_back(t.area);
    for (std::size_t i = 0; i < p.Fogli.size(); ++i) {
        if (&p.Fogli[i] == f.sorgente) f.indice = static_cast<int64_t>(i);
    }
    // The extent the last refresh recorded.
    for (std::size_t i = 0; i < p.NomiDefiniti.size(); ++i) {
        const PacchettoXlsx::NomeDefinito& n = p.NomiDefiniti[i];
        if (n.nome != kNomeEstensione || n.foglioLocale != f.indice || f.indice < 0) continue;
        f.nomeEstensione = static_cast<int64_t>(i);
        const std::size_t punto = n.formula.rfind('!');
        Area area;
        if (punto != std::string::npos && LeggeArea(n.formula.substr(punto + 1), area) &&
            area.riga1 == HeaderRow && area.colonna1 == 1 && area.riga2 >= HeaderRow) {
            regole.fine = area.riga2;
            regole.colonne = area.colonna2;
        }
    }
    // A table over the data says where they end, and whether a totals row follows.
    for (const TabellaFoglio& t : f.tabelle) {
        if (!t.segue) continue;
        regole.colonne = t.area.colonna2;
        regole.fine = t.area.riga2 - (t.totali ? 1 : 0);
        regole.rigaTotale = t.totali ? t.area.riga2 : 0;
        for (std::size_t c = 0; c < t.colonne.size(); ++c) {
            if (!t.colonne[c].formula.empty()) regole.calcolate.insert(static_cast<int64_t>(c) + 1);
        }
    }
    return regole;
}

bool xlsxAggiorna::__LeggeCelle(Foglio& f, const RegoleBlocco& regole) {
    PacchettoXlsx& p = *Package;
    f.blocco = std::make_unique<BloccoDati>();
    LettoreBlocco lettore(regole, *f.blocco);
    const int64_t indice = p.Indice(f.parte);
    zip_file_t* file = zip_fopen_index(p.Zip, static_cast<zip_uint64_t>(indice), 0);
    std::string errore;
    if (file == nullptr) {
        errore = zip_strerror(p.Zip);
    } else {
        char blocco[65536];
        zip_int64_t letti;
        bool buono = true;
        while (buono && (letti = zip_fread(file, blocco, sizeof blocco)) > 0) {
            buono = lettore.Legge(blocco, static_cast<std::size_t>(letti), false);
        }
        if (letti < 0) errore = zip_file_strerror(file);
        zip_fclose(file);
        if (errore.empty() && (!buono || !lettore.Legge(nullptr, 0, true))) errore = lettore.Errore();
    }
    if (!errore.empty()) {
        __Rifiuta("Errore nella lettura della cartella '" + Source + "', foglio '" + f.nome +
                  "': " + errore);
        return false;
    }
    return true;
}

// The worksheet's notes: the parts that hold them, and their cells, which new data must not
// cover unless they go with the old rows.
bool xlsxAggiorna::__NoteFoglio(Foglio& f) {
    const PacchettoXlsx& p = *Package;
    for (const Relazione& r : p.Relazioni(f.parte)) {
        if (r.parte.empty() || p.Indice(r.parte) < 0) continue;
        if (FinisceCon(r.tipo, "/vmlDrawing")) {
            f.disegniNote.push_back(r.parte);
            continue;
        }
        if (!FinisceCon(r.tipo, "/comments") && !FinisceCon(r.tipo, "/threadedComment")) continue;
        std::string testo, errore;
        std::vector<Area> celle;
        if (!p.Legge(r.parte, testo) || !CelleNote(testo, celle, errore)) {
            __Rifiuta("Errore nella lettura della cartella '" + Source + "', foglio '" + f.nome +
                      "': le note (parte " + r.parte + ") non si leggono" +
                      (errore.empty() ? std::string() : ": " + errore));
            return false;
        }
        f.partiNote.push_back(r.parte);
        f.celleNote.insert(f.celleNote.end(), celle.begin(), celle.end());
    }
    return true;
}

namespace {

// The table over a worksheet's data, if any.
const TabellaFoglio* TabellaDati(const std::vector<TabellaFoglio>& tabelle) {
    const TabellaFoglio* tabella = nullptr;
    for (const TabellaFoglio& t : tabelle) {
        if (t.segue) tabella = &t;
    }
    return tabella;
}

}  // namespace

// The old data columns' names: the table's, or the texts of the column names' row.
void xlsxAggiorna::__NomiVecchi(Foglio& f) {
    const PacchettoXlsx& p = *Package;
    const BloccoDati& b = *f.blocco;
    const TabellaFoglio* tabella = TabellaDati(f.tabelle);
    f.nomiVecchi.assign(static_cast<std::size_t>(std::max<int64_t>(b.colonne, 0)), std::string());
    if (tabella != nullptr) {
        for (std::size_t c = 0; c < tabella->colonne.size() && c < f.nomiVecchi.size(); ++c) {
            f.nomiVecchi[c] = tabella->colonne[c].nome;
        }
    } else {
        for (const auto& [c, nome] : b.nomi) {
            if (c >= 1 && c <= b.colonne) f.nomiVecchi[static_cast<std::size_t>(c - 1)] = nome;
        }
        std::set<int64_t> cercati;
        for (const auto& [c, numero] : b.nomiCondivisi) {
            if (c >= 1 && c <= b.colonne) cercati.insert(numero);
        }
        std::string condivise;
        for (const Relazione& r : p.RelazioniWorkbook) {
            if (FinisceCon(r.tipo, "/sharedStrings") && !r.parte.empty()) condivise = r.parte;
        }
        if (!cercati.empty() && !condivise.empty() && p.Indice(condivise) >= 0) {
            const std::map<int64_t, std::string> testi =
                TestiCondivisi(p.Zip, p.Indice(condivise), cercati);
            for (const auto& [c, numero] : b.nomiCondivisi) {
                const auto testo = testi.find(numero);
                if (c >= 1 && c <= b.colonne && testo != testi.end()) {
                    f.nomiVecchi[static_cast<std::size_t>(c - 1)] = testo->second;
                }
            }
        }
    }
}

// The table's calculated columns, with the column's formula naming its table, its references
// to the row in their full form, which every reader takes.
void xlsxAggiorna::__ColonneCalcolate(Foglio& f) {
    const TabellaFoglio* tabella = TabellaDati(f.tabelle);
    if (tabella == nullptr) return;
    const BloccoDati& b = *f.blocco;
    for (std::size_t c = 0; c < tabella->colonne.size(); ++c) {
        const TabellaFoglio::Colonna& colonna = tabella->colonne[c];
        if (colonna.formula.empty()) continue;
        Foglio::Calcolata k;
        k.nome = colonna.nome;
        k.vecchia = static_cast<int64_t>(c) + 1;
        k.formula = RiferimentiTabellaPieni(ConNomeTabella(colonna.formula, tabella->nome));
        const auto prima = b.primaRiga.find(k.vecchia);
        if (prima != b.primaRiga.end()) k.stile = FormatoCella(prima->second.prima);
        f.calcolate.push_back(k);
    }
}

void xlsxAggiorna::__Emette(const std::string& testo) {
    Buffer += testo;
    RowBytes += testo.size();
    if (Buffer.size() >= 65536) __Flush();
}

void xlsxAggiorna::__EmetteCella(const CellaTenuta& c, int64_t nuovaRiga) {
    __Emette(nuovaRiga > 0 ? ConRiferimento(c.prima, RiferimentoCella(nuovaRiga, c.colonna))
                           : c.prima);
    if (c.conFormula) {
        // Written again at the close, when the rows it reads are known: the rows before and
        // after it are taken apart from it.
        const std::string testo = TestoXml(c.formula);
        __Segna();
        Sheet->differite.push_back({RowBytes, RowBytes + testo.size(), c.formula});
        __Emette(testo);
        __Segna();
    }
    __Emette(c.dopo);
    Sheet->ultimaColonnaTenuta = std::max(Sheet->ultimaColonnaTenuta, c.colonna);
}

// The cells of a row that stays, from the column after finoA (those before it are the new
// data's: one with a value there is covered), under its own tag or inside a new row.
void xlsxAggiorna::__EmetteRiga(int64_t riga, const RigaTenuta& t, int64_t finoA,
                                int64_t nuovaRiga, bool conTag) {
    bool aperta = false;
    for (const CellaTenuta& c : t.celle) {
        if (c.colonna <= finoA) {
            if (c.valore && riga >= HeaderRow && Sheet->coperta.empty()) {
                Sheet->coperta = RiferimentoCella(riga, c.colonna);
            }
            continue;
        }
        if (conTag && !aperta) {
            __Emette(nuovaRiga > 0 ? ConRiferimento(t.tag, std::to_string(nuovaRiga)) : t.tag);
            aperta = true;
        }
        __EmetteCella(c, nuovaRiga);
        Sheet->ultimaRigaTenuta = std::max(Sheet->ultimaRigaTenuta, nuovaRiga > 0 ? nuovaRiga : riga);
    }
    if (aperta) __Emette(t.fine);
}

// Before the new row riga: the rows that stay above it; those from the column names' row to
// dentroFino are among the new data's rows.
void xlsxAggiorna::__TenutePrima(int64_t riga, int64_t dentroFino) {
    if (Sheet == nullptr || !Sheet->blocco) return;
    auto& tenute = Sheet->blocco->tenute;
    while (!tenute.empty() && tenute.begin()->first < riga) {
        auto nodo = tenute.extract(tenute.begin());
        const int64_t r = nodo.key();
        __EmetteRiga(r, nodo.mapped(), r >= HeaderRow && r <= dentroFino ? Sheet->ultimaColonna : 0,
                     0, true);
    }
}

// At the end of the new row riga: the cells that stay in it, to the right of the new ones.
void xlsxAggiorna::__TenuteNellaRiga(int64_t riga) {
    if (Sheet == nullptr || !Sheet->blocco) return;
    __TenutePrima(riga, riga);
    auto& tenute = Sheet->blocco->tenute;
    const auto trovata = tenute.find(riga);
    if (trovata == tenute.end()) return;
    auto nodo = tenute.extract(trovata);
    __EmetteRiga(riga, nodo.mapped(), riga >= HeaderRow ? Sheet->ultimaColonna : Sheet->colonna, 0,
                 false);
}

// After the new rows: the total line right below them, and the rows that stay below.
void xlsxAggiorna::__TenuteFine() {
    if (Sheet == nullptr || !Sheet->blocco) return;
    BloccoDati& b = *Sheet->blocco;
    const int64_t fine = std::max<int64_t>(Sheet->ultimaRiga, HeaderRow + 1);
    __TenutePrima(fine + 1, fine);
    if (b.rigaTotale > 0 && Sheet->totaleDiTabella && !Sheet->colonnaNuova.empty()) {
        // A table's totals row names its columns: each of its cells goes with its column.
        std::map<int64_t, CellaTenuta> celle;
        for (CellaTenuta& c : b.totale.celle) {
            if (!Sheet->colonnaNuova.count(c.colonna)) celle[c.colonna] = std::move(c);
        }
        for (CellaTenuta& c : b.totale.celle) {
            const auto nuova = Sheet->colonnaNuova.find(c.colonna);
            if (nuova == Sheet->colonnaNuova.end()) continue;
            c.colonna = nuova->second;
            celle[c.colonna] = std::move(c);
        }
        b.totale.celle.clear();
        for (auto& [colonna, c] : celle) b.totale.celle.push_back(std::move(c));
    }
    if (b.rigaTotale > 0) {
        const int64_t riga = fine + 1;
        __Emette(ConRiferimento(b.totale.tag, std::to_string(riga)));
        int64_t ultima = 0;
        for (const CellaTenuta& c : b.totale.celle) {
            __EmetteCella(c, riga);
            ultima = std::max(ultima, c.colonna);
        }
        Sheet->ultimaRigaTenuta = std::max(Sheet->ultimaRigaTenuta, riga);
        const auto trovata = b.tenute.find(riga);
        if (trovata != b.tenute.end()) {
            auto nodo = b.tenute.extract(trovata);
            __EmetteRiga(riga, nodo.mapped(), std::max(ultima, Sheet->ultimaColonna), 0, false);
        }
        __Emette(b.totale.fine.empty() ? "</" + Sheet->prefisso + "row>" : b.totale.fine);
    }
    __TenutePrima(kUltimaRiga + 1, 0);
}

// What stays on the worksheet that its new data would cover, as the refusal names it; empty
// when nothing.
std::string xlsxAggiorna::__Coperto(const Foglio& f) {
    if (!f.blocco) return "";
    const BloccoDati& b = *f.blocco;
    const int64_t fine = std::max<int64_t>(f.ultimaRiga, HeaderRow + 1) + (b.rigaTotale > 0 ? 1 : 0);
    const Area nuova{HeaderRow, 1, fine, std::max<int64_t>(f.ultimaColonna, 1)};
    const auto sovrapposte = [](const Area& x, const Area& y) {
        return x.riga1 <= y.riga2 && y.riga1 <= x.riga2 && x.colonna1 <= y.colonna2 &&
               y.colonna1 <= x.colonna2;
    };
    const std::string inizio = "i nuovi dati del foglio '" + f.nome + "' (" +
                               RiferimentoArea(nuova.riga1, nuova.colonna1, nuova.riga2,
                                               nuova.colonna2) +
                               ") coprirebbero ";
    const std::string fineMessaggio = ": spostala o aggiorna un altro foglio";
    for (const TabellaFoglio& t : f.tabelle) {
        if (t.segue || !sovrapposte(t.area, nuova)) continue;
        return inizio + "la tabella '" + t.nome + "' che il foglio ha in " +
               RiferimentoArea(t.area.riga1, t.area.colonna1, t.area.riga2, t.area.colonna2) +
               fineMessaggio;
    }
    const Area vecchio{HeaderRow, 1, std::max(b.fine, b.rigaTotale), std::max<int64_t>(b.colonne, 1)};
    for (const ElementoArea& e : b.unioni.elementi) {
        const bool dentro = e.area.riga1 >= vecchio.riga1 && e.area.riga2 <= vecchio.riga2 &&
                            e.area.colonna1 >= vecchio.colonna1 &&
                            e.area.colonna2 <= vecchio.colonna2;
        if (dentro || !sovrapposte(e.area, nuova)) continue;
        return inizio + "le celle unite " +
               RiferimentoArea(e.area.riga1, e.area.colonna1, e.area.riga2, e.area.colonna2) +
               " che il foglio ha accanto ai dati: spostale o aggiorna un altro foglio";
    }
    if (!f.coperta.empty()) {
        return inizio + "la cella " + f.coperta +
               " che il foglio ha accanto ai dati" + fineMessaggio;
    }
    // A note stays on its cell unless the cell is in the old block (there it goes with the rows,
    // or moves with the total line).
    for (const Area& n : f.celleNote) {
        const Area cella{n.riga1, n.colonna1, n.riga1, n.colonna1};
        const bool dentro = cella.riga1 >= vecchio.riga1 && cella.riga1 <= vecchio.riga2 &&
                            cella.colonna1 >= vecchio.colonna1 && cella.colonna1 <= vecchio.colonna2;
        if (dentro || !sovrapposte(cella, nuova)) continue;
        return inizio + "la nota della cella " + RiferimentoCella(cella.riga1, cella.colonna1) +
               " che il foglio ha accanto ai dati" + fineMessaggio;
    }
    return "";
}

void xlsxAggiorna::__FineFoglio() {
    if (Sheet == nullptr) return;
    if (LastError.empty()) __FineRigaDati();
    if (RowOpen) {
        __TenuteNellaRiga(Sheet->riga);
        __ChiudeRiga();
    }
    if (LastError.empty()) __TenuteFine();
    if (LastError.empty()) __Segna();
    Sheet->righeA = RowBytes;
    const Foglio& f = *Sheet;
    Sheet = nullptr;
    if (!LastError.empty()) return;
    // New data over a pivot table of the same worksheet would be lost under it, or it over them.
    for (const PivotFoglio& p : f.pivot) {
        if (f.ultimaRiga >= p.area.riga1 && f.ultimaColonna >= p.area.colonna1) {
            __Rifiuta("i nuovi dati del foglio '" + f.nome + "' (" +
                      RiferimentoArea(1, 1, f.ultimaRiga, f.ultimaColonna) +
                      ") coprirebbero la tabella pivot '" + p.nome + "' che il foglio ha in " +
                      RiferimentoArea(p.area.riga1, p.area.colonna1, p.area.riga2,
                                      p.area.colonna2) +
                      ": spostala o aggiorna un altro foglio");
            return;
        }
    }
    const std::string coperto = __Coperto(f);
    if (!coperto.empty()) __Rifiuta(coperto);
}

int xlsxAggiorna::xlsClose() {
    if (State == 0 || (State == 1 && Sheets.empty())) {
        return __Rifiuta("Non si puo' chiudere a questo punto.");
    }
    __FineFoglio();
    bool fatto = LastError.empty() && __Flush() && __Chiude();
    __Scarta();
    Styles.clear();
    Sheets.clear();
    State = 0;
    if (!fatto) return 0;
    LastError.clear();
    return -1;
}

bool xlsxAggiorna::__Fermato(const char* fase) {
    if (!Fermo || !Fermo()) return false;
    __Rifiuta("scrittura del file '" + FileName + "' interrotta " + fase +
              ": il file non e' stato scritto");
    return true;
}

namespace {

const char* const kParti = "durante la preparazione delle parti della cartella";
const char* const kCompressione = "durante la compressione della cartella";

// The keys of a map.
template <typename Valore>
std::set<std::string> Chiavi(const std::map<std::string, Valore>& mappa) {
    std::set<std::string> chiavi;
    for (const auto& [chiave, valore] : mappa) chiavi.insert(chiave);
    return chiavi;
}

}  // namespace

// A new worksheet's part: its head, its rows, its tail.
struct FoglioNuovo {
    std::string testa, coda;
    uint64_t righeDa = 0, righeA = 0;
};

// What the new package is made of: each part of the source in its order, from a new text,
// written again from its source part with replacements, or copied as it is stored, unless it is
// left out; then the new worksheets.
struct PacchettoNuovo {
    std::map<std::string, std::string> testi;  // parts changed, by name
    std::set<std::string> tolte;               // parts left out
    std::map<std::string, std::vector<Sostituzione>> riscritte;  // by part
    std::map<std::string, FoglioNuovo> nuovi;  // the new worksheets, by part
    std::vector<std::string> fogliNuovi;       // the new worksheets' parts, in their order
};

// What the steps of the close share: the worksheets of the source and what their formulas read,
// where the refreshed worksheets' data ends, and the new package as the steps make it.
struct xlsxAggiorna::Chiusura {
    std::map<std::string, Foglio*> aggiornati;  // the refreshed worksheets, by key
    ScansioniFogli scansioni;                   // every worksheet's, by part
    std::vector<std::string> ordine;            // the workbook's worksheets in their order
    FogliTolti tolti;
    Dipendenze dipendenze;
    RigheAggiornate righeAggiornate;
    PacchettoNuovo pacchetto;

    explicit Chiusura(int64_t intestazione) : righeAggiornate(intestazione) {}
    Chiusura(const Chiusura&) = delete;
    Chiusura& operator=(const Chiusura&) = delete;
};

bool xlsxAggiorna::__Chiude() {
    const PacchettoXlsx& p = *Package;
    if (__Fermato(kParti)) return false;
    Chiusura c(HeaderRow);
    if (!__ScandisceFogli(c) || !__TogliSeguiti(c)) return false;
    c.dipendenze = TrovaDipendenze(p, c.scansioni, Chiavi(c.aggiornati), c.ordine);
    __CambiaWorkbook(c);
    // Styles of the new cells, after the workbook's own.
    if (!StylesText.empty()) c.pacchetto.testi[StylesPart] = StylesText;
    __CambiaTabelle(c);
    if (!__SpostaNote(c)) return false;
    CacheAggiornate(p, c.dipendenze, c.righeAggiornate, c.pacchetto.testi);
    GraficiAggiornati(p, c.righeAggiornate, c.pacchetto.testi);
    __FogliDaScrivere(c);
    return !__Fermato(kParti) && __ScrivePacchetto(c.pacchetto);
}

// Every worksheet of the source is scanned: the refreshed ones for the places their parts
// change, all of them for what their formulas read.
bool xlsxAggiorna::__ScandisceFogli(Chiusura& c) {
    const PacchettoXlsx& p = *Package;
    const int64_t h = HeaderRow;
    for (const auto& f : Sheets) {
        if (f->sorgente != nullptr) c.aggiornati[SheetNameKey(f->nome)] = f.get();
    }
    for (const PacchettoXlsx::FoglioCartella& f : p.Fogli) {
        if (!f.foglioDiLavoro) continue;
        const int64_t indice = p.Indice(f.parte);
        if (indice < 0) continue;
        std::string errore;
        ScansioneFoglio& s = c.scansioni[f.parte];
        std::vector<Area> pivot;
        const auto aggiornato = c.aggiornati.find(SheetNameKey(f.nome));
        if (aggiornato != c.aggiornati.end()) {
            for (const PivotFoglio& t : aggiornato->second->pivot) pivot.push_back(t.area);
        }
        if (!ScandisceFoglio(p.Zip, indice, s, errore, pivot, h)) {
            return __Rifiuta("Errore nella lettura della cartella '" + Source + "', foglio '" +
                             f.nome + "': " + errore) != 0;
        }
    }
    c.ordine = OrdineFogli(p);
    for (auto& [parte, s] : c.scansioni) AggiungeFogliIntervalli(s, c.ordine);
    for (const auto& [chiave, f] : c.aggiornati) {
        f->scansione = c.scansioni[f->parte];
        if (f->blocco) {
            f->scansione.fineBlocco = f->blocco->fine;
            f->scansione.rigaTotale = f->blocco->rigaTotale;
        }
        if (!f->scansione.datiTrovati) {
            return __Rifiuta("'" + Source + "' non e' una cartella xlsx (il foglio '" + f->nome +
                             "' non ha sheetData)") != 0;
        }
        c.righeAggiornate.Aggiunge(f->nome, f->scansione, f->blocco.get(), f->ultimaRiga);
    }
    return true;
}

// Continuation worksheets ("Dati (2)") of a worksheet this run wrote that the new data no longer
// fill go, as the xml format's do, unless another part reads them.
bool xlsxAggiorna::__TogliSeguiti(Chiusura& c) {
    std::vector<std::string> scritti;
    for (const auto& f : Sheets) scritti.push_back(f->nome);
    c.tolti = TrovaFogliTolti(*Package, scritti);
    const std::string rifiuto = LettoreDeiTolti(*Package, c.scansioni, c.ordine, c.tolti, Source);
    return rifiuto.empty() || __Rifiuta(rifiuto) != 0;
}

// The workbook part (defined names, calculation on opening, new worksheets), the document's
// properties, the workbook's relationships and the content types.
void xlsxAggiorna::__CambiaWorkbook(Chiusura& c) {
    const PacchettoXlsx& p = *Package;
    std::vector<FoglioScritto> fogli;
    for (const auto& f : Sheets) {
        fogli.push_back({f->nome, f->sorgente == nullptr, f->indice, f->nomeEstensione,
                         f->ultimaRiga, f->ultimaColonna, f->parte});
    }
    AggiunteRelazioni aggiunte;
    c.pacchetto.testi[p.Workbook] =
        WorkbookAggiornato(p, c.tolti, c.righeAggiornate, HeaderRow, fogli, aggiunte);
    for (std::size_t i = 0; i < fogli.size(); ++i) {
        Sheets[i]->parte = fogli[i].parte;
        if (fogli[i].nuovo) c.pacchetto.fogliNuovi.push_back(fogli[i].parte);
    }
    std::string app, nuovo;
    if (!c.tolti.indici.empty() && p.Legge("docProps/app.xml", app) &&
        ProprietaSenzaTolti(app, p, c.tolti, nuovo)) {
        c.pacchetto.testi["docProps/app.xml"] = nuovo;
    }
    RelazioniETipi(p, c.tolti, aggiunte, c.pacchetto.testi, c.pacchetto.tolte);
}

// Tables of the refreshed worksheets: the new range and column names.
void xlsxAggiorna::__CambiaTabelle(Chiusura& c) {
    for (const auto& [chiave, f] : c.aggiornati) {
        DatiTabella dati;
        dati.intestazione = HeaderRow;
        dati.ultima = std::max<int64_t>(f->ultimaRiga, HeaderRow + 1);
        dati.colonne = std::max<int64_t>(f->ultimaColonna, 1);
        dati.nomiColonne = f->nomiColonne;
        dati.colonneNomi = f->colonneNomi;
        for (const TabellaFoglio& t : f->tabelle) {
            std::string testo, nuovo;
            if (!t.segue || !Package->Legge(t.parte, testo)) continue;
            if (TabellaAggiornata(testo, dati, t.totali, nuovo)) c.pacchetto.testi[t.parte] = nuovo;
        }
    }
}

// Notes of the refreshed worksheets: those on the old data's cells go with the old rows, those
// on the total line move with it.
bool xlsxAggiorna::__SpostaNote(Chiusura& c) {
    const int64_t h = HeaderRow;
    const auto legge = [this](const std::string& parte, std::string& testo) {
        return Package->Legge(parte, testo);
    };
    for (const auto& [chiave, f] : c.aggiornati) {
        if (!f->blocco) continue;
        SpostamentoNote s;
        s.primaRiga = h + 1;
        s.ultimaRiga = f->blocco->fine;
        s.colonne = f->blocco->colonne;
        s.vecchioTotale = f->blocco->rigaTotale;
        s.nuovoTotale = std::max<int64_t>(f->ultimaRiga, h + 1) + 1;
        std::string parte, errore;
        if (!SpostaNoteParti(f->partiNote, f->disegniNote, s, legge, c.pacchetto.testi, parte,
                             errore)) {
            return __Rifiuta("Errore nella lettura della cartella '" + Source + "', foglio '" +
                             f->nome + "': le note (parte " + parte + ") non si leggono: " +
                             errore) != 0;
        }
    }
    return true;
}

// What each worksheet's part is written from, at its turn in the package: a refreshed
// worksheet's from its source part, with its new rows and the references that follow them; a
// new worksheet's from its head, rows and tail; and the source parts of the worksheets whose
// formulas may read a refreshed one, which lose their cached results.
void xlsxAggiorna::__FogliDaScrivere(Chiusura& c) {
    for (const auto& f : Sheets) {
        const std::string ref =
            std::max(f->ultimaRiga, f->ultimaRigaTenuta) > 0
                ? RiferimentoArea(1, 1, std::max(f->ultimaRiga, f->ultimaRigaTenuta),
                                  std::max<int64_t>({f->ultimaColonna, f->ultimaColonnaTenuta, 1}))
                : std::string("A1");
        if (f->sorgente != nullptr) {
            c.pacchetto.riscritte[f->parte] = __SostituzioniFoglio(
                c, *f, "<" + f->prefisso + "dimension ref=\"" + ref + "\"/>");
        } else {
            __FoglioNuovo(c, *f, ref);
        }
    }
    for (const PacchettoXlsx::FoglioCartella& f : Package->Fogli) {
        if (!f.foglioDiLavoro || c.aggiornati.count(SheetNameKey(f.nome)) ||
            c.pacchetto.tolte.count(f.parte) || !c.dipendenze.fogli.count(SheetNameKey(f.nome))) {
            continue;
        }
        const std::vector<Modifica> modifiche =
            FormuleSenzaRisultati(ScansioneDi(c.scansioni, f.parte), f.nome, c.righeAggiornate);
        if (modifiche.empty()) continue;
        std::vector<Sostituzione>& sost = c.pacchetto.riscritte[f.parte];
        for (const Modifica& m : modifiche) sost.push_back({m.da, m.a, m.testo});
    }
}

// A refreshed worksheet's part: its dimension, its new rows (the formulas of the cells that stay
// following them), and its references following them.
std::vector<Sostituzione> xlsxAggiorna::__SostituzioniFoglio(
    const Chiusura& c, const Foglio& f, const std::string& dimensione) {
    const ScansioneFoglio& s = f.scansione;
    std::vector<Sostituzione> sost;
    if (s.dimensione.trovato) {
        sost.push_back({s.dimensione.da, s.dimensione.da + s.dimensione.lunghezza, dimensione});
    }
    sost.push_back({s.datiDa, s.datiA, "<" + f.prefisso + "sheetData>", true, f.righeDa,
                    f.differite.empty() ? f.righeA : f.differite.front().da});
    for (std::size_t i = 0; i < f.differite.size(); ++i) {
        const Foglio::Differita& d = f.differite[i];
        const uint64_t fino = i + 1 < f.differite.size() ? f.differite[i + 1].da : f.righeA;
        sost.push_back({s.datiA, s.datiA,
                        TestoXml(c.righeAggiornate.CambiaFormula(d.formula, f.nome)), true, d.a,
                        fino});
    }
    sost.push_back({s.datiA, s.datiA, "</" + f.prefisso + "sheetData>"});
    std::vector<Modifica> riferimenti;
    if (f.blocco) riferimenti = AreeDelBlocco(*f.blocco, HeaderRow, f.ultimaRiga);
    for (Modifica& m :
         RiferimentiFoglio(s, f.nome, HeaderRow, f.ultimaRiga, c.righeAggiornate)) {
        riferimenti.push_back(std::move(m));
    }
    for (const Modifica& m : riferimenti) sost.push_back({m.da, m.a, m.testo});
    return sost;
}

// A new worksheet's part: its view and columns, its rows, its filter, written as a new
// workbook's worksheet is.
void xlsxAggiorna::__FoglioNuovo(Chiusura& c, Foglio& f, const std::string& dimensione) {
    AspettoFoglio aspetto;
    aspetto.dimensione = dimensione;
    aspetto.bloccate = f.bloccate;
    std::sort(f.larghezze.begin(), f.larghezze.end());
    for (const auto& [colonna, larghezza] : f.larghezze) {
        aspetto.colonne.push_back(ColonnaFoglio{colonna, larghezza, -1});
    }
    std::copy(f.filtro, f.filtro + 4, aspetto.filtro);
    c.pacchetto.nuovi[f.parte] =
        FoglioNuovo{TestaFoglio(aspetto), CodaFoglio(aspetto), f.righeDa, f.righeA};
}

// One entry of the new package: a part changed whole, a worksheet written again from its
// source part or from its rows, or a part copied as it is stored.
bool xlsxAggiorna::__ScriveParte(ScrittorePacchetto& pacchetto, const PacchettoNuovo& nuovi,
                                 const std::string& nome, int64_t indice, std::time_t quando) {
    const auto testo = nuovi.testi.find(nome);
    if (testo != nuovi.testi.end()) return pacchetto.Voce(nome, testo->second, quando);
    const auto riscritta = nuovi.riscritte.find(nome);
    const auto nuovo = nuovi.nuovi.find(nome);
    if (riscritta == nuovi.riscritte.end() && nuovo == nuovi.nuovi.end()) {
        return pacchetto.CopiaVoce(Package->Zip, indice);
    }
    VoceAPezzi voce(pacchetto, kLivelloPacchetto);
    std::string motivo;
    bool fatto = voce.Inizia(nome, quando);
    if (riscritta != nuovi.riscritte.end()) {
        fatto = fatto && RiscriveParte(Package->Zip, indice, riscritta->second, voce,
                                       Righe.get(), Fermo, motivo);
    } else {
        const FoglioNuovo& f = nuovo->second;
        fatto = fatto && voce.Testo(f.testa) && voce.Righe(*Righe, f.righeDa, f.righeA) &&
                voce.Testo(f.coda);
        motivo = voce.Errore();
    }
    fatto = fatto && voce.Finisce();
    if (!fatto && !motivo.empty() && motivo.rfind("Errore", 0) != 0) {
        __Rifiuta("Errore in scrittura del file '" + FileName + "': " + nome + ": " + motivo);
    }
    return fatto;
}

// The new package: each part of the source in its order, then the new worksheets; renamed to
// the output's name when whole and when the source has not changed meanwhile.
bool xlsxAggiorna::__ScrivePacchetto(const PacchettoNuovo& nuovi) {
    const PacchettoXlsx& p = *Package;
    ScrittorePacchetto pacchetto;
    if (!pacchetto.Apre(Temporaneo.Nome(), FileName)) return __Rifiuta(pacchetto.Errore()) != 0;
    // A stop says so; any other failure says why, in the package's words when no other.
    const auto fallito = [&]() {
        if (LastError.empty() && !__Fermato(kCompressione)) __Rifiuta(pacchetto.Errore());
        return false;
    };
    const std::time_t adesso = std::time(nullptr);
    const zip_int64_t voci = zip_get_num_entries(p.Zip, 0);
    for (zip_int64_t i = 0; i < voci; ++i) {
        zip_stat_t stato;
        zip_stat_init(&stato);
        if (zip_stat_index(p.Zip, static_cast<zip_uint64_t>(i), 0, &stato) != 0 ||
            (stato.valid & ZIP_STAT_NAME) == 0) {
            continue;
        }
        const std::string nome = stato.name;
        if (nuovi.tolte.count(nome)) continue;
        const std::time_t quando = (stato.valid & ZIP_STAT_MTIME) ? stato.mtime : adesso;
        if (__Fermato(kCompressione)) return false;
        if (!__ScriveParte(pacchetto, nuovi, nome, i, quando)) return fallito();
    }
    for (const std::string& parte : nuovi.fogliNuovi) {
        if (__Fermato(kCompressione)) return false;
        if (!__ScriveParte(pacchetto, nuovi, parte, -1, adesso)) return fallito();
    }
    if (__Fermato(kCompressione)) return false;
    if (!pacchetto.Chiude()) return fallito();
    if (p.Cambiato()) {
        return __Rifiuta("File in input '" + Source +
                         "' modificato durante l'esportazione: il file in output non e' stato "
                         "scritto.") != 0;
    }
    if (__Fermato("prima di sostituire il file")) return false;
    std::string motivo;
    if (!Temporaneo.Pubblica(FileName, motivo)) {
        return __Rifiuta("Errore in scrittura del file '" + FileName + "'" + motivo) != 0;
    }
    return true;
}

std::string xlsxMotivoSorgente(const std::string& source, const std::vector<std::string>& sheets) {
    PacchettoXlsx pacchetto;
    if (!pacchetto.Apre(source)) return pacchetto.Motivo;
    for (const std::string& nome : sheets) {
        const PacchettoXlsx::FoglioCartella* f = pacchetto.Foglio(NomeFoglioXlsx(nome));
        if (f != nullptr && !f->foglioDiLavoro) {
            return "il foglio '" + f->nome + "' della cartella '" + source +
                   "' e' un foglio grafico, non un foglio di dati: non si aggiorna";
        }
    }
    return "";
}
