// The web kind: its launch arguments in the descriptor, the launch command of a page,
// single sign-on, the browser choice and the browser cache.
#include "LightApp.h"

#include "AppContext.h"
#include "AppManager.h"
#include "Log.h"
#include "MPTool.h"
#include "ServerInvoker.h"
#include "UXmlNode.h"
#include "Util.h"

#include <algorithm>

U_IMPLEMENT_CLASS_WITH(LightApp, App, &LightApp::create)

namespace {

// The desktop's opener: the default browser for a web address.
const char kDefaultOpener[] = "xdg-open";

void setAttributeText(UXmlNode* node, const char* name, const UString& value)
{
    node->setAttribute(UString(name), UValue(value));
}

// A copy of the entry's arguments; an entry without any reads as an empty record.
LightArgsInfo argumentsOf(ArgsInfo* record)
{
    if (auto* light = dynamic_cast<LightArgsInfo*>(record))
        return *light;
    LightArgsInfo empty;
    if (record)
        empty.commandLine = record->commandLine;
    return empty;
}

// The query text added to an address: "?" when it has none yet, else "&".
UString withQuery(const UString& url, const UString& query)
{
    if (url.indexOf('?') < 0)
        return url + "?" + query;
    if (query.startsWith("&"))
        return url + query;
    return url + "&" + query;
}

} // namespace

UObject* LightApp::create()
{
    return new LightApp;
}

UString LightApp::getCategory()
{
    return UString("LIGHT");
}

UString LightApp::getIconName()
{
    return UString("icon_light");
}

ArgsInfo* LightApp::getArgsInfo(int startFlags, bool create)
{
    ExecuteInfo* entry = getExecuteInfo(startFlags);
    if (!entry)
        return nullptr;
    if (entry->args || !create)
        return entry->args.get();
    entry->args = std::make_unique<LightArgsInfo>();
    return entry->args.get();
}

uptr<ArgsInfo> LightApp::readArgs(UXmlNode* execute, int profileIndex, int execIndex, bool installedCopy)
{
    auto record = std::make_unique<LightArgsInfo>();
    if (uptr<ArgsInfo> base = App::readArgs(execute, profileIndex, execIndex, installedCopy))
        record->commandLine = base->commandLine;
    // A page in the Flash edition only when the descriptor does not say otherwise.
    record->readBrowser(execute, !execute->hasAttribute(UString("useFlash")) && isPortalSite());
    if (record->commandLine.isEmpty() && record->browser.isEmpty())
        return nullptr;
    return record;
}

bool LightApp::isPortalSite()
{
    const UString codebase = getCodebase();
    if (codebase.isEmpty())
        return false;
    bool portal = false;
    if (codebase.indexOf(UString("portal")) < 0) {
        ULOG_DEBUG("almost not portal !!! ");
    } else {
        ULOG_DEBUG("mybe is portal !!! need check!");
        // Only a web page is asked: a descriptor never makes the program read a local file.
        const UString page = Util::isWebAddress(codebase) ? Util::readFile(codebase) : UString();
        if (!page.isEmpty()) {
            std::vector<TagAttributes> links;
            Util::parseTags(page, UString("link"), links);
            portal = Util::findTagAttribute(links, UString("rel=shortcut icon"), UString("href")) == "/portal/tamsel.ico";
            if (!portal)
                ULOG_DEBUG("portal content is :  %s", (page.length() > 2047 ? page.substring(0, 2048) : page).c_str());
        }
    }
    ULOG_DEBUG(portal ? "check complete,  it's portal !!! " : "check complete,  it's not portal !!! ");
    return portal;
}

UXmlNode* LightApp::writeArgs(ExecuteInfo* entry, UXmlNode* profile)
{
    UXmlNode* element = App::writeArgs(entry, profile);
    auto* args = entry ? dynamic_cast<LightArgsInfo*>(entry->args.get()) : nullptr;
    if (!element || !args)
        return element;
    setAttributeText(element, "browser", args->browser);
    setAttributeText(element, "options", args->options);
    setAttributeText(element, "version", args->version);
    setAttributeText(element, "compatibleMode", args->compatibleMode);
    setAttributeText(element, "trustedSite", args->trustedSite);
    setAttributeText(element, "supports", args->supports);
    setAttributeText(element, "useFlash", UString(args->useFlash ? "true" : "false"));
    return element;
}

