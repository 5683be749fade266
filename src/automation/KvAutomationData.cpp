/*
 * Moves values between VARIANTs and a controller's X, Y, S and R areas, addressed by text such as
 * "RW 100" or by a DISPID that packs a variable's name. A request passes CheckPlcDataSpec before
 * the station address is looked up and the channel locked, then goes out in messages of limited
 * size. ReadPlcVariable and WritePlcVariable turn a whole-item DISPID back into text for
 * ReadPlcData or WritePlcData, while a bit takes its own one-byte path. The caller's context keeps
 * the station address and counters. Code after a Raise call relies on that call not returning.
 */
#include "KvAutomationData.h"

#include "KvAutomationError.h"
#include "plccomm/KvPlcMemoryRules.h"
#include "platform/com/ClassObjects.h"
#include "platform/win/KvByteOrder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

namespace {

// The order is part of the DISPID layout: FirstShapeOf adds up the entries before an item, so
// moving or inserting one renumbers those after it. The byte item must stay first, because ItemOf
// falls back on it and a bit is read as that type.
constexpr std::array<KvPlcItemType, 6> kItemTypes = {{
    {0, 1, VT_UI1},
    {'W', 2, VT_UI2},
    {'L', 4, VT_UI4},
    {'F', 4, VT_R4},
    {'Q', 8, VT_UI8},
    {'D', 8, VT_R8},
}};

constexpr char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
constexpr bool IsFloatItem(const KvPlcItemType& t) {
    return t.vt == VT_R4 || t.vt == VT_R8;
}

// Area codes of the request; -1 for another letter.
int AreaCode(char area) {
    switch (Upper(area)) {
    case 'X': return 0;
    case 'Y': return 1;
    case 'S': return 2;
    case 'R': return 3;
    default: return -1;
    }
}
constexpr char kAreaLetters[] = "XYSR";

// A decimal number from p on, saturated far above every limit; false when no digit stands at p.
bool ReadDecimal(std::string_view text, std::size_t& p, std::uint64_t& value) {
    const std::size_t start = p;
    value = 0;
    while (p < text.size() && IsDigit(text[p])) {
        // Capping at 0xFFFFFFFFFF keeps value * 10 far from 64-bit overflow, so a very long number
        // fails the later range checks instead of wrapping round to a small, valid index.
        value = std::min<std::uint64_t>(value * 10 + std::uint64_t(text[p] - '0'), 0xFFFFFFFFFFull);
        ++p;
    }
    return p > start;
}

// ---- the data address text ----

struct DataText {
    char area = 0;
    // 0 when the text has no item letter; FindPlcItemType then finds the byte item.
    char itemLetter = 0;
    std::uint64_t index = 0;
};

// "RW 100" gives area R, letter W and index 100; "X5" leaves the letter 0. Reading stops after the
// digits, so the ".3" of "XW100.3" stays unread, and PlaceOfBit depends on that.
DataText ReadDataText(std::string_view text) {
    if (text.empty() || static_cast<unsigned char>(text[0]) < 'A')
        RaiseAutomationMessage(automsg::BadArea, 1);
    DataText d;
    d.area = text[0];
    std::size_t p = 1;
    // Digits and blanks sort below 'A', so they are left for the index; a wrong letter is taken
    // here and refused later by FindPlcItemType.
    if (p < text.size() && static_cast<unsigned char>(text[p]) >= 'A')
        d.itemLetter = text[p++];
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
        ++p;
    if (!ReadDecimal(text, p, d.index))
        RaiseAutomationMessage(automsg::BadIndex, 1);
    return d;
}

// Without a callback the type stays cpmTypeUnknown and the check goes on with it; a callback that
// fails ends the call.
tagEnumCpmType ConnectedCpm(const KvAutomationDataContext& context) {
    tagEnumCpmType cpm = cpmTypeUnknown;
    if (context.GetConnectedCpm && FAILED(context.GetConnectedCpm(&cpm)))
        RaiseAutomationMessage(automsg::OperationFailed);
    return cpm;
}

KvPlcDataSpec CheckDataText(const KvAutomationDataContext& context, std::string_view text, const VARIANT& data) {
    const DataText d = ReadDataText(text);
    return CheckPlcDataSpec(ConnectedCpm(context), d.area, d.itemLetter, data, d.index);
}

// The VARIANT a reference to a VARIANT stands for (null for a null reference), else the VARIANT itself.
template <class V> V* Referenced(V* v) {
    // Only one level is followed, and pvarVal may itself be null, so callers test the result.
    return v && v->vt == (VT_BYREF | VT_VARIANT) ? v->pvarVal : v;
}

// The caller's array, null when the VARIANT holds none.
SAFEARRAY* ArrayOf(const VARIANT& v) {
    if (!(v.vt & VT_ARRAY))
        return nullptr;
    // By reference the VARIANT holds the address of the caller's array pointer, hence one more
    // step than for an array held directly.
    if (v.vt & VT_BYREF)
        return v.byref ? *static_cast<SAFEARRAY* const*>(v.byref) : nullptr;
    return v.parray;
}

// Elements of an array as one block, given back when done.
class ArrayData {
public:
    // The elements are taken as VARIANTs without a test here; CheckPlcDataSpec must have refused
    // other element types first. While the data is accessed the array is locked and cannot be
    // destroyed.
    explicit ArrayData(SAFEARRAY* array) : array_(array) {
        void* data = nullptr;
        if (FAILED(SafeArrayAccessData(array, &data)) || !data)
            RaiseAutomationMessage(automsg::CannotOpenArray);
        elements_ = static_cast<VARIANT*>(data);
    }
    ArrayData(const ArrayData&) = delete;
    ArrayData& operator=(const ArrayData&) = delete;
    // Covers the exits by exception, such as a refused element in the middle of a write.
    ~ArrayData() {
        if (elements_)
            SafeArrayUnaccessData(array_);
    }
    VARIANT& operator[](std::size_t i) const { return elements_[i]; }
    void Close() {
        // Cleared before the call so that the destructor does not unlock a second time, even when
        // the failure below raises. The elements must not be used after Close.
        elements_ = nullptr;
        if (FAILED(SafeArrayUnaccessData(array_)))
            RaiseAutomationMessage(automsg::CannotCloseArray);
    }

private:
    SAFEARRAY* array_;
    VARIANT* elements_ = nullptr;
};

// ---- numbers of VARIANTs ----

// What a VARIANT that carries a number holds: its own bytes as stored (width bytes), and the same
// number widened to 8 bytes within its kind (integers by their sign, a float to its double).
struct Number {
    std::uint32_t width = 0;
    std::uint64_t own = 0;
    std::uint64_t widened = 0;
    bool nonZero = false;
};

// False for types that carry no plain number, among them strings, empty VARIANTs and values by
// reference, since VT_BYREF makes vt match no case.
bool NumberOf(const VARIANT& v, Number& n) {
    auto integer = [&](std::uint32_t width, std::int64_t value) {
        n.width = width;
        // Sign extension makes one value serve both fields: a VT_I2 of -1 becomes all one bits, so
        // its low 2 bytes and its low 4 or 8 bytes each still read as -1.
        n.own = n.widened = static_cast<std::uint64_t>(value);
        n.nonZero = value != 0;
    };
    auto unsignedInteger = [&](std::uint32_t width, std::uint64_t value) {
        n.width = width;
        n.own = n.widened = value;
        n.nonZero = value != 0;
    };
    switch (v.vt) {
    case VT_I1: integer(1, v.cVal); return true;
    case VT_UI1: unsignedInteger(1, v.bVal); return true;
    case VT_I2:
    // VARIANT_TRUE is -1, so a true value stored in a byte item becomes 0xFF, not 1.
    case VT_BOOL: integer(2, v.iVal); return true;
    case VT_UI2: unsignedInteger(2, v.uiVal); return true;
    case VT_I4:
    case VT_INT: integer(4, v.lVal); return true;
    case VT_UI4:
    case VT_UINT: unsignedInteger(4, v.ulVal); return true;
    case VT_I8:
    // A currency value goes as its stored integer, which is the amount times 10000.
    case VT_CY: integer(8, v.llVal); return true;
    case VT_UI8: unsignedInteger(8, v.ullVal); return true;
    case VT_R4:
        n.width = 4;
        n.own = std::bit_cast<std::uint32_t>(v.fltVal);
        n.widened = std::bit_cast<std::uint64_t>(static_cast<double>(v.fltVal));
        // Compared as a number and not by its bits, so -0.0 counts as zero although its sign bit
        // is set.
        n.nonZero = v.fltVal != 0.0f;
        return true;
    case VT_R8:
    case VT_DATE:
        n.width = 8;
        n.own = n.widened = std::bit_cast<std::uint64_t>(v.dblVal);
        n.nonZero = v.dblVal != 0.0;
        return true;
    default:
        return false;
    }
}

Number NumberOrRefuse(const VARIANT& v) {
    Number n;
    if (!NumberOf(v, n))
        RaiseAutomationResult(E_INVALIDARG);
    return n;
}

// The item's bytes, lowest index first: the value's own first bytes when it is wide enough, else the
// widened number's.
void StoreItem(const Number& n, std::uint32_t size, std::uint8_t* out) {
    // A VT_I2 of -1 stored in a 4-byte item is wider than its own 2 bytes, so the widened number
    // gives FF FF FF FF; a VT_UI2 of 65535 gives FF FF 00 00.
    KvStoreLE(out, static_cast<int>(size), size <= n.width ? n.own : n.widened);
}

void LoadItem(VARIANT& target, const KvPlcItemType& type, const std::uint8_t* bytes) {
    // Frees what the target held, such as a string, before its type is overwritten; otherwise that
    // memory would be lost.
    if (FAILED(VariantClear(&target)))
        RaiseAutomationMessage(automsg::CannotClearArray);
    target.vt = type.vt;
    // Clears all 8 value bytes, so a narrower item leaves nothing of the old content behind it.
    target.ullVal = 0;
    const std::uint64_t value = KvLoadLE(bytes, static_cast<int>(type.size));
    switch (type.vt) {
    case VT_UI1: target.bVal = static_cast<BYTE>(value); break;
    case VT_UI2: target.uiVal = static_cast<USHORT>(value); break;
    case VT_UI4: target.ulVal = static_cast<ULONG>(value); break;
    case VT_R4: target.fltVal = std::bit_cast<float>(static_cast<std::uint32_t>(value)); break;
    case VT_UI8: target.ullVal = value; break;
    default: target.dblVal = std::bit_cast<double>(value); break;
    }
}

// Finds the table entry again from the VARTYPE in the checked request, which works because no two
// entries share one.
const KvPlcItemType& ItemOf(const KvPlcDataSpec& where) {
    for (const KvPlcItemType& t : kItemTypes)
        if (t.vt == where.itemType)
            return t;
    return kItemTypes[0];
}

// ---- the channel of one call ----

void MakeSureOfStationAddress(KvAutomationDataContext& context) {
    // -1 means not yet known. Once found, the address stays in the context, so later calls skip
    // the question.
    if (context.PlcAddress != -1)
        return;
    GUID serverClass{};
    ULONG classContext = 0;
    unsigned char address = 0;
    if (!context.GetConnectedPlc || FAILED(context.GetConnectedPlc(&serverClass, &classContext, &address)))
        RaiseAutomationMessage(automsg::NoPlcAddress);
    context.PlcAddress = address;
}

// A communication services object with the channel held from the first message of a call to its last;
// given back and released however the call ends.
class DataChannel {
public:
    // Takes the address from the context as it stands, so MakeSureOfStationAddress must run first:
    // an unset -1 would be cut to 255.
    explicit DataChannel(const KvAutomationDataContext& context)
        : address_(static_cast<unsigned char>(context.PlcAddress)) {
        // The context's own factory comes first when there is one; otherwise COM starts or finds
        // the local server.
        const HRESULT made = context.CreateCommunicationServices
                                 ? context.CreateCommunicationServices(services_.GetAddressOf())
                                 : CoCreateInstance(CLSID_KorvelPlcCommunicationServices, nullptr,
                                                    CLSCTX_LOCAL_SERVER, IID_IConnectedPlc,
                                                    services_.GetVoidAddressOf());
        if (FAILED(made) || !services_)
            RaiseAutomationMessage(automsg::OperationFailed);
        if (FAILED(services_->LockChannel(VARIANT_TRUE, kPlcDataChannelWaitMs)))
            RaiseAutomationMessage(automsg::NoChannel);
        // Set only after the lock succeeded, so that the destructor gives back no channel that was
        // never held.
        locked_ = true;
    }
    DataChannel(const DataChannel&) = delete;
    DataChannel& operator=(const DataChannel&) = delete;
    ~DataChannel() {
        // Runs before the members are destroyed, so the services object is still there to take the
        // unlock.
        if (locked_)
            services_->LockChannel(VARIANT_FALSE, 0);
    }

