/*
 * Compressed row bytes wait in a temporary file until a package entry takes them over.
 * RigheCompresse keeps marks, each pairing an uncompressed offset with its place in that file and
 * the checksum of the piece just before it. VoceAPezzi turns two marks into a file range, copies
 * those bytes between its own deflated texts, and joins the pieces' checksums into the entry's.
 * Rows go through Apre, Scrive and Segna; an entry goes through Inizia, then Testo and Righe in
 * reading order, then Finisce. Once a piece fails, the entry takes no more until the next Inizia.
 */
#include "VociAPezzi.h"

#include "ScrittorePacchetto.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// A file with no name in cartella, for bytes that live only as long as their writer: nothing is
// left behind whatever ends the process. -1 when none can be made (errno says why).
int FileSenzaNome(const std::string& cartella) {
    const int file = ::open(cartella.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Other errors, such as a missing folder, would stop a named file too, so they return with
    // errno intact.
    if (file >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return file;
    // A file system without unnamed files: a named one, unlinked at once.
    std::string modello = cartella + "/.cartavo-righe.XXXXXX";
    // mkostemp fills in the X's inside modello itself, which is how the unlink gets the real name.
    const int nominato = ::mkostemp(&modello[0], O_CLOEXEC);
    if (nominato >= 0) ::unlink(modello.c_str());
    return nominato;
}

// A write may take only part: if 40000 of 65536 bytes go, the next turn starts there with 25536
// left.
bool ScriveTutto(int file, const char* dati, std::size_t n) {
    while (n > 0) {
        const ssize_t scritti = ::write(file, dati, n);
        if (scritti < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        dati += scritti;
        n -= static_cast<std::size_t>(scritti);
    }
    return true;
}

}  // namespace

RigheCompresse::~RigheCompresse() {
    Compressore.reset();
    if (File >= 0) ::close(File);
}

// Reads errno, so it must run before any other system call can change it.
bool RigheCompresse::__Sbaglia(const std::string& cosa) {
    Motivo = "impossibile " + cosa + " un file temporaneo (" + std::strerror(errno) + ")";
    return false;
}

void RigheCompresse::__Nuovo() {
    if (Compressore) {
        Compressore->Ricomincia();
    } else {
        Compressore = std::make_unique<CompressoreVoce>(Livello, [this](const char* d, std::size_t n) {
            if (!ScriveTutto(File, d, n)) return __Sbaglia("scrivere");
            InFile += n;
            return true;
        });
    }
    // The mark at 0 lets a range start at the first byte and keeps Segni.back() valid.
    Segni.assign(1, Segno{0, 0, ImprontaVoce()});
    Scritti = 0;
    InFile = 0;
}

bool RigheCompresse::Apre(const std::string& accantoA, int livello) {
    Livello = livello;
    const std::size_t barra = accantoA.rfind('/');
    // "out/a.xlsx" gives "out", "a.xlsx" gives "." and "/a.xlsx" gives "/".
    std::string cartella = barra == std::string::npos ? "." : accantoA.substr(0, barra);
    if (cartella.empty()) cartella = "/";
    File = FileSenzaNome(cartella);
    if (File < 0) return __Sbaglia("creare");
    __Nuovo();
    return true;
}

bool RigheCompresse::Scrive(const char* dati, std::size_t n) {
    if (!Compressore) return false;
    Scritti += n;
    return Compressore->Scrive(dati, n);
}

bool RigheCompresse::Segna() {
    if (!Compressore) return false;
    // No second mark at the same offset: __Segno's binary search relies on offsets that strictly
    // grow.
    if (Scritti == Segni.back().byte) return true;
    if (!Compressore->Pausa()) return false;
    // If 1000 bytes deflate to 300 and the next 500 to 120, the marks are 1000/300 and 1500/420,
    // and the range 1000 to 1500 is file bytes 300 to 420.
    Segni.push_back(Segno{Scritti, InFile, Compressore->ImprontaPezzo()});
    return true;
}

bool RigheCompresse::Svuota() {
    if (File < 0) return false;
    // Truncating does not move the write position; without the seek, new rows would land past the
    // offsets that InFile counts again from 0.
    if (::ftruncate(File, 0) != 0 || ::lseek(File, 0, SEEK_SET) != 0) return __Sbaglia("svuotare");
    __Nuovo();
    return true;
}

long RigheCompresse::__Segno(uint64_t byte) const {
    const auto trovato = std::lower_bound(
        Segni.begin(), Segni.end(), byte, [](const Segno& s, uint64_t b) { return s.byte < b; });
    // An offset inside a piece has no mark: 1200 between marks 1000 and 1500 finds 1500 and gives
    // -1.
    if (trovato == Segni.end() || trovato->byte != byte) return -1;
    return trovato - Segni.begin();
}

VoceAPezzi::VoceAPezzi(ScrittorePacchetto& pacchetto, int livello)
    : Pacchetto(pacchetto),
      Compressore(std::make_unique<CompressoreVoce>(
          livello, [this](const char* d, std::size_t k) { return Pacchetto.Scrive(d, k); })) {}

VoceAPezzi::~VoceAPezzi() = default;

bool VoceAPezzi::Inizia(const std::string& nome, std::time_t quando) {
    Intera = ImprontaVoce();
    InCorso = false;
    Compressore->Ricomincia();
    Aperta = Pacchetto.IniziaVoceCompressa(nome, quando);
    if (!Aperta) Motivo = Pacchetto.Errore();
    return Aperta;
}

bool VoceAPezzi::Testo(const char* dati, std::size_t n) {
    if (!Aperta) return false;
    if (n == 0) return true;
    InCorso = true;
    if (Compressore->Scrive(dati, n)) return true;
    Motivo = Pacchetto.Errore();
    return Aperta = false;
}

bool VoceAPezzi::__ChiudeTesto(bool ultimo) {
    if (!InCorso && !ultimo) return true;
    // The entry's last piece ends its deflate stream: an empty one when the last was rows.
    const bool fatto = ultimo ? Compressore->Finisce() : Compressore->Pausa();
    // The order of the two matters: a joined CRC depends on which bytes come first.
    if (InCorso) Intera = Unisce(Intera, Compressore->ImprontaPezzo());
    InCorso = false;
    if (!fatto) Motivo = Pacchetto.Errore();
    return fatto;
}

bool VoceAPezzi::Righe(RigheCompresse& righe, uint64_t da, uint64_t a) {
    // Pending text is closed first, because the rows bypass this compressor and go straight to the
    // package.
    if (!Aperta || !__ChiudeTesto(false)) return Aperta = false;
    if (da == a) return true;
    const long primo = righe.__Segno(da);
    const long ultimo = righe.__Segno(a);
    // A missing end mark is -1, so the second test catches it along with a reversed range.
    if (primo < 0 || ultimo < primo) {
        Motivo = "le righe da copiare non sono finite";
        return Aperta = false;
    }
    const auto inizio = static_cast<off_t>(righe.Segni[static_cast<std::size_t>(primo)].compressi);
    const auto fine = static_cast<off_t>(righe.Segni[static_cast<std::size_t>(ultimo)].compressi);
    // What is in the package leaves the rows' file as the copy goes, so that the disk holds those
    // rows once, not twice, while the package is written. A file system that cannot free part
    // of a file frees it all when the file goes.
    constexpr off_t kLiberaOgni = off_t{4} << 20;
    off_t liberato = inizio;
    char blocco[65536];
    for (off_t da = inizio; da < fine;) {
        const ssize_t letti = ::pread(righe.File, blocco,
                                      static_cast<std::size_t>(std::min<off_t>(sizeof blocco, fine - da)), da);
        if (letti < 0 && errno == EINTR) continue;
        if (letti <= 0) {
            // A read of 0 bytes sets no errno, so one is supplied for the message.
            if (letti == 0) errno = EIO;
            righe.__Sbaglia("leggere");
            Motivo = righe.Errore();
            return Aperta = false;
        }
        if (!Pacchetto.Scrive(blocco, static_cast<std::size_t>(letti))) {
            Motivo = Pacchetto.Errore();
            return Aperta = false;
        }
        da += letti;
        // With full reads, a 10 MiB range is freed after 4, 8 and 10 MiB.
        if (da - liberato >= kLiberaOgni || da == fine) {
            ::fallocate(righe.File, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, liberato,
                        da - liberato);
            liberato = da;
        }
    }
    // A mark's checksum covers the bytes before it, so the first mark's is skipped: from mark 1 to
    // 3, pieces 2 and 3 are joined.
    for (long s = primo + 1; s <= ultimo; ++s) {
        Intera = Unisce(Intera, righe.Segni[static_cast<std::size_t>(s)].pezzo);
    }
    return true;
}

bool VoceAPezzi::Finisce() {
    if (!Aperta) return false;
    // Cleared before the work, so the entry counts as closed even when finishing fails.
    Aperta = false;
    if (!__ChiudeTesto(true)) return false;
    if (Pacchetto.FinisceVoceCompressa(Intera.byte, Intera.crc)) return true;
    Motivo = Pacchetto.Errore();
    return false;
}
