// xlsxExcel: a writer of Office Open XML workbooks (.xlsx) with the operations of the
// SpreadsheetML writer xlsExcel that an export uses, over libxlsxwriter in its constant-memory
// mode: a row is handed to the library's own temporary file once the next one starts, so memory
// stays flat whatever the size of the workbook.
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
// already under its name stays as it was until then.
#pragma once

#include "xlsExcel.h"

#include <cstdint>
#include <map>
#include <string>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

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

    std::string FileName;
    std::string TempName;  // the file the library writes, while it exists
    int TempLock = -1;     // open on it, for the lock that marks it as being written
    lxw_workbook* Workbook = nullptr;
    lxw_worksheet* Sheet = nullptr;
    std::map<std::string, lxw_format*> Styles;  // by style ID; "Default" is no format
    std::string LastError;
    int32_t State = StateStyles;
    int32_t SheetCount = 0;
    uint32_t CurrentRow = 0;     // counted from 0, as the library counts
    uint32_t CurrentColumn = 0;
    int64_t CutValues = 0;
    std::string CellText;        // one text for every cell, reused
    // The open worksheet's view, given to it when it ends.
    int32_t FrozenRows = 0;
    int32_t Filter[4] = {0, 0, 0, 0};  // row1, col1, row2, col2; row1 0: no filter
    // The printed pages of the worksheets to come (xlsPrintLayout).
    int32_t TitleRows[2] = {0, 0};
    bool OneWide = false;

    int __Rifiuta(const std::string& message, bool lineEnd = true);
    // The format of a style ID (nullptr for none or "Default"); false when the ID is unknown.
    bool __Stile(const std::string& id, lxw_format*& format) const;
    // Refuses with the library's reason; always 0.
    int __RifiutaLibreria(const std::string& what, int error);
    void __Scarta();
    // Gives the open worksheet its view.
    void __FineFoglio();
};

// The text of a cell as this format holds it, in out (emptied first): see the comment at the
// top. True when the value was cut to the 32,767 characters a cell holds.
bool xlsxCellText(const std::string& value, std::string& out);
