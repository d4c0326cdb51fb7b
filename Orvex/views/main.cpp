// The program's entry: the message store is installed, the app catalogue is
// made and released by the application object at its fixed points, then the
// application runs.
#include "AppManager.h"
#include "OrvexApplication.h"
#include "UMessageDAO.h"

int main()
{
    UMessageDAO::installFactory();
    UApplication::setCatalogueHook(UApplication::CatalogueHook {
        [] { AppManager::getInstance(); },
        [] { AppManager::release(); },
    });
    return UApplication::run(std::make_unique<OrvexApplication>());
}
