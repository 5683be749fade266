// One transfer: a user's external tool started from the Tools menu, with its command-line tail, its
// working folder and an optional postprocessor whose record stream becomes messages.
#pragma once

#include "KvShortCut.h"

#include <string>

class IKvTransferUi;
class KvOFStream;
class SectionFileTokenizer;

// The window messages a transfer sends to its messages window.
constexpr unsigned kTransferAddMessage = 0x8442;     // wParam: the AddMessageStruct, sender frees it
constexpr unsigned kTransferMakeCurrentMsgs = 0x844D; // wParam 1: become the current messages window

// The caption of the transfers' error boxes, in the loaded table's language.
std::string TransferErrorCaption();

// The tail with the macros replaced, each once, at its first occurrence, in the order "$EDNAME",
// "$EDFILE", "$EDPATH", "$SAVEALL", "$SAVEED"; at most 10000 characters after a macro are kept. A
// value is inserted as one argument of the command line (QuoteCommandLineArgument); an empty one adds
// nothing. A tail without "$" is returned unchanged.
std::string ExpandTransferMacros(const std::string& tail, const std::string& editorFile);

class KvTransferObject {
public:
    static constexpr const char* kKeyName = "transfitem";

    std::string Descr;
    std::string Exe;
    std::string Params;
    std::string WorkDir;
    std::string Postprocess;
    std::string FileExtension;
    bool Msg2Window = true;
    bool AllowCompile = false;
    bool RunMinimalised = false;
    bool GetParamsDlg = false;
    TShortCut HotKey = 0;

    // The key line "transfitem" with the eleven values; texts in their storable form.
    void Store(KvOFStream& out) const;
    // The next "transfitem" line from the current position; false when there is none. A value that
    // cannot be read keeps the default; quoted texts keep their case whatever the reader's mode.
    // whole (when given) is false for a line that stops inside a quoted text (a record cut short); a
    // line that stops after a value is whole, as lines with fewer values are.
    bool Load(SectionFileTokenizer& in, bool* whole = nullptr);

    // Runs the transfer for the editor's file ("" when none): the program with the expanded tail,
    // its output straight into the postprocessor, whose records become messages of the chosen messages
    // window. The user interface waits through ui and can cancel, which ends both tools.
    void Run(const std::string& editorFile, IKvTransferUi& ui) const;

    bool operator==(const KvTransferObject&) const = default;
};
