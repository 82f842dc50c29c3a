/*
 * Finds the handler entry for a message by walking from the object's most derived table towards
 * the root, whose own table is empty and has no base.
 */
#include "MessageMap.h"

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap()
{
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT message, WPARAM wParam) const
{
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfnThunk; ++e) {
            if (e->nMessage != message)
                continue;
            if (message == WM_COMMAND) {
                const UINT id = LOWORD(wParam);
                // The id and the code must both match: wParam 0x00000002 is id 2 with code 0.
                if (e->nCode != HIWORD(wParam) || id < e->nID || id > e->nLastID)
                    continue;
            }
            return e;
        }
    }
    return nullptr;
}
