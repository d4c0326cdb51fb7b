#pragma once

#include "AppManager.h"
#include "UString.h"
#include "uptr.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class App;

// One place of the home page's grid: an app's tile, or (groupid 1 and above)
// a member of a group, whose group tile stands at the place of its first
// member. Shared by the order list and the groups.
struct OrderInfo {
    UString id;
    // The app's localized name, or the group's name for a grouped entry.
    UString name;
    // categorySortRank of the app; 4 for a grouped entry.
    int32_t type = 5;
    int32_t groupid = 0;
    // Left edge within the page, row within the page, page.
    int32_t x = 0;
    int32_t line = 0;
    int32_t page = 0;
};

using OrderInfoPtr = std::shared_ptr<OrderInfo>;

// One group of apps: its members in the group's own order.
class AppGroupInfo {
public:
    AppGroupInfo(int32_t groupid, const UString& name, const OrderInfoPtr& first);
    ~AppGroupInfo();

    // Replaces the member with the same id in its place, else appends. No lock.
    void addApp(const OrderInfoPtr& entry);
    // Erases the first member with the entry's id.
    void removeApp(const OrderInfoPtr& entry);
    // Sorts the members by the kind (0 name, 1 type, 2 position); another kind
    // leaves them. The kind is not kept.
    void sort(int kind);
    // Each member in order until the callback answers false.
    void forEachApp(const std::function<bool(const OrderInfoPtr&)>& callback);

    int32_t groupid;
    UString name;
    std::vector<OrderInfoPtr> apps;    // guarded by lock
    // Kept with the group and written back unchanged.
    int32_t sortValue = 0;
    std::recursive_mutex lock;
};

using AppGroupInfoPtr = std::shared_ptr<AppGroupInfo>;

// The process-wide arrangement of the home page: the order list (one entry per
// tile, grouped apps included) and the groups by id. The apps page controller
// rebuilds it at every reload of the grid and sorts it; the grid reads it and
// writes it after a drop.
//
// Locks: the store's lock, then a group's lock, never the other way round.
// Both are recursive. The operations marked "no lock" leave it to a caller who
// needs several of them to be consistent. The operations run on the UI thread.
class AppOrderStore {
public:
    // Made on the first call, never destroyed.
    static AppOrderStore* getInstance();

    // --- The order list ---
    // Replaces the entry with the same id in its place, else appends. No lock.
    void setOrder(const OrderInfoPtr& entry);
    // Empty out of range. No lock.
    OrderInfoPtr getOrderAt(int index);
    int getOrderCount();
    void forEachOrder(const std::function<bool(const OrderInfoPtr&)>& callback);
    void clearOrders();
    // Every entry of the entry's group takes its place. No lock.
    void syncGroupPosition(const OrderInfoPtr& entry);
    // Names and category ranks from the catalogue; grouped entries take their
    // group's name and rank 4.
    void refreshNames();
    // For AppManager::forEachUserApp: a user app that is not internal and not
    // yet listed is appended. Always true.
    bool addMissingApp(App* app);
    // addMissingApp for every app of the signed-in user, in the catalogue's
    // order, from the catalogue's directory.
    void addMissingApps();

    // --- Groups ---
    // Empty for a negative id or none. No lock.
    AppGroupInfoPtr getGroup(int32_t groupid);
    // Into the entry's group, which is made when missing. No lock.
    void addToGroup(const OrderInfoPtr& entry);
    // Groups with an id of 0 and above, ascending, until the callback answers false.
    void forEachGroup(const std::function<bool(const AppGroupInfoPtr&)>& callback);
    void removeGroup(int32_t groupid);
    void clearGroups();

    // --- Sorting ---
    // Sorts the order list by the kind (names refreshed first for 0 and 1;
    // another kind leaves the order) and keeps the kind as the sort type.
    // Equal entries keep their places. Under the lock.
    void sortOrders(int kind);

    // --- Files ---
    // The signed-in user's "apporder.xml" and "appgroup.xml" in the user's
    // folder (the work folder itself for "anonymous"); a user without them
    // starts from the work folder's. The user is the one signed in when the
    // order file is loaded: the groups loaded after it and every save until
    // the next clearOrders are that user's, whoever signs in meanwhile.
    //
    // A file read whole that is no XML is moved aside ("<file>.broken",
    // ".broken.2", ...). A file that cannot be read stays where it is, and
    // while one of the user's two files could not be read in this run, neither
    // is written: what the user made may be in there. A save never replaces a
    // file this run has not read.
    //
    // Adds the order file's entries (the caller empties the list first); true
    // when the list holds an entry afterwards. ordersLoaded changes only with
    // a file that gives a count of 1 or more.
    bool loadOrders();
    // Adds the group file's groups (the caller empties them first); true
    // when the file was parsed and has the group file's marks.
    bool loadGroups();
    // Write the whole file in one step (a file that holds the same already is
    // left alone); true when the file holds the arrangement afterwards.
    bool saveOrders();
    bool saveGroups();
    // After a reload, makes the order list and the groups tell the same: an
    // entry the order file put in a group is a member of that group (made
    // again when the group file lost it), a member whose entry the order file
    // gives another place leaves its group, an app the order file did not list
    // keeps the group the group file gives it, and a group left without
    // members goes. No app is then hidden by a group that does not show it.
    void matchGroupsToOrders();
    // The folder of the user's files.
    static UString userFolder(const UString& userKey);

