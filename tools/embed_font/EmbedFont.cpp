// embed_font <font.woff> <output.cpp> <namespace> <table name> <pieces>
//
// Unpacks a WOFF 1.0 file (each table stored as it is or zlib-compressed) into the TrueType
// (sfnt) file it was made from, and writes a C++ source with that file as Base64 text in the
// given number of pieces: `const char* const <table name>[]`, the pieces in order and a null
// pointer after them. The program joins the pieces and decodes them at run time.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;

// Well above any font this program embeds; it keeps a damaged header from asking for gigabytes.
constexpr std::uint32_t maxSfntSize = 16u << 20;

// Big-endian, as both font formats store their numbers. The first byte is widened before its shift
// because 0x80 or more moved up 24 bits would not fit an int.
std::uint32_t read32 (const Bytes& b, std::size_t at)
{
    if (at + 4 > b.size())
        throw std::runtime_error ("the file ends inside its header or table directory");
    return (std::uint32_t) b[at] << 24 | (std::uint32_t) b[at + 1] << 16 | (std::uint32_t) b[at + 2] << 8 | b[at + 3];
}

std::uint16_t read16 (const Bytes& b, std::size_t at)
{
    if (at + 2 > b.size())
        throw std::runtime_error ("the file ends inside its header or table directory");
    return (std::uint16_t) (b[at] << 8 | b[at + 1]);
}

void put32 (Bytes& b, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back ((unsigned char) (v >> shift));
}

void put16 (Bytes& b, std::uint16_t v)
{
    b.push_back ((unsigned char) (v >> 8));
    b.push_back ((unsigned char) v);
}

// The fields stand in the order of a WOFF directory entry, so the braced list in unpackWoff can
// fill them with five consecutive reads.
struct Table
{
    std::uint32_t tag, offset, compLength, origLength, checksum;
};

// Checks header and directory before copying any table data; each failed check throws, and main
// turns that into exit code 1.
Bytes unpackWoff (const Bytes& woff)
{
    if (read32 (woff, 0) != 0x774f4646) // "wOFF"
        throw std::runtime_error ("not a WOFF 1.0 file");

    const auto flavor = read32 (woff, 4);
    const auto length = read32 (woff, 8);
    const auto tableCount = read16 (woff, 12);
    const auto sfntSize = read32 (woff, 16);

    // A truncated download or trailing bytes stop here.
    if (length != woff.size())
        throw std::runtime_error ("the header's length is not the file's");
    if (tableCount == 0 || sfntSize > maxSfntSize)
        throw std::runtime_error ("implausible table count or font size");

    std::vector<Table> tables;
    for (std::size_t i = 0; i < tableCount; ++i)
    {
        // The header takes 44 bytes and each directory entry 20, so entry 2 starts at byte 84.
        const auto at = 44 + 20 * i;
        Table t { read32 (woff, at), read32 (woff, at + 4), read32 (woff, at + 8), read32 (woff, at + 12), read32 (woff, at + 16) };

        // The sum is made in 64 bits, since an offset near the top of 32 bits would wrap round and
        // pass. Bounding origLength by sfntSize also keeps the rounding to 4 bytes further down
        // from overflowing.
        if ((std::uint64_t) t.offset + t.compLength > woff.size() || t.compLength > t.origLength || t.origLength > sfntSize)
            throw std::runtime_error ("a table lies outside the file or grows beyond the font");

        tables.push_back (t);
    }

    // The offset table, the table records, then every table on a 4-byte boundary.
    std::uint16_t power = 1, log2 = 0;
    // Finds the largest power of two not above the table count, for the search fields of the sfnt
    // header. With 12 tables, power is 8 and log2 is 3, and the three fields become 128, 3 and 64.
    while (power * 2 <= tableCount)
    {
        power = (std::uint16_t) (power * 2);
        ++log2;
    }

    Bytes sfnt;
    put32 (sfnt, flavor);
    put16 (sfnt, tableCount);
    put16 (sfnt, (std::uint16_t) (power * 16));
    put16 (sfnt, log2);
    put16 (sfnt, (std::uint16_t) (tableCount * 16 - power * 16));

    // Data starts after the 12-byte header and the 16-byte records: at byte 204 for 12 tables.
    std::uint64_t next = 12 + 16 * (std::uint64_t) tableCount;
    for (const auto& t : tables)
    {
        put32 (sfnt, t.tag);
        put32 (sfnt, t.checksum);
        put32 (sfnt, (std::uint32_t) next);
        put32 (sfnt, t.origLength);
        // Rounds up to a multiple of 4: 13 becomes 16, 16 stays. The padding in the copying loop
        // must match this, or the recorded offsets point at the wrong bytes.
        next += (t.origLength + 3u) & ~3u;
    }

    // Each table is within the limit by itself, but many together may not be. The 64-bit total is
    // tested before space is made for their data.
    if (next > maxSfntSize)
        throw std::runtime_error ("the tables add up to an implausible size");

    for (const auto& t : tables)
    {
        const auto* packed = woff.data() + t.offset;
        const auto start = sfnt.size();
        // Growing the vector may move its storage, so the destination is worked out after this.
        sfnt.resize (start + t.origLength);

        // Equal lengths mean that the table was stored without compression.
        if (t.compLength == t.origLength)
        {
            std::copy (packed, packed + t.compLength, sfnt.begin() + (std::ptrdiff_t) start);
        }
        else
        {
            uLongf unpacked = t.origLength;
            // A stream that ends early can still return Z_OK with fewer bytes, hence the second
            // test.
            if (uncompress (sfnt.data() + start, &unpacked, packed, t.compLength) != Z_OK || unpacked != t.origLength)
                throw std::runtime_error ("a table does not inflate to its stated length");
        }

        sfnt.resize ((sfnt.size() + 3) & ~std::size_t (3), 0);
    }

    return sfnt;
}

