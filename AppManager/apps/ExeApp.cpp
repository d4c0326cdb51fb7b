#include "ExeApp.h"

U_IMPLEMENT_CLASS_WITH(ExeApp, App, &ExeApp::create)

UObject* ExeApp::create()
{
    return new ExeApp;
}

UString ExeApp::getCategory()
{
    return UString("GREEN");
}

UString ExeApp::getEmbedMode()
{
    return UString("disembed");
}
