/*
 * Stores watch banks in a sectioned text file and reads them back. A save writes a header section
 * with the version, then one numbered section per bank with its name, hot key, watch count, bound
 * file and watch lines. A load walks the same sections, settles name, hot key and file binding
 * conflicts with the banks already in the list, and keeps the window's name list in step. What a
 * load could not take over is recorded in a KvWatch2BankFileLoss, which the caller hands to the
 * next save so that it can ask before overwriting.
 */
#include "KvWatch2BankFile.h"

#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/KvPaths.h"
#include "projects/KvProject.h"
#include "kvutils/SectionFileTokenizer.h"
#include "TKvWatch2Banks.h"
#include "platform/win/KvAtomicFile.h"
#include "platform/win/Files.h"
#include "platform/win/Registry.h"
#include "platform/win/UserFolders.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

constexpr int kMsgBankExists = 7247, kMsgOverwriteBank = 7248;
constexpr int kMsgNewerBankFile = 7250, kMsgUnreadWatchLines = 7251, kMsgSaveLosesWatches = 7259;
// Must stay in lower case: PresentWatchIndexes folds the file's letters to lower case before
// comparing them with it.
constexpr const char* kWatchKey = "watchobj";

std::string Numbered(const char* text, int n) {
    return text + std::to_string(n);
}

// The lowest free hot key when the bank at skip is left out (it is about to be replaced).
int FreeHotKeyIgnoring(const TKvWatch2Banks& banks, int skip) {
    for (int key = 1; key <= 9; ++key) {
        bool held = false;
        for (int i = 0; i < banks.GetCount() && !held; ++i)
            held = i != skip && banks[i]->HotKey == key;
        if (!held)
            return key;
    }
    // All nine keys are held; a bank loaded now keeps -1 as its hot key.
    return -1;
}

// Lets a load drop a binding that another bank already has. The bank at skip does not count, since
// it is about to be replaced.
bool BoundElsewhere(const TKvWatch2Banks& banks, const std::string& file, int skip) {
    for (int i = 0; i < banks.GetCount(); ++i)
        if (i != skip && SameFileName(banks[i]->BoundFile, file))
            return true;
    return false;
}

// The indexes below count of the watch keys ("watchobj" and digits) that begin a line of the
// current section, in ascending order. Only these keys can be found, so a huge stored count costs
// nothing for the lines that are not there.
std::vector<std::int32_t> PresentWatchIndexes(SectionFileTokenizer& in, std::int32_t count) {
    std::vector<std::int32_t> found;
    const MemoryTextStream* image = in.GetImage();
    const char* text = image->GetText();
    const std::int32_t end = std::min(in.GetSectionEnd(), image->GetLength());
    const std::size_t keyLength = std::strlen(kWatchKey);
    for (std::int32_t p = std::max(in.GetSectionStart(), 0); p < end;) {
        const char* lineEnd = static_cast<const char*>(std::memchr(text + p, '\n', std::size_t(end - p)));
        const std::int32_t stop = lineEnd ? std::int32_t(lineEnd - text) : end;
        std::int32_t q = p;
        while (q < stop && (text[q] == ' ' || (text[q] >= '\t' && text[q] <= '\r')))
            ++q;
        bool match = std::size_t(stop - q) > keyLength;
        for (std::size_t k = 0; match && k < keyLength; ++k)
            match = (text[q + std::int32_t(k)] | 0x20) == kWatchKey[k];
        if (match) {
            q += std::int32_t(keyLength);
            std::int64_t index = 0;
            int digits = 0;
            // Twelve digits cannot overflow index. A longer number leaves a digit at q, so the
            // wordEnds test below rejects the key instead of accepting a cut number.
            while (q < stop && text[q] >= '0' && text[q] <= '9' && digits < 12) {
                index = index * 10 + (text[q++] - '0');
                ++digits;
            }
            const bool wordEnds = q >= stop || !((text[q] >= '0' && text[q] <= '9') ||
                                                 ((text[q] | 0x20) >= 'a' && (text[q] | 0x20) <= 'z'));
            if (digits > 0 && wordEnds && index < count)
                found.push_back(std::int32_t(index));
        }
        p = stop + 1;
    }
    // Sorting by number puts watchobj10 after watchobj9 whatever the order in the file, and
    // dropping duplicates keeps a repeated key from adding its watch twice.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

// Compares major, minor and build as numbers in that order, so a stored 4.10.0 is newer than
// 4.3.0. An equal version is not newer.
bool IsNewerVersion(const SectionFileTokenizer& in) {
    const int stored[3] = {in.HeaderMajor, in.HeaderMinor, in.HeaderBuild};
    const int own[3] = {KvWatch2BankFile::kVersionMajor, KvWatch2BankFile::kVersionMinor,
                        KvWatch2BankFile::kVersionBuild};
    return std::lexicographical_compare(own, own + 3, stored, stored + 3);
}

} // namespace

