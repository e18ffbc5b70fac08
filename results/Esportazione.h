// The "Esporta" button's export: the export core (EsportaRisultato.h) with the button's options,
// the workbook <table>.xml in the current directory (title, column names in bold italic, one row
// per result row, at most 20000 rows), and the messages that tell how it ended. No window is
// involved: the button's handler reads the SQL box, calls EsportaQuery and shows the messages.
#pragma once

#include "EsportaRisultato.h"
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
// What the title row and the page header say before the table name.
extern const char* const kTitoloEsportazione;  // "Esportazione di: "

// The button's export is the export core's with the button's options: its outcome is the core's.
using EsitoEsportazione = RisultatoEsportazione;

// The workbook's file name: the table name with ".xml". Path separators and NUL become "_",
// and a name "." or ".." becomes "_" or "__", so that the file is always created in the current
// directory; any other name stays as it is.
std::string NomeFileEsportazione(const std::string& nomeTabella);

// The page header: "Esportazione di: " and the table name, XML-escaped for the attribute that
// holds it and cut to the 127 bytes of the header field without splitting a UTF-8 character or
// an entity.
std::string IntestazioneEsportazione(const std::string& nomeTabella);

// The button's options for the table: the file NomeFileEsportazione(nomeTabella), the title
// nomeTabella, at most 20000 rows, one worksheet "Query", one row a fetch (so that a failed
// fetch leaves every row read before it in the workbook, which is closed).
OpzioniEsportazione OpzioniPulsante(const std::string& nomeTabella);

// Executes sql on db and writes its result to NomeFileEsportazione(nomeTabella), through the
// export core with the button's options. colonne receives the result's column descriptions (the
// shared pDbColInf). avvisoLimite, when set, is called when the 20000th row has been written,
// before the workbook is closed.
EsitoEsportazione EsportaQuery(wxDb& db, const std::string& sql, const std::string& nomeTabella,
                               std::unique_ptr<wxDbColInf[]>& colonne,
                               const std::function<void()>& avvisoLimite = {});

// The notice for the values that reached the file cut ("Sono stati troncati a N byte M valori
// troppo lunghi", for one "E' stato troncato a N byte 1 valore troppo lungo"); empty when none
// was.
std::string AvvisoValoriTroncati(const EsitoEsportazione& esito);

// The final message for an export that executed its statement: "Sono state esportate in formato
// Excel N righe" when it succeeded, otherwise the text that says what failed and how many rows
// were written. Bytes as the table name has them.
std::string MessaggioEsportazione(const EsitoEsportazione& esito);
