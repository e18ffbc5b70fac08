#include "FileAccanto.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace {

const char* const kNonRegolare = ": non e' un file regolare";

// The temporary name's random part: eight of these letters (FileAccanto), or six letters and
// digits of either case (a name made by mkstemp).
constexpr std::size_t kLettere = 8;
constexpr std::size_t kLettereMkstemp = 6;
// The output's name is cut to this many bytes in a temporary name.
constexpr std::size_t kBaseTemporaneo = 200;

bool Alfanumerico(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether name is a temporary name of an output named base: "." + base (cut) + "." + the
// random letters, or the same built on a temporary name of base, or a temporary name of base
// with mkstemp's letters added (the zip library writes a package under such a name and renames
// it to the name it was given).
bool TemporaneoDi(const std::string& name, const std::string& base) {
    if (name.size() < 2 || name[0] != '.') return false;
    const std::size_t dot = name.rfind('.');
    if (dot == 0) return false;
    const std::size_t letters = name.size() - dot - 1;
    if (letters != kLettere && letters != kLettereMkstemp) return false;
    for (std::size_t i = dot + 1; i < name.size(); ++i) {
        if (!Alfanumerico(name[i])) return false;
    }
    const std::string inner = name.substr(1, dot - 1);
    if (inner == base || inner == base.substr(0, kBaseTemporaneo)) return true;
    if (letters == kLettereMkstemp && TemporaneoDi(name.substr(0, dot), base)) return true;
    // A writer whose own output is a temporary file of base (a workbook built in place).
    return inner.size() > base.size() && TemporaneoDi(inner, base);
}

// Whether the open file and the name stand for the same file.
bool StessoFile(int file, const std::string& name) {
    struct stat aperto {};
    struct stat nominato {};
    return ::fstat(file, &aperto) == 0 && ::lstat(name.c_str(), &nominato) == 0 &&
           aperto.st_dev == nominato.st_dev && aperto.st_ino == nominato.st_ino;
}

// The folder part (with its slash, or empty) and the name part of a path.
void Divide(const std::string& output, std::string& folder, std::string& base) {
    const std::size_t slash = output.rfind('/');
    folder = slash == std::string::npos ? "" : output.substr(0, slash + 1);
    base = slash == std::string::npos ? output : output.substr(slash + 1);
}

// The system's reason for errno, after ": ".
std::string Perche(int errore) { return std::string(": ") + std::strerror(errore); }

// The temporary files of this process that have not taken their output's name yet.
std::mutex gGuardiaAperti;
std::vector<std::string> gAperti;

}  // namespace

void RegistraFileAccanto(const std::string& nome) {
    std::lock_guard<std::mutex> chiave(gGuardiaAperti);
    gAperti.push_back(nome);
}

void DimenticaFileAccanto(const std::string& nome) {
    std::lock_guard<std::mutex> chiave(gGuardiaAperti);
    for (auto voce = gAperti.begin(); voce != gAperti.end(); ++voce) {
        if (*voce == nome) {
            gAperti.erase(voce);
            return;
        }
    }
}

void RimuoviFileAccantoAperti() {
    std::lock_guard<std::mutex> chiave(gGuardiaAperti);
    for (const std::string& nome : gAperti) {
        ::unlink(nome.c_str());
        // A library that writes a file under a temporary name writes it first beside it, as
        // the name + "." + six characters (mkstemp): its half-written file goes too.
        std::string folder, base;
        Divide(nome, folder, base);
        if (base.empty()) continue;
        DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
        if (!dir) continue;
        std::vector<std::string> mezzi;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            const auto lettera = [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) != 0;
            };
            if (name.size() == base.size() + 7 && name.compare(0, base.size(), base) == 0 &&
                name[base.size()] == '.' &&
                std::all_of(name.begin() + static_cast<std::ptrdiff_t>(base.size()) + 1,
                            name.end(), lettera)) {
                mezzi.push_back(folder + name);
            }
        }
        ::closedir(dir);
        for (const std::string& mezzo : mezzi) ::unlink(mezzo.c_str());
    }
    gAperti.clear();
}

FileAccanto CreaFileAccanto(const std::string& output) {
    FileAccanto accanto;
    struct stat existing {};
    const bool replaces = ::lstat(output.c_str(), &existing) == 0;
    if (replaces) {
        // A link would take the document elsewhere, a FIFO would hold the program, and a
        // rename would replace a device or a socket: only a regular file is replaced.
        if (!S_ISREG(existing.st_mode)) {
            accanto.motivo = kNonRegolare;
            return accanto;
        }
        // A file that could not be written in place is not replaced either.
        if (::access(output.c_str(), W_OK) != 0) {
            accanto.motivo = Perche(errno);
            return accanto;
        }
    }

    std::string folder;
    std::string base;
    Divide(output, folder, base);
    if (base.empty()) return accanto;
    // A hidden name beside the output, kept short enough for any name the output may have.
    // The letters need not be unpredictable, only unlikely to be taken: the file is created
    // new or not at all, and another name is tried.
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::uint64_t seed =
        (static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
         (static_cast<std::uint64_t>(::getpid()) << 32) ^
         reinterpret_cast<std::uintptr_t>(&accanto)) |
        1;  // never 0, which xorshift keeps
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = folder + "." + base.substr(0, kBaseTemporaneo) + ".";
        for (std::size_t i = 0; i < kLettere; ++i) {
            seed ^= seed << 13;  // xorshift
            seed ^= seed >> 7;
            seed ^= seed << 17;
            name += kLetters[seed % (sizeof kLetters - 1)];
        }
        // Created new, with the permissions the umask leaves to a new file.
        const int file =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (file < 0) {
            if (errno != EEXIST) {
                accanto.motivo = Perche(errno);
                break;
            }
            continue;
        }
        // Locked while it is written. A later run's cleanup may have taken the new file's lock
        // before this one and removed it: then another name is tried.
        int locked;
        do {
            locked = ::flock(file, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0 || !StessoFile(file, name)) {
            const int error = errno;
            ::close(file);
            if (locked != 0) {
                accanto.motivo = Perche(error);
                break;
            }
            continue;
        }
        if (replaces) {
            // The file it replaces keeps its readers and no more: its owner and group where
            // the process may give them (the group alone, else neither), then its permissions
            // (after the owner, which may clear some of them).
            if (::fchown(file, existing.st_uid, existing.st_gid) != 0) {
                if (::fchown(file, static_cast<uid_t>(-1), existing.st_gid) != 0) {
                    // Neither: the file stays the process's own.
                }
            }
            if (::fchmod(file, existing.st_mode & 07777) != 0) {
                const int error = errno;
                ::close(file);
                ::unlink(name.c_str());
                accanto.motivo = Perche(error);
                break;
            }
        }
        accanto.file = file;
        accanto.nome = name;
        RegistraFileAccanto(name);
        return accanto;
    }
    return accanto;
}

