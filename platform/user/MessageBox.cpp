/*
 * Shows a message box and waits for its answer, trying four ways in order: during shutdown it
 * returns IDOK at once, then a scripted answer is used if there is one, then without a Qt
 * application the text goes to the writer or standard error, and otherwise a QMessageBox runs in
 * the layer's modal loop. AfxReportException picks a text for the exception and ends in the same
 * call, so it follows the same order.
 */
#include "MessageBox.h"

#include "CWinApp.h"
#include "Exceptions.h"
#include "ModalLoop.h"
#include "NativePath.h"
#include "MessageBoxTesting.h"
#include "Shutdown.h"
#include "Threads.h"

#include <QApplication>
#include <QMessageBox>

#include <atomic>
#include <cstdio>
#include <new>

namespace {

std::atomic<AFX_MESSAGEBOX_WRITER> g_pfnWriter{nullptr};

int WriteMessageBox(const WCHAR* lpszText, UINT nType)
{
    // Loaded once, so the pointer tested is the one called even if another thread changes the
    // writer meanwhile.
    if (const AFX_MESSAGEBOX_WRITER pfnWriter = g_pfnWriter.load())
        return pfnWriter(lpszText, nType);
    std::fprintf(stderr, "%s\n", CString(lpszText).ToUtf8().c_str());
    std::fflush(stderr);
    return IDOK;
}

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
    if (TakeScriptedMessageBoxAnswer(text, caption, nType, &answer))
        return answer;
    if (!QApplication::instance())
        return WriteMessageBox(lpszText, nType);

    // The low four bits choose the buttons; any value but MB_OKCANCEL gets OK alone.
    const bool okCancel = (nType & 0x0F) == MB_OKCANCEL;
    QMessageBox box(IconFor(nType), QString::fromUtf16(caption.GetString()), QString::fromUtf16(text.GetString()),
                    okCancel ? (QMessageBox::Ok | QMessageBox::Cancel) : QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    // Text that looks like markup, in a file name for instance, is shown literally.
    box.setTextFormat(Qt::PlainText);
    bool finished = false;
    int result = QMessageBox::Ok;
    const DWORD thread = GetCurrentThreadId();
    // The posted WM_NULL gives the modal loop a message to wake for, so that it tests finished
    // again.
    QObject::connect(&box, &QMessageBox::finished, &box, [&](int r) {
        finished = true;
        result = r;
        PostThreadMessageW(thread, WM_NULL, 0, 0);
    });
    box.show();
    kernel::RunModalLoop([&] { return finished || IsShuttingDown(); });
    box.hide();
    // Shutdown ended the loop before an answer came; the result is IDOK even for an OK/Cancel box.
    if (!finished)
        return IDOK;
    return result == QMessageBox::Cancel ? IDCANCEL : IDOK;
}

void AfxSetMessageBoxWriter(AFX_MESSAGEBOX_WRITER pfnWriter) { g_pfnWriter = pfnWriter; }

int AfxReportException(const std::exception& e, UINT nType)
{
    CString strText(u"An unexpected error occurred.");
    if (const auto* pFile = dynamic_cast<const CFileException*>(&e))
        strText = CString(u"The file could not be read:\n") + ToDisplayPath(pFile->m_strFileName);
    else if (dynamic_cast<const CMemoryException*>(&e) || dynamic_cast<const std::bad_alloc*>(&e))
        strText = u"Out of memory.";
    return AfxMessageBox(strText, nType, 0);
}
