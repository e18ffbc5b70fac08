// The export core: one road from a statement to a workbook, for the "Esporta" button
// (Esportazione.h) and for cartavo-export alike.
//
// The statement is executed on the connection and its rows are read in blocks; each worksheet
// starts with the title ("Esportazione di: " and the title text), a blank row and the column
// names in bold italic, and then holds one row per result row: integer-class columns as
// numbers, everything else as text, NULL as an empty text cell (typed, each value that a
// spreadsheet holds exactly becomes a number, a date or a time, in fitted columns under a
// frozen header with a filter). When a worksheet is full the export goes on in a new one named
// after the first with " (2)", " (3)" and so on. A limit ends the export early (the statement
// runs with it, so the rest is never fetched); a progress callback sees every row, and a
// request to stop ends the export at the next row. When the statement, a row or a value cannot
// be fetched, the driver's records go to the standard error stream (unless the caller
// reports them itself). The workbook appears whole or not at all (the writer's temporary file).
//
// A report is several such jobs, each a statement with its worksheet's name and title, run in
// turn on the one connection into the one workbook (EsportaFogli): the workbook is closed when
// every job has written its rows, and a job that fails leaves none.
#pragma once

#include "ScrittoreCartella.h"
#include "wxDb.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the progress callback sees after each row written.
struct AvanzamentoEsportazione {
    int64_t righe = 0;   // data rows written so far
    int32_t fogli = 0;   // worksheets started so far
    std::string foglio;  // the name of the worksheet being written
};

struct OpzioniEsportazione {
    std::string file;    // the workbook to write
    std::string titolo;  // follows "Esportazione di: " in row 1 and in the page header
    std::string foglio = "Query";
    // No title and no blank row: each worksheet starts with the column names in row 1 (typed,
    // the frozen rows and the filter follow).
    bool senzaTitolo = false;
    // The workbook's format; a source to build on is taken by the xml format alone.
    FormatoCartella formato = FormatoCartella::Xml;
    // A workbook to build the new one on (the writer's merge mode): its styles and worksheets
    // are kept, except the worksheets of the names this export writes (the first and its
    // continuations). Empty: a new workbook.
    std::string sorgente;
    // Built on a workbook of the xml format: each worksheet of ours that replaces one of it
    // takes that one's place (the others, after it), rather than all of ours following its own.
    bool mantienePostoFogli = false;
    int64_t massimoRighe = 0;  // 0: no limit
    // Typed cells (Tipizzazione.h): each value becomes a Number or a DateTime by its column's
    // SQL type where the spreadsheet then holds exactly the database's value, and stays text
    // otherwise. The first kRigheMisurate rows are held back to measure the columns' widths;
    // every worksheet gets those widths, the rows above its column names frozen and a filter
    // over the column names and its rows. The Numbers of a column with decimals show them
    // (DecimaliDellaColonna); printed, the column names head every page, one page wide, in
    // landscape when the columns are wider than a portrait page (PaginaOrizzontale).
    bool tipizzate = false;
    // The rows one worksheet holds, its title, blank and column-name rows included: at least 4.
    int64_t righePerFoglio = 65536;
    // The rows one fetch brings. A fetch that fails gives none of its rows, so after a failed
    // fetch the rows of the blocks before it are written: one row to a block keeps every row
    // read before the failure. Drivers that cannot read long values again within a block read
    // one row at a time whatever is asked (LetturaABlocchi, whose kRighePerBlocco this is).
    uint64_t righePerBlocco = 200;
    // Whether the rows are fetched on a thread of their own, ahead of their writing
    // (LetturaAnticipata), so that the two overlap; the callbacks below are called on the
    // calling thread either way.
    bool letturaAnticipata = false;
    // After a failed fetch: true closes the workbook with the rows read before it; false leaves
    // no workbook.
    bool chiudeDopoErroreLettura = true;
    // Whether the driver's records of a failed statement or fetch go to the standard error
    // stream; either way they are in the outcome.
    bool scriveDiagnostica = true;
    // Called when the limit has been reached, before the workbook is closed.
    std::function<void()> avvisoLimite;
    // Called after every row written.
    std::function<void(const AvanzamentoEsportazione&)> avanzamento;
    // Asked before the statement runs, before every row and before the workbook is closed:
    // true stops the export there, and no workbook is left. A refreshed .xlsx workbook asks it
    // also while it writes its package, until the package takes the file's name.
    std::function<bool()> interrotta;
    // Called when the last statement's rows have all been read, before the workbook is closed:
    // the connection is no longer in use.
    std::function<void()> letturaFinita;
};

