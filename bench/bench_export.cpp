// Export benchmark: what the workbook costs on top of fetching the rows.
//
// Over the table BENCH (20000 rows x 10 columns of mixed types: integers, texts with markup and
// accented letters, numeric, double precision, date, NULLs) it times, in one run and on one
// connection:
//   (a) the export to BENCH.xml through the same road as the "Esporta" button (EsportaQuery);
//   (b) a bare loop doing the same ExecSql / GetNext / GetData calls, values discarded;
// and prints both times (best of several alternating rounds), their ratio (goal: at most 1.2)
// and the peak memory after a small export, after the fetch loop and after the full export
// (goal: the full export adds nothing to the peak of fetching alone).
//
// Then it sets the export of the table BENCH (20000 rows) beside that of BENCH_GRANDE
// (1,000,000 rows like them), each with the SELECT the double click generates, in a process of
// its own: the time and the peak memory of each (goal: the large table's peak at most 1.5 times
// the small one's, as only 20000 rows are written either way), and, for comparison, the same
// 20000 fetches from BENCH_GRANDE with the statement run without the row limit. BENCH_GRANDE
// is added to the databases by bench/crea_bench_grande.sh, which the benchmark runs when the
// table is missing (a few seconds). PostgreSQL is measured twice: with the driver's default
// settings, which read the whole result at execution, and through a cursor (UseDeclareFetch).
//
// How to run it (a Release build without sanitizers gives the figures worth reading):
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DCARTAVO_TESTS=OFF
//   cmake --build build-bench --target bench_export -j2
//   scripts/test-services.sh start /tmp/cartavo-bench && source /tmp/cartavo-bench/env.sh
//   build-bench/bench/bench_export            # SQLite, and PostgreSQL when CARTAVO_PG_* are set
//   build-bench/bench/bench_export 5          # rounds per measurement (default 5)
//   scripts/test-services.sh stop /tmp/cartavo-bench
// The data sources are CartavoSqlite_export_bench, CartavoPg_export_bench and
// CartavoPg_export_bench_cursor, made from tests/fixtures/{sqlite,postgres}/export_bench.sql.
// The workbooks are written in a temporary folder that is removed at the end.
#include "Esportazione.h"
#include "GeneraSelect.h"

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kStatement =
    "SELECT \"ID\", \"CODICE\", \"DESCRIZIONE\", \"QUANTITA\", \"PREZZO\", \"SCONTO\", \"DATA\", "
    "\"NOTE\", \"ATTIVO\", \"CATEGORIA\" FROM \"BENCH\" ORDER BY \"ID\"";

long PeakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// CPU time of this process (user and system): less disturbed than the wall clock on a shared
// machine, but blind to the time a database server spends on our behalf.
double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// (b): the calls of the export's loop, values discarded. Returns the rows fetched.
long FetchOnly(wxDb& db, const std::string& sql, long limit) {
    std::unique_ptr<wxDbColInf[]> columns;
    short count = 0;
    if (!db.ExecSql(sql, &columns, count)) return -1;
    char value[kLunghezzaValoreEsportato];
    SQLLEN indicator = 0;
    long rows = 0;
    volatile char sink = 0;
    while (rows < limit && db.GetNext()) {
        for (short c = 0; c < count; ++c) {
            db.GetData(static_cast<SQLUSMALLINT>(c + 1), SQL_C_CHAR, value,
                       kLunghezzaValoreEsportato, &indicator);
            sink = sink ^ value[0];
        }
        ++rows;
    }
    return rows;
}

