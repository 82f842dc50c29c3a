// The task allocator: memory that one part of the layer hands out and the
// caller gives back with CoTaskMemFree (the folder browser's item lists).
#pragma once

#include <cstddef>

// Null when out of memory.
void* CoTaskMemAlloc(std::size_t cb);
// Null is ignored.
void CoTaskMemFree(void* pv);
