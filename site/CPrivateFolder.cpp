/*
 * Makes a uniquely named folder on construction and removes its whole tree on destruction; an
 * empty m_path records that mkdtemp failed, so nothing is removed.
 */
#include "CPrivateFolder.h"

#include <cstdlib>
#include <vector>

CPrivateFolder::CPrivateFolder(const std::string& strParent)
{
    std::string strTemplate = (std::filesystem::path(strParent) / "brevant-site-XXXXXX").string();
    std::vector<char> name(strTemplate.begin(), strTemplate.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()))
        m_path = name.data();
}

CPrivateFolder::~CPrivateFolder()
{
    if (m_path.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}
