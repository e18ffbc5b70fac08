// The program's icon for its windows, built into the program from the PNGs that are also
// installed into the icon theme, so that task bars and window managers show it however the
// program was started.
#pragma once

#include <wx/iconbndl.h>

// The icon in 48 and 128 pixels.
wxIconBundle IconeCartavo();
