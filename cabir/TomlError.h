#pragma once

namespace cabir
{
// The first thing wrong with a TOML text: its code (below) and the line and column of the
// byte where it was found (1-based, the column counting code points).
struct TomlError
{
    int code = 0;
    int line = 0;
    int column = 0;
};

// The reader's error codes, in one place; callers and tests use the names.
namespace tomlerror
{
inline constexpr int textTooLong = 0;            // more than 1048576 bytes
inline constexpr int unwritable = 1;             // the document breaks a limit of the writer
inline constexpr int byteOrderMark = 2;          // the text starts with EF BB BF
inline constexpr int invalidUtf8 = 3;            // a byte sequence that is not valid UTF-8
inline constexpr int controlByte = 4;            // a control byte other than tab, LF and the CR of a CRLF, or 0x7F
inline constexpr int loneCarriageReturn = 5;     // a CR not followed by LF
inline constexpr int emptyKey = 6;               // an empty key or key part
inline constexpr int keyTooLong = 7;             // a key part longer than 256 bytes
inline constexpr int keyTooDeep = 8;             // more than 16 key parts, counting the enclosing ones
inline constexpr int missingEquals = 9;          // a key not followed by "="
inline constexpr int missingValue = 10;          // no value after "="
inline constexpr int badValueStart = 11;         // a value starting with a byte no value starts with
inline constexpr int unterminatedString = 12;    // end of text, line break or trailing backslash in a string
inline constexpr int stringTooLong = 13;         // a string value longer than 65536 bytes
inline constexpr int badEscape = 14;             // an unknown escape, or a backslash and spaces not ending the line
inline constexpr int badUnicodeEscape = 15;      // too few hexadecimal digits, or no Unicode scalar value
inline constexpr int badNumber = 16;             // a malformed number, or a bare word that starts like one
inline constexpr int integerOutOfRange = 17;     // outside the signed 64-bit range
inline constexpr int tooManyFractionDigits = 18; // more than 9 fractional digits
inline constexpr int decimalTooLarge = 19;       // a decimal whose digits exceed 2^53
inline constexpr int missingArraySeparator = 20; // an array element not followed by "," or "]"
inline constexpr int unclosedArray = 21;         // the text ends inside an array
inline constexpr int mixedArray = 22;            // an array mixing kinds, or inline tables with other values
inline constexpr int tooManyElements = 23;       // an array or array of tables of more than 65536 elements
inline constexpr int unclosedHeader = 24;        // a header not closed by "]" or "]]"
inline constexpr int trailingText = 25;          // anything but a comment after a value or header
inline constexpr int duplicateKey = 26;          // a key that already holds a value
inline constexpr int tableRedefined = 27;        // a table defined twice
inline constexpr int pathConflict = 28;          // a path running into a value or closed table, or a kind clash
inline constexpr int tooManyItems = 29;          // more than 65536 keys, elements of arrays of tables and inline tables in arrays
inline constexpr int brokenInlineTable = 30;     // a line break, comment or the end of the text inside an inline table
inline constexpr int missingInlineSeparator = 31; // an inline table entry not followed by "," or "}"

inline constexpr int count = 32;
} // namespace tomlerror
} // namespace cabir
