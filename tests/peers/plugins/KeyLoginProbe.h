#pragma once

// What a test hands the key-login test plug-in as the caller data of "init", and
// what the plug-in records: how often its host asked whether the key is in and
// started a session.
struct KeyLoginProbe {
    int answer = 1;       // what "init" answers
    bool ready = true;    // what "isReady" answers
    int readyCalls = 0;
    int sessions = 0;
};
