/*
 * Carries out file, folder, path and file-time operations on UString paths, mostly through
 * std::filesystem. Functions that touch the disk first turn a path into a '/'-separated
 * std::string; functions that only examine path text work on the characters and never look at the
 * disk. One directory walker, listInto, feeds listing, folder copying, folder removal and folder
 * sizes, while deletePath is the single-item step that removeDirectory repeats. File system calls
 * report into error codes, so a failure mostly comes back as false, 0 or empty text. No state is
 * kept between calls, but setCurrentDirectory changes the working folder of the whole process.
 */
#include "UtilFile.h"

#include "FilePlatform.h"
#include "Log.h"
#include "UFile.h"
#include "UtilFileWeb.h"
#include "UtilSystem.h"
#include "UtilText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Seconds from the start of 1601, where file times begin, to the start of 1970, where Unix times
// begin.
constexpr int64_t kEpochDifference = 11644473600LL;

std::string bytesOf(const UString& text)
{
    return text.c_str();
}

UString textOf(const std::string& bytes)
{
    return UString(bytes.c_str());
}

// Paths that reach the file system are read with '/' as the one separator.
std::string diskPath(const UString& path)
{
    std::string bytes = path.c_str();
    std::replace(bytes.begin(), bytes.end(), '\\', '/');
    return bytes;
}

// The last '/' when there is one, else the last '\'.
size_t lastSeparator(const std::string& path)
{
    // With both kinds present only '/' counts: "a/b\c.txt" splits into "a" and "b\c.txt".
    const size_t slash = path.rfind('/');
    return slash != std::string::npos ? slash : path.rfind('\\');
}

