// What the project needs of the linker's library collection: adding libraries by their stored
// names and writing their texts (without the "{LIB=" and "{USES=" lines) one after another. The
// linker's KvTarnLibraryCollection implements it; tests use a fake.
#pragma once

#include <functional>
#include <memory>
#include <string>

class IKvLibraryCollection {
public:
    virtual ~IKvLibraryCollection() = default;
    // The name as stored in the project, in double quotes; a bare name is looked for in "$(LIB)" and
    // ".klb" is added when it has no extension. Negative on failure.
    virtual int AddLibrary(const std::string& quotedName) = 0;
    virtual bool WriteLibraryTexts(const std::string& file) = 0;
};

using KvLibraryCollectionFactory = std::function<std::unique_ptr<IKvLibraryCollection>()>;

// The collection's maker, installed once the linker exists; none installed makes every headers
// file fail, so the IEC graphic parts hold the built-in parts only.
void SetLibraryCollectionFactory(KvLibraryCollectionFactory factory);
std::unique_ptr<IKvLibraryCollection> CreateLibraryCollection();
