// Typed workbooks: which cell a value becomes when the export types its cells (cartavo-export
// --typed), the styles of dates and times, and the widths of the columns.
//
// A value becomes a Number, or a DateTime, only where the spreadsheet then holds exactly what
// the database gave; everything else stays a String with the value's text unchanged:
// - a value of a numeric column (exact or approximate numeric, bigint, bit) is a Number when
//   its text is a plain decimal (optional minus sign, digits, optional fraction, optional
//   exponent) of at most 15 significant digits, between 1E-307 and 1E+308 in size, or zero;
//   the Number's data is the value's own text;
// - a DATE "YYYY-MM-DD", a TIMESTAMP "YYYY-MM-DD HH:MM:SS[.fff]" and a TIME "HH:MM:SS" from
//   1900-01-01 on are DateTime cells with a date, date-time or time style; the digits are the
//   database's, with no time zone arithmetic;
// - text stays text, and NULL is an empty String cell.
#pragma once

#include "xlsExcel.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What a column's values may become, by the SQL type the driver reports for it.
enum class GenereColonna {
    Testo,    // always String
    Numero,   // Number where the text is exact in a spreadsheet
    Data,     // DATE
    DataOra,  // TIMESTAMP
    Ora,      // TIME
};

GenereColonna GenereDelTipoSql(int tipoSql);
// The same, with the data source's name of the column's type: a DECIMAL or NUMERIC column that
// the driver reports as character data (SQLite's) is numeric all the same; its values are still
// checked one by one.
GenereColonna GenereDellaColonna(int tipoSql, const char* nomeTipo);

// What the driver reports of a result column, as far as its decimals go.
struct DescrizioneColonna {
    int tipoSql = 0;              // the SQL type
    const char* nomeTipo = "";    // SQL_DESC_TYPE_NAME
    int64_t scala = 0;            // SQL_DESC_SCALE
    int64_t precisione = 0;       // SQL_DESC_PRECISION
    int64_t dimensione = 0;       // the column size (SQL_DESC_LENGTH)
};

// The decimals that a column's Numbers are shown with: the scale of an exact numeric column
// (DECIMAL, NUMERIC). For one that the driver reports as character data (SQLite's DECIMAL), the
// s of a "(p,s)" in its type name; without one, a precision below the column's size, which is
// where SQLite's driver puts the s of a "decimal(p,s)" (it gives p as the size; a DECIMAL
// without a scale has a precision of 0 or equal to its size). 0 for every other column
// (integers, floating point, as the driver reports them: the reader's General format), for a
// scale of 0 and for one above kDecimaliMassimi, which no format of a double's 15 significant
// digits shows whole.
constexpr int kDecimaliMassimi = 15;
int DecimaliDellaColonna(const DescrizioneColonna& colonna);

// The style of the Numbers of a column of that many decimals (1 to kDecimaliMassimi): ID
// "decimaliN", right-aligned on its own white fill like the dates, with the format of that many
// decimals and a thousands separator ("#,##0.00" for 2).
std::string IdStileDecimali(int decimali);
std::string FormatoDecimali(int decimali);
xlsStyleStruct RecordStileDecimali(const xlsStyleStruct& predefinito, int decimali);

// Whether the text is an integer as an integer column gives it: an optional minus sign and
// digits. Only such a value of an integer-class column is a Number cell without --typed; any
// other (SQLite lets text into an INTEGER column) is a String cell.
bool TestoIntero(const char* testo, std::size_t lunghezza);

// The cell a value becomes.
struct CellaTipizzata {
    char tipo = 'S';         // the writer's type letter: 'N', 'D' or 'S'
    const char* stile = "";  // the style ID; empty for none
    std::string dati;        // the cell's data
};

// Fills cella with the cell that the value (its text, or NULL) of a column of that kind
// becomes. cella's text keeps its room from one value to the next.
void TipizzaValore(const char* testo, std::size_t lunghezza, bool nullo, GenereColonna genere,
                   CellaTipizzata& cella);

// The styles of the typed cells: a date, a date and time, a time, each with the reader's
// built-in format of that name.
struct StileTipizzato {
    const char* id;
    const char* formato;
    std::size_t caratteri;  // the most characters the reader shows for such a cell
};
extern const StileTipizzato kStileData;     // "data", "Short Date"
extern const StileTipizzato kStileDataOra;  // "dataora", "General Date"
extern const StileTipizzato kStileOra;      // "ora", "Long Time"
extern const StileTipizzato* const kStiliTipizzati[3];

// The style record of one of them, made from the writer's default record: right-aligned like
// numbers, on a white fill of its own. (LibreOffice gives a style without a fill the fill of the
// style before it: after the column names' style of an earlier workbook, a solid one of no
// colour, the dates would be black on black.)
xlsStyleStruct RecordStileTipizzato(const xlsStyleStruct& predefinito,
                                    const StileTipizzato& stile);

// The width of a portrait page that the printed columns may take, in points: A4 (8.27 in)
// less the margins of an exported worksheet (1 in each side), the narrower of the usual papers.
// A typed worksheet whose columns are wider prints in landscape.
constexpr int32_t kLarghezzaPaginaVerticale = 451;
bool PaginaOrizzontale(const std::vector<int32_t>& larghezze);

// Column widths in the writer's units (points), from the column's name and the cells of the
// first rows: wide enough for the longest of them as the reader shows it, the name with the
// filter's button beside it, within kLarghezzaMinima and kLarghezzaMassima.
constexpr int32_t kLarghezzaMinima = 36;
constexpr int32_t kLarghezzaMassima = 300;
// Rows that the widths are measured on: the export holds them back before writing them.
constexpr int64_t kRigheMisurate = 1000;

class MisuraColonne {
public:
    explicit MisuraColonne(const std::vector<std::string>& nomi);
    // A cell of column c (from 0), as TipizzaValore made it; a Number of a column of decimals
    // (DecimaliDellaColonna) as its format shows it.
    void Misura(std::size_t colonna, const CellaTipizzata& cella, int decimali = 0);
    // The widths, one per column.
    std::vector<int32_t> Larghezze() const;

private:
    std::vector<std::size_t> Nomi;    // characters of each column name
    std::vector<std::size_t> Valori;  // characters of each column's longest cell as shown
};

// Characters of a text as the writer converts it: a well-formed UTF-8 sequence is one, any
// other byte is one.
std::size_t CaratteriDelTesto(const char* testo, std::size_t lunghezza);

// Characters of a Number's text (a plain decimal) as a format of that many decimals (0: the
// text as it is) with a thousands separator shows it: "-2500.5" with 2 is "-2,500.50".
std::size_t CaratteriConDecimali(const std::string& numero, int decimali);
