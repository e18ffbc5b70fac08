// The output file: a failed write is told, the document appears whole or not at all, only a
// regular file is ever replaced, and a new file gets the permissions the umask leaves.
#include "xlsExcel.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using xlstest::FilesBeside;
using xlstest::IsWellFormedXml;
using xlstest::ReadFile;
using xlstest::SmallDisk;
using xlstest::StderrCapture;
using xlstest::TempFilePath;

const std::string kEarlier = "<?xml version=\"1.0\"?>\n<earlier/>\n";

void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A worksheet of rows, each of ten cells of a hundred letters: about 1.3 KB a row.
void WriteRows(xlsExcel& writer, int rows, std::vector<int>* results = nullptr) {
    const std::string value(100, 'v');
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < 10; ++column) {
            const int result = writer.xlsWriteCell(value, 'S', "", "", 0, 0, 0);
            if (results) results->push_back(result);
        }
        const int result = writer.xlsNewLine(0, 0, "");
        if (results) results->push_back(result);
    }
}

// The disk fills up: while cells are written (a flush of the writer's buffer), or only when
// xlsClose writes what is left. Either way the call that met the failure and xlsClose return 0,
// the message names the file, nothing more is written, and the earlier file stays.
TEST(Output, AFullDiskIsAFailure) {
    struct Case {
        const char* label;
        const char* diskSize;
        int rows;
        bool failsBeforeClose;
    };
    const Case cases[] = {
        {"while cells are written", "128k", 400, true},
        {"when the workbook is closed", "16k", 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SmallDisk disk(c.diskSize);
        ASSERT_TRUE(disk.mounted());
        const std::string path = disk.path() + "/T.xml";
        WriteText(path, kEarlier);
        const std::string message = "Errore in scrittura del file '" + path + "'";

        StderrCapture errors;
        {
            xlsExcel writer(path, "", "");
            ASSERT_EQ(-1, writer.xlsAddSheet("Dati"));
            std::vector<int> results;
            WriteRows(writer, c.rows, &results);
            const auto refused = std::count(results.begin(), results.end(), 0);
            if (c.failsBeforeClose) {
                // The one call during which the file refused a write says so.
                EXPECT_EQ(1, refused);
                EXPECT_EQ(message, writer.xlsGetLastError());
                const std::uint64_t produced = writer.xlsGetDocumentBytes();
                EXPECT_LT(writer.xlsGetFileBytes(), produced);
                WriteRows(writer, 2);
                writer.xlsAddSheet("Altro");
                writer.xlsWriteCell("dopo", 'S', "", "", 0, 0, 0);
                EXPECT_EQ(produced, writer.xlsGetDocumentBytes());
            } else {
                EXPECT_EQ(0, refused);
                EXPECT_EQ("", writer.xlsGetLastError());
            }
            EXPECT_EQ(0, writer.xlsClose());
            EXPECT_EQ(message, writer.xlsGetLastError());
            EXPECT_LE(writer.xlsGetFileBytes(), 128u * 1024);
        }
        EXPECT_EQ(message + "\n", errors.Take());
        EXPECT_EQ(kEarlier, ReadFile(path));
        EXPECT_EQ(std::vector<std::string>{"T.xml"}, FilesBeside(path));
    }
}

// A name that stands for anything but a regular file is refused at once and left as it was:
// a link would take the document elsewhere, a FIFO would hold the program, and a rename would
// replace a device.
TEST(Output, OnlyARegularFileIsReplaced) {
    struct Case {
        const char* label;
        std::function<void(const std::string& path, const std::string& elsewhere)> make;
    };
    const Case cases[] = {
        {"link to a file elsewhere",
         [](const std::string& path, const std::string& elsewhere) {
             WriteText(elsewhere, kEarlier);
             fs::create_symlink(elsewhere, path);
         }},
        {"dangling link",
         [](const std::string& path, const std::string& elsewhere) {
             fs::create_symlink(elsewhere, path);
         }},
        {"FIFO", [](const std::string& path, const std::string&) { ::mkfifo(path.c_str(), 0644); }},
        {"folder", [](const std::string& path, const std::string&) { fs::create_directory(path); }},
        {"device",
         [](const std::string& path, const std::string&) {
             ASSERT_EQ(0, ::mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 3)));  // as /dev/null
         }},
        {"socket",
         [](const std::string& path, const std::string&) {
             // Binding a socket to the name makes the socket file.
             const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
             ASSERT_GE(sock, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             ASSERT_LT(path.size(), sizeof address.sun_path);
             std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
             EXPECT_EQ(0, ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address));
             ::close(sock);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string folder = TempFilePath(std::string("nonregular_") + c.label);
        fs::create_directories(folder + "/elsewhere");
        const std::string path = folder + "/T.xml";
        const std::string elsewhere = folder + "/elsewhere/x.xml";
        c.make(path, elsewhere);
        const fs::file_status before = fs::symlink_status(path);
        const std::string elsewhereBefore = ReadFile(elsewhere);

        const std::string message = "Errore in apertura del file '" + path + "': non e' un file regolare";
        StderrCapture errors;
        {
            xlsExcel writer(path, "", "");
            EXPECT_EQ(message, writer.xlsGetLastError());
            writer.xlsAddSheet("Dati");
            WriteRows(writer, 3);
            writer.xlsClose();
        }
        EXPECT_EQ(message + "\n", errors.Take());
        EXPECT_EQ(before.type(), fs::symlink_status(path).type());
        EXPECT_EQ(elsewhereBefore, ReadFile(elsewhere));
        EXPECT_EQ(fs::exists(elsewhere), !elsewhereBefore.empty());
        EXPECT_EQ(std::vector<std::string>{"T.xml"}, FilesBeside(path));
    }
}

// Something that takes the output's name while the document is written is not replaced either.
TEST(Output, ANameTakenMeanwhileIsNotReplaced) {
    const std::string path = TempFilePath("taken.xml");
    StderrCapture errors;
    {
        xlsExcel writer(path, "", "");
        ASSERT_EQ(-1, writer.xlsAddSheet("Dati"));
        WriteRows(writer, 2);
        ASSERT_EQ(0, ::mkfifo(path.c_str(), 0644));
        EXPECT_EQ(0, writer.xlsClose());
        EXPECT_EQ("Errore in scrittura del file '" + path + "': non e' un file regolare",
                  writer.xlsGetLastError());
    }
    errors.Take();
    EXPECT_TRUE(fs::is_fifo(path));
    EXPECT_EQ(std::vector<std::string>{fs::path(path).filename().string()}, FilesBeside(path));
}

// Ways to end without a finished document: the earlier file stays, and nothing is left beside
// it.
TEST(Output, AnUnfinishedDocumentLeavesTheEarlierFile) {
    struct Case {
        const char* label;
        std::function<void(xlsExcel&)> end;
    };
    const Case cases[] = {
        {"destroyed without xlsClose", [](xlsExcel& w) { WriteRows(w, 3); }},
        {"destroyed after a refused xlsClose",
         [](xlsExcel& w) { EXPECT_EQ(0, w.xlsClose()); }},
        {"closed after a refusal",
         [](xlsExcel& w) {
             WriteRows(w, 3);
             EXPECT_EQ(0, w.xlsWriteCell("x", 'S', "nessuno", "", 0, 0, 0));
             EXPECT_EQ(-1, w.xlsClose());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = TempFilePath(std::string("unfinished_") + c.label + ".xml");
        WriteText(path, kEarlier);
        StderrCapture errors;
        {
            xlsExcel writer(path, "", "");
            ASSERT_EQ(-1, writer.xlsAddSheet("Dati"));
            c.end(writer);
        }
        errors.Take();
        EXPECT_EQ(kEarlier, ReadFile(path));
        EXPECT_EQ(std::vector<std::string>{fs::path(path).filename().string()}, FilesBeside(path));
    }
}

// A finished document replaces the earlier file whole, with that file's permissions; a new
// file has those the umask leaves.
TEST(Output, AFinishedDocumentTakesTheNameWithTheReplacedFilesOrTheUmasksPermissions) {
    struct Case {
        mode_t umask;
        bool earlierFile;
        mode_t expected;
    };
    const Case cases[] = {
        {022, false, 0644},
        {027, false, 0640},
        {002, true, 0600},  // the earlier file's own 0600 is kept, whatever the umask
        {077, true, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.umask);
        const std::string path = TempFilePath("mode" + std::to_string(c.umask) + ".xml");
        if (c.earlierFile) {
            WriteText(path, kEarlier);
            fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        }
        const mode_t previous = ::umask(c.umask);
        {
            xlsExcel writer(path, "", "");
            ASSERT_EQ(-1, writer.xlsAddSheet("Dati"));
            WriteRows(writer, 2);
            EXPECT_EQ(-1, writer.xlsClose());
            EXPECT_EQ(writer.xlsGetDocumentBytes(), writer.xlsGetFileBytes());
        }
        ::umask(previous);
        struct stat info {};
        ASSERT_EQ(0, ::stat(path.c_str(), &info));
        EXPECT_EQ(c.expected, info.st_mode & 07777);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_NE(kEarlier, ReadFile(path));
        EXPECT_TRUE(IsWellFormedXml(path));
        EXPECT_EQ(std::vector<std::string>{fs::path(path).filename().string()}, FilesBeside(path));
    }
}

}  // namespace
