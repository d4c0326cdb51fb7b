#include "AppOrderStore.h"

#include "App.h"
#include "AppManager.h"
#include "TextCharset.h"
#include "ULocalization.h"

#include <algorithm>

namespace {

// The name's bytes as the name order compares them.
std::string nameKey(const UString& name)
{
    std::string bytes = toCharsetBytes(name, "GB18030");
    // A text iconv cannot take (none in practice) still orders by its own bytes.
    return bytes.empty() ? name.str() : bytes;
}

bool lessBytes(const std::string& a, const std::string& b)
{
    // std::string compares char_traits<char>, which compares as unsigned char.
    return a < b;
}

} // namespace

int categorySortRank(App* app)
{
    if (!app)
        return 5;
    const UString category = app->getCategory();
    if (category == "Plinth")
        return 0;
    if (category == "JAVA")
        return 1;
    if (category == "LIGHT")
        return 2;
    if (category == "GREEN")
        return 3;
    return 5;
}

bool compareOrderByName(const OrderInfoPtr& a, const OrderInfoPtr& b)
{
    if (!a || !b)
        return false;
    return lessBytes(nameKey(a->name), nameKey(b->name));
}

bool compareOrderByType(const OrderInfoPtr& a, const OrderInfoPtr& b)
{
    if (!a || !b)
        return false;
    return a->type < b->type;
}

bool compareOrderByPosition(const OrderInfoPtr& a, const OrderInfoPtr& b)
{
    if (!a || !b)
        return false;
    if (a->page != b->page)
        return a->page < b->page;
    if (a->line != b->line)
        return a->line < b->line;
    return a->x < b->x;
}

namespace {

// Sorts stably by the kind; the name order converts each name once.
void sortEntries(std::vector<OrderInfoPtr>& entries, int kind)
{
    if (kind == 0) {
        std::vector<std::pair<std::string, OrderInfoPtr>> keyed;
        keyed.reserve(entries.size());
        for (const OrderInfoPtr& entry : entries)
            keyed.emplace_back(entry ? nameKey(entry->name) : std::string(), entry);
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            if (!a.second || !b.second)
                return false;
            return lessBytes(a.first, b.first);
        });
        for (size_t i = 0; i < entries.size(); ++i)
            entries[i] = std::move(keyed[i].second);
    } else if (kind == 1) {
        std::stable_sort(entries.begin(), entries.end(), compareOrderByType);
    } else if (kind == 2) {
        std::stable_sort(entries.begin(), entries.end(), compareOrderByPosition);
    }
}

} // namespace

// --- AppGroupInfo ---

AppGroupInfo::AppGroupInfo(int32_t id, const UString& groupName, const OrderInfoPtr& first)
    : groupid(id)
    , name(groupName)
{
    apps.push_back(first);
}

AppGroupInfo::~AppGroupInfo()
{
    std::lock_guard hold(lock);
    apps.clear();
}

void AppGroupInfo::addApp(const OrderInfoPtr& entry)
{
    if (!entry)
        return;
    for (OrderInfoPtr& member : apps) {
        if (member && member->id == entry->id) {
            member = entry;
            return;
        }
    }
    apps.push_back(entry);
}

void AppGroupInfo::removeApp(const OrderInfoPtr& entry)
{
    if (!entry)
        return;
    std::lock_guard hold(lock);
    for (auto it = apps.begin(); it != apps.end(); ++it) {
        if (*it && (*it)->id == entry->id) {
            apps.erase(it);
            return;
        }
    }
}

void AppGroupInfo::sort(int kind)
{
    std::lock_guard hold(lock);
    sortEntries(apps, kind);
}

void AppGroupInfo::forEachApp(const std::function<bool(const OrderInfoPtr&)>& callback)
{
    std::lock_guard hold(lock);
    for (const OrderInfoPtr& member : apps) {
        if (!callback(member))
            return;
    }
}

// --- AppOrderStore ---

AppOrderStore* AppOrderStore::getInstance()
{
    static AppOrderStore* store = new AppOrderStore;
    return store;
}

void AppOrderStore::setOrder(const OrderInfoPtr& entry)
{
    if (!entry)
        return;
    const auto found = m_index.find(entry->id);
    if (found != m_index.end() && found->second < m_orders.size() && m_orders[found->second]
        && m_orders[found->second]->id == entry->id) {
        m_orders[found->second] = entry;
        return;
    }
    m_index[entry->id] = m_orders.size();
    m_orders.push_back(entry);
}

OrderInfoPtr AppOrderStore::getOrderAt(int index)
{
    if (index < 0 || index >= static_cast<int>(m_orders.size()))
        return OrderInfoPtr();
    return m_orders[static_cast<size_t>(index)];
}

