// CString: a UTF-16 string with value semantics. Conversion to and from UTF-8
// happens only where text leaves the layer (file names, URLs, Qt).
#pragma once

#include "WinTypes.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class CString {
public:
    CString() noexcept = default;
    CString(const WCHAR* text) : CString(std::u16string_view(text ? text : u"")) {}
    CString(const WCHAR* text, int length) : CString(std::u16string_view(text, static_cast<std::size_t>(length))) {}
    CString(std::u16string_view text) { Assign(text); }
    CString(const std::u16string& text) : CString(std::u16string_view(text)) {}
    CString(WCHAR ch, int repeat);
    CString(const CString& other) : CString(other.Str()) {}
    CString(CString&& other) noexcept;
    CString& operator=(const CString& other);
    CString& operator=(CString&& other) noexcept;
    ~CString();

    // UTF-8 at the edges; malformed input becomes U+FFFD.
    static CString FromUtf8(std::string_view utf8);
    std::string ToUtf8() const;
    // Every byte one character U+0000..U+00FF, as the catalogue rules read text.
    static CString FromLatin1(std::string_view bytes);

    int GetLength() const { return static_cast<int>(m_length); }
    bool IsEmpty() const { return m_length == 0; }
    // Keeps the buffer, so a string filled again and again does not reallocate.
    void Empty() { SetLength(0); }
    const WCHAR* GetString() const { return m_data; }
    operator const WCHAR*() const { return m_data; }
    std::u16string_view Str() const { return {m_data, m_length}; }

    // For the layer's readers that fill a string in place.
    void AppendLatin1(std::string_view bytes);
    void Truncate(int length);

    WCHAR GetAt(int index) const;
    WCHAR operator[](int index) const { return GetAt(index); }

    // -1 when absent; a start outside the string finds nothing.
    int Find(WCHAR ch, int start = 0) const;
    int Find(const WCHAR* sub, int start = 0) const;
    CString Left(int count) const;
    CString Right(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;

    CString& operator=(const WCHAR* text);
    CString& operator+=(const CString& other) { return Append(other.Str()); }
    CString& operator+=(const WCHAR* text) { return text ? Append(text) : *this; }
    CString& operator+=(WCHAR ch) { return Append(std::u16string_view(&ch, 1)); }

    friend CString operator+(const CString& a, const CString& b) { return Concat(a.Str(), b.Str()); }
    friend CString operator+(const CString& a, const WCHAR* b) { return Concat(a.Str(), b ? b : u""); }
    friend CString operator+(const WCHAR* a, const CString& b) { return Concat(a ? a : u"", b.Str()); }
    friend CString operator+(const CString& a, WCHAR ch) { return Concat(a.Str(), std::u16string_view(&ch, 1)); }

    friend bool operator==(const CString& a, const CString& b) { return a.Str() == b.Str(); }
    friend bool operator==(const CString& a, const WCHAR* b) { return a.Str() == (b ? b : u""); }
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
    static FormatArg ToFormatArg(const CString& v) { return v.Str(); }

    static CString Concat(std::u16string_view a, std::u16string_view b);
    bool Holds(const WCHAR* p) const;
    void Assign(std::u16string_view text);
    CString& Append(std::u16string_view text);
    // Room for length characters and the terminator; keeps the text.
    void Reserve(std::size_t length, bool exact);
    void SetLength(std::size_t length);
    void Release() noexcept;

    // Pointer, length and capacity only: a manifest holds three strings for
    // each of its entries, and a million entries must stay small. The empty
    // string points at a shared terminator and owns nothing.
    WCHAR* m_data = const_cast<WCHAR*>(kNoText);
    std::uint32_t m_length = 0;
    std::uint32_t m_capacity = 0;

    static constexpr WCHAR kNoText[1] = {0};
};
