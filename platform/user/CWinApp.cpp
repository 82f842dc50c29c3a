#include "CWinApp.h"

#include "QtEventPump.h"
#include "Shutdown.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QIcon>

#include <filesystem>
#include <memory>

namespace {

CWinApp* g_pApp = nullptr;
std::unique_ptr<user::QtEventPump> g_pump;

// The icon theme's icon once installed; from the build tree, the icons that
// the build places beside the executable in the same share/icons layout.
// Every size, since X11 window managers take none above 256 pixels.
QIcon AppIcon(const QString& appId)
{
    // Not fromTheme(...).isNull(): a theme engine may hand out an icon with no picture in it.
    if (QIcon::hasThemeIcon(appId))
        return QIcon::fromTheme(appId);
    QIcon icon;
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe", error);
    if (error)
        return icon;
    const std::filesystem::path icons = exe.parent_path().parent_path() / "share/icons/hicolor";
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        const std::filesystem::path png = icons / folder / "apps" / (appId.toStdString() + ".png");
        if (std::filesystem::exists(png, error))
            icon.addFile(QString::fromStdString(png.string()), QSize(size, size));
    }
    return icon;
}

} // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(const WCHAR* lpszAppName)
{
    AfxSetAppName(lpszAppName);
    m_strAppName = AfxGetAppName();
    g_pApp = this;
}

CWinApp::~CWinApp()
{
    if (g_pApp == this)
        g_pApp = nullptr;
}

BOOL CWinApp::InitApplication() { return TRUE; }

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return 0; }

void CWinApp::SetRegistryKey(const WCHAR* /*lpszRegistryKey*/) {}

// There is no help file to show.
void CWinApp::OnHelp() {}

CWinApp* AfxGetApp() { return g_pApp; }

HINSTANCE AfxGetInstanceHandle() { return nullptr; }

void AfxAttachGuiThread()
{
    g_pump = std::make_unique<user::QtEventPump>(QAbstractEventDispatcher::instance());
    SetThreadNativeEventPump(g_pump.get());
}

void AfxDetachGuiThread()
{
    SetThreadNativeEventPump(nullptr);
    g_pump.reset();
}

int AfxWinMain(int argc, char** argv)
{
    // Before any other thread starts, Qt's or a window-less program's own,
    // so none of them ever sees the signals' old actions.
    InstallShutdownSignals();
    CWinApp* pApp = AfxGetApp();
    if (!pApp)
        return 1;
    // The application may have renamed itself since it was made.
    AfxSetAppName(pApp->m_strAppName);
    pApp->m_strAppName = AfxGetAppName();
    pApp->m_argc = argc;
    pApp->m_argv = argv;
    if (!pApp->InitApplication())
        return pApp->ExitInstance();

    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf16(pApp->m_strAppName.GetString()));
    if (pApp->m_pszAppID) {
        const QString appId = QString::fromUtf16(pApp->m_pszAppID);
        QGuiApplication::setDesktopFileName(appId);
        QApplication::setWindowIcon(AppIcon(appId));
    }
    AfxAttachGuiThread();
    int exitCode = 0;
    if (!pApp->InitInstance())
        exitCode = pApp->ExitInstance();
    AfxDetachGuiThread();
    return exitCode;
}
