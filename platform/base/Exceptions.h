// The framework's exceptions as C++ exceptions: out of memory, an invalid
// argument, and a file that cannot be opened or read.
#pragma once

#include "CString.h"

#include <exception>

// A handler for this type catches the three kinds below, and one for std::exception catches them
// as well.
class CException : public std::exception {
public:
    const char* what() const noexcept override { return "framework exception"; }
};

class CMemoryException : public CException {
public:
    const char* what() const noexcept override { return "out of memory"; }
};

class CInvalidArgException : public CException {
public:
    const char* what() const noexcept override { return "invalid argument"; }
};

class CFileException : public CException {
public:
    enum Cause { none, genericException, fileNotFound, badPath, accessDenied, endOfFile, readFault };

    // The file name is taken by value and moved in, so the exception owns its text and does not
    // depend on the thrower's string.
    CFileException(int cause = none, int osError = 0, CString fileName = CString())
        : m_cause(cause), m_lOsError(osError), m_strFileName(std::move(fileName)) {}

    const char* what() const noexcept override { return "file exception"; }

    int m_cause;
    int m_lOsError;
    CString m_strFileName;
};

// Being noreturn, these can end a branch of a function that returns a value without a return
// statement after the call.
[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowInvalidArgException();
[[noreturn]] void AfxThrowFileException(int cause, int osError = 0, const CString& fileName = CString());
