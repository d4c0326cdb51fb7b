/*
 * Runs find, match, gmatch and gsub on Lua patterns and counts the matching work against the
 * limits of the state. An entry function fills a MatchState, clears its captures before each
 * attempt at a start position, and calls match, a backtracking matcher that recurses through the
 * expand and capture helpers until the pattern ends. On the way step hands batches of work to
 * LuaLimits::charge, which may raise an error from deep inside the recursion and does nothing on a
 * state without limits. After a success pushCaptures turns the recorded captures into Lua values.
 * LuaPattern::install needs the string table to exist already, else it changes nothing.
 */
#include "LuaPattern.h"

#include "LuaLimits.h"

#include <cctype>
#include <cstddef>
#include <cstring>
#include <lua5.3/lua.hpp>

// Errors leave these functions by longjmp through the Lua library, so nothing
// here may own anything with a destructor: plain structures and pointers into
// Lua strings only (which end with a NUL, as the matcher relies on).
namespace {

constexpr char kEscape = '%';
// A ']' is absent because without a '[' before it, it matches as an ordinary character.
constexpr const char* kSpecials = "^$*+?.([%-";
constexpr int kMaxCaptures = 32;
// Bounds the nesting of match, and with it the C stack: 200 nested calls pass, the next one raises
// "pattern too complex".
constexpr int kMaxMatchDepth = 200;
// Both marks are negative, so they cannot collide with a real capture length, which is 0 or more.
constexpr ptrdiff_t kCaptureUnfinished = -1;
constexpr ptrdiff_t kCapturePosition = -2;
// Steps are handed to the run's count in batches, to keep the counting cheap.
constexpr long kStepBatch = 1024;

struct Capture {
    const char* init;
    ptrdiff_t len;
};

// Only the entries of capture below level hold meaningful data; the rest are left uninitialised. A
// capture's init points into the subject, so the subject string must stay alive as long as this
// does.
struct MatchState {
    const char* srcInit;
    const char* srcEnd;
    const char* patternEnd;
    lua_State* L;
    int matchDepth;
    int level;
    long steps;
    Capture capture[kMaxCaptures];
};

// The <cctype> functions need a value in the range of unsigned char; a plain char may be negative
// for bytes above 127.
unsigned char uchar(char c)
{
    return static_cast<unsigned char>(c);
}

void step(MatchState* ms)
{
    if (++ms->steps >= kStepBatch) {
        // Cleared before the charge, because charge may leave by an error and never come back
        // here.
        ms->steps = 0;
        LuaLimits::charge(ms->L, kStepBatch);
    }
}

const char* match(MatchState* ms, const char* s, const char* p);

// Turns the digit of a back-reference into an index: '1' gives 0. '0' gives -1 and is refused, as
// is a capture not yet opened or still open.
int checkCapture(MatchState* ms, int l)
{
    l -= '1';
    if (l < 0 || l >= ms->level || ms->capture[l].len == kCaptureUnfinished)
        return luaL_error(ms->L, "invalid capture index %%%d", l + 1);
    return l;
}

// Finds the innermost capture still open, which is the one a ')' closes. Position captures are
// complete from the start and are passed over.
int captureToClose(MatchState* ms)
{
    int level = ms->level;
    for (level--; level >= 0; level--) {
        if (ms->capture[level].len == kCaptureUnfinished)
            return level;
    }
    return luaL_error(ms->L, "invalid pattern capture");
}

// Returns the place just after one class item, where a repetition mark may stand. For "[a-z]+"
// that is the '+'.
const char* classEnd(MatchState* ms, const char* p)
{
    switch (*p++) {
    case kEscape:
        if (p == ms->patternEnd)
            luaL_error(ms->L, "malformed pattern (ends with '%%')");
        return p + 1;
    case '[':
        if (*p == '^')
            p++;
        // The body runs before the test for ']', so a ']' that comes first in the set is a member
        // of it: in "[]]" the second ']' closes.
        do {
            if (p == ms->patternEnd)
                luaL_error(ms->L, "malformed pattern (missing ']')");
            if (*(p++) == kEscape && p < ms->patternEnd)
                p++;
        } while (*p != ']');
        return p + 1;
    default:
        return p;
    }
}

bool matchClass(int c, int cl)
{
    bool result;
    switch (std::tolower(cl)) {
    case 'a': result = std::isalpha(c); break;
    case 'c': result = std::iscntrl(c); break;
    case 'd': result = std::isdigit(c); break;
    case 'g': result = std::isgraph(c); break;
    case 'l': result = std::islower(c); break;
    case 'p': result = std::ispunct(c); break;
    case 's': result = std::isspace(c); break;
    case 'u': result = std::isupper(c); break;
    case 'w': result = std::isalnum(c); break;
    case 'x': result = std::isxdigit(c); break;
    case 'z': result = c == 0; break;
    // A character that names no class stands for itself, which is how "%." matches a dot.
    default: return cl == c;
    }
    // An upper-case letter means the complement: "%D" accepts whatever "%d" does not.
    return std::isupper(cl) ? !result : result;
}

// `p` is at the '[', `ec` at the closing ']'.
bool matchBracketClass(int c, const char* p, const char* ec)
{
    // found is the answer for a character that is in the set; '^' flips it, so "[^0-9]" returns
    // false for '5' and true for 'x'.
    bool found = true;
    if (*(p + 1) == '^') {
        found = false;
        p++;
    }
    while (++p < ec) {
        if (*p == kEscape) {
            p++;
            // A '-' makes a range only with a character before the closing ']'; in "[a-]" both 'a'
            // and '-' are plain members.
            if (matchClass(c, uchar(*p)))
                return found;
        } else if (*(p + 1) == '-' && p + 2 < ec) {
            p += 2;
            if (uchar(*(p - 2)) <= c && c <= uchar(*p))
                return found;
        } else if (uchar(*p) == c) {
            return found;
        }
    }
    return !found;
}

// Tests one subject character against the item from p up to ep. The end of the subject matches no
// item, not even '.', and the step is counted even then.
bool singleMatch(MatchState* ms, const char* s, const char* p, const char* ep)
{
    step(ms);
    if (s >= ms->srcEnd)
        return false;
    const int c = uchar(*s);
    switch (*p) {
    case '.': return true;
    case kEscape: return matchClass(c, uchar(*(p + 1)));
    case '[': return matchBracketClass(c, p, ep - 1);
    default: return uchar(*p) == c;
    }
}

const char* matchBalance(MatchState* ms, const char* s, const char* p)
{
    if (p >= ms->patternEnd - 1)
        luaL_error(ms->L, "malformed pattern (missing arguments to '%%b')");
    if (*s != *p)
        return nullptr;
    // The closing character is tested first in the loop, so when both are the same, as in "%bxx",
    // the next 'x' closes instead of nesting deeper.
    const char open = *p;
    const char close = *(p + 1);
    int depth = 1;
    while (++s < ms->srcEnd) {
        step(ms);
        if (*s == close) {
            if (--depth == 0)
                return s + 1;
        } else if (*s == open) {
            depth++;
        }
    }
    return nullptr;
}

// Greedy repetition with backtracking. For "a*ab" on "aab" the run is 2 long; the rest "ab" fails
// at "b", then i drops to 1 and the rest matches "ab".
const char* maxExpand(MatchState* ms, const char* s, const char* p, const char* ep)
{
    ptrdiff_t i = 0;
    while (singleMatch(ms, s + i, p, ep))
        i++;
    // Tries the longest run first, then shorter ones.
    while (i >= 0) {
        const char* result = match(ms, s + i, ep + 1);
        if (result)
            return result;
        i--;
    }
    return nullptr;
}

// Lazy repetition: the rest of the pattern is tried first, and one more character is taken only
// when that fails.
const char* minExpand(MatchState* ms, const char* s, const char* p, const char* ep)
{
    for (;;) {
        const char* result = match(ms, s, ep + 1);
        if (result)
            return result;
        if (!singleMatch(ms, s, p, ep))
            return nullptr;
        s++;
    }
}

const char* startCapture(MatchState* ms, const char* s, const char* p, ptrdiff_t what)
{
    const int level = ms->level;
    if (level >= kMaxCaptures)
        luaL_error(ms->L, "too many captures");
    ms->capture[level].init = s;
    ms->capture[level].len = what;
    ms->level = level + 1;
    // The rest of the pattern is matched from inside this call, so a failure can drop the capture
    // again before the caller tries another way.
    const char* result = match(ms, s, p);
    if (!result)
        ms->level--;
    return result;
}

const char* endCapture(MatchState* ms, const char* s, const char* p)
{
    const int l = captureToClose(ms);
    ms->capture[l].len = s - ms->capture[l].init;
    const char* result = match(ms, s, p);
    // Reopens the capture, so that another attempt by a caller further out can close it at a
    // different place.
    if (!result)
        ms->capture[l].len = kCaptureUnfinished;
    return result;
}

const char* matchCapture(MatchState* ms, const char* s, int l)
{
    l = checkCapture(ms, l);
    // A position capture has the length -2, which becomes a huge size_t here, so a back-reference
    // to one never matches.
    const size_t len = static_cast<size_t>(ms->capture[l].len);
    if (static_cast<size_t>(ms->srcEnd - s) >= len && std::memcmp(ms->capture[l].init, s, len) == 0)
        return s + len;
    return nullptr;
}

// Returns the end of the match, or null. Plain items advance in the loop without recursion;
// captures and repetitions recurse for the rest of the pattern, so their result is final and
// leaves the loop. Each return gives back the depth taken on entry.
const char* match(MatchState* ms, const char* s, const char* p)
{
    if (ms->matchDepth-- == 0)
        luaL_error(ms->L, "pattern too complex");
    step(ms);
    for (;;) {
        if (p == ms->patternEnd)
            break;
        bool single = false;
        switch (*p) {
        case '(':
            if (*(p + 1) == ')')
                s = startCapture(ms, s, p + 2, kCapturePosition);
            else
                s = startCapture(ms, s, p + 1, kCaptureUnfinished);
            break;
        case ')':
            s = endCapture(ms, s, p + 1);
            break;
        case '$':
            // A '$' is an anchor only as the last character of the pattern; elsewhere it is
            // matched literally.
            if (p + 1 != ms->patternEnd) {
                single = true;
                break;
            }
            s = s == ms->srcEnd ? s : nullptr;
            break;
        case kEscape:
            switch (*(p + 1)) {
            case 'b':
                s = matchBalance(ms, s, p + 2);
                if (s) {
                    p += 4;
                    continue;
                }
                break;
            case 'f': {
                p += 2;
                if (*p != '[')
                    luaL_error(ms->L, "missing '[' after '%%f' in pattern");
                const char* ep = classEnd(ms, p);
                // The frontier takes up no characters. Both edges of the subject count as '\0': at
                // the start through this value, at the end through the NUL that s then points at.
                // So "%f[%a]" matches before the 'a' of "ab".
                const char previous = s == ms->srcInit ? '\0' : *(s - 1);
                if (!matchBracketClass(uchar(previous), p, ep - 1) && matchBracketClass(uchar(*s), p, ep - 1)) {
                    p = ep;
                    continue;
                }
                s = nullptr;
                break;
            }
            case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': case '8': case '9':
                s = matchCapture(ms, s, uchar(*(p + 1)));
                if (s) {
                    p += 2;
                    continue;
                }
                break;
            default:
                single = true;
                break;
            }
            break;
        default:
            single = true;
            break;
        }
        if (!single)
            break;

        // One class item, perhaps followed by a repetition mark.
        const char* ep = classEnd(ms, p);
        if (!singleMatch(ms, s, p, ep)) {
            // These three marks allow zero occurrences, so the item is skipped and s stays put;
            // '+' and an unmarked item fail.
            if (*ep == '*' || *ep == '?' || *ep == '-') {
                p = ep + 1;
                continue;
            }
            s = nullptr;
            break;
        }
        if (*ep == '?') {
            // Tries with the item first, then without. "a?ab" on "ab" takes the 'a', fails on "b",
            // and then matches "ab" with the item left out.
            const char* result = match(ms, s + 1, ep + 1);
            if (result) {
                s = result;
                break;
            }
            p = ep + 1;
            continue;
        }
        if (*ep == '+') {
            // The first occurrence is already matched, so the expansion starts one character on
            // and may itself be empty.
            s = maxExpand(ms, s + 1, p, ep);
            break;
        }
        if (*ep == '*') {
            s = maxExpand(ms, s, p, ep);
            break;
        }
        if (*ep == '-') {
            s = minExpand(ms, s, p, ep);
            break;
        }
        s++;
        p = ep;
    }
    ms->matchDepth++;
    return s;
}

void prepareState(MatchState* ms, lua_State* L, const char* s, size_t ls, const char* p, size_t lp)
{
    ms->L = L;
    ms->matchDepth = kMaxMatchDepth;
    ms->srcInit = s;
    ms->srcEnd = s + ls;
    ms->patternEnd = p + lp;
    ms->level = 0;
    ms->steps = 0;
}

// The step count is kept, so many short attempts still add up to a full batch.
void resetState(MatchState* ms)
{
    ms->level = 0;
}

void pushOneCapture(MatchState* ms, int i, const char* s, const char* e)
{
    // Without captures, index 0 stands for the whole match from s to e; that is why "%1" works in
    // a replacement for a pattern that has none.
    if (i >= ms->level) {
        if (i == 0)
            lua_pushlstring(ms->L, s, static_cast<size_t>(e - s));
        else
            luaL_error(ms->L, "invalid capture index %%%d", i + 1);
        return;
    }
    const ptrdiff_t l = ms->capture[i].len;
    if (l == kCaptureUnfinished)
        luaL_error(ms->L, "unfinished capture");
    if (l == kCapturePosition)
        lua_pushinteger(ms->L, (ms->capture[i].init - ms->srcInit) + 1);
    else
        lua_pushlstring(ms->L, ms->capture[i].init, static_cast<size_t>(l));
}

int pushCaptures(MatchState* ms, const char* s, const char* e)
{
    const int levels = (ms->level == 0 && s) ? 1 : ms->level;
    luaL_checkstack(ms->L, levels, "too many captures");
    for (int i = 0; i < levels; i++)
        pushOneCapture(ms, i, s, e);
    return levels;
}

bool hasNoSpecials(const char* p, size_t lp)
{
    size_t upto = 0;
    do {
        if (std::strpbrk(p + upto, kSpecials))
            return false;
        // strpbrk stops at a NUL, so each stretch between embedded NULs is searched in turn. For
        // "a\0b", with lp 3, upto goes 0, 2, 4.
        upto += std::strlen(p + upto) + 1;
    } while (upto <= lp);
    return true;
}

lua_Integer relativePosition(lua_Integer pos, size_t len)
{
    if (pos >= 0)
        return pos;
    // Negating as unsigned also works for the smallest integer. With a length of 5, -1 gives 5, -5
    // gives 1, and -6 gives 0, which findOrMatch raises to 1.
    if (0u - static_cast<size_t>(pos) > len)
        return 0;
    return static_cast<lua_Integer>(len) + pos + 1;
}

// A plain search; every byte looked at is a step.
const char* findPlain(MatchState* ms, const char* s, size_t ls, const char* p, size_t lp)
{
    if (lp == 0)
        return s;
    if (lp > ls)
        return nullptr;
    // The last start where the pattern still fits; the check above keeps the subtraction from
    // wrapping. Lengths 5 and 2 give starts 0 to 3.
    const char* const last = s + (ls - lp);
    for (const char* at = s; at <= last; ++at) {
        step(ms);
        if (*at == *p && std::memcmp(at + 1, p + 1, lp - 1) == 0)
            return at;
    }
    return nullptr;
}

int findOrMatch(lua_State* L, bool find)
{
    size_t ls = 0;
    size_t lp = 0;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    lua_Integer init = relativePosition(luaL_optinteger(L, 3, 1), ls);
    if (init < 1) {
        // A start just past the last character is allowed, since an empty match can be found
        // there.
        init = 1;
    } else if (init > static_cast<lua_Integer>(ls) + 1) {
        lua_pushnil(L);
        return 1;
    }
    MatchState ms;
    prepareState(&ms, L, s, ls, p, lp);
    if (find && (lua_toboolean(L, 4) || hasNoSpecials(p, lp))) {
        const char* hit = findPlain(&ms, s + init - 1, ls - static_cast<size_t>(init) + 1, p, lp);
        if (hit) {
            lua_pushinteger(L, (hit - s) + 1);
            // Lua positions start at 1 and include the end: "ll" in "hello" is hit at offset 2 and
            // gives 3 and 4.
            lua_pushinteger(L, static_cast<lua_Integer>((hit - s) + lp));
            return 2;
        }
    } else {
        const char* s1 = s + init - 1;
        const bool anchor = *p == '^';
        if (anchor) {
            p++;
            lp--;
        }
        prepareState(&ms, L, s, ls, p, lp);
        do {
            resetState(&ms);
            const char* result = match(&ms, s1, p);
            if (result) {
                if (find) {
                    lua_pushinteger(L, (s1 - s) + 1);
                    lua_pushinteger(L, result - s);
                    return pushCaptures(&ms, nullptr, nullptr) + 2;
                }
                return pushCaptures(&ms, s1, result);
            }
        } while (s1++ < ms.srcEnd && !anchor);
    }
    lua_pushnil(L);
    return 1;
}

int find(lua_State* L)
{
    return findOrMatch(L, true);
}

int matchFunction(lua_State* L)
{
    return findOrMatch(L, false);
}

struct GMatchState {
    const char* src;
    const char* p;
    const char* lastMatch;
    MatchState ms;
};

int gmatchNext(lua_State* L)
{
    GMatchState* gm = static_cast<GMatchState*>(lua_touserdata(L, lua_upvalueindex(3)));
    // The iterator may be called from another coroutine than the one that made it; errors and
    // results belong to the caller's stack.
    gm->ms.L = L;
    for (const char* src = gm->src; src <= gm->ms.srcEnd; src++) {
        resetState(&gm->ms);
        const char* e = match(&gm->ms, src, gm->p);
        // Refuses an empty match right where the last one ended. "%a*" on "abc" gives "abc" once,
        // then the empty match at the end is skipped and the iteration stops.
        if (e && e != gm->lastMatch) {
            gm->src = gm->lastMatch = e;
            return pushCaptures(&gm->ms, src, e);
        }
    }
    return 0;
}

int gmatch(lua_State* L)
{
    size_t ls = 0;
    size_t lp = 0;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    // The subject and the pattern stay on the closure, so they outlive the iterator's pointers.
    lua_settop(L, 2);
    GMatchState* gm = static_cast<GMatchState*>(lua_newuserdata(L, sizeof(GMatchState)));
    prepareState(&gm->ms, L, s, ls, p, lp);
    gm->src = s;
    // A leading '^' is not stripped here, so match treats it as a literal character.
    gm->p = p;
    gm->lastMatch = nullptr;
    lua_pushcclosure(L, gmatchNext, 3);
    return 1;
}

void addReplacementText(MatchState* ms, luaL_Buffer* b, const char* s, const char* e)
{
    lua_State* L = ms->L;
    size_t l = 0;
    const char* text = lua_tolstring(L, 3, &l);
    for (size_t i = 0; i < l; i++) {
        step(ms);
        if (text[i] != kEscape) {
            luaL_addchar(b, text[i]);
            continue;
        }
        i++;
        // After a '%' at the very end, this reads the closing NUL, which is neither a digit nor
        // '%', and raises the error below.
        if (!std::isdigit(uchar(text[i]))) {
            if (text[i] != kEscape)
                luaL_error(L, "invalid use of '%c' in replacement string", kEscape);
            luaL_addchar(b, text[i]);
        } else if (text[i] == '0') {
            luaL_addlstring(b, s, static_cast<size_t>(e - s));
        } else {
            pushOneCapture(ms, text[i] - '1', s, e);
            // A position capture is an integer, so it is turned into text; the original is removed
            // because the buffer needs a balanced stack with only the new text on top.
            luaL_tolstring(L, -1, nullptr);
            lua_remove(L, -2);
            luaL_addvalue(b);
        }
    }
}

void addReplacement(MatchState* ms, luaL_Buffer* b, const char* s, const char* e, int type)
{
    lua_State* L = ms->L;
    switch (type) {
    case LUA_TFUNCTION: {
        lua_pushvalue(L, 3);
        const int n = pushCaptures(ms, s, e);
        // Exactly one result is kept, whatever the function returns. It cannot yield, as lua_call
        // has no continuation.
        lua_call(L, n, 1);
        break;
    }
    case LUA_TTABLE:
        // The key is the first capture, or the whole match if the pattern has none.
        pushOneCapture(ms, 0, s, e);
        lua_gettable(L, 3);
        break;
    default:
        addReplacementText(ms, b, s, e);
        return;
    }
    if (!lua_toboolean(L, -1)) {
        // nil or false keeps the matched text.
        lua_pop(L, 1);
        lua_pushlstring(L, s, static_cast<size_t>(e - s));
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    }
    luaL_addvalue(b);
}

int gsub(lua_State* L)
{
    size_t srcl = 0;
    size_t lp = 0;
    const char* src = luaL_checklstring(L, 1, &srcl);
    const char* p = luaL_checklstring(L, 2, &lp);
    const char* lastMatch = nullptr;
    const int type = lua_type(L, 3);
    // The default is the most matches there can be, as each accepted one ends further on than the
    // last. The empty pattern with "-" on "ab" gives "-a-b-", 3 replacements for a length of 2.
    const lua_Integer maxReplacements = luaL_optinteger(L, 4, static_cast<lua_Integer>(srcl) + 1);
    const bool anchor = *p == '^';
    lua_Integer n = 0;
    luaL_argcheck(L, type == LUA_TNUMBER || type == LUA_TSTRING || type == LUA_TFUNCTION || type == LUA_TTABLE, 3,
                  "string/function/table expected");
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    if (anchor) {
        p++;
        lp--;
    }
    MatchState ms;
    prepareState(&ms, L, src, srcl, p, lp);
    while (n < maxReplacements) {
        resetState(&ms);
        const char* e = match(&ms, src, p);
        if (e && e != lastMatch) {
            n++;
            addReplacement(&ms, &b, src, e, type);
            src = lastMatch = e;
        } else if (src < ms.srcEnd) {
            luaL_addchar(&b, *src++);
        } else {
            break;
        }
        if (anchor)
            break;
    }
    // Copies what is left when the loop ended early, through the anchor or the replacement limit.
    luaL_addlstring(&b, src, static_cast<size_t>(ms.srcEnd - src));
    luaL_pushresult(&b);
    lua_pushinteger(L, n);
    return 2;
}

} // namespace

void LuaPattern::install(lua_State* state)
{
    static const luaL_Reg functions[] = {
        {"find", find}, {"match", matchFunction}, {"gmatch", gmatch}, {"gsub", gsub}, {nullptr, nullptr},
    };
    lua_getglobal(state, "string");
    if (lua_istable(state, -1))
        luaL_setfuncs(state, functions, 0);
    lua_pop(state, 1);
}
