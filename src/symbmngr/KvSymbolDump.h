// The whole content of the symbol manager as indented text lines, read through ISymbolMngrGet as a
// translator reads it: the root table from entry 1, each member table below its record between
// "{" and "}". The developer window shows it.
#pragma once

#include <string>
#include <vector>

struct ISymbolMngrGet;
struct ISymbolMngrText;

struct KvSymbolDumpOptions {
    bool initString = true;
    bool asmName = false;
    bool comment = true;
    bool defFile = true;
};

struct KvSymbolDumpLine {
    std::string text;
    int id = 0; // the record of the line, 0 for "{" and "}"
};

std::vector<KvSymbolDumpLine> DumpSymbolManager(ISymbolMngrGet* get, ISymbolMngrText* text,
                                                const KvSymbolDumpOptions& options);

// The words of the flags, in the dump's order (" CONST", " RETENTIVE", ...).
std::string SymbolFlagWords(unsigned long flags);
