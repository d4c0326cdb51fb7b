#include "UApplication.h"

#include "AppContext.h"
#include "BaseUI.h"
#include "Log.h"
#include "LoggerManager.h"
#include "ULocalization.h"
#include "UResourceStore.h"

#include <mutex>

namespace {

std::mutex g_hookLock;    // guards g_hook
UApplication::CatalogueHook g_hook;

UApplication::CatalogueHook catalogueHook()
{
    std::lock_guard lock(g_hookLock);
    return g_hook;
}

} // namespace

void UApplication::setCatalogueHook(CatalogueHook hook)
{
    std::lock_guard lock(g_hookLock);
    g_hook = std::move(hook);
}

int UApplication::run(uptr<UApplication> application)
{
    int code = 1;
    if (application->canRun()) {
        application->init();
        code = application->launch();
        application->exit();
    }
    application.reset();
    return code;
}

UApplication::UApplication(void* moduleHandle)
    : m_moduleHandle(moduleHandle)
{
}

UApplication::~UApplication() = default;

bool UApplication::canRun()
{
    return true;
}

void UApplication::onExit()
{
}

UString UApplication::getWorkPath()
{
    return UString();
}

UString UApplication::getAppName()
{
    return UString();
}

bool UApplication::init()
{
    const UString appName = getAppName();
    const UString workPath = getWorkPath();
    AppContext* context = AppContext::getInstance(false);
    if (!context)
        context = new AppContext(workPath, appName);    // owned by its global pointer until exit

    // The language is read first: the old localization reads through the
    // store that is about to go.
    const UString language = context->getLocalization() ? context->getLocalization()->getLanguage() : UString();
    context->setResourceStore(createResourceStore());

    // A new localization over the new store, in the language of the old one.
    auto localization = language.isEmpty() ? std::make_unique<ULocalization>(context->getResourceStore())
                                           : std::make_unique<ULocalization>(context->getResourceStore(), language);
    context->setLocalization(std::move(localization));

    context->getWorkPath();

    if (const CatalogueHook hook = catalogueHook(); hook.create)
        hook.create();

    // The first use of the UI service: this thread becomes the UI thread.
    BaseUI* service = BaseUI::getInstance();
    return service ? service->init() : false;
}

void UApplication::exit()
{
    // Nothing dispatches for the UI thread any more (its loop has ended): a
    // pool task that waits for it is released rather than waited for below.
    BaseUI::closeQueue();
    if (AppContext* context = AppContext::getInstance(false)) {
        // Queued tasks still run; timed tasks not yet due are dropped. The stopped
        // pool stays in place, so that what those tasks post is refused.
        context->stopThreadPool();
    }

    BaseUI::destroyInstance();

    if (const CatalogueHook hook = catalogueHook(); hook.release)
        hook.release();

    onExit();

    ULOG_DEBUG("Orvex closed!");

    if (AppContext* context = AppContext::getInstance(false))
        delete context;    // stops the console capture; clears the global pointer

    // Not deleted: a thread that still runs may log at any moment.
    LoggerManager::finishForExit();
}
