// Helpers shared by the writer's tests: files, fixtures, the creation time, stderr, xmllint.
#pragma once

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace xlstest {

// The whole content of a file, byte for byte; empty when it cannot be read.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::in | std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

inline bool FileExists(const std::string& path) {
    return std::ifstream(path).good();
}

// The names in the folder of path that hold its file name, sorted: the file itself, if it is
// there, and any temporary file a writer left beside it.
inline std::vector<std::string> FilesBeside(const std::string& path) {
    const std::filesystem::path file(path);
    const std::string name = file.filename().string();
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string entryName = entry.path().filename().string();
        if (entryName.find(name) != std::string::npos) names.push_back(entryName);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A file under tests/fixtures/, e.g. FixturePath("xls/prologue.xml").
inline std::string FixturePath(const std::string& relative) {
    return std::string(CARTAVO_FIXTURES) + "/" + relative;
}

inline std::string ReadFixture(const std::string& relative) {
    return ReadFile(FixturePath(relative));
}

// The value that stands for the creation time in golden files.
inline const char* MaskedCreated() { return "YYYY-MM-DDTHH:MM:SSZ"; }

// The document with the value of its first Created element replaced by MaskedCreated(), so
// that a document can be compared byte for byte with a golden file written at another time.
inline std::string MaskCreated(std::string document) {
    const std::string open = "<Created>";
    const std::size_t start = document.find(open);
    if (start == std::string::npos) return document;
    const std::size_t valueStart = start + open.size();
    const std::size_t valueEnd = document.find("</Created>", valueStart);
    if (valueEnd == std::string::npos) return document;
    document.replace(valueStart, valueEnd - valueStart, MaskedCreated());
    return document;
}

// The folder of this process's test files. It goes, with everything in it, when the process
// ends, unless CARTAVO_KEEP_TEST_FILES is set (to look at the files after a failure).
class TestFileFolder {
public:
    TestFileFolder()
        : path_(::testing::TempDir() + "cartavo_xls_" + std::to_string(::getpid())) {
        std::filesystem::create_directories(path_);
    }
    ~TestFileFolder() {
        if (std::getenv("CARTAVO_KEEP_TEST_FILES")) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TestFileFolder(const TestFileFolder&) = delete;
    TestFileFolder& operator=(const TestFileFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A path for a file of the running test alone: parameterised tests share a body, so the name
// carries the test's full name.
inline std::string TempFilePath(const std::string& name) {
    static TestFileFolder folder;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string owner = test ? std::string(test->test_suite_name()) + "." + test->name() : "none";
    for (char& c : owner) {
        if (c == '/') c = '_';
    }
    return folder.path() + "/" + owner + "_" + name;
}

// A disk that fills up: a tmpfs of the given size ("64k") mounted on a fresh folder for the
// life of the object. The tests run as root; a failed mount fails the test.
class SmallDisk {
public:
    explicit SmallDisk(const std::string& size) {
        std::string pattern = ::testing::TempDir() + "cartavo-disk-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "cannot create a folder from " << pattern;
            return;
        }
        path_ = pattern;
        const std::string options = "size=" + size + ",mode=0755";
        if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                    options.c_str()) != 0) {
            ADD_FAILURE() << "cannot mount a tmpfs of " << size << " on " << path_ << ": "
                          << std::strerror(errno) << " (the tests run as root)";
            return;
        }
        mounted_ = true;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
        if (!path_.empty()) ::rmdir(path_.c_str());
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool mounted_ = false;
};

// Captures what is written to the standard error stream (std::cerr and stderr alike) from
// construction until Take().
class StderrCapture {
public:
    StderrCapture() { ::testing::internal::CaptureStderr(); }
    ~StderrCapture() {
        if (!taken_) ::testing::internal::GetCapturedStderr();
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string Take() {
        taken_ = true;
        return ::testing::internal::GetCapturedStderr();
    }

private:
    bool taken_ = false;
};

// Success when `xmllint --noout` accepts the file; otherwise the failure carries its messages.
inline ::testing::AssertionResult IsWellFormedXml(const std::string& path) {
    const std::string command = "xmllint --noout '" + path + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return ::testing::AssertionFailure() << "cannot run: " << command;
    std::string output;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
    const int status = ::pclose(pipe);
    if (status != 0) {
        if (output.size() > 2000) output.resize(2000);
        return ::testing::AssertionFailure()
               << "xmllint rejects " << path << " (status " << status << "):\n" << output;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace xlstest
