#include "Cartavo.h"
#include "SharedValues.h"
#include "TestoDb.h"

#include <cstring>

void MyFrame::Connette(wxCommandEvent&)
{
    DSN = TestoPerDb(text_ctrl_dsn->GetValue());
    UserName = TestoPerDb(text_ctrl_username->GetValue());
    Password = TestoPerDb(text_ctrl_password->GetValue());
    if (DSN.empty()) {
        wxMessageBox(wxT("Nome Database mancante "));
        return;
    }

    DbConnectInf = std::make_unique<wxDbConnectInf>(nullptr, DSN, UserName, Password, "", "", "");
    db = wxDbGetConnection(DbConnectInf.get(), true);
    if (!db) {
        ScriveDiagnostica(DbConnectInf->GetDiagnostics());
        wxMessageBox(wxT("Errore in apertura database '") + text_ctrl_dsn->GetValue() + wxT("'"));
        return;
    }

    dbInf = db->GetCatalog(nullptr);
    if (!dbInf) ScriveDiagnostica(db->GetDiagnostics());
    db->RollbackTrans();
    nTables = dbInf ? dbInf->numTables : 0;
    pTableInf = dbInf ? dbInf->pTableInf : nullptr;

    list_box_tabelle->Clear();
    text_ctrl_select->Clear();
    SQL.clear();
    NomeTabella.clear();
    if (!dbInf) {
        // Logged in, but the data source did not list its tables: an empty list alone would
        // read as a database without tables.
        wxMessageBox(wxT("Errore nella lettura dell'elenco delle tabelle"));
        return;
    }

    // Each item keeps the name's own bytes: the list shows them as text, which need not come
    // back to the same bytes.
    for (int32_t i = 0; i < nTables; ++i) {
        if (std::strcmp(pTableInf[i].tableType, "TABLE") == 0)
            list_box_tabelle->Append(TestoDaDb(pTableInf[i].tableName),
                                     new NomeDaDb(pTableInf[i].tableName));
    }
}
