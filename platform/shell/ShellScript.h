// The scripted seam for tests: while a CShellScript lives, the folder chooser
// and message boxes are not shown. They take queued answers instead (a
// folder or a cancel; a message-box answer code) and every one is recorded.
// The program itself never creates a CShellScript. One at a time per process;
// all members are thread-safe.
#pragma once

#include "CString.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

struct ShellMessageBoxRecord {
    CString text;
    CString caption;
    UINT type;
};

class CShellScript {
public:
    // The answer of a message box when none is queued (IDOK).
    static constexpr int kDefaultMessageBoxAnswer = 1;

    CShellScript();
    ~CShellScript();
    CShellScript(const CShellScript&) = delete;
    CShellScript& operator=(const CShellScript&) = delete;

    // Answers are taken in order; a chooser with none queued is cancelled.
    void QueueFolder(const CString& path);
    void QueueFolderCancel();
    void QueueMessageBoxAnswer(int answer);

    std::vector<ShellMessageBoxRecord> MessageBoxes() const;
    std::vector<CString> FolderChooserTitles() const;

    // For a test whose code shows boxes on another thread: true once at least
    // `count` message boxes were shown, false when `timeout` passed first.
    bool WaitForMessageBoxes(std::size_t count, std::chrono::milliseconds timeout) const;
};

// Called by the message box before it shows anything: when a script is
// active, records the box, stores the answer and returns true.
bool ShellScriptTakeMessageBoxAnswer(const CString& text, const CString& caption, UINT type, int* answer);

// Called by the folder chooser: when a script is active, records the title,
// stores the answer (a path, or nullopt for cancel) and returns true.
bool ShellScriptTakeFolderAnswer(const CString& title, std::optional<CString>* answer);
