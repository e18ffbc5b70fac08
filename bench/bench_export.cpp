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
// How to run it (a Release build without sanitizers gives the figures worth reading):
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DCARTAVO_TESTS=OFF
//   cmake --build build-bench --target bench_export -j2
//   scripts/test-services.sh start /tmp/cartavo-bench && source /tmp/cartavo-bench/env.sh
//   build-bench/bench/bench_export            # SQLite, and PostgreSQL when CARTAVO_PG_* are set
//   build-bench/bench/bench_export 5          # rounds per measurement (default 5)
//   scripts/test-services.sh stop /tmp/cartavo-bench
// The data sources are CartavoSqlite_export_bench and CartavoPg_export_bench, made from
// tests/fixtures/{sqlite,postgres}/export_bench.sql. The workbook is written in a temporary
// folder that is removed at the end.
#include "Esportazione.h"

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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
    std::printf("  rows x columns:               %d x %d, best of %d rounds\n", esito.righe, 10,
                rounds);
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

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (!std::getenv("ODBCINI")) {
        std::printf("ODBCINI is not set: start the test services and source their env.sh "
                    "(see the top of bench/bench_export.cpp)\n");
        return 2;
    }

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

    fs::current_path(before);
    fs::remove_all(folder);
    return ok ? 0 : 1;
}
