/*
 * Builds a manifest entry from three strings moved into place; m_strSha256 is not set here.
 */
#include "CDItem.h"

CDItem::CDItem(CString strName, CString strRemotePath, CString strLocalPath)
    : m_strName(std::move(strName)), m_strRemotePath(std::move(strRemotePath)), m_strLocalPath(std::move(strLocalPath))
{
}
