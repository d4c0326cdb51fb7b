/*
 * Reads ZIP archives through minizip's unzip side and writes them through its zip side; opening or
 * creating one closes whatever was open before. A reader gets its bytes through callbacks, either
 * from memory or from a file cached in two windows. openReader lists the central directory once in
 * m_entries, which answers names, counts and searches; selectEntry then moves the reader to a
 * listed entry. The reader has one current entry, so each entry is selected, opened, drained and
 * closed before the next. Both extract operations end in writeSelectedEntry, both add operations
 * in addFileAs.
 */
#include "UZipFileImpl.h"

#include "FilePlatform.h"
#include "Log.h"
#include "UtilFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <minizip/unzip.h>
#include <minizip/zip.h>

namespace fs = std::filesystem;

namespace {

// Entries pass through a buffer of this size, 262,144 bytes, however large they are.
constexpr size_t kChunk = 256 * 1024;
// Host number in the high byte of an entry's made-by version. With this host the upper 16 bits of
// the external attributes hold the Unix file mode.
constexpr unsigned long kMadeByUnix = 3;
// Selects the file type from a Unix mode: 0120777 masked with it gives 0120000, a symbolic link.
constexpr unsigned long kFileTypeMask = 0170000;
constexpr unsigned long kLinkType = 0120000;
// The folder bit of the DOS attributes, which sit in the low byte of the external attributes.
constexpr unsigned long kWindowsFolderAttribute = 0x10;

using MemorySource = UZipFileImpl::MemorySource;

// The source itself serves as the stream, so the other callbacks get it back as their stream
// argument. The path is ignored, and any mode but plain reading is refused.
voidpf ZCALLBACK memoryOpen(voidpf opaque, const void*, int mode)
{
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    auto* source = static_cast<MemorySource*>(opaque);
    source->position = 0;
    return source;
}

uLong ZCALLBACK memoryRead(voidpf, voidpf stream, void* buffer, uLong size)
{
    auto* source = static_cast<MemorySource*>(stream);
    // Near the end the read comes out short: with 10 bytes, position 8 and 4 wanted, 2 are copied
    // and 2 is answered. At the end the answer is 0.
    const uint64_t left = source->position < source->size ? source->size - source->position : 0;
    const uLong count = static_cast<uLong>(std::min<uint64_t>(left, size));
    std::memcpy(buffer, source->data + source->position, count);
    source->position += count;
    return count;
}

// Fills the write slot of the table for sources that are only read; a count of 0 tells the caller
// that nothing was written.
uLong ZCALLBACK writeNothing(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

ZPOS64_T ZCALLBACK memoryTell(voidpf, voidpf stream)
{
    return static_cast<MemorySource*>(stream)->position;
}

// Moves a read position within bytes of the size, as fseek does; 0, or -1
// for a place outside them.
long seekWithin(uint64_t& position, uint64_t size, ZPOS64_T offset, int origin)
{
    uint64_t base = 0;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = position; break;
    case ZLIB_FILEFUNC_SEEK_END: base = size; break;
    default: return -1;
    }
    // Compared by subtraction, because base + offset could wrap around in 64 bits. With size 100,
    // position 80 and offset 30 from the current place, 80 > 70 refuses the move. The offset is
    // unsigned, so from the end only offset 0 succeeds.
    if (offset > size || base > size - offset)
        return -1;
    position = base + offset;
    return 0;
}

long ZCALLBACK memorySeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* source = static_cast<MemorySource*>(stream);
    return seekWithin(source->position, source->size, offset, origin);
}

// There is nothing to release: the bytes belong to the caller of openMemory.
int ZCALLBACK memoryClose(voidpf, voidpf)
{
    return 0;
}

// Read failures show only as short counts, never through this callback.
int ZCALLBACK noError(voidpf, voidpf)
{
    return 0;
}

} // namespace

// An archive file with a read position of its own. The descriptor is read at explicit offsets, so
// the position here is the only one that counts, and seeking costs no system call.
struct UZipFileImpl::FileSource {
    static constexpr size_t windowSize = 1 << 20;

