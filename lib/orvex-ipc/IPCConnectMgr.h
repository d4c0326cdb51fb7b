#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class IPCConnectInterface;
class IPCEventHandler;

// The process-wide registry of connections by channel name.
class IPCConnectMgr {
public:
    using ConnectPtr = std::shared_ptr<IPCConnectInterface>;

    struct ConnectTable {
        std::recursive_mutex mutex; // held during lookups, registration and whole walks
        std::map<std::string, ConnectPtr> connects;
    };

    // Created on first call; lives until the process ends.
    static std::shared_ptr<IPCConnectMgr> getInstance();

    // Handler for connections without one of their own; none by default.
    IPCEventHandler* defaultHandler = nullptr;

    // False once the table has been dropped at exit.
    bool hasTable();
    // Stores the connection under its name, replacing an earlier one.
    bool registerConnect(const std::string& name, ConnectPtr connect);
    // The connection registered under the name, or an empty one.
    ConnectPtr getConnect(const std::string& name);
    // Calls fn for every connection in name order, holding the table's mutex for
    // the whole walk (fn may look connections up again).
    void forEach(std::function<void(ConnectPtr)> fn);
    // Drops the table at exit; lookups find nothing afterwards.
    void dropTable();

    // The actions for the name "ALL": each calls the same operation on every
    // connection in name order. Closing and the synchronous sends wait one
    // connection after the other without holding the table's mutex, so other
    // threads and the handlers can still look connections up meanwhile.
    void closeAll();
    void sendToAll(const std::string& text);
    void sendToAllW(const std::u16string& text);
    // reply ends as the answer of the last connection (empty when it failed).
    void sendSyncToAll(const std::string& text, std::string& reply, std::int32_t timeoutMs);
    // reply ends as the answer of the last connection that succeeded.
    void sendSyncToAllW(const std::u16string& text, std::u16string& reply, std::int32_t timeoutMs);

    IPCConnectMgr() = default;

private:
    std::shared_ptr<ConnectTable> currentTable();
    std::map<std::string, ConnectPtr> snapshot();

    std::mutex tableLock_; // guards table
    std::shared_ptr<ConnectTable> table = std::make_shared<ConnectTable>();
};
