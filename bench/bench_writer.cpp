// Writer benchmark: a workbook of realistic rows (10 columns, String and Number cells, some
// accented and some escaped text) written to a file. For each size it prints cells per second,
// bytes per second and the peak resident memory, each size measured in a fresh process so that
// the peaks can be compared.
//
//   bench_writer                 measures 10 thousand and 1 million cells
//   bench_writer CELLS...        measures the given sizes
//   bench_writer --child CELLS   (internal) one measurement, one line of figures
#include "xlsExcel.h"

#include "BenchSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kColumns = 10;

// Rows like those of an order table, with the text as a UTF-8 database gives it. The pool is
// built before the clock starts and is reused, so its size does not grow with the workbook.
std::vector<std::vector<std::string>> MakeRowPool() {
    const char* const customers[] = {
        "Forneria Sant'Antonio s.n.c.", "Caff\xC3\xA8 Citt\xC3\xA0 Alta",
        "Societ\xC3\xA0 Agricola Per\xC3\xB9 & Figli", "Gelateria Pi\xC3\xB9 Su",
        "Trattoria \"Da Nicol\xC3\xB2\"", "Rossi & Bianchi S.p.A.",
    };
    const char* const cities[] = {"Forl\xC3\xAC", "Bergamo", "Cefal\xC3\xB9", "Aosta",
                                  "Mogliano Veneto", "Torino"};
    const char* const notes[] = {"", "Consegna entro le 7:00", "Pagamento a 60 giorni <fine mese>",
                                 "Chiuso il luned\xC3\xAC", "", "Sconto 5% > 100 pezzi"};
    const char* const products[] = {"Farina di grano tenero tipo 00", "Caff\xC3\xA8 arabica 1 kg",
                                    "Olio extravergine d'oliva 1 l", "Zucchero semolato"};
    std::vector<std::vector<std::string>> pool;
    for (int i = 0; i < 997; ++i) {
        char price[32];
        std::snprintf(price, sizeof price, "%d.%02d", 1 + i * 37 % 900, i * 13 % 100);
        char date[16];
        std::snprintf(date, sizeof date, "2024-%02d-%02d", 1 + i % 12, 1 + i % 28);
        pool.push_back({
            std::to_string(100000 + i),            // order number       Number
            customers[i % 6],                      // customer           String
            cities[i % 6],                         // city               String
            products[i % 4],                       // product            String
            std::to_string(1 + i * 7 % 250),       // quantity           Number
            price,                                 // price              String (decimal)
            date,                                  // date               String
            notes[i % 6],                          // note               String
            std::to_string(i % 3),                 // state              Number
            i % 5 ? "S" : "N",                     // flag               String
        });
    }
    return pool;
}

const char kTypes[kColumns] = {'N', 'S', 'S', 'S', 'N', 'S', 'S', 'S', 'N', 'S'};

int Measure(long cells) {
    const auto pool = MakeRowPool();
    const std::string path = "/tmp/cartavo_bench_writer_" + std::to_string(::getpid()) + ".xml";
    const long rows = (cells + kColumns - 1) / kColumns;

    const auto start = std::chrono::steady_clock::now();
    {
        xlsExcel writer(path, "", "");
        xlsStyleStruct bold = writer.DefaultStyle;
        std::strcpy(bold.ID, "bold");
        bold.Bold = '1';
        writer.xlsAddStyle(bold, "");
        writer.xlsAddSheet("Query");
        long written = 0;
        for (long row = 0; row < rows && written < cells; ++row) {
            const std::vector<std::string>& values = pool[row % pool.size()];
            for (int column = 0; column < kColumns && written < cells; ++column, ++written) {
                writer.xlsWriteCell(values[column], kTypes[column], "", "", 0, 0, 0);
            }
            writer.xlsNewLine(0, 0, "");
        }
        writer.xlsClose();
        if (!writer.xlsGetLastError().empty()) return 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    struct stat info {};
    ::stat(path.c_str(), &info);
    ::unlink(path.c_str());
    const double bytes = static_cast<double>(info.st_size);
    std::printf("cells %9ld  time %8.3f s  %6.2f M cells/s  %8.1f MB  %7.1f MB/s  peak %6ld KiB\n",
                cells, seconds, cells / seconds / 1e6, bytes / 1e6, bytes / seconds / 1e6,
                bench::PeakResidentKib());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return bench::Run(argc, argv, "bench_writer",
                      "Writer: rows of " + std::to_string(kColumns) +
                          " cells (Number and String, accented and escaped text)",
                      {10000, 1000000}, Measure);
}
