// File names with the date in them: "vendite-%Y-%m-%d.xlsx" becomes "vendite-2026-12-17.xlsx".
#pragma once

#include <ctime>
#include <string>

// Expands in modello the conversions %Y (year, four digits or more), %m, %d, %H, %M, %S (two
// digits each) and %% (one '%') for the time quando. False with a one-line reason (Italian) when
// modello holds another conversion or ends with a lone '%': a name must not depend on the
// locale, nor hold a character (a '/' of %D, a blank of %c) its author did not write.
bool EspandeNomeDatato(const std::string& modello, const std::tm& quando, std::string& nome,
                       std::string& motivo);
