/*
 * Holds the single definition of CStatic's class record, with CWnd as base.
 */
#include "CStatic.h"

IMPLEMENT_DYNAMIC(CStatic, CWnd)
