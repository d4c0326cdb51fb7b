/*
 * Supplies UApplication with the program's name, data folder and resource archive, and runs the
 * main window. launch fetches the window's pictures from UImageManager, opens the window and stays
 * in the message loop; the code the loop ends with becomes the result.
 */
#include "OrvexApplication.h"

#include "AppContext.h"
#include "BaseUI.h"
#include "Log.h"
#include "MPTool.h"
#include "QuitOnSignal.h"
#include "UImageManager.h"
#include "UResourceStore.h"
#include "UWnd.h"

namespace {

// The program's embedded resource archive.
constexpr int resourceArchive = 129;

constexpr int mainWidth = 1000;
constexpr int mainHeight = 680;

} // namespace

OrvexApplication::OrvexApplication(void* moduleHandle)
    : UApplication(moduleHandle)
{
}

OrvexApplication::~OrvexApplication() = default;

UString OrvexApplication::getWorkPath()
{
    return AppContext::getDefaultDataPath();
}

UString OrvexApplication::getAppName()
{
    return UString("Orvex");
}

uptr<UResourceStore> OrvexApplication::createResourceStore()
{
    return MPTool::instance()->openResourcePackage(UValue(int32_t(resourceArchive)));
}

int OrvexApplication::launch()
{
    UImageManager* images = UImageManager::instance();
    UWnd window {UString(MainTitle)};
    // Its own look: a caption background behind a white title.
    window.setStyleName(UString("orvex"));
    window.setCaptionImage(images->getImage(UString("caption_orvex")));
    const uint32_t style = WS_CAPTION | WS_BORDER | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    // A failed create ends launch here with 1, before the signal handling and the message loop
    // begin.
    if (!window.create(style, 0, nullptr, images->getImage(UString("orvex")))) {
        ULOG_ERROR("The main window could not be opened");
        return 1;
    }
    // The style holds no WS_VISIBLE, so the window gets its size and place before showWindow first
    // makes it visible.
    window.moveWindow(URect(0, 0, mainWidth, mainHeight));
    window.centerWindow();
    window.showWindow(SW_SHOW);
    quitOnTerminationSignals();
    const int code = BaseUI::getInstance()->runMessageLoop();
    window.destroyWindow();
    return code;
}
