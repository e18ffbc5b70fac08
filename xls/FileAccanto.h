// A document written under a temporary name beside its output and renamed to the output's name
// only when it is whole: the output appears whole or not at all, and a file already under its
// name stays as it was until then. A name that stands for anything but a regular file (a link,
// a folder, a device) is refused and left alone.
#pragma once

#include <string>

struct FileAccanto {
    int file = -1;      // open for writing; -1 when none could be created
    std::string nome;   // the temporary file's name while it exists
    std::string motivo; // after a refusal: what follows the caller's message, perhaps empty
};

// Creates a new hidden file beside output. On refusal file is -1 and motivo says why.
FileAccanto CreaFileAccanto(const std::string& output);

// Gives the temporary file (already closed) the output's name; false, with motivo set as for
// CreaFileAccanto, when something other than a regular file has taken that name meanwhile or
// the rename fails.
bool PubblicaFileAccanto(const std::string& temporaneo, const std::string& output,
                         std::string& motivo);

// The temporary files of this process that have not taken their output's name: each one
// CreaFileAccanto made until PubblicaFileAccanto renames it, and any other a caller adds.
// RimuoviFileAccantoAperti removes them all, for a run that must end at once (a second Ctrl+C).
void RegistraFileAccanto(const std::string& nome);
void DimenticaFileAccanto(const std::string& nome);
void RimuoviFileAccantoAperti();
