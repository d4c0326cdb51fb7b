#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The node tree under a JSON document, and its parser.
//
// A parsed tree is built in a few large blocks that the tree owns: nodes, member
// names and texts side by side, so a 20 MB answer costs no allocation per value
// and is freed at once. Nodes and texts added later by changes (set a member,
// append an element) are allocated one by one and freed when they leave the
// tree, so a document that lives long and changes often does not grow.
//
// The grammar is cJSON's (1.7), which the documents were first built on, byte
// for byte, with one fault mended (an escape \u whose four characters are not
// hex digits fails instead of cutting the text): any byte up to the space is
// white space; a leading UTF-8 byte-order mark is skipped; what follows one
// complete value is ignored;
// numbers start with '-' or a digit and read the longest run of
// "0123456789+-eE." (at most 63 bytes) as far as it is a number, leading zeros
// allowed; strings take the escapes \b \f \n \r \t \" \\ \/ and \uXXXX (a lone
// or reversed surrogate fails); raw control bytes and bytes that are not UTF-8
// pass as they are; nesting deeper than 1,000 fails. Numbers are read exactly:
// the double nearest to the decimal value, overflow as infinity and underflow
// as zero, whatever the process locale.

enum class JsonType : uint8_t { False, True, Null, Number, String, Array, Object, Raw };

struct JsonNode {
    JsonNode* next = nullptr;
    // The first and last child of an array or object.
    JsonNode* child = nullptr;
    JsonNode* lastChild = nullptr;
    // The member name of a node inside an object (NUL-terminated), else null.
    const char* name = nullptr;
    union {
        double number;
        // The text of a string, the digits of a raw number (NUL-terminated).
        const char* text;
    };
    JsonType type = JsonType::Null;
    // Which parts were allocated one by one (HeapNode, HeapName, HeapText).
    uint8_t heap = 0;

    enum : uint8_t { HeapNode = 1, HeapName = 2, HeapText = 4 };

    JsonNode() : number(0) {}
    bool isContainer() const { return type == JsonType::Array || type == JsonType::Object; }
};

class JsonTree {
public:
    JsonTree() = default;
    ~JsonTree();
    JsonTree(const JsonTree&) = delete;
    JsonTree& operator=(const JsonTree&) = delete;

    // Discards the tree, then parses the text: length bytes followed by a NUL,
    // none before it. On failure the tree stays empty and errorOffset (when given) is
    // the byte where the text stopped being JSON.
    bool parse(const char* text, size_t length, size_t* errorOffset = nullptr);
    void clear();

    JsonNode* root() const { return m_root; }
    void setRoot(JsonNode* node) { m_root = node; }

    // A new node of its own allocation, outside the tree until attached.
    JsonNode* makeNode(JsonType type);
    JsonNode* makeNumber(double number);
    JsonNode* makeString(const char* text);
    JsonNode* makeRaw(const char* digits);
    void setName(JsonNode* node, const char* name);
    // Frees what a node and its subtree allocated one by one; parts that live in
    // a tree's blocks are freed with that tree.
    static void release(JsonNode* node);

    static void append(JsonNode* parent, JsonNode* node);
    // Unlinks a child; the caller releases it.
    static void unlink(JsonNode* parent, JsonNode* node);
    // Puts node in old's place among parent's children; the caller releases old.
    static void replace(JsonNode* parent, JsonNode* old, JsonNode* node);
    static int size(const JsonNode* node);

    // The number a raw node's digits read as.
    static double readNumber(const char* digits);

private:
    class Parser;

    JsonNode* m_root = nullptr;
    // Whether nodes of their own allocation may be in the tree: only then does
    // clearing walk it.
    bool m_changed = false;
    // The blocks of the parsed tree.
    std::vector<std::unique_ptr<char[]>> m_blocks;
};