void LightApp::copyProperties(UObject* other)
{
    App::copyProperties(other);
    auto* source = dynamic_cast<LightApp*>(other);
    if (!source || source == this)
        return;
    auto* from = dynamic_cast<LightArgsInfo*>(source->getArgsInfo(0, false));
    if (!from)
        return;
    auto* to = dynamic_cast<LightArgsInfo*>(getArgsInfo(0, true));
    if (!to)
        return;
    to->commandLine = from->commandLine;
    to->browser = from->browser;
    to->options = from->options;
    to->compatibleMode = from->compatibleMode;
    to->trustedSite = from->trustedSite;
    to->useFlash = from->useFlash;
}

namespace {

// The user's values in an address, percent-encoded so that none can end its
// parameter or the address. The mobile number stays out unless the host may have it.
UString fillUserPlaceholders(const UString& text, bool identityAllowed)
{
    if (text.indexOf(UString("{userId}")) < 0 && text.indexOf(UString("{mobile}")) < 0)
        return text;
    ServerInvoker* invoker = ServerInvoker::getInstance();
    const UString mobile = identityAllowed ? Util::urlEncode(invoker->getUserMobile()) : UString();
    return text.replace("{userId}", Util::urlEncode(invoker->getUserId())).replace("{mobile}", mobile);
}

} // namespace

UString LightApp::fillPageParameters(const UString& url, const UString& commandLine, bool identityAllowed,
                                     std::vector<UString>& secrets)
{
    ULOG_DEBUG("Light app url is %s, commandLine is %s", Util::addressForLog(url).c_str(), commandLine.c_str());
    UString line = fillUserPlaceholders(commandLine, identityAllowed);
    // Parts "name={address}" take the text that the address answers now.
    for (const UString& piece : line.split('&')) {
        const std::string& part = piece.str();
        const size_t equals = part.find('=');
        if (equals == std::string::npos || part.find('{') == std::string::npos || part.find('}') == std::string::npos)
            continue;
        const UString value(part.substr(equals + 1));
        std::string target = value.str();
        target.erase(std::remove_if(target.begin(), target.end(), [](char c) { return c == '{' || c == '}'; }),
                     target.end());
        ULOG_DEBUG("Light app url is %s, commandLine originParam is %s", Util::addressForLog(url).c_str(), value.c_str());
        if (!Util::isUrl(UString(target)))
            continue;
        // Only web addresses are fetched; what they answer is a parameter value and
        // nothing more.
        const UString fetched = Util::isWebAddress(UString(target)) ? ServerInvoker::fetchText(UString(target))
                                                                      : UString();
        ULOG_DEBUG("Light app url is %s, commandLine realparam is %d bytes", Util::addressForLog(url).c_str(),
                   fetched.byteLength());
        const UString encoded = Util::urlEncode(fetched);
        secrets.push_back(encoded);
        line = line.replace(value, encoded);
    }
    return line;
}

