// The communication settings and the desktop sections of the monitor and memory windows over any
// text. A choice byte, less '0', modulo 6 (the seeds start with the digit of their choice): 0, the
// project file's "plcselection" (or the older "realplc"); 1, the group options file's "serline"; 2, the
// desktop's "communscanner"; 3, its "memwin1"; 4, the group options file's "compileropts"; 5, the project
// file's "pouenvironment". The settings read are written as the project file writes them and read again
// to the same set; the monitor's section read applies to a list within the list's bounds, and written
// with its font and read again gives the same settings; the memory window's columns and byte offset are
// within what the window can show, and written and read again alike; so are the library settings and
// the inspectors' mode and groups.
#include "FuzzSupport.h"

#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "operations/KvChannelParams.h"
#include "operations/KvCommunScannerRules.h"
#include "operations/KvMonitorList.h"
#include "dataviews/KvMemoryViewRules.h"
#include "options/KvCompilerPageValues.h"
#include "options/KvPouInspectorPreferences.h"

#include <algorithm>
#include <functional>
#include <string>

namespace {

// The file read as the environment reads it: words lower-cased, quoted texts in their case, a header
// of the current format (an older one converts the speeds, which a second read would do again).
bool Open(SectionFileTokenizer& in, const std::string& text) {
    if (!in.OpenText(text.data(), text.size()))
        return false;
    if (StreamTokenizer* tokens = in.GetTokenizer()) {
        tokens->LowerCaseMode(true);
        tokens->KeepQuotedCase(true);
    }
    in.HeaderMajor = 4;
    return true;
}

std::string Written(const std::function<void(KvOFStream&)>& write) {
    korvel_fuzz::MemFile file;
    KvOFStream out(("/proc/self/fd/" + std::to_string(file.Handle())).c_str());
    write(out);
    KORVEL_FUZZ_CHECK(out.GetState() == 0);
    out.Close();
    return file.Contents();
}

void ChannelParams(const std::string& text, bool fromGroupOptions) {
    SectionFileTokenizer in;
    if (!Open(in, text))
        return;
    SetDefaultChannelParams();
    const std::string defaults = Written([](KvOFStream& out) { WriteChannelParams(out); });
    ReadChannelParams(in, fromGroupOptions);
    const TChannelParams read = GetChannelParams();
    const std::string written = Written([](KvOFStream& out) { WriteChannelParams(out); });
    SetDefaultChannelParams();
    SectionFileTokenizer back;
    KORVEL_FUZZ_CHECK(Open(back, written));
    ReadChannelParams(back, false);
    // A quoted text reads back as the storable form it was written in; the rest is the same.
    TChannelParams again = GetChannelParams();
    KORVEL_FUZZ_CHECK(again.chanel == read.chanel && again.speed == read.speed && again.tout == read.tout &&
                      again.parity == read.parity && again.rs485 == read.rs485 && again.dtron == read.dtron &&
                      again.iptout == read.iptout && again.iptcptunnel == read.iptcptunnel &&
                      again.korvelplc == read.korvelplc && again.usbtout == read.usbtout &&
                      again.modemtonedial == read.modemtonedial);
    // Written once more, the texts stay as they are.
    const std::string twice = Written([](KvOFStream& out) { WriteChannelParams(out); });
    KORVEL_FUZZ_CHECK(twice == written);
    // Every key of the section is one line: no text breaks out of its line or its quotes.
    const auto count = [](const std::string& t, char c) { return std::count(t.begin(), t.end(), c); };
    KORVEL_FUZZ_CHECK(count(written, '\n') == count(defaults, '\n') && count(written, '"') == count(defaults, '"'));
    SetDefaultChannelParams(); // the process's one set, as the next input expects it
}

void MonitorSection(const std::string& text) {
    SectionFileTokenizer in;
    if (!Open(in, text))
        return;
    KvCommunScannerDesktop desktop;
    int placements = 0;
    if (!ReadCommunScannerSection(in, desktop, [&](SectionFileTokenizer&) { ++placements; })) {
        KORVEL_FUZZ_CHECK(placements == 0 && !desktop.autostart && !desktop.bufferLength && !desktop.font);
        return;
    }
    KORVEL_FUZZ_CHECK(placements == 1);
    if (desktop.bufferLength)
        KORVEL_FUZZ_CHECK(*desktop.bufferLength >= kMonitorMinBuffer && *desktop.bufferLength <= kMonitorMaxBuffer);
    if (desktop.font)
        KORVEL_FUZZ_CHECK(!desktop.font->Face.empty());
    KvMonitorList list;
    desktop.ApplyTo(list);
    const KvMonitorFont font = desktop.font.value_or(KvMonitorFont{"Mono"});
    const std::string written = Written([&](KvOFStream& out) { WriteCommunScannerSection(out, list, font, nullptr); });
    SectionFileTokenizer back;
    KORVEL_FUZZ_CHECK(Open(back, written));
    KvCommunScannerDesktop again;
    KORVEL_FUZZ_CHECK(ReadCommunScannerSection(back, again, nullptr));
    KORVEL_FUZZ_CHECK(again.autostart == list.autostart && again.monitorFilter == list.monitorFilter &&
                      again.scannerFilter == list.scannerFilter && again.displayFilter == list.GetDisplayFilter() &&
                      again.bufferLength == list.bufferLength);
    KORVEL_FUZZ_CHECK(again.font.has_value());
    if (again.font)
        KORVEL_FUZZ_CHECK(again.font->Charset == font.Charset && again.font->Pitch == font.Pitch &&
                          again.font->Size == font.Size && again.font->Height == font.Height &&
                          again.font->Color == font.Color && again.font->Bold == font.Bold &&
                          again.font->Italic == font.Italic);
}

void MemorySection(const std::string& text) {
    SectionFileTokenizer in;
    if (!Open(in, text))
        return;
    KvMemoryWinSettings s;
    if (!ReadMemoryWinSection(in, "memwin1", s, nullptr))
        return;
    KORVEL_FUZZ_CHECK(s.Columns >= 2 && s.Columns <= 257);
    KORVEL_FUZZ_CHECK(s.ByteOffset >= -kMaxMemoryByteOffset && s.ByteOffset <= kMaxMemoryByteOffset);
    const std::string written = Written([&](KvOFStream& out) { WriteMemoryWinSection(out, "memwin1", s, nullptr); });
    SectionFileTokenizer back;
    KORVEL_FUZZ_CHECK(Open(back, written));
    KvMemoryWinSettings again;
    KORVEL_FUZZ_CHECK(ReadMemoryWinSection(back, "memwin1", again, nullptr));
    KORVEL_FUZZ_CHECK(again.Area == s.Area && again.Modifier == s.Modifier && again.Format == s.Format &&
                      again.Context == s.Context && again.Fixed == s.Fixed && again.Columns == s.Columns &&
                      again.ByteOffset == s.ByteOffset && again.DecimalAddress == s.DecimalAddress);
    if (s.FontRead)
        KORVEL_FUZZ_CHECK(again.FontRead && again.Charset == s.Charset && again.Pitch == s.Pitch &&
                          again.Size == s.Size && again.Height == s.Height && again.Color == s.Color &&
                          again.Bold == s.Bold && again.Italic == s.Italic);
}

void LibrarySettings(const std::string& text) {
    SectionFileTokenizer in;
    if (!Open(in, text))
        return;
    KvLibrarySettings read{false, true};
    ReadCompilerOptsSection(in, read);
    const std::string written = Written([&](KvOFStream& out) { WriteCompilerOptsSection(out, read); });
    SectionFileTokenizer back;
    KORVEL_FUZZ_CHECK(Open(back, written));
    KvLibrarySettings again{false, !read.crypted};
    ReadCompilerOptsSection(back, again);
    KORVEL_FUZZ_CHECK(again.korvelLibDir == read.korvelLibDir && again.crypted == read.crypted);
}

void InspectorSection(const std::string& text) {
    std::int32_t mode = 1;
    SetPouInspectorWindowModeSource(&mode);
    SetPouInspectorValues({});
    SectionFileTokenizer in;
    if (Open(in, text)) {
        ReadPouInspectorSection(in);
        const KvPouInspectorValues read = GetPouInspectorValues();
        const std::string written = Written([](KvOFStream& out) { WritePouInspectorSection(out); });
        SetPouInspectorValues({-5, !read.VisibleVarInput, !read.VisibleVarLocal, !read.VisibleVarOutput});
        SectionFileTokenizer back;
        KORVEL_FUZZ_CHECK(Open(back, written));
        ReadPouInspectorSection(back);
        const KvPouInspectorValues again = GetPouInspectorValues();
        KORVEL_FUZZ_CHECK(again.InspectorWindowMode == read.InspectorWindowMode &&
                          again.VisibleVarInput == read.VisibleVarInput &&
                          again.VisibleVarLocal == read.VisibleVarLocal &&
                          again.VisibleVarOutput == read.VisibleVarOutput);
    }
    SetPouInspectorValues({});
    SetPouInspectorWindowModeSource(nullptr);
}

} // namespace

KORVEL_FUZZ_TARGET
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch ((data[0] - '0' + 252) % 6) { // 252 is a multiple of 6: the digit picks
    case 0: ChannelParams(text, false); break;
    case 1: ChannelParams(text, true); break;
    case 2: MonitorSection(text); break;
    case 3: MemorySection(text); break;
    case 4: LibrarySettings(text); break;
    default: InspectorSection(text); break;
    }
    return 0;
}
