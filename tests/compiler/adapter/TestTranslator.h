// The test translator: an in-process server that translates the small ".tst" language of these
// tests into assembler text, declaring its variables in the symbol manager as it goes.
//
//   PROGRAM <name>                     starts process 0 and declares the program
//   VAR <name> : <type> [flags]        a global variable; <type> may be
//   VAR <name> : ARRAY [l..h, ...] OF <type> [flags]
//       flags: PUBLIC, IN, OUT (both IN and OUT together: INOUT); "; text" is the comment
//   TYPE <name> : STRUCT <m> : <type> [PUBLIC]; ... END_STRUCT   a structure type on one line
//   <dest> := <source>                 "LD <source>" and "WR <dest>"
//   END_PROGRAM                        ends the process and the program
//   FUNCTION <name> : <type> ... END_FUNCTION   declares a function (no code)
//   FAIL                               the translator call fails (E_FAIL)
//   REJECT <text>                      the text is reported as an error, the translation fails
//   NOTHING                            the translator returns no text at all
// Every statement is preceded by "#SRCLINE <line>" so that messages find their source line.
#pragma once

#include "platform/com/Guid.h"

inline constexpr CLSID CLSID_KorvelTestTranslator =
    platform::MakeGuid("6C1F2E8A-7B3D-4A59-8E21-9D4C0B7F3A66");
inline constexpr const char* kTestTranslatorProgId = "Korvel.TestTranslator.1";
