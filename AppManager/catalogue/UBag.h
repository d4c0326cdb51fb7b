#pragma once

#include "UString.h"
#include "UValue.h"

#include <functional>
#include <map>

// The event record of the catalogue's operations: an ordered map from key to value,
// keys compared byte for byte. Its shared keys are "eventID" (int), "stage" (int),
// "result" (bool), "errorCode" (int; -6 the app was already there, -10 a package could
// not be read) and "appid" (text); each operation adds its own.
class UBag {
public:
    // The value under the key, made null when absent, for map-style writing.
    UValue& operator[](const UString& key) { return m_values[key]; }
    // A copy of the value under the key, or of the default when absent.
    UValue get(const UString& key, const UValue& defaultValue = UValue::null()) const;
    bool contains(const UString& key) const { return m_values.count(key) != 0; }

    const std::map<UString, UValue>& entries() const { return m_values; }

private:
    std::map<UString, UValue> m_values;
};

// How a caller of an asynchronous catalogue operation hears its progress and result.
// Called on the worker that runs the operation; a caller that needs the UI thread
// posts there itself.
using AppEventCallback = std::function<void(UBag& record)>;
