// What the export asks of a workbook writer, whatever the file's format: the road writes its
// worksheets, rows and cells through this interface and does not know which format it writes.
#pragma once

#include "xlsExcel.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

enum class FormatoCartella {
    Xml,   // Excel 2003 XML Spreadsheet, through xlsExcel
    Xlsx,  // Office Open XML, through xlsxExcel
};

struct ValoreNelFoglio {
    std::size_t byte;  // bytes the cell holds
    bool intero;       // the whole value is there
};

class ScrittoreCartella {
public:
    virtual ~ScrittoreCartella() = default;

    // The writer's default records, to be copied and changed.
    virtual const xlsSheetStruct& FoglioPredefinito() const = 0;
    virtual const xlsStyleStruct& StilePredefinito() const = 0;

    // The operations of xlsExcel of the same names, with its results (-1 success, 0 refusal).
    virtual int xlsAddStyle(const xlsStyleStruct& stile, const std::string& id) = 0;
    virtual int xlsAddSheet(const std::string& nome, const xlsSheetStruct& foglio) = 0;
    virtual int xlsWriteCell(const std::string& valore, char tipo, const std::string& stile) = 0;
    virtual int xlsNewLine(int32_t salto) = 0;
    // A cell of no style from the length bytes at testo, as xlsWriteCell writes the same text:
    // the xml format writes them where they are, the others take them as a text.
    virtual int ScriveValore(const char* testo, std::size_t lunghezza, char tipo) = 0;
    // The view and the columns of the open worksheet. A column's width (in points, no style)
    // goes after xlsAddSheet and before the worksheet's first cell; the frozen rows and the
    // filter go anywhere before the next worksheet or the close.
    virtual int xlsColumn(int32_t indice, int32_t larghezza) = 0;
    virtual int xlsFreezeRows(int32_t righe) = 0;
    // The columns of the worksheets to come, before the first of them: the xml format declares
    // them (at least 256); the .xlsx format holds 16,384 whatever is said.
    virtual int xlsColumnCount(int32_t colonne) = 0;
    virtual int xlsAutoFilter(int32_t riga1, int32_t colonna1, int32_t riga2,
                              int32_t colonna2) = 0;
    // The printed pages of the worksheets to come, before the first of them: rows titleRow1 to
    // titleRow2 (0 and 0: none) at the top of every page, and with oneWide one page wide, any
    // number high. A refreshed .xlsx workbook keeps the page setup its worksheets have.
    virtual int xlsPrintLayout(int32_t titleRow1, int32_t titleRow2, bool oneWide) = 0;
    virtual int xlsClose() = 0;
    virtual const std::string& xlsGetLastError() const = 0;
    // Leaves a worksheet of the workbook built on out of the new one (before the first
    // worksheet). Only a writer made with a source has any.
    virtual void xlsSheetDelete(const std::string& nome) = 0;
    // The new worksheets that replace worksheets of the workbook built on take their places
    // (before the first worksheet; the writer's xlsKeepSheetPlaces). The merge without it, as
    // other callers have it, puts every new worksheet after the workbook's own.
    virtual void MantienePostoFogli() {}
    // What of a value (as it is given to xlsWriteCell) a cell of this format holds.
    virtual ValoreNelFoglio NelFoglio(const std::string& valore) const = 0;
    virtual ValoreNelFoglio NelFoglio(const char* testo, std::size_t lunghezza) const = 0;
    // Bytes of the document produced so far, and how many of them have reached the file: a
    // caller that notes the first after each of its rows learns, after a failed write, which
    // rows the file holds.
    virtual std::uint64_t ByteDocumento() const = 0;
    virtual std::uint64_t ByteNelFile() const = 0;
    // Whether the file holds nothing of the document until a successful close, and then all of
    // it (a package, whose directory comes last): the rows need no noting one by one.
    virtual bool TuttoAllaChiusura() const = 0;
};

// A writer of the format for file, built on sorgente (an existing workbook) when it is not
// empty: the xml format merges its worksheets into a new workbook; the .xlsx format refreshes
// it in place, its worksheets' cells replaced, with the column names in row rigaNomiColonne.
// A refresh asks fermo (when given) while it writes its package at the close: true stops it
// there, and the close fails with nothing written.
std::unique_ptr<ScrittoreCartella> CreaScrittore(FormatoCartella formato, const std::string& file,
                                                 const std::string& sorgente,
                                                 int32_t rigaNomiColonne = 1,
                                                 std::function<bool()> fermo = nullptr);