    // Bytes of the file from `start` on. Two windows, because the reader goes
    // back and forth between an entry's record in the central directory (at
    // the end of the archive) and its data.
    struct Window {
        // Allocated at the first miss that uses this window, so an archive read through one window
        // holds one buffer.
        std::unique_ptr<char[]> bytes;
        uint64_t start = 0;
        // Count of valid bytes, less than windowSize when the file ends inside the window. At 0
        // the window holds no position, which covers both a window never filled and one whose
        // refill failed.
        size_t length = 0;
        bool holds(uint64_t at) const { return at >= start && at < start + length; }
    };

    int fd = -1;
    // Taken once when the file is opened; reads and seeks are bounded by it.
    uint64_t size = 0;
    uint64_t position = 0;
    Window windows[2];
    // The window used last; the other one is refilled on a miss.
    int recent = 0;

    ~FileSource() { FilePlatform::closeFd(fd); }

    // Serves one read in as many rounds as it takes. With a window over bytes 0 to 1,048,575, a
    // read of 1000 bytes at 1,048,000 copies 576 from it, then refills the other window at
    // 1,048,576 and copies the remaining 424. A failure or an early end of the file gives a short
    // count.
    uLong read(char* buffer, uLong wanted)
    {
        uLong done = 0;
        while (done < wanted && position < size) {
            // The window used last is tried first; -1 means that neither holds the position.
            int hit = windows[recent].holds(position) ? recent : windows[1 - recent].holds(position) ? 1 - recent : -1;
            if (hit < 0 && wanted - done >= windowSize) {
                // A read as large as a window goes straight to the caller.
                const long got = FilePlatform::readAt(fd, buffer + done, wanted - done, position);
                if (got <= 0)
                    break;
                // The windows stay as they are, so a large read of entry data does not push out
                // the directory bytes.
                done += static_cast<uLong>(got);
                position += static_cast<uint64_t>(got);
                continue;
            }
            if (hit < 0) {
                // The window used last is kept and the other one given up, so that switching
                // between directory and data does not reload both each time.
                hit = 1 - recent;
                Window& window = windows[hit];
                if (!window.bytes)
                    window.bytes.reset(new char[windowSize]);
                const long got = FilePlatform::readAt(fd, window.bytes.get(), windowSize, position);
                // Recorded even when the read failed: the old bytes may be overwritten by then,
                // and length 0 keeps them from being taken for valid ones.
                window.start = position;
                window.length = got > 0 ? static_cast<size_t>(got) : 0;
                if (got <= 0)
                    break;
            }
            recent = hit;
            const Window& window = windows[hit];
            const size_t offset = static_cast<size_t>(position - window.start);
            const size_t count = std::min<size_t>(window.length - offset, wanted - done);
            std::memcpy(buffer + done, window.bytes.get() + offset, count);
            done += static_cast<uLong>(count);
            position += count;
        }
        return done;
    }
};

namespace {

using FileSource = UZipFileImpl::FileSource;

voidpf ZCALLBACK fileOpen(voidpf opaque, const void* path, int mode)
{
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ || !path)
        return nullptr;
    auto* source = static_cast<FileSource*>(opaque);
    const std::string disk = static_cast<const char*>(path);
    std::error_code error;
    // The size is needed before any seek, since minizip looks for the end record from the end of
    // the file.
    source->size = fs::file_size(disk, error);
    if (error)
        return nullptr;
    source->fd = FilePlatform::openForReading(disk);
    source->position = 0;
    return source->fd >= 0 ? source : nullptr;
}

uLong ZCALLBACK fileRead(voidpf, voidpf stream, void* buffer, uLong size)
{
    return static_cast<FileSource*>(stream)->read(static_cast<char*>(buffer), size);
}

ZPOS64_T ZCALLBACK fileTell(voidpf, voidpf stream)
{
    return static_cast<FileSource*>(stream)->position;
}

long ZCALLBACK fileSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* source = static_cast<FileSource*>(stream);
    return seekWithin(source->position, source->size, offset, origin);
}

