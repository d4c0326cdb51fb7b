#include "MainTabManager.h"

MainTabManager* MainTabManager::getInstance()
{
    return dynamic_cast<MainTabManager*>(TabUIManager::getInstance());
}