    // n bytes from the area's index into out; exactly n must come back.
    void Read(std::uint8_t area, std::uint32_t index, std::uint32_t n, std::uint8_t* out) {
        std::uint8_t request[4];
        Header(request, area, index, n);
        // Goes in as the number of bytes wanted and comes back as the number received; a short
        // answer is refused so that no stale buffer bytes pass as data.
        int received = static_cast<int>(n);
        if (FAILED(services_->Communicate(kKeepChannel, address_, ZBS_ReadN, 4, request, &received, out, 0)))
            RaiseAutomationMessage(automsg::CommunicationFailed);
        if (received != static_cast<int>(n))
            RaiseAutomationMessage(automsg::ReceivedLengthWrong);
    }
    void Write(std::uint8_t area, std::uint32_t index, std::uint32_t n, const std::uint8_t* data) {
        std::vector<std::uint8_t> request(4 + n);
        Header(request.data(), area, index, n);
        std::copy(data, data + n, request.begin() + 4);
        std::uint8_t answer[4] = {};
        int received = 0;
        if (FAILED(services_->Communicate(kKeepChannel, address_, ZBS_WriteN, static_cast<int>(request.size()),
                                          request.data(), &received, answer, 0)))
            RaiseAutomationMessage(automsg::CommunicationFailed);
    }

private:
    // Keeps the channel with this caller after the message.
    static constexpr unsigned char kKeepChannel = 0x04;
    // Four bytes: area, index in two bytes with the low one first, and length. Reading 4 bytes at
    // R 300 gives 03 2C 01 04. The index is cut to 16 bits and the length to 8, so callers must
    // keep within both.
    static void Header(std::uint8_t* request, std::uint8_t area, std::uint32_t index, std::uint32_t n) {
        request[0] = area;
        KvStoreLE16(request + 1, static_cast<std::uint16_t>(index));
        request[3] = static_cast<std::uint8_t>(n);
    }

