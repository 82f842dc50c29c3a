// Both halves of the layer's scripted seam in one object, for tests that
// answer message boxes and the folder chooser alike.
#pragma once

#include "FolderBrowserTesting.h"
#include "MessageBoxTesting.h"

class CShellScript {
public:
    static constexpr int kDefaultMessageBoxAnswer = CMessageBoxScript::kDefaultAnswer;

    void QueueFolder(const CString& path) { m_folders.QueueFolder(path); }
    void QueueFolderCancel() { m_folders.QueueFolderCancel(); }
    void QueueMessageBoxAnswer(int answer) { m_boxes.QueueAnswer(answer); }

    std::vector<MessageBoxRecord> MessageBoxes() const { return m_boxes.MessageBoxes(); }
    std::vector<CString> FolderChooserTitles() const { return m_folders.FolderChooserTitles(); }
    bool WaitForMessageBoxes(std::size_t count, std::chrono::milliseconds timeout) const
    {
        return m_boxes.WaitForMessageBoxes(count, timeout);
    }

private:
    CMessageBoxScript m_boxes;
    CFolderChooserScript m_folders;
};
