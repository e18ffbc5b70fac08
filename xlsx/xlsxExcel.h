// xlsxExcel: a writer of Office Open XML workbooks (.xlsx) with the operations of the
// SpreadsheetML writer xlsExcel that an export uses. Memory stays flat whatever the size of the
// workbook: each worksheet's rows are deflated as they arrive (ScrittoreFoglio, CompressoreVoce)
// into a temporary file that has no name, and when the worksheet ends its head (view, columns,
// which may be given after the rows) is deflated in front of them and the whole goes into the
// package without being compressed again (ScrittorePacchetto). The parts that list the
// worksheets (workbook, styles, relationships, content types, document properties) come last.
//
// Calls follow xlsExcel's order and states: styles before the first worksheet, then worksheets
// with their columns, rows and cells, then xlsClose. Results: -1 for success, 0 for a refusal;
// a refusal keeps its message as the pending error (xlsGetLastError), writes it to the standard
// error stream, and from then on nothing more is written until xlsClose.
//
// Values are written as xlsExcel writes them, within this format's own limits: text is made
// UTF-8 (a well-formed UTF-8 character as it is, any other byte from 0x80 up as the ISO 8859-1
// character it stands for); a control character that an XML document cannot hold becomes a
// blank, while tab, line feed and carriage return are kept, which this format holds; a text of
// more than 32,767 characters, the most a cell holds, is cut between characters and counted
// (xlsGetCutValues). A Number cell whose text is not a plain decimal number, and a DateTime
// cell whose text is not YYYY-MM-DDTHH:MM:SS[.fff], are written as String cells with their
// text, so that no value is lost; empty text leaves the cell empty.
//
// The workbook is assembled under a temporary name beside the output and renamed to the
// output's name by a successful xlsClose: the output appears whole or not at all, and a file
// already under its name stays as it was until then. The rows' temporary file is in the same
// folder, on the disk that will hold the workbook, and holds one worksheet's rows compressed.
#pragma once

#include "FileAccanto.h"
#include "ScrittoreFoglio.h"
#include "xlsExcel.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class RigheCompresse;
class ScrittorePacchetto;

class xlsxExcel {
public:
    // fileName: output path ("ExcelExport.xlsx" when empty); author: the workbook's author
    // ("ExcelExport" when empty).
    xlsxExcel(std::string fileName, std::string author);
    ~xlsxExcel();

    xlsxExcel(const xlsxExcel&) = delete;
    xlsxExcel& operator=(const xlsxExcel&) = delete;

    // The same defaults as xlsExcel's.
    xlsSheetStruct DefaultSheet;
    xlsStyleStruct DefaultStyle;

    // Of the style record this format takes the font (name, size, bold, italic), the horizontal
    // alignment, the number format and text wrapping. A number format named as in SpreadsheetML
    // ("Short Date", "General Date", "Long Time"...) is this format's built-in one of that
    // kind, which the reader shows in its own locale; any other is written as it is given.
    int xlsAddStyle(xlsStyleStruct style, std::string id);
    // The page setup as xlsExcel writes it: header and footer (given escaped for XML, as to
    // xlsExcel), margins, orientation and printed gridlines. A name this format does not take
    // (one with any of []:*?/\ or starting or ending with an apostrophe) is refused.
    int xlsAddSheet(std::string name, xlsSheetStruct sheet);
    int xlsAddSheet(std::string name) { return xlsAddSheet(name, DefaultSheet); }
    // Width in points, as for xlsExcel.
    int xlsColumn(int32_t index, int32_t width, std::string styleId);
    int xlsNewLine(int32_t skip, int32_t height, std::string styleId);
    // The view of the open worksheet, as for xlsExcel: the first rows kept in view (0: none),
    // and a filter over the rectangle from (row1, col1) to (row2, col2), from 1. Both are given
    // to the worksheet when it ends, so they can be set at any point of it.
    int xlsFreezeRows(int32_t rows);
    int xlsAutoFilter(int32_t row1, int32_t col1, int32_t row2, int32_t col2);
    // The printed pages of the worksheets started after it, as for xlsExcel: rows titleRow1 to
    // titleRow2 (from 1; 0 and 0 for none) at the top of every page (the defined name
    // _xlnm.Print_Titles of the worksheet), and with oneWide one page wide, any number high.
    int xlsPrintLayout(int32_t titleRow1, int32_t titleRow2, bool oneWide);
    // Formulas and merged cells are not written in this format: a call with either is refused.
    int xlsWriteCell(const std::string& value, char type, const std::string& styleId,
                     const std::string& formula, int32_t skip, int32_t mergeAcross,
                     int32_t mergeDown);
    int xlsClose();

