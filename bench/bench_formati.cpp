// Formats benchmark: the same 20,000 rows x 10 columns exported by cartavo-export as an Excel
// 2003 XML Spreadsheet (--format xml) and as an Office Open XML workbook (--format xlsx), side by
// side in one run: export time (best of several alternating rounds), file size, and the time
// LibreOffice takes to open each file (a headless conversion to CSV, which reads the whole
// workbook; it may also fail or time out, and then says so). Goals: the .xlsx opens at least
// 10x faster than the SpreadsheetML file, and its export costs at most 2x.
//
// LibreOffice 7.4 has two imports of SpreadsheetML: "MS Excel 2003 XML", the one its filter
// list names and the tests use, and an Orcus-based one that its type detection picks when no
// filter is named. Both are timed. Beside the exports, the two writers alone write the same
// cells from memory (no database, no process start): the floor of each format's export.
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
#include "xlsExcel.h"
#include "xlsxExcel.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kSorgente = "CartavoSqlite_export_bench";
constexpr int kRighe = 20000;
constexpr int kColonne = 10;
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

// Best wall-clock seconds of giri runs of lavoro, which answers whether it succeeded; a
// negative figure when a run failed.
double Migliore(int giri, const std::function<bool()>& lavoro) {
    double migliore = 1e300;
    for (int giro = 0; giro < giri; ++giro) {
        const auto inizio = Clock::now();
        if (!lavoro()) return -1;
        migliore = std::min(migliore, Secondi(inizio));
    }
    return migliore;
}

// The cells of the benchmark table as the export writes them: the title, the blank row, the
// column names, then row i of the table as its generator makes it, integer columns ('N') as
// numbers and the rest as text; NULL as an empty text.
using Cella = std::pair<std::string, char>;
using Riga = std::array<Cella, kColonne>;

std::vector<Riga> CelleDellaTabella() {
    std::vector<Riga> righe;
    righe.reserve(kRighe + 3);
    Riga riga;
    riga.fill({"", 'S'});
    riga[0].first = "Esportazione di: BENCH";
    righe.push_back(riga);
    riga[0].first.clear();
    righe.push_back(riga);
    const char* const nomi[kColonne] = {"ID",   "CODICE", "DESCRIZIONE", "QUANTITA", "PREZZO",
                                        "SCONTO", "DATA", "NOTE",        "ATTIVO",   "CATEGORIA"};
    for (int c = 0; c < kColonne; ++c) riga[c].first = nomi[c];
    righe.push_back(riga);
    char testo[64];
    for (int i = 1; i <= kRighe; ++i) {
        const std::string n = std::to_string(i);
        riga[0] = {n, 'N'};
        riga[1] = {"ART-" + n, 'S'};
        riga[2] = {"Articolo numero " + n + " & <variante " + std::to_string(i % 7) + ">", 'S'};
        riga[3] = {std::to_string(i % 1000), 'N'};
        std::snprintf(testo, sizeof testo, "%.2f", i * 1.37);
        riga[4] = {testo, 'S'};
        std::snprintf(testo, sizeof testo, "%.15g", (i % 50) / 3.0);
        riga[5] = {testo, 'S'};
        std::snprintf(testo, sizeof testo, "2024-%02d-%02d", 1 + (i % 365) / 31, 1 + (i % 365) % 28);
        riga[6] = {testo, 'S'};
        riga[7] = {i % 10 == 0 ? std::string()
                               : "Nota di consegna per la riga " + n + ", gi\xC3\xA0 verificata",
                   'S'};
        riga[8] = {std::to_string(i % 2), 'N'};
        riga[9] = {"Categoria " + std::to_string(i % 12), 'S'};
        righe.push_back(riga);
    }
    return righe;
}

// The cells through a writer of either format, as the export writes them.
template <typename Writer>
bool ScriveCelle(Writer& cartella, const std::vector<Riga>& righe) {
    if (!cartella.xlsAddSheet("Query")) return false;
    for (const Riga& riga : righe) {
        for (const Cella& cella : riga) {
            if (!cartella.xlsWriteCell(cella.first, cella.second, "", "", 0, 0, 0)) return false;
        }
        if (!cartella.xlsNewLine(0, 0, "")) return false;
    }
    return cartella.xlsClose() != 0;
}

bool ScriveXml(const std::vector<Riga>& righe, const std::string& file) {
    xlsExcel cartella(file, "", "");
    return ScriveCelle(cartella, righe);
}

bool ScriveXlsx(const std::vector<Riga>& righe, const std::string& file) {
    xlsxExcel cartella(file, "");
    return ScriveCelle(cartella, righe);
}

struct Apertura {
    double secondi = 0;
    std::string esito;
    bool letto = false;
};

}  // namespace

