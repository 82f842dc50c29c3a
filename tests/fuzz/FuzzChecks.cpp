/*
 * Implements the property checks that the fuzz targets and the regression test call with raw
 * bytes. Each check puts its files below one scratch folder per process, runs the real code there
 * and returns the first broken property as text, or an empty string. The line reader is compared
 * with a second, simpler implementation, ModelLines and ModelField. The path check builds a small
 * tree with links and looks for folders in the wrong place, and the picture check looks at the
 * size of the loaded bitmap. File names are fixed, so within a process the checks must run one at
 * a time.
 */
#include "FuzzChecks.h"

#include "BmpDecoder.h"
#include "CatalogText.h"
#include "FolderRoot.h"
#include "GdiObjects.h"
#include "LoadImage.h"
#include "LocalFolders.h"
#include "SafePath.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include <unistd.h>

namespace fuzz {

namespace {

namespace fs = std::filesystem;

// One scratch folder per process, removed at exit; in memory when the
// system offers it, since every input goes through the file system.
const fs::path& Scratch()
{
    // Never destroyed, so the exit handler below still finds it.
    static const fs::path* const root = [] {
        // run.sh names a folder it removes itself: libFuzzer ends without running atexit.
        const char* given = std::getenv("BREVANT_FUZZ_SCRATCH");
        // The environment's folder wins, then /dev/shm if it is writable, then the system's
        // temporary folder.
        const fs::path parent = given                                ? fs::path(given)
                                : ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm")
                                                                  : fs::temp_directory_path();
        std::string pattern = (parent / "brevant-fuzz-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so pattern holds the real folder name afterwards.
        // Without a folder no check can run, hence the abort.
        if (!::mkdtemp(pattern.data()))
            std::abort();
        // atexit takes a plain function, so the lambda captures nothing and calls Scratch() again.
        // The error_code form keeps a failed removal from throwing during exit.
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(Scratch(), ec);
        });
        return new fs::path(pattern);
    }();
    return *root;
}

// Each input replaces the one before it. The stream closes on return, so the bytes are in the file
// before the caller opens it.
fs::path WriteInput(const char* name, const std::uint8_t* data, std::size_t size)
{
    const fs::path file = Scratch() / name;
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return file;
}

CString Latin1(const std::string& bytes) { return CString::FromLatin1(bytes); }

// The format's lines, straight from its rules.
std::vector<std::string> ModelLines(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    const std::size_t eot = text.find('\x1a');
    if (eot != std::string::npos)
        text.resize(eot);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Text that ends in LF gives no extra empty line, since start then equals the size: "a\n" is
    // one line and "a\n\n" is two.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The rest without an LF is a line too, and keeps a trailing CR because a CR is dropped
        // only before LF.
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        std::string line = text.substr(start, end - start);
        // One CR at most goes: "a\r\r\n" gives "a\r".
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Skips k separators, then takes the text up to the next one. For "a;b" and k = 1, pos becomes 2
// and the field is "b"; for k = 2 no second separator is found and the result is empty.
std::string ModelField(const std::string& line, int k)
{
    std::size_t pos = 0;
    for (int i = 0; i < k; ++i) {
        const std::size_t sep = line.find(';', pos);
        if (sep == std::string::npos)
            return std::string();
        pos = sep + 1;
    }
    // Without a further separator find gives npos, and npos - pos is still at least the length
    // left, so substr stops at the end of the line.
    return line.substr(pos, line.find(';', pos) - pos);
}

std::string Describe(const std::string& s) { return "\"" + s.substr(0, 40) + "\" (" + std::to_string(s.size()) + ")"; }

} // namespace

std::string CheckLineReader(const std::uint8_t* data, std::size_t size)
{
    const fs::path file = WriteInput("lines.txt", data, size);
    std::vector<std::string> expected;
    for (const std::string& line : ModelLines(data, size)) {
        if (line.empty() || line[0] != '#')
            expected.push_back(line);
    }

    CDataLineReader reader(CString::FromUtf8(file.string()));
    CString strLine;
    std::size_t n = 0;
    while (reader.ReadDataLine(strLine)) {
        // Also guards the index into expected just below.
        if (n >= expected.size())
            return "more data lines than the text holds: " + std::to_string(n + 1);
        const std::string& want = expected[n];
        if (strLine != Latin1(want))
            return "data line " + std::to_string(n) + " differs from " + Describe(want);
        // Goes one past the four catalogue fields, so a field most lines lack is compared as well.
        for (int k = 0; k <= 4; ++k) {
            if (GetField(strLine, k) != Latin1(ModelField(want, k)))
                return "field " + std::to_string(k) + " of line " + std::to_string(n) + " differs from " +
                       Describe(ModelField(want, k));
        }
        ++n;
    }
    if (n != expected.size())
        return "only " + std::to_string(n) + " of " + std::to_string(expected.size()) + " data lines read";
    // The end must hold: asking again after the last line may not yield another.
    if (reader.ReadDataLine(strLine))
        return "a line after the end";
    return std::string();
}

std::string CheckPathContainment(const std::uint8_t* data, std::size_t size)
{
    // scratch/paths/outer/base: anything but "outer/base" below "paths" is an
    // escape. The base holds links that lead out, as a user or another
    // program may have left them, and one that stays inside.
    const fs::path paths = Scratch() / "paths";
    const fs::path base = paths / "outer" / "base";
    const fs::path outside = paths / "outside";
    const std::set<std::string> links = {"out", "up", "in"};
    std::error_code ec;

    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const CString strRelative = Latin1(bytes);
    CString strResolved;
    // A refused path creates nothing, so there is nothing to check and the tree is not built.
    if (!ResolveInsideFolder(strRelative, strResolved))
        return std::string();
    // Starts from a fresh tree, so folders made for an earlier input are not blamed on this one.
    fs::remove_all(paths, ec);
    fs::create_directories(base / "inner");
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, base / "out");
    // Relative to base, ../.. is paths itself, so a folder made through up would appear beside
    // outer.
    fs::create_directory_symlink("../..", base / "up");
    fs::create_directory_symlink("inner", base / "in");

