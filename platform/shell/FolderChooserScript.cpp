#include "FolderBrowserTesting.h"

#include <cassert>
#include <deque>
#include <mutex>

namespace {

struct ScriptState {
    std::mutex mutex;
    bool active = false;
    std::deque<std::optional<CString>> answers;
    std::vector<CString> titles;
};

ScriptState& State()
{
    static ScriptState state;
    return state;
}

} // namespace

CFolderChooserScript::CFolderChooserScript()
{
    ScriptState& s = State();
    const std::lock_guard lock(s.mutex);
    assert(!s.active && "only one CFolderChooserScript at a time");
    s.active = true;
    s.answers.clear();
    s.titles.clear();
}

CFolderChooserScript::~CFolderChooserScript()
{
    ScriptState& s = State();
    const std::lock_guard lock(s.mutex);
    s.active = false;
}

void CFolderChooserScript::QueueFolder(const CString& path)
{
    ScriptState& s = State();
    const std::lock_guard lock(s.mutex);
    s.answers.emplace_back(path);
}

void CFolderChooserScript::QueueFolderCancel()
{
    ScriptState& s = State();
    const std::lock_guard lock(s.mutex);
    s.answers.emplace_back(std::nullopt);
}

std::vector<CString> CFolderChooserScript::FolderChooserTitles() const
{
    ScriptState& s = State();
    const std::lock_guard lock(s.mutex);
    return s.titles;
}

bool TakeScriptedFolderAnswer(const CString& title, std::optional<CString>* answer)
{
    ScriptState& s = State();
    const std::lock_guard lock(s.mutex);
    if (!s.active)
        return false;
    s.titles.push_back(title);
    std::optional<CString> taken;
    if (!s.answers.empty()) {
        taken = s.answers.front();
        s.answers.pop_front();
    }
    if (answer)
        *answer = std::move(taken);
    return true;
}
