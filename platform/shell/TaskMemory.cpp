/*
 * Wraps malloc and free; a zero-byte request still allocates one byte.
 */
#include "TaskMemory.h"

#include <cstdlib>

void* CoTaskMemAlloc(std::size_t cb) { return std::malloc(cb ? cb : 1); }

void CoTaskMemFree(void* pv) { std::free(pv); }
