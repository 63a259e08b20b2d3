/*
** Sidecars: their line format, the hash that ties them to their file, and
** reading one for a results file.
*/
#include "provenance.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <sys/stat.h>

#include "arguments.h"
#include "files.h"
#include "grid.h"

// Writes and reads back a small text record that describes a results file, and checks that the
// record still fits the file. On the writing side add_to_digest gathers length and hash, and
// format_provenance turns the filled record into escaped lines. On the reading side
// read_provenance_of finds the sidecar, read_sidecar_text loads it with a limit on its length,
// parse_provenance checks its form, and the stored digest is compared with the file's. Both sides
// share the table of fixed keys, whose order is part of the format, so a change to one side must
// be matched in the other.
const char* const PROVENANCE_FIRST_LINE = "rmacsim provenance 1";

namespace {

/* What every later format's first line starts with, to tell a newer sidecar from a foreign file. */
constexpr const char* FORMAT_PREFIX = "rmacsim provenance ";

/* Multiplier of 64-bit FNV-1a. */
constexpr uint64_t FNV_PRIME = 1099511628211u;

/* Longest sidecar read: far beyond any command line, short of reading a wrong file whole. */
constexpr long MAX_SIDECAR_BYTES = 1 << 24;

/* Hex digits of the hash. */
constexpr std::size_t HASH_DIGITS = 16;

/* The keys every sidecar has, in their order. */
const char* const FIXED_KEYS[] = {"program", "version", "made", "command", "file", "bytes",
                                  "fnv1a64"};
// Sizes the value array in format_provenance and marks where the parameters begin in
// parse_provenance.
constexpr std::size_t FIXED_KEY_COUNT = sizeof FIXED_KEYS / sizeof FIXED_KEYS[0];

// Escapes the backslash as well as control bytes, so that unescaped_value can restore the exact
// text. The loop variable is unsigned so that bytes from 0x80 up, as in UTF-8, are not taken for
// values below 0x20 and pass unchanged.
std::string escaped_value(const std::string& value)
{
    std::string text;
    for (unsigned char c : value) {
        if (c == '\\') text += "\\\\";
        else if (c == '\n') text += "\\n";
        else if (c == '\r') text += "\\r";
        else if (c == '\t') text += "\\t";
        else if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            text += hex;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}

// Returns -1 for anything but a lower-case hex digit or a decimal one; upper case is refused, as
// escaped_value writes none.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

/* The value an escaped text stands for; false for a stray backslash or a raw control byte. */
bool unescaped_value(const std::string& text, std::string* value)
{
    value->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) return false;
        if (c != '\\') {
            *value += static_cast<char>(c);
            continue;
        }
        // Steps onto the character after the backslash; a backslash that ends the text has nothing
        // to escape.
        if (++i == text.size()) return false;
        switch (text[i]) {
        case '\\': *value += '\\'; break;
        case 'n': *value += '\n'; break;
        case 'r': *value += '\r'; break;
        case 't': *value += '\t'; break;
        case 'x': {
            // Both digits must exist before they are read. For "\x1b" the index stands on the 'x'
            // at 1, position 3 is still inside the four characters, and 1 * 16 + 11 gives byte 27.
            int high = i + 2 < text.size() ? hex_digit(text[i + 1]) : -1;
            int low = high >= 0 ? hex_digit(text[i + 2]) : -1;
            if (low < 0) return false;
            *value += static_cast<char>(high * 16 + low);
            // Skips the two digits; the loop's own increment then moves past the second.
            i += 2;
            break;
        }
        default: return false;
        }
    }
    return true;
}

// Keys cannot contain '=', so the first '=' of a line always ends the key and a value may hold
// more of them.
bool is_key(const std::string& key)
{
    return !key.empty() && key.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") ==
                               std::string::npos;
}

