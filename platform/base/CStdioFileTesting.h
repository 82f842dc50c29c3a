// Seam for the tests of what a failed read does: reads of a file whose name
// ends with strNameEnd fail with errno `error`, as on a disk that fails,
// until the seam is called again with an empty name. The program itself
// never calls it.
#pragma once

#include "CString.h"

void FailStdioFileReadsForTesting(const CString& strNameEnd, int error);
