/*
 * Runs the open and save file dialogs and returns the chosen name, or an empty string when there
 * is none. Both public calls go through Execute, which builds a request from the registry's filter
 * and default extension, hands it to the window layer and then adjusts the extension of the
 * answer. Opening may take an added extension off, while saving may put one on from the filter
 * entry in use.
 */
#include "KvFileDialogs.h"

#include "kvutils/KvPaths.h"
#include "platform/vcl/WindowLayer.h"
#include "platform/win/AsciiText.h"

namespace {

platform::FileDialogRequest MakeRequest(platform::FileDialogKind kind, HWND owner, std::span<const BYTE> fileTypes,
                                        const std::string& title, BYTE defaultExtType, const std::string& initialDir,
                                        int filterIndex, const std::string& initialFileName,
                                        std::optional<platform::TOpenOptions> options,
                                        const KvFileTypeRegistry& registry) {
    platform::FileDialogRequest request;
    request.Kind = kind;
    request.Owner = owner;
    request.Title = title;
    request.Filter = registry.BuildFileFilter(fileTypes);
    request.FilterIndex = filterIndex;
    if (defaultExtType != kNoFileType)
        request.DefaultExt = registry.GetFileTypeDefaultExt(defaultExtType);
    request.InitialDir = initialDir;
    request.FileName = initialFileName;
    // No options given differs from options of zero: the request then keeps its own initial ones.
    if (options)
        request.Options = *options;
    return request;
}

bool HasExtension(const std::string& path) { return !SplitPath(path).ext.empty(); }

} // namespace

// The index counts from 1, and only the entry's first pattern is looked at. "*.txt" gives ".txt",
// dot included; "*.*" gives an empty string, as a wildcard is left after the first star is
// dropped.
std::string PlainExtensionOfFilterEntry(const std::string& filter, int filterIndex) {
    const auto entries = platform::SplitFileFilter(filter);
    if (filterIndex < 1 || filterIndex > static_cast<int>(entries.size()) || entries[filterIndex - 1].Patterns.empty())
        return {};
    const std::string& pattern = entries[filterIndex - 1].Patterns.front();
    if (pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0)
        return {};
    const std::string extension = pattern.substr(1);
    if (extension.find_first_of("*?") != std::string::npos)
        return {};
    return extension;
}

namespace {

std::string Execute(platform::FileDialogKind kind, HWND owner, std::span<const BYTE> fileTypes, const std::string& title,
                    BYTE defaultExtType, const std::string& initialDir, int filterIndex,
                    const std::string& initialFileName, std::optional<platform::TOpenOptions> options,
                    const KvFileTypeRegistry& registry) {
    // Without file types no dialog opens, and the caller gets the same empty string as after a
    // cancel.
    if (fileTypes.empty())
        return {};
    const platform::FileDialogRequest request = MakeRequest(kind, owner, fileTypes, title, defaultExtType, initialDir,
                                                            filterIndex, initialFileName, options, registry);
    const platform::FileDialogAnswer answer = platform::GetWindowLayer().FileDialog(request);
    if (!answer.Accepted)
        return {};
    std::string name = answer.FileName;
    if (kind == platform::FileDialogKind::Open) {
        // The dialog put the default extension after a name that had another one already: take it off.
        if (!(request.Options & platform::ofFileMustExist) && !request.DefaultExt.empty()) {
            const std::string ending = "." + request.DefaultExt;
            // With the default "dat", "notes.txt.dat" becomes "notes.txt", which still has an
            // extension; "notes.dat" stays, as "notes" has none. The ending test must come first,
            // or the size subtraction could wrap for a short name.
            if (platform::EndsWithNoCase(name, ending) && HasExtension(name.substr(0, name.size() - ending.size())))
                name.resize(name.size() - ending.size());
        }
    } else if (defaultExtType == kNoFileType && !HasExtension(name)) {
        // The answer's index counts here, not the requested one, because the user may have changed
        // the filter: "report" saved under "*.txt" becomes "report.txt". An entry with a wildcard
        // extension adds nothing.
        name += PlainExtensionOfFilterEntry(request.Filter, answer.FilterIndex);
    }
    return name;
}

} // namespace

std::string ExecuteOpenDialog(HWND owner, std::span<const BYTE> fileTypes, const std::string& title,
                              BYTE defaultExtType, const std::string& initialDir, int filterIndex,
                              const std::string& initialFileName, std::optional<platform::TOpenOptions> options,
                              const KvFileTypeRegistry& registry) {
    return Execute(platform::FileDialogKind::Open, owner, fileTypes, title, defaultExtType, initialDir, filterIndex,
                   initialFileName, options, registry);
}

// The arguments stand in another order than in ExecuteOpenDialog: the file name comes second, and
// the title follows the default type.
std::string ExecuteSaveDialog(HWND owner, const std::string& initialFileName, std::span<const BYTE> fileTypes,
                              BYTE defaultExtType, const std::string& title, const std::string& initialDir,
                              int filterIndex, std::optional<platform::TOpenOptions> options,
                              const KvFileTypeRegistry& registry) {
    return Execute(platform::FileDialogKind::Save, owner, fileTypes, title, defaultExtType, initialDir, filterIndex,
                   initialFileName, options, registry);
}
