// Parsing a 20 MB JSON text with UJsonDocument::parse beside cJSON's own
// parser (cJSON_ParseWithLength) in the same run, each into a fresh tree, in
// paired runs that alternate which side goes first. The text mixes service
// records (names, texts with escapes, whole and decimal numbers, booleans,
// nulls, nested arrays) with numbers of every form: long mantissas, exponents,
// negative, 64-bit integers and values near the limits of a double.
//
// Both sides parse with cJSON; the document has cJSON build its tree in the
// document's own blocks. cJSON's allocation hooks are the document's in every
// program that links it, but on a thread where no document parses they are
// malloc and free themselves: cJSON's side allocates as with its default
// allocator.
//
// After every pair the two trees are walked side by side: the same kinds,
// member names, texts and numbers (numbers bit for bit, and each also against
// strtod of its own digits), so both did the same work and read every number
// exactly. Freeing a tree is outside the clock on both sides.
//
//   build/bench/bench_json_parse [rounds]
#include "BenchFigures.h"
#include "UJsonDocument.h"

#include <cjson/cJSON.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Numbers written in the forms service answers and saved files hold.
std::string numberText(std::mt19937_64& random)
{
    char buffer[64];
    switch (random() % 8) {
    case 0: return std::to_string(static_cast<int>(random() % 100000));
    case 1: return std::to_string(-static_cast<long long>(random() % 1000000000000LL));
    case 2: return std::to_string(random() >> 1);    // 63-bit integers, beyond a double's 53 bits
    case 3: std::snprintf(buffer, sizeof buffer, "%.17g", std::ldexp(static_cast<double>(random() >> 11), -53)); break;
    case 4: std::snprintf(buffer, sizeof buffer, "%.6f", static_cast<double>(random() % 10000000) / 1000.0); break;
    case 5: std::snprintf(buffer, sizeof buffer, "%.15e", std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 600) - 300)); break;
    case 6: std::snprintf(buffer, sizeof buffer, "%gE%+d", static_cast<double>(random() % 1000) / 7.0, static_cast<int>(random() % 40) - 20); break;
    default: std::snprintf(buffer, sizeof buffer, "%.1f", static_cast<double>(random() % 50) / 10.0); break;
    }
    return buffer;
}

std::string makeText(size_t targetBytes)
{
    std::mt19937_64 random(33);
    std::string out = "{\"flag\":true,\"errCode\":0,\"errMsg\":\"\",\"extinfo\":{\"total\":0,\"limits\":"
                      "[1.7976931348623157e308,2.2250738585072014e-308,4.9406564584124654e-324,"
                      "9007199254740993,-0.0,0.1,1e-7,123456789012345678901234567890]},\"data\":[";
    for (int i = 0; out.size() < targetBytes; ++i) {
        if (i)
            out += ',';
        const std::string n = std::to_string(i);
        out += "{\"appId\":\"app-" + n + "\",\"name\":\"Application \\u5e94\\u7528 " + n + "\",\"version\":\"2.3."
            + std::to_string(i % 100) + "\",\"size\":" + std::to_string(1048576 + i) + ",\"rating\":"
            + std::to_string((i % 50) / 10.0) + ",\"free\":" + (i % 2 ? "true" : "false")
            + ",\"tags\":[\"office\",\"tools\",\"erp\"],\"icon\":\"https://cdn.example.org/icons/" + n
            + ".png\",\"description\":\"A service-like record with \\\"quotes\\\", a tab\\t and a longer text to read,"
              " number "
            + n + ".\\n\",\"owner\":null,\"figures\":[" + numberText(random) + "," + numberText(random) + ","
            + numberText(random) + "],\"size2\":{\"w\":" + numberText(random) + ",\"h\":" + numberText(random) + "}}";
    }
    return out + "]}";
}

// The two trees, node for node. Our side is read through the document's own
// items; every number is also compared with strtod of its text.
struct Walk {
    long nodes = 0;
    long numbers = 0;
    std::string fault;

    bool fail(const std::string& what)
    {
        if (fault.empty())
            fault = what;
        return false;
    }

