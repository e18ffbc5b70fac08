// The export's road from statement to file: execute the statement, write the workbook
// <table>.xml in the current directory (title, column names in bold italic, one row per result
// row, at most 20000 rows), count the rows and tell how it ended. No window is involved: the
// "Esporta" button's handler reads the SQL box, calls EsportaQuery and shows the messages.
#pragma once

#include "wxDb.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// At most this many result rows reach the workbook; the rest is never fetched.
constexpr int32_t kMassimoRigheEsportate = 20000;
// Buffer of one fetched value: at most 3999 characters and the terminator.
constexpr SQLLEN kLunghezzaValoreEsportato = 4000;

// The notice shown when the limit is reached, before the final message.
extern const char* const kAvvisoMassimoRighe;  // "E' stato raggiunto il massimo di 20000 ..."
extern const char* const kTitoloAvviso;        // "Avviso": the caption of the notices
// The message of a statement that failed or gave no result set.
extern const char* const kErroreQuery;         // "Errore nella Query "

struct EsitoEsportazione {
    enum Stato {
        QueryFallita,     // the statement failed or gave no result set: no file touched
        Completata,       // every row fetched, up to the limit, is in a closed workbook
        LetturaFallita,   // a row or one of its values could not be fetched before the end of
                          // the data: the workbook is closed and holds the rows before it
        ScritturaFallita  // the workbook could not be created or written: it is not there,
                          // and a file that was under its name stays as it was
    };
    Stato stato = QueryFallita;
    int32_t righe = 0;             // data rows written (title and column names not counted);
                                   // after a failed write, those whose bytes reached the file
    bool limiteRaggiunto = false;  // the loop stopped at kMassimoRigheEsportate rows
    int32_t valoriTroncati = 0;    // values that reached the file cut
    std::size_t byteTroncati = 0;  // the most bytes a cut value kept in the file
    std::string file;              // the workbook's file name
    std::string erroreScrittura;   // the writer's pending error, when it had one
};

// The workbook's file name: the table name with ".xml". Path separators and NUL become "_",
// and a name "." or ".." becomes "_" or "__", so that the file is always created in the current
// directory; any other name stays as it is.
std::string NomeFileEsportazione(const std::string& nomeTabella);

// The page header: "Esportazione di: " and the table name, XML-escaped for the attribute that
// holds it and cut to the 127 bytes of the header field without splitting a UTF-8 character or
// an entity.
std::string IntestazioneEsportazione(const std::string& nomeTabella);

// Executes sql on db and writes its result to NomeFileEsportazione(nomeTabella). colonne
// receives the result's column descriptions (the shared pDbColInf). avvisoLimite, when set, is
// called when the 20000th row has been written, before the workbook is closed. The statement
// is executed with a limit of 20000 rows, lifted afterwards, so that a driver that builds the
// whole result at execution builds no more than will be written. NULL becomes an empty String
// cell whatever the column's class. When the statement, a row or a value cannot be fetched,
// the driver's records go to the standard error stream (ScriveDiagnostica).
EsitoEsportazione EsportaQuery(wxDb& db, const std::string& sql, const std::string& nomeTabella,
                               std::unique_ptr<wxDbColInf[]>& colonne,
                               const std::function<void()>& avvisoLimite = {});

// The notice for the values that reached the file cut ("Sono stati troncati a N byte M valori
// troppo lunghi"); empty when none was.
std::string AvvisoValoriTroncati(const EsitoEsportazione& esito);

// The final message for an export that executed its statement: "Sono state esportate in formato
// Excel N righe" when it succeeded, otherwise the text that says what failed and how many rows
// were written. Bytes as the table name has them.
std::string MessaggioEsportazione(const EsitoEsportazione& esito);