bool Run(const std::string& dsn, const std::string& user, const std::string& password,
         int rounds) {
    wxDbConnectInf info(nullptr, dsn, user, password);
    wxDb* db = wxDbGetConnection(&info, true);
    if (!db) {
        std::printf("%s: cannot connect (are the test services started and env.sh sourced?)\n",
                    dsn.c_str());
        return false;
    }
    std::printf("%s (%s)\n", dsn.c_str(), db->GetDatabaseName().c_str());

    std::unique_ptr<wxDbColInf[]> columns;
    // A small export first: the peak it leaves is the baseline for the large one.
    const std::string small = std::string(kStatement) + " LIMIT 1000";
    const EsitoEsportazione warmup = EsportaQuery(*db, small, "BENCH", columns);
    const long peakSmall = PeakKiB();
    if (warmup.stato != EsitoEsportazione::Completata) {
        std::printf("  the export failed: %s\n", MessaggioEsportazione(warmup).c_str());
        wxDbFreeConnection(db);
        return false;
    }

    std::vector<double> fetchTimes, exportTimes, fetchCpu, exportCpu;
    long fetched = 0;
    long peakFetch = 0;
    EsitoEsportazione esito;
    for (int round = 0; round < rounds; ++round) {
        Clock::time_point start = Clock::now();
        double cpu = CpuSeconds();
        fetched = FetchOnly(*db, kStatement, kMassimoRigheEsportate);
        fetchTimes.push_back(Seconds(start));
        fetchCpu.push_back(CpuSeconds() - cpu);
        peakFetch = std::max(peakFetch, PeakKiB());

        start = Clock::now();
        cpu = CpuSeconds();
        esito = EsportaQuery(*db, kStatement, "BENCH", columns);
        exportTimes.push_back(Seconds(start));
        exportCpu.push_back(CpuSeconds() - cpu);
    }
    const long peakExport = PeakKiB();
    wxDbFreeConnection(db);

    if (esito.stato != EsitoEsportazione::Completata || fetched != esito.righe) {
        std::printf("  export and fetch disagree: %s, %ld rows fetched\n",
                    MessaggioEsportazione(esito).c_str(), fetched);
        return false;
    }
    auto best = [](const std::vector<double>& times) {
        return *std::min_element(times.begin(), times.end());
    };
    const double fetchBest = best(fetchTimes);
    const double exportBest = best(exportTimes);
    std::error_code ignored;
    const auto bytes = fs::file_size(esito.file, ignored);
    std::printf("  rows x columns:               %lld x %d, best of %d rounds\n",
                static_cast<long long>(esito.righe), 10, rounds);
    std::printf("                                 wall clock   process CPU\n");
    std::printf("  (b) fetch only:               %8.3f s    %8.3f s\n", fetchBest,
                best(fetchCpu));
    std::printf("  (a) export to %-14s %8.3f s    %8.3f s  (%.1f MB written)\n",
                esito.file.c_str(), exportBest, best(exportCpu), static_cast<double>(bytes) / 1e6);
    std::printf("  ratio (a) / (b):              %8.3f      %8.3f    (goal <= 1.2)\n",
                exportBest / fetchBest, best(exportCpu) / best(fetchCpu));
    std::printf("  peak memory: after a 1000-row export %.1f MB, after the fetch loop %.1f MB, "
                "after the 20000-row exports %.1f MB\n",
                peakSmall / 1024.0, peakFetch / 1024.0, peakExport / 1024.0);
    return true;
}

// ---- The small table beside the large one, each in a process of its own ----

const char* const kTabellaPiccola = "BENCH";
const char* const kTabellaGrande = "BENCH_GRANDE";

// One measurement in this process (the child): connects, generates the table's SELECT as the
// double click does, then either exports it ("esporta") or fetches 20000 rows of it without the
// row limit ("senza-limite"). Prints one line: rows, seconds, peak KiB.
int MisuraUna(const std::string& modo, const std::string& dsn, const std::string& tabella) {
    const bool postgres = dsn.rfind("CartavoPg_", 0) == 0;
    const char* user = postgres ? std::getenv("CARTAVO_PG_USER") : "";
    const char* password = postgres ? std::getenv("CARTAVO_PG_PASSWORD") : "";
    wxDbConnectInf info(nullptr, dsn, user ? user : "", password ? password : "");
    wxDb* db = wxDbGetConnection(&info, true);
    if (!db) return 1;
    std::unique_ptr<wxDbColInf[]> columns;
    const std::string sql = GeneraSelect(*db, tabella, columns);
    db->RollbackTrans();

    const Clock::time_point start = Clock::now();
    long rows = 0;
    if (modo == "esporta") {
        const EsitoEsportazione esito = EsportaQuery(*db, sql, tabella, columns);
        if (esito.stato != EsitoEsportazione::Completata) return 1;
        rows = esito.righe;
    } else {
        rows = FetchOnly(*db, sql, kMassimoRigheEsportate);
    }
    const double seconds = Seconds(start);
    std::printf("%ld %.3f %ld\n", rows, seconds, PeakKiB());
    return rows > 0 ? 0 : 1;
}

