#include "AppOrderStore.h"

#include "App.h"
#include "AppContext.h"
#include "AppManager.h"
#include "FilePlatform.h"
#include "Log.h"
#include "TextCharset.h"
#include "ULocalization.h"
#include "UValue.h"
#include "UXmlDocument.h"
#include "UtilFile.h"

#include <algorithm>
#include <charconv>

namespace {

// The name's bytes as the name order compares them.
std::string nameKey(const UString& name)
{
    std::string bytes = toCharsetBytes(name, "GB18030");
    // A text iconv cannot take (none in practice) still orders by its own bytes.
    return bytes.empty() ? name.str() : bytes;
}

// A text that holds the value already is left as it is: no copy.
void assignText(UString& text, const UString& value)
{
    if (text != value)
        text = value;
}

bool lessBytes(const std::string& a, const std::string& b)
{
    // std::string compares char_traits<char>, which compares as unsigned char.
    return a < b;
}

} // namespace

int categorySortRank(App* app)
{
    return app ? categoryRankOf(app->getCategory()) : 5;
}

int categoryRankOf(const UString& category)
{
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
    // One lookup that also makes the index entry of a new id.
    const auto [found, added] = m_index.try_emplace(entry->id, m_orders.size());
    if (!added && found->second < m_orders.size() && m_orders[found->second]
        && m_orders[found->second]->id == entry->id) {
        m_orders[found->second] = entry;
        return;
    }
    found->second = m_orders.size();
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
    // Kept aside for the reload that follows: an entry that nobody else holds
    // and that the reload lists again at the same place is used again.
    m_spare.swap(m_orders);
    m_orders.clear();
    m_index.clear();
    m_fromFile.clear();
    // Until the next load says whose arrangement this is, the user signed in.
    m_filesUser = UString();
    m_filesUserSet = false;
}

