/*
 * Turns events of the controller link into the contents of one box: colour, short text, delay
 * text, hint and picture position, all kept in the public member box for a painter to read. Each
 * call writes just the fields it is concerned with, so what an earlier call left in the others
 * stays. A communication pass also returns effects for the rest of the window, such as the debug
 * state. The private members link one pass to the next: the previous connected flag tells when a
 * connection is new, and the stored time paces the running picture.
 */
#include "KvPlcStatusBox.h"

#include "kvutils/KvMsgTable.h"

#include <cstdio>

namespace {

// Kinds 0 to 4: serial, USB, Ethernet, simulated, modem.
constexpr int kChannelDescriptions[] = {8105, 8106, 8109, 8108, 8107};
// Indexed by channel kind: kind 2 takes row 1, kind 3 row 2, kind 1 row 3, and kinds 0 and 4 share
// row 0. Row 4 is not in the table; it comes from the modem state alone.
constexpr int kChannelRows[] = {0, 3, 1, 2, 0};

bool IsChannel(int channel) { return channel >= 0 && channel <= 4; }

// Only a longer text is resized, because resize on a shorter one would pad it with null
// characters.
std::string Clip(std::string text) {
    if (text.size() > static_cast<std::size_t>(plcbox::kShortTextLimit))
        text.resize(plcbox::kShortTextLimit);
    return text;
}

} // namespace

int KvPlcStatusModel::ChannelRow(int channel, bool modemOffHook) {
    if (!IsChannel(channel))
        return 0;
    // The modem flag counts for kind 0 alone: with the line off hook, kind 1 still gives row 3.
    if (channel == 0 && modemOffHook)
        return 4;
    return kChannelRows[channel];
}

void KvPlcStatusModel::ShowCommunicationTry(int channel) {
    box.colour = plcbox::Connecting;
    box.shortText = GetMsgStr(8118);
    box.hint = GetMsgStr(8119);
    box.wide = true;
    box.stateColumn = 1;
    box.channelRow = ChannelRow(channel, modemOffHook);
}

void KvPlcStatusModel::ShowWaitingForAccess(int channel) {
    box.colour = plcbox::ToolTip;
    box.shortText = GetMsgStr(8121);
    box.hint = GetMsgStr(8122);
    box.wide = true;
    box.stateColumn = 1;
    box.channelRow = ChannelRow(channel, modemOffHook);
}

