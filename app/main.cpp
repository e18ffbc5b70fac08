// The program's entry: --help and --version are answered at once, without a display; anything
// else goes to the toolkit's own entry, which checks the build options, creates CartavoApp and
// runs it.
#include "CartavoApp.h"
#include "OpzioniFinestra.h"

#include <iostream>
#include <string>
#include <vector>

wxIMPLEMENT_APP_NO_MAIN(CartavoApp);

int main(int argc, char** argv) {
    if (RispondeOpzioni(std::vector<std::string>(argv + 1, argv + argc), std::cout)) return 0;
    return wxEntry(argc, argv);
}
