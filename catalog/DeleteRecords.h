// Lists point to their records without owning them; whoever owns the records
// of a list deletes them with this.
#pragma once

#include "CList.h"

template <class T>
void DeleteRecords(CList<T*, T*>& list)
{
    for (POSITION pos = list.GetHeadPosition(); pos;)
        delete list.GetNext(pos);
}
