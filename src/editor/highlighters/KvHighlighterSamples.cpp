// The sample sources of the highlighters: what the colour settings preview shows until the option
// page puts its own lines in. Each names the special lines the editor paints.
#include "KvHighlighterLanguage.h"

namespace {

// Every line ends with CR LF.
constexpr const char* kAssemblerSample =
    "; Sample source for the demo highlighter\r\n"
    "#reg WORD citac               ; počítadlo cyklů\r\n"
    "#reg BIT  hotovo\r\n"
    "#table BYTE[6] 6, nazev = 'Korvel'\r\n"
    "\r\n"
    "P 0\r\n"
    "        ld    %X0.0           ; aktuální řádek\r\n"
    "        ton   0, 100          ; řádek s instrukcí\r\n"
    "navesti:\r\n"
    "        jmp   konec           ; platný bod přerušení\r\n"
    "        nop                   ; přeskočená instrukce s bodem přerušení\r\n"
    "        wr    hotovo          ; řádek s pastí\r\n"
    "        ldd   citac, 12x      ; chybný řádek\r\n"
    "konec:\r\n"
    "        wr    %Y0.0           ; označený blok\r\n"
    "E 0\r\n";

// 18 lines, CR LF between them, none after the last.
constexpr const char* kIECSample =
    "(* Sample source for the IEC structured text highlighter *)\r\n"
    "FUNCTION CHECK : REAL\r\n"
    "^ VAR_INPUT\r\n"
    "^ ^ Name : STRING [12] := 'Korvel';\r\n"
    "^ ^ Level : INT;\r\n"
    "^ END_VAR\r\n"
    "^ IF Level > 100 THEN              // current line\r\n"
    "^ ^ CHECK := 1.0;                  // line with a valid breakpoint\r\n"
    "^ ELSIF Level > 50 THEN            // breakpoint on a line without code\r\n"
    "^ ^ CHECK := 0.5;                  // line with a trap\r\n"
    "^ ELSIF Level < 0 THEN\r\n"
    "^ ^ CHECK := Level +* 2;           // line with a compiler error\r\n"
    "^ ELSE\r\n"
    "^ ^ CHECK := BYTE_TO_REAL(%MB317);\r\n"
    "^ END_IF;\r\n"
    "END_FUNCTION\r\n"
    "{FUNCTION:RETURN}\r\n"
    "(* end of sample - example of selected block of text *)";

} // namespace

std::string& AssemblerSampleSource() {
    static std::string text = kAssemblerSample;
    return text;
}

std::string& StructuredTextSampleSource() {
    static std::string text = kIECSample;
    return text;
}

std::string& InstructionListSampleSource() {
    static std::string text = kIECSample;
    return text;
}
