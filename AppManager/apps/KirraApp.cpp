// The Kirra kind: its launch through the Java launcher archive or as a web page, its
// launch records, icons and caches.
#include "KirraApp.h"

#include "AppContext.h"
#include "AppManager.h"
#include "LightApp.h"
#include "Log.h"
#include "MPTool.h"
#include "MPUtil.h"
#include "JavaRuntime.h"
#include "Plugin.h"
#include "ServerInvoker.h"
#include "UUrl.h"
#include "UXmlNode.h"
#include "Util.h"

#include <random>

U_IMPLEMENT_CLASS_WITH(KirraApp, JavaApp, &KirraApp::create)

namespace {

const char kTestStarter[] = "kirra.starter.test.JStarter";

UString attributeText(UXmlNode* node, const char* name)
{
    return node->getAttribute(UString(name), UValue()).toString();
}

// Adds a query to a page address: after "?" when it has none yet, else after "&"
// unless the query brings its own.
void addQuery(UString& url, const UString& query)
{
    if (url.indexOf(UString("?")) < 0)
        url += "?" + query;
    else if (query.startsWith("&"))
        url += query;
    else
        url += "&" + query;
}

// A JVM property whose value is a path: one argument, blanks and all.
UString pathOption(const char* option, const UString& path)
{
    return Util::quoteArgument(UString(option) + path);
}

// The name of the file through which a warmed client reports its port.
UString makeProcessLabel()
{
    // The label goes unquoted into the JVM options, so it is held to a dot, a hyphen and hex
    // digits.
    const uint32_t seed = static_cast<uint32_t>(Util::steadyTimeMillis());
    std::mt19937 random(seed);
    return UString::format(".%x-%x", static_cast<unsigned>(random()),
                           static_cast<unsigned>(static_cast<uint32_t>(Util::steadyTimeMillis())));
}

} // namespace

UObject* KirraApp::create()
{
    return new KirraApp;
}

uptr<JavaArgsInfo> KirraApp::makeJavaArgs()
{
    // A plain JavaArgsInfo would fail the casts to KirraArgsInfo in copyProperties and writeArgs,
    // and its proxy policy would be neither copied nor written.
    return std::make_unique<KirraArgsInfo>();
}

ExecuteInfo* KirraApp::getExecuteInfo(int startFlags)
{
    // Flag 1 brings flag 4 with it before the base class looks for the entry: 1 becomes 5 and 3
    // becomes 7. The other methods here look entries up through this override, so that arguments
    // and command belong to the same entry.
    return App::getExecuteInfo((startFlags & 1) ? (startFlags | 4) : startFlags);
}

ArgsInfo* KirraApp::getArgsInfo(int startFlags, bool create)
{
    ExecuteInfo* entry = getExecuteInfo(startFlags);
    if (!entry)
        return nullptr;
    // The entry owns the record and the caller only borrows it. Even with create set, the result
    // is null for an entry that has no record and is neither "java" nor "url".
    if (entry->args || !create)
        return entry->args.get();
    if (entry->kind == "java")
        entry->args = std::make_unique<KirraArgsInfo>();
    else if (entry->kind == "url")
        entry->args = std::make_unique<LightArgsInfo>();
    return entry->args.get();
}

// --- Descriptor ---

uptr<ProfileInfo> KirraApp::readProfile(UXmlNode* profile, int profileIndex, bool installedCopy)
{
    uptr<ProfileInfo> read = App::readProfile(profile, profileIndex, installedCopy);
    if (!read)
        return read;
    // An entry still at -1 is decided by its main class: 2 for the two starters, 0 for the rest. A
    // value already set is kept. The launch tests for above 0, so 2 counts as warmable.
    for (const uptr<ExecuteInfo>& entry : read->executes)
        if (entry->warmable == -1)
            entry->warmable = (entry->main == "kirra.orvex.starter" || entry->main == kTestStarter) ? 2 : 0;
    return read;
}

