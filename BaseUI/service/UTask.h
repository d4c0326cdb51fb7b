#pragma once

#include "UObject.h"
#include "UString.h"
#include "UValue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <thread>

class UTaskManager;

// One piece of background work of the UI layer. Its body runs off the UI
// thread once the task is handed to the task manager, which owns it from then
// on and deletes it some time after it has reached a final status. A body may
// ask the user through msgBox, errBox and askBox: the request goes to the UI
// thread and the body waits for the answer.
//
// Status: 0 waiting, 1 running, then the body's answer (5 finished, 4 failed);
// cancel sets 3 while the body runs, which the body can read to stop early.
// 3, 4 and 5 are final.
//
// Threads. The title, the attributes and the status may be read and written
// from any thread. Deleting a started task waits for its body to return.
class UTask : public UObjectMT {
    U_DECLARE_CLASS(UTask)
public:
    enum TaskStatus : int32_t {
        Waiting = 0,
        Running = 1,
        Cancelled = 3,
        Failed = 4,
        Finished = 5,
    };

    using Body = std::function<TaskStatus(UTask*)>;
    // Answers a box request before the default boxes: a non-zero answer is the
    // request's answer. Runs on the UI thread.
    using RequestHandler = std::function<int(const UString& request, const std::map<UString, UValue>& data)>;

    explicit UTask(Body body = Body());
    ~UTask() override;

    // Stores the title; "Title" is announced through onPropertyEvent when it
    // changed. True.
    virtual bool setTitle(const UString& title);
    virtual UString getTitle();
    // Box requests of the body: a question (4 Yes, 8 No), an error and a
    // message (1 OK). Each blocks the calling thread until answered. Answered
    // at once with the default (8 for a question, 1 otherwise) where nobody
    // can show the box: no manager, no main window, the manager shutting down
    // or the task cancelled.
    virtual int askBox(const UString& text);
    virtual int errBox(const UString& text);
    virtual int msgBox(const UString& text);
    // Sets status 3, answers the task's open box requests with their defaults,
    // then waits until a running body has returned; the body's answer then
    // replaces the 3. Called from the body itself it does not wait. True.
    virtual bool cancel();
    // Calls the body with the task and answers its result; 4 without a body.
    virtual TaskStatus run();

    TaskStatus getStatus() const { return static_cast<TaskStatus>(m_status.load()); }
    bool isFinal() const { return isFinalStatus(getStatus()); }
    static bool isFinalStatus(TaskStatus status) { return status >= Cancelled; }
    // How many of the threads that run the bodies wait idle for the next one.
    static size_t idleBodyThreads();
    // 0 until the manager took the task.
    int32_t getId() const { return m_id.load(); }
    UTaskManager* getManager() const { return m_manager.load(); }

    void setRequestHandler(RequestHandler handler);
    RequestHandler getRequestHandler();

protected:
    // A box request through the manager; the answer is never 0.
    int request(const UString& name, const UString& text);

private:
    friend class UTaskManager;

    // The manager's side: starts the body on a thread of its own unless the
    // task is no longer waiting. Under the manager's lock.
    void start();
    // True once a started body has returned (or the task never started).
    bool hasReturned();
    // Waits until a started body has returned.
    void waitForBody();

    std::atomic<int32_t> m_status {Waiting};
    std::atomic<int32_t> m_id {0};
    std::atomic<UTaskManager*> m_manager {nullptr};
    // Set by start; waited for by cancel and by the destructor. Guarded by
    // m_lock (the object mutex), never held while waiting.
    std::shared_future<TaskStatus> m_pending;
    std::atomic<bool> m_started {false};
    // The thread the body runs on, so that cancel from the body never waits
    // for itself. Written by the body's thread before it calls the body.
    std::atomic<std::thread::id> m_bodyThread {};
    UString m_title;                   // guarded by m_lock
    RequestHandler m_requestHandler;   // guarded by m_lock
    Body m_body;
};