    // An accepted path resolves inside the folder by the file system's own
    // lexical rules, with both separators.
    std::string generic = strRelative.ToUtf8();
    for (char& c : generic) {
        if (c == '\\')
            c = '/';
    }
    if (!generic.empty() && generic[0] == '/')
        return "an absolute path was accepted";
    // Normalising folds inner steps: "a/../b" becomes "b" and passes, while "a/../../b" becomes
    // "../b" and is reported.
    const fs::path normal = fs::path(generic).lexically_normal();
    if (!normal.empty() && *normal.begin() == "..")
        return "an accepted path climbs out: " + normal.string().substr(0, 80);

    {
        // As the job does: the chosen folder is a root while its folders are made.
        const CFolderRoot root(CString::FromUtf8(base.string()));
        CreateDirectoryTree(CString::FromUtf8(base.string()), strResolved);
    }

    std::set<std::string> outsideFound;
    // The iterator does not follow links by default, so a folder made through out is seen under
    // its real place, outside/.
    for (auto it = fs::recursive_directory_iterator(paths, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string rel = it->path().lexically_relative(paths).generic_string();
        // The slash after base matters: a sibling such as outer/base2 is not excused.
        if (rel == "outer" || rel == "outer/base" || rel.rfind("outer/base/", 0) == 0 || rel == "outside")
            continue;
        outsideFound.insert(rel);
    }
    if (!outsideFound.empty())
        return "created outside the folder: " + *outsideFound.begin();
    // Every folder below the base is a real folder, never a link out.
    for (auto it = fs::recursive_directory_iterator(base, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string rel = it->path().lexically_relative(base).generic_string();
        // The three links were put there by the check itself; any other link, or a plain file, is
        // reported.
        if (links.count(rel))
            continue;
        if (it->is_symlink() || !it->is_directory())
            return "not a plain folder: " + it->path().string().substr(0, 80);
    }
    return std::string();
}

std::string CheckLoadImage(const std::uint8_t* data, std::size_t size)
{
    const fs::path file = WriteInput("picture.bmp", data, size);
    const CString strFile = CString::FromUtf8(file.string());
    struct Size {
        int cx, cy;
    };
    // Zero for both sides asks for the picture's own size; the second entry asks for a stretched
    // one.
    for (const Size s : {Size{0, 0}, Size{225, 125}}) {
        HANDLE hImage = LoadImageW(nullptr, strFile, IMAGE_BITMAP, s.cx, s.cy, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
        // Refusing the bytes is a valid outcome; only a bitmap that was returned has to meet the
        // limits.
        if (!hImage)
            continue;
        BITMAP bm{};
        if (GetObjectW(static_cast<HGDIOBJ>(hImage), sizeof(bm), &bm) != sizeof(bm)) {
            DeleteObject(static_cast<HGDIOBJ>(hImage));
            return "a loaded bitmap without its description";
        }
        // A stretched bitmap must have exactly the requested sides. The product is taken in 64
        // bits, so two large sides cannot overflow int.
        const bool sized = s.cx ? (bm.bmWidth == s.cx && bm.bmHeight == s.cy)
                                : (bm.bmWidth > 0 && bm.bmHeight > 0 && bm.bmWidth <= bmp::kMaxSide &&
                                   bm.bmHeight <= bmp::kMaxSide &&
                                   std::int64_t(bm.bmWidth) * bm.bmHeight <= bmp::kMaxPixels);
        // bm is a copy, so its sides can still be reported after the bitmap is deleted.
        DeleteObject(static_cast<HGDIOBJ>(hImage));
        if (!sized)
            return "a bitmap of " + std::to_string(bm.bmWidth) + " x " + std::to_string(bm.bmHeight);
    }
    return std::string();
}

} // namespace fuzz