int ZCALLBACK fileClose(voidpf, voidpf stream)
{
    auto* source = static_cast<FileSource*>(stream);
    FilePlatform::closeFd(source->fd);
    // Marks the descriptor as closed, so that the destructor does not close the same number again
    // after it may have been given to another file.
    source->fd = -1;
    return 0;
}

// The reader's functions over a source of ours, which it never writes.
zlib_filefunc64_def readerFunctions(open64_file_func open, read_file_func read, tell64_file_func tell,
                                    seek64_file_func seek, close_file_func close, void* opaque)
{
    zlib_filefunc64_def functions {};
    functions.zopen64_file = open;
    functions.zread_file = read;
    functions.zwrite_file = writeNothing;
    functions.ztell64_file = tell;
    functions.zseek64_file = seek;
    functions.zclose_file = close;
    functions.zerror_file = noError;
    // minizip copies the table but keeps this pointer, so the source must stay at its address
    // until the reader is closed. That is why both sources are held by the archive object.
    functions.opaque = opaque;
    return functions;
}

std::string withSlashes(std::string text)
{
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// A bare name and a file directly under the root both give an empty folder: x/y/z.txt gives x/y,
// while z.txt and /z.txt give nothing. Callers take empty as no folder to make.
std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Only the letters a to z are folded, without regard to the locale; bytes of multi-byte characters
// must match exactly.
bool equalsIgnoringAsciiCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z')
            x = static_cast<unsigned char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<unsigned char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

// An entry name (already with '/' separators) that stays below the target
// folder: not absolute, no drive letter, no ".." step.
bool staysInside(const std::string& name)
{
    if (name.empty() || name[0] == '/')
        return false;
    // Any first character before the colon counts as a drive, so a:b is refused like C:b.
    if (name.size() >= 2 && name[1] == ':')
        return false;
    size_t start = 0;
    // Looks at whole steps between slashes: a/../b is refused at its second step, while a..b/c
    // passes. The bound includes the size so that an empty step after a trailing slash is handled
    // too, after which start lies beyond the size and the loop ends.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2)
            return false;
        start = end + 1;
    }
    return true;
}

// The kit checks an entry's checksum only once its declared size has been read:
// data that ends early would pass unchecked, so a short entry is a failure.
bool readWhole(const unz_file_info64& info, uint64_t readSize)
{
    return info.uncompressed_size == readSize;
}

uint64_t fileTimeOfDosDate(const tm_unz& date)
{
    // The archive's dates are local time without a zone. minizip gives the full year while std::tm
    // counts from 1900, so 2024 becomes 124; months count from 0 in both.
    std::tm local {};
    local.tm_sec = static_cast<int>(date.tm_sec);
    local.tm_min = static_cast<int>(date.tm_min);
    local.tm_hour = static_cast<int>(date.tm_hour);
    local.tm_mday = static_cast<int>(date.tm_mday);
    local.tm_mon = static_cast<int>(date.tm_mon);
    local.tm_year = static_cast<int>(date.tm_year) - 1900;
    // A negative value has mktime work out whether daylight saving time applied on that date.
    local.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&local);
    if (seconds == static_cast<std::time_t>(-1))
        return 0;
    return Util::unixTimeToFileTime(static_cast<int64_t>(seconds));
}

} // namespace

UZipFileImpl::UZipFileImpl() = default;

UZipFileImpl::~UZipFileImpl()
{
    // Completes an archive still being written, whose central directory is only written on
    // closing.
    close();
}

bool UZipFileImpl::openMemory(const void* bytes, size_t size)
{
    close();
    if (!bytes || size == 0)
        return false;
    m_memory.data = static_cast<const unsigned char*>(bytes);
    m_memory.size = size;
    m_memory.position = 0;
    zlib_filefunc64_def functions =
        readerFunctions(memoryOpen, memoryRead, memoryTell, memorySeek, memoryClose, &m_memory);
    // The source is a member because the reader goes on using it after this call.
    if (openReader(unzOpen2_64(&m_memory, &functions)))
        return true;
    // An archive without entries needs no source, so it is dropped before the last attempt. At
    // most 22 bytes are passed on, enough for openEmpty to compare.
    m_memory = MemorySource();
    return openEmpty(std::string(static_cast<const char*>(bytes), std::min<size_t>(size, 22)), size);
}

