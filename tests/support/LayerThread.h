// Starts a function on a thread of the layer; the handle is signalled when it
// returns (null when the thread could not start).
#pragma once

#include "Threads.h"

#include <functional>
#include <memory>

inline HANDLE StartLayerThread(std::function<void()> fn)
{
    auto* heap = new std::function<void()>(std::move(fn));
    HANDLE h = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(p));
            (*f)();
            return 0;
        },
        heap, 0, nullptr);
    if (!h)
        delete heap;
    return h;
}
