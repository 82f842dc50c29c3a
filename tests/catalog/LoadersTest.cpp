/*
 * Runs the catalogue and manifest loaders against a local HTTP server and compares the requests
 * they make, the records they return and the files they leave behind. The fixture points a server
 * location at that HTTP server under /install/, and each test sets up files or faults there before
 * calling a loader. A catalogue test loads directly or through the catalogue thread's procedure,
 * which runs on the test's own thread. Manifest tests go through a CProduct and its flag, which
 * selects the manifest to fetch. Smart pointers with custom deleters own the returned lists, so a
 * failed ASSERT still frees them.
 */
#include "CDItem.h"
#include "CPictureBox.h"
#include "CProduct.h"
#include "CProductCD.h"
#include "CServerLocation.h"
#include "CatalogContext.h"
#include "DeleteRecords.h"
#include "DownloadFile.h"
#include "LoadProductList.h"
#include "LocalFolders.h"
#include "ScratchFolder.h"
#include "TestHttpServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct ProductListDeleter {
    void operator()(CProductList* p) const { ReleaseProductList(p); }
};
using ProductListPtr = std::unique_ptr<CProductList, ProductListDeleter>;

struct ProductCDDeleter {
    void operator()(CProductCD* p) const
    {
        // The records go first, since DeleteRecords needs the list that holds them to be still
        // alive.
        DeleteRecords(*p);
        delete p;
    }
};
using ProductCDPtr = std::unique_ptr<CProductCD, ProductCDDeleter>;

std::vector<CProduct*> Products(CProductList& list)
{
    std::vector<CProduct*> out;
    // GetNext returns the record at pos and moves pos on, to null after the last one; an empty
    // list starts at null and skips the loop. The vector borrows the pointers, so it must not
    // outlive the list.
    for (POSITION pos = list.GetHeadPosition(); pos;)
        out.push_back(list.GetNext(pos));
    return out;
}

class LoadersTest : public ::testing::Test {
protected:
    LoadersTest() : m_scratch("loaders")
    {
        m_server.SetHost(CString::FromUtf8(m_http.HostPort()));
        m_server.SetBasePath(u"/install/");
        m_temp = GetTempFolder();
    }

    fs::path TempFile(const char* name) const { return fs::path(m_temp.ToUtf8()) / name; }

    // Runs the catalogue thread's procedure here and takes the list it published.
    ProductListPtr RunCatalogThread(CPictureBox& pictureBox)
    {
        // The context can live on the stack because the procedure has returned before it goes out
        // of scope. The caller then owns the published list through the returned pointer.
        CatalogContext context;
        context.m_pServer = &m_server;
        context.m_pPictureBox = &pictureBox;
        CatalogThreadProc(&context);
        return ProductListPtr(context.m_pProductList.load());
    }

    // Members are built in this order and destroyed in reverse, so the scratch folder exists
    // before the server starts and is still there when it stops.
    ScratchFolder m_scratch;
    TestHttpServer m_http;
    CServerLocation m_server;
    CString m_temp;
};

