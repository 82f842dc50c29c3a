#include "CWinApp.h"

#include "QtEventPump.h"
#include "Shutdown.h"

#include <QAbstractEventDispatcher>
#include <QApplication>

#include <filesystem>
#include <memory>

namespace {

CWinApp* g_pApp = nullptr;
std::unique_ptr<user::QtEventPump> g_pump;

CString AppNameFromExecutable(const char* argv0)
{
    if (!argv0)
        return CString();
    return CString::FromUtf8(std::filesystem::path(argv0).stem().string());
}

} // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(const WCHAR* lpszAppName) : m_strAppName(lpszAppName)
{
    g_pApp = this;
}

CWinApp::~CWinApp()
{
    if (g_pApp == this)
        g_pApp = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return 0; }

void CWinApp::SetRegistryKey(const WCHAR* /*lpszRegistryKey*/) {}

// There is no help file to show.
void CWinApp::OnHelp() {}

CWinApp* AfxGetApp() { return g_pApp; }

HINSTANCE AfxGetInstanceHandle() { return nullptr; }

const WCHAR* AfxGetAppName() { return g_pApp ? g_pApp->m_strAppName.GetString() : u""; }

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
    // Before Qt starts its own threads, so they never see the signals' old actions.
    InstallShutdownSignals();
    QApplication application(argc, argv);
    CWinApp* pApp = AfxGetApp();
    if (!pApp)
        return 1;
    if (pApp->m_strAppName.IsEmpty())
        pApp->m_strAppName = AppNameFromExecutable(argc > 0 ? argv[0] : nullptr);
    QApplication::setApplicationName(QString::fromUtf16(pApp->m_strAppName.GetString()));
    AfxAttachGuiThread();
    int exitCode = 0;
    if (!pApp->InitInstance())
        exitCode = pApp->ExitInstance();
    AfxDetachGuiThread();
    return exitCode;
}
