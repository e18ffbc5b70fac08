#include "Cartavo.h"

void MyFrame::GenSelect(wxCommandEvent&)
{
}
