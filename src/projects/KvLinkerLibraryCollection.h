// The linker's library collection as the project's headers file needs it.
#pragma once

#include "IKvLibraryCollection.h"

// Installs the linker's collection as the maker of library collections (SetLibraryCollectionFactory).
// Names with a folder are taken relative to the open project's folder; a bare name is looked for in
// the library folder ("$(LIB)").
void InstallLinkerLibraryCollection();
