/*
 * Builds a product record, taking its four strings by value and moving them into the members.
 */
#include "CProduct.h"

CProduct::CProduct(CString strName, CString strImagePath, CString strCDManifest, CString strProductManifest)
    : m_strName(std::move(strName)),
      m_strImagePath(std::move(strImagePath)),
      m_strCDManifest(std::move(strCDManifest)),
      m_strProductManifest(std::move(strProductManifest))
{
}
