// Texts cross into the database layer as UTF-8 bytes; bytes from the database become window
// text as UTF-8 when they are UTF-8, and as ISO 8859-1 otherwise, so that nothing is garbled.
#pragma once

#include <wx/string.h>

#include <string>

std::string TestoPerDb(const wxString& text);
wxString TestoDaDb(const std::string& bytes);
