/*
 * Checks the server address, picture box and unset product list that SetupCatalogContext leaves in
 * a context.
 */
#include "CatalogContext.h"

#include <gtest/gtest.h>

namespace {

TEST(CatalogContextTest, SetupPointsAtTheBuiltInHost)
{
    CatalogContext context;
    // The test itself only compares this address and calls nothing through it, so no real picture
    // box is needed.
    auto* pictureBox = reinterpret_cast<CPictureBox*>(&context);
    SetupCatalogContext(context, pictureBox);
    ASSERT_NE(context.m_pServer, nullptr);
    EXPECT_EQ(context.m_pPictureBox, pictureBox);
    EXPECT_EQ(context.m_pProductList.load(), nullptr);
    EXPECT_FALSE(GetBuiltInServerHost().IsEmpty());
    EXPECT_EQ(context.m_pServer->BuildUrl(u"ProductList.txt"),
              u"http://" + GetBuiltInServerHost() + u"/install/ProductList.txt");
    EXPECT_EQ(context.m_pServer->BuildUrl(u""), u"http://" + GetBuiltInServerHost() + u"/install/");
    delete context.m_pServer;
}

} // namespace
