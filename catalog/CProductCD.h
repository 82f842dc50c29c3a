// The entries of one manifest, in line order, with the product they belong to.
#pragma once

#include "CDItem.h"
#include "CList.h"

class CProduct;

class CProductCD : public CList<CDItem*, CDItem*> {
public:
    explicit CProductCD(CProduct* pProduct) : CList<CDItem*, CDItem*>(10), m_pProduct(pProduct) {}

    CProduct* m_pProduct;
};
