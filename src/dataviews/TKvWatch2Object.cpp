/*
 * Ties a watch expression to a communication object and a private copy of the last value.
 * PrepareData sizes the buffers of both from the analysed operand, then Connect places it for the
 * current controller and switches reading on. Values come in through OnCommData, which compares
 * them with the private copy and reports whether the display has to change; GetValueText formats
 * from that copy. WriteValue goes the other way, from the copy through the communication object to
 * the controller. The bank line functions carry the settings of the watch, not its value.
 */
#include "TKvWatch2Object.h"

#include "plccomm/KvCommObject.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/KvTemplateHeaders.h"
#include "KvWatch2BankFile.h"
#include "kvutils/SectionFileTokenizer.h"
#include "plccomm/TCommContext.h"
#include "plccomm/TPlcClass.h"

#include <algorithm>
#include <cstring>

namespace {

// The watch-bank file's version rules: presets from 4.2 on, formats above 4.2.
bool VersionAtLeast(const SectionFileTokenizer& in, int major, int minor) {
    // For 4.2 this accepts 4.2, 4.10 and 5.0, and refuses 4.1 and 3.9: the minor number counts
    // only when the major numbers are equal.
    return in.HeaderMajor > major || (in.HeaderMajor == major && in.HeaderMinor >= minor);
}

bool VersionAbove(const SectionFileTokenizer& in, int major, int minor) {
    return in.HeaderMajor > major || (in.HeaderMajor == major && in.HeaderMinor > minor);
}

} // namespace

TKvWatch2Object::TKvWatch2Object(const char* expression, int itemCount)
    : KvSymbolWatcher(expression), m_pCommObject(std::make_unique<KvCommObject>(false)),
      m_nItemCount(itemCount > 0 ? itemCount : 1) {
    ApplyItemCount();
}

TKvWatch2Object::TKvWatch2Object(const char* expression, std::uint32_t format, int itemCount,
                                 const std::string& preset, bool context)
    : KvSymbolWatcher(expression), m_pCommObject(std::make_unique<KvCommObject>(context)),
      m_nItemCount(itemCount > 0 ? itemCount : 1), m_PresetValue(preset) {
    SetWatchFormat(format);
    ApplyItemCount();
}

TKvWatch2Object::TKvWatch2Object(const TKvWatch2Object& other)
    : KvSymbolWatcher(other), m_pCommObject(std::make_unique<KvCommObject>(*other.m_pCommObject)),
      m_nItemCount(other.m_nItemCount), m_PresetValue(other.m_PresetValue) {
    // The other watch's callback would report to the other watch; Connect installs this one's.
    m_pCommObject->OnChange = nullptr;
    // The copy starts with a null m_pDataBuf and length 0, so this allocates a buffer of its own
    // and sets the copied operand's address back to 0.
    PrepareData();
}

TKvWatch2Object::~TKvWatch2Object() {
    // Must come before the reset below, since ReleaseData works through m_pCommObject.
    ReleaseData();
    m_pCommObject.reset();
}

bool TKvWatch2Object::GetContextFlag() const {
    return m_pCommObject->IsContext();
}

void TKvWatch2Object::SetContextFlag(bool on) {
    if (on)
        m_pCommObject->Options |= KvCommObject::ContextOperand;
    else
        m_pCommObject->Options &= std::uint8_t(~KvCommObject::ContextOperand);
}

void TKvWatch2Object::PrepareData() {
    const int size = GetDataSize();
    // A buffer that already has the right length is kept and only cleared below. One of another
    // length is dropped on both sides, so that the private copy and the communication object are
    // sized anew together.
    if (m_pDataBuf && (m_nDataLength == 0 || m_nDataLength != std::uint32_t(size))) {
        m_pCommObject->FreeData();
        m_pDataBuf.reset();
        m_nDataLength = 0;
    }
    if (!m_pDataBuf) {
        m_pCommObject->SetDataSize(std::uint8_t(size));
        m_pDataBuf = std::make_unique<std::uint8_t[]>(std::size_t(size));
        m_nDataLength = std::uint32_t(size);
    }
    std::memset(m_pDataBuf.get(), 0, m_nDataLength);
    std::memset(m_pCommObject->Value(), 0, m_pCommObject->DataSize);
    m_bValueHeld = false;

    KvCommObject& o = *m_pCommObject;
    o.ItemSize = std::uint8_t(std::clamp(m_nWidth, 0, 0xFF));
    // Only type 1 gets a mask, made from the bit's place within its byte: bit 10 gives 10 & 7 = 2,
    // so the mask is 4. Other types get 0.
    o.BitMask = GetTypeId() == 1 ? std::uint8_t(1u << (m_nBit & 7)) : 0;
    o.Area = std::uint8_t(m_Area);
    o.Address = 0;
    if (IsAbsoluteOperand())
        o.State |= KvCommObject::Absolute;
    else
        o.State &= std::uint8_t(~KvCommObject::Absolute);
}

