// Package benchmark: the compression of a worksheet's XML as it goes into an .xlsx package.
// The rows of the export benchmark's table (ten columns of mixed types, the text escaped as a
// worksheet holds it), as many as asked (200,000 by default), are written as one worksheet
// entry through the package writer at each zlib level from 1 to 6, in 64 KiB pieces as the
// rows arrive; beside them, libdeflate (when built with it) compresses the same bytes as whole
// buffers, block by block, at the same levels. For each: the best time of several rounds, the
// compressed size and its ratio to level 6's (zlib's default, the level of today's writer).
//
// libdeflate compresses a whole buffer at a time, and each of its outputs is a complete
// deflate stream: blocks cannot be joined into one entry, so streaming an entry through it
// would need the whole entry in memory. Its figures show what that would buy.
//
// The workbook writer (xlsxExcel) writes the same rows as a whole workbook beside them: what
// the package writer's entry costs once the cells are made and the head and the parts are
// added. The writer before it, over a library that deflated every worksheet at level 6 from a
// temporary file, took 3.53 s for a file of 12,327,082 bytes (100.4% of level 6) on these rows.
//
// How to run it (a Release build without sanitizers gives the figures worth reading):
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DCARTAVO_TESTS=OFF
//   cmake --build build-bench --target bench_pacchetto -j2
//   build-bench/bench/bench_pacchetto            # 200,000 rows, 3 rounds
//   build-bench/bench/bench_pacchetto 20000 5    # rows, rounds
#include "ScrittorePacchetto.h"
#include "xlsxExcel.h"

#ifdef CARTAVO_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include <sys/stat.h>

