#pragma once

// The newest release of the program that an update check found. The catalogue only
// keeps and deletes it; the update side derives its manifest record from this class.
class ReleaseRecord {
public:
    virtual ~ReleaseRecord() = default;
};
