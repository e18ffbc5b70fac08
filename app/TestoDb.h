// Texts cross into the database layer as UTF-8 bytes; bytes from the database become window
// text as UTF-8 when they are UTF-8, and as ISO 8859-1 otherwise, so that nothing is garbled.
#pragma once

#include <wx/clntdata.h>
#include <wx/ctrlsub.h>
#include <wx/string.h>

#include <string>

std::string TestoPerDb(const wxString& text);
wxString TestoDaDb(const std::string& bytes);

// The text as the bytes of a data source whose earlier bytes were modello: ISO 8859-1 when
// TestoDaDb shows modello as ISO 8859-1 (it is not UTF-8) and every character of the text has
// a byte there, so that what came from the data source goes back to it as it came; UTF-8
// otherwise.
std::string TestoPerDb(const wxString& text, const std::string& modello);

// The bytes of a name taken from the catalogue, kept with its item in a list.
class NomeDaDb : public wxClientData {
public:
    explicit NomeDaDb(std::string bytes) : Bytes(std::move(bytes)) {}
    const std::string& GetBytes() const { return Bytes; }

private:
    std::string Bytes;
};

// The name of a list's item: the bytes kept with it, or its text as UTF-8 when it has none.
std::string NomeDellaVoce(const wxItemContainer& elenco, unsigned int voce);
