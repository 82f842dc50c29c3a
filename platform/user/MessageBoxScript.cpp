#include "MessageBoxTesting.h"

#include <cassert>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

struct ScriptState {
    std::mutex mutex;
    std::condition_variable changed;
    bool active = false;
    std::deque<int> answers;
    std::vector<MessageBoxRecord> boxes;
};

ScriptState& State()
{
    static ScriptState state;
    return state;
}

} // namespace

CMessageBoxScript::CMessageBoxScript()
{
    ScriptState& s = State();
    const std::lock_guard lock(s.mutex);
    assert(!s.active && "only one CMessageBoxScript at a time");
    s.active = true;
    s.answers.clear();
    s.boxes.clear();
}

CMessageBoxScript::~CMessageBoxScript()
{
    ScriptState& s = State();
    const std::lock_guard lock(s.mutex);
    s.active = false;
}

void CMessageBoxScript::QueueAnswer(int answer)
{
    ScriptState& s = State();
    const std::lock_guard lock(s.mutex);
    s.answers.push_back(answer);
}

std::vector<MessageBoxRecord> CMessageBoxScript::MessageBoxes() const
{
    ScriptState& s = State();
    const std::lock_guard lock(s.mutex);
    return s.boxes;
}

bool CMessageBoxScript::WaitForMessageBoxes(std::size_t count, std::chrono::milliseconds timeout) const
{
    ScriptState& s = State();
    std::unique_lock lock(s.mutex);
    return s.changed.wait_for(lock, timeout, [&] { return s.boxes.size() >= count; });
}

bool TakeScriptedMessageBoxAnswer(const CString& text, const CString& caption, UINT type, int* answer)
{
    ScriptState& s = State();
    {
        const std::lock_guard lock(s.mutex);
        if (!s.active)
            return false;
        s.boxes.push_back({text, caption, type});
        int taken = CMessageBoxScript::kDefaultAnswer;
        if (!s.answers.empty()) {
            taken = s.answers.front();
            s.answers.pop_front();
        }
        if (answer)
            *answer = taken;
    }
    s.changed.notify_all();
    return true;
}
