/*
 * Passes text through TerminalLine before it is shown; Quoted adds the surrounding quotes.
 */
#include "SiteText.h"

#include "TerminalText.h"

std::string ForTerminal(const CString& strText) { return TerminalLine(strText); }

std::string Quoted(const CString& strText)
{
    std::string quoted(1, '\'');
    quoted += ForTerminal(strText);
    quoted += '\'';
    return quoted;
}
