/*
 * Keeps connections by name and runs one operation over all of them. Two locks share the work:
 * tableLock_ covers the table pointer and the table's own mutex covers its map, so an operation
 * first copies the pointer and then locks the map. Notices go out during a walk under the map's
 * mutex, while closing and synchronous sends walk a copy taken beforehand. After dropTable,
 * lookups and walks find nothing.
 */
#include "IPCConnectMgr.h"

#include "IPCConnectInterface.h"

std::shared_ptr<IPCConnectMgr> IPCConnectMgr::getInstance()
{
    static std::mutex creationLock;
    static std::shared_ptr<IPCConnectMgr> instance;
    std::lock_guard<std::mutex> guard(creationLock);
    if (!instance)
        instance = std::make_shared<IPCConnectMgr>();
    return instance;
}

std::shared_ptr<IPCConnectMgr::ConnectTable> IPCConnectMgr::currentTable()
{
    std::lock_guard<std::mutex> guard(tableLock_);
    // The caller's reference keeps the table, and the mutex inside it, alive even if dropTable
    // runs meanwhile.
    return table;
}

bool IPCConnectMgr::hasTable()
{
    return currentTable() != nullptr;
}

bool IPCConnectMgr::registerConnect(const std::string& name, ConnectPtr connect)
{
    auto t = currentTable();
    if (!t)
        return false;
    std::lock_guard<std::recursive_mutex> guard(t->mutex);
    t->connects[name] = std::move(connect);
    return true;
}

IPCConnectMgr::ConnectPtr IPCConnectMgr::getConnect(const std::string& name)
{
    auto t = currentTable();
    if (!t)
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(t->mutex);
    auto it = t->connects.find(name);
    return it == t->connects.end() ? nullptr : it->second;
}

void IPCConnectMgr::forEach(std::function<void(ConnectPtr)> fn)
{
    auto t = currentTable();
    if (!t)
        return;
    std::lock_guard<std::recursive_mutex> guard(t->mutex);
    // fn receives its own reference by value, so the connection stays alive even if fn registers
    // another under the same name.
    for (const auto& [name, connect] : t->connects)
        fn(connect);
}

void IPCConnectMgr::dropTable()
{
    // Declared outside the inner block so that the table is released after tableLock_ is free
    // again; that mutex is not recursive.
    std::shared_ptr<ConnectTable> dropped;
    {
        std::lock_guard<std::mutex> guard(tableLock_);
        dropped = std::move(table);
    }
    // The connections go once the last walk over the old table has finished.
}

std::map<std::string, IPCConnectMgr::ConnectPtr> IPCConnectMgr::snapshot()
{
    auto t = currentTable();
    if (!t)
        return {};
    std::lock_guard<std::recursive_mutex> guard(t->mutex);
    return t->connects;
}

void IPCConnectMgr::closeAll()
{
    // Closing waits for each IO thread to end, and a handler running there may
    // itself look a connection up: the table's mutex is not held meanwhile.
    for (const auto& [name, connect] : snapshot())
        connect->close();
}

void IPCConnectMgr::sendToAll(const std::string& text)
{
    forEach([&text](ConnectPtr connect) { connect->send(text); });
}

void IPCConnectMgr::sendToAllW(const std::u16string& text)
{
    forEach([&text](ConnectPtr connect) { connect->sendW(text); });
}

void IPCConnectMgr::sendSyncToAll(const std::string& text, std::string& reply, std::int32_t timeoutMs)
{
    // The timeout counts per connection: three that do not answer within 1000 ms can hold the
    // caller for about 3000 ms.
    for (const auto& [name, connect] : snapshot())
        connect->sendSync(text, reply, timeoutMs);
}

void IPCConnectMgr::sendSyncToAllW(const std::u16string& text, std::u16string& reply, std::int32_t timeoutMs)
{
    for (const auto& [name, connect] : snapshot())
        connect->sendSyncW(text, reply, timeoutMs);
}