uptr<LaunchCommand> LightApp::buildLaunchCommand(int startFlags, const UString& argsOverride,
                                                 const UString& extraArgs, int embedMode)
{
    const LightArgsInfo args = argumentsOf(getArgsInfo(startFlags, false));
    const UString commandLine = args.commandLine;
    uptr<LaunchCommand> command = App::buildLaunchCommand(startFlags, UString(), UString(), embedMode);
    if (!command)
        return nullptr;

    UString url = command->program;
    if (!argsOverride.isEmpty()) {
        url = withQuery(url, argsOverride);
        command->secrets.push_back(argsOverride);
    }
    ServerInvoker* invoker = ServerInvoker::getInstance();
    const bool identityAllowed = (url + commandLine).indexOf(UString("{mobile}")) >= 0 && invoker->isLoggedIn()
        && invoker->mayReceiveIdentity(url);
    if (identityAllowed)
        command->secrets.push_back(Util::urlEncode(invoker->getUserMobile()));
    url = fillUserPlaceholders(url, identityAllowed);
    if (!commandLine.isEmpty()) {
        // The page parameters go into the address, never to the program.
        if (!command->arguments.isEmpty())
            command->arguments = command->arguments.replace(commandLine, UString());
        const UString parameters = fillPageParameters(url, commandLine, identityAllowed, command->secrets);
        url = parameters.startsWith("?") ? url + parameters : url + "?" + parameters;
    }
    const UString page = url;
    url = getSsoUrl(url);
    if (url != page) {
        // The sign-on token ends the sign-on address.
        const int token = url.indexOf(UString("&token="));
        if (token >= 0)
            command->secrets.push_back(url.substring(token + 7));
    }

    // A browser is given nothing but a web address, as one argument.
    UString address;
    if (!Util::toCommandLineAddress(url, address)) {
        ULOG_ERROR("Light app %s not started: its page %s is not an http or https address", getId().c_str(),
                   Util::addressForLog(url).c_str());
        return nullptr;
    }
    command->program = address;

    bool handOver = true;
    if (embedMode == -1)
        handOver = getOpenMode() == "disembed";
    else if (embedMode == 1)
        handOver = false;
    const bool takesOptions = choosePageProgram(*command, args, address, extraArgs, handOver);
    const UString options = takesOptions ? browserOptions(args.options, command->workDir) : UString();
    if (!options.isEmpty())
        command->arguments = options + " " + command->arguments;
    return command;
}

namespace {

// Options that make a Chromium browser start a program of their naming (a command
// before each of its processes, a launcher, a debugger): from a descriptor they would
// run whatever its server says.
bool startsAProgram(const std::string& option)
{
    const std::string lower = UString(option.substr(0, option.find('='))).toLower().str();
    for (const char* part : {"cmd-prefix", "launcher", "subprocess-path", "gdb"})
        if (lower.find(part) != std::string::npos)
            return true;
    return false;
}

} // namespace

UString LightApp::browserOptions(const UString& options, const UString& workDir)
{
    // The descriptor's options come from the app's server: only options reach the
    // browser, each one argument, and never a second address or a quote that would
    // take the page's address into an option.
    std::vector<UString> kept;
    for (const UString& option : Util::splitCommandLine(options, false)) {
        const std::string& text = option.str();
        const bool isOption = text.size() > 1 && text[0] == '-' && text != "--" && !startsAProgram(text)
            && std::none_of(text.begin(), text.end(), [](char c) {
                   return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
               });
        if (!isOption) {
            ULOG_WARN("Light app browser option dropped: \"%s\" is no option it may have",
                      Util::textForLog(option, 80).c_str());
            continue;
        }
        kept.push_back(option.replace("--user-data-dir=.", "--user-data-dir=" + workDir));
    }
    return Util::joinCommandLine(kept);
}

bool LightApp::choosePageProgram(LaunchCommand& command, const LightArgsInfo& args, const UString& url,
                                 const UString& extraArgs, bool handOver)
{
    return handOver ? chooseHandOverProgram(command, args, url) : chooseEmbeddedProgram(command, args, url, extraArgs);
}

bool LightApp::chooseEmbeddedProgram(LaunchCommand& command, const LightArgsInfo& args, const UString& url,
                                     const UString& extraArgs)
{
    MPTool* tool = MPTool::instance();
    UString program = url;
    UString arguments;
    // The edition of the browser program: IE for "ie", else Flash when asked, else normal.
    tool->getBrowserCommand(url, args.browser, program, arguments, true, args.useFlash);
    if (tool->canStartProgram(program)) {
        command.program = program;
        command.arguments = url + " " + extraArgs;
        command.viewer = LaunchCommand::PageViewer::BrowserProgram;
        return true;
    }
    // The browser program is not installed: the page opens in an installed browser,
    // which knows nothing of the program's page windows.
    UString kind;
    if (tool->findInstalledBrowser(program, kind)) {
        ULOG_DEBUG("the page opens in %s: the browser program is not installed", program.c_str());
        command.program = program;
        command.arguments = url;
        command.viewer = LaunchCommand::PageViewer::Browser;
        // The options are written for the browser program, a Chromium browser.
        return kind == "chrome";
    }
    ULOG_DEBUG("the page opens in the default browser: no browser is installed");
    command.program = kDefaultOpener;
    command.arguments = url;
    command.viewer = LaunchCommand::PageViewer::Opener;
    return false;
}

