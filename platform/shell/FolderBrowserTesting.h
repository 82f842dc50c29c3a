// The folder-chooser half of the scripted seam, for tests: while a
// CFolderChooserScript lives, SHBrowseForFolderW shows nothing; it records
// the chooser's title and takes the next queued answer (a folder or a
// cancel; a cancel when none is queued). The program itself never creates
// one. One at a time per process; all members are thread-safe.
#pragma once

#include "CString.h"

#include <optional>
#include <vector>

class CFolderChooserScript {
public:
    CFolderChooserScript();
    ~CFolderChooserScript();
    CFolderChooserScript(const CFolderChooserScript&) = delete;
    CFolderChooserScript& operator=(const CFolderChooserScript&) = delete;

    // Answers are taken in order.
    void QueueFolder(const CString& path);
    void QueueFolderCancel();
    std::vector<CString> FolderChooserTitles() const;
};

// Called by the folder chooser: when a script is active, records the title,
// stores the answer (a path, or nullopt for cancel) and returns true.
bool TakeScriptedFolderAnswer(const CString& title, std::optional<CString>* answer);