// Switches lower-case mode off for one value and then restores the mode it found, because
// LoadBankFile goes on reading keys with it on.
std::string KvWatch2BankFile::ReadCasedText(SectionFileTokenizer& in) {
    StreamTokenizer* tokens = in.GetTokenizer();
    const bool lower = tokens && tokens->GetLowerCaseMode();
    if (tokens)
        tokens->LowerCaseMode(false);
    std::string value;
    ReadQuotedValue(in, value);
    if (tokens)
        tokens->LowerCaseMode(lower);
    return value;
}

namespace {

// Where the banks went without a project before: beside the program, a folder an installed program
// cannot write to.
std::string ProgramBankFileName() {
    std::string file = platform::GetProgramFile();
    ChangeFileExtension(file, KvWatch2BankFile::kExtension);
    return file;
}

} // namespace

std::string KvWatch2BankFile::GetBankFileName() {
    const KvProject& project = GetCurrentProject();
    if (project.HasPrjFile())
        return project.ExtensionToFile(kExtension);
    // The user's configuration folder, beside the user hive; made here so that the save can succeed.
    const std::string hive = platform::RegistryHivePath(HKEY_CURRENT_USER);
    const std::size_t slash = hive.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : hive.substr(0, slash);
    // With an error code a failure here does not throw; the save reports it when the file cannot
    // be created.
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::string name = platform::GetProgramFile();
    if (const std::size_t at = name.find_last_of('/'); at != std::string::npos)
        name.erase(0, at + 1);
    ChangeFileExtension(name, kExtension);
    return folder + "/" + name;
}

// Saves do not use this older place, so the first save without a project creates the new file,
// which is preferred from then on.
std::string KvWatch2BankFile::GetBankFileNameToLoad() {
    const std::string file = GetBankFileName();
    if (GetCurrentProject().HasPrjFile() || platform::FileExists(file))
        return file;
    const std::string old = ProgramBankFileName();
    return platform::FileExists(old) ? old : file;
}

bool KvWatch2BankFile::SaveBankFile(const TKvWatch2Banks& banks, const std::string& fileName, HWND owner,
                                    const KvWatch2BankFileLoss* loss) {
    // The question is asked only when the target is the file the loss came from; saving elsewhere
    // leaves that file as it was.
    if (loss && loss->Any() && SameFileName(loss->FileName, fileName) &&
        ShowMessageBoxStr(owner, GetMsgStrWith(kMsgSaveLosesWatches, fileName), MB_YESNO | MB_ICONWARNING) != IDYES)
        return false;
    // The text goes to the temporary path first, and Commit is called only after writing and
    // closing without a failure. A write that breaks off therefore never gets as far as Commit.
    KvAtomicFile file(fileName);
    KvOFStream out(file.GetTempPath());
    if (!out.IsOpen()) {
        ShowCannotCreateFileBox(owner, fileName);
        return false;
    }
    out.BeginSection(kHeaderSection);
    out.WriteVersion("tARN", kVersion);
    out.EndSection();
    // Sections are numbered from 0 without gaps, because the load stops at the first number it
    // cannot open.
    for (int i = 0; i < banks.GetCount(); ++i) {
        const TKvWatch2Collection& bank = *banks[i];
        out.BeginSection(Numbered(kHeaderSection, i).c_str());
        out.BeginKey("bankname");
        out.WriteString(StorableQuotedText(bank.Name));
        out.ApplyManipulator(KvOFStream::EndLine);
        out.BeginKey("shortcut");
        out.WriteInt(bank.HotKey);
        out.ApplyManipulator(KvOFStream::EndLine);
        out.BeginKey("watchcnt");
        out.WriteInt(bank.GetCount());
        out.ApplyManipulator(KvOFStream::EndLine);
        out.BeginKey("bindfile");
        out.WriteString(StorableQuotedText(bank.BoundFile));
        out.ApplyManipulator(KvOFStream::EndLine);
        for (int j = 0; j < bank.GetCount(); ++j) {
            out.BeginKey(Numbered(kWatchKey, j).c_str());
            bank[j]->WriteBankLine(out, true);
        }
        out.EndSection();
    }
    // The state is tested before and after Close, since closing can still write buffered text.
    // Either failure skips the commit.
    bool written = (out.GetState() & KvOFStream::stateWriteFailed) == 0;
    out.Close();
    written = written && (out.GetState() & KvOFStream::stateWriteFailed) == 0 && file.Commit();
    if (!written)
        ShowCannotCreateFileBox(owner, fileName);
    return written;
}

