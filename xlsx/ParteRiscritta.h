// A part of a package written again into a new one as it is read: its bytes as they stand, but
// for the ranges given, which take other text or the rows the refresh deflated (VociAPezzi.h).
// The part is read as a stream: what it holds between the ranges is never all in memory.
#pragma once

#include "VociAPezzi.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct zip;  // libzip's package (zip_t)

// Bytes [da, a) of the part (an insertion when da == a) replaced by testo, then, with righe, by
// the rows from righeDa to righeA.
struct Sostituzione {
    uint64_t da, a;
    std::string testo;
    bool righe = false;
    uint64_t righeDa = 0, righeA = 0;
};

// The entry indice of sorgente, with its replacements, to voce (begun, not finished). fermo,
// asked now and then, stops it. False with motivo set when the part cannot be read, the entry
// cannot be written, or fermo said so (motivo empty then).
bool RiscriveParte(struct zip* sorgente, int64_t indice, std::vector<Sostituzione> sost,
                   VoceAPezzi& voce, RigheCompresse* righe, const std::function<bool()>& fermo,
                   std::string& motivo);
