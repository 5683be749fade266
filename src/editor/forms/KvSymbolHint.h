// The one-line hint for the caret line of an editor window: the first symbol of the line that the
// last build's symbol table knows (its value, "MAKRO" for a macro), or the line's comment.
#pragma once

#include <string>

struct SymbolName;

// The symbol the line names, or null; operand (when given) gets the operand text of a structured
// variable or of an absolute operand.
const SymbolName* FindLineSymbol(const std::string& line, std::string* operand);

// The hint of a symbol as the table gives it: kind 1 "name: MAKRO", kind 2 nothing, any other
// "name: value"; a comment is appended after "    ; ".
std::string SymbolHintText(const std::string& name, int kind, const std::string& value, const std::string& comment);

// The hint of a source line: its symbol's hint, else its comment ("operand  ;comment"), else empty.
std::string SymbolHintOfLine(const std::string& line);