TEST_F(LoadersTest, CatalogueKeepsTessalineLinesInOrderAndFetchesOnlyTheirPictures)
{
    // Of these nine lines three count: the family name must match exactly, so a leading blank,
    // lower case or '#' rules a line out. Extra fields are ignored, and the last line needs no
    // line end.
    m_http.AddFile("/install/ProductList.txt",
                   "# comment;with.bmp;fields\r\n"
                   "Tessaline;a.bmp;a-cd.txt;a.txt\r\n"
                   "Orvane;o.bmp;o-cd.txt;o.txt\r\n"
                   "#Tessaline;hidden.bmp;x;y\r\n"
                   "\r\n"
                   "Tessaline;b.bmp;b-cd.txt;b.txt;extra;fields\r\n"
                   " Tessaline;blank.bmp;x;y\r\n"
                   "tessaline;case.bmp;x;y\r\n"
                   "Tessaline;c.bmp;c-cd.txt;c.txt");
    // Each body contains its own file name, so a picture stored under the wrong name shows up in
    // the comparison below.
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"})
        m_http.AddFile(std::string("/install/") + name, std::string("picture ") + name);

    ProductListPtr list(LoadProductList(&m_server, u"ProductList.txt"));
    ASSERT_NE(list, nullptr);

    // The whole request list is compared, so a fetch of o.bmp or hidden.bmp, a repeated request or
    // a changed order fails the test.
    EXPECT_EQ(m_http.RequestedPaths(), (std::vector<std::string>{"/install/ProductList.txt", "/install/a.bmp",
                                                                   "/install/b.bmp", "/install/c.bmp"}));
    const auto products = Products(*list);
    ASSERT_EQ(products.size(), 3u);
    const char16_t* names[][3] = {{u"a.bmp", u"a-cd.txt", u"a.txt"},
                                  {u"b.bmp", u"b-cd.txt", u"b.txt"},
                                  {u"c.bmp", u"c-cd.txt", u"c.txt"}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(products[i]->m_strName, u"Tessaline");
        EXPECT_EQ(products[i]->m_strImagePath, m_temp + names[i][0]);
        EXPECT_EQ(products[i]->m_strCDManifest, names[i][1]);
        EXPECT_EQ(products[i]->m_strProductManifest, names[i][2]);
        EXPECT_EQ(ScratchFolder::Read(products[i]->m_strImagePath.ToUtf8()), "picture " + CString(names[i][0]).ToUtf8());
    }
}

TEST_F(LoadersTest, AFailedCatalogueTransferGivesAnEmptyListAndNeverReadsAnOldCopy)
{
    // This old copy holds a valid product line, so reading it would give one product and a request
    // for old.bmp.
    ScratchFolder::Write(TempFile("ProductList.txt"), "Tessaline;old.bmp;old-cd.txt;old.txt\r\n");
    m_http.SetFault("/install/ProductList.txt", Fault::Status(404));

    CPictureBox pictureBox;
    ProductListPtr list = RunCatalogThread(pictureBox);
    ASSERT_NE(list, nullptr) << "an empty list, not null";
    EXPECT_TRUE(list->IsEmpty());
    EXPECT_FALSE(pictureBox.HasImage()) << "no picture was handed over";
    EXPECT_EQ(m_http.RequestedPaths(), std::vector<std::string>{"/install/ProductList.txt"});
}

TEST_F(LoadersTest, CatalogueThreadPublishesTheListAndHandsOverEachPicture)
{
    m_http.AddFile("/install/ProductList.txt", "Tessaline;a.bmp;a;a\nTessaline;b.bmp;b;b\n");
    CPictureBox pictureBox;
    ProductListPtr list = RunCatalogThread(pictureBox);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCount(), 2);
    // The pictures are missing on the server: the products are listed all the same.
    EXPECT_TRUE(pictureBox.HasImage());
}

TEST_F(LoadersTest, PictureNamesThatLeaveTheTemporaryFolderAreNeverFetched)
{
    // Three names climb out or are absolute and the fourth is plain: four products are expected,
    // but only two requests, the catalogue and ok.bmp.
    m_http.AddFile("/install/ProductList.txt",
                   "Tessaline;..\\..\\escape.bmp;cd;p\n"
                   "Tessaline;../up.bmp;cd;p\n"
                   "Tessaline;/etc/abs.bmp;cd;p\n"
                   "Tessaline;ok.bmp;cd;p\n");
    m_http.AddFile("/install/ok.bmp", "ok");
    ProductListPtr list(LoadProductList(&m_server, u"ProductList.txt"));
    EXPECT_EQ(list->GetCount(), 4) << "the products are listed whether or not their pictures arrived";
    EXPECT_EQ(m_http.RequestedPaths(), (std::vector<std::string>{"/install/ProductList.txt", "/install/ok.bmp"}));
    EXPECT_FALSE(fs::exists(m_scratch.Path("escape.bmp")));
    EXPECT_FALSE(fs::exists(m_scratch.Path("up.bmp")));
}

