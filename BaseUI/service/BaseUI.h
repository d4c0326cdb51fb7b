#pragma once

#include "UString.h"
#include "UWndHandle.h"
#include "uptr.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class UJsonDocument;
class UJsonObject;
class UIThreadQueue;
class UThemeTable;
class UWnd;

// The UI service: the one process-wide object through which every part of the
// program reaches the user interface from any thread. It fixes the UI thread,
// runs functions there, keeps UI-thread timers, maps native window handles to
// their UWnd (and with it knows the main window), keeps the registry of live
// objects that deferred callbacks consult, loads the theme table, and shows
// boxes and file dialogs.
//
// BaseUI is the portable half; BaseUIImpl (linux/) implements the platform
// operations on GTK.
//
// Threads. The thread that first obtains the service is the UI thread for the
// rest of the process: windows, shapes, styles and timers live there. Other
// threads reach it through runOnUIThread, or through post() when they may
// outlive the service.
class BaseUI {
public:
    // Kinds of the live-object registry; 0 means "not registered".
    enum ObjectKind : uint16_t {
        KindNone = 0,
        KindController = 1,
        KindControllerView = 2,
        KindApp = 3,
    };

    using BoxCallback = std::function<void(int)>;

    // Kinds of boxes; an own-buttons box is always in a window.
    enum BoxKind : int {
        BoxInformation = 0,
        BoxWarning = 1,
        BoxError = 2,
        BoxQuestion = 3,
        BoxWait = 4,
        BoxOwnButtons = 5,
    };
    // Answers of boxes: a platform box answers OK, Yes, No or "other" (closed);
    // an in-window question Yes or No; an own-buttons box the button's index.
    enum BoxAnswer : int {
        BoxOk = 1,
        BoxOther = 2,
        BoxYes = 4,
        BoxNo = 8,
    };

    // The service, created on first use; the creating thread becomes the UI
    // thread. After destroyInstance a later call creates a new service only on
    // the UI thread; any other thread then gets null, since no other thread may
    // ever start the platform's UI.
    static BaseUI* getInstance();
    // The service when one exists now; never makes one (for destructors that
    // may run after the service ended).
    static BaseUI* current();
    // Deletes the service (the application does this once, at exit, on the UI
    // thread): the animation manager first, then the queue: functions still
    // queued for the UI thread are dropped, callers waiting for one are
    // released with false, and later posts answer false; then the task manager
    // is shut down (its tasks cancelled, their open box requests answered with
    // their defaults).
    static void destroyInstance();

    // Stops running functions on the UI thread ahead of destroyInstance: those
    // still queued are dropped, waiting callers are released with false and
    // later posts answer false. The application does this at exit before it
    // stops the worker pool, whose last tasks may wait for the UI thread.
    static void closeQueue();

    virtual ~BaseUI();

    // Start-up, once, on the UI thread, after the first getInstance: makes the
    // animation manager and the task manager when there are none. Answers
    // false.
    virtual bool init() = 0;
    // The root object of the theme table "theme/theme.json", read through the
    // application context's resource store on first use; null when the table is
    // missing or not valid JSON (tried again at the next call).
    virtual UJsonObject* loadTheme();

    // Boxes and dialogs, on the UI thread. In-window boxes are not modal: the
    // call returns at once and the callback runs later, when the user answers
    // (4 Yes, 8 No, or the 0-based index of an own button). Platform boxes and
    // the dialogs are modal and go through the box backend (UBoxBackend).
    //
    // An in-window box with the caller's own buttons at the bottom of the
    // window (or of the top view of its navigation view), or the removal of
    // one when the text is empty. Without a window nothing is shown.
    virtual void showInfoBox(const UString& text, const UString& icon, const std::vector<UString>& buttons,
                             BoxCallback callback, bool inNavigationView, UWnd* wnd);
    // Information (0), warning (1), error (2), question (3) or wait (4) box at
    // the bottom of the window (or the main window), replacing the box of the
    // same identifier; an empty text only removes that box. Without a window a
    // platform message box shows a non-empty text and its answer (1 OK, 2
    // other, 4 Yes, 8 No) goes to the callback at once.
    virtual void showBox(const UString& text, int kind, BoxCallback callback, UWnd* wnd);
    // The platform message box, captioned "Orvex", with the translated text;
    // answers 1, 2, 4 or 8.
    virtual int showMessageBox(const UString& text, int kind);
    // File dialogs over filter lists "Display(pattern);Display(pattern)": the
    // chosen path, or an empty text when the user chose nothing. A save dialog
    // with one specific pattern adds its extension to a name without one.
    virtual UString openFileDialog(const UString& initialPath, const UString& filters);
    virtual UString saveFileDialog(const UString& initialPath, const UString& filters);
    // The chosen folder with '/' separators, or an empty text.
    virtual UString browseFolderDialog();

