#pragma once

#include "UString.h"
#include "UTask.h"
#include "UValue.h"
#include "uptr.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Owns the UI layer's background tasks. Each task's body runs on a thread of
// its own as soon as the task is added; the manager's one worker thread,
// started by the first addTask, relays the bodies' box requests to the UI
// thread one at a time and, whenever it has been idle for a while, deletes the
// tasks whose bodies have returned with a final status.
//
// The UI service makes the global manager in its init and shuts it down when
// it is deleted. No box request outlives the manager: shutting down answers
// every open request with its default (8 for a question, 1 for a message or an
// error), so a body waiting for the user always comes back.
//
// Locks: the manager lock (the task table and the next id) is taken alone; the
// queue lock only while a request is pushed or popped; a request's own lock
// only while its answer is stored or awaited. The UI thread never waits for a
// task's answer.
class UTaskManager {
public:
    // A box request of a running task.
    struct TASKDATA {
        UString request;
        UTask* task = nullptr;
        std::map<UString, UValue> data;
        // A copy of the task's handler, so that the UI thread never has to
        // reach the task itself.
        UTask::RequestHandler handler;
        std::condition_variable condition;
        std::mutex lock;    // guards answer and handled
        int answer = 0;     // 0 while unanswered
        bool handled = false;    // the UI thread is done with the request
    };

    // The global manager: null before the UI service's init and after
    // shutdown.
    static UTaskManager* getInstance();
    // Makes the global manager when there is none; answers it.
    static UTaskManager* createInstance();
    // Cancels and deletes every task of the global manager, stops its worker,
    // answers every open request and deletes the manager.
    static void shutdown();

    // The worker deletes finished tasks after idleIntervalMs without requests.
    explicit UTaskManager(int64_t idleIntervalMs = 5000);
    // As shutdown, for this manager.
    ~UTaskManager();

    UTaskManager(const UTaskManager&) = delete;
    UTaskManager& operator=(const UTaskManager&) = delete;

    // Takes the task, gives it the next id (1, 2, ...) and starts its body;
    // answers the id. 0 when the manager is shutting down or the id is in use
    // (the task then stays with the caller).
    int32_t addTask(uptr<UTask>& task);
    int32_t addTask(uptr<UTask>&& task);

    // A box request of the task (on the task's thread): blocks until it is
    // answered and answers it, never 0.
    int request(UTask* task, const UString& name, std::map<UString, UValue> data);
    // Answers the task's open requests with their defaults (the task was
    // cancelled).
    void releaseRequests(UTask* task);

    // The answer a request gets where nobody can show its box: 8 for
    // "askBox", 1 for "msgBox" and "errBox", -1 for any other name.
    static int defaultAnswer(const UString& request);
    // The number of tasks not yet deleted.
    size_t getTaskCount();
    // The number of tasks whose bodies have not returned yet (finished tasks
    // wait for the worker to delete them, which may take an idle interval).
    size_t getRunningCount();
    // The task under the id, or null. Valid until the worker deletes it.
    UTask* findTask(int32_t id);

private:
    void workerLoop();
    // Hands one request to the UI thread and waits until the UI thread is
    // done with it (or the manager stops).
    void relay(const std::shared_ptr<TASKDATA>& request);
    // Deletes the tasks whose bodies returned with a final status.
    void reapFinished();
    // Stores the answer when the request has none yet, and wakes its waiters.
    static void answer(const std::shared_ptr<TASKDATA>& request, int value);
    static void markHandled(const std::shared_ptr<TASKDATA>& request);
    // On the UI thread: the task's own handler first, then the default boxes.
    static void handleOnUIThread(const std::shared_ptr<TASKDATA>& request);
    void shutdownSelf();

    const int64_t m_idleIntervalMs;

    std::recursive_mutex m_managerLock;    // guards m_nextId, m_tasks, m_worker
    int32_t m_nextId = 1;
    std::map<int32_t, uptr<UTask>> m_tasks;
    std::thread m_worker;

    std::mutex m_queueLock;    // guards m_queue, m_open, m_relaying, m_stopping
    std::condition_variable m_queueCondition;
    std::deque<std::shared_ptr<TASKDATA>> m_queue;
    // Every request not yet answered, queued or with the UI thread.
    std::vector<std::shared_ptr<TASKDATA>> m_open;
    // The request the worker is waiting on the UI thread for.
    std::shared_ptr<TASKDATA> m_relaying;
    bool m_stopping = false;
};

// Runs work on a background task and hands its result to completion on the
// UI thread (completion may be empty). The task finishes with status 5 when
// the result converts to true, else 4. A completion that captured an object
// which can die checks BaseUI::isObjectAlive first.
void runInBackground(std::function<UValue()> work, std::function<void(const UValue&)> completion);
