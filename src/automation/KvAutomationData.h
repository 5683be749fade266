// Scripts' access to controller memory: the data address texts ("R100", "RW100", "xf8"), the
// controller variable names that late-bound callers use as members ("X0.3", "BW2:10") and their
// DISPIDs, and the reads and writes that move items between VARIANTs and the controller through the
// environment's communication services, at most 240 data bytes a message, under one channel lock.
//
// Failures raise EKvAutomation (KvAutomationError.h) for the automation object's error protocol:
// DISP_E_EXCEPTION with the message id (12200-12240), or an HRESULT without text.
#pragma once

#include "automation/KorvelTypeLib.h"
#include "platform/com/Variant.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// What the automation object lends the data calls: its answers of the application object, and its own
// station address and transfer counters, which the calls update.
struct KvAutomationDataContext {
    // GetConnectedCpm of ITarnCpm; without it the unit is unknown.
    std::function<HRESULT(tagEnumCpmType* cpm)> GetConnectedCpm;
    // GetConnectedPlc of ITarnApp (its S_FALSE without a connection is an answer too).
    std::function<HRESULT(GUID* serverClass, ULONG* classContext, unsigned char* plcAddress)> GetConnectedPlc;
    // Makes the communication services object of one call; empty: KorvelPlcCommunicationServices as a
    // local server, which inside the environment is its own class object.
    std::function<HRESULT(IConnectedPlc** services)> CreateCommunicationServices;

    // The connected controller's station address; -1 until the first data call asks for it.
    int PlcAddress = -1;
    // Bytes and whole items the last data call moved so far.
    LONG TransmitedBytes = 0;
    LONG TransmitedItems = 0;
};

// The most data bytes one message carries; a multiple of every item size.
constexpr std::uint32_t kPlcDataBytesPerMessage = 240;
// The channel wait of one data call.
constexpr int kPlcDataChannelWaitMs = 2000;

// Message ids of the data calls.
namespace automsg {
constexpr long NoChannel = 12200;
constexpr long CommunicationFailed = 12201;
constexpr long ReceivedLengthWrong = 12203;
constexpr long BadArea = 12204;
constexpr long BadIndex = 12205;
constexpr long BadItemType = 12206;
constexpr long IndexBeyondArea = 12207;
constexpr long NoResultArray = 12208;
constexpr long CannotOpenArray = 12209;
constexpr long CannotCloseArray = 12210;
constexpr long NotOneDimension = 12211;
constexpr long CannotClearArray = 12212;
constexpr long CannotFreeArray = 12213;
constexpr long NullArray = 12214;
constexpr long OperationFailed = 12229;
constexpr long NoPlcAddress = 12234;
// A put whose work was not done: the state asked for is not the state reached.
constexpr long CannotConnect = 12235;
constexpr long CannotDisconnect = 12236;
constexpr long ProgramNotSent = 12237;
constexpr long CannotRun = 12238;
constexpr long CannotHalt = 12239;
constexpr long CompiledWithErrors = 12240;
} // namespace automsg

// One item type: its letter (0 for a byte), bytes and VARIANT type.
struct KvPlcItemType {
    char letter;
    std::uint32_t size;
    VARTYPE vt;
};
// The item type of a letter in either case (0: byte); null for a letter that names none.
const KvPlcItemType* FindPlcItemType(char letter);

// Bytes of area X, Y, S or R (either case) of a central-unit type; 0 for another letter.
std::uint32_t PlcDataAreaSize(char area, tagEnumCpmType cpm);

// A checked data address of one call: area, item type, index and count.
struct KvPlcDataSpec {
    std::uint8_t areaCode = 0; // 0 X, 1 Y, 2 S, 3 R
    std::uint32_t index = 0;   // byte index of the first item
    std::uint32_t count = 0;   // items, cut to the end of the area
    std::uint32_t itemSize = 1;
    VARTYPE itemType = VT_UI1;
    std::uint32_t TotalBytes() const { return count * itemSize; }
};

// The checks after the text was read, in the order the first failing one decides: an index beyond a
// signed 32-bit value (12205, argument 1), the item letter (12206), the caller's array (null 12214, not
// one dimension 12211, elements not VARIANT DISP_E_TYPEMISMATCH), the area letter (12204), the index
// within the area (12207); then the count is cut to whole items before the area's end, and a cut that
// leaves none is 12207 as well. An array of 0 elements gives a count of 0.
KvPlcDataSpec CheckPlcDataSpec(tagEnumCpmType cpm, char area, char itemLetter, const VARIANT& data,
                               std::uint64_t index);

// Read: the items named by source into data, a VARIANT that receives one item or holds an array of
// VARIANT by reference (VT_BYREF | VT_ARRAY | VT_VARIANT) that receives one item per element and is
// replaced by a shorter one when the area cuts it. Each VARIANT is cleared before it is filled.
void ReadPlcData(KvAutomationDataContext& context, std::string_view source, VARIANT* data);
// Write: the items named by dest from value, one number or an array of VARIANT (by value or by
// reference); a reference to a VARIANT stands for the VARIANT. Every value must carry a number
// (E_INVALIDARG otherwise, before anything is sent).
void WritePlcData(KvAutomationDataContext& context, std::string_view dest, const VARIANT& value);

// A controller variable name as a DISPID (S_OK), or DISP_E_UNKNOWNNAME. Items of X, Y, S and R must lie
// inside the area of the central-unit type.
HRESULT ParseVariableName(std::string_view name, tagEnumCpmType cpm, DISPID* dispId);
// The data address text of a variable DISPID ("RW100", "X0.3", "BW2:10"), or
// DISP_E_MEMBERNOTFOUND for a DISPID that is no variable.
HRESULT VariableNameOfDispId(DISPID dispId, std::string& text);

// A controller variable reached through its DISPID: a byte, word, ... as Read and Write of its text;
// a bit as 0 or 1 (VT_UI1), and written by changing that bit alone under one channel lock.
// DISP_E_MEMBERNOTFOUND (nothing raised) for a DISPID that is no variable.
HRESULT ReadPlcVariable(KvAutomationDataContext& context, DISPID dispId, VARIANT* result);
HRESULT WritePlcVariable(KvAutomationDataContext& context, DISPID dispId, const VARIANT& value);