    platform::ComPtr<IConnectedPlc> services_;
    unsigned char address_;
    bool locked_ = false;
};

// Called after each successful message, so when a later one fails the counters still tell how much
// got through.
void Count(KvAutomationDataContext& context, std::uint32_t bytes, std::uint32_t itemSize) {
    context.TransmitedBytes += static_cast<LONG>(bytes);
    context.TransmitedItems += static_cast<LONG>(bytes / itemSize);
}

// ---- controller variable DISPIDs ----
//
// bits 0-7   124 + place: X 0, Y 1, S 2, R 3, B bank 0-127 at 4-131 (so 124-255, never a member's)
// bits 8-14  shape 1-126: the item type with its bit, numbered item after item (table order): the item
//            without bit, then its bits 0 to 8 x size - 1; F and D have no bits
// bits 15-30 the address 0-65535; bit 31 clear, so the DISPID is positive. A shape is never 0, so no
//            DISPID reads 0x600200xx, the type library's own range.

constexpr int kFirstVariableByte = 124;
constexpr int kBankPlaces = 128;

// The 0 for floats is what makes FirstShapeOf and DecodeVariable give them a single shape.
constexpr std::uint32_t BitsOf(const KvPlcItemType& t) {
    return IsFloatItem(t) ? 0 : t.size * 8;
}

// The shape of the first item type's bitless form.
int FirstShapeOf(std::size_t item) {
    // Starts at 1 because shape 0 is reserved. The first shapes are 1 for the byte item, then W
    // 10, L 27, F 60, Q 61 and D 126, which just fits the 7 bits.
    int shape = 1;
    for (std::size_t i = 0; i < item; ++i)
        shape += 1 + static_cast<int>(BitsOf(kItemTypes[i]));
    return shape;
}

struct PlcVariable {
    char area = 'X'; // X, Y, S, R or B
    int bank = 0;
    std::size_t item = 0; // into kItemTypes
    int bit = -1;         // -1: the whole item
    std::uint32_t address = 0;
};

// "XW100.3" has place 0, shape 10 + 1 + 3 = 14 and address 100, which gives 100 << 15 | 14 << 8 |
// 124 = 3280508. The address must be below 65536, or the sign bit would be reached.
DISPID EncodeVariable(const PlcVariable& v) {
    const int place = v.area == 'B' ? 4 + v.bank : AreaCode(v.area);
    const int shape = FirstShapeOf(v.item) + (v.bit >= 0 ? 1 + v.bit : 0);
    return static_cast<DISPID>(v.address << 15 | std::uint32_t(shape) << 8 | std::uint32_t(kFirstVariableByte + place));
}

bool DecodeVariable(DISPID id, PlcVariable& v) {
    // Negative values and 0 are left to the predefined DISPIDs.
    if (id <= 0)
        return false;
    const auto bits = static_cast<std::uint32_t>(id);
    const int place = static_cast<int>(bits & 0xFF) - kFirstVariableByte;
    int shape = static_cast<int>(bits >> 8 & 0x7F);
    // A low byte under 124 belongs to an ordinary member, so the caller can tell it from a
    // variable.
    if (place < 0 || shape == 0)
        return false;
    v.area = place < 4 ? kAreaLetters[place] : 'B';
    v.bank = place < 4 ? 0 : place - 4;
    v.address = bits >> 15;
    shape -= 1;
    // Takes off each item's forms until the rest falls within one. Shape 14 starts as 13; the byte
    // item's 9 forms leave 4, which lies within W's 17, so the item is W and the bit 4 - 1 = 3. A
    // rest of 0 gives bit -1, the whole item.
    for (std::size_t i = 0; i < kItemTypes.size(); ++i) {
        const int forms = 1 + static_cast<int>(BitsOf(kItemTypes[i]));
        if (shape < forms) {
            v.item = i;
            v.bit = shape - 1;
            return true;
        }
        shape -= forms;
    }
    // Reached by shape 127, the one value of the 7 bits that no item uses.
    return false;
}

// Writes the one spelling that both ParseVariableName and ReadDataText can read: no blank, and the
// bank always given for B.
std::string TextOf(const PlcVariable& v) {
    std::string text(1, v.area);
    if (const char letter = kItemTypes[v.item].letter)
        text += letter;
    if (v.area == 'B')
        text += std::to_string(v.bank) + ':';
    text += std::to_string(v.address);
    if (v.bit >= 0)
        text += '.' + std::to_string(v.bit);
    return text;
}

} // namespace