// The Excel 2003 worksheet: 65536 rows.
constexpr int64_t kRighePerFoglioExcel = 65536;
// The title, the blank row and the column names.
constexpr int64_t kRigheIntestazioneFoglio = 3;

struct RisultatoEsportazione {
    enum Stato {
        QueryFallita,      // the statement failed or gave no result set: no file touched
        Completata,        // every row fetched, up to the limit, is in a closed workbook
        LetturaFallita,    // a row or one of its values could not be fetched before the end of
                           // the data: the workbook, when it is closed, holds the rows before it
        ScritturaFallita,  // the workbook could not be created or written: it is not there,
                           // and a file that was under its name stays as it was
        Interrotta,        // stopped on request: no workbook
    };
    Stato stato = QueryFallita;
    int64_t righe = 0;             // data rows written (title and column names not counted);
                                   // after a failed write, those whose bytes reached the file
    int32_t fogli = 0;             // worksheets written
    bool limiteRaggiunto = false;  // the export stopped at massimoRighe rows
    bool righeOltreLimite = false; // and the result had a row after them, left out
    int64_t valoriTroncati = 0;    // values that reached the file cut
    std::size_t byteTroncati = 0;  // the most bytes a cut value kept in the file
    std::string file;              // the workbook's file name
    std::string erroreScrittura;   // the writer's pending error, when it had one
    bool interrottaInChiusura = false;  // stopped while the workbook was being written whole
    std::string foglioFallito;     // unless completed: the name of the job whose statement,
                                   // fetch or write failed, or that was stopped
    std::vector<wxDbDiagnostic> diagnostica;  // the driver's records of a failed statement
                                              // or fetch, as written to standard error
};

// The name of worksheet number (from 1) of an export whose first worksheet is named foglio:
// foglio itself, then foglio + " (2)" and so on, the name cut between characters so that the
// whole stays within the 31 bytes of a worksheet name.
std::string NomeFoglio(const std::string& foglio, int32_t numero);

// Whether a worksheet of that name is one that an export whose first worksheet is foglio
// writes: foglio itself or one of its continuations.
bool FoglioDellEsportazione(const std::string& nome, const std::string& foglio);

// One worksheet of a report: the statement, the name of its first worksheet and its title.
struct LavoroFoglio {
    std::string sql;
    std::string foglio;
    std::string titolo;
    // The values of the statement's "?" parameters, in order, bound as character data; none:
    // the statement is executed as it stands.
    std::vector<std::string> parametri;
};

// Executes the jobs' statements on db in turn and writes their results, each into worksheets of
// its own, into one workbook as the options say (their foglio and titolo aside); massimoRighe
// holds for each job. The workbook is written only when every job ended well (or, with
// chiudeDopoErroreLettura, when a fetch failed); the outcome counts the rows and worksheets of
// them all. colonne receives the last executed statement's column descriptions.
RisultatoEsportazione EsportaFogli(wxDb& db, const std::vector<LavoroFoglio>& lavori,
                                   const OpzioniEsportazione& opzioni,
                                   std::unique_ptr<wxDbColInf[]>& colonne);

// Executes sql on db and writes its result as the options say. colonne receives the result's
// column descriptions.
RisultatoEsportazione EsportaRisultato(wxDb& db, const std::string& sql,
                                       const OpzioniEsportazione& opzioni,
                                       std::unique_ptr<wxDbColInf[]>& colonne);
