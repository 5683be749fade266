// Function header files: any bytes through the header reader, as the project's headers file and as a
// POU's interface text. What loads frees back to the operator parts and loads again alike. Input: a
// choice byte (bit 0: interface mode), then the text.
#include "FuzzSupport.h"

#include "kvutils/KvPathMacros.h"
#include "ladder/iec/KvBIHScanner.h"
#include "platform/vcl/HeadlessWindowLayer.h"

#include <string>
#include <vector>

namespace {

struct Environment {
    korvel_fuzz::ScratchFolder folder{"korvel-fuzz-bih"};
    korvel_fuzz::MemFile input{"korvel-fuzz-bih"};
};

// "$(SYSTEM)" of a folder without a built-in headers file, so only the operator parts are built in; for
// one input, since the replay runs the other targets in the same process.
class SystemFolder {
public:
    explicit SystemFolder(const std::string& program) {
        SetPathMacrosProgramFile([program] { return program; });
    }
    ~SystemFolder() { SetPathMacrosProgramFile({}); }
    SystemFolder(const SystemFolder&) = delete;
    SystemFolder& operator=(const SystemFolder&) = delete;
};

void CheckPart(const KvIECGraphicPart& part) {
    KORVEL_FUZZ_CHECK(part.PinCount == static_cast<std::int32_t>(part.Pins.size()));
    KORVEL_FUZZ_CHECK(part.PinCount == part.InputCount + part.OutputCount + part.InOutCount);
    KORVEL_FUZZ_CHECK(part.PinCount <= KvBIHScanner::kMaxPins);
    KORVEL_FUZZ_CHECK(part.TextLines >= 1);
    for (const KvIECElement& pin : part.Pins)
        KORVEL_FUZZ_CHECK(pin.TextLines >= 1 && (pin.PinFlags & kPinDirectionMask) != 0);
}

// Name, type and pins of every part from the index on.
std::vector<std::string> Describe(int from) {
    std::vector<std::string> lines;
    const KvIECGraphicPartCollection* list = TheIECGraphicParts();
    for (int i = from; list && i < list->GetCount(); ++i) {
        const KvIECGraphicPart& part = *(*list)[i];
        CheckPart(part);
        std::string line = part.Name + ":" + std::to_string(part.PartType) + ":" + std::to_string(part.Flags);
        for (const KvIECElement& pin : part.Pins)
            line += " " + pin.Name + "/" + pin.TypeName + "/" + std::to_string(pin.PinFlags);
        lines.push_back(line);
    }
    return lines;
}

} // namespace

KORVEL_FUZZ_TARGET {
    static Environment env;
    platform::HeadlessWindowLayer windows;
    windows.SetResponder([](HWND, const std::string&, const std::string&, UINT) { return IDOK; });
    korvel_fuzz::Input in(data, size);
    const std::uint8_t choice = in.Byte();
    const std::string text(reinterpret_cast<const char*>(in.Rest()), in.RestSize());

    if (choice & 1) {
        KvBIHScanner scanner;
        std::unique_ptr<KvIECGraphicPart> first = scanner.ReadInterface(text);
        std::unique_ptr<KvIECGraphicPart> again = scanner.ReadInterface(text);
        KORVEL_FUZZ_CHECK((first == nullptr) == (again == nullptr));
        if (first && again) {
            CheckPart(*first);
            KORVEL_FUZZ_CHECK(first->Name == again->Name && first->PinCount == again->PinCount &&
                              first->Flags == again->Flags);
        }
        return 0;
    }

    SystemFolder system(env.folder.PathOf("korvel"));
    env.input.Load(in.Rest(), in.RestSize());
    const std::string path = "/proc/self/fd/" + std::to_string(env.input.Handle());
    const int builtIn = LoadIECGraphicParts(nullptr);
    const int loaded = LoadIECGraphicParts(path.c_str());
    KORVEL_FUZZ_CHECK(loaded >= builtIn);
    const std::vector<std::string> parts = Describe(builtIn);
    KORVEL_FUZZ_CHECK(static_cast<int>(parts.size()) <= loaded - builtIn);
    const std::size_t boxes = windows.Boxes().size();

    FreeIECGraphicParts(false);
    KORVEL_FUZZ_CHECK(TheIECGraphicParts()->GetCount() == builtIn);
    KORVEL_FUZZ_CHECK(LoadIECGraphicParts(path.c_str()) == loaded);
    KORVEL_FUZZ_CHECK(Describe(builtIn) == parts);
    KORVEL_FUZZ_CHECK(windows.Boxes().size() == 2 * boxes);
    FreeIECGraphicParts(true);
    KORVEL_FUZZ_CHECK(TheIECGraphicParts() == nullptr);
    return 0;
}
