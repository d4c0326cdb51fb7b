// The Java kind: its descriptor parts, its launch records and its command line.
#include "JavaApp.h"

#include "FilePlatform.h"
#include "JavaRuntime.h"
#include "Log.h"
#include "MPUtil.h"
#include "OSInfoImpl.h"
#include "UXmlDocument.h"
#include "UXmlNode.h"
#include "Util.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>

U_IMPLEMENT_CLASS_WITH(JavaApp, App, &JavaApp::create)

namespace {

// A null node gives an empty text, so callers can pass an absent "args" or "memory" child without
// a check of their own.
UString attributeText(UXmlNode* node, const char* name)
{
    return node ? node->getAttribute(UString(name), UValue()).toString() : UString();
}

struct MemoryStatusHolder {
    std::mutex lock;    // guards status
    JavaApp::MemoryStatus status;
};

MemoryStatusHolder& memoryStatusHolder()
{
    // Allocated once and never freed, so the lock and the function stay usable while other statics
    // are destroyed at process exit.
    static auto* holder = new MemoryStatusHolder;
    return *holder;
}

} // namespace

UObject* JavaApp::create()
{
    return new JavaApp;
}

void JavaApp::setMemoryStatus(MemoryStatus status)
{
    MemoryStatusHolder& holder = memoryStatusHolder();
    std::lock_guard hold(holder.lock);
    holder.status = std::move(status);
}

uint32_t JavaApp::memoryStatus(uint32_t* available)
{
    MemoryStatus status;
    {
        MemoryStatusHolder& holder = memoryStatusHolder();
        std::lock_guard hold(holder.lock);
        status = holder.status;
    }
    // The function was copied under the lock and is called after its release, so a slow one holds
    // nobody up and one that calls setMemoryStatus cannot deadlock.
    return status ? status(available) : Util::getMemoryStatus(available);
}

bool JavaApp::acceptsMainClass(const UString& appId, const UString& mainClass)
{
    const std::string& name = mainClass.str();
    const bool oneArgument = !name.empty() && name[0] != '-'
        && std::none_of(name.begin(), name.end(), [](char c) {
               // The cast matters where char is signed: the bytes of a non-ASCII UTF-8 letter
               // would be negative there, count as <= 0x20 and get a valid class name refused.
               return static_cast<unsigned char>(c) <= 0x20 || c == '"' || c == 0x7F;
           });
    if (!oneArgument)
        ULOG_ERROR("Java app %s not started: its main class \"%s\" is not one class name (empty, an option, "
                   "or with blanks or quotes)",
                   appId.c_str(), mainClass.c_str());
    return oneArgument;
}

UString JavaApp::withQuotesClosed(const UString& appId, const char* part, const UString& text)
{
    if (!Util::leavesQuoteOpen(text))
        return text;
    ULOG_WARN("Java app %s: its %s open a quote they do not close; it closes at their end", appId.c_str(), part);
    return Util::joinCommandLine(Util::splitCommandLine(text, false));
}

UString JavaApp::withoutOption(const UString& commandLine, const char* option, bool attached)
{
    // An unchanged text can mean two things, told apart by looking for the option. With "-Xmx",
    // the text "-Xmx512m" comes back unchanged but holds the option, so the answer is empty;
    // "-Xms64m" does not hold it and is returned as it is.
    const UString result = Util::removeArg(commandLine, UString(option), attached);
    // removeArg hands the text back unchanged when nothing would be left of it.
    if (result == commandLine && commandLine.indexOf(attached ? UString(option) : UString(option) + " ") >= 0)
        return UString();
    return result;
}

// --- Descriptor ---

uptr<ArgsInfo> JavaApp::readArgs(UXmlNode* execute, int profileIndex, int execIndex, bool installedCopy)
{
    uptr<JavaArgsInfo> record = makeJavaArgs();
    // The flag is true for a "memory" child even without attributes, so such an element alone is
    // enough to keep the record.
    const bool hasMemory = readJavaArgs(*record, execute, profileIndex, execIndex, installedCopy);
    // A record that would carry nothing is not kept. A warm-start choice alone
    // keeps it: without the record the choice would be lost.
    if (record->classpath.empty() && record->jrePath.isEmpty() && record->commandLine.isEmpty()
        && record->jvmArgs.isEmpty() && !hasMemory && record->warmMode == -1)
        return nullptr;
    return record;
}

