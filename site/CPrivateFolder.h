// A folder of this run's own (mkdtemp: mode 0700, a fresh name), removed
// with everything in it when the object goes.
#pragma once

#include <filesystem>
#include <string>

class CPrivateFolder {
public:
    // Below strParent; IsValid() tells whether it could be made.
    explicit CPrivateFolder(const std::string& strParent);
    CPrivateFolder(const CPrivateFolder&) = delete;
    CPrivateFolder& operator=(const CPrivateFolder&) = delete;
    ~CPrivateFolder();

    bool IsValid() const { return !m_path.empty(); }
    const std::filesystem::path& GetPath() const { return m_path; }

private:
    std::filesystem::path m_path;
};
