// The highlighters over any text: every call of Next advances or ends the line, the tokens lie in the
// line and put together give the line up to its end (or a NUL byte). Input: a choice byte (bits 0-2:
// assembler, Structured Text, Instruction List, or the multi-language highlighter over either IEC
// one; bits 3-7: the range the first line starts in), then the lines, separated by line feeds.
#include "FuzzSupport.h"

#include "editor/highlighters/TSynMultiIECSyn.h"
#include "editor/highlighters/TSynTarnBaseSyn.h"

#include <string>
#include <string_view>

namespace {

struct Highlighters {
    TSynTarnAsmSyn assembler;
    TSynHighlighterIEC_STSyn st;
    TSynHighlighterIEC_STSyn stAlt;
    TSynHighlighterIEC_ILSyn il;
    TSynMultiIECSyn multiST;
    TSynMultiIECSyn multiIL;
    Highlighters() {
        stAlt.AltFlag = true;
        multiST.SetDefaultHighlighter(&st);
        AddIECDeclarationSchemes(multiST, &stAlt);
        multiIL.SetDefaultHighlighter(&il);
        AddIECDeclarationSchemes(multiIL, &stAlt);
    }
};

void ScanLine(TSynCustomHighlighter& h, std::string_view line, int number) {
    h.SetLine(line, number);
    std::string whole;
    int lastEnd = 0;
    std::size_t calls = 0;
    while (!h.GetEol()) {
        KORVEL_FUZZ_CHECK(++calls <= 2 * line.size() + 4);
        const int pos = h.GetTokenPos();
        const int length = h.GetTokenLength();
        KORVEL_FUZZ_CHECK(pos == lastEnd && length >= 0);
        KORVEL_FUZZ_CHECK(static_cast<std::size_t>(pos + length) <= line.size());
        whole += h.GetToken();
        lastEnd = pos + length;
        h.Next();
    }
    const std::size_t nul = line.find('\0');
    KORVEL_FUZZ_CHECK(whole == line.substr(0, nul));
}

} // namespace

KORVEL_FUZZ_TARGET {
    static Highlighters all;
    korvel_fuzz::Input in(data, size);
    const std::uint8_t choice = in.Byte();
    TSynCustomHighlighter* chosen[] = {&all.assembler, &all.st, &all.il, &all.multiST, &all.multiIL};
    TSynCustomHighlighter& h = *chosen[(choice & 7) % 5];
    const std::string_view text(reinterpret_cast<const char*>(in.Rest()), in.RestSize());

    all.stAlt.ResetRange();
    h.ResetRange();
    h.SetRange(static_cast<TSynRange>(choice >> 3) * 0x01001001u);
    std::size_t start = 0;
    for (int number = 0; start <= text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        ScanLine(h, text.substr(start, end - start), number);
        start = end + 1;
        h.SetRange(h.GetRange());
    }
    return 0;
}
