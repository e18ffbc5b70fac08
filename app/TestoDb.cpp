/*
 * Converts window text to database bytes and back. Both directions rest on one test: FromUTF8
 * gives an empty string for bytes that are not UTF-8, so an empty result from non-empty bytes
 * means ISO 8859-1.
 */
#include "TestoDb.h"

namespace {

bool MostratoComeLatin1(const std::string& bytes)
{
    // The single byte E8 is not UTF-8 and gives true; C3 A8 is, and gives false, as does an empty
    // string.
    return !bytes.empty() && wxString::FromUTF8(bytes.data(), bytes.size()).empty();
}

}  // namespace

std::string TestoPerDb(const wxString& text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

wxString TestoDaDb(const std::string& bytes)
{
    wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
    if (text.empty() && !bytes.empty())
        text = wxString(bytes.data(), wxConvISO8859_1, bytes.size());
    return text;
}

std::string TestoPerDb(const wxString& text, const std::string& modello)
{
    if (MostratoComeLatin1(modello)) {
        const wxScopedCharBuffer latin1 = text.mb_str(wxConvISO8859_1);
        // An empty buffer from a non-empty text means that some character has no ISO 8859-1 byte;
        // the text then goes out as UTF-8.
        if (latin1.length() > 0 || text.empty()) return std::string(latin1.data(), latin1.length());
    }
    return TestoPerDb(text);
}

std::string NomeDellaVoce(const wxItemContainer& elenco, unsigned int voce)
{
    if (elenco.HasClientObjectData()) {
        if (auto* nome = dynamic_cast<NomeDaDb*>(elenco.GetClientObject(voce)))
            return nome->GetBytes();
    }
    return TestoPerDb(elenco.GetString(voce));
}
