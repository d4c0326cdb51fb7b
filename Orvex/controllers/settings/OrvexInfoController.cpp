#include "OrvexInfoController.h"

OrvexInfoController::OrvexInfoController() = default;

OrvexInfoController::~OrvexInfoController() = default;
