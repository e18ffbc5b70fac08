// The temporary file beside an output: locked while its writer has it, removed by a later
// cleanup once its writer is gone; and the lock of an output's name.
#include "FileAccanto.h"
#include "xlsExcel.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class AccantoTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/cartavo-accanto-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    void Put(const std::string& name) const { std::ofstream(Path(name)) << "resto\n"; }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

// Left-overs of the output's temporary names whose lock can be taken go; files another writer
// holds, files of other names and anything but a regular file stay.
TEST_F(AccantoTest, CleanupRemovesOnlyTheOutputsUnlockedTemporaryFiles) {
    const std::string output = Path("vendite.xml");
    Put("vendite.xml");
    Put(".vendite.xml.k3j9x0qa");             // left by a killed writer
    Put(".vendite.xml.Ab12Zq");               // mkstemp's shape
    Put("..vendite.xml.k3j9x0qa.m2n8b7c6");   // a writer of a temporary file of it
    Put(".vendite.xml.k3j9x0qa.Xy12ab");      // the zip library's, beside a writer's
    Put("..vendite.xml.k3j9x0qa.m2n8b7c6.Q1w2e3");  // the same, building in place
    Put(".vendite.xml.lock");                 // the name's lock file: not a temporary file
    Put(".vendite.xml.abc");                  // too few letters
    Put(".vendite.xml.abcdefgh.bak");         // something else
    Put(".altro.xml.k3j9x0qa");               // another output's
    Put("vendite.xml.k3j9x0qa");              // not hidden
    fs::create_directory(Path(".vendite.xml.cartella"));
    fs::create_symlink(output, Path(".vendite.xml.collegam"));

    // A writer of the same output that is still running holds its file.
    const FileAccanto running = CreaFileAccanto(output);
    ASSERT_GE(running.file, 0);
    const std::string runningName = fs::path(running.nome).filename().string();

    EXPECT_EQ(PulisceFileAccanto(output), 5);
    std::vector<std::string> expected = {".altro.xml.k3j9x0qa",   ".vendite.xml.abc",      ".vendite.xml.abcdefgh.bak",
                ".vendite.xml.cartella", ".vendite.xml.collegam", ".vendite.xml.lock",
                runningName,             "vendite.xml",           "vendite.xml.k3j9x0qa"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(), expected);

    // Once its writer lets it go, it is a left-over too.
    ::close(running.file);
    EXPECT_EQ(PulisceFileAccanto(output), 1);
    EXPECT_FALSE(fs::exists(running.nome));
}

// Each writer holds the lock of its temporary file from its creation until the rename or
// removal: a cleanup meanwhile leaves it, and the output appears whole.
TEST_F(AccantoTest, WritersHoldTheirTemporaryFile) {
    const std::string output = Path("vendite.xml");
    {
        xlsExcel xls(output, "Test", "");
        ASSERT_EQ(xls.xlsAddSheet("Dati"), -1);
        ASSERT_EQ(xls.xlsWriteCell("uno", 'S', "", "", 0, 0, 0), -1);
        EXPECT_EQ(PulisceFileAccanto(output), 0);
        ASSERT_EQ(Names().size(), 1u);
        ASSERT_EQ(xls.xlsClose(), -1);
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"vendite.xml"});
    EXPECT_NE(xlstest::ReadFile(output).find(">uno<"), std::string::npos);
}

// A temporary file with an owner: held (a cleanup leaves it) until it takes the output's name
// or its owner drops it, and then gone; the output changes only when it takes its name.
TEST_F(AccantoTest, AnOwnedTemporaryFileTakesTheOutputsNameOrGoes) {
    const std::string output = Path("vendite.xlsx");
    Put("vendite.xlsx");
    std::string motivo;
    {
        TemporaneoAccanto dropped;
        ASSERT_TRUE(dropped.Crea(output, motivo)) << motivo;
        std::ofstream(dropped.Nome()) << "nuovo\n";
        EXPECT_EQ(PulisceFileAccanto(output), 0);
        EXPECT_EQ(Names().size(), 2u);
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"vendite.xlsx"});
    EXPECT_EQ(xlstest::ReadFile(output), "resto\n");
    {
        TemporaneoAccanto published;
        ASSERT_TRUE(published.Crea(output, motivo)) << motivo;
        std::ofstream(published.Nome()) << "nuovo\n";
        ASSERT_TRUE(published.Pubblica(output, motivo)) << motivo;
        EXPECT_TRUE(published.Nome().empty());
        EXPECT_FALSE(published.Pubblica(output, motivo)) << "it is no longer its owner's";
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"vendite.xlsx"});
    EXPECT_EQ(xlstest::ReadFile(output), "nuovo\n");
    // A folder under the output's name is not replaced: nothing is made.
    fs::create_directory(Path("cartella"));
    TemporaneoAccanto refused;
    EXPECT_FALSE(refused.Crea(Path("cartella"), motivo));
    EXPECT_FALSE(motivo.empty());
    EXPECT_TRUE(refused.Nome().empty());
    EXPECT_EQ(Names(), (std::vector<std::string>{"cartella", "vendite.xlsx"}));
}

// One holder of an output's name at a time; the lock file goes with its last holder.
TEST_F(AccantoTest, OneHolderOfAnOutputsNameAtATime) {
    const std::string output = Path("vendite.xml");
    {
        BloccoUscita first;
        ASSERT_EQ(first.Prende(output, false, nullptr, nullptr), BloccoUscita::Esito::Preso);
        BloccoUscita second;
        EXPECT_EQ(second.Prende(output, false, nullptr, nullptr),
                  BloccoUscita::Esito::Occupato);
        // Waiting: told once, and given up when the caller says so.
        int told = 0;
        int asked = 0;
        EXPECT_EQ(second.Prende(
                      output, true, [&told] { ++told; }, [&asked] { return ++asked == 3; }),
                  BloccoUscita::Esito::Fermato);
        EXPECT_EQ(told, 1);
        EXPECT_EQ(asked, 3);
        // Another output's name is free.
        BloccoUscita other;
        EXPECT_EQ(other.Prende(Path("altro.xml"), false, nullptr, nullptr),
                  BloccoUscita::Esito::Preso);
    }
    EXPECT_EQ(Names(), std::vector<std::string>{});
    BloccoUscita again;
    EXPECT_EQ(again.Prende(output, false, nullptr, nullptr), BloccoUscita::Esito::Preso);
}

}  // namespace
