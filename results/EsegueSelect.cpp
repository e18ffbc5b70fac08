#include "Cartavo.h"
#include "MyQuery.h"
#include "SharedValues.h"
#include "TestoDb.h"

void MyFrame::EsegueSelect(wxCommandEvent&)
{
    SQL = TestoPerDb(text_ctrl_select->GetValue(), SQL);
    if (!db || SQL.empty()) return;

    // Built hidden and filled first, so that the messages of the filling come before it shows.
    MyQuery* anteprima = new MyQuery(nullptr, 1, wxT("Risultato della Query"));
    anteprima->RiempieGrid(TestoDaDb(NomeTabella));
    anteprima->Show();
}