namespace {

using Clock = std::chrono::steady_clock;

double Secondi(Clock::time_point da) {
    return std::chrono::duration<double>(Clock::now() - da).count();
}

// One row of the benchmark's table as a worksheet holds it, text inline.
void Riga(std::string& out, long i) {
    const std::string r = std::to_string(i + 1);
    const auto testo = [&](const char* colonna, const std::string& t) {
        out += "<c r=\"";
        out += colonna;
        out += r;
        out += "\" t=\"inlineStr\"><is><t>";
        out += t;
        out += "</t></is></c>";
    };
    const auto numero = [&](const char* colonna, const std::string& v, const char* stile) {
        out += "<c r=\"";
        out += colonna;
        out += r;
        out += "\" s=\"";
        out += stile;
        out += "\"><v>";
        out += v;
        out += "</v></c>";
    };
    char prezzo[32], sconto[32];
    std::snprintf(prezzo, sizeof prezzo, "%.2f", static_cast<double>(i) * 1.37);
    std::snprintf(sconto, sizeof sconto, "%.15g", static_cast<double>(i % 50) / 3.0);
    out += "<row r=\"" + r + "\">";
    numero("A", std::to_string(i), "1");
    testo("B", "ART-" + std::to_string(i));
    testo("C", "Articolo numero " + std::to_string(i) + " &amp; &lt;variante " +
                   std::to_string(i % 7) + "&gt;");
    numero("D", std::to_string(i % 1000), "1");
    numero("E", prezzo, "2");
    numero("F", sconto, "2");
    numero("G", std::to_string(45292 + i % 365), "3");
    if (i % 10 != 0) testo("H", "Nota di consegna per la riga " + std::to_string(i) + ", gi\xc3\xa0 verificata");
    numero("I", std::to_string(i % 2), "1");
    testo("J", "Categoria " + std::to_string(i % 12));
    out += "</row>";
}

long Dimensione(const std::string& file) {
    struct stat s {};
    return ::stat(file.c_str(), &s) == 0 ? static_cast<long>(s.st_size) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const long righe = argc > 1 ? std::atol(argv[1]) : 200000;
    const int giri = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::string foglio = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                         "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/"
                         "2006/main\"><sheetData>";
    for (long i = 0; i < righe; ++i) Riga(foglio, i);
    foglio += "</sheetData></worksheet>";
    std::printf("worksheet of %ld rows x 10 columns: %.1f MB of XML; best of %d rounds\n\n", righe,
                static_cast<double>(foglio.size()) / 1e6, giri);

    char cartella[] = "/tmp/bench_pacchetto.XXXXXX";
    if (::mkdtemp(cartella) == nullptr) return 1;
    const std::string file = std::string(cartella) + "/pacchetto.xlsx";

    std::printf("%-28s %10s %12s %10s\n", "compressor", "seconds", "bytes", "vs zlib 6");
    long zlib6 = 0;
    double tempi[6];
    long dimensioni[6];
    for (int livello = 6; livello >= 1; --livello) {
        double migliore = 1e9;
        long dimensione = -1;
        for (int g = 0; g < giri; ++g) {
            const auto da = Clock::now();
            ScrittorePacchetto p(livello);
            bool buono = p.Apre(file) && p.IniziaVoce("xl/worksheets/sheet1.xml", 0);
            for (std::size_t i = 0; buono && i < foglio.size(); i += 65536) {
                buono = p.Scrive(foglio.data() + i, std::min<std::size_t>(65536, foglio.size() - i));
            }
            buono = buono && p.FinisceVoce() && p.Chiude();
            if (!buono) {
                std::fprintf(stderr, "%s\n", p.Errore().c_str());
                return 1;
            }
            migliore = std::min(migliore, Secondi(da));
            dimensione = Dimensione(file);
        }
        if (livello == 6) zlib6 = dimensione;
        tempi[livello - 1] = migliore;
        dimensioni[livello - 1] = dimensione;
    }
    for (int livello = 1; livello <= 6; ++livello) {
        std::printf("zlib %d (streamed, minizip)    %10.3f %12ld %9.1f%%\n", livello,
                    tempi[livello - 1], dimensioni[livello - 1],
                    100.0 * static_cast<double>(dimensioni[livello - 1]) / static_cast<double>(zlib6));
    }
    ::unlink(file.c_str());

    // Today's writer, the same values cell by cell.
    {
        double migliore = 1e9;
        long dimensione = -1;
        for (int g = 0; g < giri; ++g) {
            const auto da = Clock::now();
            xlsxExcel cartella(file, "");
            bool buono = cartella.xlsAddSheet("Query") != 0;
            for (long i = 0; buono && i < righe; ++i) {
                char prezzo[32], sconto[32];
                std::snprintf(prezzo, sizeof prezzo, "%.2f", static_cast<double>(i) * 1.37);
                std::snprintf(sconto, sizeof sconto, "%.15g", static_cast<double>(i % 50) / 3.0);
                const std::pair<std::string, char> celle[] = {
                    {std::to_string(i), 'N'},
                    {"ART-" + std::to_string(i), 'S'},
                    {"Articolo numero " + std::to_string(i) + " & <variante " +
                         std::to_string(i % 7) + ">",
                     'S'},
                    {std::to_string(i % 1000), 'N'},
                    {prezzo, 'N'},
                    {sconto, 'N'},
                    {std::to_string(45292 + i % 365), 'N'},
                    {i % 10 == 0 ? std::string()
                                 : "Nota di consegna per la riga " + std::to_string(i) +
                                       ", gi\xc3\xa0 verificata",
                     'S'},
                    {std::to_string(i % 2), 'N'},
                    {"Categoria " + std::to_string(i % 12), 'S'}};
                for (const auto& [valore, tipo] : celle) {
                    buono = buono && cartella.xlsWriteCell(valore, tipo, "", "", 0, 0, 0) != 0;
                }
                buono = buono && cartella.xlsNewLine(0, 0, "") != 0;
            }
            if (!buono || cartella.xlsClose() == 0) {
                std::fprintf(stderr, "%s\n", cartella.xlsGetLastError().c_str());
                return 1;
            }
            migliore = std::min(migliore, Secondi(da));
            dimensione = Dimensione(file);
        }
        std::printf("xlsxExcel (whole workbook)     %10.3f %12ld %9.1f%%\n", migliore, dimensione,
                    100.0 * static_cast<double>(dimensione) / static_cast<double>(zlib6));
        ::unlink(file.c_str());
    }

#ifdef CARTAVO_LIBDEFLATE
    const std::size_t blocco = 1 << 20;
    std::string uscita(libdeflate_deflate_compress_bound(nullptr, blocco), '\0');
    for (int livello = 1; livello <= 6; ++livello) {
        libdeflate_compressor* c = libdeflate_alloc_compressor(livello);
        if (c == nullptr) return 1;
        double migliore = 1e9;
        std::size_t totale = 0;
        for (int g = 0; g < giri; ++g) {
            const auto da = Clock::now();
            totale = 0;
            for (std::size_t i = 0; i < foglio.size(); i += blocco) {
                totale += libdeflate_deflate_compress(c, foglio.data() + i,
                                                      std::min(blocco, foglio.size() - i),
                                                      uscita.data(), uscita.size());
            }
            migliore = std::min(migliore, Secondi(da));
        }
        libdeflate_free_compressor(c);
        std::printf("libdeflate %d (1 MiB blocks)   %10.3f %12zu %9.1f%%\n", livello, migliore,
                    totale, 100.0 * static_cast<double>(totale) / static_cast<double>(zlib6));
    }
#else
    std::printf("(libdeflate: not built in; install libdeflate-dev and configure again)\n");
#endif
    ::rmdir(cartella);
    return 0;
}
