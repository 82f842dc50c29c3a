// A dialog that holds only a picture box of the program's own kind, 225 x 125
// pixels as in the main dialog.
#pragma once

#include "CDialog.h"
#include "CPictureBox.h"
#include "DialogRunner.h"
#include "DialogTemplate.h"
#include "UserQt.h"
#include "WinUser.h"

#include <QImage>

class CPictureDialog : public CDialog {
public:
    static constexpr UINT kTemplate = 3101;
    static constexpr UINT kPictureId = 1007;

    CPictureDialog() : CDialog(kTemplate)
    {
        static const DialogItemTemplate items[] = {
            {WS_CHILD | WS_VISIBLE | SS_BLACKFRAME, 0, 7, 7, 150, 75, kPictureId, u"static", nullptr},
        };
        static const DialogTemplate dialog = {
            WS_POPUP | WS_CAPTION, 0, 0, 0, 167, 100, u"Picture", 8, 0, 0, 1, u"MS Shell Dlg", items, 1};
        AfxRegisterDialogTemplate(kTemplate, &dialog);
    }

    CPictureBox m_pictureBox;

    // Runs body inside the modal loop with the picture box bound and sized.
    void RunWith(const std::function<void()>& body)
    {
        RunDialog(*this, [&] {
            m_pictureBox.SetWindowPos(nullptr, 0, 0, 225, 125, SWP_NOMOVE | SWP_NOOWNERZORDER);
            body();
        });
    }

    QImage Capture() { return AfxCaptureWindow(m_pictureBox.m_hWnd); }

protected:
    void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, kPictureId, m_pictureBox); }
};
