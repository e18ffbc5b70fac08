#include "Cartavo.h"

void MyFrame::Connette(wxCommandEvent&)
{
}
