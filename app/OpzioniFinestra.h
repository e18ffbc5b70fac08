// The window program's own options, answered before the toolkit starts (which needs a display):
// --help and --version. The window takes no other argument.
#pragma once

#include <ostream>
#include <string>
#include <vector>

// The usage text of the window program, ending with a line end.
const char* UsoFinestra();

// When the arguments after the program name ask for the usage or the version, writes it to out
// and gives true: the program then ends with status 0 without opening a window. False
// otherwise, with nothing written.
bool RispondeOpzioni(const std::vector<std::string>& argomenti, std::ostream& out);