// Letter 0 finds the byte item, and case does not matter. The pointer leads into the static table,
// so ParseVariableName can turn it back into a position.
const KvPlcItemType* FindPlcItemType(char letter) {
    for (const KvPlcItemType& t : kItemTypes)
        if (t.letter == Upper(letter))
            return &t;
    return nullptr;
}

// 0 for a letter that names no area, so no index can lie inside it.
std::uint32_t PlcDataAreaSize(char area, tagEnumCpmType cpm) {
    return AreaCode(area) < 0 ? 0 : PlcAreaSize(Upper(area), cpm);
}

// Raises on a request that cannot be met, and otherwise returns it with the count cut to what
// fits. An empty array passes with count 0, and the callers then return without a message.
KvPlcDataSpec CheckPlcDataSpec(tagEnumCpmType cpm, char area, char itemLetter, const VARIANT& data,
                               std::uint64_t index) {
    if (index > 0x7FFFFFFF)
        RaiseAutomationMessage(automsg::BadIndex, 1);
    const KvPlcItemType* item = FindPlcItemType(itemLetter);
    if (!item)
        RaiseAutomationMessage(automsg::BadItemType);
    std::uint64_t count = 1;
    if (data.vt & VT_ARRAY) {
        SAFEARRAY* array = ArrayOf(data);
        if (!array)
            RaiseAutomationMessage(automsg::NullArray);
        if (SafeArrayGetDim(array) != 1)
            RaiseAutomationMessage(automsg::NotOneDimension);
        VARTYPE elements = VT_EMPTY;
        // The VARIANT's own type is only a claim, so the array is asked for its element type too;
        // ArrayData casts the elements on the strength of this.
        if ((data.vt & VT_TYPEMASK) != VT_VARIANT || FAILED(SafeArrayGetVartype(array, &elements)) ||
            elements != VT_VARIANT)
            RaiseAutomationResult(DISP_E_TYPEMISMATCH);
        count = array->rgsabound[0].cElements;
    }
    const int code = AreaCode(area);
    if (code < 0)
        RaiseAutomationMessage(automsg::BadArea);
    const std::uint64_t size = PlcDataAreaSize(area, cpm);
    if (index >= size)
        RaiseAutomationMessage(automsg::IndexBeyondArea);
    // With an area of 1000 bytes, three L items from 996 would end at 1008, so the count becomes 4
    // / 4 = 1. From 998 the result is 2 / 4 = 0 and the request is refused.
    if (index + count * item->size > size) {
        // Only whole items before the end; an item the area cannot hold at all is no request.
        count = (size - index) / item->size;
        if (count == 0)
            RaiseAutomationMessage(automsg::IndexBeyondArea);
    }
    KvPlcDataSpec where;
    where.areaCode = static_cast<std::uint8_t>(code);
    where.index = static_cast<std::uint32_t>(index);
    where.count = static_cast<std::uint32_t>(count);
    where.itemSize = item->size;
    where.itemType = item->vt;
    return where;
}