int main(int argc, char** argv) {
    const int giri = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const fs::path cartella = fs::temp_directory_path() / ("cartavo-formati-" + std::to_string(::getpid()));
    fs::create_directories(cartella);
    const std::string fileXml = (cartella / "BENCH.xml").string();
    const std::string fileXlsx = (cartella / "BENCH.xlsx").string();

    // The exports, alternating.
    double esportazione[2] = {1e300, 1e300};
    const std::string file[2] = {fileXml, fileXlsx};
    const char* const formato[2] = {"xml", "xlsx"};
    for (int giro = 0; giro < giri; ++giro) {
        for (int f = 0; f < 2; ++f) {
            const std::string comando = std::string(CARTAVO_EXPORT) + " --dsn " + kSorgente +
                                        " --table BENCH --quiet --format " + formato[f] +
                                        " --output '" + file[f] + "' > /dev/null";
            const auto inizio = Clock::now();
            if (Esegue(comando) != 0) {
                std::fprintf(stderr, "cartavo-export failed: %s\n", comando.c_str());
                fs::remove_all(cartella);
                return 1;
            }
            esportazione[f] = std::min(esportazione[f], Secondi(inizio));
        }
    }

    // The writers alone, on the same cells from memory.
    const std::vector<Riga> righe = CelleDellaTabella();
    const std::string soloXml = (cartella / "solo.xml").string();
    const std::string soloXlsx = (cartella / "solo.xlsx").string();
    const double scritturaXml = Migliore(giri, [&] { return ScriveXml(righe, soloXml); });
    const double scritturaXlsx = Migliore(giri, [&] { return ScriveXlsx(righe, soloXlsx); });

    // LibreOffice's first start makes its profile: a small file first, so that the figures
    // below time the reading of each workbook rather than that.
    const auto converte = [&cartella](const std::string& origine, const std::string& filtro,
                                      const fs::path& uscita) {
        return Esegue("timeout " + std::to_string(kAttesaLibreOffice) +
                      " soffice --headless --norestore -env:UserInstallation=file://" +
                      (cartella / "profilo").string() +
                      (filtro.empty() ? std::string() : " '--infilter=" + filtro + "'") +
                      " --convert-to csv --outdir '" + uscita.string() + "' '" + origine +
                      "' > '" + (cartella / "soffice.log").string() + "' 2>&1");
    };
    const fs::path piccolo = cartella / "piccolo.csv";
    if (std::FILE* f = std::fopen(piccolo.c_str(), "w")) {
        std::fputs("1,2\n", f);
        std::fclose(f);
    }
    converte(piccolo.string(), "", cartella / "riscaldamento");
    // What a conversion costs whatever the workbook: LibreOffice's start and end, a tiny file.
    const auto inizioAvvio = Clock::now();
    converte(piccolo.string(), "", cartella / "avvio");
    const double avvio = Secondi(inizioAvvio);

    int conversione = 0;
    const auto apre = [&](const std::string& origine, const std::string& filtro) {
        const fs::path uscita = cartella / ("csv-" + std::to_string(++conversione));
        Apertura apertura;
        const auto inizio = Clock::now();
        const int stato = converte(origine, filtro, uscita);
        apertura.secondi = Secondi(inizio);
        // Read means every row arrived: title, blank row, column names and the table's rows.
        long linee = 0;
        if (std::FILE* csv = std::fopen((uscita / "BENCH.csv").c_str(), "r")) {
            for (int c = std::fgetc(csv); c != EOF; c = std::fgetc(csv)) linee += c == '\n';
            std::fclose(csv);
        }
        apertura.letto = stato == 0 && linee >= kRighe + 3;
        apertura.esito = apertura.letto ? "read"
                         : stato == 124 ? "timed out"
                         : linee > 0    ? "rows missing"
                                        : "failed";
        return apertura;
    };
    const Apertura xmlFiltro = apre(fileXml, "MS Excel 2003 XML");
    const Apertura xmlRilevato = apre(fileXml, "");
    const Apertura xlsx = apre(fileXlsx, "");

    std::printf("%d rows x %d columns (table BENCH, %s), best of %d runs\n", kRighe, kColonne,
                kSorgente, giri);
    std::printf("%-6s %10s %12s %16s %18s\n", "format", "export s", "file bytes", "writer alone s",
                "its file bytes");
    std::printf("%-6s %10.3f %12lld %16.3f %18lld\n", "xml", esportazione[0],
                static_cast<long long>(fs::file_size(fileXml)), scritturaXml,
                static_cast<long long>(fs::file_size(soloXml)));
    std::printf("%-6s %10.3f %12lld %16.3f %18lld\n", "xlsx", esportazione[1],
                static_cast<long long>(fs::file_size(fileXlsx)), scritturaXlsx,
                static_cast<long long>(fs::file_size(soloXlsx)));
    std::printf("xlsx / xml: export %.2fx (goal: at most 2x), writer alone %.2fx\n",
                esportazione[1] / esportazione[0], scritturaXlsx / scritturaXml);
    std::printf("LibreOffice opening (headless conversion to CSV; %.1f s of it is LibreOffice's "
                "start and end, a file of one line):\n",
                avvio);
    const auto riga = [&](const char* nome, const Apertura& a) {
        std::printf("  %-40s %7.1f s  %s\n", nome, a.secondi, a.esito.c_str());
    };
    riga("xml, import \"MS Excel 2003 XML\"", xmlFiltro);
    riga("xml, import chosen by type detection", xmlRilevato);
    riga("xlsx", xlsx);
    const auto rapporto = [&](const char* nome, const Apertura& a) {
        if (!xlsx.letto) {
            std::printf("  xlsx not read: no ratio\n");
        } else if (a.letto) {
            std::printf("  %s / xlsx: %.1fx (without the start: %.1fx) (goal: at least 10x)\n",
                        nome, a.secondi / xlsx.secondi,
                        (a.secondi - avvio) / std::max(0.05, xlsx.secondi - avvio));
        } else {
            std::printf("  %s: %s after %.1f s, %.1fx the xlsx's reading (goal: at least 10x)\n",
                        nome, a.esito.c_str(), a.secondi, a.secondi / xlsx.secondi);
        }
    };
    rapporto("xml \"MS Excel 2003 XML\"", xmlFiltro);
    rapporto("xml by type detection", xmlRilevato);
    fs::remove_all(cartella);
    return 0;
}
