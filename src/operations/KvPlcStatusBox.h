// The controller-status box in the main window's menu bar: what the communication thread's reports and
// the controller object's callbacks make of it (colour, texts, pictures, hint). The window paints it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace plcbox {
// Colours as 0x00BBGGRR; the two system colours are marks the window replaces.
constexpr std::uint32_t Menu = 0xFF000000u, ToolTip = 0xFF000001u;
constexpr std::uint32_t Aqua = 0x00FFFF00u, Red = 0x000000FFu, Lime = 0x0000FF00u, Grey = 0x00808080u,
                        Yellow = 0x0000FFFFu, Connecting = 0x00A6CAF0u; // RGB 240, 202, 166
constexpr int kShortTextLimit = 63;
constexpr std::uint32_t kAnimationStepMs = 500;
} // namespace plcbox

struct KvPlcStatusBox {
    std::uint32_t colour = plcbox::Menu;
    std::string shortText;
    std::string delayText;
    bool wide = false;
    int channelRow = 0;
    int stateColumn = -1; // -1 none, 0 idle, 1 connecting or failed, 2 channel or modem, 3-5 running
    int onlineChangesFrame = -1;
    std::string hint;
};

// One communication pass as the handler of 33843 sees it.
struct KvPlcPass {
    bool connected = false;
    std::uint32_t passMs = 0;
    std::uint16_t stateWord = 0;
    int channel = -1;
    int address = 0;
    bool trapMode = false;          // the controller object's mode is TRAP
    bool trapLaid = false;          // RUN with a trap laid shows "Trap"
    bool programValid = false;      // the sent program is marked valid (debug state 1 in an error)
    bool programsMatch = false;     // lime
    bool onlineChangesSupported = false;
    bool onlineChangesActive = false;
    std::uint32_t nowMs = 0;
};

// What else a pass changes.
struct KvPlcPassEffects {
    std::optional<bool> eepromEnabled;
    int debugState = 0;
    // EnablePlcActions with the program-commands group.
    std::optional<bool> programCommands;
};

class KvPlcStatusModel {
public:
    KvPlcStatusBox box;
    // A modem line off hook (serial channel row 4).
    bool modemOffHook = false;

    static int ChannelRow(int channel, bool modemOffHook);

    // 33838.
    void ShowCommunicationTry(int channel);
    // 33841.
    void ShowWaitingForAccess(int channel);
    // 33843.
    KvPlcPassEffects CommunicationStatusText(const KvPlcPass& pass);
    // The channel kind changed (-1 none); remembered: the channel selected before going offline (-1 none).
    void PlcChannelChanged(int channel, int remembered, bool onlineChangesSupported, bool onlineChangesActive);
    void ShowModemDialing(bool dialing);
    void ShowModemState(bool on);
    // The previous pass's connected flag: -1 before the first.
    int PreviousConnected() const { return m_PreviousConnected; }

private:
    int m_PreviousConnected = -1;
    bool m_AnimationStarted = false;
    std::uint32_t m_LastAnimationMs = 0;
};
