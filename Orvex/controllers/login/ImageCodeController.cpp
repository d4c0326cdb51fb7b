#include "ImageCodeController.h"

#include "ServerInvoker.h"

ImageCodeController::ImageCodeController() = default;

ImageCodeController::~ImageCodeController() = default;

UString ImageCodeController::getImageCodeSource(UString& key)
{
    // Old systems fetched the image through the service (getXpImageCode); this
    // system is never one of them, so the address is handed to the image cache.
    return ServerInvoker::getInstance()->getCaptchaImageUrl(key);
}
