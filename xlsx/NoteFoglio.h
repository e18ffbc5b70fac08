// The notes of a refreshed worksheet, in the three parts that hold them: the comments part
// (<comment ref="B3">), Excel 365's threaded comments (<threadedComment ref="B3">, a thread's
// replies with the same ref) and the legacy drawing that shows each note as a shape (VML:
// <x:ClientData ObjectType="Note"> with the cell's 0-based <x:Row> and <x:Column>, and the
// box's place in <x:Anchor>).
//
// The notes on the old data's cells go with the old rows, those on the total line move with
// it, and every other byte of the parts stays as it was written. A part left without notes
// keeps its empty list (<commentList></commentList>), which the schema allows and readers open.
#pragma once

#include "ParteXml.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Where a worksheet's old data block was, and where its total line goes.
struct SpostamentoNote {
    int64_t primaRiga = 0;      // the first old data row
    int64_t ultimaRiga = 0;     // the old data's last row (before primaRiga: none)
    int64_t colonne = 0;        // the old block's columns, from A
    int64_t vecchioTotale = 0;  // the old total line's row, or 0
    int64_t nuovoTotale = 0;    // the row the total line moves to

    enum Destino { Resta, Va, Sposta };
    // What becomes of the note on that cell (row and column from 1).
    Destino Nota(int64_t riga, int64_t colonna) const;
};

// The cells of the notes of a comments or threaded comments part, in the part's order; false
// when the part is no well-formed XML (errore says why and where).
bool CelleNote(const std::string& parte, std::vector<Area>& celle, std::string& errore);

// The comments or threaded comments part with its notes gone or moved as s says, the rest byte
// for byte; false when the part is no well-formed XML.
bool SpostaNote(const std::string& parte, const SpostamentoNote& s, std::string& nuova,
                std::string& errore);

// The legacy drawing with its note shapes gone or moved as s says: a moved note's x:Row and the
// rows of its x:Anchor follow the line. Shapes of other kinds (form controls, the pictures of a
// page's header) stay, whatever cell they are on. The drawing is read tag by tag as text, since
// the drawings other programs write are not always well-formed XML.
std::string SpostaDisegnoNote(const std::string& disegno, const SpostamentoNote& s);

// The parts of a refreshed worksheet's notes (its comments and threaded comments parts, and the
// legacy drawings that show them) with the notes gone or moved as s says; legge reads a part of
// the package, false when it has none. The parts that change go into testi. False when a
// comments part is no well-formed XML: errata and errore say which and why.
bool SpostaNoteParti(const std::vector<std::string>& partiNote,
                     const std::vector<std::string>& disegniNote, const SpostamentoNote& s,
                     const std::function<bool(const std::string&, std::string&)>& legge,
                     std::map<std::string, std::string>& testi, std::string& errata,
                     std::string& errore);
