/*
 * Checks how typed text becomes a scheme and a host, and how the chosen server then reaches the
 * addresses that are built. The table covers parsing alone. The last test follows the whole path:
 * it stores a parsed address with SetServerAddress, sets up a catalogue context and reads the
 * result from BuildUrl. The stored address outlives the context, so that test ends by putting the
 * built-in one back.
 */
#include "CServerLocation.h"
#include "CatalogContext.h"
#include "ServerAddress.h"

#include <gtest/gtest.h>

namespace {

struct AddressRow {
    const char* name;
    const char16_t* text;
    bool valid;
    const char16_t* scheme;
    const char16_t* host;
};

class ServerAddressTest : public ::testing::TestWithParam<AddressRow> {};

TEST_P(ServerAddressTest, ParsesOrRefuses)
{
    const AddressRow& row = GetParam();
    // Both fields start with known text, so a refused row also proves that parsing left the
    // caller's address alone. The null scheme and host of such rows are never read.
    CServerAddress address{u"unchanged", u"unchanged"};
    EXPECT_EQ(ParseServerAddress(row.text, address), row.valid ? TRUE : FALSE);
    EXPECT_EQ(address.m_strScheme, row.valid ? row.scheme : u"unchanged");
    EXPECT_EQ(address.m_strHost, row.valid ? row.host : u"unchanged");
}

const AddressRow kRows[] = {
    {"HostAlone", u"files.example.org", true, u"http://", u"files.example.org"},
    {"HostAndPort", u"127.0.0.1:8765", true, u"http://", u"127.0.0.1:8765"},
    {"Http", u"http://localhost:80", true, u"http://", u"localhost:80"},
    {"Https", u"https://files.example.org", true, u"https://", u"files.example.org"},
    {"SchemeInCapitals", u"HTTPS://Files.Example.org:8443", true, u"https://", u"Files.Example.org:8443"},
    {"OneTrailingSlash", u"https://files.example.org/", true, u"https://", u"files.example.org"},
    {"BracketedIpv6", u"[::1]", true, u"http://", u"[::1]"},
    {"BracketedIpv6AndPort", u"https://[::1]:8443", true, u"https://", u"[::1]:8443"},
    {"HighestPort", u"h:65535", true, u"http://", u"h:65535"},
    {"Empty", u"", false, nullptr, nullptr},
    {"SchemeAlone", u"https://", false, nullptr, nullptr},
    {"OtherScheme", u"ftp://files.example.org", false, nullptr, nullptr},
    {"Path", u"http://files.example.org/install/", false, nullptr, nullptr},
    {"User", u"http://me@files.example.org", false, nullptr, nullptr},
    {"Query", u"files.example.org?x=1", false, nullptr, nullptr},
    {"PortZero", u"files.example.org:0", false, nullptr, nullptr},
    {"PortTooHigh", u"files.example.org:65536", false, nullptr, nullptr},
    {"PortNotANumber", u"files.example.org:http", false, nullptr, nullptr},
    {"EmptyPort", u"files.example.org:", false, nullptr, nullptr},
    {"TwoPorts", u"files.example.org:1:2", false, nullptr, nullptr},
    {"Ipv6WithoutBrackets", u"::1", false, nullptr, nullptr},
    {"UnclosedBracket", u"[::1", false, nullptr, nullptr},
    {"Space", u"files example.org", false, nullptr, nullptr},
    {"LeadingSpace", u" files.example.org", false, nullptr, nullptr},
    {"TwoSlashes", u"files.example.org//", false, nullptr, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Rows, ServerAddressTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ServerAddressSetting, AChosenServerReplacesTheBuiltInOneInEveryAddressButKeepsTheBasePath)
{
    CServerAddress chosen;
    ASSERT_TRUE(ParseServerAddress(u"https://files.example.org:8443", chosen));
    SetServerAddress(chosen);
    CatalogContext context;
    SetupCatalogContext(context, nullptr);
    EXPECT_EQ(context.m_pServer->BuildUrl(u"ProductList.txt"), u"https://files.example.org:8443/install/ProductList.txt");
    // The setup leaves a server in the context that the test must delete. This has to happen
    // before the next setup, which puts another one in the same pointer.
    delete context.m_pServer;

    // Undoes the choice for the tests that follow, and the second address shows that the built-in
    // server is really in use again.
    SetServerAddress(GetBuiltInServerAddress());
    SetupCatalogContext(context, nullptr);
    EXPECT_EQ(context.m_pServer->BuildUrl(u"a"), GetBuiltInServerAddress().m_strScheme + GetBuiltInServerHost() + u"/install/a");
    delete context.m_pServer;
}

} // namespace
