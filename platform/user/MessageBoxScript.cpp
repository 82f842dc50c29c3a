/*
 * Lets a test answer message boxes through one process-wide queue: the script's constructor and
 * destructor begin and end its use, and AfxMessageBox reaches the same queue through
 * TakeScriptedMessageBoxAnswer.
 */
#include "MessageBoxTesting.h"

#include "ScriptedQueue.h"

namespace {

// The script object holds no data itself; its methods work on this shared queue.
CScriptedQueue<MessageBoxRecord, int>& Seam()
{
    static CScriptedQueue<MessageBoxRecord, int> seam;
    return seam;
}

} // namespace

CMessageBoxScript::CMessageBoxScript() { Seam().Begin(); }

CMessageBoxScript::~CMessageBoxScript() { Seam().End(); }

void CMessageBoxScript::QueueAnswer(int answer) { Seam().Queue(answer); }

std::vector<MessageBoxRecord> CMessageBoxScript::MessageBoxes() const { return Seam().Records(); }

bool CMessageBoxScript::WaitForMessageBoxes(std::size_t count, std::chrono::milliseconds timeout) const
{
    return Seam().WaitForRecords(count, timeout);
}

bool TakeScriptedMessageBoxAnswer(const CString& text, const CString& caption, UINT type, int* answer)
{
    return Seam().Take({text, caption, type}, CMessageBoxScript::kDefaultAnswer, answer);
}
