// The statement the driver receives for a statement with named marks: marks become "?" and
// their names are listed in order; quoted text, names, comments and casts keep their colons.
#include "ParametriSql.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each row is one run of the test: sql goes in, atteso and nomi must come out. nome becomes part
// of the test's name, so it must be unique and hold just letters, digits and underscores, or
// GoogleTest refuses it.
struct Caso {
    const char* nome;
    std::string sql;
    std::string atteso;
    std::vector<std::string> nomi;
};

// The backslash rows differ by one prefix. In E'\' :a' the backslash escapes the quote, so the
// string runs on past :a and :b is the first mark; in '\' the backslash is plain text, the string
// ends at once and :b is a mark again.
const Caso kCasi[] = {
    {"OneMark", "SELECT * FROM t WHERE id >= :minimo", "SELECT * FROM t WHERE id >= ?",
     {"minimo"}},
    {"RepeatedAndSeveral", "SELECT :a, :b_2, :a", "SELECT ?, ?, ?", {"a", "b_2", "a"}},
    {"MarkAtTheEnd", "x=:v", "x=?", {"v"}},
    {"MarkAfterParenthesisAndComma", "IN(:a,:b)", "IN(?,?)", {"a", "b"}},
    {"NonAsciiName", "WHERE x = :città AND y=:è", "WHERE x = ? AND y=?", {"città", "è"}},
    {"InsideAString", "SELECT ':a', 'it''s :b' || :c", "SELECT ':a', 'it''s :b' || ?", {"c"}},
    {"BackslashInAnEscapeString", "SELECT E'\\' :a', :b", "SELECT E'\\' :a', ?", {"b"}},
    {"BackslashInAPlainString", "SELECT '\\', :b", "SELECT '\\', ?", {"b"}},
    {"WordEndingInE", "SELECT name'x' :a", "SELECT name'x' ?", {"a"}},
    {"InsideQuotedNames", "SELECT \":a\", `:b`, \"x\"\":y\" FROM t", 
     "SELECT \":a\", `:b`, \"x\"\":y\" FROM t", {}},
    {"LineComment", "SELECT 1 -- :a\n, :b", "SELECT 1 -- :a\n, ?", {"b"}},
    {"LineCommentToTheEnd", "SELECT 1 -- :a", "SELECT 1 -- :a", {}},
    {"BlockComment", "SELECT /* :a */ :b", "SELECT /* :a */ ?", {"b"}},
    {"NestedBlockComment", "SELECT /* x /* :a */ :b */ :c", "SELECT /* x /* :a */ :b */ ?",
     {"c"}},
    {"Cast", "SELECT x::date, :d::date, '1'::int", "SELECT x::date, ?::date, '1'::int", {"d"}},
    {"DollarQuote", "SELECT $$ :a $$, $f$ :b $x$ $f$, :c", "SELECT $$ :a $$, $f$ :b $x$ $f$, ?",
     {"c"}},
    {"PositionalParameterIsNoDollarQuote", "SELECT $1, :a, $2", "SELECT $1, ?, $2", {"a"}},
    {"DollarInsideAName", "SELECT a$b$, :c", "SELECT a$b$, ?", {"c"}},
    {"ColonWithoutName", "SELECT a := 1, ': ', x[1:2]", "SELECT a := 1, ': ', x[1:2]", {}},
    {"UnclosedString", "SELECT ':a", "SELECT ':a", {}},
    {"UnclosedComment", "SELECT /* :a", "SELECT /* :a", {}},
};

class SegnaParametriTest : public testing::TestWithParam<Caso> {};

TEST_P(SegnaParametriTest, MarksBecomeQuestionMarks)
{
    const Caso& c = GetParam();
    const IstruzioneConParametri r = SegnaParametri(c.sql);
    EXPECT_EQ(r.testo, c.atteso);
    // Repeated names stay repeated, one for each "?": ":a, :b_2, :a" gives a, b_2, a, so that
    // position i in the list belongs to the i-th question mark.
    EXPECT_EQ(r.nomi, c.nomi);
}

INSTANTIATE_TEST_SUITE_P(Statements, SegnaParametriTest, testing::ValuesIn(kCasi),
                         [](const testing::TestParamInfo<Caso>& info) { return info.param.nome; });

TEST(NomeParametroValidoTest, LettersDigitsUnderscoreNotStartingWithADigit)
{
    // "città" shows that bytes outside ASCII count as letters, as they do when a statement's marks
    // are read.
    for (const char* nome : {"a", "_x", "minimo", "data_2", "città"})
        EXPECT_TRUE(NomeParametroValido(nome)) << nome;
    // ":a" fails because the name is expected without its colon.
    for (const char* nome : {"", "2a", "a-b", "a b", ":a", "a=b", "a.b"})
        EXPECT_FALSE(NomeParametroValido(nome)) << nome;
}

TEST(NomiDistintiTest, FirstMarkGivesTheOrder)
{
    // Five marks leave three names, in order of first appearance and not sorted: b stays ahead of
    // a.
    EXPECT_EQ(NomiDistinti({"b", "a", "b", "c", "a"}), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_TRUE(NomiDistinti({}).empty());
}

}  // namespace
