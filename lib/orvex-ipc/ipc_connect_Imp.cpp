/*
 * Sends text to the peer of one named channel and passes what comes back to a handler. Outgoing
 * calls check the connection, take the channel's current SyncChannel and send through it, with or
 * without waiting for an answer. Connection changes and incoming data arrive through the callbacks
 * at the end. connectedEvent links the two sides: the callbacks set and reset it, and start can
 * wait on it.
 */
#include "ipc_connect_Imp.h"

#include "IPCConnectMgr.h"
#include "IPCEventHandler.h"
#include "OxIpcMessages.h"
#include "SyncChannel.h"
#include "TextConvert.h"
#include "base/WaitableEvent.h"

#include <atomic>
#include <thread>

namespace orvex {

namespace {

// One series of request ids for every connection and both message types.
std::atomic<std::int32_t> requestCounter {2};

constexpr std::int32_t kNamedServer = 5;

} // namespace

ipc_connect_Imp::ipc_connect_Imp(const std::string& channelName)
    : channel(std::make_shared<ox_ipc_channel>(channelName, kNamedServer)),
      connectedEvent(std::make_unique<base::WaitableEvent>())
{
}

ipc_connect_Imp::~ipc_connect_Imp()
{
    // The channel's IO thread calls back into this object: it has to end first.
    channel.reset();
}

void ipc_connect_Imp::writeLog(const std::u16string& text)
{
    if (log)
        log(text);
}

std::string ipc_connect_Imp::getName()
{
    return channel ? channel->name() : std::string();
}

bool ipc_connect_Imp::start(bool waitConnected)
{
    writeLog(u"初始化IPC连接通道.");
    if (!channel || !channel->init(restartOnError, this)) {
        writeLog(u"初始化IPC连接失败.");
        return false;
    }
    writeLog(u"初始化IPC连接通道成功.");
    channel->start(0);
    // Without the wait, true only means the channel was initialised and started. A wait that times
    // out returns false but leaves the channel started.
    if (waitConnected)
        return connectedEvent->TimedWait(kConnectWaitMs);
    return true;
}

void ipc_connect_Imp::close()
{
    if (!channel)
        return;
    channel->close();
    // Otherwise a later wait would return at once on the old connection's signal.
    connectedEvent->Reset();
    writeLog(u"关闭 IPC.");
}

bool ipc_connect_Imp::send(const std::string& text)
{
    if (!channel) {
        writeLog(u"IPC未启动,或者没有正在连接中的CLIENT.");
        return false;
    }
    if (text.empty()) {
        writeLog(u"不能发送空数据.");
        return false;
    }
    OX_IPC_MESSAGE_PARAM param;
    // fetch_add gives the old value, so the first request gets id 2. An id is used up even when
    // the connection check below ends the send.
    param.id = requestCounter.fetch_add(1);
    if (!channel->isConnected())
        return false;
    param.data = text;
    // Held for the send: a restart on the IO thread may replace it meanwhile.
    std::shared_ptr<IPC::SyncChannel> syncChannel = channel->syncChannel();
    if (!syncChannel)
        return false;
    return syncChannel->Send(std::make_unique<OX_IPC_MESSAGE>(param));
}

bool ipc_connect_Imp::sendW(const std::u16string& text)
{
    return send(wideToBytes(text, true));
}

bool ipc_connect_Imp::sendSync(const std::string& text, std::string& reply, std::int32_t timeoutMs)
{
    if (!channel || text.empty())
        return false;
    OX_IPC_MESSAGE_PARAM param;
    param.id = requestCounter.fetch_add(1);
    reply.clear();
    if (!channel->isConnected())
        return false;
    // The IO thread has to stay free to read the answer.
    if (std::this_thread::get_id() == channel->threadId())
        return false;
    std::shared_ptr<IPC::SyncChannel> syncChannel = channel->syncChannel();
    if (!syncChannel)
        return false;
    param.data = text;
    OX_IPC_MESSAGE_PARAM answer;
    const bool result = syncChannel->SendWithTimeout(std::make_unique<OX_IPC_MESSAGE_SYNC>(param, &answer), timeoutMs);
    // Copied whether or not the send succeeded, so callers must go by the returned bool, not by
    // the reply.
    reply = answer.reply;
    return result;
}

bool ipc_connect_Imp::sendSyncW(const std::u16string& text, std::u16string& reply, std::int32_t timeoutMs)
{
    std::string answer;
    // Both directions use the system code page here, while sendW sends UTF-8. On failure the
    // caller's reply stays as it was.
    if (!sendSync(wideToBytes(text, false), answer, timeoutMs))
        return false;
    reply = bytesToWide(answer, false);
    return true;
}

bool ipc_connect_Imp::isClosed()
{
    return !channel || channel->hasFlag(ox_ipc_channel::STATE_CLOSED);
}

IPCEventHandler* ipc_connect_Imp::currentHandler()
{
    // The connection's own handler wins over the manager's default; with a null result the event
    // is dropped.
    if (handler)
        return handler;
    if (useManagerHandler)
        return IPCConnectMgr::getInstance()->defaultHandler;
    return nullptr;
}

void ipc_connect_Imp::onConnected(ox_ipc_channel*)
{
    // Signalled before the handler runs, so a thread waiting in start does not depend on how long
    // the handler takes.
    connectedEvent->Signal();
    if (IPCEventHandler* h = currentHandler())
        h->onConnected();
}

void ipc_connect_Imp::onDisconnected(ox_ipc_channel*)
{
    connectedEvent->Reset();
    writeLog(u"连接已断开");
    if (IPCEventHandler* h = currentHandler())
        h->onDisconnected();
}

bool ipc_connect_Imp::onReceived(std::int32_t, const std::string& data, std::string& reply, bool isSync)
{
    // writeLog checks log too; checking first saves the conversion when no one receives the text.
    if (log)
        writeLog(u"收到client消息: " + bytesToWide(data, false));
    if (IPCEventHandler* h = currentHandler())
        h->onMessage(data, reply, isSync);
    return false;
}

} // namespace orvex
