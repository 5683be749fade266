// The watch-bank file (.kwb): every bank with its watches, stored between sessions beside the project.
// The watch window calls these and lends its bank combo box through IKvWatch2BankNames.
#pragma once

#include "platform/win/WinTypes.h"

#include <string>

class SectionFileTokenizer;
class TKvWatch2Banks;

// The bank names the window shows, in bank list order.
class IKvWatch2BankNames {
public:
    virtual ~IKvWatch2BankNames() = default;
    virtual void AddBankName(const std::string& name) = 0;
    virtual void RemoveBankName(int index) = 0;
};

// What a load could not take over from its file: saving over that file would lose it, so the save
// asks first (SaveBankFile).
struct KvWatch2BankFileLoss {
    std::string FileName;
    bool NewerVersion = false; // written by a newer version: fields this one does not know
    int UnreadLines = 0;       // watch lines of a bank that cannot be read (a value missing)
    bool Any() const { return NewerVersion || UnreadLines > 0; }
};

class KvWatch2BankFile {
public:
    static constexpr const char* kExtension = ".kwb";
    static constexpr const char* kHeaderSection = "Watch2Bank";
    static constexpr const char* kVersion = "4.3.00";
    static constexpr int kVersionMajor = 4, kVersionMinor = 3, kVersionBuild = 0;

    // Where the banks are saved: the project's file with the bank extension; without a project the
    // program's name with it in the user's configuration folder (beside the user hive), which is made.
    static std::string GetBankFileName();
    // Where they are loaded from: GetBankFileName, or without a project, while that file does not
    // exist yet, the older place beside the program when a file is there.
    static std::string GetBankFileNameToLoad();
    // Writes every bank. A file that cannot be created or written is reported; false then. loss: of
    // the load of these banks; when it lost something of this very file, the user is asked first and
    // anything but Yes keeps the file as it is (false, nothing reported).
    static bool SaveBankFile(const TKvWatch2Banks& banks, const std::string& fileName, HWND owner = 0,
                             const KvWatch2BankFileLoss* loss = nullptr);
    // Appends the file's banks and their names (names may be null). ask: a bank whose name is taken
    // asks whether to overwrite it (else it is skipped), and stored hot keys are not taken. The current
    // bank stays the same bank (or the bank that replaced it). Returns the number of banks loaded; a
    // file that cannot be read or is no bank file loads none, silently. A file of a newer version and
    // watch lines that cannot be read are told with a warning, and recorded in loss (when given) for
    // the save. owner: of the message boxes.
    static int LoadBankFile(TKvWatch2Banks& banks, const std::string& fileName, bool ask,
                            IKvWatch2BankNames* names, HWND owner = 0, KvWatch2BankFileLoss* loss = nullptr);
    // The next quoted value of the key line with its case, whatever the reader's lower-case mode.
    static std::string ReadCasedText(SectionFileTokenizer& in);
};
