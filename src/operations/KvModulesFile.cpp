/*
 * Matches the code and size tables of the module descriptors against unit types parsed from a
 * definitions text and prints a line for each unit found. ReadDescriptors takes the channel, fills
 * list_, count_ and identification_, gives the channel back and ends in BuildModulesText; after
 * SetDescriptors the caller has to call that itself. From there the data run through LoadScanList,
 * CollectUnits and WriteModulesText, which needs sorted records to group modules and number
 * operands. The records point into the scanned list, so it must stay alive and unchanged while
 * they are used.
 */
#include "KvModulesFile.h"

#include "kvutils/KvExpression.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvPaths.h"
#include "kvutils/KvSkipBlanks.h"
#include "plccomm/TCommContext.h"
#include "plccomm/TPlcClass.h"
#include "platform/win/Files.h"
#include "platform/win/KvAtomicFile.h"
#include "platform/win/UserFolders.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <strings.h>

namespace {

constexpr std::size_t kMaxLine = 255;
constexpr std::size_t kMaxName = 20;

bool IsNameChar(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '?' ||
           c == '@' || c >= 128;
}

// One integer of a "#def" line; false when none stands there. Besides the environment's own forms
// ("$10"), a C hexadecimal "0x10" is read, the form definitions files are written in as well.
bool NextValue(const char*& p, std::int32_t& value)
{
    // A digit must follow the x, so "0x" alone goes on to the expression evaluator. The cast keeps
    // the 32 bits: 0xFFFFFFFF becomes -1, the value that stands for any size.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2]))) {
        char* end = nullptr;
        value = static_cast<std::int32_t>(std::strtoul(p + 2, &end, 16));
        p = end;
        return true;
    }
    int length = 0;
    DWORD v = 0;
    if (!*p || EvaluateIntExpression(p, &length, &v) != 0 || length <= 0)
        return false;
    value = static_cast<std::int32_t>(v);
    p += length;
    return true;
}

// Whatever cannot be read keeps its default. "XY_ 0x10, 8" gives kind 16, input 8, output -1 and,
// being three characters that end with "_", Uncertain.
DevListStr ParseDefinition(const char* p)
{
    DevListStr d;
    p = SkipBlanks(p);
    std::size_t n = 0;
    while (IsNameChar(static_cast<unsigned char>(*p))) {
        // Characters past the twentieth are passed over but not stored, so the kind is still found
        // behind a long name and the last byte of Name stays zero as its end.
        if (n < kMaxName)
            d.Name[n++] = *p;
        ++p;
    }
    // A kind that cannot be read is kept as -1, which no unit code matches.
    p = SkipBlanks(p);
    if (NextValue(p, d.Kind)) {
        std::int32_t* sizes[2] = {&d.Input, &d.Output};
        for (std::int32_t* s : sizes) {
            p = SkipBlanks(p);
            if (*p == ',')
                p = SkipBlanks(p + 1);
            if (!NextValue(p, *s))
                break;
        }
    }
    if (d.Name[0] == '_')
        d.First = d.Second = 'R';
    d.Uncertain = n > 2 && d.Name[n - 1] == '_';
    return d;
}

std::string Format(const char* format, auto... args)
{
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

} // namespace

// A name that fills all 16 bytes has no zero behind it within the field, hence the bounded length.
std::string kvdd::ModuleName(const tdd& descriptor)
{
    const char* p = reinterpret_cast<const char*>(descriptor.Bytes.data() + 1);
    return std::string(p, strnlen(p, 16));
}

// Appends to the list without clearing it. For the identification ABC123, "#scan common",
// definitions, "#scan" and "#scan ABC" read both sections; without the bare "#scan" between them,
// the line naming ABC would merely close the common section and its definitions would be passed
// over.
void LoadScanListText(const std::string& text, const std::string& identification, ScannedListClass& list)
{
    std::istringstream in(text);
    std::string line;
    bool inSection = false;
    const char* family = identification.c_str();
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > kMaxLine)
            line.resize(kMaxLine);
        const char* p = SkipBlanks(line.c_str());
        const bool scan = strncasecmp(p, "#scan", 5) == 0;
        if (inSection) {
            if (scan)
                inSection = false; // a section's end; the line opens none
            else if (strncasecmp(p, "#def", 4) == 0)
                list.Items.push_back(ParseDefinition(p + 4));
        } else if (scan) {
            const char* q = SkipBlanks(p + 5);
            inSection = strncasecmp(q, "common", 6) == 0 || (std::strlen(family) >= 3 && strncasecmp(q, family, 3) == 0);
        }
    }
}