struct Misura {
    long rows = 0;
    double seconds = 0;
    long peakKiB = 0;
};

// Runs MisuraUna in a fresh process, so that each peak is its own.
bool MisuraInFiglio(const std::string& modo, const std::string& dsn, const std::string& tabella,
                    Misura& misura) {
    char exe[4096] = "";
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return false;
    exe[n] = '\0';
    const std::string comando =
        "'" + std::string(exe) + "' --child " + modo + " " + dsn + " " + tabella;
    FILE* child = popen(comando.c_str(), "r");
    if (!child) return false;
    const int read = std::fscanf(child, "%ld %lf %ld", &misura.rows, &misura.seconds,
                                 &misura.peakKiB);
    return pclose(child) == 0 && read == 3;
}

bool Confronta(const std::string& dsn) {
    Misura piccola, grande, senzaLimite;
    if (!MisuraInFiglio("esporta", dsn, kTabellaPiccola, piccola) ||
        !MisuraInFiglio("esporta", dsn, kTabellaGrande, grande) ||
        !MisuraInFiglio("senza-limite", dsn, kTabellaGrande, senzaLimite)) {
        std::printf("%s: a measurement failed\n", dsn.c_str());
        return false;
    }
    std::printf("%s: the double click's SELECT exported, each in a process of its own\n",
                dsn.c_str());
    auto line = [](const char* what, const Misura& m) {
        std::printf("  %-44s %6ld rows %8.3f s   peak %7.1f MB\n", what, m.rows, m.seconds,
                    m.peakKiB / 1024.0);
    };
    line("export of BENCH (20000 rows)", piccola);
    line("export of BENCH_GRANDE (1000000 rows)", grande);
    std::printf("  peak ratio, 1000000 rows / 20000 rows:        %.2f  (goal <= 1.5)\n",
                static_cast<double>(grande.peakKiB) / static_cast<double>(piccola.peakKiB));
    std::printf("  for comparison, without the row limit:\n");
    line("20000 fetches of BENCH_GRANDE (no file)", senzaLimite);
    return true;
}

// Adds BENCH_GRANDE to the benchmark's databases when it is missing.
bool PreparaTabellaGrande() {
    const std::string comando = std::string(CARTAVO_SOURCE_DIR) + "/bench/crea_bench_grande.sh";
    return std::system(comando.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0) {
        return MisuraUna(argv[2], argv[3], argv[4]);
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (!std::getenv("ODBCINI")) {
        std::printf("ODBCINI is not set: start the test services and source their env.sh "
                    "(see the top of bench/bench_export.cpp)\n");
        return 2;
    }

    // Before any connection of this process holds the databases.
    const bool grandePronta = PreparaTabellaGrande();

    const fs::path before = fs::current_path();
    std::string folder = (fs::temp_directory_path() / "cartavo-bench-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        std::perror("mkdtemp");
        return 2;
    }
    fs::current_path(folder);

    bool ok = Run("CartavoSqlite_export_bench", "", "", rounds);
    const char* user = std::getenv("CARTAVO_PG_USER");
    const char* password = std::getenv("CARTAVO_PG_PASSWORD");
    if (user && password) {
        ok = Run("CartavoPg_export_bench", user, password, rounds) && ok;
    } else {
        std::printf("CartavoPg_export_bench: skipped (CARTAVO_PG_USER / CARTAVO_PG_PASSWORD not "
                    "set)\n");
    }

    if (grandePronta) {
        ok = Confronta("CartavoSqlite_export_bench") && ok;
        if (user && password) {
            ok = Confronta("CartavoPg_export_bench") && ok;
            ok = Confronta("CartavoPg_export_bench_cursor") && ok;
        }
    } else {
        std::printf("BENCH_GRANDE could not be made: see bench/crea_bench_grande.sh\n");
        ok = false;
    }

    fs::current_path(before);
    fs::remove_all(folder);
    return ok ? 0 : 1;
}
