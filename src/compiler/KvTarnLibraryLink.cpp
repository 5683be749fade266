// The used-function lines of the libraries linked into the POU call tree.
#include "KvPouNodeCollection.h"
#include "KvTarnLibrary.h"

int KvTarnLibraryCollection::LinkUsedFunctions(const char* nodeName, KvPouNodeCollection& tree) {
    return LinkUsedFunctions(
        nodeName, [&tree](const char* name, bool withSuffix) { return tree.IndexOfPou(name, withSuffix); },
        [&tree](int caller, int called) { return tree.AddCall(caller, called, nullptr); });
}