void LoadScanList(const std::string& path, const std::string& identification, ScannedListClass& list)
{
    std::ifstream in;
    if (!platform::OpenInput(in, path))
        return;
    std::ostringstream text;
    text << in.rdbuf();
    LoadScanListText(text.str(), identification, list);
}

// Walks the other side's codes up to the first NoUnit and tries the definitions in file order at
// each equal code, so the lowest position wins before the earliest definition. Code 0x21 with 4
// inputs and 2 outputs fits kind 0x20, input 4, output 2; from side 'Y' the size is 2 and the
// other size 4.
const DevListStr* FindCombinedUnit(const ScannedListClass& list, std::uint8_t code, const std::uint8_t* otherCodes,
                                   int size, const std::uint8_t* otherSizes, char side, int* position)
{
    for (int p = 0; p < 16 && otherCodes[p] != kvdd::NoUnit; ++p) {
        if (otherCodes[p] != code)
            continue;
        const int other = otherSizes[p];
        for (const DevListStr& d : list.Items) {
            if (d.Kind != (code & 0xF0) || d.Input == 0 || d.Output == 0)
                continue;
            // An open definition needs -1 on both sides. One with a single -1 matches nothing
            // here, since the sizes compared come from bytes and cannot be -1.
            const bool any = size != 0 && other != 0 && d.Input == -1 && d.Output == -1;
            const bool fits = side == 'X' ? d.Input == size && d.Output == other : d.Output == size && d.Input == other;
            if (any || fits) {
                if (position)
                    *position = p;
                return &d;
            }
        }
    }
    return nullptr;
}

// The far side must be 0 or -1, so a type with fixed sizes on both sides is not taken for half a
// unit. Inputs of code 0x12 and size 8 match kind 0x10 with input 8 or -1.
const DevListStr* FindSingleUnit(const ScannedListClass& list, std::uint8_t code, const std::uint8_t* codes, int size,
                                 bool input, int* position)
{
    if (size == 0)
        return nullptr;
    for (int p = 0; p < 16 && codes[p] != kvdd::NoUnit; ++p) {
        if (codes[p] != code)
            continue;
        for (const DevListStr& d : list.Items) {
            if (d.Kind != (code & 0xF0))
                continue;
            const std::int32_t own = input ? d.Input : d.Output;
            const std::int32_t far = input ? d.Output : d.Input;
            if (own != 0 && (own == size || own == -1) && (far == 0 || far == -1)) {
                if (position)
                    *position = p;
                return &d;
            }
        }
    }
    return nullptr;
}

int CompareUnits(const KvUnitRecord& a, const KvUnitRecord& b)
{
    if (a.Module != b.Module)
        return a.Module < b.Module ? -1 : 1;
    if (a.Unit != b.Unit)
        return a.Unit < b.Unit ? -1 : 1;
    // Two records with inputs are equal, and so are two without: an order that is total, as sorting needs.
    const bool ai = a.Input != 0, bi = b.Input != 0;
    return ai == bi ? 0 : (ai ? -1 : 1);
}