bool JavaApp::readJavaArgs(JavaArgsInfo& record, UXmlNode* execute, int profileIndex, int execIndex,
                           bool installedCopy)
{
    static const char* const blanks = " \t\r\n";
    // App reads the program arguments; of its record only the command line is taken over, and a
    // null record leaves that text empty.
    if (uptr<ArgsInfo> base = App::readArgs(execute, profileIndex, execIndex, installedCopy))
        record.commandLine = base->commandLine;

    if (uptr<std::vector<UXmlNode*>> entries = execute->getChildren(UString("classpath"))) {
        for (UXmlNode* entry : *entries) {
            const UString name =
                entry->getAttribute(UString("resource"), entry->getText(UValue())).toString().trim(blanks);
            if (!name.isEmpty())
                record.classpath.push_back(name);
        }
    }

    // The attribute wins; the child element is read only when the attribute is missing or blank.
    UString jrePath = attributeText(execute, "jrepath").trim(blanks);
    if (jrePath.isEmpty())
        jrePath = execute->getChildText(UString("jrepath"), UValue()).toString().trim(blanks);
    record.jrePath = jrePath.replace(UString("\\"), UString("/"));

    UXmlNode* args = execute->getChild(UString("args"), false);
    record.jvmArgs = attributeText(args, "jvm");
    // For the installed copy the value comes from this element alone and readInstalledAutoWarm is
    // not called. That keeps the two from calling each other without end, since that method reads
    // a profile of the installed copy itself. Without the attribute warmMode stays -1.
    if (installedCopy) {
        if (args && args->hasAttribute(UString("autowarm")))
            record.warmMode = args->getAttribute(UString("autowarm"), UValue()).toBool() ? 2 : 0;
    } else {
        record.warmMode = readInstalledAutoWarm(profileIndex, execIndex);
    }
    // Some texts carry the attribute's own name inside the value: jvm="-Xmx512m -Da=1" becomes
    // -Xmx512m -Da=1. Blanks go before the quotes, as a trailing blank would otherwise shield the
    // closing quote. A text without the prefix is not trimmed at all.
    if (record.jvmArgs.startsWith("jvm="))
        record.jvmArgs = record.jvmArgs.substring(4).trim(blanks).trim("\"");

    UXmlNode* memory = execute->getChild(UString("memory"), false);
    record.maxMemory = attributeText(memory, "max");
    record.minMemory = attributeText(memory, "min");
    record.permMemory = attributeText(memory, "perm");
    return memory != nullptr;
}

int JavaApp::readInstalledAutoWarm(int profileIndex, int execIndex)
{
    if (execIndex < 0)
        return -1;
    const UString installedCopy = getInstallDir() + "/app.esc";
    // Only an "autowarm" attribute of the installed copy gives a value: a copy whose
    // bytes do not name one answers -1 unparsed, as every Java app loaded at start-up
    // asks this of its copy.
    std::string bytes;
    if (FilePlatform::readWhole(installedCopy.str(), bytes) != FilePlatform::ReadResult::Read
        || bytes.find("autowarm") == std::string::npos)
        return -1;
    uptr<UXmlDocument> document = UXmlDocument::create();
    if (!document->load(installedCopy))
        return -1;
    UXmlNode* root = document->getRoot();
    UXmlNode* start = root ? root->getChild(UString("start"), false) : nullptr;
    if (!start)
        return -1;
    UXmlNode* profile = nullptr;
    if (uptr<std::vector<UXmlNode*>> children = start->getChildren(UString())) {
        for (UXmlNode* child : *children) {
            if (child->getName() == "profile") {
                profile = child;
                break;
            }
        }
    }
    // Only the installed copy's first profile is consulted.
    if (!profile || profileIndex != 0)
        return -1;
    uptr<ProfileInfo> read = readProfile(profile, 0, true);
    // execIndex counts entries of the descriptor being read, and the installed copy may have
    // fewer, so it is checked against the copy's own list before use.
    if (!read || execIndex >= static_cast<int>(read->executes.size()))
        return -1;
    const ExecuteInfo& entry = *read->executes[static_cast<size_t>(execIndex)];
    return entry.args ? entry.args->getWarmMode() : -1;
}

