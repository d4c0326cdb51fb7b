/*
 * Names the channels that started programs connect to and passes text over them through the
 * connection manager. A manager that is missing or has no table is treated as absent, so a call
 * then ends in a bare name, a dropped message or an empty reply instead of an error. Outgoing text
 * is converted from UTF-8 to UTF-16 and replies are converted back.
 */
#include "AppIpc.h"

#include "AppProcess.h"
#include "IPCConnectMgr.h"
#include "TabUIManager.h"
#include "WideText.h"
#include "ipc_connect_Imp.h"

#include <atomic>
#include <ctime>
#include <memory>
#include <string>

namespace {

constexpr int kRequestTimeoutMs = 5;
constexpr int kRetryPauseMs = 500;

std::shared_ptr<IPCConnectMgr> connectionManager()
{
    std::shared_ptr<IPCConnectMgr> manager = IPCConnectMgr::getInstance();
    return manager && manager->hasTable() ? manager : nullptr;
}

} // namespace

UString newIpcChannelName(bool listen)
{
    // The static is initialised once even when first calls race, and the atomic pre-increment
    // hands each caller its own number: a seed of 1000 gives UK_1001, then UK_1002.
    static std::atomic<int64_t> counter {static_cast<int64_t>(std::time(nullptr))};
    const UString name = UString("UK_") + UString(std::to_string(++counter));
    std::shared_ptr<IPCConnectMgr> manager = listen ? connectionManager() : nullptr;
    if (!manager)
        return name;
    // Every name is new, so no other start registers this one meanwhile.
    IPCConnectMgr::ConnectPtr connect = manager->getConnect(name.str());
    if (!connect) {
        auto created = std::make_shared<orvex::ipc_connect_Imp>(name.str());
        created->handler = TabUIManager::getInstance();
        // The page keeps its channel for later starts: a program that leaves makes
        // room for the next one.
        created->restartOnError = true;
        connect = created;
        // Registered before start, so the name can already be looked up when the channel begins to
        // listen.
        manager->registerConnect(name.str(), connect);
    }
    connect->start(false);
    return name;
}

void postToIpcPeer(const UString& peer, const UString& text)
{
    if (peer.isEmpty() || text.isEmpty())
        return;
    std::shared_ptr<IPCConnectMgr> manager = connectionManager();
    if (!manager)
        return;
    const std::u16string message = utf8ToWide(text.str());
    if (peer == "ALL") {
        manager->forEach([&message](IPCConnectMgr::ConnectPtr connect) { connect->sendW(message); });
        return;
    }
    if (IPCConnectMgr::ConnectPtr connect = manager->getConnect(peer.str()))
        connect->sendW(message);
}

UString sendToIpcPeerAndWait(const UString& peer, const UString& text)
{
    const std::u16string request = utf8ToWide(text.str());
    std::u16string reply;
    for (int attempt = 0; attempt < 2; ++attempt) {
        bool sent = false;
        // Manager and connection are looked up again on each attempt, so a channel registered
        // during the pause is found by the second one.
        if (std::shared_ptr<IPCConnectMgr> manager = connectionManager()) {
            if (peer == "ALL") {
                manager->sendSyncToAllW(request, reply, kRequestTimeoutMs);
                sent = true;
            } else if (IPCConnectMgr::ConnectPtr connect = manager->getConnect(peer.str())) {
                sent = connect->sendSyncW(request, reply, kRequestTimeoutMs);
            }
        }
        if (sent)
            break;
        AppProcess::pause(kRetryPauseMs);
    }
    return UString(wideToUtf8(reply));
}
