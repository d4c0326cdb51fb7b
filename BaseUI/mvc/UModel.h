#pragma once

#include "UObject.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

// The observable key/value model of the toolkit's model-view-controller scheme.
// Its values are the attributes of a thread-safe object; every change marks the
// model modified and is announced to its listeners with the attribute's name
// ("*" when all were cleared, "MODEL-DESTROY" right before notifyDestroy
// deletes it). The app model derives from it.
//
// Listener ids are kind * 10000 + the model's running sequence (1 for the first
// listener, whatever its kind). Only kinds with the bit of value 2 set (2 and 3)
// are told of changes: controllers and controller views use 3, some views 2.
//
// Threads. Attributes may change on any thread, and listeners then run on that
// thread. The model lock guards the listener table; it is not held while a
// listener runs, so a listener may hop to the UI thread and wait there (the UI
// thread may itself be adding or removing a listener of this model meanwhile).
// A listener removed while a walk is under way is not called by it afterwards,
// whichever thread removed it. Removal does not wait for a call that another
// thread has already begun: a listener whose owner can die on another thread
// checks that it lives where it acts (controllers and controller views do so
// through the UI service's live-object registry, on the UI thread).
class UModel : public UObjectMT {
    U_DECLARE_CLASS(UModel)
public:
    // Called with the model and the announced key; the answer is not used.
    using Listener = std::function<bool(UModel*, const UString&)>;

    UModel();
    ~UModel() override;

    // Marks the model modified, then notifyListeners(name).
    void onAttributeChanged(const UString& name) override;
    void onPropertyEvent(const UString& name) override;

    // Announces "MODEL-DESTROY", then deletes the model (made with new).
    virtual void notifyDestroy();
    virtual bool isModified();
    virtual void setModified(bool modified);
    // Calls every listener of kind 2 or 3 in ascending id order with the key. A
    // listener removed before its turn (by itself or by an earlier listener) is
    // not called; one added meanwhile with a higher id is.
    virtual void notifyListeners(const UString& key);

    // Stores the listener under kind * 10000 + sequence (replacing one with the
    // same id) and answers the id.
    int32_t addListener(int32_t kind, Listener listener);
    // An id that is not in the table changes nothing.
    void removeListener(int32_t id);

private:
    // One listener; shared with a walk that is about to call it, so that its
    // removal is seen even after the walk has let go of the model lock.
    struct Slot {
        Listener listener;
        std::atomic<bool> removed {false};
    };

    std::recursive_mutex m_modelLock;    // guards m_listeners and m_sequence
    std::map<int32_t, std::shared_ptr<Slot>> m_listeners;
    int32_t m_sequence = 1;
    std::atomic<bool> m_modified {false};
};
