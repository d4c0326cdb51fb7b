#include "HelpController.h"

HelpController::HelpController() = default;

HelpController::~HelpController() = default;
