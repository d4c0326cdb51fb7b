// The program's entry: the at-exit manager lives for the whole run; the message
// store is installed; the app catalogue is made and released by the application
// object at its fixed points, then the application runs and its answer is the
// exit code.
#include "AppManager.h"
#include "base/AtExitManager.h"
#include "OrvexApplication.h"
#include "UMessageDAO.h"

int main(int argc, char** argv)
{
    base::AtExitManager atExit;
    UMessageDAO::installFactory();
    UApplication::setCatalogueHook(UApplication::CatalogueHook {
        [] { AppManager::getInstance(); },
        [] { AppManager::release(); },
    });
    return UApplication::run(std::make_unique<OrvexApplication>(argc, argv));
}
