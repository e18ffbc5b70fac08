#include "Cartavo.h"
#include "Esportazione.h"
#include "SharedValues.h"
#include "TestoDb.h"

void MyFrame::EsportaExcel(wxCommandEvent&)
{
    SQL = TestoPerDb(text_ctrl_select->GetValue());
    if (!db || SQL.empty() || NomeTabella.empty()) return;

    const EsitoEsportazione esito = EsportaQuery(*db, SQL, NomeTabella, pDbColInf, [] {
        wxMessageBox(wxString::FromAscii(kAvvisoMassimoRighe), wxString::FromAscii(kTitoloAvviso));
    });
    wxMessageBox(TestoDaDb(MessaggioEsportazione(esito)));
}
