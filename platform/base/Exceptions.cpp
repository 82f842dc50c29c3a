/*
 * Out-of-line throwers, so that callers raise the framework's exceptions with a plain function
 * call.
 */
#include "Exceptions.h"

void AfxThrowMemoryException() { throw CMemoryException(); }

void AfxThrowInvalidArgException() { throw CInvalidArgException(); }

void AfxThrowFileException(int cause, int osError, const CString& fileName)
{
    throw CFileException(cause, osError, fileName);
}
