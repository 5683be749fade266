// The registry: hives kept as REGEDIT4 text files (see docs/architecture.md, "Win32 stand-in").
// HKEY_CURRENT_USER is the user hive, HKEY_LOCAL_MACHINE the machine hive, HKEY_CLASSES_ROOT the machine
// hive's "Software\Classes". Key and value names compare without regard to case.
#pragma once

#include "WinTypes.h"

#include <stdexcept>
#include <string>
#include <vector>

struct HKEY__;
// An open key is an id of the stand-in's handle table carried in a pointer; it is never dereferenced,
// and a closed or forged one gives ERROR_INVALID_HANDLE.
using HKEY = HKEY__*;
using PHKEY = HKEY*;
using REGSAM = DWORD;

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(std::uintptr_t{0x80000000u});
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t{0x80000001u});
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t{0x80000002u});

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

// Access rights.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_EXECUTE = KEY_READ;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// RegCreateKeyEx options and dispositions.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0x0000;
constexpr DWORD REG_OPTION_VOLATILE = 0x0001;
constexpr DWORD REG_CREATED_NEW_KEY = 0x0001;
constexpr DWORD REG_OPENED_EXISTING_KEY = 0x0002;

// The Win32-shaped entry points. Texts are 8-bit strings; a null or empty value name is the default value.
// Opening fails with ERROR_FILE_NOT_FOUND when the key is missing; creating it is RegCreateKeyEx.
// A damaged hive file gives ERROR_REGISTRY_CORRUPT (see platform::RegistryDamageReport).
LONG RegOpenKeyEx(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LONG RegCreateKeyEx(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                    REGSAM samDesired, LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                    LPDWORD lpdwDisposition);
LONG RegCloseKey(HKEY hKey);
LONG RegQueryValueEx(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                     LPDWORD lpcbData);
LONG RegSetValueEx(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                   DWORD cbData);
// lpcchName: in, the buffer's size in characters with the terminator; out, the name's length without it.
LONG RegEnumKeyEx(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                  LPSTR lpClass, LPDWORD lpcchClass, FILETIME* lpftLastWriteTime);
LONG RegEnumValue(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                  LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
LONG RegQueryInfoKey(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                     LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                     LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                     FILETIME* lpftLastWriteTime);
LONG RegDeleteValue(HKEY hKey, LPCSTR lpValueName);
// Deletes a key without subkeys (ERROR_ACCESS_DENIED when it has some).
LONG RegDeleteKey(HKEY hKey, LPCSTR lpSubKey);
// Deletes the subkey with everything below it; a null or empty subkey empties hKey itself.
LONG RegDeleteTree(HKEY hKey, LPCSTR lpSubKey);
LONG RegFlushKey(HKEY hKey);

namespace platform {

// The file that holds the hive behind a root key (HKEY_CLASSES_ROOT gives the machine hive).
std::string RegistryHivePath(HKEY root);

// The last damaged hive found in this process: the file, the line and what was wrong, and where the file
// was put aside. Empty when none was found.
std::string RegistryDamageReport();

class ERegistryException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A registry object as the system's code uses one: a root key, at most one current key.
// Key paths beginning with "\" start at the root; others start at the current key when one is open.
class Registry {
public:
    explicit Registry(HKEY root = HKEY_CURRENT_USER, REGSAM access = KEY_ALL_ACCESS);
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    HKEY RootKey() const { return root_; }
    void SetRootKey(HKEY root); // closes the current key
    REGSAM Access() const { return access_; }
    void SetAccess(REGSAM access) { access_ = access; }
    HKEY CurrentKey() const { return current_; }
    const std::string& CurrentPath() const { return currentPath_; }
    // The result of the last registry call that failed, ERROR_SUCCESS after one that succeeded.
    LONG LastError() const { return lastError_; }

    bool OpenKey(const std::string& key, bool canCreate);
    bool OpenKeyReadOnly(const std::string& key);
    void CloseKey();
    bool CreateKey(const std::string& key);
    bool DeleteKey(const std::string& key); // with all its subkeys
    bool KeyExists(const std::string& key);
    bool HasSubKeys();
    std::vector<std::string> GetKeyNames();
    std::vector<std::string> GetValueNames();

    bool ValueExists(const std::string& name);
    bool DeleteValue(const std::string& name);
    // REG_NONE when the value is missing.
    DWORD GetDataType(const std::string& name);
    // -1 when the value is missing.
    int GetDataSize(const std::string& name);

    // Reads throw ERegistryException when the value has another type; ReadString gives "" for a missing
    // value, the other reads throw. Writes throw when the value cannot be written.
    std::string ReadString(const std::string& name);
    void WriteString(const std::string& name, const std::string& value);
    void WriteExpandString(const std::string& name, const std::string& value);
    int ReadInteger(const std::string& name);
    void WriteInteger(const std::string& name, int value);
    bool ReadBool(const std::string& name);
    void WriteBool(const std::string& name, bool value);
    // Copies at most size bytes, returns the number copied; throws when the value is missing.
    int ReadBinaryData(const std::string& name, void* buffer, int size);
    std::vector<BYTE> ReadBinary(const std::string& name);
    void WriteBinaryData(const std::string& name, const void* buffer, int size);

private:
    bool Open(const std::string& key, bool canCreate, REGSAM access);
    HKEY BaseFor(const std::string& key, std::string& relative) const;
    HKEY KeyForValues(); // the current key, or the root when none is open
    bool Check(LONG result);
    bool QueryRaw(const std::string& name, DWORD& type, std::vector<BYTE>& data);
    void SetRaw(const std::string& name, DWORD type, const void* data, DWORD size);

    HKEY root_;
    REGSAM access_;
    HKEY current_ = nullptr;
    std::string currentPath_;
    LONG lastError_ = ERROR_SUCCESS;
};

} // namespace platform
