#include "CStdioFile.h"

#include "CStdioFileTesting.h"
#include "NativePath.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <utility>

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr char kEndOfText = 0x1A;

int CauseOf(int err)
{
    switch (err) {
    case ENOENT:
        return CFileException::fileNotFound;
    case EACCES:
    case EPERM:
        return CFileException::accessDenied;
    case ENAMETOOLONG:
    case ENOTDIR:
    case EISDIR:
        return CFileException::badPath;
    default:
        return CFileException::genericException;
    }
}

std::mutex g_failingMutex;
CString g_strFailingNameEnd;
int g_failingError = 0;

bool ReadFailsOnRequest(const CString& strName, int& error)
{
    const std::lock_guard lock(g_failingMutex);
    const int length = g_strFailingNameEnd.GetLength();
    if (length == 0 || strName.GetLength() < length || strName.Right(length) != g_strFailingNameEnd)
        return false;
    error = g_failingError;
    return true;
}

} // namespace

void FailStdioFileReadsForTesting(const CString& strNameEnd, int error)
{
    const std::lock_guard lock(g_failingMutex);
    g_strFailingNameEnd = strNameEnd;
    g_failingError = error;
}

CStdioFile::CStdioFile(const WCHAR* fileName, UINT openFlags)
{
    CFileException error;
    if (!Open(fileName, openFlags, &error))
        throw error;
}

CStdioFile::~CStdioFile() { Close(); }

BOOL CStdioFile::Open(const WCHAR* fileName, UINT openFlags, CFileException* error)
{
    Close();
    m_strFileName = fileName;
    constexpr UINT supported = modeRead | shareDenyNone | typeText;
    if ((openFlags & ~supported) != 0) {
        if (error)
            *error = CFileException(CFileException::genericException, EINVAL, m_strFileName);
        return FALSE;
    }
    const std::string path = ToNativePath(m_strFileName);
    // Windows reads a relative name from the working directory; the layer
    // resolves no path through it (FileApi.h).
    if (path.empty() || path[0] != '/') {
        if (error)
            *error = CFileException(CFileException::badPath, EINVAL, m_strFileName);
        return FALSE;
    }
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0) {
        if (error)
            *error = CFileException(CauseOf(errno), errno, m_strFileName);
        return FALSE;
    }
    m_fd = std::move(fd);
    m_buffer.resize(kBufferSize);
    m_pos = m_end = 0;
    m_atEnd = false;
    return TRUE;
}

void CStdioFile::Close()
{
    m_fd.Reset();
    m_pos = m_end = 0;
    m_atEnd = false;
}

// Refills the buffer; false at the end of the file or of the text.
bool CStdioFile::Fill()
{
    if (m_atEnd)
        return false;
    ssize_t n;
    do {
        n = ::read(m_fd.Get(), m_buffer.data(), m_buffer.size());
    } while (n < 0 && errno == EINTR);
    if (int error = 0; ReadFailsOnRequest(m_strFileName, error)) {
        n = -1;
        errno = error;
    }
    if (n < 0)
        AfxThrowFileException(CFileException::readFault, errno, m_strFileName);
    m_pos = 0;
    m_end = static_cast<std::size_t>(n);
    if (n == 0) {
        m_atEnd = true;
        return false;
    }
    return true;
}

// The characters of the current line up to maxLength, the line feed taken
// and the CR directly before it dropped; Full when the next byte belongs to
// the same line.
CStdioFile::LineEnd CStdioFile::ReadLine(CString& line, std::size_t maxLength)
{
    if (m_fd.Get() < 0)
        AfxThrowFileException(CFileException::genericException, EBADF, m_strFileName);
    // Filled in place: a caller reading line after line reuses one buffer.
    line.Empty();
    for (;;) {
        if (m_pos == m_end && !Fill())
            return LineEnd::Text;
        const char* const data = m_buffer.data();
        const std::size_t room = maxLength - static_cast<std::size_t>(line.GetLength());
        const std::size_t stop = m_end - m_pos > room ? m_pos + room : m_end;
        std::size_t pos = m_pos;
        while (pos < stop && data[pos] != '\n' && data[pos] != kEndOfText)
            ++pos;
        // Every byte is the character of its value.
        line.AppendLatin1(std::string_view(data + m_pos, pos - m_pos));
        m_pos = pos;
        if (pos == m_end)
            continue;
        if (data[pos] == kEndOfText) {
            // Nothing after it is text; later calls find the end at once.
            m_atEnd = true;
            m_pos = m_end;
            return LineEnd::Text;
        }
        if (data[pos] != '\n')
            return LineEnd::Full;
        ++m_pos;
        // A CR directly before the LF goes with it; it is the last character taken.
        if (!line.IsEmpty() && line.Str().back() == u'\r')
            line.Truncate(line.GetLength() - 1);
        return LineEnd::Feed;
    }
}

BOOL CStdioFile::ReadString(CString& line)
{
    // A final line feed is not followed by an empty line.
    return ReadLine(line, SIZE_MAX) == LineEnd::Feed || !line.IsEmpty() ? TRUE : FALSE;
}

BOOL CStdioFile::ReadString(CString& line, int nMaxLength, BOOL& bTooLong)
{
    bTooLong = FALSE;
    // One character more than allowed, so a CR before the line feed still fits.
    const std::size_t maxLength = nMaxLength > 0 ? static_cast<std::size_t>(nMaxLength) : 0;
    const LineEnd end = ReadLine(line, maxLength + 1);
    if (static_cast<std::size_t>(line.GetLength()) > maxLength || end == LineEnd::Full) {
        bTooLong = TRUE;
        line.Empty();
        return FALSE;
    }
    return end == LineEnd::Feed || !line.IsEmpty() ? TRUE : FALSE;
}
