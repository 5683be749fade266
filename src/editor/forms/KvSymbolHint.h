// The one-line hint for the caret line of an editor window: the first symbol of the line that the
// last build's symbol table knows (its value, "MAKRO" for a macro), or the line's comment.
#pragma once

#include <functional>
#include <string>

struct SymbolName;

// The symbol the line names, or null; operand (when given) gets the operand text of a structured
// variable or of an absolute operand.
const SymbolName* FindLineSymbol(const std::string& line, std::string* operand);

// The hint of a symbol as the table gives it: kind 1 "name: MAKRO", kind 2 nothing, any other
// "name: value"; a comment is appended after "    ; ".
std::string SymbolHintText(const std::string& name, int kind, const std::string& value, const std::string& comment);

// The absolute name of a symbol's value text (an IEC project asks the application object); false
// when there is none.
using AbsoluteNameLookup = std::function<bool(const std::string& value, std::string& absolute)>;
// The application object's variables service asked for the absolute name (an IEC project's lookup).
bool ApplicationAbsoluteName(const std::string& value, std::string& absolute);

// The hint of a source line: its symbol's hint, else its comment ("operand  ;comment"), else empty.
// With a lookup, a symbol other than a macro or structure shows its absolute name where there is one.
std::string SymbolHintOfLine(const std::string& line, const AbsoluteNameLookup& absoluteName = {});