int KvWatch2BankFile::LoadBankFile(TKvWatch2Banks& banks, const std::string& fileName, bool ask,
                                   IKvWatch2BankNames* names, HWND owner, KvWatch2BankFileLoss* loss) {
    KvWatch2BankFileLoss lost;
    lost.FileName = fileName;
    // Filled in before the file is opened, so an early return does not leave the caller with the
    // loss of a previous load.
    if (loss)
        *loss = lost;
    SectionFileTokenizer in;
    if (!in.Open(fileName.c_str()) || !in.CheckHeader(kHeaderSection))
        return 0;
    lost.NewerVersion = IsNewerVersion(in);
    if (lost.NewerVersion)
        ShowMessageBoxStr(owner, GetMsgStrWith(kMsgNewerBankFile, fileName), MB_ICONWARNING);
    // Words are read in lower case; the texts whose case matters are read with it switched off.
    in.GetTokenizer()->LowerCaseMode(true);
    int loaded = 0;
    for (int i = 0;; ++i) {
        if (!in.OpenSection(Numbered(kHeaderSection, i).c_str()))
            break;
        std::string name;
        if (in.FindKey("bankname", true))
            name = ReadCasedText(in);
        // A missing key leaves the reader in a failed state, which must be cleared before the next
        // lookup; the same holds for the later calls.
        in.ClearFail();

        // An overwritten bank is deleted only once its replacement exists, so a replacement that
        // turns out empty leaves the user's bank in place.
        int replace = -1;
        if (const int existing = banks.FindByName(name); existing >= 0) {
            if (!ask)
                continue;
            const int answer =
                ShowMessageBoxStr(owner, GetMsgStr(kMsgBankExists) + name + GetMsgStr(kMsgOverwriteBank),
                                  MB_YESNOCANCEL | MB_ICONQUESTION);
            if (answer == IDYES) {
                replace = existing;
            } else if (answer == IDNO) {
                // Appends the first free number: if "Main" and "Main0" are taken, the bank becomes
                // "Main1".
                int n = 0;
                while (banks.HasBank(name + std::to_string(n)))
                    ++n;
                name += std::to_string(n);
            } else {
                // Cancel skips this one bank; the load goes on with the next section.
                continue;
            }
        }

        std::int32_t hotKey = -1;
        if (!ask && in.FindKey("shortcut", true) && !in.GetInt(hotKey))
            hotKey = -1;
        in.ClearFail();
        // Covers a missing or unreadable key as well as a load with ask set, where the stored key
        // is not read at all.
        if (hotKey == -1)
            hotKey = FreeHotKeyIgnoring(banks, replace);

        std::int32_t count = 0;
        if (!in.FindKey("watchcnt", true) || !in.GetInt(count) || count <= 0) {
            in.ClearFail();
            continue;
        }

        auto bank = std::make_unique<TKvWatch2Collection>(32, 32, name);
        bank->HotKey = hotKey;
        if (in.FindKey("bindfile", true)) {
            std::string file = ReadCasedText(in);
            if (!file.empty() && !BoundElsewhere(banks, file, replace))
                bank->BoundFile = std::move(file);
        }
        in.ClearFail();

        if (replace >= 0) {
            banks.DeleteAt(replace);
            if (names)
                names->RemoveBankName(replace);
        }
        // The pointer is released only after Add has returned, so the bank is still freed if Add
        // throws. From then on the list owns it.
        const int index = banks.Add(bank.get());
        TKvWatch2Collection* added = bank.release();
        // The delete moved later banks down by one and the replacement went to the end. With A, B,
        // C and C current, replacing A gives B, C, A, and the current index goes from 2 to 1,
        // still C.
        if (replace >= 0) {
            const int current = banks.GetCurrentIndex();
            if (current == replace)
                banks.SetCurrentIndex(index);
            else if (current > replace)
                banks.SetCurrentIndex(current - 1);
        }
        if (names)
            names->AddBankName(name);

        // Adding in ascending index order restores the order in which the watches were saved.
        for (const std::int32_t j : PresentWatchIndexes(in, count)) {
            if (in.FindKey(Numbered(kWatchKey, j).c_str(), true)) {
                if (TKvWatch2Object* watch = TKvWatch2Object::ReadBankLine(in))
                    added->Add(watch);
                else
                    ++lost.UnreadLines;
            }
            in.ClearFail();
        }
        ++loaded;
    }
    // One warning covers the whole file, however many lines in however many banks were unreadable.
    if (lost.UnreadLines > 0)
        ShowMessageBoxStr(owner, GetMsgStrWith(kMsgUnreadWatchLines, fileName), MB_ICONWARNING);
    if (loss)
        *loss = lost;
    return loaded;
}