void ReadPlcData(KvAutomationDataContext& context, std::string_view source, VARIANT* data) {
    // Cleared before the checks, so a refused call leaves zeros and not the figures of the call
    // before.
    context.TransmitedBytes = 0;
    context.TransmitedItems = 0;
    if (!data)
        RaiseAutomationResult(E_INVALIDARG);
    VARIANT* target = Referenced(data);
    if (!target)
        RaiseAutomationResult(E_INVALIDARG);
    const KvPlcDataSpec where = CheckDataText(context, source, *target);
    // The array must be the caller's reference so that a cut can replace it; other references are not
    // ours to fill.
    const bool isArray = (target->vt & VT_ARRAY) != 0;
    if ((isArray && !(target->vt & VT_BYREF)) || (!isArray && (target->vt & VT_BYREF)))
        RaiseAutomationResult(DISP_E_TYPEMISMATCH);
    if (where.count == 0)
        return;
    if (isArray) {
        auto* reference = static_cast<SAFEARRAY**>(target->byref);
        // A cut request gets a new, shorter array, whose size tells the caller how many items were
        // read: ten W elements from 996 in an area of 1000 bytes become two. The old array goes
        // before any message is sent.
        if ((*reference)->rgsabound[0].cElements > where.count) {
            if (FAILED(SafeArrayDestroy(*reference)))
                RaiseAutomationMessage(automsg::CannotClearArray);
            *reference = SafeArrayCreateVector(VT_VARIANT, 0, where.count);
            if (!*reference)
                RaiseAutomationMessage(automsg::NoResultArray);
        }
    }
    // Must come before the channel is made, which copies the address.
    MakeSureOfStationAddress(context);
    DataChannel channel(context);
    const KvPlcItemType& item = ItemOf(where);
    std::vector<std::uint8_t> bytes(kPlcDataBytesPerMessage);
    // An item must not be split between messages, so kPlcDataBytesPerMessage has to be a multiple
    // of 8, the largest item, and must fit the header's one length byte.
    for (std::uint32_t offset = 0; offset < where.TotalBytes(); offset += kPlcDataBytesPerMessage) {
        const std::uint32_t n = std::min(where.TotalBytes() - offset, kPlcDataBytesPerMessage);
        channel.Read(where.areaCode, where.index + offset, n, bytes.data());
        if (isArray) {
            // Opened anew for each message, so the caller's array is not kept locked while the
            // controller is being waited for. After a failure the elements already filled keep
            // their new values.
            ArrayData elements(*static_cast<SAFEARRAY**>(target->byref));
            for (std::uint32_t i = 0; i < n / item.size; ++i)
                LoadItem(elements[offset / item.size + i], item, bytes.data() + i * item.size);
            Count(context, n, item.size);
            elements.Close();
        } else {
            // A single item is at most 8 bytes and so fits the first message; the loop runs once
            // and needs no offset.
            LoadItem(*target, item, bytes.data());
            Count(context, n, item.size);
        }
    }
}

