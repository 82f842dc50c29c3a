/*
 * Makes text fit to print on a terminal by replacing control characters, newline excepted, with
 * visible escapes: ESC (0x1B) becomes the four characters \x1b.
 */
#include "TerminalText.h"

namespace {

bool IsControl(WCHAR ch)
{
    return (ch < 0x20 && ch != u'\n') || (ch >= 0x7F && ch <= 0x9F);
}

} // namespace

std::string TerminalText(const CString& strText)
{
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    std::u16string shown;
    shown.reserve(static_cast<std::size_t>(strText.GetLength()));
    for (const WCHAR ch : strText.Str()) {
        // Two digits suffice, since IsControl accepts nothing above 0x9F; a larger value would
        // index past kHex.
        if (IsControl(ch))
            shown.append({u'\\', u'x', kHex[ch >> 4], kHex[ch & 0xF]});
        else
            shown.push_back(ch);
    }
    return CString(shown).ToUtf8();
}