/* A word as a POSIX shell reads it back: bare when it is plain, else in single quotes. */
std::string shell_word(const std::string& word)
{
    const char* plain = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_@%+=:,./-";
    if (!word.empty() && word.find_first_not_of(plain) == std::string::npos) return word;
    // Nothing is special inside single quotes except the quote itself, which is written by
    // closing, adding an escaped quote and reopening: it's becomes 'it'\''s'. An empty word
    // becomes '' so that it is not lost between its neighbours.
    std::string text(1, '\'');
    for (char c : word) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// Pads with leading zeros to the full 16 digits, because parse_provenance refuses a hash of any
// other length.
std::string hash_text(uint64_t hash)
{
    char text[HASH_DIGITS + 1];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

} // namespace

// Carries the hash on from the digest's current state, so text added in pieces gives the same
// result as the whole at once. The product wraps modulo 2^64, as FNV-1a requires, and the bytes
// are taken as unsigned so that no sign extension enters the exclusive or.
void add_to_digest(content_digest* digest, const std::string& text)
{
    uint64_t h = digest->hash;
    for (unsigned char c : text) h = (h ^ c) * FNV_PRIME;
    digest->hash = h;
    digest->bytes += text.size();
}

std::string provenance_path_for(const std::string& target)
{
    return companion_name(target, ".provenance", false);
}

std::string command_line_text(int argc, const char* const* argv)
{
    std::string text;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) text += ' ';
        text += shell_word(argv[i]);
    }
    return text;
}

std::string provenance_time()
{
    std::time_t now = std::time(nullptr);
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    // A value that is empty, negative or followed by other characters is ignored without a
    // message, and the clock's time stays. A value of 0 gives 1970-01-01T00:00:00Z.
    if (epoch != nullptr && *epoch != '\0') {
        char* end = nullptr;
        long long seconds = std::strtoll(epoch, &end, 10);
        if (*end == '\0' && seconds >= 0) now = static_cast<std::time_t>(seconds);
    }
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string provenance_number(double x)
{
    // NaN never equals itself, so no length would pass the test below; this also gives one
    // spelling whatever its sign.
    if (std::isnan(x)) return "nan";
    char text[32];
    // Tries ever more significant digits until the text reads back equal: 0.1 stops at one digit,
    // a third needs 16. Seventeen digits always suffice for an IEEE double, so the last form needs
    // no test.
    for (int digits = 1; digits < 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, x);
        if (std::strtod(text, nullptr) == x) return text;
    }
    std::snprintf(text, sizeof text, "%.17g", x);
    return text;
}

std::string format_provenance(const provenance& p)
{
    // The values must stand in the order of FIXED_KEYS, as the loop pairs them by index.
    const std::string fixed[FIXED_KEY_COUNT] = {
        p.program, p.version, p.made, p.command, p.file, std::to_string(p.content.bytes),
        hash_text(p.content.hash)};
    std::string text = std::string(PROVENANCE_FIRST_LINE) + "\n";
    for (std::size_t i = 0; i < FIXED_KEY_COUNT; ++i)
        text += std::string(FIXED_KEYS[i]) + "=" + escaped_value(fixed[i]) + "\n";
    // Parameter keys are written as they are. The caller must pass keys that is_key accepts, with
    // no repeats and none of the fixed names, or parse_provenance will refuse the text.
    for (const auto& [key, value] : p.parameters) text += key + "=" + escaped_value(value) + "\n";
    return text;
}