// Works in two passes per module: the input pass records a combined unit with both its sizes, and
// the output pass skips what matches as combined. Without that test a unit with both sides would
// be listed twice.
std::vector<KvUnitRecord> CollectUnits(const DevDescriptsList& descriptors, int count, const ScannedListClass& list)
{
    std::vector<KvUnitRecord> records;
    const tdd empty{};
    for (int i = 0; i < count; ++i) {
        const tdd& dd = i < static_cast<int>(descriptors.size()) ? descriptors[static_cast<std::size_t>(i)] : empty;
        const std::uint8_t* inCodes = dd.Bytes.data() + kvdd::InputCodes;
        const std::uint8_t* outCodes = dd.Bytes.data() + kvdd::OutputCodes;
        const std::uint8_t* inSizes = dd.Bytes.data() + kvdd::InputSizes;
        const std::uint8_t* outSizes = dd.Bytes.data() + kvdd::OutputSizes;
        const int module = i % 64;
        const std::size_t before = records.size();
        for (int j = 0; j < 16; ++j) {
            const std::uint8_t c = inCodes[j];
            const int s = inSizes[j];
            if (c == kvdd::NoUnit || s == 0)
                continue;
            KvUnitRecord r{nullptr, module, c & 0x0Fu, 0, 0};
            int p = 0;
            if (const DevListStr* d = FindCombinedUnit(list, c, outCodes, s, outSizes, 'X', &p)) {
                r.Def = d;
                r.Input = s;
                r.Output = outSizes[p];
            } else if (const DevListStr* d = FindSingleUnit(list, c, inCodes, s, true, &p)) {
                r.Def = d;
                r.Input = d->Input == -1 ? inSizes[p] : d->Input;
            } else {
                // Without a definition, Input carries the kind instead of a size, on the output
                // side as well; WriteModulesText recognizes this by the null Def and prints the
                // field as the code.
                r.Input = c & 0xF0;
            }
            records.push_back(r);
        }
        for (int k = 0; k < 16; ++k) {
            const std::uint8_t c = outCodes[k];
            const int s = outSizes[k];
            if (c == kvdd::NoUnit || s == 0 || FindCombinedUnit(list, c, inCodes, s, inSizes, 'Y', nullptr))
                continue;
            KvUnitRecord r{nullptr, module, c & 0x0Fu, 0, 0};
            int p = 0;
            if (const DevListStr* d = FindSingleUnit(list, c, outCodes, s, false, &p)) {
                r.Def = d;
                r.Output = d->Output == -1 ? outSizes[p] : d->Output;
            } else {
                r.Input = c & 0xF0;
            }
            records.push_back(r);
        }
        // The placeholder makes the writer print the module's line although no unit follows.
        if (records.size() == before)
            records.push_back({nullptr, module, KvUnitRecord::Placeholder, 0, 0});
    }
    // The sort is stable, so records that compare equal keep their table order, and with it the
    // operand numbers they are given later.
    std::stable_sort(records.begin(), records.end(),
                     [](const KvUnitRecord& a, const KvUnitRecord& b) { return CompareUnits(a, b) < 0; });
    return records;
}

std::string WriteModulesText(const std::vector<KvUnitRecord>& records, const DevDescriptsList& descriptors)
{
    std::string text = GetMsgStr(5907) + "\n\n";
    const std::string moduleLine = GetMsgStr(5908);
    const std::string unknown = GetMsgStr(5909);
    // The counters run on across all modules: a unit starts where the previous one with the same
    // operand letter ended.
    unsigned x = 0, y = 0, r = 0;
    int previous = -1;
    for (const KvUnitRecord& u : records) {
        if (u.Module != previous) {
            const std::size_t m = static_cast<std::size_t>(u.Module);
            const std::string name = m < descriptors.size() ? kvdd::ModuleName(descriptors[m]) : std::string();
            text += Format(moduleLine.c_str(), name.c_str(), u.Module);
            previous = u.Module;
        }
        if (u.Unit == KvUnitRecord::Placeholder)
            continue;
        text += Format("\n#unit\t%d, %d, ", u.Module, u.Unit);
        const DevListStr* d = u.Def;
        if (!d) {
            text += Format("$%02X, 0, 0, 0, 0, Off\t; %s", u.Input & 0xFF, unknown.c_str());
            continue;
        }
        unsigned& first = d->First == 'X' ? x : r;
        unsigned& second = d->Second == 'Y' ? y : r;
        if (u.Input && u.Output) {
            text += u.Input == d->Input && u.Output == d->Output ? Format("%s", d->Name)
                                                                 : Format("%s, %d, %d", d->Name, u.Input, u.Output);
            // The input counter is advanced before the output counter is read, because for a type
            // with two R operands both are r. With r at 10, 4 inputs and 2 outputs give R10 and
            // R14 and leave r at 16.
            const unsigned a = first;
            first += static_cast<unsigned>(u.Input);
            const unsigned b = second;
            second += static_cast<unsigned>(u.Output);
            text += Format(", %c%u, %c%u, On", d->First, a, d->Second, b);
        } else if (u.Input) {
            // For a type AB with -1 on both sides, 8 inputs at x = 16 print "AB, 8, 0, X16, X_On"
            // and move x to 24.
            if (u.Input == d->Input)
                text += d->Name;
            else
                text += Format("%s, %d", d->Name, u.Input) + (d->Output == -1 ? ", 0" : "");
            text += Format(", %c%u, X_On", d->First, first);
            first += static_cast<unsigned>(u.Input);
        } else if (u.Output) {
            text += u.Output == d->Output ? Format("%s", d->Name) : Format("%s, 0, %d, 0", d->Name, u.Output);
            text += Format(", %c%u, Y_On", d->Second, second);
            second += static_cast<unsigned>(u.Output);
        } else {
            text += Format("%s, 0, 0, 0, 0, Off", d->Name);
        }
        if (d->Uncertain)
            text += ", ?";
    }
    return text;
}

