#include "IconaFinestra.h"

#include "IconaCartavo.h"

#include <wx/bitmap.h>
#include <wx/icon.h>

namespace {

void Aggiunge(wxIconBundle& icone, const unsigned char* png, std::size_t byte) {
    const wxBitmap immagine = wxBitmap::NewFromPNGData(png, byte);
    if (!immagine.IsOk()) return;
    wxIcon icona;
    icona.CopyFromBitmap(immagine);
    icone.AddIcon(icona);
}

}  // namespace

wxIconBundle IconeCartavo() {
    wxIconBundle icone;
    Aggiunge(icone, kIconaCartavo48, sizeof kIconaCartavo48);
    Aggiunge(icone, kIconaCartavo128, sizeof kIconaCartavo128);
    return icone;
}
