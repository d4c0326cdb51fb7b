#pragma once

#include "ReleaseRecord.h"
#include "UString.h"

// One release of the program as the service's release manifest ("update.xml")
// announces it. Fields whose element or attribute is missing stay empty. The about
// page shows the descriptions and features of the user's language: the "en" fields
// in English, the others in every other language.
class ClientRelease : public ReleaseRecord {
public:
    // Compared with the program's product version; also names the download's folder,
    // so only a version of plain characters is ever kept (see isPlainVersion).
    UString version;
    UString description;
    UString enDescription;
    // Line breaks written as "\n" in the manifest are real line feeds here.
    UString feature;
    UString enFeature;
    // The new program: a single file, or a ".zip" bundle that holds "orvex" at its top.
    UString href;

    // Whether a version text can name a folder of its own: letters, digits, '.',
    // '-', '+' and '_' only, and neither "." nor "..".
    static bool isPlainVersion(const UString& version);
    // The manifest's "\n" escapes as line feeds: " \n" (blank, backslash, n) becomes
    // two blanks and a line feed, then any other "\n" a line feed.
    static UString convertLineBreaks(const UString& text);
};