// Three bytes become four characters, with = filling a short last group: the single byte 0x4d
// gives TQ==.
std::string base64 (const Bytes& bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve ((bytes.size() + 2) / 3 * 4);

    for (std::size_t i = 0; i < bytes.size(); i += 3)
    {
        const auto left = bytes.size() - i;
        const std::uint32_t v = (std::uint32_t) bytes[i] << 16 | (left > 1 ? (std::uint32_t) bytes[i + 1] << 8 : 0u)
                                | (left > 2 ? bytes[i + 2] : 0u);
        text += alphabet[(v >> 18) & 63];
        text += alphabet[(v >> 12) & 63];
        text += left > 1 ? alphabet[(v >> 6) & 63] : '=';
        text += left > 2 ? alphabet[v & 63] : '=';
    }

    return text;
}

std::string source (const std::string& text, const std::string& nameSpace, const std::string& table, int pieces,
                    const std::string& from, std::size_t fontSize)
{
    std::ostringstream out;
    // A const array at namespace scope is private to its source file unless declared extern first.
    out << "// Written by embed_font from " << from << " (" << fontSize << " bytes of TrueType, "
        << text.size() << " characters of Base64); edit nothing here.\n\n"
        << "namespace " << nameSpace << "\n{\n"
        << "extern const char* const " << table << "[];\n"
        << "const char* const " << table << "[] = {\n";

    // Rounded up, so there may be fewer pieces than asked for: 9 characters in 4 pieces give three
    // of 3. Readers should go by the null pointer. A cut may fall inside a group of four, so the
    // pieces are joined before decoding.
    const auto pieceLength = (text.size() + (std::size_t) pieces - 1) / (std::size_t) pieces;
    for (std::size_t start = 0; start < text.size(); start += pieceLength)
    {
        const auto piece = text.substr (start, pieceLength);
        // The compiler joins adjacent literals, so the lines up to the comma form one array
        // element.
        for (std::size_t line = 0; line < piece.size(); line += 96)
            out << "    \"" << piece.substr (line, 96) << "\"\n";
        out << "    ,\n";
    }

    out << "    nullptr\n};\n} // namespace " << nameSpace << "\n";
    return out.str();
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 6)
    {
        std::cerr << "usage: embed_font <font.woff> <output.cpp> <namespace> <table name> <pieces>\n";
        return 2;
    }

    try
    {
        std::ifstream in (argv[1], std::ios::binary);
        if (! in)
            throw std::runtime_error ("cannot be opened");

        const Bytes woff ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
        const auto sfnt = unpackWoff (woff);
        // Text that is not a number reads as 0 and becomes 1, which keeps the division in source()
        // valid.
        const auto pieces = std::clamp (std::atoi (argv[5]), 1, 64);
        const auto name = std::string (argv[1]);
        // Without a separator, npos + 1 wraps to 0 and the whole name is kept.
        const auto text = source (base64 (sfnt), argv[3], argv[4], pieces, name.substr (name.find_last_of ("/\\") + 1), sfnt.size());

        // Written beside the target, so a failed write leaves the previous output as it was.
        const auto temporary = std::string (argv[2]) + ".tmp";
        {
            std::ofstream out (temporary, std::ios::binary | std::ios::trunc);
            out << text;
            // Flushing brings out errors that buffered text would hide until the stream closes.
            // The block then closes the file before it is renamed, which Windows requires.
            if (! out.flush())
                throw std::runtime_error ("the output cannot be written");
        }
        std::remove (argv[2]); // rename does not replace a file everywhere
        if (std::rename (temporary.c_str(), argv[2]) != 0)
            throw std::runtime_error ("the output cannot be moved into place");
    }
    catch (const std::exception& e)
    {
        std::cerr << "embed_font: " << argv[1] << ": " << e.what() << "\n";
        return 1;
    }

    return 0;
}
