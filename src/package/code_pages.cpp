/*
 * Converts text in single-byte code pages to Unicode code points and UTF-8. Code page 1251 goes to
 * the cp1251 functions. A small set of other code pages gets its upper half from the C library's
 * iconv, built lazily once per code page. Every other code page, 1252 included, uses the built-in
 * table. codePageOfCharset picks the code page that these conversions are then called with.
 */
#include "package/code_pages.h"

#include "package/bytes.h"
#include "package/cp1251.h"

#include <array>
#include <mutex>

#include <iconv.h>

namespace quizrun {

namespace {

using Table = std::array<char32_t, 128>; // the upper half; the lower half is ASCII

// The upper half used for any code page that tableOf does not list.
constexpr Table kCp1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152,
    0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122,
    0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, 0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6,
    0x00A7, 0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF, 0x00B0, 0x00B1, 0x00B2, 0x00B3,
    0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0,
    0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD,
    0x00CE, 0x00CF, 0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA,
    0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4,
    0x00F5, 0x00F6, 0x00F7, 0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

// The upper half of a code page through the C library's converters, one byte at a time, built once.
// A byte the converter refuses (or a converter that is missing) keeps the U+0080 + n fallback.
Table tableFromIconv(const char *name)
{
    // Starts with the fallback, so a byte that converts badly, or a code page iconv cannot open,
    // still yields a code point for each byte.
    Table t{};
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = static_cast<char32_t>(0x80 + i);
    iconv_t cd = iconv_open("UTF-32LE", name);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return t;
    for (std::size_t i = 0; i < t.size(); ++i) {
        char in = static_cast<char>(0x80 + i);
        unsigned char out[8] = {};
        char *inp = &in;
        char *outp = reinterpret_cast<char *>(out);
        std::size_t inLeft = 1, outLeft = sizeof out;
        // Resets the converter's shift state, so each byte is converted on its own with no effect
        // from the one before.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // The byte is accepted only if it converted fully into exactly one 4-byte UTF-32 unit:
        // outLeft goes from 8 to 4. An error, no output, or two characters keeps the fallback.
        if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<std::size_t>(-1) && outLeft == sizeof out - 4)
            t[i] = static_cast<char32_t>(le32At(out));
    }
    iconv_close(cd);
    return t;
}

// The table for a listed code page is built on its first use. std::call_once makes that safe when
// threads ask at the same time. Any unlisted code page gets kCp1252; for example, tableOf(437)
// returns kCp1252.
const Table &tableOf(unsigned codePage)
{
    struct Entry
    {
        unsigned codePage;
        const char *name;
        Table table{};
        std::once_flag once;
    };
    // Static, so each table is built at most once while the program runs, and the returned
    // reference stays valid.
    static Entry entries[] = {{1250, "CP1250"}, {1253, "CP1253"}, {1254, "CP1254"}, {1257, "CP1257"}, {866, "CP866"}};
    for (Entry &e : entries) {
        if (e.codePage == codePage) {
            std::call_once(e.once, [&e] { e.table = tableFromIconv(e.name); });
            return e.table;
        }
    }
    return kCp1252;
}

} // namespace

// Any charset value not listed below falls to the default of 1251.
unsigned codePageOfCharset(std::uint8_t charset)
{
    switch (charset) {
    case 0:  // ANSI_CHARSET
    case 2:  // SYMBOL_CHARSET: symbol fonts are not installed; their bytes are shown as Latin-1
    case 77: // MAC_CHARSET
        return 1252;
    case 238:
        return 1250;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 186:
        return 1257;
    case 255:
        return 866;
    default:
        return 1251;
    }
}

// Bytes below 0x80 are their own code points in every code page handled here. Higher bytes index
// the upper-half table: byte 0x9C reads index 0x1C.
char32_t codePageToCodePoint(unsigned codePage, unsigned char byte)
{
    if (codePage == 1251)
        return cp1251ToCodePoint(byte);
    if (byte < 0x80)
        return byte;
    return tableOf(codePage)[byte - 0x80];
}

// Each byte becomes exactly one code point, so the output has one UTF-8 sequence per input byte.
// The reserve is only a size guess.
std::string codePageToUtf8(unsigned codePage, std::string_view bytes)
{
    if (codePage == 1251)
        return cp1251ToUtf8(bytes);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (char c : bytes)
        appendUtf8(out, codePageToCodePoint(codePage, static_cast<unsigned char>(c)));
    return out;
}

} // namespace quizrun
