#include "LoadImage.h"

#include "BmpDecoder.h"
#include "GdiTable.h"
#include "NativePath.h"
#include "UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

namespace {

// The whole file, or nothing when it is no regular file, is larger than any
// acceptable bitmap, or cannot be read to its end.
std::optional<std::vector<unsigned char>> ReadSmallFile(const std::string& path)
{
    // Windows reads a relative name from the working directory; the layer
    // resolves no path through it (FileApi.h).
    if (path.empty() || path[0] != '/')
        return std::nullopt;
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (fd.Get() < 0 || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        st.st_size > bmp::kMaxFileBytes)
        return std::nullopt;
    // A file that grows while it is read is taken up to its size at open.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd.Get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

} // namespace

HANDLE LoadImageW(HINSTANCE, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad)
{
    if (type != IMAGE_BITMAP || !(fuLoad & LR_LOADFROMFILE) || !name || !*name || cx < 0 || cy < 0 ||
        cx > bmp::kMaxSide || cy > bmp::kMaxSide)
        return nullptr;
    const auto bytes = ReadSmallFile(ToNativePath(name));
    if (!bytes)
        return nullptr;
    QImage image = bmp::Decode(bytes->data(), bytes->size());
    if (image.isNull())
        return nullptr;
    if (cx || cy) {
        const int width = cx ? cx : image.width();
        const int height = cy ? cy : image.height();
        if (static_cast<std::int64_t>(width) * height > bmp::kMaxPixels)
            return nullptr;
        image = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        if (image.isNull())
            return nullptr;
    }
    return GdiAddBitmap(std::move(image));
}