bool LightApp::chooseHandOverProgram(LaunchCommand& command, const LightArgsInfo& args, const UString& url)
{
    MPTool* tool = MPTool::instance();
    UString program = url;
    UString arguments = command.arguments;
    tool->getBrowserCommand(url, args.browser, program, arguments, false, args.useFlash);
    if (program != url && !program.isEmpty() && tool->canStartProgram(program)) {
        command.program = program;
        command.arguments = arguments;
        command.viewer = LaunchCommand::PageViewer::Browser;
        return true;
    }
    // No such browser here: the address goes to the desktop's default browser, and
    // never runs as a program itself.
    command.program = kDefaultOpener;
    command.arguments = url;
    command.viewer = LaunchCommand::PageViewer::Opener;
    return false;
}

UString LightApp::getSsoUrl(const UString& address)
{
    ServerInvoker* invoker = ServerInvoker::getInstance();
    if (!getKvorand()) {
        if (invoker->isLoggedIn()) {
            if (!invoker->isKvoUrl(getCodebase()) && !getSso())
                return address;
        } else if (!getSso()) {
            return address;
        }
    }
    if (!invoker->isLoggedIn())
        return address;
    // The token goes only to the identity server the service named at login.
    const UString signOn = invoker->getCasLoginUrl(address);
    return signOn.isEmpty() ? address : signOn;
}

void LightApp::applyBrowser()
{
    const UString name = getAttribute(UString("browser"), UValue()).toString();
    const auto isChrome = [](const uptr<ResourceEntry>& entry) { return entry->kind == "chrome"; };
    if (name == "chrome") {
        if (std::none_of(resources.begin(), resources.end(), isChrome)) {
            auto entry = std::make_unique<ResourceEntry>();
            entry->kind = "chrome";
            entry->sharable = true;
            entry->optional = true;
            UString version, href;
            if (AppManager::getChromeRuntimeInfo(version, href)) {
                entry->version = version;
                entry->href = href;
            }
            resources.push_back(std::move(entry));
        }
    } else {
        const auto found = std::find_if(resources.begin(), resources.end(), isChrome);
        if (found != resources.end())
            resources.erase(found);
    }
    ProfileInfo* profile = getProfile();
    if (!profile)
        return;
    for (const uptr<ExecuteInfo>& entry : profile->executes) {
        if (entry->kind != "url")
            continue;
        if (auto* args = dynamic_cast<LightArgsInfo*>(entry->args.get()))
            args->browser = name;
        return;
    }
}

bool LightApp::clearCache()
{
    const LightArgsInfo args = argumentsOf(getArgsInfo(0, false));
    uptr<LaunchCommand> command = buildLaunchCommand(0, UString(), UString(), -1);
    if (!command)
        return false;
    // Internet Explorer keeps no cache on this system.
    if (args.browser == "ie")
        return true;
    if (args.useFlash)
        return Util::removeDirectory(command->workDir + "/cef_cache", true);
    // Without an id the folder would be the one of every app.
    const UString id = getId();
    if (id.isEmpty())
        return false;
    return Util::removeDirectory(AppContext::getInstance(true)->getWorkPath() + "/temp/cef_cache/" + id, true);
}

bool LightApp::usesFlashBrowser(bool ignoreBrowser)
{
    if (getOpenMode() != "embed")
        return false;
    auto* args = dynamic_cast<LightArgsInfo*>(getArgsInfo(0, false));
    if (!args)
        return false;
    if (ignoreBrowser)
        return args->useFlash;
    return args->browser == "ie" ? false : args->useFlash;
}