KvPlcPassEffects KvPlcStatusModel::CommunicationStatusText(const KvPlcPass& pass) {
    KvPlcPassEffects effects;
    // An unknown kind borrows the description of kind 0, which keeps the table index in range;
    // ChannelRow likewise answers 0 for it.
    const int kind = IsChannel(pass.channel) ? pass.channel : 0;
    box.channelRow = ChannelRow(pass.channel, modemOffHook);
    char head[32];
    std::snprintf(head, sizeof head, ": %d\n", pass.address);
    std::string hint = GetMsgStr(kChannelDescriptions[kind]) + GetMsgStr(8110) + head + GetMsgStr(8111) + ": ";
    // The two bytes are tested apart. With address 5 and word 0x0841, low is 0x41 and high 0x08:
    // bit 0x40 gives "5^", and bit 0x01 without 0x80 leads to "5^Error", where the high byte is
    // not looked at.
    const std::uint8_t low = static_cast<std::uint8_t>(pass.stateWord & 0xFF);
    const std::uint8_t high = static_cast<std::uint8_t>(pass.stateWord >> 8);
    if (pass.connected) {
        std::string text = std::to_string(pass.address) + ((low & 0x40) ? "^" : ":");
        // Bit 0x01 means the error state only while 0x80 is clear. A low byte of 0x81 goes to the
        // other branch and gives "Run!" when no trap is involved.
        if ((low & 0x01) && !(low & 0x80)) {
            text += "Error";
            hint += GetMsgStr(8114) + "\n";
            box.colour = plcbox::Aqua;
            box.delayText.clear();
            effects.eepromEnabled = true;
            effects.debugState = pass.programValid ? 1 : 0;
        } else {
            // Tested before bit 0x80, so trap mode gives debug state 3 either way. A trap merely
            // laid while running shows the same word but keeps debug state 2.
            if (pass.trapMode) {
                text += "Trap";
                hint += GetMsgStr(8116);
                effects.eepromEnabled = false;
                effects.debugState = 3;
            } else if (low & 0x80) {
                text += pass.trapLaid ? "Trap" : "Run";
                hint += GetMsgStr(pass.trapLaid ? 8116 : 8112);
                effects.eepromEnabled = false;
                effects.debugState = 2;
            } else {
                text += "Halt";
                hint += GetMsgStr(8113);
                effects.eepromEnabled = true;
                effects.debugState = 1;
            }
            if (low & 0x01) {
                text += "!";
                hint += GetMsgStr(8115);
            }
            if (high & 0x08) {
                text += "F";
                hint += GetMsgStr(8125);
            }
            if (high & 0x04)
                hint += GetMsgStr(8126);
            box.delayText = std::to_string(pass.passMs) + " ms";
            box.colour = pass.programsMatch ? plcbox::Lime : plcbox::Menu;
        }
        if (low & 0x40)
            hint += GetMsgStr(8124);
        // True for -1 and 0, so the first connected pass after a start, a channel change or a
        // failure enables the commands; on later passes the optional stays empty.
        if (m_PreviousConnected != 1)
            effects.programCommands = true;
        // The unsigned difference survives a wrap of the clock: from 0xFFFFFF00 to 0x00000100 it
        // is 512, which is enough for a step.
        if (!m_AnimationStarted || pass.nowMs - m_LastAnimationMs >= plcbox::kAnimationStepMs) {
            m_AnimationStarted = true;
            m_LastAnimationMs = pass.nowMs;
            // Cycles through 3, 4, 5 and back to 3; a column from another state, such as 1, starts
            // at 3.
            box.stateColumn = box.stateColumn >= 3 && box.stateColumn < 5 ? box.stateColumn + 1 : 3;
        }
        box.shortText = Clip(std::move(text));
        if (pass.onlineChangesSupported)
            hint += GetMsgStr(pass.onlineChangesActive ? 8140 : 8141);
    } else {
        box.shortText = "Com Fail";
        hint += GetMsgStr(8123);
        box.colour = plcbox::Red;
        box.delayText.clear();
        effects.programCommands = false;
        box.stateColumn = 1;
        effects.debugState = 0;
        // Lets the next connected pass move the picture at once instead of waiting out the
        // interval.
        m_AnimationStarted = false;
    }
    box.wide = false;
    box.hint = std::move(hint);
    // Must follow the test of the previous flag above, which needs the value of the earlier pass.
    m_PreviousConnected = pass.connected ? 1 : 0;
    return effects;
}

void KvPlcStatusModel::PlcChannelChanged(int channel, int remembered, bool onlineChangesSupported,
                                         bool onlineChangesActive) {
    std::string text;
    box.stateColumn = 2;
    if (IsChannel(channel)) {
        box.channelRow = ChannelRow(channel, modemOffHook);
        // The messages follow the channel kinds: 8135 for kind 0 up to 8139 for kind 4.
        text = GetMsgStr(8135 + channel);
    } else {
        box.stateColumn = -1;
        box.colour = plcbox::Grey;
        box.hint.clear();
        box.delayText.clear();
        if (IsChannel(remembered)) {
            box.stateColumn = 0;
            box.shortText = GetMsgStr(8142);
            box.wide = false;
            box.channelRow = ChannelRow(remembered, modemOffHook);
        } else {
            box.shortText.clear();
        }
        if (modemOffHook) {
            // Replaces the short text, column and row chosen for the remembered channel. Its hint
            // is fetched into text because box.hint is overwritten below.
            ShowModemState(true);
            text = box.hint;
        } else {
            text = GetMsgStr(8143);
        }
    }
    if (onlineChangesSupported)
        text += GetMsgStr(onlineChangesActive ? 8140 : 8141);
    box.hint = std::move(text);
    // Makes the next connected pass count as a first one, so that it enables the program commands
    // again.
    m_PreviousConnected = -1;
}

void KvPlcStatusModel::ShowModemDialing(bool dialing) {
    box.colour = plcbox::Yellow;
    box.shortText = GetMsgStr(dialing ? 8144 : 8145);
    box.wide = true;
    box.channelRow = 4;
    box.stateColumn = 1;
}

void KvPlcStatusModel::ShowModemState(bool on) {
    modemOffHook = on;
    if (on) {
        box.colour = plcbox::Yellow;
        box.shortText = GetMsgStr(8146);
        box.hint = GetMsgStr(8143) + GetMsgStr(8147);
        box.stateColumn = 2;
    } else {
        box.colour = plcbox::Grey;
        box.shortText = GetMsgStr(8142);
        box.hint = GetMsgStr(8143);
        box.stateColumn = 0;
    }
    box.wide = false;
    box.channelRow = 4;
}