    // Runs f on the UI thread.
    // - wait set, caller on the UI thread: f runs at once; true.
    // - no main window: f is dropped; false.
    // - wait clear: f is queued and runs later, also when the caller is the UI
    //   thread; functions run in the order they were queued; true.
    // - wait set, another thread: the caller blocks until f has run (true) or
    //   the service shut down first (false).
    // Never wait while holding a lock that the UI thread may take (a controller's
    // or a model's lock above all): the UI thread would wait for the caller and
    // the caller for the UI thread.
    virtual bool runOnUIThread(std::function<void()> f, bool wait) = 0;
    // A UI-thread timer calling the callback every interval while it answers
    // true; the answer is the timer id. UI thread only.
    virtual uint32_t setTimer(uint32_t intervalMs, std::function<bool()> callback) = 0;
    // Stops the timer and drops its callback; an unknown id is ignored.
    virtual void killTimer(uint32_t id) = 0;
    // Ends runMessageLoop once the functions queued before this call have run.
    virtual void quitMessageLoop() = 0;

    // True when a main window is set and shown.
    virtual bool isMainWindowVisible() = 0;

    // Runs the UI thread's message loop until quitMessageLoop; answers the exit
    // code 0. On Windows the program pumps the messages itself; here the loop is
    // the platform's, so the service runs it.
    virtual int runMessageLoop() = 0;

    // runOnUIThread through whatever service exists now: false when there is
    // none (never made, or already shut down). For threads that may outlive the
    // service; the same rule about locks applies.
    static bool post(std::function<void()> f, bool wait);
    // Posts f (wait clear) or runs it (wait set) on the UI thread only while the
    // object is registered with that kind; the check is made on the UI thread
    // right before f would run, so a callback never touches an object that died
    // after it was posted.
    static bool postIfAlive(const void* object, uint16_t kind, std::function<void()> f, bool wait);

    // True when the calling thread is the UI thread (the service is created
    // first when there has never been one).
    static bool isUIThread();

    // Live-object registry, safe from any thread. A non-zero kind enters or
    // overwrites the object; 0 removes it.
    static void registerObject(const void* object, uint16_t kind);
    // True only while the object is registered with exactly that kind. The
    // answer holds for the moment of the call; on the UI thread, where
    // controllers and views also die, it holds while the caller runs.
    static bool isObjectAlive(const void* object, uint16_t kind);

    // Window registry, safe from any thread. The first handle registered while
    // there is no main window becomes the main window.
    static void registerWnd(UWndHandle handle, UWnd* wnd);
    static UWnd* findWnd(UWndHandle handle);
    static UWnd* getMainWnd();
    static UWndHandle getMainWndHandle();
    // Removes the handle; when it was the main window, there is none after.
    static void unregisterWnd(UWndHandle handle);

    // The theme table built from loadTheme's document, once; null while the
    // document cannot be loaded. Entries live as long as the service.
    const UThemeTable* getThemeTable();

protected:
    BaseUI();

    // runOnUIThread's rules over a queue: the platform only supplies the queue's
    // wake-up. Static so that post() can use it after leaving the service's
    // lifetime lock.
    static bool runThroughQueue(const std::shared_ptr<UIThreadQueue>& queue, std::function<void()> f, bool wait);

    // The queue of functions for the UI thread; the platform half creates it
    // with its wake-up. Shared, so that a caller still waiting when the service
    // is deleted holds it alive.
    std::shared_ptr<UIThreadQueue> m_queue;

private:
    static BaseUI* createInstance();

    // Guards the theme document and the table built from it.
    std::mutex m_themeLock;
    uptr<UJsonDocument> m_themeDocument;
    uptr<UThemeTable> m_themeTable;
    // The built table, published for the lock-free read of every style lookup.
    std::atomic<UThemeTable*> m_themeTableReady {nullptr};
};
