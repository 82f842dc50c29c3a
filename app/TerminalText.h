// Text from the server on its way to a terminal: control characters (C0
// but the line feed, DEL, and C1) are written as \x1b, two lower-case hex
// digits, so a name or path cannot move the cursor, clear the screen, retitle
// the terminal or print a line of its own making. The window shows the text
// as it is.
#pragma once

#include "CString.h"

#include <string>

std::string TerminalText(const CString& strText);