void TKvWatch2Object::ReleaseData() {
    KvCommObject& o = *m_pCommObject;
    o.FreeData();
    m_pDataBuf.reset();
    m_nDataLength = 0;
    m_bValueHeld = false;
    o.Address = 0;
    o.ItemSize = 0;
    o.BitMask = 0;
    o.Area = 0;
    o.State &= std::uint8_t(~KvCommObject::Absolute);
}

// A count above 1 holds only for a single element outside area 'T'; for anything else it is set
// back to 1, which is then also what WriteBankLine stores. An invalid expression keeps its count,
// so a later Update that resolves it can still build the rows.
void TKvWatch2Object::ApplyItemCount() {
    if (!IsValid())
        return;
    if (GetWatchElementCount() == 1 && m_Area != 'T') {
        if (m_nItemCount > 1)
            BuildArrayRows(m_nItemCount);
    } else {
        m_nItemCount = 1;
    }
}

void TKvWatch2Object::Update() {
    if (Reanalyse()) {
        ApplyItemCount();
        if (m_pCommObject->DataSize != GetDataSize())
            PrepareData();
    } else {
        // With the buffer and the held flag gone, HasValue answers false and WriteValue returns 0
        // until PrepareData runs again.
        ReleaseData();
    }
}

// Assigns address only on success, so a caller must not read it after false. A register address of
// 65535 still passes, 65536 does not.
bool TKvWatch2Object::PlaceOperand(int cuType, std::uint16_t& address) const {
    const std::int32_t at = GetRegisterAddress(cuType);
    // The register address is 16 bits wide on the line; anything beyond is no place to read or write.
    if (cuType == -1 || !CheckAreaSize(cuType, GetWatchElementCount()) || at < 0 || at > 0xFFFF)
        return false;
    address = std::uint16_t(at);
    return true;
}

void TKvWatch2Object::Connect(bool on) {
    KvCommObject& o = *m_pCommObject;
    if (!on) {
        o.SetActive(false);
        o.Address = 0;
        o.OnChange = nullptr;
        return;
    }
    const TPlcClass* plc = DataViewsCurrentPlc();
    std::uint16_t address;
    if (PlaceOperand(plc ? plc->GetType() : -1, address)) {
        o.Address = address;
        SetAddressError(false);
        // Address and callback are in place before SetActive(true), so the first pass finds the
        // operand complete. Switching off goes in reverse: reading stops before the address and
        // callback are cleared.
        o.OnChange = [this](bool valid) { OnCommData(valid); };
        o.SetActive(true);
    } else {
        o.Address = 0;
        SetAddressError(true);
    }
}

bool TKvWatch2Object::OnCommData(bool valid) {
    if (!m_pDataBuf || HasAddressError()) {
        m_bValueHeld = false;
        return false;
    }
    const KvCommObject& o = *m_pCommObject;
    // A context operand the trap's data did not reach was not delivered: its bytes are stale.
    if (o.IsContext() && (o.State & KvCommObject::OutsideContext))
        valid = false;
    if (valid) {
        // The two buffers can differ in length, so only the part they share is compared and
        // copied.
        const std::size_t n = std::min<std::size_t>(m_nDataLength, o.DataSize);
        if (std::memcmp(o.Value(), m_pDataBuf.get(), n) != 0) {
            std::memcpy(m_pDataBuf.get(), o.Value(), n);
            m_bValueHeld = true;
            return true;
        }
        // Equal bytes still count as a change when no value was held. The buffer is zeroed by
        // PrepareData, so a first reading of 0 matches it, yet the display has to go from no value
        // to 0.
        if (m_bValueHeld)
            return false;
        m_bValueHeld = true;
        return true;
    }
    // Losing a value is reported once; further invalid passes find the flag cleared and return
    // false.
    if (!m_bValueHeld)
        return false;
    std::memset(m_pDataBuf.get(), 0, m_nDataLength);
    m_bValueHeld = false;
    return true;
}

bool TKvWatch2Object::HasValue() const {
    if (!m_bValueHeld)
        return false;
    if (IsAbsoluteOperand())
        return true;
    // A symbolic operand's value counts only while the controller is known and its program
    // matches: by the notepad CRC when online changes are enabled, otherwise by ProgramVerified.
    // An absolute operand has returned above without this test.
    const TPlcClass* plc = DataViewsCurrentPlc();
    if (!plc)
        return false;
    if (plc->OnlineChangesEnabled())
        return plc->GetNotepadCRCEquals();
    return plc->ProgramVerified;
}

