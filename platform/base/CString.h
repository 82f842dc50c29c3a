// CString: a UTF-16 string with value semantics. Conversion to and from UTF-8
// happens only where text leaves the layer (file names, URLs, Qt).
#pragma once

#include "WinTypes.h"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

class CString {
public:
    CString() = default;
    CString(const WCHAR* text) : m_str(text ? text : u"") {}
    CString(const WCHAR* text, int length) : m_str(text, static_cast<std::size_t>(length)) {}
    CString(std::u16string_view text) : m_str(text) {}
    CString(std::u16string text) : m_str(std::move(text)) {}
    CString(WCHAR ch, int repeat) : m_str(static_cast<std::size_t>(repeat), ch) {}

    // UTF-8 at the edges; malformed input becomes U+FFFD.
    static CString FromUtf8(std::string_view utf8);
    std::string ToUtf8() const;
    // Every byte one character U+0000..U+00FF, as the catalogue rules read text.
    static CString FromLatin1(std::string_view bytes);

    int GetLength() const { return static_cast<int>(m_str.size()); }
    bool IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }
    const WCHAR* GetString() const { return m_str.c_str(); }
    operator const WCHAR*() const { return m_str.c_str(); }
    const std::u16string& Str() const { return m_str; }
    // The characters themselves, for the layer's readers that fill a string in place.
    std::u16string& MutableStr() { return m_str; }

    WCHAR GetAt(int index) const;
    WCHAR operator[](int index) const { return GetAt(index); }

    // -1 when absent; a start outside the string finds nothing.
    int Find(WCHAR ch, int start = 0) const;
    int Find(const WCHAR* sub, int start = 0) const;
    CString Left(int count) const;
    CString Right(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;

    CString& operator=(const WCHAR* text)
    {
        m_str = text ? text : u"";
        return *this;
    }
    CString& operator+=(const CString& other)
    {
        m_str += other.m_str;
        return *this;
    }
    CString& operator+=(const WCHAR* text)
    {
        if (text)
            m_str += text;
        return *this;
    }
    CString& operator+=(WCHAR ch)
    {
        m_str += ch;
        return *this;
    }

    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_str + b.m_str); }
    friend CString operator+(const CString& a, const WCHAR* b) { return a + CString(b); }
    friend CString operator+(const WCHAR* a, const CString& b) { return CString(a) + b; }
    friend CString operator+(const CString& a, WCHAR ch) { return CString(a.m_str + ch); }

    friend bool operator==(const CString& a, const CString& b) { return a.m_str == b.m_str; }
    friend bool operator==(const CString& a, const WCHAR* b) { return a.m_str == (b ? b : u""); }
    friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
    friend bool operator!=(const CString& a, const WCHAR* b) { return !(a == b); }
    friend bool operator==(const WCHAR* a, const CString& b) { return b == a; }
    friend bool operator!=(const WCHAR* a, const CString& b) { return !(b == a); }

    // printf-style formatting for %d, %i, %u, %s, %c and %%, with optional
    // '-' and '0' flags and a width. Arguments are checked against the
    // conversions: a mismatch throws CInvalidArgException.
    using FormatArg = std::variant<long long, unsigned long long, std::u16string_view, WCHAR>;
    template <class... Args>
    void Format(const WCHAR* format, const Args&... args)
    {
        const std::vector<FormatArg> list{ToFormatArg(args)...};
        FormatList(format, list);
    }
    void FormatList(const WCHAR* format, const std::vector<FormatArg>& args);

private:
    static FormatArg ToFormatArg(int v) { return static_cast<long long>(v); }
    static FormatArg ToFormatArg(long v) { return static_cast<long long>(v); }
    static FormatArg ToFormatArg(long long v) { return v; }
    static FormatArg ToFormatArg(unsigned v) { return static_cast<unsigned long long>(v); }
    static FormatArg ToFormatArg(unsigned long v) { return static_cast<unsigned long long>(v); }
    static FormatArg ToFormatArg(unsigned long long v) { return v; }
    static FormatArg ToFormatArg(WCHAR v) { return v; }
    static FormatArg ToFormatArg(const WCHAR* v) { return std::u16string_view(v ? v : u"(null)"); }
    static FormatArg ToFormatArg(const CString& v) { return std::u16string_view(v.m_str); }

    std::u16string m_str;
};
