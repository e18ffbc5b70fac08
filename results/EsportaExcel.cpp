#include "Cartavo.h"

void MyFrame::EsportaExcel(wxCommandEvent&)
{
}
