#pragma once

// A box backend that answers at once from a script, so that no modal dialog
// waits for a user in a test. Installed for the life of the object; the
// backend that was there before comes back afterwards.
#include "BaseUI.h"
#include "UBoxBackend.h"

#include <deque>
#include <mutex>
#include <vector>

namespace ui_test {

class ScriptedBoxBackend : public UBoxBackend {
public:
    struct MessageCall {
        UString caption;
        UString text;
        int kind;
        UWndHandle owner;
    };

    int messageBox(const UString& caption, const UString& text, int kind, UWndHandle owner) override
    {
        std::lock_guard lock(m_lock);
        messages.push_back(MessageCall {caption, text, kind, owner});
        if (answers.empty())
            return BaseUI::BoxOk;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    UString openFile(const FileRequest& request) override
    {
        std::lock_guard lock(m_lock);
        fileRequests.push_back(request);
        return chosenPath;
    }
    UString saveFile(const FileRequest& request) override
    {
        std::lock_guard lock(m_lock);
        fileRequests.push_back(request);
        return withDefaultExtension(chosenPath, request.defaultExtension);
    }
    UString browseFolder(UWndHandle) override
    {
        std::lock_guard lock(m_lock);
        ++folderRequests;
        return chosenFolder;
    }

    size_t messageCount()
    {
        std::lock_guard lock(m_lock);
        return messages.size();
    }

    // Answers given to the next message boxes in turn; OK after them.
    std::deque<int> answers;
    UString chosenPath;
    UString chosenFolder;
    std::vector<MessageCall> messages;
    std::vector<FileRequest> fileRequests;
    int folderRequests = 0;

private:
    std::mutex m_lock;
};

// Installs a scripted backend for its own life.
class ScopedScriptedBoxes {
public:
    ScopedScriptedBoxes()
    {
        auto backend = std::make_unique<ScriptedBoxBackend>();
        scripted = backend.get();
        m_previous = UBoxBackend::install(std::move(backend));
    }
    ~ScopedScriptedBoxes() { UBoxBackend::install(std::move(m_previous)); }
    ScopedScriptedBoxes(const ScopedScriptedBoxes&) = delete;
    ScopedScriptedBoxes& operator=(const ScopedScriptedBoxes&) = delete;

    ScriptedBoxBackend* operator->() const { return scripted; }
    ScriptedBoxBackend* scripted;

private:
    uptr<UBoxBackend> m_previous;
};

} // namespace ui_test
