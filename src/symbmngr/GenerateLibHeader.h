// The IEC declaration text of a library: the declarations of a range of root-table entries of the
// symbol manager, read back through ISymbolMngrGet, written as IEC text with CR LF line ends.
#pragma once

#include <ostream>
#include <string>
#include <vector>

class KvPouCallTree;

constexpr int KV_MSG_NO_SYMBOL_MNGR_GET = 12500;
constexpr int KV_MSG_NO_SYMBOL_ID = 12501;

// Appends the text of entries first .. first + count - 1 to file; 0 or a message id. With a call
// list (and the call tree to read), each unit that calls functions adds "NAME:F1,F2".
int GenerateLibHeader(std::ostream& file, int firstEntry, int entryCount, std::vector<std::string>* callList = nullptr,
                      const KvPouCallTree* callTree = nullptr);
