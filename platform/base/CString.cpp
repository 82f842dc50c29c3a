/*
 * Implements a UTF-16 string over one heap buffer that is kept null-terminated, with conversions
 * from and to UTF-8 and Latin-1, searching, slicing and printf-style formatting. Writers follow
 * one order: Reserve makes room, the characters are copied in, then SetLength records the length
 * and writes the terminator. A capacity of 0 means the string points at the shared kNoText, which
 * must be neither written nor freed; SetLength and Release both test for this.
 */
#include "CString.h"

#include "Exceptions.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Code points from 0x10000 up become a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose upper
// bits 0x3D give D83D and whose low ten bits 0x200 give DE00.
void AppendUtf16(std::u16string& out, char32_t cp)
{
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<char16_t>(cp);
    }
}

// Each continuation byte carries six bits, so U+20AC takes the three-byte branch and becomes E2 82
// AC. Surrogates are not checked here; ToUtf8 replaces lone ones first.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

// Malformed input never fails; it yields U+FFFD and decoding goes on. Reserving one unit per byte
// is enough, since even a four-byte sequence gives only two units.
CString CString::FromUtf8(std::string_view utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto b0 = static_cast<unsigned char>(utf8[i]);
        int extra = 0;
        char32_t cp = 0;
        // The smallest value a sequence of this length may encode; C0 AF decodes to 0x2F, below
        // 0x80, and is refused as overlong.
        char32_t min = 0;
        if (b0 < 0x80) {
            cp = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            extra = 1, cp = b0 & 0x1F, min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            extra = 2, cp = b0 & 0x0F, min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            extra = 3, cp = b0 & 0x07, min = 0x10000;
        } else {
            out += static_cast<char16_t>(kReplacement);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < extra; ++k, ++j) {
            if (j >= utf8.size() || (static_cast<unsigned char>(utf8[j]) & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[j]) & 0x3F);
        }
        if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out += static_cast<char16_t>(kReplacement);
            // A complete but invalid sequence is skipped whole, while a broken one gives up only
            // its lead byte, so in E2 41 the 'A' survives after one replacement.
            i = ok ? j : i + 1;
            continue;
        }
        AppendUtf16(out, cp);
        i = j;
    }
    return CString(out);
}

