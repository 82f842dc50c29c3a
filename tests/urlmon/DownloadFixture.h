// A loopback server, a private folder for targets, and the limits that make
// a stalled transfer fail in seconds.
#pragma once

#include "ScratchFolder.h"
#include "TestHttpServer.h"
#include "Watchdog.h"

#include "CString.h"
#include "Shutdown.h"
#include "ShutdownTesting.h"
#include "UrlMon.h"
#include "UrlMonTesting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

class DownloadFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = m_scratch.Path("targets");
        std::filesystem::create_directory(m_folder);
        // A proxy from the environment must not take loopback traffic.
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        ResetShutdownForTesting();
        SetDownloadTimeoutsForTesting(10, 1, 10);
        SetProgressReportIntervalForTesting(std::chrono::milliseconds(0));
    }

    void TearDown() override
    {
        ResetShutdownForTesting();
        RestoreDownloadTimeoutsForTesting();
        SetProgressReportIntervalForTesting(std::chrono::milliseconds(40));
    }

    std::string Target(const std::string& name = "file.bin") const { return (m_folder / name).string(); }

    static CString Wide(const std::string& utf8) { return CString::FromUtf8(utf8); }

    HRESULT Download(const std::string& url, const std::string& target, IBindStatusCallback* callback = nullptr)
    {
        return URLDownloadToFileW(nullptr, Wide(url), Wide(target), 0, callback);
    }

    // Runs a transfer; if it outlives the watchdog, the sticky abort frees
    // it and the test fails.
    static HRESULT WithWatchdog(const std::function<HRESULT()>& transfer,
                                std::chrono::seconds limit = std::chrono::seconds(40))
    {
        Watchdog watchdog(limit, [] { BeginShutdown(); });
        return transfer();
    }

    static std::string ReadFile(const std::string& path) { return ScratchFolder::Read(path); }
    static void WriteFile(const std::string& path, const std::string& bytes) { ScratchFolder::Write(path, bytes); }

    std::set<std::string> FolderEntries() const
    {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_folder))
            names.insert(std::filesystem::relative(entry.path(), m_folder).string());
        return names;
    }

    ScratchFolder m_scratch{"urlmon"};
    std::filesystem::path m_folder;
    TestHttpServer m_server;
};