uptr<ArgsInfo> KirraApp::readArgs(UXmlNode* execute, int profileIndex, int execIndex, bool installedCopy)
{
    const UString name = execute->getName();
    if (name == "java") {
        auto record = std::make_unique<KirraArgsInfo>();
        readJavaArgs(*record, execute, profileIndex, execIndex, installedCopy);
        record->proxyPolicy = attributeText(execute, "proxyPolicy");
        return record;
    }
    if (name != "url")
        return App::readArgs(execute, profileIndex, execIndex, installedCopy);

    // Of the base class's record only the command line is taken over; the rest is read from the
    // element by readBrowser.
    auto record = std::make_unique<LightArgsInfo>();
    if (uptr<ArgsInfo> base = App::readArgs(execute, profileIndex, execIndex, installedCopy))
        record->commandLine = base->commandLine;
    // Read as a web app's; the Kirra client's pages have no Flash edition.
    record->readBrowser(execute, false);
    // An entry with neither command line nor browser gets no record, whatever else was read, so
    // code using a page entry has to cope with null arguments.
    if (record->commandLine.isEmpty() && record->browser.isEmpty())
        return nullptr;
    return record;
}

UXmlNode* KirraApp::writeArgs(ExecuteInfo* entry, UXmlNode* profile)
{
    if (entry && entry->kind == "java" && entry->args) {
        // The base class writes the shared attributes, and the proxy policy is added to the
        // element it returns. A field that readArgs reads but this method does not write would be
        // missing from the written descriptor.
        UXmlNode* element = JavaApp::writeArgs(entry, profile);
        auto* args = dynamic_cast<KirraArgsInfo*>(entry->args.get());
        if (element && args && !args->proxyPolicy.isEmpty())
            element->setAttribute(UString("proxyPolicy"), UValue(args->proxyPolicy));
        return element;
    }
    if (entry && entry->kind == "url" && entry->args) {
        UXmlNode* element = App::writeArgs(entry, profile);
        auto* args = dynamic_cast<LightArgsInfo*>(entry->args.get());
        if (element && args) {
            // An empty text leaves its attribute out.
            element->setAttribute(UString("browser"), UValue(args->browser));
            element->setAttribute(UString("options"), UValue(args->options));
            element->setAttribute(UString("version"), UValue(args->version));
            element->setAttribute(UString("compatibleMode"), UValue(args->compatibleMode));
            element->setAttribute(UString("trustedSite"), UValue(args->trustedSite));
            element->setAttribute(UString("supports"), UValue(args->supports));
        }
        return element;
    }
    return App::writeArgs(entry, profile);
}

UXmlNode* KirraApp::writeExtra(UXmlNode* root)
{
    return root;
}

void KirraApp::copyProperties(UObject* other)
{
    UObject::copyProperties(other);
    for (const auto& [to, from] : matchingEntries(other, KirraApp::staticClass())) {
        // The kind decides the type of the record, so entries of different kinds have nothing to
        // copy. A source without a record leaves the target's as it is.
        if (!from->args || to->kind != from->kind)
            continue;
        if (to->kind == "java") {
            auto* fromArgs = dynamic_cast<KirraArgsInfo*>(from->args.get());
            auto* toArgs = dynamic_cast<KirraArgsInfo*>(ensureJavaArgs(*to));
            if (!fromArgs || !toArgs)
                continue;
            copyJavaFigures(*toArgs, *fromArgs);
            toArgs->proxyPolicy = fromArgs->proxyPolicy;
        } else if (to->kind == "url") {
            auto* fromArgs = dynamic_cast<LightArgsInfo*>(from->args.get());
            if (!fromArgs)
                continue;
            // Replaces a missing record as well as one of another type, which is what makes the
            // static_cast below valid.
            if (!dynamic_cast<LightArgsInfo*>(to->args.get()))
                to->args = std::make_unique<LightArgsInfo>();
            auto* toArgs = static_cast<LightArgsInfo*>(to->args.get());
            // The supported browsers stay the app's own.
            toArgs->browser = fromArgs->browser;
            toArgs->options = fromArgs->options;
            toArgs->version = fromArgs->version;
            toArgs->commandLine = fromArgs->commandLine;
            toArgs->compatibleMode = fromArgs->compatibleMode;
            toArgs->trustedSite = fromArgs->trustedSite;
        }
    }
}