int TKvWatch2Object::GetValueText(char* buffer, int size, bool useData, int visibleRow) {
    if (useData && !m_pDataBuf)
        KvAssertFailed("DataBuf != 0", "Doc\\Watch2Doc", 185);
    if (!buffer || size <= 0)
        return 0;
    buffer[0] = '\0';
    int element = -1;
    const int row = VisibleRowToItem(visibleRow, &element);
    if (row < 0)
        return 0;
    const std::uint8_t* data = nullptr;
    std::uint8_t padded[kMaxDataSize] = {};
    if (useData) {
        data = m_pDataBuf.get();
        // The formatter reads up to the watcher's data size; a shorter buffer is read as zeros beyond.
        if (m_nDataLength < std::uint32_t(GetDataSize())) {
            std::memcpy(padded, data, std::min<std::size_t>(m_nDataLength, sizeof padded));
            data = padded;
        }
    }
    // One byte is kept for the terminator: with size 10 at most 9 characters count, and a negative
    // result becomes 0.
    int n = std::clamp(FormatItemValue(buffer, size, data, row, element), 0, size - 1);
    // A full line is padded with dots to three characters, so "5" becomes "5.."; with a size of 3
    // the padding stops at two.
    if (IsLineFull())
        while (n < 3 && n < size - 1)
            buffer[n++] = '.';
    buffer[n] = '\0';
    return n;
}

std::string TKvWatch2Object::GetRowName(int visibleRow) const {
    int element = -1;
    const int row = VisibleRowToItem(visibleRow, &element);
    std::string name;
    if (row >= 0)
        GetItemName(row, element, name);
    return name;
}

int TKvWatch2Object::WriteValue(bool toggle, TCommContext& ctx) {
    if (!m_pDataBuf)
        return 0;
    TPlcClass* plc = DataViewsCurrentPlc();
    if (!plc)
        return 0;
    KvCommObject& o = *m_pCommObject;
    // The value to write is taken from the private copy, so the caller has to put it into
    // GetDataBuffer beforehand.
    std::memcpy(o.Value(), m_pDataBuf.get(), std::min<std::size_t>(m_nDataLength, o.DataSize));
    // An unknown controller type, or an operand outside its area, gives no place: writing to a guessed
    // one, or past the area's end, would corrupt the controller's memory.
    std::uint16_t address;
    if (!PlaceOperand(plc->GetType(), address))
        return 0;
    // Placed anew for each write, so writing does not depend on an earlier Connect.
    o.Address = address;
    return plc->setValue(char(o.Area), o.Address, o.BitMask, o.Value(), o.DataSize, toggle, ctx) ? 1 : 0;
}

// The order of the values is the file format: ReadBankLine takes them in the same sequence, so
// both must change together.
void TKvWatch2Object::WriteBankLine(KvOFStream& out, bool endLine) const {
    out.WriteString(StorableQuotedText(GetExpression()));
    out.WriteInt(m_nItemCount);
    out.WriteULong(GetWatchFormat());
    out.WriteChar(GetContextFlag() ? '1' : '0');
    out.WriteString(StorableQuotedText(m_PresetValue));
    if (endLine)
        out.ApplyManipulator(KvOFStream::EndLine);
}

TKvWatch2Object* TKvWatch2Object::ReadBankLine(SectionFileTokenizer& in) {
    const std::string expression = KvWatch2BankFile::ReadCasedText(in);
    std::int32_t count = 1;
    std::uint32_t format = 0;
    unsigned char context = 0;
    in.GetInt(count);
    in.GetULong(format);
    in.GetChar(context);
    std::string preset;
    if (VersionAtLeast(in, 4, 2))
        preset = KvWatch2BankFile::ReadCasedText(in);
    if (in.Failed())
        return nullptr;
    // The format is read for every version to keep the reader in step, but used only above 4.2. A
    // 4.1 line thus yields neither preset nor format, a 4.2 line the preset alone, and a 4.3 line
    // both.
    if (!VersionAbove(in, 4, 2))
        format = FormatDefault;
    // A code no format has would reach the value text as a radix it does not know.
    if (format > kLastFormat)
        format = FormatDefault;
    auto* watch = new TKvWatch2Object(expression.c_str(), format, std::max(count, 1), preset, context != 0);
    watch->ReleaseData();
    return watch;
}
