// A certificate authority made for one test with the openssl tool, and the
// certificates https tests serve: one for 127.0.0.1, one for another host
// name, and an unrelated CA to trust instead.
#pragma once

#include "BuildPaths.h"
#include "TestHttpServer.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

class TestCertificates {
public:
    explicit TestCertificates(std::filesystem::path folder) : m_folder(std::move(folder))
    {
        const std::string command =
            std::string("'") + buildpaths::kMakeTestCertificates + "' '" + m_folder.string() + "'";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("cannot make the test certificates with " + command);
    }

    std::string Ca() const { return File("ca.pem"); }
    std::string UnrelatedCa() const { return File("other-ca.pem"); }
    TlsFiles ForLoopback() const { return {File("server.pem"), File("server.key")}; }
    TlsFiles ForAnotherName() const { return {File("other-name.pem"), File("other-name.key")}; }

private:
    std::string File(const char* name) const { return (m_folder / name).string(); }

    std::filesystem::path m_folder;
};