void WritePlcData(KvAutomationDataContext& context, std::string_view dest, const VARIANT& value) {
    context.TransmitedBytes = 0;
    context.TransmitedItems = 0;
    // Unlike a read, a write takes arrays held directly as well as by reference, since it replaces
    // nothing.
    const VARIANT* source = Referenced(&value);
    if (!source)
        RaiseAutomationResult(E_INVALIDARG);
    const KvPlcDataSpec where = CheckDataText(context, dest, *source);
    if (where.count == 0)
        return;
    // Every value is checked before the first message, so a refused one leaves the controller as it was.
    std::vector<std::uint8_t> bytes(where.TotalBytes());
    // A null array was already refused by the check, so null here means a single value. Elements
    // beyond where.count, past the end of the area, are neither checked nor sent.
    if (SAFEARRAY* array = ArrayOf(*source)) {
        ArrayData elements(array);
        for (std::uint32_t i = 0; i < where.count; ++i)
            StoreItem(NumberOrRefuse(elements[i]), where.itemSize, bytes.data() + i * where.itemSize);
        elements.Close();
    } else {
        StoreItem(NumberOrRefuse(*source), where.itemSize, bytes.data());
    }
    MakeSureOfStationAddress(context);
    DataChannel channel(context);
    for (std::uint32_t offset = 0; offset < where.TotalBytes(); offset += kPlcDataBytesPerMessage) {
        const std::uint32_t n = std::min(where.TotalBytes() - offset, kPlcDataBytesPerMessage);
        // The messages go out one after another, so when one fails the earlier ones have already
        // taken effect in the controller.
        channel.Write(where.areaCode, where.index + offset, n, bytes.data() + offset);
        Count(context, n, where.itemSize);
    }
}

