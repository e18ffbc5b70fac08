#include "FileAccanto.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

const char* const kNonRegolare = ": non e' un file regolare";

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
    for (const std::string& nome : gAperti) ::unlink(nome.c_str());
    gAperti.clear();
}

FileAccanto CreaFileAccanto(const std::string& output) {
    FileAccanto accanto;
    struct stat existing {};
    if (::lstat(output.c_str(), &existing) == 0) {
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

    const std::size_t slash = output.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : output.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? output : output.substr(slash + 1);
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
        std::string name = folder + "." + base.substr(0, 200) + ".";
        for (int i = 0; i < 8; ++i) {
            seed ^= seed << 13;  // xorshift
            seed ^= seed >> 7;
            seed ^= seed << 17;
            name += kLetters[seed % (sizeof kLetters - 1)];
        }
        // Created new, with the permissions the umask leaves to a new file.
        const int file =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (file >= 0) {
            accanto.file = file;
            accanto.nome = name;
            RegistraFileAccanto(name);
            return accanto;
        }
        if (errno != EEXIST) {
            accanto.motivo = Perche(errno);
            break;
        }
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
