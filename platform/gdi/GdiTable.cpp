/*
 * Stores bitmaps, brushes and device contexts in one map from number to variant; the free
 * functions convert between that number and a typed handle. A lookup names the kind it wants and
 * comes back empty for another kind, so a brush handle does not pass as a bitmap. Table's methods
 * hold its mutex only for the map access and return copies, which callers use after it is
 * released.
 */
#include "GdiTable.h"

#include <cstdint>
#include <unordered_map>
#include <variant>

namespace {

struct BrushEntry {
    COLORREF color;
    bool stock;
};

using Entry = std::variant<std::shared_ptr<GdiBitmap>, BrushEntry, CDC*>;

class Table {
public:
    std::uintptr_t Add(Entry entry)
    {
        std::lock_guard guard(m_lock);
        // Never reused, so a stale handle cannot reach a newer object.
        m_next += 4;
        // The counter is raised before use, so the first handle is 0x10004 and the next 0x10008.
        m_entries.emplace(m_next, std::move(entry));
        return m_next;
    }

    template <class T>
    std::optional<T> Find(std::uintptr_t key)
    {
        std::lock_guard guard(m_lock);
        const auto it = m_entries.find(key);
        if (it == m_entries.end() || !std::holds_alternative<T>(it->second))
            return std::nullopt;
        // For a bitmap this copies the shared_ptr, so the pixels outlive a removal by another
        // thread. For a context it copies a bare pointer, valid only as long as the CDC itself.
        return std::get<T>(it->second);
    }

    bool RemoveObject(std::uintptr_t key)
    {
        std::lock_guard guard(m_lock);
        const auto it = m_entries.find(key);
        // Device contexts are refused here, so DeleteObject on an HDC fails; they leave through
        // RemoveDC, which in turn ignores objects.
        if (it == m_entries.end() || std::holds_alternative<CDC*>(it->second))
            return false;
        // A stock brush reports success but stays, since its one handle is shared by all who ask
        // for it.
        if (const auto* brush = std::get_if<BrushEntry>(&it->second); brush && brush->stock)
            return true;
        m_entries.erase(it);
        return true;
    }

    void RemoveDC(std::uintptr_t key)
    {
        std::lock_guard guard(m_lock);
        const auto it = m_entries.find(key);
        if (it != m_entries.end() && std::holds_alternative<CDC*>(it->second))
            m_entries.erase(it);
    }

private:
    std::mutex m_lock;
    std::uintptr_t m_next = 0x10000;
    std::unordered_map<std::uintptr_t, Entry> m_entries;
};

Table& TheTable()
{
    // Never destroyed: wrappers held by static objects may release their
    // handles after this translation unit's statics are gone.
    static Table& table = *new Table;
    return table;
}

std::uintptr_t Key(const void* h) { return reinterpret_cast<std::uintptr_t>(h); }
template <class H>
H Handle(std::uintptr_t key)
{
    return reinterpret_cast<H>(key);
}

} // namespace

HBITMAP GdiAddBitmap(QImage image)
{
    auto bitmap = std::make_shared<GdiBitmap>();
    bitmap->image = std::move(image);
    return Handle<HBITMAP>(TheTable().Add(std::move(bitmap)));
}

HBRUSH GdiAddBrush(COLORREF color, bool stock) { return Handle<HBRUSH>(TheTable().Add(BrushEntry{color, stock})); }

std::shared_ptr<GdiBitmap> GdiFindBitmap(HGDIOBJ h)
{
    if (!h)
        return nullptr;
    return TheTable().Find<std::shared_ptr<GdiBitmap>>(Key(h)).value_or(nullptr);
}

std::optional<COLORREF> GdiFindBrush(HGDIOBJ h)
{
    if (!h)
        return std::nullopt;
    const auto brush = TheTable().Find<BrushEntry>(Key(h));
    if (!brush)
        return std::nullopt;
    return brush->color;
}

bool GdiRemoveObject(HGDIOBJ h) { return h && TheTable().RemoveObject(Key(h)); }

HDC GdiAddDC(CDC* dc) { return Handle<HDC>(TheTable().Add(dc)); }

CDC* GdiFindDC(HDC h)
{
    if (!h)
        return nullptr;
    return TheTable().Find<CDC*>(Key(h)).value_or(nullptr);
}

void GdiRemoveDC(HDC h)
{
    if (h)
        TheTable().RemoveDC(Key(h));
}
