#pragma once

#include "UString.h"
#include "UWndHandle.h"

#include <array>
#include <cstddef>
#include <cstdint>

// The 6,796-byte block of shared memory through which an embedded page is handed to
// the browser program, which reads it by the name on its command line. Texts end with
// a NUL inside their field; what the block does not name stays zero.
//
//   offset  width                 content
//   0       32-bit integer        page window
//   8       2,048 UTF-16 units    page address
//   4,104   256 UTF-16 units      page key
//   4,616   256 bytes (UTF-8)     IPC channel name
//   4,872   256 UTF-16 units      opener name
//   5,384   32-bit integer        opener size
//   5,388   256 UTF-16 units      session id
//   5,900   256 UTF-16 units      working folder
//   6,412   128 bytes             network access type
//   6,540   256 bytes             network proxy
class BrowserShmData {
public:
    static constexpr size_t kSize = 6796;
    static constexpr size_t kWindowOffset = 0;
    static constexpr size_t kAddressOffset = 8;
    static constexpr size_t kAddressUnits = 2048;
    static constexpr size_t kPageKeyOffset = 4104;
    static constexpr size_t kPageKeyUnits = 256;
    static constexpr size_t kIpcNameOffset = 4616;
    static constexpr size_t kIpcNameBytes = 256;
    static constexpr size_t kOpenerNameOffset = 4872;
    static constexpr size_t kOpenerNameUnits = 256;
    static constexpr size_t kOpenerSizeOffset = 5384;
    static constexpr size_t kSessionIdOffset = 5388;
    static constexpr size_t kSessionIdUnits = 256;
    static constexpr size_t kWorkDirOffset = 5900;
    static constexpr size_t kWorkDirUnits = 256;
    static constexpr size_t kAccessTypeOffset = 6412;
    static constexpr size_t kAccessTypeBytes = 128;
    static constexpr size_t kProxyOffset = 6540;
    static constexpr size_t kProxyBytes = 256;

    // All zero.
    BrowserShmData();

    // Each setter writes its field and answers false, writing nothing, when the
    // text does not fit with its NUL: a cut address or proxy would be a wrong one.
    void setPageWindow(UWndHandle window);
    bool setAddress(const UString& address);
    bool setPageKey(const UString& key);
    bool setIpcName(const UString& name);
    bool setOpenerName(const UString& name);
    void setOpenerSize(int32_t size);
    bool setSessionId(const UString& id);
    bool setWorkDir(const UString& folder);
    bool setAccessType(const UString& type);
    bool setProxy(const UString& proxy);

    const void* data() const { return m_bytes.data(); }

private:
    bool writeWide(size_t offset, size_t units, const UString& text);
    bool writeBytes(size_t offset, size_t bytes, const UString& text);

    std::array<uint8_t, kSize> m_bytes;
};
