#include "Cartavo.h"

void MyFrame::EsegueSelect(wxCommandEvent&)
{
}
