// Text from the server or from the disk on its way to a terminal: control
// characters (C0, DEL, C1) are written as \x1b, two lower-case hex digits,
// so a name or path cannot move the cursor, clear the screen, retitle the
// terminal or print a line of its own making. The window shows the text as
// it is.
#pragma once

#include "CString.h"

#include <string>
#include <string_view>

// UTF-8; a line feed is kept, for messages of several lines.
std::string TerminalText(const CString& strText);

// UTF-8 on one line: the line feed is escaped too.
std::string TerminalLine(const CString& strText);

// A name as the disk holds it, bytes that need not be UTF-8: each byte that
// is no part of valid UTF-8 is written as \xNN as well, so the name shown
// is the name on disk, byte for byte.
std::string TerminalBytes(std::string_view bytes);

// Whether the bytes are UTF-8 throughout.
bool IsUtf8(std::string_view bytes);
