#include "AppName.h"

#include "CString.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <list>
#include <mutex>

namespace {

struct Name {
    CString wide;
    std::string utf8;
};

// Every name ever set stays, so a pointer handed out never dangles, and
// none goes while static destructors run: transfers may still read it then.
std::list<Name>& Names()
{
    static auto* names = new std::list<Name>;
    return *names;
}

std::mutex& NamesMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::atomic<const Name*> g_current{nullptr};

CString ExecutableName()
{
    std::string stem = std::filesystem::path(program_invocation_name).stem().string();
    if (stem.empty()) { // started with an empty argv[0]
        std::error_code error;
        stem = std::filesystem::read_symlink("/proc/self/exe", error).stem().string();
    }
    return CString::FromUtf8(stem);
}

const Name& Current()
{
    if (const Name* name = g_current.load(std::memory_order_acquire))
        return *name;
    AfxSetAppName(nullptr);
    return *g_current.load(std::memory_order_acquire);
}

} // namespace

const WCHAR* AfxGetAppName() { return Current().wide.GetString(); }

void AfxSetAppName(const WCHAR* lpszAppName)
{
    CString wide = lpszAppName && *lpszAppName ? CString(lpszAppName) : ExecutableName();
    const std::lock_guard lock(NamesMutex());
    if (const Name* current = g_current.load(std::memory_order_relaxed); current && current->wide == wide)
        return;
    std::string utf8 = wide.ToUtf8();
    const Name& stored = Names().emplace_back(Name{std::move(wide), std::move(utf8)});
    g_current.store(&stored, std::memory_order_release);
}

namespace kernel {

std::string AppNameUtf8() { return Current().utf8; }

} // namespace kernel