// --- Icons and cache ---

UString KirraApp::getIconName()
{
    // The category is asked before the version, so a Tallis or Corbel app keeps its own icon
    // whatever its version says.
    const UString category = getCategory().toLower();
    const UString version = getProductVersion();
    if (category.startsWith("tallis"))
        return UString("icon_TallisC");
    if (category.startsWith("corbel"))
        return UString("icon_corbel");
    // Has to come before the test for "6", which "6.5" would pass too. An empty version reaches
    // the last line and gets the icon of 5.
    if (version.startsWith("6.5"))
        return UString("icon_kirra65");
    if (version.startsWith("6"))
        return UString("icon_kirra63");
    return UString("icon_kirra5");
}

bool KirraApp::clearCache()
{
    // Bit 0x400 is set while the cache is being cleared, and the low byte of the status is carried
    // through unchanged. The client is ended before its folders are removed, since a running one
    // could still be using them.
    setStatus((getStatus() & 0xff) | 0x400);
    terminate();
    const UString category = getCategory().toUpper();
    // These are the client home names that buildJavaCommand uses for the test starter; a new name
    // is needed in both places.
    const bool tallis = category.startsWith("TALLIS") || category == "CORBEL CLOUD";
    const UString home = getInstallDir() + (tallis ? "/tallisc_client_home" : "/kirra_client_home");
    // Both results are stored before they are combined, so the second folder is removed even when
    // the first one fails.
    const bool cache = Util::removeDirectory(home + "/KIRRACACHE", false);
    const bool data = Util::removeDirectory(home + "/ntbdata", false);
    setStatus(getStatus() & 0xff);
    return cache && data;
}

bool KirraApp::hasAgentMarker()
{
    // The marker is a file in the install folder with ".unc" anywhere in its name. A folder that
    // can't be listed counts as having none.
    std::vector<UString> files;
    if (!Util::listDirectory(getInstallDir(), nullptr, &files, false))
        return false;
    for (const UString& file : files)
        if (file.indexOf(UString(".unc")) >= 0)
            return true;
    return false;
}

// --- Launch ---

uptr<LaunchCommand> KirraApp::buildLaunchCommand(int startFlags, const UString& argsOverride,
                                                 const UString& extraArgs, int embedMode)
{
    // Picks the builder by the entry's kind, then stamps the result with what all kinds share.
    // Null means that nothing may be started: no entry was found or the builder refused.
    ExecuteInfo* entry = getExecuteInfo(startFlags);
    if (!entry)
        return nullptr;
    uptr<LaunchCommand> command;
    if (entry->kind == "url")
        command = buildPageCommand(*entry, startFlags, argsOverride, extraArgs, embedMode);
    else if (entry->kind == "java")
        command = buildJavaCommand(*entry, startFlags, argsOverride, extraArgs);
    else
        command = App::buildLaunchCommand(startFlags, argsOverride, extraArgs, embedMode);
    if (!command)
        return nullptr;
    // The tag is the entry's address as a number, so it identifies the entry only as long as that
    // entry lives.
    command->entryTag = static_cast<int64_t>(reinterpret_cast<intptr_t>(entry));
    command->warmable = entry->warmable > 0;
    command->kind = entry->kind;
    return command;
}