    // What one of the files held, value by value, as written or last read:
    // the root's count and sort kind and the elements below the count in
    // index order (the group file's groups with their members).
    struct FileGroup {
        int64_t members = 0;
        int32_t groupid = 0;
        UString name;
        int32_t sort = 0;
        std::vector<OrderInfo> rows;
    };
    struct FileImage {
        std::string text;    // the file's bytes
        bool marked = false; // it holds the file's marks
        int64_t count = 0;
        int32_t sortType = 0;
        std::vector<OrderInfo> rows;      // "apporder.xml"
        std::vector<FileGroup> groups;    // "appgroup.xml"
    };

    bool ordersLoaded() const { return m_ordersLoaded; }
    int32_t getSortType() const { return m_sortType; }
    void setSortType(int32_t type) { m_sortType = type; }

    std::recursive_mutex lock;

private:
    AppOrderStore() = default;

    // hint: where in the list to look first; left past the entry found.
    void addMissingBrief(const AppBrief& app, size_t& hint);
    // For the entry about to be appended: the entry the list held at that
    // place before the last clearOrders when it has the id and nobody else
    // holds it, else a new one.
    OrderInfoPtr spareEntryFor(const UString& id);

    // The user whose arrangement the store holds: the one of the last
    // loadOrders, else whoever is signed in now.
    UString filesUser();
    // The user's file of that name: the work folder's copied in first when
    // the user has none, a broken one moved aside. Null when there is none,
    // when it cannot be read, when its text lacks a marker or when it is
    // broken. A file whose bytes are those last read or written is not parsed
    // again.
    const FileImage* readImage(const char* fileName, const char* const* markers, const UString& userKey);
    // Moves a broken file out of the way; false when it stays.
    bool setAside(const UString& path);
    // Whether a save may replace the file at the path: this run read it (or
    // found none, or wrote it), and both files of its folder could be read.
    bool mayReplace(const UString& folder, const UString& path);
    // The file's image of the store as it is now.
    FileImage orderImage();
    FileImage groupImage();
    // Whether the file's bytes are still those of the image.
    static bool stillHolds(const UString& path, const FileImage& known);
    // Whether the order file at the path holds the order list as it is now.
    bool holdsOrders(const UString& path);
    // Writes the image's document unless the file holds it already.
    bool saveImage(const UString& folder, const char* fileName, const char* rootName, FileImage image);

    // Guarded by lock.
    bool m_ordersLoaded = false;
    std::vector<OrderInfoPtr> m_orders;
    // The list as it was before the last clearOrders (see spareEntryFor).
    std::vector<OrderInfoPtr> m_spare;
    // The position of each listed id in m_orders.
    std::unordered_map<UString, size_t, AppIdHash> m_index;
    std::map<int32_t, AppGroupInfoPtr> m_groups;
    int32_t m_sortType = 2;
    // The user whose order file gave the sort type: another user's load starts
    // from the position order.
    UString m_sortTypeUser;
    // Set by loadOrders, emptied by clearOrders (see filesUser).
    UString m_filesUser;
    bool m_filesUserSet = false;
    // The ids of the entries the last loadOrders took from its file.
    std::set<UString> m_fromFile;
    // Paths this run read whole, found missing or wrote: a save may replace
    // them.
    std::set<UString> m_readFiles;
    // Paths whose read failed in this run: they, and the other file of their
    // folder, are not written until the run ends.
    std::set<UString> m_unreadable;
    // What each file held when it was last read or written, by path.
    std::map<UString, FileImage> m_images;
};

// "Plinth" 0, "JAVA" 1, "LIGHT" 2, "GREEN" 3, any other category (and no app) 5.
int categorySortRank(App* app);
// The same rank of a category text.
int categoryRankOf(const UString& category);
// Strict "less than"; false when either entry is empty.
// By the names' bytes in GB18030 (the same on every machine and locale), the
// shorter first where one is the other's beginning.
bool compareOrderByName(const OrderInfoPtr& a, const OrderInfoPtr& b);
bool compareOrderByType(const OrderInfoPtr& a, const OrderInfoPtr& b);
// By page, then line, then x.
bool compareOrderByPosition(const OrderInfoPtr& a, const OrderInfoPtr& b);