UXmlNode* JavaApp::writeArgs(ExecuteInfo* entry, UXmlNode* profile)
{
    UXmlNode* element = App::writeArgs(entry, profile);
    auto* args = entry ? dynamic_cast<JavaArgsInfo*>(entry->args.get()) : nullptr;
    // An entry of another kind, or one with a plain record, keeps just what App wrote.
    if (!element || !args || entry->kind != "java")
        return element;
    UXmlNode* argsElement = element->getChild(UString("args"), true);
    if (!args->jvmArgs.isEmpty())
        argsElement->setAttribute(UString("jvm"), UValue(args->jvmArgs));
    if (!args->jrePath.isEmpty())
        element->setAttribute(UString("jrepath"), UValue(args->jrePath));
    // The element is created only when there is a figure to store: readJavaArgs reports even an
    // empty "memory" element as present, which would keep an otherwise empty record alive on the
    // next read.
    if (!args->maxMemory.isEmpty() || !args->minMemory.isEmpty() || !args->permMemory.isEmpty()) {
        UXmlNode* memory = element->getChild(UString("memory"), true);
        // An empty text removes its attribute.
        memory->setAttribute(UString("max"), UValue(args->maxMemory));
        memory->setAttribute(UString("min"), UValue(args->minMemory));
        memory->setAttribute(UString("perm"), UValue(args->permMemory));
    }
    // Each name gets a new element of its own, in list order, because the order of a class path
    // decides which jar a class is loaded from.
    for (const UString& name : args->classpath)
        if (!name.isEmpty())
            element->addChild(UString("classpath"))->setAttribute(UString("resource"), UValue(name));
    return element;
}

// --- Records ---

uptr<JavaArgsInfo> JavaApp::makeJavaArgs()
{
    return std::make_unique<JavaArgsInfo>();
}

// Replacing a plain record destroys it, so pointers to the old record must not be used after this
// call. The returned pointer belongs to the entry and lasts only as long as the entry keeps that
// record.
JavaArgsInfo* JavaApp::ensureJavaArgs(ExecuteInfo& entry)
{
    if (auto* java = dynamic_cast<JavaArgsInfo*>(entry.args.get()))
        return java;
    uptr<JavaArgsInfo> record = makeJavaArgs();
    if (entry.args)
        record->commandLine = entry.args->commandLine;
    JavaArgsInfo* raw = record.get();
    entry.args = std::move(record);
    return raw;
}

ArgsInfo* JavaApp::getArgsInfo(int startFlags, bool create)
{
    ExecuteInfo* entry = getExecuteInfo(startFlags);
    if (!entry)
        return nullptr;
    if (entry->args || !create || entry->kind != "java")
        return entry->args.get();
    entry->args = makeJavaArgs();
    return entry->args.get();
}

JavaArgsInfo* JavaApp::getJavaArgs(bool create)
{
    ProfileInfo* profile = getProfile();
    if (!profile)
        return nullptr;
    for (const uptr<ExecuteInfo>& entry : profile->executes) {
        if (entry->kind != "java")
            continue;
        // The search ends at the first "java" entry, whatever it holds. A record that is not a
        // Java one gives null even with create; unlike ensureJavaArgs, this method does not
        // replace it.
        if (entry->args)
            return dynamic_cast<JavaArgsInfo*>(entry->args.get());
        if (!create)
            return nullptr;
        return ensureJavaArgs(*entry);
    }
    return nullptr;
}

