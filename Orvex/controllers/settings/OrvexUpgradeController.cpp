#include "OrvexUpgradeController.h"

OrvexUpgradeController::OrvexUpgradeController() = default;

OrvexUpgradeController::~OrvexUpgradeController() = default;
