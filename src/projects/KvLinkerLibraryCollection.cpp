/*
 * Normalises each stored name before handing it to the linker's collection and supplies the
 * library folder as a path macro, so bare names can be passed on without a folder.
 */
#include "KvLinkerLibraryCollection.h"

#include "platform/win/Files.h"
#include "KvLibraries.h"
#include "kvutils/KvPaths.h"
#include "KvProject.h"
#include "compiler/KvTarnLibrary.h"

#include <memory>

namespace {

class KvLinkerLibraryCollection : public IKvLibraryCollection {
public:
    // The folder is read once here; a later SetSystemLibDir does not reach a collection already
    // made.
    KvLinkerLibraryCollection() { m_Collection.SetPathMacroText("$(LIB)=" + KvLibraries::GetSystemLibDir()); }

    int AddLibrary(const std::string& quotedName) override {
        std::string name = quotedName;
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
            name = name.substr(1, name.size() - 2);
        name = platform::ConvertStoredPath(name);
        // A stored relative path is the project's (LocalLib/...), not the current folder's.
        if (!name.empty() && name.front() != '/' && !SplitPath(name).dir.empty())
            name = GetCurrentProject().GetDirectory() + "/" + name;
        return m_Collection.AddLibrary(("\"" + name + "\"").c_str(), -1);
    }

    bool WriteLibraryTexts(const std::string& file) override {
        // An empty collection gives false without writing the file; otherwise a result of 0 counts
        // as success.
        return m_Collection.GetCount() > 0 && m_Collection.WriteLibraryTexts(file.c_str()) == 0;
    }

private:
    KvTarnLibraryCollection m_Collection;
};

} // namespace

void InstallLinkerLibraryCollection() {
    // Each call of the factory makes a new collection with no libraries added yet.
    SetLibraryCollectionFactory([] { return std::make_unique<KvLinkerLibraryCollection>(); });
}
