// The program's entry: the toolkit's own, which checks the build options, creates CartavoApp
// and runs it.
#include "CartavoApp.h"

wxIMPLEMENT_APP(CartavoApp);
