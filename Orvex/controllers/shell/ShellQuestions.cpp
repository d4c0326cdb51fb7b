#include "ShellQuestions.h"

#include "AppManager.h"
#include "BaseUI.h"
#include "Log.h"
#include "ULocalization.h"
#include "UWnd.h"
#include "Util.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace {

// The answer of one consent question, shared by the asking worker and the box.
struct ConsentAnswer {
    std::mutex lock;    // guards given and yes
    std::condition_variable done;
    bool given = false;
    bool yes = false;

    void give(bool answer)
    {
        {
            std::lock_guard hold(lock);
            if (given)
                return;
            given = true;
            yes = answer;
        }
        done.notify_all();
    }
};

// Held by the box's callback only: when the box goes without an answer (taken
// away, its window closed) the callback dies unanswered, and so does this.
// Made in place only: a copy that died would answer for the box.
struct UnansweredIsNo {
    explicit UnansweredIsNo(std::shared_ptr<ConsentAnswer> given)
        : answer(std::move(given))
    {
    }
    UnansweredIsNo(const UnansweredIsNo&) = delete;
    UnansweredIsNo& operator=(const UnansweredIsNo&) = delete;
    ~UnansweredIsNo() { answer->give(false); }

    std::shared_ptr<ConsentAnswer> answer;
};

// The UI service ends before the app catalogue: while it is there, so is the
// catalogue (asking for it never makes a new one at exit).
bool closing()
{
    if (!BaseUI::current())
        return true;
    AppManager* manager = AppManager::getInstance();
    return manager->exiting || manager->releasing;
}

} // namespace

void showQuestionBox(const UString& textKey, UShellHooks::AnswerCallback callback)
{
    showQuestionBoxIn(nullptr, textKey, std::move(callback));
}

void showQuestionBoxIn(UWnd* host, const UString& textKey, UShellHooks::AnswerCallback callback)
{
    BaseUI* service = BaseUI::getInstance();
    if (!service)
        return;
    service->showBox(textKey, BaseUI::BoxQuestion, std::move(callback), host);
}

bool askRequestConsent(const UString& request)
{
    return askConsent(ULocalization::tr(UString("InstallRequestConfirm")) + "\n" + Util::hideLoginTokens(request));
}

bool askConsent(const UString& text)
{
    if (BaseUI::isUIThread()) {
        ULOG_ERROR("A consent cannot be asked on the UI thread");
        return false;
    }
    auto answer = std::make_shared<ConsentAnswer>();
    const bool posted = BaseUI::post(
        [guard = std::make_shared<UnansweredIsNo>(answer), text] {
            UShellHooks::showQuestionBox(text, [guard](int value) {
                guard->answer->give(value == UShellHooks::AnswerYes);
            });
        },
        false);
    if (!posted)
        return false;
    std::unique_lock hold(answer->lock);
    while (!answer->given) {
        // The user may take long; a program that closes meanwhile answers No.
        if (answer->done.wait_for(hold, std::chrono::milliseconds(200)) == std::cv_status::timeout && closing())
            return false;
    }
    return answer->yes;
}
