// Layer-internal: what a file call inside the layer returns, a value or the
// errno that kept it from being had, never both and never a sentinel. The
// framework-style surface turns the errno into its own code once, through
// FileErrors.h (or urlmon's table for an HRESULT).
#pragma once

#include <cassert>
#include <cerrno>
#include <utility>
#include <variant>

namespace kernel {

// A failure's errno; never 0.
struct Errno {
    int code;
};

// errno as a system call just left it.
inline Errno LastErrno() { return Errno{errno ? errno : EIO}; }

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Errno error) : m_value(error) { assert(error.code != 0); }

    bool Ok() const { return m_value.index() == 0; }
    int Error() const
    {
        assert(!Ok());
        return std::get<1>(m_value).code;
    }
    T& Value() &
    {
        assert(Ok());
        return std::get<0>(m_value);
    }
    const T& Value() const&
    {
        assert(Ok());
        return std::get<0>(m_value);
    }
    T&& Value() &&
    {
        assert(Ok());
        return std::get<0>(std::move(m_value));
    }

private:
    std::variant<T, Errno> m_value;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Errno error) : m_error(error.code) { assert(error.code != 0); }

    bool Ok() const { return m_error == 0; }
    int Error() const
    {
        assert(!Ok());
        return m_error;
    }

private:
    int m_error = 0;
};

// A system call's 0 or -1 with errno set.
inline Result<void> FromCall(int rc)
{
    if (rc == 0)
        return {};
    return LastErrno();
}

} // namespace kernel
