// How the publisher's tool shows names: text from a site or a folder goes to
// a terminal with its control characters escaped, so a name can never move
// the cursor or change colours.
#pragma once

#include "CString.h"

#include <string>

// UTF-8, each control character (C0, DEL, C1) written as \xNN.
std::string ForTerminal(const CString& strText);

// In single quotes, for a name inside a sentence.
std::string Quoted(const CString& strText);
