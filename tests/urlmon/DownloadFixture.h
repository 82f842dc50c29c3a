// A loopback server, a private folder for targets, and the limits that make
// a stalled transfer fail in seconds.
#pragma once

#include "TestHttpServer.h"

#include "CString.h"
#include "Shutdown.h"
#include "ShutdownTesting.h"
#include "UrlMon.h"
#include "UrlMonTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <string>

class DownloadFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "urlmon-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        // A proxy from the environment must not take loopback traffic.
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        ResetShutdownForTesting();
        UrlmonSetTimeoutsForTesting(10, 1, 10);
        UrlmonSetReportIntervalForTesting(std::chrono::milliseconds(0));
    }

    void TearDown() override
    {
        ResetShutdownForTesting();
        UrlmonRestoreDefaultTimeoutsForTesting();
        UrlmonSetReportIntervalForTesting(std::chrono::milliseconds(40));
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    std::string Target(const std::string& name = "file.bin") const { return (m_folder / name).string(); }

    static CString Wide(const std::string& utf8) { return CString::FromUtf8(utf8); }

    HRESULT Download(const std::string& url, const std::string& target, IBindStatusCallback* callback = nullptr)
    {
        return URLDownloadToFileW(nullptr, Wide(url), Wide(target), 0, callback);
    }

    // Runs a transfer on its own thread; if it outlives the watchdog, the
    // sticky abort frees it and the test fails.
    static HRESULT WithWatchdog(std::function<HRESULT()> transfer, std::chrono::seconds limit = std::chrono::seconds(40))
    {
        auto done = std::async(std::launch::async, std::move(transfer));
        if (done.wait_for(limit) != std::future_status::ready) {
            ADD_FAILURE() << "transfer still running after the watchdog";
            BeginShutdown();
        }
        return done.get();
    }

    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static void WriteFile(const std::string& path, const std::string& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    std::set<std::string> FolderEntries() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_folder))
            names.insert(std::filesystem::relative(entry.path(), m_folder).string());
        return names;
    }

    std::filesystem::path m_folder;
    TestHttpServer m_server;
};

// FNV-1a, enough to tell two large files apart.
inline std::uint64_t Fnv1a(std::uint64_t hash, const std::string& bytes)
{
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x100000001B3ull;
    }
    return hash;
}
inline constexpr std::uint64_t kFnvStart = 0xCBF29CE484222325ull;
