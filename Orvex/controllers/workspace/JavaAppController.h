#pragma once

#include "AppController.h"

#include <cstdint>

// The controller of a Java app's tile, made by name ("JavaAppController")
// for apps of the class "JavaApp". Its actions add to the app controller's:
// on a 64-bit system the menu offers to move the app to its 32-bit or 64-bit
// Java runtime ("SwitchToJre32", "SwitchToJre64").
class JavaAppController : public AppController {
    U_DECLARE_CLASS(JavaAppController)
    U_DECLARE_ACTIONS()
public:
    // The runtime's architecture: unknown, 64-bit, 32-bit.
    static constexpr int32_t JreUnknown = 0;
    static constexpr int32_t Jre64 = 1;
    static constexpr int32_t Jre32 = 2;

    JavaAppController() = default;

    // Binds the app and finds its runtime's architecture on a worker; the
    // answer arrives later on the UI thread.
    void bindApp(App* app, bool owned) override;
    // The app controller's menu, then, on a 64-bit system and for an app
    // neither failed nor busy, a separator and the switch the app can take.
    bool getContextMenuItems(UShape* item, std::vector<UMenuItem>& items) override;

    int onSwitchToJre32();
    int onSwitchToJre64();

    // JreUnknown until the bind's answer; after a successful switch Jre64
    // for 64-bit and JreUnknown for 32-bit. UI thread.
    int32_t getJreArch() const { return m_jreArch; }
    // Takes the place of the bind's answer (tests).
    void setJreArch(int32_t arch) { m_jreArch = arch; }

protected:
    int switchJre(bool x64);

private:
    int32_t m_jreArch = JreUnknown;
};
