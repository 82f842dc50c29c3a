/*
 * Makes text fit to print: ForTerminal spells out control characters and converts the rest to
 * UTF-8, and Quoted puts its result in single quotes.
 */
#include "SiteText.h"

#include <cstdio>

namespace {

bool IsControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

} // namespace

std::string ForTerminal(const CString& strText)
{
    std::u16string safe;
    for (const char16_t c : strText.Str()) {
        if (!IsControl(c)) {
            safe += c;
            continue;
        }
        // IsControl accepts nothing above 0x9F, so two hex digits always suffice: 0x1B becomes the
        // four characters \x1b, which fit with the closing NUL.
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(c));
        for (const char* p = escaped; *p; ++p)
            safe += static_cast<char16_t>(*p);
    }
    return CString(safe).ToUtf8();
}

std::string Quoted(const CString& strText)
{
    std::string quoted(1, '\'');
    quoted += ForTerminal(strText);
    quoted += '\'';
    return quoted;
}
