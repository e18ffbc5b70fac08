/*
 * Exports the query typed in the text control, ends the transaction, then reports any cut values
 * and the outcome in message boxes.
 */
#include "Cartavo.h"
#include "Esportazione.h"
#include "SharedValues.h"
#include "TestoDb.h"

void MyFrame::EsportaExcel(wxCommandEvent&)
{
    SQL = TestoPerDb(text_ctrl_select->GetValue(), SQL);
    // Returning here keeps the dereferences of db below from meeting a null pointer.
    if (!db || SQL.empty() || NomeTabella.empty()) return;

    const EsitoEsportazione esito = EsportaQuery(*db, SQL, NomeTabella, pDbColInf, [] {
        wxMessageBox(wxString::FromAscii(kAvvisoMassimoRighe), wxString::FromAscii(kTitoloAvviso));
    });
    // The workbook is closed: the connection holds nothing while the user reads the messages.
    db->RollbackTrans();

    const std::string troncati = AvvisoValoriTroncati(esito);
    // An empty text means no warning, so only the closing message appears.
    if (!troncati.empty())
        wxMessageBox(wxString::FromAscii(troncati.c_str()), wxString::FromAscii(kTitoloAvviso));
    wxMessageBox(TestoDaDb(MessaggioEsportazione(esito)));
}