std::vector<std::pair<ExecuteInfo*, ExecuteInfo*>> JavaApp::matchingEntries(UObject* other, UClass* kind)
{
    std::vector<std::pair<ExecuteInfo*, ExecuteInfo*>> pairs;
    // A null other fails the cast and ends at the next test, before isKindOf is called on it. The
    // pointers handed out stay owned by the two profiles and must not outlive them.
    auto* source = dynamic_cast<App*>(other);
    if (!source || !other->isKindOf(kind))
        return pairs;
    ProfileInfo* mine = getProfile();
    ProfileInfo* theirs = source->getProfile();
    if (!mine || !theirs || mine->executes.size() != theirs->executes.size())
        return pairs;
    for (size_t i = 0; i < mine->executes.size(); ++i)
        pairs.emplace_back(mine->executes[i].get(), theirs->executes[i].get());
    return pairs;
}

// The class path, Java home and warm choice are left out, so the target keeps its own. Empty texts
// are copied too: a figure the source does not set is cleared in the target.
void JavaApp::copyJavaFigures(JavaArgsInfo& to, const JavaArgsInfo& from)
{
    to.maxMemory = from.maxMemory;
    to.minMemory = from.minMemory;
    to.permMemory = from.permMemory;
    to.jvmArgs = from.jvmArgs;
    to.commandLine = from.commandLine;
}

void JavaApp::copyProperties(UObject* other)
{
    UObject::copyProperties(other);
    for (const auto& [to, from] : matchingEntries(other, JavaApp::staticClass())) {
        // Without a Java record on the source side nothing is copied, and the target entry is not
        // given an empty record either.
        auto* fromArgs = dynamic_cast<JavaArgsInfo*>(from->args.get());
        if (to->kind == "java" && from->kind == "java" && fromArgs)
            copyJavaFigures(*ensureJavaArgs(*to), *fromArgs);
    }
}

UString JavaApp::getIconName()
{
    return UString("icon_java");
}

// --- The command line ---

UString JavaApp::getClasspath(JavaArgsInfo* args, const UString& baseDir)
{
    if (!args)
        return UString(".");
    return joinClasspath(args->classpath, getResources(), baseDir, args->jvmArgs);
}

// With entries {"lib/a.jar"}, baseDir "/opt/app" and options "-cp ext.jar" the result is
// "/opt/app/lib/a.jar:ext.jar:.". The "-cp" value is appended as written, not resolved against
// baseDir. Resources count only when there are no entries; the two lists are never mixed.
UString JavaApp::joinClasspath(const std::vector<UString>& entries, const std::vector<uptr<ResourceEntry>>& resources,
                               const UString& baseDir, const UString& options)
{
    std::vector<UString> names;
    if (entries.empty()) {
        for (const uptr<ResourceEntry>& resource : resources) {
            if (resource->kind != "jar")
                continue;
            // A recorded local file comes first. Without one, a URL contributes just its file name
            // and any other href is taken as a path; the loop below resolves all of them against
            // baseDir.
            if (!resource->file.isEmpty())
                names.push_back(resource->file);
            else if (Util::isUrl(resource->href))
                names.push_back(Util::getFileName(resource->href, true));
            else
                names.push_back(resource->href);
        }
    } else {
        names = entries;
    }

    UString list;
    for (const UString& name : names) {
        if (!list.isEmpty())
            list += ":";
        list += Util::resolvePath(baseDir, name);
    }
    const UString extra = Util::getArgValue(options, UString("-cp"), false);
    if (!extra.isEmpty()) {
        if (!list.isEmpty())
            list += ":";
        list += extra;
    }
    // The current folder always ends the class path.
    return list.isEmpty() ? UString(".") : list + ":.";
}

