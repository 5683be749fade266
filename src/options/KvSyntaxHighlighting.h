// The highlighters' colours and styles in the user's registry key "\SyntaxHighlighting": fourteen
// colours, then the bold and the italic flags of the first thirteen, all 32-bit numbers. Read once at
// start after the editor options; written by the colours page with "Use as default".
#pragma once

#include "platform/vcl/Colors.h"

#include <functional>
#include <string>

// The key under HKEY_CURRENT_USER.
const std::string& SyntaxHighlightingKey();

// Gives the colour a system colour stands for now (the writers store plain RGB values only).
using KvColorResolver = std::function<TColor(TColor)>;

// Without the key nothing changes and nothing is written. A colour value is taken only when it is a
// plain RGB value. A flag or colour that is missing or of another kind keeps its setting; the other
// values are still read, and the key is then written whole so that it is complete afterwards.
void LoadSyntaxHighlighting(const KvColorResolver& resolve);
// Writes every setting in the registry order, creating the key; a failure ends the writing silently.
void WriteSyntaxHighlighting(const KvColorResolver& resolve);
