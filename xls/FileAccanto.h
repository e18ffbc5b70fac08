// A document written under a temporary name beside its output and renamed to the output's name
// only when it is whole: the output appears whole or not at all, and a file already under its
// name stays as it was until then. A name that stands for anything but a regular file (a link,
// a folder, a device) is refused and left alone.
//
// The temporary file is named "." + the output's name + "." + eight letters, and its writer
// holds an exclusive lock (flock) on it as long as it has it open: a writer ended without its
// cleanup (kill -9, a power cut) leaves it unlocked, and PulisceFileAccanto, called by a later
// run over the same output, removes it. A file another running writer holds is never removed.
#pragma once

#include <functional>
#include <string>

struct FileAccanto {
    int file = -1;      // open for writing and locked; -1 when none could be created
    std::string nome;   // the temporary file's name while it exists
    std::string motivo; // after a refusal: what follows the caller's message, perhaps empty
};

// Creates a new hidden file beside output. On refusal file is -1 and motivo says why. When a
// regular file stands under output's name, the new file takes its permissions, and its owner
// and group where the process may give them: the file that replaces it is no more readable
// than it was. Otherwise the new file has the permissions the umask leaves.
FileAccanto CreaFileAccanto(const std::string& output);

// Gives the temporary file (already closed) the output's name; false, with motivo set as for
// CreaFileAccanto, when something other than a regular file has taken that name meanwhile or
// the rename fails.
bool PubblicaFileAccanto(const std::string& temporaneo, const std::string& output,
                         std::string& motivo);

// Removes, beside output, the temporary files that writers of output (or of a temporary file
// of output) left behind: those of the temporary name's shape whose lock can be taken, since
// their writer is gone. Returns how many it removed.
int PulisceFileAccanto(const std::string& output);

// A file CreaFileAccanto made, owned for as long as the object lives: its lock held, and the
// file removed at the end unless Pubblica gave it the output's name. For a writer that opens
// the file again by its name (Nome), as a zip writer does.
class TemporaneoAccanto {
public:
    TemporaneoAccanto() = default;
    ~TemporaneoAccanto() { Scarta(); }
    TemporaneoAccanto(const TemporaneoAccanto&) = delete;
    TemporaneoAccanto& operator=(const TemporaneoAccanto&) = delete;

    // Creates it beside output (after Scarta of any before); false with motivo set as
    // CreaFileAccanto sets it.
    bool Crea(const std::string& output, std::string& motivo);
    // Its name while it is this object's, else empty.
    const std::string& Nome() const { return Nome_; }
    // Gives it output's name (PubblicaFileAccanto), then lets its lock go.
    bool Pubblica(const std::string& output, std::string& motivo);
    // Removes it now, if it is still this object's.
    void Scarta();

private:
    std::string Nome_;
    int Blocco = -1;  // open on it, for the lock
};

// An exclusive lock tied to an output's name for as long as the object lives: a lock on the
// file "." + the output's name + ".lock" beside it, which no rename of the output replaces and
// which is removed when the lock is let go. Runs that build on a workbook or replace it take
// it, so that one of them at a time reads and replaces the file.
class BloccoUscita {
public:
    enum class Esito {
        Preso,     // the lock is held
        Occupato,  // another run holds it and the caller did not wait
        Fermato,   // the wait was given up (the caller's fermo said so)
        Errore,    // the lock file could not be opened: errno says why
    };

    BloccoUscita() = default;
    ~BloccoUscita();
    BloccoUscita(const BloccoUscita&) = delete;
    BloccoUscita& operator=(const BloccoUscita&) = delete;

    // Takes the lock of output. When another run holds it: without attende gives Occupato at
    // once; with it, calls inAttesa once and waits until the lock is free, asking fermo (when
    // given) now and then whether to give up.
    Esito Prende(const std::string& output, bool attende,
                 const std::function<void()>& inAttesa, const std::function<bool()>& fermo);

    // The lock file's name of output.
    static std::string NomeBlocco(const std::string& output);

private:
    int File = -1;
    std::string Nome;
};

// The temporary files of this process that have not taken their output's name: each one
// CreaFileAccanto made until PubblicaFileAccanto renames it, the lock file of a BloccoUscita while
// it is held, and any other a caller adds.
// RimuoviFileAccantoAperti removes them all, for a run that must end at once (a second Ctrl+C),
// with the files a library writes beside each of them before renaming them to it (the name,
// a dot and six letters or digits).
void RegistraFileAccanto(const std::string& nome);
void DimenticaFileAccanto(const std::string& nome);
void RimuoviFileAccantoAperti();