uptr<LaunchCommand> KirraApp::buildPageCommand(ExecuteInfo& entry, int startFlags, const UString& argsOverride,
                                               const UString& extraArgs, int embedMode)
{
    // The override is held back from the base class because for a page it is a query, which is
    // added to the address below.
    uptr<LaunchCommand> command = App::buildLaunchCommand(startFlags, UString(), extraArgs, embedMode);
    if (!command)
        return nullptr;
    UString url = command->program;
    if (!argsOverride.isEmpty()) {
        addQuery(url, argsOverride);
        command->secrets.push_back(argsOverride);
    }

    const UString category = getCategory().toUpper();
    if (category.startsWith("CORBEL") || category == "PLINTH" || category.startsWith("TALLIS"))
        addSignOn(url, *command);
    command->program = url;

    // A browser is given nothing but a web address, as one argument.
    UString address;
    // Checked after the override and the sign-on are added, so the test covers the whole address
    // the browser will get. On failure no command is returned.
    if (!Util::toCommandLineAddress(url, address)) {
        ULOG_ERROR("Kirra app %s not started: its page is not an http or https address", getId().c_str());
        return nullptr;
    }
    command->program = address;
    // Only the browser's name is taken from the record; its options and version stay empty.
    // Without a record the name is empty too.
    LightArgsInfo browser;
    if (auto* args = dynamic_cast<LightArgsInfo*>(entry.args.get()))
        browser.browser = args->browser;
    // -1 leaves the choice to the app's own open mode, 0 means not embedded, and other values mean
    // embedded.
    const bool embed = embedMode == -1 ? getOpenMode() == "embed" : embedMode != 0;
    // The browser program is given the address alone.
    if (embed)
        command->arguments = UString();
    LightApp::choosePageProgram(*command, browser, address, UString(), !embed);
    return command;
}

// Changes the address in place, and only at the end: whenever something is lacking it returns
// early, and the page opens without sign-on.
void KirraApp::addSignOn(UString& url, LaunchCommand& command)
{
    const UString page("/talliscloudapp.jsp");
    UString address = getAddress();
    if (address.indexOf(page) < 0)
        return;
    address = address.replace(page, UString());

    ServerInvoker* invoker = ServerInvoker::getInstance();
    // The page takes the user's mobile number or e-mail address: only one the service
    // stands behind may have it.
    if (!invoker->mayReceiveIdentity(url)) {
        ULOG_DEBUG("TallisCloud sign-on left out: %s is no server of the service", UUrl(url).host.c_str());
        return;
    }
    const UString mobile = invoker->getUserMobile();
    const UString email = invoker->getUserEmail();
    const UString signField = getSignField();
    bool useEmail = false;
    // A field that is set is binding: "email" takes the e-mail address and any other text the
    // mobile number, with no falling back if that one is empty. Without a field, the e-mail
    // address stands in for a missing mobile number.
    if (!signField.isEmpty()) {
        ULOG_DEBUG("TallisCloud login sign field is not empty, value is %s", signField.c_str());
        useEmail = signField == "email";
    } else {
        ULOG_DEBUG("TallisCloud login sign field is empty\xEF\xBC\x8C use mobile first");
        useEmail = mobile.isEmpty();
    }
    const UString userCode = useEmail ? email : mobile;
    if (userCode.isEmpty())
        return;

    UString ticket;
    // useEmail has to go along, so that the ticket is asked for the same kind of name that is sent
    // as usercode.
    invoker->getTallisCSignedTicket(address, ticket, UString("&sysid=corbel"), useEmail);
    if (ticket.isEmpty()) {
        ULOG_DEBUG("Can't get ticket from TallisC server: %s, userMobile = %s, sysid=corbel ", Util::addressForLog(address).c_str(),
                   mobile.c_str());
        return;
    }
    // Both values are encoded, so that neither can add a parameter of its own.
    const UString query = "orvexKey=" + Util::urlEncode(ticket) + "&usercode=" + Util::urlEncode(userCode)
        + "&sysid=corbel";
    addQuery(url, query);
    // The address holds the encoded ticket, which can differ from the raw one, as "a+b" becomes
    // "a%2Bb"; both forms are therefore listed.
    command.secrets.push_back(ticket);
    command.secrets.push_back(Util::urlEncode(ticket));
}