TPlcGenModulesFile::TPlcGenModulesFile(TPlcClass* plc, IKvModulesFileHost& host, std::string definitions)
    : plc_(plc), host_(host), definitions_(std::move(definitions))
{
    if (definitions_.empty()) {
        definitions_ = platform::GetProgramFile();
        ReplaceFileNameAndExt(definitions_, "tARN", ".SYS");
    }
}

void TPlcGenModulesFile::SetDescriptors(DevDescriptsList list, int count, std::string identification)
{
    list_ = std::move(list);
    count_ = count;
    identification_ = std::move(identification);
}

bool TPlcGenModulesFile::ReadDescriptors()
{
    tmmap mm;
    TCommContext ctx;
    const bool connected = plc_ && plc_->ServerConnected() && plc_->AttachServer(ctx);
    if (!connected || !plc_->GetMM(mm) || mm.RecordLength() == 0) {
        host_.ErrorBox(GetMsgStr(5904));
        return false;
    }
    identification_ = mm.SystemName();
    const std::size_t n = identification_.size();
    // The third character from the end decides, and it must not be below '2'. The length is tested
    // first, so the index cannot fall before the text.
    if (n < 3 || identification_[n - 3] < '2') {
        host_.ErrorBox(GetMsgStr(5903));
        return false;
    }
    host_.SetProgress(GetMsgStr(5901));
    // Cancel can return directly because the semaphore was not obtained. Retry clears the status;
    // otherwise the old failure would still count in the check after the release.
    while (plc_->RequestSemaphore(ctx, 2000) != 0) {
        if (!host_.RetryBox(GetMsgStr(5700 + ctx.Status)))
            return false;
        ctx.Status = 0;
    }
    tlstat status;
    if (plc_->GetLStat(status, ctx)) {
        count_ = status.Bytes[46];
        if (count_ == 0) {
            ctx.Status = 255;
        } else {
            list_.assign(static_cast<std::size_t>(count_), tdd{});
            for (int i = 0; i < count_; ++i) {
                tdd dd;
                // A status that getdd leaves in ctx fails the whole read below. With none set, the
                // text is built from the modules read so far, and count_ stays as reported.
                if (!plc_->getdd(i, dd, ctx))
                    break; // the rest stay all zero
                list_[static_cast<std::size_t>(i)] = dd;
            }
        }
    } else if (ctx.Status == 0) {
        ctx.Status = 255; // the status block was not read
    }
    // Every path since the semaphore was obtained passes here, so it is given back once, and
    // before an error box could hold the channel while waiting for the user.
    plc_->ReleaseSemaphore(ctx);
    if (ctx.Status != 0) {
        host_.ErrorBox(GetMsgStr(5904));
        return false;
    }
    host_.SetProgress(GetMsgStr(5902));
    return BuildModulesText();
}

bool TPlcGenModulesFile::BuildModulesText()
{
    // Cleared first, so that a failed build does not leave an earlier text for GetText.
    text_.clear();
    if (!platform::FileExists(definitions_)) {
        host_.ErrorBox(GetMsgStr(5906));
        return false;
    }
    ScannedListClass list;
    LoadScanList(definitions_, identification_, list);
    text_ = WriteModulesText(CollectUnits(list_, count_, list), list_);
    return true;
}

// The last line gets its CR LF too: two lines without a final line end are stored with two pairs,
// and an empty text becomes one pair.
bool SaveModulesFile(const std::string& path, const std::string& text, std::string& error)
{
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 16 + 2);
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        bytes.append(text, start, end == std::string::npos ? std::string::npos : end - start);
        bytes += "\r\n";
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    KvAtomicFile file(path);
    if (file.Open() < 0 || !file.Write(bytes) || !file.Commit()) {
        error = path + "\n" + std::strerror(file.GetError());
        return false;
    }
    return true;
}