// Each figure is settled in steps: the machine's default, then the descriptor's text in its place,
// then the option in jvmArgs if that is larger, then the limit for 32-bit runtimes. The three
// options are given together or not at all.
UString JavaApp::getMemoryArgs(JavaArgsInfo* args)
{
    if (!args)
        return UString();
    uint32_t max = 0, min = 0, perm = 0;
    getDefaultMemory(max, min, perm);

    const auto figure = [&](const char* option) {
        return static_cast<uint32_t>(Util::parseMemorySize(Util::getArgValue(args->jvmArgs, UString(option), true)));
    };
    const uint32_t xmx = figure("-Xmx");
    const uint32_t xms = figure("-Xms");
    const uint32_t xperm = figure("-XX:MaxPermSize=");

    // The figure so far is passed as the default, so a text that cannot be evaluated leaves it
    // unchanged.
    if (!args->maxMemory.isEmpty())
        max = static_cast<uint32_t>(expandMemoryPlaceholders(args->maxMemory, static_cast<int>(max)));
    if (!args->minMemory.isEmpty())
        min = static_cast<uint32_t>(expandMemoryPlaceholders(args->minMemory, static_cast<int>(min)));
    if (!args->permMemory.isEmpty())
        perm = static_cast<uint32_t>(expandMemoryPlaceholders(args->permMemory, static_cast<int>(perm)));

    // An option in jvmArgs can raise a figure but not lower it: with max at 768, -Xmx1024m gives
    // 1024 while -Xmx256m still gives 768.
    max = std::max(xmx, max);
    min = std::max(xms, min);
    perm = std::max(xperm, perm);

    // A 32-bit runtime (or one on a 32-bit system) cannot map more than this.
    const UString home = getJavaHome(nullptr, true);
    // A null osInfo counts as 32-bit, so the limit applies when the system is unknown.
    const bool wide = MPUtil::getJreArch(home) == 1 && osInfo && osInfo->is64Bit();
    // Both figures shrink in proportion to a sum of 1280 MB. With max 1536 and perm 512 the sum is
    // 2048, giving 960 and 320; with 768 each they become 640 each, and perm is then cut to 320.
    // The products are computed in 64 bits because a large figure times 1280 would wrap in 32.
    if (!wide && uint64_t {max} + perm > 1280) {
        const uint64_t sum = uint64_t {max} + perm;
        max = static_cast<uint32_t>(uint64_t {max} * 1280 / sum);
        perm = static_cast<uint32_t>(uint64_t {perm} * 1280 / sum);
        perm = std::min(perm, 320u);
    }
    // Figures past what the option's number holds come only from options a descriptor
    // got wrong: no memory options then rather than wrapped ones.
    if (max > INT32_MAX || min > INT32_MAX || perm > INT32_MAX)
        return UString();

    // The bounds are strict: a min of exactly 32 drops all three options and leaves the sizes to
    // the runtime.
    if (max > 64 && min > 32 && perm > 32)
        return UString::format(" -Xmx%dM -Xms%dM -XX:MaxPermSize=%dM", static_cast<int>(max), static_cast<int>(min),
                               static_cast<int>(perm));
    return UString();
}

// Three quarters of the available memory picks the branch. 4000 MB available gives 3000, hence
// 768/128/256 for max, min and perm; 600 gives 450, hence 450/112/225; 400 gives 300, which is
// below 384, so the total decides: above 640 MB it is 384/128/128.
void JavaApp::getDefaultMemory(uint32_t& max, uint32_t& min, uint32_t& perm)
{
    uint32_t available = 0;
    const uint32_t total = memoryStatus(&available);
    max = available * 3 / 4;
    if (max > 768) {
        max = 768;
        min = 128;
        perm = 256;
    } else if (max >= 384) {
        min = std::min(max / 4, 128u);
        perm = std::min(max / 2, 256u);
    } else if (total > 640) {
        max = 384;
        min = 128;
        perm = 128;
    } else {
        // On a small machine the heap starts at its full size. A total of 400 MB gives
        // 360/360/180; 512 MB gives 460, capped to 384/384/192.
        const uint32_t c = std::min(static_cast<uint32_t>(total * 0.9), 384u);
        max = min = c;
        perm = c / 2;
    }
    // The rule for the old 32-bit Windows releases (5.1, 5.2) never applies here.
}

