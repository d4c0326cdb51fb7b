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

    // Whether the file is for the running system: an entry that names no family, os
    // and arch is for every system; otherwise the system's test of its family, os,
    // arch and os version decides.
    bool matchesSystem() const;
    // The name the file is kept under: `file` when set; else the last part of `href`
    // for a web address, `href` itself for anything else. Not checked: it may hold
    // folders or be empty.
    UString localName() const;

private:
    uptr<ResourceTarget> target;
};
