#pragma once

#include "base/Thread.h"

#include <string>

// The IO thread of one channel: a thread with an IO message loop that tells its
// delegate when it starts and when it stops.
class ox_ipc_thread : public base::Thread {
public:
    class Delegate {
    public:
        // On the new thread, before its loop runs.
        virtual void OnThreadStarted(ox_ipc_thread* thread) = 0;
        // On the thread, after its loop has ended.
        virtual void OnThreadStopping(ox_ipc_thread* thread) = 0;

    protected:
        ~Delegate() = default;
    };

    ox_ipc_thread(const std::string& name, Delegate* delegate);
    // Stops the thread first.
    ~ox_ipc_thread() override;

    // Posts a task to the thread's loop; origin names the poster in traces.
    // False when the thread is not running.
    bool PostTask(const char* origin, base::Task task);
    bool PostDelayedTask(const char* origin, base::Task task, int delayMs);
    // The delegate hears nothing more. On the thread itself.
    void detachDelegate() { delegate_ = nullptr; }

protected:
    void Init() override;
    void CleanUp() override;

private:
    Delegate* delegate_;
};
