#include "LoadImage.h"

#include "BmpDecoder.h"
#include "GdiTable.h"
#include "NativePath.h"
#include "UniqueFd.h"

#include <fcntl.h>

#include <string>

HANDLE LoadImageW(HINSTANCE, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad)
{
    if (type != IMAGE_BITMAP || !(fuLoad & LR_LOADFROMFILE) || !name || !*name || cx < 0 || cy < 0 ||
        cx > bmp::kMaxSide || cy > bmp::kMaxSide)
        return nullptr;
    const std::string path = ToNativePath(name);
    // Windows reads a relative name from the working directory; the layer
    // resolves no path through it (FileApi.h).
    if (path.empty() || path[0] != '/')
        return nullptr;
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0)
        return nullptr;
    // Read in pieces: the picture never costs its file's size on top of its pixels.
    QImage image = bmp::DecodeFile(fd.Get());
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
