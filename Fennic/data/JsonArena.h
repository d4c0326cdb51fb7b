#pragma once

#include <cstddef>
#include <memory>
#include <vector>

// The memory of one parsed JSON tree: the nodes and texts that cJSON makes while
// a text parses come from large blocks that the arena owns and drops at once,
// in place of one allocation per value (about half of cJSON's time on a large
// text). A large tree takes blocks of one standard size, which a cleared arena
// leaves to the next parse on any thread (up to 64 MB of them), so that parsing
// does not pay for fresh pages each time.
//
// cJSON allocates and frees through hooks shared by the whole process; they
// follow the calling thread. While a Building scope lives on a thread, cJSON's
// allocations there come from its arena, and its frees do nothing but give back
// the latest piece (a parse frees only what it made). While an Editing scope
// lives, a free of memory inside the arena's blocks does nothing (that goes
// with the arena) and any other is freed. With no scope the hooks are plain
// malloc and free, so every other cJSON user in the process, on any thread,
// works as with cJSON's own allocator, and no pointer needs to record which
// hook made it.
class JsonArena {
    // What the hooks do on the calling thread.
    struct Current {
        JsonArena* arena = nullptr;
        // Allocations come from the arena (else from the heap).
        bool building = false;
    };

public:
    JsonArena();
    ~JsonArena();
    JsonArena(const JsonArena&) = delete;
    JsonArena& operator=(const JsonArena&) = delete;

    // Drops every block, and so every node and text made in them.
    void clear();

    // cJSON parses a text of the given length into the arena for the life of
    // the scope.
    class Building {
    public:
        Building(JsonArena& arena, size_t textLength);
        ~Building();
        Building(const Building&) = delete;
        Building& operator=(const Building&) = delete;

    private:
        Current m_previous;
    };

    // cJSON changes a tree that mixes the arena's nodes with nodes allocated
    // one by one (added after the parse): what it frees in the arena stays
    // until the arena is cleared, the rest is freed.
    class Editing {
    public:
        explicit Editing(JsonArena& arena);
        ~Editing();
        Editing(const Editing&) = delete;
        Editing& operator=(const Editing&) = delete;

    private:
        Current m_previous;
    };

private:
    // cJSON's hooks, installed once for the process before any thread uses cJSON.
    static bool installHooks();
    static const bool s_hooksInstalled;
    static thread_local Current s_current;
    static void* allocate(size_t size);
    static void release(void* pointer);

    struct Block {
        std::unique_ptr<char[]> bytes;
        size_t size;
    };

    char* takeFromNewBlock(size_t size);
    // Whether the pointer lies in one of the blocks.
    bool holds(const void* pointer) const;

    // Sorted by address, for holds().
    std::vector<Block> m_blocks;
    char* m_cursor = nullptr;
    char* m_limit = nullptr;
    // The start of the latest piece taken, which a free gives back at once.
    char* m_latest = nullptr;
    // The size of the next block; 0 until a parse sets it from its text.
    size_t m_nextBlockSize = 0;
};
