#pragma once

#include "UControllerView.h"

#include <cstdint>

class UText;

// The tile of one app group on the apps grid: a light frame with round
// corners, the icons of the group's first four apps in a 2 x 2 square and the
// group's name below. A click opens the group over the grid (the main view's
// "openAppGroup"); the right button shows the controller's menu, whose
// "AppRename" makes the tile edit the name in place.
//
// The tile reads its group from the app order store once, when it joins its
// page: the grid makes its tiles anew after every change of the store. It owns
// its controller (AppGroupController), which the grid attaches.
class AppGroupView : public UControllerView {
    U_DECLARE_CLASS(AppGroupView)
public:
    static constexpr uint32_t renameFocusDelayMs = 200;
    static constexpr int32_t editRemovalDelayMs = 100;

    explicit AppGroupView(int32_t groupId = 0);

    void onCreated() override;
    // "renameGroup_Edit" opens the rename edit.
    int onEvent(const UString& name, const UValue& value) override;

    // Closes an open group, then asks for this one to be opened.
    int onClick(UShape* shape, void* data);
    void beginRename();
    void commitRename();

    int32_t getGroupId() const { return m_groupId; }
    void setGroupId(int32_t groupId) { m_groupId = groupId; }

private:
    int onRightDown(UShape* shape, void* data);
    UText* caption();
    // Up to four member icons, each in its quarter of the icon's square.
    void addMemberIcons(UGroup* container);

    int32_t m_groupId;
};
