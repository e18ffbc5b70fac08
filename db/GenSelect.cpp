#include "Cartavo.h"
#include "SharedValues.h"
#include "TestoDb.h"

void MyFrame::GenSelect(wxCommandEvent&)
{
    if (!db) return;

    const int scelta = list_box_tabelle->GetSelection();
    NomeTabella = scelta == wxNOT_FOUND ? std::string()
                                        : TestoPerDb(list_box_tabelle->GetString(scelta));

    SQL = "SELECT ";
    SQLUSMALLINT numeroColonne = 0;
    pDbColInf = db->GetColumns(NomeTabella, &numeroColonne, nullptr);
    // Six names to a line: every line of the list but the last ends with ", ".
    for (SQLUSMALLINT i = 0; i < numeroColonne; ++i) {
        if (i > 0) {
            SQL += ", ";
            if (i % 6 == 0) SQL += "\n";
        }
        SQL += pDbColInf[i].colName;
    }
    SQL += "\nFROM ";
    SQL += NomeTabella;

    text_ctrl_select->SetValue(TestoDaDb(SQL));
}
