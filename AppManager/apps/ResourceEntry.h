#pragma once

#include "UString.h"
#include "uptr.h"

// The texts of a resource entry that say for which system its file is and what the
// file is given: few entries have any.
struct ResourceTarget {
    UString args;
    UString family;
    UString os;
    UString osVersion;
    UString arch;
};

// One file an app needs, from a child of the descriptor's "resources" element; the
// element's name is the entry's kind. An app lists dozens and a catalogue thousands of
// apps, so the rare texts of ResourceTarget live apart, made when one of them is set;
// an entry without them reads them as empty.
class ResourceEntry {
public:
    UString kind;
    UString href;
    UString file;
    UString version;
    UString digest;
    bool sharable = false;
    bool optional = false;

    ResourceEntry() = default;
    ResourceEntry(const ResourceEntry& other)
        : kind(other.kind)
        , href(other.href)
        , file(other.file)
        , version(other.version)
        , digest(other.digest)
        , sharable(other.sharable)
        , optional(other.optional)
        , target(other.target ? std::make_unique<ResourceTarget>(*other.target) : nullptr)
    {
    }
    ResourceEntry& operator=(const ResourceEntry& other)
    {
        if (this != &other) {
            ResourceEntry copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    ResourceEntry(ResourceEntry&&) = default;
    ResourceEntry& operator=(ResourceEntry&&) = default;

    // The rare texts, empty ones when none was set.
    const ResourceTarget& getTarget() const
    {
        static const ResourceTarget none;
        return target ? *target : none;
    }
    // The rare texts for writing; made on first use.
    ResourceTarget& setTarget()
    {
        if (!target)
            target = std::make_unique<ResourceTarget>();
        return *target;
    }

private:
    uptr<ResourceTarget> target;
};