int JavaApp::expandMemoryPlaceholders(const UString& text, int defaultValue)
{
    uint32_t available = 0;
    const uint32_t total = memoryStatus(&available);
    // With 8192 MB in total, "{TotalPhys}/4" becomes "8192/4" and yields 2048. The suffix is cut
    // below because it is a unit, not part of the expression: "512M" is evaluated as "512".
    UString expression = text.replace(UString("{TotalPhys}"), UString::format("%ld", static_cast<long>(total)))
                             .replace(UString("{AvailPhys}"), UString::format("%ld", static_cast<long>(available)));
    if (expression.endsWith("m") || expression.endsWith("M"))
        expression = expression.substring(0, expression.length() - 1);
    double value = 0;
    // Written as a negation so that NaN, for which every comparison is false, also ends in the
    // default.
    if (!Util::evaluate(expression, value) || !(value > 0))
        return defaultValue;
    // Beyond what an int holds (or not a number at all) the figure means nothing.
    if (!std::isfinite(value) || value >= 2147483648.0) {
        ULOG_WARN("Java app %s: the memory figure %s is out of range; the default is used", getId().c_str(),
                  text.c_str());
        return defaultValue;
    }
    // The fraction is dropped: 8192/3 gives 2730. A result between 0 and 1 becomes 0, not the
    // default. The range check above has to come first, as converting a double that an int cannot
    // hold is undefined.
    return static_cast<int>(value);
}

UString JavaApp::filterJvmArgs(JavaArgsInfo* args, bool dropClasspath, bool dropMemory)
{
    if (!args)
        return UString();
    UString options = args->jvmArgs;
    // "-cp" has its value as the next argument, while the memory options carry theirs attached;
    // the last parameter tells withoutOption which form to remove.
    if (dropClasspath)
        options = withoutOption(options, "-cp", false);
    if (dropMemory)
        for (const char* option : {"-Xmx", "-Xms", "-XX:MaxPermSize="})
            options = withoutOption(options, option, true);
    return options;
}

uptr<LaunchCommand> JavaApp::buildLaunchCommand(int startFlags, const UString& argsOverride,
                                                const UString& extraArgs, int)
{
    ExecuteInfo* entry = getExecuteInfo(startFlags);
    if (!entry || entry->kind != "java")
        return nullptr;
    auto command = std::make_unique<LaunchCommand>();
    const UString workDir = getInstallDir();

    // Stands in for a missing Java record without changing the entry. Null would not do the same:
    // getClasspath would answer just "." instead of using the jar resources, and getJavaHome would
    // take the record of the first "java" entry.
    JavaArgsInfo empty;
    auto* found = dynamic_cast<JavaArgsInfo*>(entry->args.get());
    JavaArgsInfo* args = found ? found : &empty;
    const UString classpath = getClasspath(args, workDir);
    // One home serves both the option check and the program path below, so the options are
    // filtered for the runtime that is started.
    const UString home = getJavaHome(args, true);
    const JavaRuntime runtime(home);
    const UString memory = runtime.removeRefusedOptions(getMemoryArgs(args));
    // "-cp" and the memory options are taken out because getClasspath and getMemoryArgs have
    // already worked their values in; left here they would appear twice. Quotes are closed last,
    // on the text that really goes into the command.
    const UString jvm =
        withQuotesClosed(getId(), "JVM options", runtime.removeRefusedOptions(filterJvmArgs(args, true, true)));

    // An override replaces the entry's own arguments rather than adding to them.
    const UString programArguments =
        withQuotesClosed(getId(), "program arguments", argsOverride.isEmpty() ? args->commandLine : argsOverride);
    if (!acceptsMainClass(getId(), entry->main))
        return nullptr;

    // The order is fixed by the java launcher: options and class path must precede the main class,
    // since everything after it is handed to the program. Hence extraArgs, added last, reach the
    // program too.
    UString arguments = memory;
    arguments += " -Dorvex=true ";
    if (!jvm.isEmpty())
        arguments += " " + jvm;
    // The class path is one argument, whatever blanks its folders hold.
    if (!classpath.isEmpty())
        arguments += " -cp " + Util::quoteArgument(classpath);
    arguments += " " + entry->main;
    if (!programArguments.isEmpty())
        arguments += " " + programArguments;
    // Records the text as it stands in the command, which withQuotesClosed may have rewritten, so
    // it can differ from argsOverride. The descriptor's own arguments are not recorded.
    if (!argsOverride.isEmpty())
        command->secrets.push_back(programArguments);
    if (!extraArgs.isEmpty())
        arguments += " " + extraArgs;

    command->program = getJavaExecutable(home);
    command->arguments = arguments;
    command->workDir = workDir;
    command->kind = entry->kind;
    return command;
}