    const std::string& xlsGetLastError() const { return LastError; }
    // Cell texts cut to the 32,767 characters a cell holds, since construction.
    int64_t xlsGetCutValues() const { return CutValues; }

private:
    enum { StateStyles = 0, StateSheetStarted = 1, StateCellsWritten = 2 };

    // A cell format of the workbook's own, the xf after the default one.
    struct Formato {
        int64_t font = 0;
        int64_t numFmt = 0;
        std::string allineamento;  // "left", "center", "right" or empty
        bool aCapo = false;
    };
    struct Carattere {
        std::string nome;
        double dimensione = 11;
        bool grassetto = false, corsivo = false;
    };
    // What the workbook part says of a worksheet written.
    struct FoglioScritto {
        std::string nome;
        int32_t titoli[2] = {0, 0};  // print titles' rows
        int32_t filtro[4] = {0, 0, 0, 0};
    };

    std::string FileName;
    std::string Author;
    TemporaneoAccanto Temporaneo;  // the package, while it is not the output
    std::unique_ptr<ScrittorePacchetto> Package;
    std::unique_ptr<RigheCompresse> Rows;  // the open worksheet's rows, compressed
    bool SheetOpen = false;
    ScrittoreFoglio Cells;
    std::map<std::string, int64_t> Styles;  // by style ID: the cell format; "Default" is none
    std::vector<Formato> Formati;
    std::vector<Carattere> Caratteri;
    std::map<std::string, int64_t> CodiciFormato;  // the workbook's own number formats
    std::vector<FoglioScritto> Sheets;
    std::string LastError;
    int32_t State = StateStyles;
    int32_t SheetCount = 0;
    uint32_t CurrentRow = 0;     // counted from 0
    uint32_t CurrentColumn = 0;
    bool RowOpen = false;
    // A height or format xlsNewLine gave a row that has no cell yet.
    uint32_t PendingRow = UINT32_MAX;
    double PendingHeight = 0;
    int64_t PendingStyle = -1;
    uint32_t Extent[4] = {0, 0, 0, 0};  // first row, first column, last row, last column
    bool HasCells = false;
    int64_t CutValues = 0;
    std::string CellText;        // one text for every cell, reused
    AspettoFoglio Sheet;         // the open worksheet's head and tail
    std::map<int32_t, ColonnaFoglio> Columns;
    // The open worksheet's view, given to it when it ends.
    int32_t FrozenRows = 0;
    int32_t Filter[4] = {0, 0, 0, 0};  // row1, col1, row2, col2; row1 0: no filter
    // The printed pages of the worksheets to come (xlsPrintLayout).
    int32_t TitleRows[2] = {0, 0};
    bool OneWide = false;

    int __Rifiuta(const std::string& message, bool lineEnd = true);
    // The cell format of a style ID (-1 for none or "Default"); false when the ID is unknown.
    bool __Stile(const std::string& id, int64_t& format) const;
    void __Scarta();
    // The open worksheet's rows so far, to the rows' file.
    bool __Svuota();
    // Ends the open row, and writes a row that was given a height or format and no cell.
    void __FineRiga();
    // Ends the open worksheet and writes it into the package.
    bool __FineFoglio();
    bool __ScriveParti();
    std::string __Stili() const;
    std::string __Cartella() const;
};

// The text of a cell as this format holds it, in out (emptied first): see the comment at the
// top. True when the value was cut to the 32,767 characters a cell holds.
bool xlsxCellText(const std::string& value, std::string& out);
