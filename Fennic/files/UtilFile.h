#pragma once

#include "UString.h"

#include <cstdint>
#include <functional>
#include <vector>

// File-system and path functions of the foundation. Paths are UTF-8 texts;
// both '/' and '\' are accepted as separators (a '\' is read as '/' by the
// functions that touch the file system). No function throws: failures are
// answered as false, 0 or an empty text.
namespace Util {

// The kinds answered by getPathType.
enum PathType : int {
    PATH_NONE = 0,      // no such path, or an empty path
    PATH_FILE = 1,      // anything that is not a folder
    PATH_DIRECTORY = 2,
};

int getPathType(const UString& path);

// Creates the folder with its missing parents; true when the path exists afterwards.
bool createDirectory(const UString& path);

// Appends path + "/" + name of each entry to the given lists (either may be
// null); with `recursive` a folder's own entries follow it directly. False
// only when the folder cannot be listed. Linked folders are listed but not
// entered.
bool listDirectory(const UString& path, std::vector<UString>* folders,
                   std::vector<UString>* files, bool recursive);

// Copies one file, replacing the target.
bool copyFile(const UString& source, const UString& target);

// Renames one file to the target in one step, replacing a file there, so that a
// reader sees the old target or the new, never a part. False, with the source
// left as it is, when that cannot be done (another file system, no rights).
bool moveFile(const UString& source, const UString& target);

// Copies every file of a tree; `skip` answers true for the file paths to leave
// out. False when the source or a folder inside it cannot be listed, or any copy
// failed (the others are still copied). Folders without files are not reproduced.
bool copyDirectory(const UString& source, const UString& target,
                   const std::function<bool(const UString&)>& skip = {});

// Deletes one file or one empty folder (a link is removed, never followed);
// true for an empty or missing path.
bool deletePath(const UString& path);

// Deletes a whole tree without following links out of it; with `keepRoot` the
// emptied folder itself stays. A link given as the tree is removed itself (false
// with `keepRoot`, and nothing changes). True for a missing folder.
bool removeDirectory(const UString& path, bool keepRoot = false);

UString getCurrentDirectory();
// Makes the folder current, creating it when missing.
void setCurrentDirectory(const UString& path);

// Bytes of a file, or of every file of a folder's tree; 0 for a missing path.
int64_t getFileSize(const UString& path);

// The last-write time of a file as a file time (100 ns since 1601); 0 when unknown.
uint64_t getFileModifyTime(const UString& path);
// Sets the last-write and access times of a file from a file time.
bool setFileModifyTime(const UString& path, uint64_t fileTime);

// The whole content as text (a leading byte-order mark dropped, cut at the
// first NUL). A positive `limit` below the file's size reads only that many
// bytes. An http or https address is fetched with a GET instead (the limit
// does not apply there). Failures give an empty text.
UString readFile(const UString& pathOrUrl, int32_t limit = 0);

// Writes the content (up to its first NUL) as the whole file, creating its
// folder. The old file is replaced only once the new content is safely on
// disk; a failed write leaves it whole. A path without a folder part fails.
bool writeFile(const UString& content, const UString& path);

// The text after the last '.', empty when that dot belongs to a folder name.
UString getFileExtension(const UString& path);
// The final part of the path, without its extension unless `keepExtension`.
UString getFileName(const UString& path, bool keepExtension = true);
// Whether the text can name an entry inside a folder and nothing else: not empty,
// not "." or "..", and without '/', '\\' or control characters.
bool isPlainFileName(const UString& name);
// Whether `path` names something strictly below `folder`, judged on the texts with "."
// and ".." resolved: neither the folder itself nor anything that climbs out of it or
// merely holds its text ("/elsewhere/<folder>/x", "<folder>x").
bool isBelowFolder(const UString& path, const UString& folder);

// Joins a base folder or web address with a relative reference ("./", "../",
// "/x" against an address's origin, absolute references taken as they are).
UString resolvePath(const UString& base, const UString& relative);

// File times count 100 ns since 1601-01-01 UTC; Unix times seconds since 1970. A Unix
// time no file time holds (before 1601, or past the year 30828) gives 0, no time.
int64_t fileTimeToUnixTime(uint64_t fileTime);
uint64_t unixTimeToFileTime(int64_t seconds);

// Compares the modification times of two files or web addresses to the
// second: 1 when a is later, -1 when earlier, 0 in the same second; -2 when a
// has no time, 2 when b has none.
int compareFileTime(const UString& a, const UString& b);

} // namespace Util
