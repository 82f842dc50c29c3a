/*
 * Holds the answers a test has queued and the records of what would have been shown, in one
 * process-wide state behind a mutex. The CShellScript constructor switches the state on and its
 * destructor switches it off. In between, each ShellScriptTake function records the request, takes
 * the oldest answer or a default, and wakes WaitForMessageBoxes.
 */
#include "ShellScript.h"

#include <cassert>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

struct ScriptState {
    std::mutex mutex;
    std::condition_variable changed;
    bool active = false;
    std::deque<std::optional<CString>> folderAnswers;
    std::deque<int> messageBoxAnswers;
    std::vector<ShellMessageBoxRecord> messageBoxes;
    std::vector<CString> folderChooserTitles;
};

ScriptState& State()
{
    static ScriptState state;
    return state;
}

} // namespace

CShellScript::CShellScript()
{
    ScriptState& s = State();
    const std::lock_guard lock(s.mutex);
    assert(!s.active && "only one CShellScript at a time");
    s.active = true;
    // Clearing happens here because the destructor only drops the active flag: answers an earlier
    // script left unused would otherwise reach this one.
    s.folderAnswers.clear();
    s.messageBoxAnswers.clear();
    s.messageBoxes.clear();
    s.folderChooserTitles.clear();
}

CShellScript::~CShellScript()
{
    ScriptState& s = State();
    const std::lock_guard lock(s.mutex);
    s.active = false;
}

void CShellScript::QueueFolder(const CString& path)
{
    ScriptState& s = State();
    const std::lock_guard lock(s.mutex);
    s.folderAnswers.emplace_back(path);
}

void CShellScript::QueueFolderCancel()
{
    ScriptState& s = State();
    const std::lock_guard lock(s.mutex);
    // A cancel takes its own place in the queue: after a cancel and then a folder, the first
    // chooser is cancelled and the second gets the folder.
    s.folderAnswers.emplace_back(std::nullopt);
}

void CShellScript::QueueMessageBoxAnswer(int answer)
{
    ScriptState& s = State();
    const std::lock_guard lock(s.mutex);
    s.messageBoxAnswers.push_back(answer);
}

std::vector<ShellMessageBoxRecord> CShellScript::MessageBoxes() const
{
    ScriptState& s = State();
    const std::lock_guard lock(s.mutex);
    return s.messageBoxes;
}

std::vector<CString> CShellScript::FolderChooserTitles() const
{
    ScriptState& s = State();
    const std::lock_guard lock(s.mutex);
    return s.folderChooserTitles;
}

bool CShellScript::WaitForMessageBoxes(std::size_t count, std::chrono::milliseconds timeout) const
{
    ScriptState& s = State();
    std::unique_lock lock(s.mutex);
    // The wait releases the mutex, so other threads can record boxes meanwhile. The count covers
    // boxes recorded before the call, so a count already reached returns true at once.
    return s.changed.wait_for(lock, timeout, [&] { return s.messageBoxes.size() >= count; });
}

bool ShellScriptTakeMessageBoxAnswer(const CString& text, const CString& caption, UINT type, int* answer)
{
    ScriptState& s = State();
    {
        const std::lock_guard lock(s.mutex);
        // Without an active script nothing is recorded and answer keeps its value.
        if (!s.active)
            return false;
        s.messageBoxes.push_back({text, caption, type});
        int taken = CShellScript::kDefaultMessageBoxAnswer;
        if (!s.messageBoxAnswers.empty()) {
            taken = s.messageBoxAnswers.front();
            s.messageBoxAnswers.pop_front();
        }
        if (answer)
            *answer = taken;
    }
    s.changed.notify_all();
    return true;
}

bool ShellScriptTakeFolderAnswer(const CString& title, std::optional<CString>* answer)
{
    ScriptState& s = State();
    {
        const std::lock_guard lock(s.mutex);
        if (!s.active)
            return false;
        s.folderChooserTitles.push_back(title);
        // Starts as nullopt, so an empty queue gives the same result as a queued cancel.
        std::optional<CString> taken;
        if (!s.folderAnswers.empty()) {
            taken = s.folderAnswers.front();
            s.folderAnswers.pop_front();
        }
        if (answer)
            *answer = std::move(taken);
    }
    s.changed.notify_all();
    return true;
}