int AppOrderStore::getOrderCount()
{
    std::lock_guard hold(lock);
    return static_cast<int>(m_orders.size());
}

void AppOrderStore::forEachOrder(const std::function<bool(const OrderInfoPtr&)>& callback)
{
    std::lock_guard hold(lock);
    for (size_t i = 0; i < m_orders.size(); ++i) {
        // A copy: the callback may replace the entry in its place.
        const OrderInfoPtr entry = m_orders[i];
        if (!callback(entry))
            return;
    }
}

void AppOrderStore::clearOrders()
{
    std::lock_guard hold(lock);
    m_orders.clear();
    m_index.clear();
}

void AppOrderStore::syncGroupPosition(const OrderInfoPtr& entry)
{
    if (!entry)
        return;
    for (const OrderInfoPtr& other : m_orders) {
        if (other && other->groupid == entry->groupid) {
            other->x = entry->x;
            other->line = entry->line;
            other->page = entry->page;
        }
    }
}

void AppOrderStore::refreshNames()
{
    std::lock_guard hold(lock);
    AppManager* manager = AppManager::getInstance();
    forEachOrder([&](const OrderInfoPtr& entry) {
        if (!entry)
            return true;
        if (entry->groupid < 1) {
            if (App* app = manager->findApp(entry->id, UString())) {
                entry->name = app->getLocalizedName();
                entry->type = categorySortRank(app);
            }
        } else {
            if (AppGroupInfoPtr group = getGroup(entry->groupid))
                entry->name = group->name;
            entry->type = 4;
        }
        return true;
    });
}

bool AppOrderStore::addMissingApp(App* app)
{
    if (!app || app->getInternal())
        return true;
    const UString id = app->getId();
    std::lock_guard hold(lock);
    const auto found = m_index.find(id);
    if (found != m_index.end() && found->second < m_orders.size() && m_orders[found->second]
        && m_orders[found->second]->id == id)
        return true;
    auto entry = std::make_shared<OrderInfo>();
    entry->id = id;
    entry->name = app->getLocalizedName();
    entry->type = categorySortRank(app);
    m_index[id] = m_orders.size();
    m_orders.push_back(std::move(entry));
    return true;
}

AppGroupInfoPtr AppOrderStore::getGroup(int32_t groupid)
{
    if (groupid < 0)
        return AppGroupInfoPtr();
    const auto found = m_groups.find(groupid);
    return found == m_groups.end() ? AppGroupInfoPtr() : found->second;
}

void AppOrderStore::addToGroup(const OrderInfoPtr& entry)
{
    if (!entry)
        return;
    if (AppGroupInfoPtr group = getGroup(entry->groupid)) {
        group->addApp(entry);
        return;
    }
    // "GROUP %d" has no text of its own: the key is the pattern.
    UString name = UString::format(ULocalization::tr(UString("GROUP %d")).c_str(), entry->groupid);
    if (App* app = AppManager::getInstance()->findApp(entry->id, UString()))
        name = app->getCategory();
    m_groups.emplace(entry->groupid, std::make_shared<AppGroupInfo>(entry->groupid, name, entry));
}

void AppOrderStore::forEachGroup(const std::function<bool(const AppGroupInfoPtr&)>& callback)
{
    std::lock_guard hold(lock);
    for (auto it = m_groups.lower_bound(0); it != m_groups.end(); ++it) {
        const AppGroupInfoPtr group = it->second;
        if (!callback(group))
            return;
    }
}

void AppOrderStore::removeGroup(int32_t groupid)
{
    std::lock_guard hold(lock);
    m_groups.erase(groupid);
}

void AppOrderStore::clearGroups()
{
    std::lock_guard hold(lock);
    m_groups.clear();
}

void AppOrderStore::sortOrders(int kind)
{
    std::lock_guard hold(lock);
    if (kind == 0 || kind == 1)
        refreshNames();
    m_sortType = kind;
    // A reload sorts by the user's own placing every time: mostly in order
    // already, and then the index stays as it is.
    if (kind == 2 && std::is_sorted(m_orders.begin(), m_orders.end(), compareOrderByPosition))
        return;
    sortEntries(m_orders, kind);
    m_index.clear();
    for (size_t i = 0; i < m_orders.size(); ++i) {
        if (m_orders[i])
            m_index[m_orders[i]->id] = i;
    }
}

bool AppOrderStore::loadOrders()
{
    return false;
}

bool AppOrderStore::loadGroups()
{
    return false;
}

bool AppOrderStore::saveOrders()
{
    return false;
}

bool AppOrderStore::saveGroups()
{
    return false;
}
