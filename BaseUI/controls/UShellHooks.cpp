/*
 * Keeps two process-wide hooks, a controller pointer and a replaceable question function, through
 * which controls reach the shell. Events go out only after getMainController has checked that the
 * controller is alive. A question goes to the installed function if there is one, else to the
 * service's box; without a service it is dropped and its callback is not called.
 */
#include "UShellHooks.h"

#include "BaseUI.h"
#include "UController.h"
#include "UWnd.h"

namespace {

// Read and written on the UI thread only.
UController* g_mainController = nullptr;

// The function-local static is built on first use, so a box installed during another unit's static
// initialisation finds it constructed.
UShellHooks::QuestionBox& questionBox()
{
    static UShellHooks::QuestionBox installed;
    return installed;
}

} // namespace

void UShellHooks::setMainController(UController* controller)
{
    g_mainController = controller;
}

UController* UShellHooks::getMainController()
{
    // A controller that died without clearing itself is not reached.
    if (g_mainController && !BaseUI::isObjectAlive(g_mainController, BaseUI::KindController))
        g_mainController = nullptr;
    return g_mainController;
}

int UShellHooks::sendToMainController(const UString& name, const UString& text)
{
    UController* controller = getMainController();
    return controller ? controller->sendEvent(name, UValue(text)) : 0;
}

void UShellHooks::setQuestionBox(QuestionBox box)
{
    questionBox() = std::move(box);
}

void UShellHooks::showQuestionBox(const UString& textKey, AnswerCallback callback)
{
    if (questionBox()) {
        questionBox()(textKey, std::move(callback));
        return;
    }
    BaseUI* service = BaseUI::getInstance();
    if (!service)
        return;
    UWnd* wnd = BaseUI::findWnd(UWnd::getActiveWindowHandle());
    // Calling an empty std::function throws, so the callback is tested before the answer is passed
    // on.
    service->showBox(textKey, 3, [callback = std::move(callback)](int answer) {
        if (callback)
            callback(answer);
    }, wnd);
}