bool UZipFileImpl::openFile(const UString& path)
{
    close();
    const std::string disk = withSlashes(path.c_str());
    if (disk.empty())
        return false;
    // Made before the reader, which opens the path through fileOpen during the call below.
    m_file = std::make_unique<FileSource>();
    zlib_filefunc64_def functions = readerFunctions(fileOpen, fileRead, fileTell, fileSeek, fileClose, m_file.get());
    if (openReader(unzOpen2_64(disk.c_str(), &functions)))
        return true;
    m_file.reset();
    std::error_code error;
    const uintmax_t size = fs::file_size(disk, error);
    // Only a file of exactly the size of a bare end record can still be an empty archive; any
    // other has failed for good.
    if (error || size != 22)
        return false;
    char head[22] = {};
    FILE* file = std::fopen(disk.c_str(), "rb");
    if (!file)
        return false;
    const size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    return openEmpty(std::string(head, got), size);
}

bool UZipFileImpl::openEmpty(const std::string& head, uint64_t size)
{
    // The reader cannot find the end record of an archive that holds nothing
    // else, so an archive without entries (as createFile leaves one) is
    // recognised here: the bare end record with zero counts.
    static const char empty[22] = {'P', 'K', 5, 6};
    // All 22 bytes must match: the four signature bytes and then zeros, so a record with a comment
    // or a count is not accepted.
    if (size != sizeof empty || head != std::string(empty, sizeof empty))
        return false;
    // m_reader stays null: the archive counts as open with no entries, while selectEntry refuses
    // every index.
    m_readable = true;
    return true;
}

