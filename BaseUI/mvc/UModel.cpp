/*
 * Keeps numbered listeners in an ordered map and calls those that want changes. An attribute
 * change sets the modified flag before the walk starts, so listeners already find the model
 * modified. Adding, removing and each step of the walk take the same lock, while the listeners run
 * outside it.
 */
#include "UModel.h"

U_IMPLEMENT_CLASS(UModel, UObjectMT)

namespace {

// Integer division drops the sequence and leaves the kind: 30005 gives 3, which has the bit of
// value 2; 10004 gives 1, which has not.
bool hearsChanges(int32_t id)
{
    return ((id / 10000) & 2) != 0;
}

} // namespace

UModel::UModel() = default;

UModel::~UModel() = default;

void UModel::onAttributeChanged(const UString& name)
{
    m_modified = true;
    notifyListeners(name);
}

void UModel::onPropertyEvent(const UString& name)
{
    onAttributeChanged(name);
}

void UModel::notifyDestroy()
{
    notifyListeners(UString("MODEL-DESTROY"));
    delete this;
}

bool UModel::isModified()
{
    return m_modified;
}

void UModel::setModified(bool modified)
{
    m_modified = modified;
}

void UModel::notifyListeners(const UString& key)
{
    // Each step finds the next id above the last one called, under the lock,
    // and calls it without the lock, unless it was removed in between.
    int32_t last = INT32_MIN;
    for (;;) {
        std::shared_ptr<Slot> slot;
        {
            std::lock_guard lock(m_modelLock);
            auto it = m_listeners.upper_bound(last);
            while (it != m_listeners.end() && !hearsChanges(it->first))
                ++it;
            if (it == m_listeners.end())
                return;
            last = it->first;
            // Sharing the slot keeps it alive if removeListener erases the entry once the lock is
            // released.
            slot = it->second;
        }
        if (slot->listener && !slot->removed.load())
            slot->listener(this, key);
    }
}

int32_t UModel::addListener(int32_t kind, Listener listener)
{
    std::lock_guard lock(m_modelLock);
    const int32_t id = kind * 10000 + m_sequence;
    ++m_sequence;
    auto slot = std::make_shared<Slot>();
    slot->listener = std::move(listener);
    m_listeners[id] = std::move(slot);
    return id;
}

void UModel::removeListener(int32_t id)
{
    std::lock_guard lock(m_modelLock);
    auto it = m_listeners.find(id);
    if (it == m_listeners.end())
        return;
    // A walk may still hold this slot after the erase, and only the flag tells it.
    it->second->removed = true;
    m_listeners.erase(it);
}
