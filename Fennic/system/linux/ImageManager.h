#pragma once

#include "UImageManager.h"

#include <map>
#include <mutex>
#include <string>

// The image cache over gdk-pixbuf.
class ImageManager : public UImageManager {
public:
    ImageManager() = default;
    virtual ~ImageManager() = default;

    bool hasImage(const UString& name) override;
    std::shared_ptr<UBitmap> getImage(const UString& name) override;
    int removeImage(const UString& name) override;
    bool saveImage(const UString& name, const UString& target) override;
    bool canLoadImage(const UString& name) override;

    // The archive path of a plain name: absolute paths as they are, others
    // "theme/images/" + name (+ ".png" without an extension).
    static UString pathOfName(const UString& name);
    // The download file of a web image in the folder.
    static UString webImagePath(const UString& folder, const UString& url);
    // Decodes image bytes (PNG, JPEG, BMP, ICO, GIF frames); null when they are no image.
    static std::shared_ptr<UBitmap> decode(const char* bytes, size_t size);

private:
    // Guards m_images only; decoding and downloads run without it.
    std::mutex m_lock;
    std::map<UString, std::shared_ptr<UBitmap>> m_images;
};
