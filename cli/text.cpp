/*
** Numbers and texts as the tools' messages show them.
*/
#include "cli/text.h"

#include <sstream>

namespace {

/* Length of the well-formed UTF-8 sequence at text[i], or 0 if none starts there. */
std::size_t utf8_length(std::string_view text, std::size_t i)
{
    auto byte = [&](std::size_t j) {
        return j < text.size() ? static_cast<unsigned char>(text[j]) : 0u;
    };
    auto continuation = [&](std::size_t j) { return (byte(j) & 0xc0) == 0x80; };
    const unsigned lead = byte(i), second = byte(i + 1);
    if (lead >= 0xc2 && lead <= 0xdf) return continuation(i + 1) ? 2 : 0;
    if (lead >= 0xe0 && lead <= 0xef) {
        /* No overlong forms (E0 80..9F) and no surrogates (ED A0..BF). */
        const unsigned low = lead == 0xe0 ? 0xa0 : 0x80, high = lead == 0xed ? 0x9f : 0xbf;
        return second >= low && second <= high && continuation(i + 2) ? 3 : 0;
    }
    if (lead >= 0xf0 && lead <= 0xf4) {
        /* No overlong forms (F0 80..8F) and nothing beyond U+10FFFF (F4 90..). */
        const unsigned low = lead == 0xf0 ? 0x90 : 0x80, high = lead == 0xf4 ? 0x8f : 0xbf;
        return second >= low && second <= high && continuation(i + 2) && continuation(i + 3) ? 4
                                                                                             : 0;
    }
    return 0;
}

/* Whether the UTF-8 sequence at text[i] of `length` bytes is a C1 control
   (U+0080..U+009F) or the line or paragraph separator (U+2028, U+2029). */
bool breaks_lines(std::string_view text, std::size_t i, std::size_t length)
{
    const auto byte = [&](std::size_t j) { return static_cast<unsigned char>(text[i + j]); };
    if (length == 2) return byte(0) == 0xc2 && byte(1) <= 0x9f;
    return length == 3 && byte(0) == 0xe2 && byte(1) == 0x80 && (byte(2) == 0xa8 || byte(2) == 0xa9);
}

void append_hex_escape(std::string& out, unsigned char c)
{
    static constexpr char HEX[] = "0123456789abcdef";
    out += "\\x";
    out += HEX[c >> 4];
    out += HEX[c & 0xf];
}

} // namespace

std::string format_default(double x)
{
    std::ostringstream s;
    s << x;
    return s.str();
}

std::string escape_for_message(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            /* A sequence that is not well-formed is escaped one byte at a time. */
            const std::size_t length = utf8_length(text, i);
            const std::size_t taken = length == 0 ? 1 : length;
            if (length == 0 || breaks_lines(text, i, length))
                for (std::size_t j = 0; j < taken; ++j)
                    append_hex_escape(out, static_cast<unsigned char>(text[i + j]));
            else
                out.append(text.substr(i, length));
            i += taken;
            continue;
        }
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c < 0x20 || c == 0x7f) append_hex_escape(out, c);
        else out += static_cast<char>(c);
        ++i;
    }
    return out;
}

std::string quoted(const std::string& text)
{
    std::string out(1, '\'');
    out.append(escape_for_message(text));
    out.push_back('\'');
    return out;
}
