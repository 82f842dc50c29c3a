// The window against an https server whose certificate comes from a CA made
// for the test: trusted through SSL_CERT_FILE, every file of the CD manifest
// arrives; an unknown CA or a certificate for another host name fails the
// first transfer, the catalogue, so the press tells that no product is
// available, and the folder chooser never opens.
#include "BuildPaths.h"
#include "CDownloadCDDlg.h"
#include "CProduct.h"
#include "CWinApp.h"
#include "CatalogContext.h"
#include "LoadProductList.h"
#include "Resource.h"
#include "ScratchFolder.h"
#include "ShellScript.h"
#include "ShutdownTesting.h"
#include "TestCertificates.h"
#include "TestHttpServer.h"
#include "UserQt.h"

#include <QAbstractButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <utility>

namespace {

namespace fs = std::filesystem;

class CTestApp : public CWinApp {
public:
    CTestApp() : CWinApp(u"brevant") {}
};

struct HttpsRow {
    const char* name;
    bool certificateForAnotherName;
    bool trustUnrelatedCa;
    const char16_t* box;
};

// Presses "Download Product CD" once the catalogue thread has stored its
// list, then closes the dialog. Returns what the program keeps for its
// lifetime; the dialog has joined its catalogue thread by then.
std::pair<CServerLocation*, CProductList*> PressCdOnceTheCatalogueIsLoaded()
{
    CDownloadCDDlg dlg;
    QTimer poll;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const bool timedOut = std::chrono::steady_clock::now() > deadline;
        if (!dlg.m_context.m_pProductList.load() && !timedOut)
            return;
        poll.stop();
        if (timedOut) {
            ADD_FAILURE() << "watchdog: the catalogue never finished";
        } else {
            auto* cd =
                qobject_cast<QAbstractButton*>(AfxWidgetFromHandle(dlg.GetDlgItem(IDC_DOWNLOAD_PRODUCT_CD)->m_hWnd));
            cd->click();
        }
        dlg.EndDialog(IDCANCEL);
    });
    poll.start(10);
    dlg.DoModal();
    return {dlg.m_context.m_pServer, dlg.m_context.m_pProductList.load()};
}

class HttpsDialogTest : public ::testing::TestWithParam<HttpsRow> {
protected:
    HttpsDialogTest() : m_scratch("httpsdialog"), m_certificates(m_scratch.Path("certs")) {}
    ~HttpsDialogTest() override
    {
        ::unsetenv("SSL_CERT_FILE");
        SetServerAddress(GetBuiltInServerAddress());
        ResetShutdownForTesting();
    }

    ScratchFolder m_scratch;
    TestCertificates m_certificates;
    CTestApp m_app;
};

TEST_P(HttpsDialogTest, TheCdButtonAgainstAnHttpsServer)
{
    const HttpsRow& row = GetParam();
    TestHttpServer https(row.certificateForAnotherName ? m_certificates.ForAnotherName()
                                                       : m_certificates.ForLoopback());
    const fs::path sample(buildpaths::kSampleInstall);
    for (const auto& entry : fs::recursive_directory_iterator(sample)) {
        if (entry.is_regular_file())
            https.AddFile("/install/" + fs::relative(entry.path(), sample).generic_string(),
                          ScratchFolder::Read(entry.path()));
    }
    ::setenv("SSL_CERT_FILE", (row.trustUnrelatedCa ? m_certificates.UnrelatedCa() : m_certificates.Ca()).c_str(), 1);
    SetServerAddress(CServerAddress{u"https://", CString::FromUtf8(https.HostPort())});

    CShellScript script;
    const fs::path dest = m_scratch.Path("dest");
    fs::create_directories(dest);
    script.QueueFolder(ScratchFolder::Str(dest));
    const auto [pServer, pList] = PressCdOnceTheCatalogueIsLoaded();

    const auto boxes = script.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, row.box);
    const bool trusted = !row.certificateForAnotherName && !row.trustUnrelatedCa;
    EXPECT_EQ(script.FolderChooserTitles().size(), trusted ? 1u : 0u);
    if (trusted) {
        EXPECT_EQ(ScratchFolder::Read(dest / "bin" / "x86" / "studio.bin"),
                  ScratchFolder::Read(sample / "files" / "studio" / "bin" / "x86" / "studio.bin"));
        EXPECT_TRUE(fs::exists(dest / "data" / "textures.pak"));
    } else {
        EXPECT_TRUE(https.RequestedPaths().empty()) << "no request passes a failed handshake";
        EXPECT_TRUE(fs::is_empty(dest));
    }

    ReleaseProductList(pList);
    delete pServer;
}

const HttpsRow kRows[] = {
    {"TrustedCa", false, false, u"Download complete"},
    {"UnknownCa", false, true, u"No product is available for download."},
    {"CertificateForAnotherHostName", true, false, u"No product is available for download."},
};

INSTANTIATE_TEST_SUITE_P(Rows, HttpsDialogTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