bool PubblicaFileAccanto(const std::string& temporaneo, const std::string& output,
                         std::string& motivo) {
    // Something else may have taken the output's name since the writer started.
    struct stat existing {};
    if (::lstat(output.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        motivo = kNonRegolare;
        return false;
    }
    motivo.clear();
    if (::rename(temporaneo.c_str(), output.c_str()) != 0) {
        motivo = Perche(errno);
        return false;
    }
    DimenticaFileAccanto(temporaneo);
    return true;
}

bool TemporaneoAccanto::Crea(const std::string& output, std::string& motivo) {
    Scarta();
    FileAccanto accanto = CreaFileAccanto(output);
    motivo = accanto.motivo;
    if (accanto.file < 0) return false;
    Blocco = accanto.file;
    Nome_ = std::move(accanto.nome);
    return true;
}

bool TemporaneoAccanto::Pubblica(const std::string& output, std::string& motivo) {
    if (Nome_.empty() || !PubblicaFileAccanto(Nome_, output, motivo)) return false;
    Nome_.clear();
    Scarta();
    return true;
}

void TemporaneoAccanto::Scarta() {
    if (!Nome_.empty()) {
        ::unlink(Nome_.c_str());
        DimenticaFileAccanto(Nome_);
        Nome_.clear();
    }
    if (Blocco >= 0) ::close(Blocco);
    Blocco = -1;
}

int PulisceFileAccanto(const std::string& output) {
    std::string folder;
    std::string base;
    Divide(output, folder, base);
    if (base.empty()) return 0;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return 0;
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (TemporaneoDi(name, base)) candidates.push_back(folder + name);
    }
    ::closedir(dir);

    int removed = 0;
    for (const std::string& name : candidates) {
        // Never through a link, never waiting on a FIFO: only a regular file is looked at.
        const int file = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (file < 0) continue;
        struct stat status {};
        // Its writer holds the lock while it runs: a lock taken means the writer is gone. The
        // name must still be that file, which the lock was taken on, when it is removed.
        if (::fstat(file, &status) == 0 && S_ISREG(status.st_mode) &&
            ::flock(file, LOCK_EX | LOCK_NB) == 0 && StessoFile(file, name) &&
            ::unlink(name.c_str()) == 0) {
            ++removed;
        }
        ::close(file);
    }
    return removed;
}

BloccoUscita::~BloccoUscita() {
    if (File < 0) return;
    // Removed while held: a run waiting on this file finds, once it has the lock, that the
    // name no longer stands for it, and opens the name again.
    ::unlink(Nome.c_str());
    DimenticaFileAccanto(Nome);
    ::close(File);
}

std::string BloccoUscita::NomeBlocco(const std::string& output) {
    std::string folder;
    std::string base;
    Divide(output, folder, base);
    return folder + "." + base.substr(0, kBaseTemporaneo) + ".lock";
}

BloccoUscita::Esito BloccoUscita::Prende(const std::string& output, bool attende,
                                         const std::function<void()>& inAttesa,
                                         const std::function<bool()>& fermo) {
    if (File >= 0) return Esito::Preso;
    const std::string name = NomeBlocco(output);
    bool told = false;
    int file = -1;
    for (;;) {
        if (file < 0) {
            file = ::open(name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                          0666);
            if (file < 0) return Esito::Errore;
            struct stat status {};
            if (::fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
                ::close(file);
                errno = EINVAL;
                return Esito::Errore;
            }
        }
        if (::flock(file, LOCK_EX | LOCK_NB) == 0) {
            // The run that held it removes the file when it ends: the lock counts only on the
            // file that still has the name.
            if (StessoFile(file, name)) {
                File = file;
                Nome = name;
                // A run that must end at once removes it with its temporary files.
                RegistraFileAccanto(name);
                return Esito::Preso;
            }
            ::close(file);
            file = -1;
            continue;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            const int error = errno;
            ::close(file);
            errno = error;
            return Esito::Errore;
        }
        if (!attende) {
            ::close(file);
            return Esito::Occupato;
        }
        if (!told && inAttesa) inAttesa();
        told = true;
        if (fermo && fermo()) {
            ::close(file);
            return Esito::Fermato;
        }
        // A lock has no descriptor to wait on: it is asked again shortly, and a signal that
        // asks the run to stop is seen in between.
        ::poll(nullptr, 0, 50);
    }
}
