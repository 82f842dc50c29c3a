#include "FolderBrowserTesting.h"

#include "ScriptedQueue.h"

namespace {

// A record is the chooser's title; an answer a folder, or nullopt for a cancel.
CScriptedQueue<CString, std::optional<CString>>& Seam()
{
    static CScriptedQueue<CString, std::optional<CString>> seam;
    return seam;
}

} // namespace

CFolderChooserScript::CFolderChooserScript() { Seam().Begin(); }

CFolderChooserScript::~CFolderChooserScript() { Seam().End(); }

void CFolderChooserScript::QueueFolder(const CString& path) { Seam().Queue(path); }

void CFolderChooserScript::QueueFolderCancel() { Seam().Queue(std::nullopt); }

std::vector<CString> CFolderChooserScript::FolderChooserTitles() const { return Seam().Records(); }

bool TakeScriptedFolderAnswer(const CString& title, std::optional<CString>* answer)
{
    return Seam().Take(title, std::nullopt, answer);
}