bool parse_provenance(const std::string& text, const std::string& name, provenance* p,
                      std::string* message)
{
    auto fail = [&](const std::string& why) {
        *message = "the provenance " + quoted(name) + " " + why;
        return false;
    };
    std::size_t first_end = text.find('\n');
    std::string first = text.substr(0, first_end);
    if (first != PROVENANCE_FIRST_LINE) {
        // Reached only when the line is not the known one, so the prefix alone marks another
        // format. The newline is required so that a first line cut off in the middle is not
        // reported as a newer format.
        if (first.compare(0, std::strlen(FORMAT_PREFIX), FORMAT_PREFIX) == 0 &&
            first_end != std::string::npos)
            return fail("is of a newer format (" + escape_for_message(first) +
                        "); read it with the version that wrote it");
        return fail("is not a provenance file of rmacsim's tools (its first line is not " +
                    quoted(PROVENANCE_FIRST_LINE) + ")");
    }
    std::vector<std::pair<std::string, std::string>> entries;
    std::size_t line_number = 1;
    for (std::size_t at = first_end + 1; at < text.size();) {
        ++line_number;
        std::size_t end = text.find('\n', at);
        // Each line must end in a newline; otherwise a file cut inside its last value, say
        // "bytes=12" left of "bytes=1234", could pass for complete.
        if (end == std::string::npos) return fail("is cut short at line " + std::to_string(line_number));
        std::string line = text.substr(at, end - at);
        at = end + 1;
        std::size_t equals = line.find('=');
        std::string key = line.substr(0, equals), value;
        if (equals == std::string::npos || !is_key(key) ||
            !unescaped_value(line.substr(equals + 1), &value))
            return fail("is damaged at line " + std::to_string(line_number) +
                        " (not KEY=VALUE with an escaped value)");
        // Fixed keys and parameters share this list, so a parameter may not reuse a fixed name
        // either.
        for (const auto& e : entries)
            if (e.first == key)
                return fail("names " + key + " twice (line " + std::to_string(line_number) + ")");
        entries.emplace_back(key, value);
    }
    if (first_end == std::string::npos) return fail("is cut short at line 1");
    // The size is tested first, so a sidecar with too few lines is reported by the first key it
    // lacks. The line number is i + 2 because lines count from 1 and the first one names the
    // format.
    for (std::size_t i = 0; i < FIXED_KEY_COUNT; ++i)
        if (entries.size() <= i || entries[i].first != FIXED_KEYS[i])
            return fail(std::string("is damaged: line ") + std::to_string(i + 2) + " is not its " +
                        FIXED_KEYS[i]);
    // Positions 5 and 6 are bytes and fnv1a64 in FIXED_KEYS; the loop above has made sure that
    // they exist.
    const std::string& bytes = entries[5].second;
    const std::string& hash = entries[6].second;
    char* end = nullptr;
    errno = 0;
    unsigned long long length = std::strtoull(bytes.c_str(), &end, 10);
    // strtoull would accept white space and a sign, turning "-1" into a huge length, so only
    // digits are let through; errno, cleared before the call, reports a length beyond 64 bits.
    if (bytes.empty() || bytes.find_first_not_of("0123456789") != std::string::npos ||
        errno != 0 || hash.size() != HASH_DIGITS ||
        hash.find_first_not_of("0123456789abcdef") != std::string::npos)
        return fail("is damaged: its bytes or fnv1a64 is not a length and a hash");
    // The record is filled only after all checks have passed, so a failed parse leaves the
    // caller's one unchanged.
    p->program = entries[0].second;
    p->version = entries[1].second;
    p->made = entries[2].second;
    p->command = entries[3].second;
    p->file = entries[4].second;
    p->content.bytes = length;
    p->content.hash = std::strtoull(hash.c_str(), nullptr, 16);
    p->parameters.assign(entries.begin() + FIXED_KEY_COUNT, entries.end());
    return true;
}

// The result points into `p` and holds only while its parameters are unchanged. Fixed keys such as
// "program" are not looked up here.
const std::string* provenance_parameter(const provenance& p, const std::string& key)
{
    for (const auto& [k, value] : p.parameters)
        if (k == key) return &value;
    return nullptr;
}

