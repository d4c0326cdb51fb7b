#pragma once

#include "BaseUI.h"

#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

// Callbacks that run on the UI thread, whatever thread calls them. Controllers
// and windows wrap with these the callbacks they hand to background work (app
// events, service calls).
//
// The wrapper holds a copy of f. When called, it copies its argument (a record
// is copied whole, so the caller may drop or change its own at once) and runs
// f with the copy on the UI thread: with async set the caller goes on at once
// and f runs later; with async clear the caller waits until f has run (or f
// runs at once when the caller is the UI thread). Where the UI thread cannot
// be reached (no main window, the UI service gone) the call is dropped.
//
// A waiting call (async clear) must not be made while holding a lock that the
// UI thread may take. A wrapped f that captured an object which can die checks
// BaseUI::isObjectAlive first.
//
// The argument is bool, int or an app-event record (const or not); a non-const
// reference parameter receives the copy, so its changes stay on the UI side.
template <class Arg>
std::function<void(Arg)> makeUICallback(std::function<void(Arg)> f, bool async)
{
    return [f = std::move(f), async](Arg argument) {
        using Copy = std::remove_cvref_t<Arg>;
        BaseUI::post([f, copy = Copy(argument)]() mutable { f(copy); }, !async);
    };
}

// The member of the family for a result code and a text (service results
// that carry an answer text): with post set the call is always queued, also
// on the UI thread, so f never runs inside its caller.
inline std::function<void(int, const UString&)> makeUiThreadCallback(std::function<void(int, const UString&)> f,
                                                                      bool post)
{
    return [f = std::move(f), post](int code, const UString& text) {
        BaseUI::post([f, code, copy = UString(text)] { f(code, copy); }, !post);
    };
}

inline std::function<void()> wrapForUiThread(std::function<void()> f, bool async)
{
    return [f = std::move(f), async]() { BaseUI::post(f, !async); };
}

// A callback that calls f with its arguments only while the object is
// registered in the live-object registry with that kind, for a callback that
// captured a raw pointer to a controller, view or app. The test is made when
// the callback is called; on the UI thread, where those objects die, its
// answer holds while f runs. The wrapper converts to any std::function whose
// arguments f takes: an argument passed by value that f would have taken over
// (an owning pointer) is freed when f is not called.
template <class F>
auto ifAlive(const void* object, uint16_t kind, F f)
{
    return [object, kind, f = std::move(f)](auto&&... arguments) {
        if (BaseUI::isObjectAlive(object, kind))
            f(std::forward<decltype(arguments)>(arguments)...);
    };
}
