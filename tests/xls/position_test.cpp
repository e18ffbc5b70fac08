// xlsGetPosition and xlsGetRectangle: the A1 address of the next cell and R1C1 references.
#include "xlsExcel.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using xlstest::TempFilePath;

class Position : public ::testing::Test {
protected:
    Position() : writer(TempFilePath("position.xml"), "", "") {}

    // Writes cells until the next cell goes to the given column.
    void MoveToColumn(int32_t target) {
        while (column < target) {
            const int32_t skip = std::min<int32_t>(200, target - column - 1);
            ASSERT_EQ(-1, writer.xlsWriteCell("", 'S', "", "", skip, 0, 0));
            column += skip + 1;
        }
    }

    xlsExcel writer;
    int32_t column = 1;
};

TEST_F(Position, FollowsCellsAndRows) {
    EXPECT_EQ("A1", writer.xlsGetPosition());  // any state
    ASSERT_EQ(-1, writer.xlsAddSheet("Dati"));
    EXPECT_EQ("A1", writer.xlsGetPosition());
    for (int i = 0; i < 3; ++i) ASSERT_EQ(-1, writer.xlsWriteCell("x", 'S', "", "", 0, 0, 0));
    EXPECT_EQ("D1", writer.xlsGetPosition());
    ASSERT_EQ(-1, writer.xlsNewLine(0, 0, ""));
    EXPECT_EQ("A2", writer.xlsGetPosition());
    ASSERT_EQ(-1, writer.xlsNewLine(4, 0, ""));
    EXPECT_EQ("A7", writer.xlsGetPosition());
    ASSERT_EQ(-1, writer.xlsWriteCell("x", 'S', "", "", 2, 0, 0));
    EXPECT_EQ("D7", writer.xlsGetPosition());
    ASSERT_EQ(-1, writer.xlsNewLine(1000, 0, ""));
    EXPECT_EQ("A1008", writer.xlsGetPosition());
}

TEST_F(Position, ColumnLetters) {
    ASSERT_EQ(-1, writer.xlsAddSheet("Dati"));
    const struct {
        int32_t column;
        const char* address;
    } cases[] = {
        {1, "A1"},    {2, "B1"},    {26, "Z1"},   {27, "AA1"},  {52, "AZ1"},
        {53, "BA1"},  {256, "IV1"}, {257, "IW1"}, {702, "ZZ1"}, {703, "AAA1"},
        {728, "AAZ1"}, {18278, "ZZZ1"},
    };
    for (const auto& c : cases) {
        MoveToColumn(c.column);
        EXPECT_EQ(c.address, writer.xlsGetPosition()) << "column " << c.column;
    }
}

TEST_F(Position, RectanglesRelativeToTheNextCell) {
    ASSERT_EQ(-1, writer.xlsAddSheet("Dati"));
    ASSERT_EQ(-1, writer.xlsNewLine(8, 0, ""));  // row 10
    MoveToColumn(3);
    ASSERT_EQ("C10", writer.xlsGetPosition());
    const struct {
        int32_t row1, col1, row2, col2;
        const char* reference;
    } cases[] = {
        {4, 3, 9, 3, "R[-6]C:R[-1]C"},
        {10, 3, 10, 3, "RC:RC"},
        {11, 5, 12, 1, "R[1]C[2]:R[2]C[-2]"},
        {1, 1, 10, 2, "R[-9]C[-2]:RC[-1]"},
        {10, 4, 20, 3, "RC[1]:R[10]C"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.reference, writer.xlsGetRectangle(c.row1, c.col1, c.row2, c.col2))
            << c.row1 << "," << c.col1 << " " << c.row2 << "," << c.col2;
    }
}

}  // namespace