std::string CString::ToUtf8() const
{
    const std::u16string_view text = Str();
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // The bound on i + 1 comes before the look at the next unit, so a high surrogate at the
        // very end falls through to the replacement branch.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

CString CString::FromLatin1(std::string_view bytes)
{
    CString out;
    out.AppendLatin1(bytes);
    return out;
}

// A zero or negative repeat gives an empty string without allocating.
CString::CString(WCHAR ch, int repeat)
{
    const std::size_t count = repeat > 0 ? static_cast<std::size_t>(repeat) : 0;
    Reserve(count, true);
    std::fill_n(m_data, count, ch);
    SetLength(count);
}

// Takes over the buffer and leaves the source a valid empty string with capacity 0, so its
// destructor does not free what moved.
CString::CString(CString&& other) noexcept
    : m_data(other.m_data), m_length(other.m_length), m_capacity(other.m_capacity)
{
    other.m_data = const_cast<WCHAR*>(kNoText);
    other.m_length = 0;
    other.m_capacity = 0;
}

CString& CString::operator=(const CString& other)
{
    if (this != &other)
        Assign(other.Str());
    return *this;
}

CString& CString::operator=(CString&& other) noexcept
{
    if (this != &other) {
        // Releasing first puts this string in the empty state, which the swaps then hand to the
        // source.
        Release();
        std::swap(m_data, other.m_data);
        std::swap(m_length, other.m_length);
        std::swap(m_capacity, other.m_capacity);
    }
    return *this;
}

CString::~CString() { Release(); }

CString& CString::operator=(const WCHAR* text)
{
    Assign(text ? text : u"");
    return *this;
}

// The std function objects order pointers even into unrelated buffers, where the built-in
// operators promise nothing. The end is excluded, so an empty string holds no pointer.
bool CString::Holds(const WCHAR* p) const
{
    return std::less_equal<>()(m_data, p) && std::less<>()(p, m_data + m_length);
}

// A buffer large enough is kept. One too small is freed before Reserve, which then has no old
// characters to copy; if the allocation throws, the string is left empty.
void CString::Assign(std::u16string_view text)
{
    // Text from this string's own buffer always fits it; the move copes with the overlap.
    if (text.size() > m_capacity)
        Release();
    Reserve(text.size(), true);
    std::char_traits<WCHAR>::move(m_data, text.data(), text.size());
    SetLength(text.size());
}

CString& CString::Append(std::u16string_view text)
{
    if (text.empty())
        return *this;
    // Growing moves the buffer; text from it is found again at the same place.
    const std::size_t offset = Holds(text.data()) ? static_cast<std::size_t>(text.data() - m_data) : SIZE_MAX;
    Reserve(m_length + text.size(), false);
    if (offset != SIZE_MAX)
        text = std::u16string_view(m_data + offset, text.size());
    // A plain copy is enough even for the string's own text, which ends at or before m_length,
    // where the destination starts.
    std::char_traits<WCHAR>::copy(m_data + m_length, text.data(), text.size());
    SetLength(m_length + text.size());
    return *this;
}

CString CString::Concat(std::u16string_view a, std::u16string_view b)
{
    CString out;
    out.Reserve(a.size() + b.size(), true);
    std::copy(a.begin(), a.end(), out.m_data);
    std::copy(b.begin(), b.end(), out.m_data + a.size());
    out.SetLength(a.size() + b.size());
    return out;
}

void CString::AppendLatin1(std::string_view bytes)
{
    if (bytes.empty())
        return;
    const std::size_t first = m_length;
    Reserve(first + bytes.size(), false);
    WCHAR* out = m_data + first;
    // Going through unsigned char keeps high bytes in range: 0xE9 becomes U+00E9, where a signed
    // char would be sign-extended to 0xFFE9.
    for (const char byte : bytes)
        *out++ = static_cast<char16_t>(static_cast<unsigned char>(byte));
    SetLength(first + bytes.size());
}

// Only shortens: a length beyond the current one changes nothing, and the buffer is kept for later
// appends.
void CString::Truncate(int length)
{
    if (length < 0)
        AfxThrowInvalidArgException();
    if (static_cast<std::size_t>(length) < m_length)
        SetLength(static_cast<std::size_t>(length));
}

// Ensures room for length characters plus the terminator, keeping the present text. Unless exact,
// capacity at least doubles so that repeated appends rarely reallocate: from 10, a need of 11
// gives 20 and a need of 50 gives 50.
void CString::Reserve(std::size_t length, bool exact)
{
    // Lengths are ints to callers.
    if (length > static_cast<std::size_t>(std::numeric_limits<int>::max()) - 1)
        AfxThrowMemoryException();
    if (length <= m_capacity)
        return;
    std::size_t capacity = length;
    if (!exact)
        capacity = std::min<std::size_t>(std::max<std::size_t>(length, std::size_t{m_capacity} * 2),
                                         static_cast<std::size_t>(std::numeric_limits<int>::max()) - 1);
    // Allocated before the old buffer is released, so a failed allocation leaves the string
    // unchanged.
    auto* data = new WCHAR[capacity + 1];
    std::copy(m_data, m_data + m_length, data);
    data[m_length] = 0;
    // Release resets m_length to 0, so the length is saved across it.
    const std::uint32_t keptLength = m_length;
    Release();
    m_data = data;
    m_length = keptLength;
    m_capacity = static_cast<std::uint32_t>(capacity);
}

// Does not check room; the caller must have reserved at least this length.
void CString::SetLength(std::size_t length)
{
    m_length = static_cast<std::uint32_t>(length);
    if (m_capacity > 0)
        m_data[length] = 0;
}

void CString::Release() noexcept
{
    if (m_capacity > 0)
        delete[] m_data;
    m_data = const_cast<WCHAR*>(kNoText);
    m_length = 0;
    m_capacity = 0;
}

// The terminator is out of range too: an index equal to the length throws.
WCHAR CString::GetAt(int index) const
{
    if (index < 0 || index >= GetLength())
        AfxThrowInvalidArgException();
    return m_data[index];
}

int CString::Find(WCHAR ch, int start) const
{
    if (start < 0 || start >= GetLength())
        return -1;
    const auto pos = Str().find(ch, static_cast<std::size_t>(start));
    return pos == std::u16string_view::npos ? -1 : static_cast<int>(pos);
}

// Unlike the single-character search, start may equal the length, so an empty sub is found there:
// in "abc" from 3 the result is 3.
int CString::Find(const WCHAR* sub, int start) const
{
    if (!sub || start < 0 || start > GetLength())
        return -1;
    const auto pos = Str().find(sub, static_cast<std::size_t>(start));
    return pos == std::u16string_view::npos ? -1 : static_cast<int>(pos);
}

CString CString::Left(int count) const
{
    if (count < 0)
        count = 0;
    return CString(Str().substr(0, static_cast<std::size_t>(count)));
}

CString CString::Right(int count) const
{
    if (count < 0)
        count = 0;
    // Handled before the subtraction below, which is unsigned and would wrap for a count above the
    // length.
    if (count >= GetLength())
        return *this;
    return CString(Str().substr(m_length - static_cast<std::size_t>(count)));
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const
{
    if (first < 0)
        first = 0;
    // substr throws when its start lies past the end, so such a start returns empty here. An
    // oversized count is simply clipped: Mid(2, 10) of "abcd" is "cd".
    if (count < 0 || first >= GetLength())
        return CString();
    return CString(Str().substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
}

// Supports the flags '-' and '0', a width, one optional 'l' and the conversions d, i, u, s and c.
// An unknown conversion, a missing argument or one of the wrong type throws; surplus arguments are
// ignored.
void CString::FormatList(const WCHAR* format, const std::vector<FormatArg>& args)
{
    if (!format)
        AfxThrowInvalidArgException();
    std::u16string out;
    std::size_t next = 0;
    for (const WCHAR* p = format; *p; ++p) {
        if (*p != u'%') {
            out += *p;
            continue;
        }
        // A '%' that ends the format leaves p on the terminator, which ends in a throw below
        // before the loop could step past it.
        ++p;
        if (*p == u'%') {
            out += u'%';
            continue;
        }
        bool left = false;
        bool zero = false;
        for (; *p == u'-' || *p == u'0'; ++p)
            (*p == u'-' ? left : zero) = true;
        std::size_t width = 0;
        for (; *p >= u'0' && *p <= u'9'; ++p)
            width = width * 10 + static_cast<std::size_t>(*p - u'0');
        if (*p == u'l')
            ++p;
        if (next >= args.size())
            AfxThrowInvalidArgException();
        const FormatArg& arg = args[next++];
        std::u16string field;
        bool numeric = false;
        switch (*p) {
        case u'd':
        case u'i':
        case u'u': {
            numeric = true;
            std::string digits;
            // For 'u' a signed argument is cut to 32 bits first, so -1 prints as 4294967295.
            if (const auto* v = std::get_if<long long>(&arg))
                digits = std::to_string(*p == u'u' ? static_cast<long long>(static_cast<unsigned>(*v)) : *v);
            else if (const auto* u = std::get_if<unsigned long long>(&arg))
                digits = std::to_string(*u);
            else
                AfxThrowInvalidArgException();
            field.assign(digits.begin(), digits.end());
            break;
        }
        case u's':
            if (const auto* s = std::get_if<std::u16string_view>(&arg))
                field = *s;
            else
                AfxThrowInvalidArgException();
            break;
        case u'c':
            if (const auto* c = std::get_if<WCHAR>(&arg))
                field = *c;
            else if (const auto* v = std::get_if<long long>(&arg))
                field = static_cast<char16_t>(*v);
            else
                AfxThrowInvalidArgException();
            break;
        default:
            AfxThrowInvalidArgException();
        }
        if (field.size() < width) {
            const std::size_t pad = width - field.size();
            if (left) {
                field.append(pad, u' ');
            } else if (zero && numeric) {
                // Zeros go after a minus sign: -42 under "%05d" becomes "-0042".
                const std::size_t sign = (!field.empty() && field[0] == u'-') ? 1 : 0;
                field.insert(sign, pad, u'0');
            } else {
                field.insert(0, pad, u' ');
            }
        }
        out += field;
    }
    // Assigned only at the end, so arguments may view this string's own text and a throw leaves it
    // unchanged.
    Assign(out);
}
