/*
 * Decodes the PNG images built into the program into one icon bundle. IconeCartavo makes sure of
 * the PNG handler first, since Aggiunge can decode nothing without it.
 */
#include "IconaFinestra.h"

#include "IconaCartavo.h"

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/mstream.h>

namespace {

void Aggiunge(wxIconBundle& icone, const unsigned char* png, std::size_t byte) {
    wxMemoryInputStream flusso(png, byte);
    wxImage immagine;
    // An image that fails to decode is left out, so the bundle may hold fewer sizes, or none.
    if (!immagine.LoadFile(flusso, wxBITMAP_TYPE_PNG)) return;
    wxIcon icona;
    icona.CopyFromBitmap(wxBitmap(immagine));
    icone.AddIcon(icona);
}

}  // namespace

wxIconBundle IconeCartavo() {
    // The toolkit reads PNG only once its handler is known.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    wxIconBundle icone;
    Aggiunge(icone, kIconaCartavo48, sizeof kIconaCartavo48);
    Aggiunge(icone, kIconaCartavo128, sizeof kIconaCartavo128);
    return icone;
}
