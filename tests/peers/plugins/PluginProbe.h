#pragma once

#include "UString.h"

#include <map>
#include <vector>

// What a test hands the test plug-in as the caller data of "init", and what the
// plug-in writes back: the arguments it got, and the answers of its host's twelve
// services, called in their order.
struct PluginProbe {
    int answer = 1;     // what "init" answers
    int calls = 0;      // how often "init" ran

    UString basePath;
    const void* context = nullptr;
    const void* ui = nullptr;
    const void* host = nullptr;

    bool pushed = true;
    bool restored = true;
    bool busy = true;
    int parsed = 0;
    UString parsedMessage;
    UString errorText;
    UString captchaUrl;
    UString captchaStamp;
    // The codes of the callbacks that were called back during "init", in call order.
    std::vector<int> callbackCodes;
};
