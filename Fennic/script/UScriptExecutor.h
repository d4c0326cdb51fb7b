#pragma once

#include "UObject.h"
#include "UString.h"
#include "UValue.h"

#include <vector>

class UClass;

// Runs scripts. Every operation answers a UValue; failures are error values whose code is
// the engine's status and whose message is the engine's text.
class UScriptExecutor : public UObject {
public:
    // "lua" (any letter case) gives a Lua executor; the empty name an object of the default
    // executor class (a Lua executor while none is set); any other name nothing.
    static uptr<UScriptExecutor> create(const UString& language);

    // The class made for the empty language name; set by the application at start.
    static void setDefaultClass(UClass* executorClass);
    static UClass* defaultClass();

    virtual UValue loadFile(const UString& path) = 0;
    virtual UValue loadString(const UString& script) = 0;
    // Calls what the last load left (the compiled chunk) without arguments.
    virtual UValue run() = 0;
    // Calls the global function of that name with the arguments.
    virtual UValue call(const UString& function, const std::vector<UValue>& arguments) = 0;
};