bool UZipFileImpl::openReader(void* handle)
{
    if (!handle)
        return false;
    // The handle is stored before the first check, so that close() releases it on every failure
    // below.
    m_reader = handle;
    m_readable = true;
    unz_global_info64 global {};
    if (unzGetGlobalInfo64(m_reader, &global) != UNZ_OK) {
        close();
        return false;
    }
    if (global.number_entry == 0)
        return true;
    // The format keeps a name's length in 16 bits, so 65,535 bytes and a NUL hold the longest one.
    std::vector<char> name(65536);
    int status = unzGoToFirstFile(m_reader);
    while (status == UNZ_OK) {
        unz_file_info64 info {};
        // Leaves the loop with status still UNZ_OK, which is not the end of the list, so the check
        // after the loop refuses the archive.
        if (unzGetCurrentFileInfo64(m_reader, &info, name.data(), static_cast<uLong>(name.size() - 1), nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        unz64_file_pos position {};
        unzGetFilePos64(m_reader, &position);
        Entry entry;
        // Taken by its recorded length and not as a C string, since otherwise a NUL inside the
        // name would go unnoticed.
        entry.name.assign(name.data(), std::min<size_t>(info.size_filename, name.size() - 1));
        // A name cut short by a NUL byte would be listed, found and written as another
        // name than the one checked: such an archive is refused whole.
        if (entry.name.find('\0') != std::string::npos) {
            ULOG_WARN("zip archive refused: the name of entry %zu holds a NUL byte", m_entries.size());
            close();
            return false;
        }
        // These two values let selectEntry go straight to the entry later instead of walking the
        // directory again.
        entry.directoryPosition = position.pos_in_zip_directory;
        entry.fileNumber = position.num_of_file;
        entry.versionMadeBy = info.version;
        entry.externalAttributes = info.external_fa;
        const char last = entry.name.empty() ? '\0' : entry.name.back();
        // Any one sign is enough: a trailing separator of either kind or the DOS folder bit.
        entry.isFolder = last == '/' || last == '\\' || (info.external_fa & kWindowsFolderAttribute) != 0;
        // The upper attribute bits are a Unix mode only when the made-by host says so. A version
        // of 0x0314 has host 3, and a mode of 0120777 in the upper 16 bits then marks a link.
        entry.isLink = (info.version >> 8) == kMadeByUnix && ((info.external_fa >> 16) & kFileTypeMask) == kLinkType;
        m_entries.push_back(std::move(entry));
        status = unzGoToNextFile(m_reader);
    }
    // Walking past the last entry ends with END_OF_LIST; anything else means
    // a damaged central directory, and such an archive is refused whole.
    if (status != UNZ_END_OF_LIST_OF_FILE) {
        // Also empties m_entries, so no half-read list stays behind.
        close();
        return false;
    }
    return true;
}

// Makes an entry the reader's current one, which must come before unzOpenCurrentFile. It fails for
// an index out of range, for an archive being written and for an empty one, as these have no
// reader.
bool UZipFileImpl::selectEntry(int index)
{
    if (!m_reader || index < 0 || static_cast<size_t>(index) >= m_entries.size())
        return false;
    unz64_file_pos position {};
    position.pos_in_zip_directory = m_entries[static_cast<size_t>(index)].directoryPosition;
    position.num_of_file = m_entries[static_cast<size_t>(index)].fileNumber;
    return unzGoToFilePos64(m_reader, &position) == UNZ_OK;
}

int UZipFileImpl::readEntry(int index, std::unique_ptr<char[]>& holder)
{
    // The answer is a signed 32-bit size; a larger entry is a failure.
    return readEntry(index, holder, 0x7fffffffu);
}

int UZipFileImpl::readEntry(int index, std::unique_ptr<char[]>& holder, size_t maxBytes)
{
    // Every failure from here on answers 0 without touching the holder, which is only replaced
    // once the whole entry has been read and checked.
    if (!selectEntry(index))
        return 0;
    if (unzOpenCurrentFile(m_reader) != UNZ_OK)
        return 0;
    // The stored size only bounds what is read; the buffer grows with the
    // bytes that really come.
    std::vector<char> bytes;
    std::vector<char> chunk(kChunk);
    bool ok = true;
    for (;;) {
        const int got = unzReadCurrentFile(m_reader, chunk.data(), static_cast<unsigned>(chunk.size()));
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        // A larger entry is a failure, found out before it has all been held
        // in memory.
        if (bytes.size() + static_cast<size_t>(got) > std::min<size_t>(maxBytes, 0x7fffffffu)) {
            // With a limit of 300,000, a first piece of 262,144 bytes is kept; a second of the
            // same size would make 524,288 and ends the read before it is added.
            ok = false;
            break;
        }
        bytes.insert(bytes.end(), chunk.data(), chunk.data() + got);
    }
    unz_file_info64 info {};
    // Closing comes after failures too, since the reader must let go of this entry before it opens
    // another. The checksum result is only known here, so data that read without error can still
    // fail. The entry stays current after closing, which the query for its declared size relies
    // on.
    if (unzCloseCurrentFile(m_reader) == UNZ_CRCERROR
        || unzGetCurrentFileInfo64(m_reader, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK
        || (ok && !readWhole(info, bytes.size())))
        ok = false;
    // An entry of zero bytes gives the same answer as a failure.
    if (!ok || bytes.empty())
        return 0;
    std::unique_ptr<char[]> buffer(new char[bytes.size()]);
    std::memcpy(buffer.get(), bytes.data(), bytes.size());
    holder = std::move(buffer);
    return static_cast<int>(bytes.size());
}

// Expects that selectEntry has just succeeded. A unixMode of 0 means that no recorded permissions
// are to be applied.
bool UZipFileImpl::writeSelectedEntry(const std::string& target, unsigned unixMode)
{
    if (unzOpenCurrentFile(m_reader) != UNZ_OK)
        return false;
    // A file in the way is written over, a read-only one replaced; a folder
    // in the way is not ours to remove, so the entry fails instead.
    unsigned replacedMode = 0;
    // Opened only after the entry itself could be opened, so an entry that minizip cannot start
    // reading leaves an existing file alone.
    const int fd = FilePlatform::openForRewrite(target, replacedMode);
    if (fd < 0) {
        // Frees the reader for the next entry, which extractAll goes on to.
        unzCloseCurrentFile(m_reader);
        return false;
    }
    std::vector<char> chunk(kChunk);
    bool ok = true;
    uint64_t total = 0;
    for (;;) {
        const int got = unzReadCurrentFile(m_reader, chunk.data(), static_cast<unsigned>(chunk.size()));
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        // Counted to compare with the declared size and to know where the file must end.
        total += static_cast<uint64_t>(got);
        if (!FilePlatform::writeFd(fd, chunk.data(), static_cast<size_t>(got))) {
            ok = false;
            break;
        }
    }
    unz_file_info64 info {};
    if (unzCloseCurrentFile(m_reader) == UNZ_CRCERROR
        || unzGetCurrentFileInfo64(m_reader, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK
        || (ok && !readWhole(info, total)))
        ok = false;
    // An existing file was written over in place: 300 new bytes over 1000 old ones would leave 700
    // old bytes behind them without this cut.
    if (ok && replacedMode)
        ok = FilePlatform::cutAt(fd, total);
    if (ok) {
        // The mode recorded in the archive comes first, then that of the replaced file, then the
        // one the new file was given. Read and write for the owner are added in each case, so 0444
        // becomes 0644. A new file that has both already needs no call.
        const unsigned mode = unixMode ? unixMode : replacedMode ? replacedMode : FilePlatform::modeOf(fd);
        if ((mode | 0600) != mode || unixMode || replacedMode)
            FilePlatform::setModeOf(fd, mode | 0600);
        // Set after the last write, because a later write would move the time to the present
        // again.
        const uint64_t fileTime = fileTimeOfDosDate(info.tmu_date);
        if (fileTime != 0)
            FilePlatform::setModifyTimeOf(fd, fileTime);
    }
    // Writing may fail as late as the close, so its answer decides as well.
    if (!FilePlatform::closeWritten(fd))
        ok = false;
    if (!ok) {
        // A half-written file is worse than none.
        std::remove(target.c_str());
        return false;
    }
    return true;
}

bool UZipFileImpl::extractEntry(int index, const UString& targetPath)
{
    if (!selectEntry(index))
        return false;
    const Entry& entry = m_entries[static_cast<size_t>(index)];
    if (entry.isLink) {
        ULOG_WARN("zip entry %s is a link and is not extracted", entry.name.c_str());
        return false;
    }
    // The target comes from the caller and not from the entry's name, so the name needs no check
    // for leaving the folder.
    const std::string target = withSlashes(targetPath.c_str());
    if (target.empty())
        return false;
    const std::string folder = folderOf(target);
    if (!folder.empty() && Util::getPathType(UString(folder)) == Util::PATH_NONE)
        Util::createDirectory(UString(folder));
    // The 0 leaves the recorded permissions out; only extractAll applies them.
    return writeSelectedEntry(target, 0);
}

bool UZipFileImpl::extractAll(const UString& targetFolder)
{
    if (!m_readable)
        return false;
    std::string folder = withSlashes(targetFolder.c_str());
    // Trailing slashes go, so that the parent is cut at the right place: out/ would otherwise give
    // out as its own parent. A lone / is kept.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder.empty())
        return false;
    const std::string parent = folderOf(folder);
    if (!parent.empty() && Util::getPathType(UString(parent)) == Util::PATH_NONE)
        Util::createDirectory(UString(parent));
    if (m_entries.empty())
        return true;

    bool ok = true;
    // Entries of one folder mostly follow each other: a folder made (or found)
    // for one is not looked at again for the next.
    std::string madeFolder;
    for (size_t index = 0; index < m_entries.size(); ++index) {
        const Entry& entry = m_entries[index];
        // Folders are made from the paths of the files in them, so a folder without files does not
        // appear on disk.
        if (entry.isFolder)
            continue;
        // Separators are unified before the check, so that ..\x is judged as ../x. The target is
        // built from the same string that was checked.
        const std::string name = withSlashes(entry.name);
        if (entry.isLink || !staysInside(name)) {
            ULOG_WARN("zip entry %s would be written outside %s and is skipped", entry.name.c_str(), folder.c_str());
            ok = false;
            continue;
        }
        if (!selectEntry(static_cast<int>(index))) {
            ok = false;
            continue;
        }
        const std::string target = folder + "/" + name;
        std::string targetFolder = folderOf(target);
        // Only the last folder is remembered: for files in a, a, b and a again, createDirectory
        // runs three times, not four.
        if (targetFolder != madeFolder) {
            Util::createDirectory(UString(targetFolder));
            madeFolder = std::move(targetFolder);
        }
        // The mask keeps the nine permission bits, so 0100644 gives 0644 and special bits such as
        // set-user-ID are dropped. A mode of 0 counts as not recorded.
        const unsigned long mode = (entry.externalAttributes >> 16) & 0777;
        const bool unixMode = (entry.versionMadeBy >> 8) == kMadeByUnix && mode != 0;
        // A failed entry makes the final answer false but does not stop the entries after it.
        if (!writeSelectedEntry(target, unixMode ? static_cast<unsigned>(mode) : 0))
            ok = false;
    }
    return ok;
}

int UZipFileImpl::findEntry(const UString& name)
{
    if (!m_readable || name.length() >= 256)
        return -1;
    const std::string wanted = name.c_str();
    for (size_t index = 0; index < m_entries.size(); ++index) {
        if (equalsIgnoringAsciiCase(m_entries[index].name, wanted))
            return static_cast<int>(index);
    }
    return -1;
}

UString UZipFileImpl::getEntryName(int index)
{
    if (!m_readable || index < 0 || static_cast<size_t>(index) >= m_entries.size())
        return UString();
    return UString(m_entries[static_cast<size_t>(index)].name);
}

int UZipFileImpl::getEntryCount()
{
    return m_readable ? static_cast<int>(m_entries.size()) : 0;
}

void UZipFileImpl::close()
{
    // Closed before the sources are dropped below, because unzClose still calls fileClose on
    // m_file. Calling close() when nothing is open does no harm, and each open relies on that.
    if (m_reader) {
        unzClose(m_reader);
        m_reader = nullptr;
    }
    if (m_writer) {
        // Writes the central directory, without which the entries added so far could not be
        // listed.
        zipClose(m_writer, nullptr);
        m_writer = nullptr;
    }
    m_readable = false;
    m_entries.clear();
    m_memory = MemorySource();
    m_file.reset();
}

bool UZipFileImpl::createFile(const UString& path)
{
    close();
    const std::string disk = withSlashes(path.c_str());
    if (disk.empty())
        return false;
    // Only a file gives way to the new archive; a folder at the path makes the create fail.
    std::error_code error;
    // Looks at a link itself and not at what it leads to, so a link to a folder counts as no
    // folder here.
    if (!fs::is_directory(fs::symlink_status(disk, error)))
        Util::deletePath(UString(disk));
    m_writer = zipOpen64(disk.c_str(), APPEND_STATUS_CREATE);
    return m_writer != nullptr;
}

bool UZipFileImpl::addFile(const UString& filePath, const UString& nameInArchive)
{
    if (!m_writer)
        return false;
    const std::string disk = withSlashes(filePath.c_str());
    std::string name = nameInArchive.c_str();
    if (name.empty())
        name = Util::getFileName(UString(disk), true).c_str();
    return addFileAs(disk, name);
}

bool UZipFileImpl::addFileAs(const std::string& diskPath, std::string name)
{
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.empty())
        return false;
    FILE* file = std::fopen(diskPath.c_str(), "rb");
    if (!file)
        return false;

    zip_fileinfo info {};
    std::error_code error;
    uint64_t size = 0;
    const fs::file_status status = fs::status(diskPath, error);
    if (!error) {
        size = fs::file_size(diskPath, error);
        // 0100000 marks a regular file: permissions of 0644 become 0100644, moved to the upper 16
        // bits where extractAll looks for them.
        info.external_fa = (static_cast<uLong>(status.permissions()) & 0777) | 0100000;
        info.external_fa <<= 16;
    }
    const uint64_t fileTime = FilePlatform::modifyTime(diskPath);
    if (fileTime != 0) {
        // Stored as local time, the counterpart of fileTimeOfDosDate; localtime_r fills a
        // structure of our own instead of one shared between threads.
        const std::time_t seconds = static_cast<std::time_t>(Util::fileTimeToUnixTime(fileTime));
        std::tm local {};
        if (localtime_r(&seconds, &local)) {
            info.tmz_date.tm_sec = static_cast<uInt>(local.tm_sec);
            info.tmz_date.tm_min = static_cast<uInt>(local.tm_min);
            info.tmz_date.tm_hour = static_cast<uInt>(local.tm_hour);
            info.tmz_date.tm_mday = static_cast<uInt>(local.tm_mday);
            info.tmz_date.tm_mon = static_cast<uInt>(local.tm_mon);
            // minizip wants the full year, so 124 becomes 2024.
            info.tmz_date.tm_year = static_cast<uInt>(local.tm_year + 1900);
        }
    }
    // Must be known before the entry's header is written. The largest 32-bit value itself marks a
    // size kept elsewhere, so a file of exactly that size already needs the 64-bit form.
    const int zip64 = size >= 0xffffffffULL ? 1 : 0;
    // The negative window size gives raw deflate data without a zlib header, as ZIP entries hold
    // it. The made-by value is 3 * 256 + 20 = 788, whose high byte tells a reader that the
    // attributes hold a Unix mode.
    if (zipOpenNewFileInZip4_64(m_writer, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                (kMadeByUnix << 8) | 20, 0, zip64)
        != ZIP_OK) {
        std::fclose(file);
        return false;
    }
    std::vector<char> chunk(kChunk);
    bool ok = true;
    for (;;) {
        const size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
        if (got > 0 && zipWriteInFileInZip(m_writer, chunk.data(), static_cast<unsigned>(got)) != ZIP_OK) {
            ok = false;
            break;
        }
        // A short read is either the end of the file or an error, and ferror tells which. A file
        // whose size is a multiple of the buffer takes one more read of 0 bytes.
        if (got < chunk.size()) {
            if (std::ferror(file))
                ok = false;
            break;
        }
    }
    std::fclose(file);
    // Done after a failure as well, because the writer holds one entry open at a time.
    if (zipCloseFileInZip(m_writer) != ZIP_OK)
        ok = false;
    return ok;
}

bool UZipFileImpl::addDirectory(const UString& diskFolder, const UString& subPath)
{
    if (!m_writer)
        return false;
    std::string folder = withSlashes(diskFolder.c_str());
    std::string prefix = subPath.c_str();
    std::replace(prefix.begin(), prefix.end(), '/', '\\');
    return addFolder(folder, prefix);
}

bool UZipFileImpl::addFolder(const std::string& diskFolder, const std::string& prefix)
{
    // diskFolder stays the same through the recursion while the prefix grows: with /d and a\b the
    // folder /d/a/b is listed, and its file x is stored as a/b/x.
    std::string listed = diskFolder;
    if (!prefix.empty())
        listed += "/" + withSlashes(prefix);
    std::error_code error;
    fs::directory_iterator it(listed, error);
    if (error)
        return false;
    // Entries in name order, so that the same folder gives the same archive.
    std::vector<fs::directory_entry> entries;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            return false;
        entries.push_back(*it);
    }
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path().filename() < b.path().filename(); });
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        const std::string inside = prefix.empty() ? name : prefix + "\\" + name;
        std::error_code kindError;
        // is_directory follows links, so a linked folder arrives here and must be told apart; a
        // linked file goes to addFileAs, which stores the content it leads to.
        if (entry.is_directory(kindError)) {
            // A linked folder is not entered: it may lead back into the tree.
            if (entry.is_symlink(kindError))
                continue;
            // The first failure ends the whole walk, unlike extractAll, which goes on to the next
            // entry.
            if (!addFolder(diskFolder, inside))
                return false;
        } else if (!addFileAs(listed + "/" + name, inside)) {
            return false;
        }
    }
    return true;
}
