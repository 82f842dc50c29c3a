// The message-box half of the scripted seam, for tests: while a
// CMessageBoxScript lives, AfxMessageBox shows nothing; each box is recorded
// and answered from a queue (IDOK when none is queued). The program itself
// never creates one. One at a time per process; all members are thread-safe.
#pragma once

#include "CString.h"
#include "WinUser.h"

#include <chrono>
#include <cstddef>
#include <vector>

struct MessageBoxRecord {
    CString text;
    CString caption;
    UINT type;
};

class CMessageBoxScript {
public:
    // The answer of a box when none is queued.
    static constexpr int kDefaultAnswer = IDOK;

    CMessageBoxScript();
    ~CMessageBoxScript();
    CMessageBoxScript(const CMessageBoxScript&) = delete;
    CMessageBoxScript& operator=(const CMessageBoxScript&) = delete;

    // Answers are taken in order.
    void QueueAnswer(int answer);
    std::vector<MessageBoxRecord> MessageBoxes() const;
    // For a test whose code shows boxes on another thread: true once at least
    // `count` boxes were shown, false when `timeout` passed first.
    bool WaitForMessageBoxes(std::size_t count, std::chrono::milliseconds timeout) const;
};

// Called by the message box before it shows anything: when a script is
// active, records the box, stores the answer and returns true.
bool TakeScriptedMessageBoxAnswer(const CString& text, const CString& caption, UINT type, int* answer);