// Collects the JVM options from agent, plugin, descriptor and settings, then the class path, the
// main class and the program's arguments, and joins them at the end. The pieces are appended as
// text, so each has to bring its own blank and quotes.
uptr<LaunchCommand> KirraApp::buildJavaCommand(ExecuteInfo& entry, int startFlags, const UString& argsOverride,
                                               const UString& extraArgs)
{
    auto command = std::make_unique<LaunchCommand>();
    const UString workDir = getInstallDir();
    const bool test = entry.main == kTestStarter;

    // Stands in for an entry without arguments, so the code below needs no null tests on args. It
    // lives on the stack, so args must not be kept beyond this call.
    KirraArgsInfo empty;
    auto* found = dynamic_cast<JavaArgsInfo*>(entry.args.get());
    JavaArgsInfo* args = found ? found : &empty;
    auto* kirraArgs = dynamic_cast<KirraArgsInfo*>(args);

    const UString home = getJavaHome(args, true);
    // Built from the same home as the program below, so options are dropped according to the
    // runtime that will run. With an empty home it describes the "java" on the search path.
    const JavaRuntime runtime(home);
    const UString memory = runtime.removeRefusedOptions(getMemoryArgs(args));
    const UString program = getJavaExecutable(home);
    const UString productVersion = getProductVersion();
    const UString category = getCategory();
    const UString upperCategory = category.toUpper();

    UString jvm;
    // Agent and plugin options are left out of a start with flag 1, the one that gives the test
    // starter -DisAdmin=Y.
    if (!(startFlags & 1)) {
        const UString agent = " "
            + pathOption("-javaagent:", AppContext::getInstance(true)->getWorkPath()
                                            + "/apps/Orvex_Agent/agent/Didovedo.jar")
            + " ";
        if (upperCategory == "KIRRA CLOUD" && hasAgentMarker())
            jvm += agent;
        if (productVersion >= "6.5") {
            if (hasAgentMarker())
                jvm += agent;
            // The plugin may be missing or have no entry for these flags; the app then starts with
            // its own options alone.
            Plugin* plugin = AppManager::getInstance()->findPluginByEntry(UString("app"), UString("KIRRA65"));
            if (ExecuteInfo* pluginEntry = plugin ? plugin->getExecuteInfo(startFlags) : nullptr) {
                jvm += plugin->filterJvmArgs(pluginEntry->args.get(), true, true);
                // The app's options are appended next without a separator, and this blank keeps
                // them from running into the plugin's last one.
                if (!jvm.isEmpty())
                    jvm += " ";
            }
        }
    }
    jvm += filterJvmArgs(args, true, true);

    const bool tallisCloud = upperCategory.startsWith("TALLIS") || upperCategory.indexOf(UString("CORBEL CLOUD")) >= 0;
    if (test) {
        const UString clientHome = workDir + (tallisCloud ? "/tallisc_client_home" : "/kirra_client_home");
        const int type = Util::getPathType(clientHome);
        if (type == Util::PATH_NONE)
            Util::createDirectory(clientHome);
        else if (type == Util::PATH_FILE)
            Util::deletePath(clientHome);
        // The folder is spliced into an option of the descriptor's: quoted when it has blanks.
        const UString quoted = Util::quoteArgument(clientHome);
        // Descriptors mark the place of the folder in two spellings, and both are replaced. This
        // comes before the quotes are closed, while the text is still the descriptors' own.
        jvm = jvm.replace(UString("kirra client home"), quoted).replace(UString("{kirra_client_home}"), quoted);
    }
    // The options the descriptors gave close their quotes before the program's own follow.
    jvm = withQuotesClosed(getId(), "JVM options", jvm);
    if (test) {
        if (startFlags & 1)
            jvm += " -DisAdmin=Y";
        if (AppContext::getInstance(true)->getSetting(UString("orvex.kirra.needCloseprompt")).toBool())
            jvm += " -Dorvex.kirra.needCloseprompt=1";
    }

    // A named policy wins over the network setting. With no policy, netenv "1" turns the system
    // proxies on, and an empty netenv does so when the codebase host is outside the intranet. Any
    // other policy text adds no option.
    const UString policy = kirraArgs ? kirraArgs->proxyPolicy : UString();
    if (policy == "use_system_proxy") {
        jvm += " -Djava.net.useSystemProxies=true";
    } else if (policy == "use_orvex_proxy") {
        jvm += " -Djava.net.useOrvexProxies=true";
    } else if (policy.isEmpty()) {
        const UString netenv = getNetenv();
        if (netenv == "1" || (netenv.isEmpty() && !MPUtil::isIntranetHost(UUrl(getCodebase()).host)))
            jvm += " -Djava.net.useSystemProxies=true";
    }

    const bool warmable = entry.warmable > 0;
    // The same label goes into the command and into the client's property, so that both sides name
    // the same port file.
    if (warmable) {
        const UString label = makeProcessLabel();
        command->warmPortFile = label;
        jvm += " -Dorvex.procLabel=" + label;
        jvm += getIpv6() ? " -Dorvex=true -Djava.net.preferIPv4Stack=false"
                         : " -Dorvex=true -Djava.net.preferIPv4Stack=true";
        jvm += " " + Util::quoteArgument("-Dorvex.productVersion=" + productVersion);
        // Flag 2 leaves out startVisible; the other properties are the same for both ways of
        // starting.
        jvm += (startFlags & 2) ? " -Dorvex.ultraSpeed=true" : " -Dorvex.ultraSpeed=true -Dorvex.startVisible=true";
    }
    jvm += " -Dapp.category=" + Util::quoteArgument(category, true);
    // Runs after all the pieces are joined, because a refused option can come from the plugin as
    // well as from the descriptor. The memory options were filtered on their own above.
    jvm = runtime.removeRefusedOptions(jvm);

    UString classpath = getClasspath(args, workDir);
    // An empty path means there is no launcher archive; the main class is then started directly
    // and the class path stays without it.
    const UString launcher = AppManager::extractGJar();
    if (!launcher.isEmpty())
        classpath += ":" + launcher;
    // The test starter also gets jars of the runtime itself. Java ignores class path entries that
    // do not exist, so a runtime without them still starts.
    if (test)
        for (const char* jar : {"/lib/plugin.jar", "/lib/deploy.jar", "/lib/rt.jar"})
            classpath += ":" + home + jar;

    UString mainLine;
    // The launcher takes the real main class as its first argument, so both stand in one text, as
    // in "org.rovovur.launcher.Launcher kirra.starter.test.JStarter".
    if (!launcher.isEmpty()) {
        mainLine = "org.rovovur.launcher.Launcher";
        if (warmable && test) {
            // A warmed test starter runs under another class: JStarterOrvex5 for the cloud
            // categories, 5.x and 6.0, and otherwise the entry's own name with "Orvex" added, so
            // 6.5 gets kirra.starter.test.JStarterOrvex.
            const bool older = tallisCloud || productVersion.startsWith("5") || productVersion == "6.0";
            mainLine += older ? UString(" kirra.orvex.starter.JStarterOrvex5") : " " + entry.main + "Orvex";
        } else {
            mainLine += " " + entry.main;
        }
    } else {
        mainLine = entry.main;
    }

    // An override replaces the descriptor's arguments altogether. The single word "product" in the
    // descriptor counts as no arguments.
    const UString programArguments = withQuotesClosed(
        getId(), "program arguments",
        !argsOverride.isEmpty() ? argsOverride : args->commandLine != "product" ? args->commandLine : UString());
    // The main class goes into the command line unquoted, so it has to be accepted before the text
    // is put together.
    if (!acceptsMainClass(getId(), entry.main))
        return nullptr;

    // The order matters to Java: options and class path come before the main class, and whatever
    // follows it goes to the program.
    UString arguments = memory;
    arguments += extraArgs;
    if (!jvm.isEmpty()) {
        if (!arguments.isEmpty())
            arguments += " ";
        arguments += " " + jvm;
    }
    if (!classpath.isEmpty()) {
        if (!arguments.isEmpty())
            arguments += " ";
        arguments += "-cp " + Util::quoteArgument(classpath);
    }
    if (!arguments.isEmpty())
        arguments += " ";
    arguments += mainLine;
    if (!programArguments.isEmpty())
        arguments += " " + programArguments;
    // Listed with its quotes closed, as it stands in the command line, and not as the caller
    // passed it.
    if (!argsOverride.isEmpty())
        command->secrets.push_back(programArguments);

    command->program = program;
    command->arguments = arguments;
    command->workDir = workDir;
    return command;
}
