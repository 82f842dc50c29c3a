/*
 * Maps resource ids to dialog templates behind one mutex. Only the pointer is stored, so a
 * template must outlive its registration.
 */
#include "DialogTemplate.h"

#include <map>
#include <mutex>

namespace {

std::mutex& RegistryMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Built on first use, so registering works even during another file's static initialization.
std::map<UINT, const DialogTemplate*>& Registry()
{
    static std::map<UINT, const DialogTemplate*> registry;
    return registry;
}

} // namespace

BOOL AfxRegisterDialogTemplate(UINT nIDTemplate, const DialogTemplate* pTemplate)
{
    std::lock_guard lock(RegistryMutex());
    Registry()[nIDTemplate] = pTemplate;
    return TRUE;
}

const DialogTemplate* AfxFindDialogTemplate(UINT nIDTemplate)
{
    std::lock_guard lock(RegistryMutex());
    const auto it = Registry().find(nIDTemplate);
    return it == Registry().end() ? nullptr : it->second;
}