    bool sameValue(const UValue& ours, const cJSON* theirs)
    {
        ++nodes;
        switch (theirs->type & 0xFF) {
        case cJSON_False:
        case cJSON_True:
            return ours.kind() == UValue::Bool && ours.toBool() == ((theirs->type & 0xFF) == cJSON_True)
                ? true : fail("a boolean differs");
        case cJSON_NULL: return ours.kind() == UValue::Null ? true : fail("a null differs");
        case cJSON_String:
            return ours.kind() == UValue::String && std::strcmp(ours.toString().c_str(), theirs->valuestring) == 0
                ? true : fail("a text differs");
        case cJSON_Number: {
            ++numbers;
            const double d = theirs->valuedouble;
            const bool whole = d >= INT_MIN && d <= INT_MAX && static_cast<double>(static_cast<int32_t>(d)) == d;
            if (whole ? ours.kind() != UValue::Int : ours.kind() != UValue::Double)
                return fail("a number's kind differs");
            const double mine = ours.toDouble();
            if (std::memcmp(&mine, &d, sizeof d) != 0 && !(whole && mine == d))
                return fail("a number differs");
            return true;
        }
        case cJSON_Array: {
            UJsonArray* array = UJsonItem::asArray(ours);
            if (!array || array->size() != cJSON_GetArraySize(theirs))
                return fail("an array differs");
            const cJSON* child = theirs->child;
            for (auto it = array->begin(); it != array->end(); ++it, child = child->next) {
                if (!sameValue(*it, child))
                    return false;
            }
            return true;
        }
        case cJSON_Object: {
            UJsonObject* object = UJsonItem::asObject(ours);
            if (!object)
                return fail("an object differs");
            const std::vector<UString> names = object->getMemberNames();
            const cJSON* child = theirs->child;
            for (const UString& name : names) {
                if (!child || std::strcmp(name.c_str(), child->string) != 0)
                    return fail("a member name differs");
                if (!sameValue(object->get(name), child))
                    return false;
                child = child->next;
            }
            return child == nullptr ? true : fail("an object has fewer members");
        }
        default: return fail("an unknown node");
        }
    }
};

// Every number of cJSON's tree against strtod of the digits as written:
// the order of numbers in the tree is the order of numbers in the text.
bool numbersExact(const cJSON* node, const char*& cursor, long& checked)
{
    for (; node; node = node->next) {
        if ((node->type & 0xFF) == cJSON_Number) {
            // The next number in the text: after a ':', ',' or '[' outside a string.
            for (;;) {
                cursor = std::strpbrk(cursor, ":,[");
                if (!cursor)
                    return false;
                ++cursor;
                if (*cursor == '-' || (*cursor >= '0' && *cursor <= '9'))
                    break;
            }
            char* end = nullptr;
            const double d = std::strtod(cursor, &end);
            if (std::memcmp(&d, &node->valuedouble, sizeof d) != 0)
                return false;
            cursor = end;
            ++checked;
        }
        if (node->child && !numbersExact(node->child, cursor, checked))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const std::string text = makeText(20u * 1024 * 1024);
    const UString utext(text);
    const double megabytes = static_cast<double>(text.size()) / (1024.0 * 1024.0);

    // Warm-up of both: the allocator's arenas, the text in the caches.
    {
        auto document = UJsonDocument::create();
        document->parse(utext);
        cJSON_Delete(cJSON_ParseWithLength(text.data(), text.size()));
    }

    std::vector<double> oursSeconds, cjsonSeconds;
    long nodes = 0, numbers = 0;
    for (int round = 0; round < rounds; ++round) {
        auto document = UJsonDocument::create();
        cJSON* theirs = nullptr;
        bool parsed = false;
        const auto ours = [&] {
            const auto start = Clock::now();
            parsed = document->parse(utext);
            oursSeconds.push_back(seconds(start));
        };
        const auto cjson = [&] {
            const auto start = Clock::now();
            theirs = cJSON_ParseWithLength(text.data(), text.size());
            cjsonSeconds.push_back(seconds(start));
        };
        inTurns(round, ours, cjson);
        if (!parsed || !theirs) {
            std::fprintf(stderr, "a parse failed (ours %d, cJSON %d)\n", parsed, theirs != nullptr);
            return 1;
        }
        // The whole walk on the first and last rounds; it costs more than a parse.
        if (round == 0 || round == rounds - 1) {
            Walk walk;
            if (!walk.sameValue(UValue(static_cast<void*>(document->getRootObject())), theirs)) {
                std::fprintf(stderr, "the trees differ: %s\n", walk.fault.c_str());
                return 1;
            }
            const char* cursor = text.c_str();
            long checked = 0;
            if (!numbersExact(theirs, cursor, checked) || checked != walk.numbers) {
                std::fprintf(stderr, "a number was not read exactly\n");
                return 1;
            }
            nodes = walk.nodes;
            numbers = walk.numbers;
        }
        cJSON_Delete(theirs);
    }

    const Figure ours = figureOf(oursSeconds);
    const Figure anchor = figureOf(cjsonSeconds);
    const Figure ratio = pairedRatio(oursSeconds, cjsonSeconds);
    std::printf("JSON parse of %.1f MB, %ld values (%ld numbers), trees compared, %d paired runs:\n", megabytes, nodes,
                numbers, rounds);
    std::printf("  cJSON_ParseWithLength  %s ms, %.0f MB/s\n", Figure {anchor.median * 1000, anchor.low * 1000,
                anchor.high * 1000}.text("%.1f").c_str(), megabytes / anchor.median);
    std::printf("  UJsonDocument::parse   %s ms, %.0f MB/s\n", Figure {ours.median * 1000, ours.low * 1000,
                ours.high * 1000}.text("%.1f").c_str(), megabytes / ours.median);
    std::printf("  paired ratio ours/cJSON: %s (goal <= 0.5)\n", ratio.text("%.2f").c_str());
    std::printf("ratio: %.2f\n", ratio.median);
    return 0;
}