OrderInfoPtr AppOrderStore::spareEntryFor(const UString& id)
{
    const size_t place = m_orders.size();
    if (place < m_spare.size() && m_spare[place] && m_spare[place].use_count() == 1 && m_spare[place]->id == id)
        return std::move(m_spare[place]);
    return std::make_shared<OrderInfo>();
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
    const std::shared_ptr<const AppDirectory> apps = AppManager::getInstance()->getDirectory();
    size_t hint = 0;
    forEachOrder([&](const OrderInfoPtr& entry) {
        if (!entry)
            return true;
        if (entry->groupid < 1) {
            if (const AppBrief* app = apps->find(entry->id, hint)) {
                entry->name = app->localizedName;
                entry->type = categoryRankOf(app->category);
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
    AppBrief brief;
    brief.app = app;
    brief.id = app->getId();
    brief.localizedName = app->getLocalizedName();
    brief.category = app->getCategory();
    size_t hint = 0;
    addMissingBrief(brief, hint);
    return true;
}

void AppOrderStore::addMissingBrief(const AppBrief& app, size_t& hint)
{
    if (app.internal)
        return;
    std::lock_guard hold(lock);
    // The list mostly follows the catalogue's order: the entry after the
    // last one found is looked at before the index.
    if (hint < m_orders.size() && m_orders[hint] && m_orders[hint]->id == app.id) {
        ++hint;
        return;
    }
    const auto found = m_index.find(app.id);
    if (found != m_index.end())
        hint = found->second + 1;
    if (found != m_index.end() && found->second < m_orders.size() && m_orders[found->second]
        && m_orders[found->second]->id == app.id)
        return;
    OrderInfoPtr entry = spareEntryFor(app.id);
    assignText(entry->id, app.id);
    assignText(entry->name, app.localizedName);
    entry->type = categoryRankOf(app.category);
    entry->groupid = 0;
    entry->x = 0;
    entry->line = 0;
    entry->page = 0;
    m_index[app.id] = m_orders.size();
    m_orders.push_back(std::move(entry));
}

void AppOrderStore::addMissingApps()
{
    AppManager* manager = AppManager::getInstance();
    const std::shared_ptr<const AppDirectory> apps = manager->getDirectory();
    const auto isUserApp = AppManager::userAppFilter(filesUser());
    std::lock_guard hold(lock);
    size_t hint = 0;
    for (const AppBrief& app : apps->apps) {
        if (isUserApp(app.id))
            addMissingBrief(app, hint);
    }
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

// --- Files ---

namespace {

const char* const orderFileName = "apporder.xml";
const char* const groupFileName = "appgroup.xml";
const char* const orderMarkers[] = {"<AppsOrder", "count=", "<id>", nullptr};
const char* const groupMarkers[] = {"<AppsGroup", "count=", "<groupid>", nullptr};
const char* const entryPrefix = "AppOrder_";
const char* const groupPrefix = "Group_";

bool isAnonymous(const UString& userKey)
{
    return userKey == "anonymous";
}

bool isBlank(const std::string& text)
{
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// n of a child named prefix + n, n written as the writer writes it (decimal,
// no sign, no leading zero) and below the limit; -1 for any other name.
int64_t indexInName(const std::string& name, const std::string& prefix, int64_t limit)
{
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return -1;
    const std::string digits = name.substr(prefix.size());
    if (digits.size() > 10 || (digits.size() > 1 && digits[0] == '0'))
        return -1;
    int64_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n < limit ? n : -1;
}

// The children prefix + 0, prefix + 1, ... below the count, the first of each
// name, in index order. Only the elements present are walked: a count far
// beyond them costs nothing.
std::vector<UXmlNode*> indexedChildren(UXmlNode* parent, const char* prefix, int64_t count)
{
    std::map<int64_t, UXmlNode*> found;
    if (count < 1)
        return {};
    if (uptr<std::vector<UXmlNode*>> children = parent->getChildren(UString("*"))) {
        const std::string wanted(prefix);
        for (UXmlNode* child : *children) {
            const int64_t n = indexInName(child->getName().str(), wanted, count);
            if (n >= 0)
                found.emplace(n, child);
        }
    }
    std::vector<UXmlNode*> ordered;
    ordered.reserve(found.size());
    for (const auto& [n, child] : found)
        ordered.push_back(child);
    return ordered;
}

UString fileIn(const UString& folder, const char* fileName)
{
    return folder + "/" + fileName;
}

// A number of the files as the writer writes it: decimal digits, a sign
// allowed, within 32 bits. Anything else (a colour name, "#", a fraction, a
// value out of range) gives the fallback; a missing value reads as 0.
int32_t decimalOr(const UString& value, int32_t fallback)
{
    std::string text = value.str();
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return 0;
    text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+')
        ++begin;
    int32_t number = 0;
    const auto [stop, error] = std::from_chars(begin, end, number, 10);
    return error == std::errc() && stop == end && begin != end ? number : fallback;
}

int32_t childInt(UXmlNode* element, const char* name, int32_t fallback = 0)
{
    return decimalOr(element->getChildText(UString(name)).toString(), fallback);
}

int32_t attributeInt(UXmlNode* element, const char* name)
{
    return decimalOr(element->getAttribute(UString(name)).toString(), 0);
}

// The seven values of an entry element as they stand in the file; a number
// that cannot be read takes the value a new entry has.
OrderInfo readRow(UXmlNode* element)
{
    const OrderInfo fresh;
    OrderInfo row;
    row.id = element->getChildText(UString("id")).toString();
    row.groupid = childInt(element, "groupid", fresh.groupid);
    row.name = element->getChildText(UString("name")).toString();
    row.type = childInt(element, "type", fresh.type);
    row.x = childInt(element, "x", fresh.x);
    row.line = childInt(element, "line", fresh.line);
    row.page = childInt(element, "page", fresh.page);
    return row;
}

void writeRow(UXmlNode* element, const OrderInfo& entry)
{
    element->setChildText(UString("id"), UValue(entry.id));
    element->setChildText(UString("groupid"), UValue(entry.groupid));
    element->setChildText(UString("name"), UValue(entry.name));
    element->setChildText(UString("type"), UValue(entry.type));
    element->setChildText(UString("x"), UValue(entry.x));
    element->setChildText(UString("line"), UValue(entry.line));
    element->setChildText(UString("page"), UValue(entry.page));
}

bool sameRow(const OrderInfo& a, const OrderInfo& b)
{
    return a.id == b.id && a.groupid == b.groupid && a.name == b.name && a.type == b.type && a.x == b.x &&
           a.line == b.line && a.page == b.page;
}

// The entry a row of the file gives, or null when it is dropped: not the
// user's app, or (anonymous) not installed. A signed-in user's entry keeps
// the name and rank of the file; the anonymous user's take the app's.
// The entry is fresh or one nobody else holds (see spareEntryFor).
OrderInfoPtr entryOfRow(const OrderInfo& row, bool anonymous, const std::function<bool(const UString&)>& isUserApp,
                        const AppDirectory& apps, size_t& hint,
                        const std::function<OrderInfoPtr(const UString&)>& newEntry)
{
    if (!isUserApp(row.id))
        return nullptr;
    const AppBrief* app = anonymous ? apps.find(row.id, hint) : nullptr;
    if (anonymous && !app)
        return nullptr;
    OrderInfoPtr entry = newEntry(row.id);
    assignText(entry->id, row.id);
    entry->groupid = row.groupid;
    assignText(entry->name, anonymous ? app->localizedName : row.name);
    entry->type = anonymous ? categoryRankOf(app->category) : row.type;
    entry->x = row.x;
    entry->line = row.line;
    entry->page = row.page;
    return entry;
}

} // namespace

UString AppOrderStore::userFolder(const UString& userKey)
{
    AppContext* context = AppContext::getInstance(true);
    return isAnonymous(userKey) ? context->getWorkPath() : context->getUserPath(userKey);
}

UString AppOrderStore::filesUser()
{
    std::lock_guard hold(lock);
    return m_filesUserSet ? m_filesUser : getUserFolderName();
}

bool AppOrderStore::setAside(const UString& path)
{
    m_images.erase(path);
    UString aside = path + ".broken";
    for (int n = 2; Util::getPathType(aside) != Util::PATH_NONE; ++n)
        aside = path + ".broken." + std::to_string(n);
    if (Util::moveFile(path, aside)) {
        ULOG_ERROR("%s does not parse; it is kept as %s", path.c_str(), aside.c_str());
        m_readFiles.insert(path);
        return true;
    }
    ULOG_ERROR("%s does not parse and cannot be kept aside; it is not written", path.c_str());
    m_readFiles.erase(path);
    return false;
}

bool AppOrderStore::mayReplace(const UString& folder, const UString& path)
{
    if (m_unreadable.count(fileIn(folder, orderFileName)) || m_unreadable.count(fileIn(folder, groupFileName)))
        return false;
    if (m_readFiles.count(path))
        return true;
    // What this run never read may hold what the user made.
    std::string ignored;
    return FilePlatform::readWhole(path.str(), ignored) == FilePlatform::ReadResult::Missing;
}

const AppOrderStore::FileImage* AppOrderStore::readImage(const char* fileName, const char* const* markers,
                                                         const UString& userKey)
{
    const UString folder = userFolder(userKey);
    const UString path = fileIn(folder, fileName);
    std::lock_guard hold(lock);
    std::string text;
    FilePlatform::ReadResult read = FilePlatform::readWhole(path.str(), text);
    if (read == FilePlatform::ReadResult::Missing) {
        // A user without the file starts from the work folder's; the
        // anonymous user's is that one.
        const UString seed = fileIn(AppContext::getInstance(true)->getWorkPath(), fileName);
        if (!isAnonymous(userKey) && Util::getPathType(seed) == Util::PATH_FILE) {
            Util::createDirectory(folder);
            Util::copyFile(seed, path);
            read = FilePlatform::readWhole(path.str(), text);
        }
    }
    if (read == FilePlatform::ReadResult::Missing) {
        m_readFiles.insert(path);
        return nullptr;
    }
    if (read == FilePlatform::ReadResult::Failed) {
        // Not read whole, so not known to be broken: it stays where it is,
        // and nothing replaces either file of the folder in this run.
        if (m_unreadable.insert(path).second)
            ULOG_ERROR("%s cannot be read; it is kept, and the arrangement is not saved in this run", path.c_str());
        m_images.erase(path);
        return nullptr;
    }
    m_readFiles.insert(path);
    if (isBlank(text))
        return nullptr;
    // The bytes last read or written here give the same values again.
    const auto known = m_images.find(path);
    if (known != m_images.end() && known->second.text == text)
        return known->second.marked ? &known->second : nullptr;
    m_images.erase(path);

    bool marked = true;
    for (const char* const* marker = markers; *marker; ++marker)
        marked = marked && text.find(*marker) != std::string::npos;
    uptr<UXmlDocument> document = UXmlDocument::create();
    if (!document->parse(UString(text))) {
        // The user's arrangement may be in there: kept, never overwritten.
        ULOG_ERROR("%s does not parse: %s", path.c_str(), document->getErrorText().c_str());
        setAside(path);
        return nullptr;
    }
    UXmlNode* root = document->getRoot(false);
    FileImage image;
    image.marked = marked && root;
    if (image.marked) {
        image.count = attributeInt(root, "count");
        image.sortType = attributeInt(root, "sort_type");
        if (fileName == orderFileName) {
            for (UXmlNode* element : indexedChildren(root, entryPrefix, image.count))
                image.rows.push_back(readRow(element));
        } else {
            for (UXmlNode* element : indexedChildren(root, groupPrefix, image.count)) {
                FileGroup group;
                group.members = attributeInt(element, "count");
                group.groupid = childInt(element, "groupid");
                group.name = element->getChildText(UString("name")).toString();
                group.sort = childInt(element, "sort");
                for (UXmlNode* member : indexedChildren(element, entryPrefix, group.members))
                    group.rows.push_back(readRow(member));
                image.groups.push_back(std::move(group));
            }
        }
    }
    image.text = std::move(text);
    const FileImage& kept = m_images[path] = std::move(image);
    return kept.marked ? &kept : nullptr;
}

bool AppOrderStore::loadOrders()
{
    const UString userKey = getUserFolderName();
    {
        std::lock_guard hold(lock);
        m_filesUser = userKey;
        m_filesUserSet = true;
        // The sort type of another user's file does not carry over.
        if (userKey != m_sortTypeUser) {
            m_sortType = 2;
            m_sortTypeUser = userKey;
        }
    }
    const FileImage* image = readImage(orderFileName, orderMarkers, userKey);
    {
        std::lock_guard hold(lock);
        // A file without entries leaves ordersLoaded as it was.
        if (!image || image->count < 1)
            return false;
        m_sortType = image->sortType;
    }
    const bool anonymous = isAnonymous(userKey);
    const auto isUserApp = AppManager::userAppFilter(userKey);
    const std::shared_ptr<const AppDirectory> apps = AppManager::getInstance()->getDirectory();
    const auto newEntry = [this](const UString& id) { return spareEntryFor(id); };
    m_index.reserve(image->rows.size());
    size_t hint = 0;
    for (const OrderInfo& row : image->rows) {
        if (OrderInfoPtr entry = entryOfRow(row, anonymous, isUserApp, *apps, hint, newEntry)) {
            m_fromFile.insert(entry->id);
            setOrder(entry);
        }
    }
    m_ordersLoaded = !m_orders.empty();
    return m_ordersLoaded;
}

bool AppOrderStore::loadGroups()
{
    const UString userKey = filesUser();
    const FileImage* image = readImage(groupFileName, groupMarkers, userKey);
    if (!image)
        return false;
    const bool anonymous = isAnonymous(userKey);
    const auto isUserApp = AppManager::userAppFilter(userKey);
    const std::shared_ptr<const AppDirectory> apps = AppManager::getInstance()->getDirectory();
    const auto freshEntry = [](const UString&) { return std::make_shared<OrderInfo>(); };
    for (const FileGroup& written : image->groups) {
        if (written.members < 1)
            continue;
        auto group = std::make_shared<AppGroupInfo>(written.groupid, written.name, OrderInfoPtr());
        group->apps.clear();
        group->sortValue = written.sort;
        for (const OrderInfo& row : written.rows) {
            size_t hint = 0;
            if (OrderInfoPtr entry = entryOfRow(row, anonymous, isUserApp, *apps, hint, freshEntry)) {
                // A member belongs to the group it is written in.
                entry->groupid = written.groupid;
                group->addApp(entry);
            }
        }
        // The first group of an id stays.
        m_groups.emplace(written.groupid, std::move(group));
    }
    return true;
}

void AppOrderStore::matchGroupsToOrders()
{
    std::lock_guard hold(lock);
    const auto entryOf = [this](const UString& id) -> OrderInfoPtr {
        const auto found = m_index.find(id);
        if (found == m_index.end() || found->second >= m_orders.size() || !m_orders[found->second]
            || m_orders[found->second]->id != id)
            return nullptr;
        return m_orders[found->second];
    };
    // The order file is written before the group file: where the two differ,
    // the order file's word is the later one. An app it did not list keeps
    // the group that the group file gives it.
    for (const auto& [groupid, group] : m_groups) {
        if (!group || groupid < 1)
            continue;
        std::vector<OrderInfoPtr> leaving;
        group->forEachApp([&](const OrderInfoPtr& member) {
            const OrderInfoPtr entry = member ? entryOf(member->id) : nullptr;
            if (!entry)
                return true;
            if (!m_fromFile.count(entry->id) && entry->groupid < 1) {
                entry->groupid = groupid;
                entry->type = 4;
            } else if (entry->groupid != groupid) {
                leaving.push_back(member);
            }
            return true;
        });
        for (const OrderInfoPtr& member : leaving)
            group->removeApp(member);
    }
    // Every grouped entry is a member of its group, and all stand where the
    // group's first entry stands.
    std::map<int32_t, OrderInfoPtr> places;
    for (const OrderInfoPtr& entry : m_orders) {
        if (!entry || entry->groupid < 1)
            continue;
        AppGroupInfoPtr group = getGroup(entry->groupid);
        if (!group) {
            addToGroup(entry);
        } else {
            bool member = false;
            group->forEachApp([&](const OrderInfoPtr& other) {
                member = other && other->id == entry->id;
                return !member;
            });
            if (!member) {
                std::lock_guard holdGroup(group->lock);
                group->addApp(entry);
            }
        }
        const auto [place, first] = places.emplace(entry->groupid, entry);
        if (!first && !m_fromFile.count(entry->id)) {
            entry->x = place->second->x;
            entry->line = place->second->line;
            entry->page = place->second->page;
        }
    }
    for (auto it = m_groups.begin(); it != m_groups.end();) {
        bool empty = true;
        if (it->second)
            it->second->forEachApp([&empty](const OrderInfoPtr& member) {
                empty = !member;
                return empty;
            });
        it = empty && it->first >= 1 ? m_groups.erase(it) : std::next(it);
    }
}

AppOrderStore::FileImage AppOrderStore::orderImage()
{
    FileImage image;
    image.count = static_cast<int64_t>(m_orders.size());
    image.sortType = m_sortType;
    image.rows.reserve(m_orders.size());
    forEachOrder([&image](const OrderInfoPtr& entry) {
        image.rows.push_back(entry ? *entry : OrderInfo());
        return true;
    });
    return image;
}

AppOrderStore::FileImage AppOrderStore::groupImage()
{
    FileImage image;
    // Every group is counted; those with a negative id are not written.
    image.count = static_cast<int64_t>(m_groups.size());
    image.sortType = m_sortType;
    forEachGroup([&image](const AppGroupInfoPtr& group) {
        FileGroup written;
        if (group) {
            std::lock_guard hold(group->lock);
            written.members = static_cast<int64_t>(group->apps.size());
            written.groupid = group->groupid;
            written.name = group->name;
            written.sort = group->sortValue;
            group->forEachApp([&written](const OrderInfoPtr& member) {
                written.rows.push_back(member ? *member : OrderInfo());
                return true;
            });
        }
        image.groups.push_back(std::move(written));
        return true;
    });
    return image;
}

namespace {

bool sameRows(const std::vector<OrderInfo>& a, const std::vector<OrderInfo>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!sameRow(a[i], b[i]))
            return false;
    }
    return true;
}

bool sameGroups(const std::vector<AppOrderStore::FileGroup>& a, const std::vector<AppOrderStore::FileGroup>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].members != b[i].members || a[i].groupid != b[i].groupid || a[i].name != b[i].name ||
            a[i].sort != b[i].sort || !sameRows(a[i].rows, b[i].rows))
            return false;
    }
    return true;
}

// The document of the image: the root's count and sort kind, then one element
// per entry or group, each new one added rather than looked for.
void writeImage(UXmlNode* root, const AppOrderStore::FileImage& image, bool groups)
{
    root->setAttribute(UString("count"), UValue(static_cast<long long>(image.count)));
    root->setAttribute(UString("sort_type"), UValue(image.sortType));
    const auto writeRows = [](UXmlNode* parent, const std::vector<OrderInfo>& rows) {
        for (size_t m = 0; m < rows.size(); ++m) {
            if (UXmlNode* element = parent->addChild(UString(entryPrefix) + std::to_string(m)))
                writeRow(element, rows[m]);
        }
    };
    if (!groups) {
        writeRows(root, image.rows);
        return;
    }
    for (size_t n = 0; n < image.groups.size(); ++n) {
        const AppOrderStore::FileGroup& group = image.groups[n];
        UXmlNode* element = root->addChild(UString(groupPrefix) + std::to_string(n));
        if (!element)
            continue;
        element->setAttribute(UString("count"), UValue(static_cast<long long>(group.members)));
        element->setChildText(UString("groupid"), UValue(group.groupid));
        element->setChildText(UString("name"), UValue(group.name));
        element->setChildText(UString("sort"), UValue(group.sort));
        writeRows(element, group.rows);
    }
}

} // namespace

bool AppOrderStore::stillHolds(const UString& path, const FileImage& known)
{
    std::string text;
    return FilePlatform::readWhole(path.str(), text) == FilePlatform::ReadResult::Read && text == known.text;
}

bool AppOrderStore::holdsOrders(const UString& path)
{
    const auto known = m_images.find(path);
    if (known == m_images.end())
        return false;
    const FileImage& image = known->second;
    if (image.count != static_cast<int64_t>(m_orders.size()) || image.sortType != m_sortType ||
        image.rows.size() != m_orders.size() || !image.groups.empty())
        return false;
    const OrderInfo none;
    for (size_t i = 0; i < m_orders.size(); ++i) {
        if (!sameRow(image.rows[i], m_orders[i] ? *m_orders[i] : none))
            return false;
    }
    return stillHolds(path, image);
}

bool AppOrderStore::saveImage(const UString& folder, const char* fileName, const char* rootName, FileImage image)
{
    const UString path = fileIn(folder, fileName);
    const bool groups = fileName == groupFileName;
    // A file that holds this image already is left as it is: the same bytes
    // would replace it.
    const auto known = m_images.find(path);
    if (known != m_images.end() && known->second.count == image.count &&
        known->second.sortType == image.sortType && sameRows(known->second.rows, image.rows) &&
        sameGroups(known->second.groups, image.groups) && stillHolds(path, known->second))
        return true;
    if (!mayReplace(folder, path))
        return false;
    if (folder.isEmpty() || Util::getPathType(folder) == Util::PATH_NONE)
        Util::createDirectory(folder);
    uptr<UXmlDocument> document = UXmlDocument::create();
    UXmlNode* root = document->getRoot(true, UString(rootName));
    if (!root)
        return false;
    writeImage(root, image, groups);
    m_images.erase(path);
    if (!document->save(path))
        return false;
    m_readFiles.insert(path);
    if (FilePlatform::readWhole(path.str(), image.text) == FilePlatform::ReadResult::Read) {
        // As a load of these bytes would find them.
        image.marked = true;
        for (const char* const* marker = groups ? groupMarkers : orderMarkers; *marker; ++marker)
            image.marked = image.marked && image.text.find(*marker) != std::string::npos;
        m_images[path] = std::move(image);
    }
    return true;
}

bool AppOrderStore::saveOrders()
{
    const UString folder = userFolder(filesUser());
    std::lock_guard hold(lock);
    if (!mayReplace(folder, fileIn(folder, orderFileName)))
        return false;
    // Compared in place first: a reload that changed nothing copies no entry.
    if (holdsOrders(fileIn(folder, orderFileName)))
        return true;
    return saveImage(folder, orderFileName, "AppsOrder", orderImage());
}

bool AppOrderStore::saveGroups()
{
    const UString folder = userFolder(filesUser());
    std::lock_guard hold(lock);
    return saveImage(folder, groupFileName, "AppsGroup", groupImage());
}
