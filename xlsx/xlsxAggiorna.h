// xlsxAggiorna: the refresh of an .xlsx workbook made by hand (pivot tables, charts, formulas,
// formatting) with new rows in its data worksheets, through the operations of xlsxExcel.
//
// Each worksheet the calls name that the workbook has gets the new cells in place of its own;
// any other name becomes a new worksheet at the end. Everything else in the package stays as it
// was, part for part, and a part nothing changed is copied as it is stored, without being
// decompressed. A refreshed worksheet keeps its columns' widths, its view, page setup,
// conditional formats, data validations, drawings and tables: only its cells and its dimension
// change. The new cells' styles are added to the workbook's own, whose numbers stay; text is
// written in the cells (no shared strings).
//
// What points at a refreshed worksheet's data follows its new size: a table whose range starts
// at the column names' row takes the new range and names; a defined name, a chart's series or a
// pivot cache's source that covered the data rows (from the column names' row or the first data
// row down to the old last row) takes the new last row; a pivot cache over a refreshed worksheet
// is refreshed when the workbook is opened. The workbook is calculated in full when opened, and
// the formulas that may read a refreshed worksheet lose their cached results (a reader that does
// not calculate on opening computes a formula without one), as does the calculation chain; a
// span of worksheets (Gen:Mar!C2:C9) reads every worksheet from its first to its last. The
// ranges and formulas of the Excel 2010 extensions (xm:sqref, xm:f) follow like the main ones.
// Elements written into a part whose namespace has a prefix (x:worksheet) take that prefix.
//
// A new data cell under the name of an old data column takes the format of that column's
// first cell when its value fits it (a number under a number format, a date under a date
// format, text under any). A table's columns keep their definitions by name; a calculated
// column the query does not return stays after its columns, its formula in every new row.
// Continuation worksheets ("Dati (2)") of a worksheet written that this run did not write go.
// The notes on the old data's cells (comments, threaded comments and the shapes of the legacy
// drawing that shows them) go with the old rows, those on the total line move with it, the
// others stay (NoteFoglio.h).
//
// The package is read with libzip and its parts with expat, the worksheets as streams: memory
// holds the small parts (workbook, relationships, content types, styles, tables) and not the
// rows. The rows are deflated once, as they arrive, into a file with no name beside the output
// (VociAPezzi.h); at the close each worksheet's entry is written from its source part as it is
// read, with the rows copied in as they were deflated, and the parts nothing changed are copied
// as they are stored (ScrittorePacchetto.h). The new workbook is built under a temporary name
// beside the output and renamed to it by a successful xlsClose; on any failure the output, and
// the source, stay as they were.
//
// Refused, with the reason as the pending error: a source that is no workbook of this format,
// one protected by a password, one with macros, a name of a chart sheet, new data that would
// cover a pivot table placed on its own worksheet or what stays beside the data (a cell, a
// table, a merged range, a note), notes that cannot be read, and a continuation worksheet to
// remove that another part reads.
#pragma once

#include "FileAccanto.h"
#include "xlsExcel.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class PacchettoXlsx;
class ScrittorePacchetto;
struct PacchettoNuovo;
class RigheCompresse;
class ScrittoreFoglio;
struct Sostituzione;
struct ValoreCella;
struct CellaTenuta;
struct RigaTenuta;
struct RegoleBlocco;

class xlsxAggiorna {
public:
    // fileName: the workbook to write; source: the workbook to refresh (it may be fileName);
    // headerRow: the row of the column names in each worksheet written (from 1), the row that
    // a table's range, a defined name's or a pivot cache's start at.
    xlsxAggiorna(std::string fileName, std::string source, int32_t headerRow);
    ~xlsxAggiorna();

    xlsxAggiorna(const xlsxAggiorna&) = delete;
    xlsxAggiorna& operator=(const xlsxAggiorna&) = delete;

    xlsSheetStruct DefaultSheet;
    xlsStyleStruct DefaultStyle;

    // As xlsxExcel's. A style takes the workbook's first font, made bold or italic as asked,
    // the horizontal alignment, text wrapping and the number format.
    int xlsAddStyle(xlsStyleStruct style, std::string id);
    int xlsAddSheet(std::string name, xlsSheetStruct sheet);
    int xlsAddSheet(std::string name) { return xlsAddSheet(name, DefaultSheet); }
    // Widths, frozen rows and the filter are given to new worksheets; a refreshed one keeps its
    // own (its filter follows its data when it started at the column names' row).
    int xlsColumn(int32_t index, int32_t width, std::string styleId);
    int xlsNewLine(int32_t skip, int32_t height, std::string styleId);
    int xlsFreezeRows(int32_t rows);
    int xlsAutoFilter(int32_t row1, int32_t col1, int32_t row2, int32_t col2);
    int xlsWriteCell(const std::string& value, char type, const std::string& styleId,
                     const std::string& formula, int32_t skip, int32_t mergeAcross,
                     int32_t mergeDown);
    int xlsClose();

