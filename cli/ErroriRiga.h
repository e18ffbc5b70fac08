// What cartavo-export writes on standard error besides its own lines: the workbook writers'
// refusals, the driver's records and whatever a library prints. Each such line reaches the
// terminal with the program's name in front of it, or not at all when the program's own line
// already carries its text.
#pragma once

#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "wxDb.h"

// The program's name as each of its lines on standard error begins.
extern const char* const kProgrammaRiga;  // "cartavo-export: "

// A stream buffer that gathers the lines written to it. Told to pass them on (--verbose), it
// writes each whole line at once to its destination with the program's name in front;
// otherwise it holds them until Scarica.
class RigheLibrerie : public std::streambuf {
public:
    RigheLibrerie(std::ostream& destinazione, bool passaSubito)
        : Destinazione(destinazione), PassaSubito(passaSubito) {}
    ~RigheLibrerie() override;

    // Writes the lines held, each with the program's name, but those equal to piegata (the text
    // the program's own line has folded in); then holds none.
    void Scarica(const std::string& piegata = std::string());

    // The lines held, without their line ends.
    const std::vector<std::string>& Trattenute() const { return Righe; }

    // A C stream whose writes reach this buffer, for the libraries that print with stdio; null
    // when none could be made.
    std::FILE* FlussoC();

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* testo, std::streamsize quanti) override;
    int sync() override;

private:
    void FineRiga();

    std::ostream& Destinazione;
    const bool PassaSubito;
    std::string Riga;  // the line being written
    std::vector<std::string> Righe;
    std::FILE* Flusso = nullptr;
};

// The database's own words in the driver's records of a failed statement or login: the text of
// the first record that is not a warning, without the driver manager's and the driver's names
// in brackets in front ("[unixODBC][SQLite]"), the client library's account of a connection
// attempt, a severity word ("ERROR:", "FATAL:"), a native code in brackets at the end ("(1)")
// and what the driver adds about what it was doing. Empty when no record has a text.
std::string MotivoDatabase(const std::vector<wxDbDiagnostic>& diagnostica);

// Writes the driver's records to out, one line each, with the program's name in front.
void ScriveDiagnosticaRiga(const std::vector<wxDbDiagnostic>& diagnostica, std::ostream& out);
