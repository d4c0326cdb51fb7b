#include "JsonArena.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace {

// Every block of a large tree has this size, and cleared arenas leave such
// blocks to the next: the C library hands large freed memory back to the
// system, and the next parse would pay for fresh pages again.
constexpr size_t standardBlock = 1u << 20;
// At most this many (8 MB) stay kept for the next parse: enough for the documents
// the program reads day to day, little to hold for a desktop program that sits idle.
constexpr size_t sparesKept = 8;
constexpr size_t smallestBlock = 1024;
// A parsed tree takes about four times its text.
constexpr size_t treeBytesPerTextByte = 4;
// Every piece is aligned as a node.
constexpr size_t alignment = alignof(cJSON);

// Standard blocks of cleared arenas, for any thread.
class SpareBlocks {
public:
    std::unique_ptr<char[]> take()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_blocks.empty()) {
                std::unique_ptr<char[]> block = std::move(m_blocks.back());
                m_blocks.pop_back();
                return block;
            }
        }
        return std::unique_ptr<char[]>(new char[standardBlock]);
    }

    void give(std::unique_ptr<char[]> block)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_blocks.size() < sparesKept)
            m_blocks.push_back(std::move(block));
    }

private:
    std::mutex m_mutex;
    std::vector<std::unique_ptr<char[]>> m_blocks;
};

SpareBlocks& spareBlocks()
{
    // Never destroyed: documents may be cleared while the process ends.
    static SpareBlocks* spares = new SpareBlocks;
    return *spares;
}

} // namespace

constinit thread_local JsonArena::Current JsonArena::s_current;

// Before main, while no other thread can be using cJSON; the constructor asks
// again for documents made by other static initialisers.
const bool JsonArena::s_hooksInstalled = JsonArena::installHooks();

bool JsonArena::installHooks()
{
    static const bool installed = [] {
        cJSON_Hooks hooks {allocate, release};
        cJSON_InitHooks(&hooks);
        return true;
    }();
    return installed;
}

void* JsonArena::allocate(size_t size)
{
    if (!s_current.building)
        return std::malloc(size);
    JsonArena& arena = *s_current.arena;
    size = (size + alignment - 1) & ~(alignment - 1);
    if (static_cast<size_t>(arena.m_limit - arena.m_cursor) < size)
        return arena.takeFromNewBlock(size);
    arena.m_latest = arena.m_cursor;
    arena.m_cursor += size;
    return arena.m_latest;
}

void JsonArena::release(void* pointer)
{
    JsonArena* arena = s_current.arena;
    if (!arena) {
        std::free(pointer);
        return;
    }
    // A parse frees only what it made, and mostly what it made last (the
    // copy of a number's digits).
    if (s_current.building) {
        if (pointer && pointer == arena->m_latest) {
            arena->m_cursor = arena->m_latest;
            arena->m_latest = nullptr;
        }
        return;
    }
    if (!arena->holds(pointer))
        std::free(pointer);
}

JsonArena::JsonArena()
{
    installHooks();
}

JsonArena::~JsonArena()
{
    clear();
}

void JsonArena::clear()
{
    for (Block& block : m_blocks) {
        if (block.size == standardBlock)
            spareBlocks().give(std::move(block.bytes));
    }
    m_blocks.clear();
    m_cursor = m_limit = m_latest = nullptr;
    m_nextBlockSize = 0;
}

bool JsonArena::holds(const void* pointer) const
{
    // The last block that starts at or before the pointer.
    const auto at = reinterpret_cast<uintptr_t>(pointer);
    auto after = std::upper_bound(m_blocks.begin(), m_blocks.end(), at, [](uintptr_t address, const Block& block) {
        return address < reinterpret_cast<uintptr_t>(block.bytes.get());
    });
    if (after == m_blocks.begin())
        return false;
    const Block& block = *(after - 1);
    return at - reinterpret_cast<uintptr_t>(block.bytes.get()) < block.size;
}

char* JsonArena::takeFromNewBlock(size_t size)
{
    // The first block fits the tree as the text's length foretells it; each
    // next one is twice as large, up to the standard size. A piece larger than
    // that takes a block of its own.
    const size_t blockSize = std::max(size, m_nextBlockSize);
    m_nextBlockSize = std::min(m_nextBlockSize * 2, standardBlock);
    Block block {blockSize == standardBlock ? spareBlocks().take() : std::unique_ptr<char[]>(new char[blockSize]),
                 blockSize};
    char* start = block.bytes.get();
    auto place = std::upper_bound(m_blocks.begin(), m_blocks.end(), start, [](const char* address, const Block& other) {
        return std::less<const char*>()(address, other.bytes.get());
    });
    m_blocks.insert(place, std::move(block));
    m_limit = start + blockSize;
    m_cursor = start + size;
    m_latest = start;
    return start;
}

JsonArena::Building::Building(JsonArena& arena, size_t textLength)
    : m_previous(s_current)
{
    if (arena.m_nextBlockSize == 0)
        arena.m_nextBlockSize = std::clamp(textLength * treeBytesPerTextByte, smallestBlock, standardBlock);
    s_current = {&arena, true};
}

JsonArena::Building::~Building()
{
    s_current = m_previous;
}

JsonArena::Editing::Editing(JsonArena& arena)
    : m_previous(s_current)
{
    s_current = {&arena, false};
}

JsonArena::Editing::~Editing()
{
    s_current = m_previous;
}
