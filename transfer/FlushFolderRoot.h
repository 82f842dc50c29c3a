// "Download complete" means on disk: the job's files are brought to stable
// storage on a worker, behind the same message-pumping wait as a transfer,
// so the window repaints and a close or a signal is seen while a slow disk
// flushes.
#pragma once

#include "WinTypes.h"

class CFolderRoot;

// TRUE once everything the root's job wrote is on disk. FALSE with the
// reason in GetLastError: the flush's own (FolderRoot.h), or
// ERROR_OPERATION_ABORTED when the shutdown began first; the worker then
// finishes alone, on what it took from the root, which may go away.
BOOL FlushFolderRoot(const CFolderRoot& root);
