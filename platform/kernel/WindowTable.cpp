/*
 * Keeps one process-wide map from window handle to owner thread, window procedure and Unicode
 * flag, guarded by one mutex. Creating and destroying a handle change the map directly; the
 * queries go through kernel::LookupWindow, which copies the entry out, so they use it without
 * holding the lock.
 */
#include "WindowTable.h"

#include "Handles.h"
#include "ThreadQueue.h"
#include "Threads.h"

#include <mutex>
#include <unordered_map>

namespace {

struct Entry {
    DWORD ownerThread;
    WNDPROC proc;
    bool unicode;
};

struct WindowTable {
    std::mutex mutex;
    std::uintptr_t next = 0x20000;
    std::unordered_map<HWND, Entry> windows;
};

WindowTable& Windows()
{
    static WindowTable* table = new WindowTable; // outlives every thread's last call
    return *table;
}

} // namespace

namespace kernel {

bool LookupWindow(HWND hWnd, WindowInfo* info)
{
    WindowTable& table = Windows();
    std::lock_guard lock(table.mutex);
    const auto it = table.windows.find(hWnd);
    // An unknown handle leaves info untouched, so the callers below read it only after a true
    // result.
    if (it == table.windows.end())
        return false;
    info->ownerThread = it->second.ownerThread;
    info->proc = it->second.proc;
    info->unicode = it->second.unicode;
    return true;
}

} // namespace kernel

HWND CreateWindowHandle(WNDPROC proc, bool unicode)
{
    const DWORD owner = GetCurrentThreadId();
    WindowTable& table = Windows();
    std::lock_guard lock(table.mutex);
    // Counting up first makes the first handle 0x20002 and the second 0x20004. Destroying a window
    // does not bring its number back, so a stale HWND fails the lookup instead of naming a newer
    // window.
    table.next += 2;
    const HWND hWnd = reinterpret_cast<HWND>(table.next);
    table.windows.emplace(hWnd, Entry{owner, proc, unicode});
    return hWnd;
}

BOOL DestroyWindowHandle(HWND hWnd)
{
    WindowTable& table = Windows();
    std::lock_guard lock(table.mutex);
    if (table.windows.erase(hWnd) == 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL IsWindow(HWND hWnd)
{
    kernel::WindowInfo info;
    return kernel::LookupWindow(hWnd, &info) ? TRUE : FALSE;
}

BOOL IsWindowUnicode(HWND hWnd)
{
    kernel::WindowInfo info;
    return kernel::LookupWindow(hWnd, &info) && info.unicode ? TRUE : FALSE;
}

DWORD GetWindowThreadId(HWND hWnd)
{
    kernel::WindowInfo info;
    return kernel::LookupWindow(hWnd, &info) ? info.ownerThread : 0;
}
