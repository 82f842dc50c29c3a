#include "ItemIdList.h"
#include "Messages.h"
#include "ModalLoop.h"
#include "FolderBrowserTesting.h"
#include "ShlObj.h"
#include "Shutdown.h"
#include "Threads.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <optional>

namespace {

QString ToQString(const CString& text)
{
    return QString::fromUtf16(text.GetString(), text.GetLength());
}

CString FromQString(const QString& text)
{
    return CString(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                       static_cast<std::size_t>(text.size())));
}

// Where Qt's desktop-portal theme is in use (asked for, or chosen by Qt
// itself inside Flatpak or Snap), its native chooser is the portal's
// FileChooser, the only way out of a sandbox.
bool PortalChoosesFolders()
{
    const QByteArray theme = qgetenv("QT_QPA_PLATFORMTHEME");
    return theme == "xdgdesktopportal" || theme == "flatpak" || theme == "snap" ||
           QFileInfo::exists(QStringLiteral("/.flatpak-info")) || qEnvironmentVariableIsSet("SNAP");
}

// Shows the Qt folder chooser and runs the thread's message loop until it
// closes, so the rest of the program keeps its messages and repaints.
// nullopt when cancelled, closed or interrupted by WM_QUIT.
std::optional<CString> RunFolderChooser(const CString& title, const CString& startFolder)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread())
        return std::nullopt; // nothing can be shown off the GUI thread
    if (IsShuttingDown())
        return std::nullopt;

    QFileDialog dialog(nullptr, ToQString(title), ToQString(startFolder));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // Qt's own chooser: the same on every desktop, and drivable from the
    // keyboard. In a sandbox only the portal can grant a folder.
    dialog.setOption(QFileDialog::DontUseNativeDialog, !PortalChoosesFolders());

    bool finished = false;
    const QMetaObject::Connection connection = QObject::connect(&dialog, &QDialog::finished, [&finished] {
        finished = true;
        PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0);
    });
    // Without an owner, open() blocks no other window: the caller's dialog
    // stays usable while the chooser is open.
    dialog.open();
    // The shutdown closes the chooser as if cancelled.
    kernel::RunModalLoop([&finished] { return finished || IsShuttingDown(); });
    QObject::disconnect(connection);
    if (!finished || dialog.result() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // Windows folder names never hold a '\\'; here they may, and the caller
    // is told the path as it is.
    return FromQString(dialog.selectedFiles().first());
}

void WriteDisplayName(const CString& path, LPWSTR buffer)
{
    if (!buffer)
        return;
    QString name = QFileInfo(ToQString(path)).fileName();
    if (name.isEmpty())
        name = ToQString(path);
    const CString display = FromQString(name);
    const int length = std::min(display.GetLength(), MAX_PATH - 1);
    std::copy_n(display.GetString(), length, buffer);
    buffer[length] = 0;
}

} // namespace

PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW lpbi)
{
    if (!lpbi)
        return nullptr;
    const CString title(lpbi->lpszTitle);
    std::optional<CString> chosen;
    if (!TakeScriptedFolderAnswer(title, &chosen)) {
        WCHAR start[MAX_PATH];
        const CString startFolder = SHGetPathFromIDListW(lpbi->pidlRoot, start) ? CString(start) : CString();
        chosen = RunFolderChooser(title, startFolder);
    }
    if (!chosen)
        return nullptr;
    WriteDisplayName(*chosen, lpbi->pszDisplayName);
    return CreateItemIdList(*chosen);
}
