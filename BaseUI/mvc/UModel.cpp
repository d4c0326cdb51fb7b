#include "UModel.h"

U_IMPLEMENT_CLASS(UModel, UObjectMT)

namespace {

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
    // and calls a copy of its function without the lock.
    int32_t last = INT32_MIN;
    for (;;) {
        Listener listener;
        {
            std::lock_guard lock(m_modelLock);
            auto it = m_listeners.upper_bound(last);
            while (it != m_listeners.end() && !hearsChanges(it->first))
                ++it;
            if (it == m_listeners.end())
                return;
            last = it->first;
            listener = it->second;
        }
        if (listener)
            listener(this, key);
    }
}

int32_t UModel::addListener(int32_t kind, Listener listener)
{
    std::lock_guard lock(m_modelLock);
    const int32_t id = kind * 10000 + m_sequence;
    ++m_sequence;
    m_listeners[id] = std::move(listener);
    return id;
}

void UModel::removeListener(int32_t id)
{
    std::lock_guard lock(m_modelLock);
    m_listeners.erase(id);
}
