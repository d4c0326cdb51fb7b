#include "SysSettingController.h"

SysSettingController::SysSettingController() = default;

SysSettingController::~SysSettingController() = default;

void SysSettingController::loadSettings()
{
}