// Accepts forms such as "X100", "X 100", "XW100.3" and "B2:5", in either case. A bad name is
// answered by a result code and not raised.
HRESULT ParseVariableName(std::string_view name, tagEnumCpmType cpm, DISPID* dispId) {
    if (!dispId)
        return E_INVALIDARG;
    *dispId = DISPID_UNKNOWN;
    if (name.size() < 2)
        return DISP_E_UNKNOWNNAME;
    PlcVariable v;
    v.area = Upper(name[0]);
    if (v.area != 'B' && AreaCode(v.area) < 0)
        return DISP_E_UNKNOWNNAME;
    std::size_t p = 1;
    const char second = Upper(name[1]);
    if (second == ' ') {
        ++p;
    } else if (!IsDigit(second)) {
        const KvPlcItemType* t = FindPlcItemType(second);
        // A null character inside the name would otherwise match the byte item, whose letter is 0.
        if (!t || t->letter == 0)
            return DISP_E_UNKNOWNNAME;
        v.item = static_cast<std::size_t>(t - kItemTypes.data());
        ++p;
    }
    // Kept because a bank number is read again from its digits: number may be capped, and a capped
    // value would give the wrong remainder. "B130:5" becomes bank 2, address 5, while "B10"
    // without a colon is bank 0, address 10.
    const std::size_t digitsStart = p;
    std::uint64_t number = 0;
    const bool digits = ReadDecimal(name, p, number);
    if (v.area == 'B' && p < name.size() && name[p] == ':') {
        if (!digits)
            return DISP_E_UNKNOWNNAME;
        // The bank counts modulo 128, however many digits it has.
        for (std::size_t i = digitsStart; i < p; ++i)
            v.bank = (v.bank * 10 + (name[i] - '0')) % kBankPlaces;
        ++p;
        if (!ReadDecimal(name, p, number))
            return DISP_E_UNKNOWNNAME;
    } else if (!digits) {
        return DISP_E_UNKNOWNNAME;
    }
    const KvPlcItemType& item = kItemTypes[v.item];
    if (p < name.size() && name[p] == '.') {
        std::uint64_t bit = 0;
        ++p;
        // The bit must lie within the item, so "XW0.15" passes and "XW0.16" does not; a float item
        // takes no bit.
        if (IsFloatItem(item) || !ReadDecimal(name, p, bit) || bit >= BitsOf(item))
            return DISP_E_UNKNOWNNAME;
        v.bit = static_cast<int>(bit);
    }
    // Anything left over makes the name unknown, whereas ReadDataText ignores it.
    if (p != name.size())
        return DISP_E_UNKNOWNNAME;
    // The whole item must fit: in an area of 128 bytes "XL124" passes and "XL125" does not. For B
    // only the address itself must stay below 65536. EncodeVariable needs addresses under that
    // limit, so area sizes must not exceed it either.
    const std::uint64_t limit = v.area == 'B' ? 0x10000 : PlcDataAreaSize(v.area, cpm);
    if (number + (v.area == 'B' ? 1 : item.size) > limit)
        return DISP_E_UNKNOWNNAME;
    v.address = static_cast<std::uint32_t>(number);
    *dispId = EncodeVariable(v);
    return S_OK;
}