    // Asked while xlsClose writes the package (when set): true stops it there, before the
    // package takes the output's name, and the close fails with nothing left beside the
    // output; the pending error says what was under way.
    std::function<bool()> Fermo;

    const std::string& xlsGetLastError() const { return LastError; }
    int64_t xlsGetCutValues() const { return CutValues; }
    // Bytes of rows written so far.
    uint64_t xlsGetDocumentBytes() const { return RowBytes; }

private:
    struct Stile;
    struct Foglio;
    struct Chiusura;

    std::string FileName;
    std::string Source;
    int32_t HeaderRow;
    TemporaneoAccanto Temporaneo;  // the new package, while it is not the output
    // The rows of the worksheets, one after the other, deflated as they come; marked where a
    // worksheet's rows start and end, and around a formula written again at the close.
    std::unique_ptr<RigheCompresse> Righe;
    std::unique_ptr<PacchettoXlsx> Package;
    std::map<std::string, std::unique_ptr<Stile>> Styles;  // by ID
    std::vector<std::unique_ptr<Foglio>> Sheets;           // in the order written
    Foglio* Sheet = nullptr;
    std::string LastError;
    int32_t State = 0;
    int64_t CutValues = 0;
    uint64_t RowBytes = 0;
    std::string Buffer;  // rows on their way to Righe
    std::string CellText;
    std::unique_ptr<ScrittoreFoglio> Celle;  // the cells of the open worksheet, into Buffer
    bool RowOpen = false;

    std::string StylesPart;  // the workbook's styles
    std::string StylesText;  // and their text with the new cells' formats, when they change
    std::vector<int64_t> NumberFormats;          // of the workbook's cell formats, by number
    std::map<int64_t, std::string> FormatCodes;  // the workbook's own number formats, by id

    int __Rifiuta(const std::string& message);
    void __NumeraStili();
    void __Scarta();
    bool __Flush();
    // The rows so far flushed and marked: a range of them can start or end here (RowBytes).
    bool __Segna();
    void __ChiudeRiga();
    // At the end of a row of a refreshed worksheet: after the column names, which old column
    // each new one is; after a data row, the cells of the table's calculated columns.
    void __FineRigaDati();
    const std::string& __NomeColonna(const std::string& value, int64_t colonna, const Stile* stile);
    void __FormatoVecchio(int64_t colonna, int64_t xf);
    int64_t __FormatoNuovaCella(int64_t riga, int64_t colonna, const Stile* stile,
                                const ValoreCella& valore) const;
    void __ScriveCella(int64_t riga, int64_t colonna, int64_t formato, const std::string& testo,
                       const ValoreCella& valore);
    void __FineFoglio();
    // The data block of a refreshed worksheet and the cells around it, which are written back
    // as the new rows go by (BloccoDati.h).
    bool __LeggeBlocco(Foglio& foglio);
    RegoleBlocco __RegoleBlocco(Foglio& foglio);
    bool __LeggeCelle(Foglio& foglio, const RegoleBlocco& regole);
    bool __NoteFoglio(Foglio& foglio);
    void __NomiVecchi(Foglio& foglio);
    void __ColonneCalcolate(Foglio& foglio);
    void __Emette(const std::string& testo);
    void __EmetteCella(const CellaTenuta& cella, int64_t nuovaRiga);
    void __EmetteRiga(int64_t riga, const RigaTenuta& tenuta, int64_t finoA, int64_t nuovaRiga,
                      bool conTag);
    void __TenutePrima(int64_t riga, int64_t dentroFino);
    void __TenuteNellaRiga(int64_t riga);
    void __TenuteFine();
    std::string __Coperto(const Foglio& foglio);
    // The close: the new package made from the source, step by step (each below), and
    // written.
    bool __Chiude();
    bool __ScandisceFogli(Chiusura& c);
    bool __TogliSeguiti(Chiusura& c);
    void __CambiaWorkbook(Chiusura& c);
    void __CambiaTabelle(Chiusura& c);
    bool __SpostaNote(Chiusura& c);
    // What each worksheet's part is written from, at its turn in the package.
    void __FogliDaScrivere(Chiusura& c);
    std::vector<Sostituzione> __SostituzioniFoglio(const Chiusura& c, const Foglio& f,
                                                   const std::string& dimensione);
    void __FoglioNuovo(Chiusura& c, Foglio& f, const std::string& dimensione);
    // The new package under the temporary name, written entry after entry.
    bool __ScrivePacchetto(const PacchettoNuovo& nuovi);
    bool __ScriveParte(ScrittorePacchetto& pacchetto, const PacchettoNuovo& nuovi,
                       const std::string& nome, int64_t indice, std::time_t quando);
    bool __Fermato(const char* fase);
};

// Why a workbook cannot be refreshed with those worksheets, before any statement runs: the
// reason, or empty when nothing stands in the way.
std::string xlsxMotivoSorgente(const std::string& source, const std::vector<std::string>& sheets);
