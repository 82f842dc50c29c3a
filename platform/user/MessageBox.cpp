#include "MessageBox.h"

#include "CWinApp.h"
#include "ModalLoop.h"
#include "ShellScript.h"
#include "Shutdown.h"
#include "Threads.h"

#include <QMessageBox>

namespace {

QMessageBox::Icon IconFor(UINT nType)
{
    switch (nType & 0xF0) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        // The framework's box shows the exclamation icon when none is asked for.
        return QMessageBox::Warning;
    }
}

} // namespace

int AfxMessageBox(const WCHAR* lpszText, UINT nType, UINT /*nIDHelp*/)
{
    if (IsShuttingDown())
        return IDOK;
    const CString text(lpszText);
    const CString caption(AfxGetAppName());
    int answer = IDOK;
    if (ShellScriptTakeMessageBoxAnswer(text, caption, nType, &answer))
        return answer;

    const bool okCancel = (nType & 0x0F) == MB_OKCANCEL;
    QMessageBox box(IconFor(nType), QString::fromUtf16(caption.GetString()), QString::fromUtf16(text.GetString()),
                    okCancel ? (QMessageBox::Ok | QMessageBox::Cancel) : QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.setTextFormat(Qt::PlainText);
    bool finished = false;
    int result = QMessageBox::Ok;
    const DWORD thread = GetCurrentThreadId();
    QObject::connect(&box, &QMessageBox::finished, &box, [&](int r) {
        finished = true;
        result = r;
        PostThreadMessageW(thread, WM_NULL, 0, 0);
    });
    box.show();
    kernel::RunModalLoop([&] { return finished || IsShuttingDown(); });
    box.hide();
    if (!finished)
        return IDOK;
    return result == QMessageBox::Cancel ? IDCANCEL : IDOK;
}
