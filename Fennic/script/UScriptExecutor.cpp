/*
 * Builds the script executor for a language name; setDefaultClass and create share one atomic
 * class pointer that decides what the empty name yields.
 */
#include "UScriptExecutor.h"

#include "LuaExecutor.h"
#include "UClass.h"

#include <atomic>

namespace {
std::atomic<UClass*> g_defaultClass{nullptr};
}

void UScriptExecutor::setDefaultClass(UClass* executorClass)
{
    g_defaultClass = executorClass;
}

UClass* UScriptExecutor::defaultClass()
{
    return g_defaultClass;
}

uptr<UScriptExecutor> UScriptExecutor::create(const UString& language)
{
    const UString name = language.toLower();
    if (name == "lua")
        return uptr<UScriptExecutor>(new LuaExecutor());
    if (name.length() != 0)
        return nullptr;
    // Read once, so the null check and the use below see the same class even if another thread
    // sets it meanwhile.
    UClass* executorClass = g_defaultClass;
    if (!executorClass)
        return uptr<UScriptExecutor>(new LuaExecutor());
    UClass::Factory factory = executorClass->getFactory();
    uptr<UObject> made(factory ? factory() : nullptr);
    auto* executor = dynamic_cast<UScriptExecutor*>(made.get());
    if (!executor)
        return nullptr;
    // Ownership passes to the answer; without the release two pointers would own one object.
    made.release();
    return uptr<UScriptExecutor>(executor);
}
