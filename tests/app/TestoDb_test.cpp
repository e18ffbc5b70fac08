// Texts between the windows and the database layer.
#include "TestoDb.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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

}  // namespace
