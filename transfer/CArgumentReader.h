// A command line read one argument at a time, as both programs read theirs:
// "--name=value" is the same as "--name value".
#pragma once

#include "CString.h"

class CArgumentReader {
public:
    CArgumentReader(int argc, const char* const* argv, int nFirst = 0);

    // Moves to the next argument; FALSE once there is none.
    BOOL Next();
    // The argument as given, "=value" included.
    const CString& GetArgument() const { return m_strArgument; }
    // The argument without an "=value" joined to a "--name".
    const CString& GetName() const { return m_strName; }
    // The joined value, or else the next argument; FALSE when there is neither.
    BOOL TakeValue(CString& strValue);

private:
    int m_argc;
    const char* const* m_argv;
    int m_nNext;
    CString m_strArgument;
    CString m_strName;
    CString m_strJoinedValue;
    BOOL m_bJoined = FALSE;
};
