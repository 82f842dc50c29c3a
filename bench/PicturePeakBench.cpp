// Peak memory of the picture box's load of one bitmap file: LoadImageW as
// SetImage calls it, twice, the first bitmap still held while the second
// loads, as when one product's picture replaces another's. Prints the
// process's peak resident size (VmHWM) before and after, in MiB.
//   bench_picture_peak FILE.bmp
#include "CString.h"
#include "Gdi.h"
#include "LoadImage.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

long PeakKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_picture_peak FILE.bmp\n");
        return 2;
    }
    const CString strFile = CString::FromUtf8(argv[1]);
    const long before = PeakKiB();
    HANDLE first = LoadImageW(nullptr, strFile, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
    HANDLE second = LoadImageW(nullptr, strFile, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
    const long after = PeakKiB();
    std::printf("%s loaded: %s, peak before %.1f MiB, after %.1f MiB, added %.1f MiB\n", argv[1],
                first && second ? "yes" : "no", before / 1024.0, after / 1024.0, (after - before) / 1024.0);
    if (first)
        DeleteObject(static_cast<HGDIOBJ>(first));
    if (second)
        DeleteObject(static_cast<HGDIOBJ>(second));
    return first && second ? 0 : 1;
}
