/*
 * Checks that BuildUrl joins scheme, host, base path and relative name exactly as they stand: it
 * adds no separator, removes none and escapes nothing. Each row changes a fresh object through its
 * setters and compares the whole URL, so a row never sees another row's values.
 */
#include "CServerLocation.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

struct UrlCase {
    const char* name;
    std::function<void(CServerLocation&)> setup;
    const char16_t* relative;
    CString expected;
};

TEST(CServerLocationTest, BuildUrlWritesThePartsOneAfterAnother)
{
    const UrlCase cases[] = {
        {"construction values", [](CServerLocation&) {}, u"a.txt", u"http://localhost/Download/a.txt"},
        {"empty name", [](CServerLocation&) {}, u"", u"http://localhost/Download/"},
        {"leading slash doubles", [](CServerLocation&) {}, u"/a.txt", u"http://localhost/Download//a.txt"},
        {"backslashes, spaces and percent kept", [](CServerLocation&) {}, u"dir\\my file%20\u00E9.bin",
         u"http://localhost/Download/dir\\my file%20\u00E9.bin"},
        {"empty host", [](CServerLocation& s) { s.SetHost(u""); }, u"x", u"http:///Download/x"},
        {"member set twice keeps the second",
         [](CServerLocation& s) {
             s.SetHost(u"first");
             s.SetHost(u"second:81");
             s.SetBasePath(u"/one/");
             s.SetBasePath(u"");
         },
         u"x", u"http://second:81x"},
        {"scheme as given", [](CServerLocation& s) { s.SetScheme(u"https://"); }, u"x", u"https://localhost/Download/x"},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.name);
        CServerLocation location;
        c.setup(location);
        EXPECT_EQ(location.BuildUrl(c.relative), c.expected);
    }
}

} // namespace
