// Texts between the windows and the database layer.
#include "TestoDb.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The text is null where a wide literal can't give the expected value, because a wxString built
// from a bare pointer stops at the first NUL.
struct Case {
    const char* what;
    std::string bytes;    // as the database layer holds them
    const wchar_t* text;  // as a window shows it
};

const Case fromDatabase[] = {
    {"empty", "", L""},
    {"ASCII", "clienti", L"clienti"},
    {"UTF-8", "citt\xc3\xa0 \xe2\x82\xac", L"citt\u00e0 \u20ac"},
    {"ISO 8859-1, not UTF-8", "citt\xe0", L"citt\u00e0"},
    {"UTF-8 start, then a Latin-1 byte: read whole as ISO 8859-1", "\xc3\xa0\xe0",
     L"\u00c3\u00a0\u00e0"},
    {"embedded NUL kept", std::string("a\0b", 3), nullptr},
};

TEST(TestoDaDb, ReadsUtf8AndFallsBackToIso8859_1)
{
    for (const Case& c : fromDatabase) {
        SCOPED_TRACE(c.what);
        const wxString text = TestoDaDb(c.bytes);
        // Without a text only the length is compared: the bytes a, NUL, b must give three
        // characters, so a conversion that stops at the NUL fails.
        if (c.text)
            EXPECT_EQ(text, wxString(c.text));
        else
            EXPECT_EQ(text.length(), c.bytes.size());
    }
}

TEST(TestoPerDb, WritesUtf8AndRoundTrips)
{
    const Case toDatabase[] = {
        {"empty", "", L""},
        {"ASCII", "SELECT * FROM clienti", L"SELECT * FROM clienti"},
        {"accents and euro", "citt\xc3\xa0 \xe2\x82\xac", L"citt\u00e0 \u20ac"},
        {"line breaks and tabs", "SELECT a,\n\tb", L"SELECT a,\n\tb"},
    };
    for (const Case& c : toDatabase) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TestoPerDb(c.text), c.bytes);
        EXPECT_EQ(TestoDaDb(TestoPerDb(c.text)), wxString(c.text));
    }
}

// The second argument only serves as a sample of the encoding: ISO 8859-1 is expected when those
// bytes are not valid UTF-8 and the text fits in it. With the model caf\xe9 an accented e goes out
// as the single byte e9, but a euro sign in the text turns the whole result to UTF-8, the accented
// e included, as c3 a9.
TEST(TestoPerDb, GoesBackInTheBytesTheDataSourceGave)
{
    const struct {
        const char* what;
        const wchar_t* text;
        std::string modello;  // earlier bytes of the data source
        std::string bytes;
    } cases[] = {
        {"no model: UTF-8", L"citt\u00e0", "", "citt\xc3\xa0"},
        {"ASCII model: UTF-8", L"citt\u00e0", "SELECT a FROM t", "citt\xc3\xa0"},
        {"UTF-8 model: UTF-8", L"citt\u00e0", "caff\xc3\xa8", "citt\xc3\xa0"},
        {"ISO 8859-1 model: ISO 8859-1", L"SELECT citt\u00e0\nFROM caf\u00e9",
         "SELECT nome\nFROM caf\xe9", "SELECT citt\xe0\nFROM caf\xe9"},
        {"a character ISO 8859-1 lacks: UTF-8", L"caf\u00e9 \u20ac", "caf\xe9",
         "caf\xc3\xa9 \xe2\x82\xac"},
        {"empty text", L"", "caf\xe9", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TestoPerDb(c.text, c.modello), c.bytes);
    }

    // What the windows show of bytes goes back to the same bytes.
    for (const std::string bytes : {"caf\xe9", "SELECT \xe0\xe8\xec\n\tFROM \xabx\xbb",
                                    "citt\xc3\xa0", "plain"}) {
        // The bytes are their own model. Without it \xe9 would come back as the two bytes c3 a9;
        // for valid UTF-8 and plain ASCII the result is the same either way.
        EXPECT_EQ(TestoPerDb(TestoDaDb(bytes), bytes), bytes);
    }
}

}  // namespace
