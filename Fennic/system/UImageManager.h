#pragma once

#include "UBitmap.h"
#include "UString.h"

#include <memory>

// The process-wide cache of decoded images by theme name or URL. A plain name
// is an image of the theme ("theme/images/" + name, ".png" when it has no
// extension); a URL is downloaded once into the temporary folder's "images"
// folder, which keeps its files between runs. Safe to use from any thread.
class UImageManager {
public:
    // The one cache, made before the program's entry point runs.
    static UImageManager* instance();

    // True when getImage gives an image whose height is not 0.
    virtual bool hasImage(const UString& name) = 0;
    // The cached image or the one loaded now; null when there is none. A failed
    // download is remembered (null) until removeImage of that URL.
    virtual std::shared_ptr<UBitmap> getImage(const UString& name) = 0;
    // Removes the entry of exactly that text; the number removed (0 or 1).
    virtual int removeImage(const UString& name) = 0;
    // Writes the image's file bytes, undecoded, to the target path.
    virtual bool saveImage(const UString& name, const UString& target) = 0;
    // Whether getImage would give an image whose height is not 0, told without keeping
    // anything: a cached entry answers; a PNG file is judged by its structure (signature,
    // header, chunk CRCs), which fails wherever decoding it would, without being
    // decoded; other files are decoded and dropped. Web addresses are answered by
    // hasImage. So thousands of icons can be checked without holding their pixels; each
    // is decoded when it is first drawn.
    virtual bool canLoadImage(const UString& name) = 0;

protected:
    ~UImageManager() = default;
};
