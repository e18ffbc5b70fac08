// Merge benchmark: a source workbook of the given size, whose worksheets stand each on one
// line (as LibreOffice saves them), is merged with one worksheet deleted and one added. For
// each size it prints the time, the bytes per second and the peak resident memory, each size
// measured in a fresh process so that the peaks can be compared: memory must not grow with the
// length of a line or the size of the source.
//
//   bench_merge                  measures sources of 1 and 200 MB
//   bench_merge MB...            measures the given sizes
//   bench_merge --child MB       (internal) one measurement, one line of figures
#include "xlsExcel.h"

#include "BenchSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Four worksheets of equal size, each on one line, the whole source about megabytes MB.
void WriteSource(const std::string& path, long megabytes) {
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<?mso-application progid=\"Excel.Sheet\"?>"
           "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\""
           " xmlns:x=\"urn:schemas-microsoft-com:office:excel\""
           " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">"
           "<Styles><Style ss:ID=\"Default\" ss:Name=\"Default\"/></Styles>";
    const std::string row =
        "<Row><Cell><Data ss:Type=\"Number\">42</Data></Cell><Cell><Data ss:Type=\"String\">"
        "Caff\xC3\xA8 Citt\xC3\xA0 Alta &amp; Figli</Data></Cell></Row>";
    const long rowsPerSheet = megabytes * 1000000 / 4 / static_cast<long>(row.size()) + 1;
    for (int sheet = 1; sheet <= 4; ++sheet) {
        out << "<ss:Worksheet ss:Name=\"Foglio" << sheet << "\"><Table>";
        for (long i = 0; i < rowsPerSheet; ++i) out << row;
        out << "</Table></ss:Worksheet>";
    }
    out << "</Workbook>";
}

int Measure(long megabytes) {
    const std::string base = "/tmp/cartavo_bench_merge_" + std::to_string(::getpid());
    const std::string source = base + "_source.xml";
    const std::string output = base + "_output.xml";
    WriteSource(source, megabytes);
    const long peakBefore = bench::PeakResidentKib();

    const auto start = std::chrono::steady_clock::now();
    std::string error;
    {
        xlsExcel writer(output, "", source);
        writer.xlsSheetDelete("Foglio2");
        writer.xlsAddSheet("Nuovo");
        writer.xlsWriteCell("nuovo", 'S', "", "", 0, 0, 0);
        writer.xlsClose();
        error = writer.xlsGetLastError();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    struct stat info {};
    ::stat(source.c_str(), &info);
    const double sourceBytes = static_cast<double>(info.st_size);
    info = {};
    ::stat(output.c_str(), &info);
    const double outputBytes = static_cast<double>(info.st_size);
    ::unlink(source.c_str());
    ::unlink(output.c_str());
    if (!error.empty()) {
        std::fprintf(stderr, "merge failed: %s\n", error.c_str());
        return 1;
    }
    std::printf("source %8.1f MB  output %8.1f MB  time %7.3f s  %7.1f MB/s  peak %6ld KiB"
                "  (before the merge %6ld KiB)\n",
                sourceBytes / 1e6, outputBytes / 1e6, seconds, sourceBytes / seconds / 1e6,
                bench::PeakResidentKib(), peakBefore);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return bench::Run(argc, argv, "bench_merge",
                      "Merge: sources of four worksheets, each on one line; one deleted, one added",
                      {1, 200}, Measure);
}