bool digest_of_file(const std::string& path, content_digest* digest, std::string* message)
{
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        *message = "cannot read " + quoted(path) + ": " + std::strerror(errno);
        return false;
    }
    *digest = {};
    std::string block(1 << 16, '\0');
    for (;;) {
        std::size_t n = std::fread(block.data(), 1, block.size(), in);
        add_to_digest(digest, block.substr(0, n));
        // A short block means the end or an error, which ferror tells apart. A file of exactly
        // 65536 bytes takes a second read that adds nothing.
        if (n < block.size()) break;
    }
    bool ok = std::ferror(in) == 0;
    if (!ok) *message = "cannot read " + quoted(path) + ": " + std::strerror(errno);
    std::fclose(in);
    return ok;
}

bool read_sidecar_text(const std::string& name, std::string* text, std::string* message)
{
    struct stat st;
    /* Followed only to a regular file: opening a FIFO would wait for a writer. */
    if (stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *message = errno == ENOENT ? "cannot read " + quoted(name) + ": " + std::strerror(errno)
                                   : "the provenance " + quoted(name) + " is not a regular file";
        return false;
    }
    std::FILE* in = std::fopen(name.c_str(), "rb");
    if (in == nullptr) {
        *message = "cannot read " + quoted(name) + ": " + std::strerror(errno);
        return false;
    }
    text->clear();
    char block[4096];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;) {
        text->append(block, n);
        // Stops soon after the limit is passed, so a huge file is not loaded whole; the text is
        // then longer than the limit, which the test after the loop relies on.
        if (static_cast<long>(text->size()) > MAX_SIDECAR_BYTES) break;
    }
    // The stream's error state has to be taken before fclose ends the stream.
    bool read_error = std::ferror(in) != 0;
    std::fclose(in);
    if (read_error) {
        *message = "cannot read " + quoted(name);
        return false;
    }
    if (static_cast<long>(text->size()) > MAX_SIDECAR_BYTES) {
        *message = "the provenance " + quoted(name) + " is far too long to be one";
        return false;
    }
    return true;
}

// Compares just the prefix and not the format number, so newer sidecars count too. A file that
// cannot be opened, or is shorter than the prefix, gives false without a message.
bool is_sidecar_file(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return false;
    char head[32] = {};
    std::size_t n = std::fread(head, 1, std::strlen(FORMAT_PREFIX), in);
    std::fclose(in);
    return std::string(head, n) == FORMAT_PREFIX;
}

bool read_provenance_of(const std::string& path, const content_digest* given, bool* present,
                        provenance* p, std::string* message)
{
    std::string target;
    bool direct = false;
    int alias = -1;
    *present = false;
    if (!resolve_destination(path, "", &target, &direct, &alias, message)) {
        *message = "cannot follow " + quoted(path);
        return false;
    }
    if (direct) return true; /* a pipe or a device has no sidecar */
    std::string name = provenance_path_for(target);
    struct stat st;
    // lstat looks at the name itself: a symbolic link that leads nowhere still counts as a present
    // sidecar, and reading it then fails with a message instead of passing as no sidecar.
    if (lstat(name.c_str(), &st) != 0) {
        if (errno == ENOENT) return true;
        *message = "cannot read " + quoted(name) + ": " + std::strerror(errno);
        return false;
    }
    *present = true;
    std::string text;
    if (!read_sidecar_text(name, &text, message)) return false;
    if (!parse_provenance(text, name, p, message)) return false;
    content_digest content;
    // A digest from the caller saves reading the results file a second time.
    if (given != nullptr) content = *given;
    else if (!digest_of_file(path, &content, message)) return false;
    // On a mismatch `*present` is true and `*p` is already filled, so callers must go by the
    // returned value before using the record.
    if (p->content.bytes != content.bytes || p->content.hash != content.hash) {
        *message = "the provenance " + quoted(name) + " does not describe " + quoted(path) +
                   " as it is now (" + std::to_string(content.bytes) + " bytes, fnv1a64 " +
                   hash_text(content.hash) + "; the provenance gives " +
                   std::to_string(p->content.bytes) + " bytes, fnv1a64 " +
                   hash_text(p->content.hash) +
                   "): the file was changed or replaced since; remove the provenance to use the "
                   "file without it";
        return false;
    }
    return true;
}
