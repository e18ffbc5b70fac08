// The worksheet writer of this format, shared by a new workbook and a refresh: what a value is
// written as, the rows and cells of sheetData, and the head and tail around them for a worksheet
// written whole (its view, columns, filter and printed pages).
//
// Cells are appended to Testo, which the owner takes away in blocks (Pieno tells when one is
// due): no cell allocates once the columns' letters are made. Text goes in the cell itself
// (inline, t="inlineStr"): a worksheet is written as its rows arrive, so a shared strings part,
// which must list every distinct text before a reader meets the first of them, would keep all of
// them in memory until the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What a value of the SpreadsheetML writer's types is written as: a Number cell whose text is a
// plain decimal number is a number, a DateTime cell whose text is YYYY-MM-DDTHH:MM:SS[.fff] a
// date (the reader's serial number), empty text no value; anything else its text, so that no
// value is lost.
struct ValoreCella {
    enum Genere { Vuoto, Numero, Data, Testo };
    Genere genere = Vuoto;
    double numero = 0;  // a number's value, a date's serial in the 1900 date system
};
ValoreCella LeggeValore(const std::string& testo, char tipo);

// Text escaped for an element's content: & < >, and a carriage return as the reader's
// "_x000D_" (an XML reader would take it for a line feed).
void AppendTestoXml(std::string& out, const std::string& testo);
// Text escaped for an attribute's value: & < > ".
void AppendAttributoXml(std::string& out, const std::string& testo);
// The shortest text that reads back as the same number.
void AppendNumero(std::string& out, double numero);
void AppendIntero(std::string& out, int64_t numero);

class ScrittoreFoglio {
public:
    // prefisso: the namespace prefix the worksheet's elements take ("x:"), empty for none.
    explicit ScrittoreFoglio(std::string prefisso = std::string());
    // Into uscita, a text the owner shares with what it writes around the cells.
    ScrittoreFoglio(std::string& uscita, std::string prefisso);
    ScrittoreFoglio(const ScrittoreFoglio&) = delete;
    ScrittoreFoglio& operator=(const ScrittoreFoglio&) = delete;

private:
    std::string Proprio;

public:
    // The XML written and not yet taken.
    std::string& Testo;
    // Whether Testo is worth taking away (64 KiB).
    bool Pieno() const { return Testo.size() >= 65536; }

    // <row r="riga">; with altezza (points, > 0) the row's height, with stile (>= 0) its
    // format.
    void ApreRiga(int64_t riga, double altezza = 0, int64_t stile = -1);
    void ChiudeRiga();
    // A row with no cells of its own, for its height or format.
    void RigaVuota(int64_t riga, double altezza, int64_t stile);

    // A cell of the open row; stile < 0 writes no format. testo is the cell's text as this
    // format holds it (xlsxCellText).
    void CellaNumero(int64_t riga, int64_t colonna, int64_t stile, double numero);
    void CellaTesto(int64_t riga, int64_t colonna, int64_t stile, const std::string& testo);
    void CellaVuota(int64_t riga, int64_t colonna, int64_t stile);

    const std::string& Prefisso() const { return X; }

private:
    std::string X;
    std::vector<std::string> Lettere;  // of the columns met so far, from A

    void __ApreCella(int64_t riga, int64_t colonna, int64_t stile);
};

// A column's width in the reader's unit (the width of a digit of the default font, 7 pixels
// of 96 to the inch, with 5 pixels of padding), from a width in points, stored as the reader
// stores it: in 256ths of a digit.
double LarghezzaColonna(double punti);

// What surrounds the cells of a worksheet written whole.
struct ColonnaFoglio {
    int32_t indice = 0;  // from 1
    double larghezza = 0;  // in the reader's unit (LarghezzaColonna)
    int64_t stile = -1;
};
struct PaginaFoglio {
    // Margins in inches.
    double sinistro = 0.7, destro = 0.7, alto = 0.75, basso = 0.75, intestazione = 0.3,
           piede = 0.3;
    char orientamento = 0;  // 'L', 'P', or 0 for the reader's default
    bool griglia = false;   // gridlines printed
    bool unaPagina = false;  // one page wide, as many high as the rows take
    std::string testoIntestazione, testoPiede;  // the reader's header codes; empty: none
};
struct AspettoFoglio {
    std::string dimensione;  // "A1:C9"; empty: none
    bool scelto = false;     // the worksheet shown when the workbook opens
    int32_t bloccate = 0;    // rows kept in view
    std::vector<ColonnaFoglio> colonne;  // in order
    int32_t filtro[4] = {0, 0, 0, 0};    // row1, col1, row2, col2 from 1; row1 0: none
    bool conPagina = false;  // with the printed pages' setup beyond the margins
    PaginaFoglio pagina;
};
// From the XML declaration to <sheetData>.
std::string TestaFoglio(const AspettoFoglio& foglio);
// From </sheetData> to the end.
std::string CodaFoglio(const AspettoFoglio& foglio);
