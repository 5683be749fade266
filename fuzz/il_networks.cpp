// Instruction List networks: any text through the scheme's reader, the layout and the drawing; what
// reads without error writes back and reads again to the same networks. Input: the source text.
#include "FuzzSupport.h"

#include "kvutils/KvPathMacros.h"
#include "ladder/iec/KvLadderScheme.h"
#include "platform/vcl/HeadlessWindowLayer.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The known-part list of the operators (other targets of the replay may have freed it).
void EnsureKnownParts(const korvel_fuzz::ScratchFolder& folder) {
    if (TheIECGraphicParts())
        return;
    const std::string program = folder.PathOf("korvel");
    SetPathMacrosProgramFile([program] { return program; });
    LoadIECGraphicParts(nullptr);
    SetPathMacrosProgramFile({});
}

std::vector<std::string> Shape(const KvLadderScheme& scheme) {
    std::vector<std::string> shape;
    for (const auto& network : scheme.Networks) {
        std::string line = std::to_string(network->Number) + ":" + network->Label;
        for (const auto& part : network->Children)
            line += " " + (part->Element ? part->Element->Name : std::string()) + "/" + part->Operand;
        shape.push_back(line);
    }
    return shape;
}

} // namespace

KORVEL_FUZZ_TARGET {
    static korvel_fuzz::ScratchFolder folder{"korvel-fuzz-il"};
    platform::HeadlessWindowLayer windows;
    windows.SetResponder([](HWND, const std::string&, const std::string&, UINT) { return IDOK; });
    EnsureKnownParts(folder);
    const std::string text(reinterpret_cast<const char*>(data), size);

    KvLadderScheme scheme;
    int result = 0;
    try {
        result = scheme.LoadText(text);
    } catch (const std::logic_error&) {
        return 0; // a box without inputs or outputs
    }
    KORVEL_FUZZ_CHECK(result >= 0 && result <= 4);
    scheme.LayoutAll();
    scheme.DrawAll(false);
    std::vector<std::string> lines;
    scheme.GetAllLines(lines);
    int row = 0;
    KORVEL_FUZZ_CHECK(scheme.FindRow(static_cast<int>(lines.size()), row) == nullptr);
    if (!lines.empty())
        KORVEL_FUZZ_CHECK(scheme.FindRow(static_cast<int>(lines.size()) - 1, row) != nullptr);

    std::string tail;
    if (result != 0 || !scheme.ComposeSourceTail(tail) || scheme.InterfaceText().empty())
        return 0;
    KvLadderScheme again;
    KORVEL_FUZZ_CHECK(again.LoadText(scheme.InterfaceText() + tail) == 0);
    KORVEL_FUZZ_CHECK(Shape(again) == Shape(scheme));
    return 0;
}
