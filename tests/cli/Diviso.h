// The result of 2500 numbered rows ("N" and "TESTO": 1, "riga 1" and so on) exported 1000 rows a
// worksheet into a file named "diviso": what each of its three worksheets holds, as a reader
// gives back the rows that hold something.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace clitest {

constexpr std::size_t kFogliDiviso = 3;

// Checks worksheet foglio (from 0): title, column names and its 997 result rows (1000 rows a
// worksheet with the blank row).
inline void ControllaFoglioDiviso(std::size_t foglio,
                                  const std::vector<std::vector<std::string>>& righe) {
    using ::testing::ElementsAre;
    const int primi[kFogliDiviso] = {1, 998, 1995};
    const int ultimi[kFogliDiviso] = {997, 1994, 2500};
    ASSERT_LT(foglio, kFogliDiviso);
    ASSERT_EQ(righe.size(), static_cast<std::size_t>(2 + ultimi[foglio] - primi[foglio] + 1));
    EXPECT_THAT(righe[0], ElementsAre("Esportazione di: diviso"));
    EXPECT_THAT(righe[1], ElementsAre("N", "TESTO"));
    for (std::size_t r = 2; r < righe.size(); ++r) {
        const std::string n = std::to_string(primi[foglio] + static_cast<int>(r) - 2);
        ASSERT_THAT(righe[r], ElementsAre(n, "riga " + n));
    }
}

}  // namespace clitest
