#include "Cartavo.h"
#include "GeneraSelect.h"
#include "SharedValues.h"
#include "TestoDb.h"

void MyFrame::GenSelect(wxCommandEvent&)
{
    if (!db) return;

    // The name keeps the catalogue's own bytes, whatever the list shows.
    const int scelta = list_box_tabelle->GetSelection();
    NomeTabella = scelta == wxNOT_FOUND ? std::string() : NomeDellaVoce(*list_box_tabelle, scelta);

    SQL = GeneraSelect(*db, NomeTabella, pDbColInf);
    db->RollbackTrans();

    text_ctrl_select->SetValue(TestoDaDb(SQL));
}
