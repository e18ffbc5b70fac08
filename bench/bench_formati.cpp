// Formats benchmark: the same 20,000 rows x 10 columns exported by cartavo-export as an Excel
// 2003 XML Spreadsheet (--format xml) and as an Office Open XML workbook (--format xlsx), side by
// side in one run: export time (best of several alternating rounds), file size, and the time
// LibreOffice takes to open each file (a headless conversion to CSV, which reads the whole
// workbook; it may also fail or time out, and then says so). Goals: the .xlsx opens at least
// 10x faster than the SpreadsheetML file, and its export costs at most 2x.
//
// How to run it (a Release build without sanitizers gives the figures worth reading):
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DCARTAVO_TESTS=OFF
//   cmake --build build-bench --target bench_formati cartavo-export -j2
//   scripts/test-services.sh start /tmp/cartavo-bench && source /tmp/cartavo-bench/env.sh
//   build-bench/bench/bench_formati        # 3 rounds of each export
//   build-bench/bench/bench_formati 5      # rounds per export
//   scripts/test-services.sh stop /tmp/cartavo-bench
// The rows are those of the table BENCH of the data source CartavoSqlite_export_bench
// (tests/fixtures/sqlite/export_bench.sql). The files are written in a temporary folder that is
// removed at the end; LibreOffice runs with a profile of its own there.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kSorgente = "CartavoSqlite_export_bench";
// LibreOffice is given this long to open a file before it counts as failed.
constexpr int kAttesaLibreOffice = 600;

double Secondi(Clock::time_point da) {
    return std::chrono::duration<double>(Clock::now() - da).count();
}

// Runs command through the shell; its exit status, or -1.
int Esegue(const std::string& comando) {
    const int stato = std::system(comando.c_str());
    return WIFEXITED(stato) ? WEXITSTATUS(stato) : -1;
}

struct Formato {
    Formato(const char* n, std::string f) : nome(n), file(std::move(f)) {}
    const char* nome;
    std::string file;
    double esportazione = 1e300;  // best wall-clock seconds
    long long byte = 0;
    double apertura = 0;          // LibreOffice's seconds
    bool aperto = false;
    std::string esitoApertura;
};

}  // namespace

int main(int argc, char** argv) {
    const int giri = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const fs::path cartella = fs::temp_directory_path() / ("cartavo-formati-" + std::to_string(::getpid()));
    fs::create_directories(cartella);

    Formato formati[] = {{"xml", (cartella / "BENCH.xml").string()},
                         {"xlsx", (cartella / "BENCH.xlsx").string()}};
    for (int giro = 0; giro < giri; ++giro) {
        for (Formato& formato : formati) {
            const std::string comando = std::string(CARTAVO_EXPORT) + " --dsn " + kSorgente +
                                        " --table BENCH --quiet --format " + formato.nome +
                                        " --output '" + formato.file + "' > /dev/null";
            const auto inizio = Clock::now();
            if (Esegue(comando) != 0) {
                std::fprintf(stderr, "cartavo-export failed: %s\n", comando.c_str());
                fs::remove_all(cartella);
                return 1;
            }
            formato.esportazione = std::min(formato.esportazione, Secondi(inizio));
        }
    }
    // LibreOffice's first start makes its profile: a small file first, so that the figures
    // below time the reading of each workbook rather than that.
    const auto converte = [&cartella](const std::string& file, const fs::path& uscita) {
        return Esegue("timeout " + std::to_string(kAttesaLibreOffice) +
                      " soffice --headless --norestore -env:UserInstallation=file://" +
                      (cartella / "profilo").string() + " --convert-to csv --outdir '" +
                      uscita.string() + "' '" + file + "' > '" +
                      (cartella / "soffice.log").string() + "' 2>&1");
    };
    {
        const fs::path piccolo = cartella / "piccolo.csv";
        std::FILE* file = std::fopen(piccolo.c_str(), "w");
        if (file) {
            std::fputs("1,2\n", file);
            std::fclose(file);
        }
        converte(piccolo.string(), cartella / "riscaldamento");
    }
    // What a conversion costs whatever the workbook: LibreOffice's start and end, a tiny file.
    double avvio = 0;
    {
        const auto inizio = Clock::now();
        converte((cartella / "piccolo.csv").string(), cartella / "avvio");
        avvio = Secondi(inizio);
    }
    for (Formato& formato : formati) {
        formato.byte = static_cast<long long>(fs::file_size(formato.file));
        const fs::path uscita = cartella / (std::string("csv-") + formato.nome);
        const auto inizio = Clock::now();
        const int stato = converte(formato.file, uscita);
        formato.apertura = Secondi(inizio);
        // Read means every row arrived: title, blank row, column names and 20000 rows.
        long righe = 0;
        if (std::FILE* csv = std::fopen((uscita / "BENCH.csv").c_str(), "r")) {
            for (int c = std::fgetc(csv); c != EOF; c = std::fgetc(csv)) righe += c == '\n';
            std::fclose(csv);
        }
        formato.aperto = stato == 0 && righe >= 20003;
        formato.esitoApertura = formato.aperto        ? "read"
                                : stato == 124        ? "timed out"
                                : righe > 0           ? "rows missing"
                                                      : "failed";
    }

    std::printf("20000 rows x 10 columns (table BENCH, %s), best of %d exports\n", kSorgente,
                giri);
    std::printf("%-6s %12s %12s %18s\n", "format", "export s", "file bytes", "LibreOffice s");
    for (const Formato& formato : formati) {
        std::printf("%-6s %12.3f %12lld %12.1f %s\n", formato.nome, formato.esportazione,
                    formato.byte, formato.apertura, formato.esitoApertura.c_str());
    }
    std::printf("LibreOffice converting a file of one line: %.1f s, included above\n", avvio);
    std::printf("xlsx export / xml export: %.2fx (goal: at most 2x)\n",
                formati[1].esportazione / formati[0].esportazione);
    if (formati[0].aperto && formati[1].aperto) {
        std::printf("LibreOffice: xml / xlsx opening: %.1fx (goal: at least 10x)\n",
                    formati[0].apertura / formati[1].apertura);
    } else {
        std::printf("LibreOffice: xml %s after %.1f s, xlsx %s after %.1f s\n",
                    formati[0].esitoApertura.c_str(), formati[0].apertura,
                    formati[1].esitoApertura.c_str(), formati[1].apertura);
    }
    fs::remove_all(cartella);
    return 0;
}
