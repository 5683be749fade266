// The registry helpers of the environment's COM self-registration, shared with the removal program.
// Every key lies under HKEY_CLASSES_ROOT (the machine hive's "Software\Classes"); every value is REG_SZ
// with its terminating zero.
#pragma once

#include "platform/com/Guid.h"
#include "platform/win/Registry.h"

#include <string>

// Characters of a braced class id text with its terminating zero.
constexpr int CLSID_STRING_SIZE = 39;

// The braced 38-character text of the class id. A buffer shorter than CLSID_STRING_SIZE is an internal
// error that stops the program.
void ClassIdToText(REFCLSID clsid, char* buffer, int length);

// Creates or opens the key (key + "\" + subkey when a subkey is given) and, when a value is given, makes it
// the key's default value. False when the key cannot be created or the value not set.
bool SetClassesKeyValue(const std::string& key, const char* subkey, const char* value);
// Sets a named value of an existing key; false when the key cannot be opened or the value not set.
bool SetClassesNamedValue(const std::string& key, const std::string& valueName, const std::string& value);

// Registers a class for the server at path: a path ending in ".so" is an in-process server
// ("InprocServer32" with the loaded module's full file name, the program's own file when no module of
// that name is loaded, and the threading model when one is given); any other path is a program
// ("LocalServer32" with the path). Empty ProgIDs are left out. The first registry failure is returned.
HRESULT RegisterComClass(const std::string& path, REFCLSID clsid, const std::string& friendlyName,
                         const std::string& versionIndependentProgId, const std::string& progId,
                         const std::string& threadingModel);
// Removes "CLSID\{id}" with everything below it, or only its named subkey when one is given, then the
// given ProgID keys while they still name this class (a name another class took over stays). A key that
// does not exist counts as removed; the first other failure is returned.
HRESULT UnregisterComClass(REFCLSID clsid, const std::string& versionIndependentProgId,
                           const std::string& progId, const std::string& subkey = {});

// Deletes the key below parent with all its subkeys, deepest first; stops at the first failure and returns
// it (ERROR_FILE_NOT_FOUND for a key that is not there).
LONG DeleteKeyTree(HKEY parent, const std::string& name);