// Gives the normal spelling, not the one that was parsed: "x 007" comes back as "X7" and "B130:5"
// as "B2:5".
HRESULT VariableNameOfDispId(DISPID dispId, std::string& text) {
    PlcVariable v;
    if (!DecodeVariable(dispId, v))
        return DISP_E_MEMBERNOTFOUND;
    text = TextOf(v);
    return S_OK;
}

namespace {

// Where a bit variable's bit lies, its text checked as Read and Write check it (a B variable is
// refused there); a call on it begins with its counters cleared.
struct BitPlace {
    std::uint8_t areaCode;
    std::uint32_t index;
    std::uint8_t mask;
};

// Checks the whole item that holds the bit, against the controller connected now, which need not
// be the type the name was parsed for.
BitPlace PlaceOfBit(KvAutomationDataContext& context, const PlcVariable& v) {
    context.TransmitedBytes = 0;
    context.TransmitedItems = 0;
    // An empty VARIANT is no array, so the check counts one item.
    const platform::Variant one;
    const KvPlcDataSpec where = CheckDataText(context, TextOf(v), one);
    // Items lie with the low byte first, so bit 11 of "XW100" is in byte 100 + 11 / 8 = 101 under
    // mask 1 << 3 = 0x08.
    return {where.areaCode, where.index + std::uint32_t(v.bit) / 8, static_cast<std::uint8_t>(1u << (v.bit % 8))};
}

} // namespace

HRESULT ReadPlcVariable(KvAutomationDataContext& context, DISPID dispId, VARIANT* result) {
    PlcVariable v;
    if (!DecodeVariable(dispId, v))
        return DISP_E_MEMBERNOTFOUND;
    // The whole item goes through its text, so ReadPlcData checks it again; a B variable has a
    // DISPID but is refused there.
    if (v.bit < 0) {
        ReadPlcData(context, TextOf(v), result);
        return S_OK;
    }
    if (!result)
        RaiseAutomationResult(E_INVALIDARG);
    const BitPlace place = PlaceOfBit(context, v);
    MakeSureOfStationAddress(context);
    DataChannel channel(context);
    std::uint8_t byte = 0;
    channel.Read(place.areaCode, place.index, 1, &byte);
    const std::uint8_t bit = (byte & place.mask) ? 1 : 0;
    // The result is a VT_UI1 of 0 or 1, not a VT_BOOL.
    LoadItem(*result, kItemTypes[0], &bit);
    Count(context, 1, 1);
    return S_OK;
}

HRESULT WritePlcVariable(KvAutomationDataContext& context, DISPID dispId, const VARIANT& value) {
    PlcVariable v;
    if (!DecodeVariable(dispId, v))
        return DISP_E_MEMBERNOTFOUND;
    if (v.bit < 0) {
        WritePlcData(context, TextOf(v), value);
        return S_OK;
    }
    const VARIANT* source = Referenced(&value);
    if (!source)
        RaiseAutomationResult(E_INVALIDARG);
    const BitPlace place = PlaceOfBit(context, v);
    // Any number other than zero sets the bit, so VARIANT_TRUE, 2 and 0.5 do the same. A value
    // that is no number is refused here, before the channel is taken.
    const bool set = NumberOrRefuse(*source).nonZero;
    MakeSureOfStationAddress(context);
    // The byte is read and written back under the one lock, so nothing changes it in between.
    DataChannel channel(context);
    std::uint8_t byte = 0;
    channel.Read(place.areaCode, place.index, 1, &byte);
    byte = PlcBitWritten(byte, place.mask, set);
    channel.Write(place.areaCode, place.index, 1, &byte);
    // One byte and one item, although a read and a write message were sent.
    Count(context, 1, 1);
    return S_OK;
}