std::string folderPart(const std::string& path)
{
    // Both "name" and "/name" give an empty folder, so callers cannot tell a missing folder part
    // from the root.
    const size_t separator = lastSeparator(path);
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

std::string finalPart(const std::string& path)
{
    const size_t separator = lastSeparator(path);
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

bool exists(const std::string& path)
{
    std::error_code error;
    // symlink_status looks at the link and not at its target, so a dangling link exists here.
    // deletePath depends on this to remove such links instead of reporting them as already gone.
    return fs::exists(fs::symlink_status(path, error));
}

bool isLink(const std::string& path)
{
    std::error_code error;
    return fs::is_symlink(fs::symlink_status(path, error));
}

bool startsWith(const std::string& text, const char* prefix)
{
    // Searching backwards from position 0 can match only at the start, so the rest of the text is
    // not scanned.
    return text.rfind(prefix, 0) == 0;
}

std::string trimmed(const std::string& text)
{
    const char* blanks = " \n\r\t";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// `incomplete`, when given, is set when a folder below the path could not be listed.
bool listInto(const std::string& path, std::vector<UString>* folders, std::vector<UString>* files, bool recursive,
              bool* incomplete = nullptr)
{
    std::error_code error;
    // An empty path lists the root; its entries still come out as "/name", because the slash is
    // added below.
    fs::directory_iterator it(path.empty() ? std::string("/") : path, error);
    if (error)
        return false;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        // Entries begin with the path exactly as it was passed in. copyDirectory cuts that many
        // characters off to get the relative part, so the prefix must not be normalised here.
        const std::string entry = path + "/" + it->path().filename().string();
        std::error_code kindError;
        // is_directory follows links, so a link to a folder lands among the folders. Whatever is
        // not a folder, dangling links included, lands among the files.
        if (it->is_directory(kindError)) {
            if (folders)
                folders->push_back(textOf(entry));
            // A linked folder is listed but not entered: it may lead out of the
            // tree or back into it.
            if (recursive && !it->is_symlink(kindError) && !listInto(entry, folders, files, true, incomplete)
                && incomplete)
                *incomplete = true;
        } else if (files) {
            files->push_back(textOf(entry));
        }
    }
    return true;
}

} // namespace

namespace Util {

// Links are followed, so a dangling link gives PATH_NONE although the local exists() accepts it.
// Whatever exists and is not a folder counts as PATH_FILE.
int getPathType(const UString& path)
{
    const std::string disk = diskPath(path);
    if (disk.empty())
        return PATH_NONE;
    std::error_code error;
    const fs::file_status status = fs::status(disk, error);
    if (error || !fs::exists(status))
        return PATH_NONE;
    return fs::is_directory(status) ? PATH_DIRECTORY : PATH_FILE;
}

bool createDirectory(const UString& path)
{
    const std::string disk = diskPath(path);
    if (disk.empty())
        return false;
    if (exists(disk))
        return true;
    std::error_code error;
    if (fs::create_directory(disk, error))
        return true;
    // The folder itself is tried first and its parents only after a failure. For "a/b/c" with only
    // "a" present, the first try fails, this call creates "a/b", and the retry creates "c". The
    // recursion ends at an existing folder or an empty path; its result can be ignored because the
    // retry decides.
    createDirectory(textOf(folderPart(disk)));
    return fs::create_directory(disk, error);
}

// Either list may be null to leave that kind out, and results are appended to what the lists
// already hold. False means the top folder could not be listed; with recursion, an unreadable
// folder further down does not change the result.
bool listDirectory(const UString& path, std::vector<UString>* folders, std::vector<UString>* files, bool recursive)
{
    return listInto(diskPath(path), folders, files, recursive);
}

bool copyFile(const UString& source, const UString& target)
{
    std::error_code error;
    const bool copied = fs::copy_file(diskPath(source), diskPath(target), fs::copy_options::overwrite_existing, error);
    if (!copied) {
        const int code = error ? error.value() : 0;
        ULOG_DEBUG("util copy file from %s to %s failed, errcode=%d!", source.c_str(), target.c_str(), code);
    }
    return copied;
}

bool moveFile(const UString& source, const UString& target)
{
    const std::string from = diskPath(source);
    const std::string to = diskPath(target);
    if (from.empty() || to.empty())
        return false;
    std::error_code error;
    // There is no fallback to copying, so where a rename cannot cross file systems the move
    // returns false.
    fs::rename(from, to, error);
    return !error;
}

// Copies files only: empty folders and linked folders do not appear in the target. The skip
// callback receives the source path, and a skipped file does not affect the result. One failed
// copy makes the result false but the remaining files are still tried.
bool copyDirectory(const UString& source, const UString& target, const std::function<bool(const UString&)>& skip)
{
    const std::string from = diskPath(source);
    const std::string to = diskPath(target);
    if (from.empty() || to.empty())
        return false;
    std::vector<UString> files;
    // A source that cannot be listed is a failure: nothing was copied. A folder inside
    // it that cannot be listed is one too, after the rest is copied: its files are missing.
    bool incomplete = false;
    if (!listInto(from, nullptr, &files, true, &incomplete))
        return false;

    bool ok = !incomplete;
    for (const UString& file : files) {
        if (skip && skip(file))
            continue;
        // From "/a/src", the file "/a/src/x/y.txt" leaves "/x/y.txt"; the leading slash then joins
        // it to the target, as in "/b/dst/x/y.txt".
        const std::string relative = bytesOf(file).substr(from.size());
        const std::string destination = to + relative;
        const std::string folder = folderPart(destination);
        if (folder.empty() || !exists(folder))
            createDirectory(textOf(folder));
        if (!copyFile(file, textOf(destination)))
            ok = false;
    }
    return ok;
}

// A path that is already absent counts as deleted. A folder is removed only when it is empty;
// removeDirectory clears the contents first.
bool deletePath(const UString& path)
{
    const std::string disk = diskPath(path);
    if (disk.empty() || !exists(disk))
        return true;
    std::error_code error;
    // Links are handled before the folder test, since fs::status would follow the link and
    // describe its target.
    if (isLink(disk))
        return fs::remove(disk, error);
    if (fs::is_directory(fs::status(disk, error)))
        return fs::remove(disk, error);
    if (fs::remove(disk, error))
        return true;
    // Windows refuses to delete a read-only file, so write permission is added and the removal
    // tried once more.
    fs::permissions(disk, fs::perms::owner_write, fs::perm_options::add, error);
    return fs::remove(disk, error);
}

bool removeDirectory(const UString& path, bool keepRoot)
{
    const std::string disk = diskPath(path);
    if (disk.empty())
        return false;
    // A link given as the tree is removed itself: emptying it would empty what it
    // points to.
    if (isLink(disk))
        return !keepRoot && deletePath(textOf(disk));
    bool ok = true;
    std::vector<UString> folders;
    std::vector<UString> files;
    // The listing is one level deep because the recursion happens below, where links can be told
    // from real folders. A path that cannot be listed, such as a missing one or a plain file, goes
    // straight on to deletePath unless the root is kept.
    if (listInto(disk, &folders, &files, false)) {
        // Contents go before the folder that holds them, because deletePath needs it empty. The
        // call stands left of "&& ok" so that one failure does not stop the remaining deletions.
        for (const UString& file : files)
            ok = deletePath(file) && ok;
        for (const UString& folder : folders) {
            // A link to a folder is removed itself; what it points to stays.
            if (isLink(bytesOf(folder)))
                ok = deletePath(folder) && ok;
            else
                ok = removeDirectory(folder, false) && ok;
        }
    }
    if (!keepRoot)
        ok = deletePath(textOf(disk)) && ok;
    return ok;
}

UString getCurrentDirectory()
{
    std::error_code error;
    // On failure current_path gives an empty path, so the result is empty text.
    std::string current = fs::current_path(error).string();
    std::replace(current.begin(), current.end(), '\\', '/');
    return textOf(current);
}

void setCurrentDirectory(const UString& path)
{
    const std::string disk = diskPath(path);
    // The folder is created first because changing to a missing one fails. No result is returned,
    // so a caller that must know can compare getCurrentDirectory.
    if (disk.empty() || !exists(disk))
        createDirectory(textOf(disk));
    std::error_code error;
    fs::current_path(disk, error);
}

// For a folder this is the sum of the files below it, without entering linked folders. Missing,
// unreadable and empty files all give 0.
int64_t getFileSize(const UString& path)
{
    const std::string disk = diskPath(path);
    if (disk.empty() || !exists(disk))
        return 0;
    if (getPathType(path) == PATH_DIRECTORY) {
        std::vector<UString> files;
        if (!listInto(disk, nullptr, &files, true))
            return 0;
        int64_t total = 0;
        for (const UString& file : files)
            total += getFileSize(file);
        return total;
    }
    FILE* file = std::fopen(disk.c_str(), "rb");
    if (!file)
        return 0;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fclose(file);
    // ftell reports failure as -1, which must not reach a folder's total.
    return size < 0 ? 0 : static_cast<int64_t>(size);
}

uint64_t getFileModifyTime(const UString& path)
{
    const std::string disk = diskPath(path);
    return disk.empty() ? 0 : FilePlatform::modifyTime(disk);
}

bool setFileModifyTime(const UString& path, uint64_t fileTime)
{
    const std::string disk = diskPath(path);
    return !disk.empty() && FilePlatform::setModifyTime(disk, fileTime);
}

UString readFile(const UString& pathOrUrl, int32_t limit)
{
    if (Util::isUrl(pathOrUrl)) {
        UString body;
        // A failed fetch and an empty body both return empty text.
        if (!UtilFileWeb::fetch(bytesOf(pathOrUrl), limit, body))
            return UString();
        return body;
    }
    UFile file(textOf(diskPath(pathOrUrl)), "rb");
    UString text;
    // Negative limits become 0 before the cast, which would otherwise turn them into huge unsigned
    // values.
    file.readText(text, limit > 0 ? static_cast<uint64_t>(limit) : 0);
    return text;
}

bool writeFile(const UString& content, const UString& path)
{
    const std::string disk = diskPath(path);
    const std::string folder = folderPart(disk);
    if (folder.empty() || !exists(folder)) {
        if (!createDirectory(textOf(folder)))
            return false;
    }
    const char* bytes = content.c_str();
    // The length comes from strlen, so the content is written up to its first zero byte, without
    // the terminator.
    return FilePlatform::replaceFile(disk, bytes, std::strlen(bytes));
}

UString getFileExtension(const UString& path)
{
    const std::string text = path.c_str();
    const size_t dot = text.rfind('.');
    if (dot == std::string::npos)
        return UString();
    const std::string extension = text.substr(dot + 1);
    // The last dot may belong to a folder: "a.b/c" would yield "b/c", so a separator after the dot
    // means there is no extension.
    if (extension.find_first_of("/\\") != std::string::npos)
        return UString();
    return textOf(extension);
}

UString getFileName(const UString& path, bool keepExtension)
{
    std::string name = finalPart(path.c_str());
    if (!keepExtension) {
        // Only the last extension goes: "dir/archive.tar.gz" becomes "archive.tar", and ".profile"
        // becomes empty.
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos)
            name.erase(dot);
    }
    return textOf(name);
}

bool isPlainFileName(const UString& name)
{
    const std::string& text = name.str();
    if (text.empty() || text == "." || text == "..")
        return false;
    for (const char c : text) {
        // Where char is signed, the UTF-8 byte 0xC3 is -61 and would fail the control-character
        // test; as unsigned it is 195 and passes.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

// Compares path text only, without resolving links. The folder itself is not below itself. For
// folder "/a", "/a/b/../c" normalises to "/a/c" and passes, while "/ab" gives "../ab" and fails,
// which a plain prefix test would let through.
bool isBelowFolder(const UString& path, const UString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const std::filesystem::path inner = std::filesystem::path(path.str()).lexically_normal();
    const std::filesystem::path outer = std::filesystem::path(folder.str()).lexically_normal();
    const std::filesystem::path relative = inner.lexically_relative(outer);
    // The empty test must come first, since the first element of an empty path cannot be read. An
    // empty result means the two cannot be related, such as one absolute and one relative path.
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

// The base is taken as a folder, not as a document in one: "a/b" with "c" gives "a/b/c". The order
// of the cases matters, as each later test relies on the earlier prefixes being ruled out.
UString resolvePath(const UString& baseText, const UString& relativeText)
{
    std::string base = trimmed(baseText.c_str());
    std::string relative = trimmed(relativeText.c_str());
    std::replace(base.begin(), base.end(), '\\', '/');
    std::replace(relative.begin(), relative.end(), '\\', '/');

    if (startsWith(base, "file://"))
        base.erase(0, 7);
    if (startsWith(relative, "./"))
        relative.erase(0, 2);
    // The query goes before any climbing, because a '/' inside it would be taken for a folder
    // level.
    const size_t question = base.find('?');
    if (question != std::string::npos)
        base.erase(question);

    if (base.empty())
        return textOf(relative);
    if (relative.empty())
        return textOf(base);

    if (startsWith(relative, "../")) {
        size_t slash;
        // Each "../" removes one level from the base: "/x/y" with "../c" gives "/x/c". When the
        // base has no slash left, the remaining steps stay in the text, so "a/b" with "../../c"
        // gives "a/../c".
        while (startsWith(relative, "../") && (slash = base.rfind('/')) != std::string::npos) {
            base.erase(slash);
            relative.erase(0, 3);
        }
        return textOf(base + "/" + relative);
    }
    // "//server/share" becomes the Windows network form "\\server\share". This must precede the
    // single-slash cases, which would match it too.
    if (startsWith(relative, "//")) {
        std::replace(relative.begin(), relative.end(), '/', '\\');
        return textOf(relative);
    }
    if (startsWith(relative, "/") && Util::isUrl(textOf(base))) {
        const size_t scheme = base.find("//");
        const size_t pathStart = scheme == std::string::npos ? std::string::npos : base.find('/', scheme + 2);
        if (pathStart == std::string::npos)
            return textOf(base + relative);
        return textOf(base.substr(0, pathStart) + relative);
    }
    // The drive-letter test counts code points; ':' is ASCII, so "second code
    // point is ':'" means the first is one byte and the second byte is ':'.
    const bool driveLetter = static_cast<unsigned char>(relative[0]) < 0x80 && relative.size() >= 3 && relative[1] == ':';
    if (Util::isUrl(textOf(relative)) || startsWith(relative, "file://") || startsWith(relative, "FILE://")
        || driveLetter || startsWith(relative, "/"))
        return textOf(relative);
    return textOf(base + "/" + relative);
}

int64_t fileTimeToUnixTime(uint64_t fileTime)
{
    if (fileTime == 0) {
        ULOG_DEBUG("Could not get real time");
        return 0;
    }
    // File times count 100 ns units, so the division drops fractions of a second:
    // 116444736000000000 gives 0, the start of 1970. Earlier times come out negative.
    return static_cast<int64_t>(fileTime / 10000000ULL) - kEpochDifference;
}

uint64_t unixTimeToFileTime(int64_t seconds)
{
    // Before 1601, or past what 100 ns units since then hold in 63 bits: no time.
    constexpr int64_t kLastSeconds = INT64_MAX / 10000000LL - kEpochDifference;
    if (seconds < -kEpochDifference || seconds > kLastSeconds)
        return 0;
    // The range test keeps the sum from going negative before the cast and the product from
    // overflowing. 0 seconds gives 116444736000000000; the first second of 1601 gives 0, the same
    // as no time.
    return static_cast<uint64_t>(seconds + kEpochDifference) * 10000000ULL;
}

// Returns 1 when a is newer, -1 when b is newer and 0 when equal. -2 means a has no time and 2
// means only b has none; with neither available the result is -2, and b is not queried.
int compareFileTime(const UString& a, const UString& b)
{
    auto modified = [](const UString& path) -> uint64_t {
        if (Util::isUrl(path)) {
            const int64_t fileTime = Util::getUrlLastModified(path);
            return fileTime > 0 ? static_cast<uint64_t>(fileTime) : 0;
        }
        return FilePlatform::modifyTime(diskPath(path));
    };
    const uint64_t timeA = modified(a);
    if (timeA == 0)
        return -2;
    const uint64_t timeB = modified(b);
    if (timeB == 0)
        return 2;
    // Whole seconds are compared, so times that differ only within the same second are equal.
    const int64_t secondsA = fileTimeToUnixTime(timeA);
    const int64_t secondsB = fileTimeToUnixTime(timeB);
    return secondsA > secondsB ? 1 : (secondsA < secondsB ? -1 : 0);
}

} // namespace Util
