/*
 * Makes untrusted text printable on a terminal, by two routes. Text held as CString goes through
 * Shown, which tests UTF-16 units and converts to UTF-8 at the end; raw bytes go through
 * TerminalBytes, which decodes them one sequence at a time with Utf8Sequence. Both share IsControl
 * and AppendEscape, so a control character looks the same either way.
 */
#include "TerminalText.h"

namespace {

bool IsControl(char32_t ch, bool bKeepLineFeed)
{
    return (ch < 0x20 && !(bKeepLineFeed && ch == u'\n')) || (ch >= 0x7F && ch <= 0x9F);
}

// Writes the low eight bits only, which is enough for both uses: a control character is at most
// 0x9F, and a rejected byte at most 0xFF.
void AppendEscape(std::string& out, unsigned value)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[(value >> 4) & 0xF];
    out += kHex[value & 0xF];
}

// The length of the valid UTF-8 sequence at the start of bytes and its code
// point; 0 when the first byte starts none (overlong forms, surrogates and
// values past U+10FFFF are not UTF-8).
std::size_t Utf8Sequence(std::string_view bytes, char32_t& cp)
{
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    std::size_t extra = 0;
    char32_t min = 0;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    if ((b0 & 0xE0) == 0xC0)
        extra = 1, cp = b0 & 0x1F, min = 0x80;
    else if ((b0 & 0xF0) == 0xE0)
        extra = 2, cp = b0 & 0x0F, min = 0x800;
    else if ((b0 & 0xF8) == 0xF0)
        extra = 3, cp = b0 & 0x07, min = 0x10000;
    else
        return 0;
    // A sequence cut off by the end of the input is refused here, before the loop reads past it.
    if (bytes.size() <= extra)
        return 0;
    for (std::size_t k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(bytes[k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // The bytes C0 AF decode to 0x2F, below the two-byte minimum of 0x80, so they count as invalid
    // and not as a slash.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return extra + 1;
}

std::string Shown(const CString& strText, bool bKeepLineFeed)
{
    std::u16string shown;
    shown.reserve(static_cast<std::size_t>(strText.GetLength()));
    for (const WCHAR ch : strText.Str()) {
        // Surrogate halves lie above 0x9F, so pairs pass through whole.
        if (IsControl(ch, bKeepLineFeed)) {
            std::string escape;
            AppendEscape(escape, ch);
            shown.append(escape.begin(), escape.end());
        } else {
            shown.push_back(ch);
        }
    }
    return CString(shown).ToUtf8();
}

} // namespace

std::string TerminalText(const CString& strText) { return Shown(strText, true); }

std::string TerminalLine(const CString& strText) { return Shown(strText, false); }

std::string TerminalBytes(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        char32_t cp = 0;
        const std::size_t length = Utf8Sequence(bytes, cp);
        if (length == 0)
            AppendEscape(out, static_cast<unsigned char>(bytes[0]));
        else if (IsControl(cp, false))
            AppendEscape(out, cp);
        else
            out.append(bytes.substr(0, length));
        // After an invalid byte only that byte is skipped, so the next one is tried as a new start
        // and the loop still ends.
        bytes.remove_prefix(length ? length : 1);
    }
    return out;
}

bool IsUtf8(std::string_view bytes)
{
    while (!bytes.empty()) {
        char32_t cp = 0;
        const std::size_t length = Utf8Sequence(bytes, cp);
        if (length == 0)
            return false;
        bytes.remove_prefix(length);
    }
    return true;
}
