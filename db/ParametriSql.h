// Named parameters in a statement: ":nome" marks a value that is bound, never pasted into the
// text. The driver receives "?" in place of every mark, and the values in the marks' order.
#pragma once

#include <string>
#include <vector>

struct IstruzioneConParametri {
    std::string testo;               // the statement as the driver receives it
    std::vector<std::string> nomi;   // the name of every "?", in order; a name may repeat
};

// Replaces every parameter mark of sql by "?". A mark is ':' followed by a name of letters
// (ASCII or UTF-8), digits and '_' that starts with a letter or '_', standing outside quoted text
// ('...', E'...' with its backslash escapes, "...", `...`, $tag$...$tag$), outside comments
// (-- to the line end, /* */ nested as PostgreSQL nests them), and not the second colon of a
// cast ("x::date"); everything else is copied as it stands. Text that is not closed (a quote,
// a comment) is copied to its end.
IstruzioneConParametri SegnaParametri(const std::string& sql);

// The names of nomi without repetitions, in the order of their first mark.
std::vector<std::string> NomiDistinti(const std::vector<std::string>& nomi);

// Whether nome can be the name of a mark: letters (ASCII or UTF-8), digits and '_', not
// starting with a digit.
bool NomeParametroValido(const std::string& nome);