TEST_F(LoadersTest, ManifestsAreFetchedFromTheirChoiceButStoredUnderTheCDManifestsName)
{
    // The two manifests differ in content and length, so the entries reveal which one was fetched.
    m_http.AddFile("/install/cd.txt", "Full;r/full.bin;full.bin\r\n");
    m_http.AddFile("/install/prod.txt",
                   "# only the product\r\n"
                   "One;r/one.bin;one.bin\r\n"
                   "\r\n"
                   "Two;r/two.bin;sub\\two.bin;ignored;fields\r\n"
                   "Single\r\n"
                   "One;r/one.bin;one.bin");
    CProduct product(u"Tessaline", m_temp + u"p.bmp", u"cd.txt", u"prod.txt");

    // False fetches prod.txt, yet the result is kept as cd.txt, which the two file checks below
    // confirm.
    ProductCDPtr items(product.LoadProductCD(&m_server, false));
    EXPECT_EQ(m_http.RequestedPaths(), std::vector<std::string>{"/install/prod.txt"});
    EXPECT_TRUE(fs::exists(TempFile("cd.txt")));
    EXPECT_FALSE(fs::exists(TempFile("prod.txt")));
    EXPECT_EQ(items->m_pProduct, &product);

    std::vector<std::vector<std::u16string>> entries;
    for (POSITION pos = items->GetHeadPosition(); pos;) {
        CDItem* item = items->GetNext(pos);
        entries.push_back({std::u16string(item->m_strName.Str()), std::u16string(item->m_strRemotePath.Str()),
                           std::u16string(item->m_strLocalPath.Str())});
    }
    // Six lines give five entries: the comment is dropped, while the blank line stays as an entry
    // with empty fields. Missing fields come out empty, fields past the third are ignored and the
    // repeated line is kept.
    EXPECT_EQ(entries, (std::vector<std::vector<std::u16string>>{{u"One", u"r/one.bin", u"one.bin"},
                                                                 {u"", u"", u""},
                                                                 {u"Two", u"r/two.bin", u"sub\\two.bin"},
                                                                 {u"Single", u"", u""},
                                                                 {u"One", u"r/one.bin", u"one.bin"}}));

    // True fetches cd.txt, whose single entry must replace the five left under that name by the
    // first call; a count of 5 would mean the stored copy was read again.
    ProductCDPtr full(product.LoadProductCD(&m_server, true));
    EXPECT_EQ(full->GetCount(), 1);
}

TEST_F(LoadersTest, AManifestThatCannotBeFetchedOrLeavesTheTemporaryFolderGivesAnEmptyList)
{
    // A readable entry is left in place, so falling back to it after the 500 reply would give one
    // entry instead of none.
    ScratchFolder::Write(TempFile("cd.txt"), "Old;old.bin;old.bin\n");
    m_http.SetFault("/install/cd.txt", Fault::Status(500));
    CProduct failing(u"Tessaline", u"", u"cd.txt", u"prod.txt");
    ProductCDPtr none(failing.LoadProductCD(&m_server, true));
    EXPECT_TRUE(none->IsEmpty()) << "an older manifest is never read";

    for (const char16_t* name : {u"..\\evil.txt", u"../evil.txt", u"/tmp/evil.txt", u""}) {
        SCOPED_TRACE(CString(name).ToUtf8());
        CProduct escaping(u"Tessaline", u"", name, u"prod.txt");
        ProductCDPtr empty(escaping.LoadProductCD(&m_server, false));
        EXPECT_TRUE(empty->IsEmpty());
    }
    EXPECT_FALSE(fs::exists(m_scratch.Path("evil.txt")));
}

} // namespace
