/*
** The edges of the programs: arguments echoed in messages, and what the
** simulator does with runs it cannot finish or cannot hold, and with reports
** it cannot write.
*/
#include <gtest/gtest.h>

#include <string>

#include "arguments.h"

namespace {

TEST(MessageEscape, ControlsAndBrokenTextBecomeVisibleEscapes)
{
    struct escape_case {
        std::string text, expected;
    };
    const escape_case cases[] = {
        {"", ""},
        {"plain words 1.5e3 -_+,:'\"", "plain words 1.5e3 -_+,:'\""},
        {"a\nb", "a\\nb"},
        {"a\rb\tc", "a\\rb\\tc"},
        {"back\\slash", "back\\\\slash"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\x1b[2J\x07\x7f", "\\x1b[2J\\x07\\x7f"},
        {"\x1f \x20", "\\x1f  "},
        /* Well-formed UTF-8 stays: two, three and four bytes. */
        {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x88", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x88"},
        /* C1 controls (NEL included) and the line and paragraph separators. */
        {"\xc2\x85|\xc2\x9b|\xc2\xa0", "\\xc2\\x85|\\xc2\\x9b|\xc2\xa0"},
        {"\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xa7", "\\xe2\\x80\\xa8\\xe2\\x80\\xa9\xe2\x80\xa7"},
        /* Broken sequences: a lone continuation, a truncated lead, overlong
           forms, a surrogate, beyond U+10FFFF, bytes never used. */
        {"\x80", "\\x80"},
        {"\xc3", "\\xc3"},
        {"\xe2\x82", "\\xe2\\x82"},
        {"\xc0\xaf", "\\xc0\\xaf"},
        {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"\xf0\x8f\xbf\xbf", "\\xf0\\x8f\\xbf\\xbf"},
        {"\xfe\xff", "\\xfe\\xff"},
        {"\xe2\x82z", "\\xe2\\x82z"},
    };
    for (const escape_case& c : cases) {
        SCOPED_TRACE("text: " + c.expected);
        EXPECT_EQ(escape_for_message(c.text), c.expected);
    }
}

TEST(MessageEscape, EveryByteOutsidePrintableAsciiIsEscapedAlone)
{
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const std::string escaped = escape_for_message(std::string(1, static_cast<char>(b)));
        for (char c : escaped) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << escaped;
        if (b >= 0x20 && b < 0x7f && b != '\\')
            EXPECT_EQ(escaped, std::string(1, static_cast<char>(b)));
        else
            EXPECT_EQ(escaped.front(), '\\');
    }
}

} // namespace
