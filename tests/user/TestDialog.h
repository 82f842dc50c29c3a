// A small dialog for GUI tests: a picture frame, a button, a status line and
// a progress bar,
// with a body of test code run inside its modal loop.
#pragma once

#include "CButton.h"
#include "CDialog.h"
#include "CDC.h"
#include "CGdiObject.h"
#include "CProgressCtrl.h"
#include "DialogRunner.h"
#include "DialogTemplate.h"
#include "MessageLog.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

inline constexpr UINT kTestTemplate = 3001;
inline constexpr UINT kFrameId = 1007;
inline constexpr UINT kButtonId = 1008;
inline constexpr UINT kProgressId = 1010;
inline constexpr UINT kStatusId = 1012;

inline const DialogItemTemplate kTestItems[] = {
    {WS_CHILD | WS_VISIBLE | SS_BLACKFRAME, 0, 7, 7, 150, 75, kFrameId, u"static", nullptr},
    {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 7, 84, 149, 14, kButtonId, u"button", u"Press"},
    {WS_CHILD | WS_VISIBLE | WS_GROUP | SS_CENTER, 0, 10, 116, 145, 8, kStatusId, u"static", u"Static"},
    {WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 8, 127, 146, 8, kProgressId, u"msctls_progress32", nullptr},
};
inline const DialogTemplate kTestDialogTemplate = {
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 0, 167, 145, u"Test dialog",
    8, 0, 0, 1, u"MS Shell Dlg", kTestItems, 4};

class CTestDialog : public CDialog {
public:
    CTestDialog();
    // The same dialog from another template (which must hold the progress bar).
    CTestDialog(UINT nTemplate, const DialogTemplate& dialogTemplate);

    // Runs body inside the modal loop, then ends the dialog with IDOK unless
    // the body ended it. A watchdog ends a dialog that hangs.
    INT_PTR RunWith(const std::function<void(CTestDialog&)>& body)
    {
        return RunDialog(*this, [&] { body(*this); });
    }

    // Every message the dialog's window procedure received, and those its
    // default procedure saw.
    MessageRecord m_log;
    CProgressCtrl m_progress;
    int m_clicks = 0;
    COLORREF m_background = RGB(215, 215, 215);

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        CDialog::DoDataExchange(pDX);
        DDX_Control(pDX, kProgressId, m_progress);
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        m_log.Add(m_hWnd, message, wParam, lParam);
        return CDialog::WindowProc(message, wParam, lParam);
    }

    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        m_log.Add(m_hWnd, message, wParam, lParam, true);
        return CDialog::DefWindowProc(message, wParam, lParam);
    }

    BOOL OnEraseBkgnd(CDC* pDC)
    {
        RECT rect;
        GetClientRect(&rect);
        CBrush brush(m_background);
        CBrush* pOld = pDC->SelectObject(&brush);
        const BOOL result = pDC->PatBlt(0, 0, rect.right - rect.left, rect.bottom - rect.top, PATCOPY);
        pDC->SelectObject(pOld);
        return result;
    }

    void OnButton()
    {
        ++m_clicks;
        if (m_throwOnClick)
            AfxThrowFileException(CFileException::readFault, 5, u"/tmp/broken.txt");
    }

public:
    bool m_throwOnClick = false;

protected:

    DECLARE_MESSAGE_MAP()
};

