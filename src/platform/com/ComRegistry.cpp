/*
 * Works on paths relative to HKEY_CLASSES_ROOT, with each operation opening what it needs and
 * closing it before returning, so no handle or other state lasts between calls. Apart from the
 * tree deletion, the functions go through a Key on the stack, whose destructor closes the handle
 * on every return path. Reading and listing turn a failure into an empty answer, while writing and
 * deleting return the system error code and count something already gone as deleted.
 */
#include "ComRegistry.h"

namespace platform::comreg {

namespace {

// Owns at most one open handle. Call Open or Create once per object, since a second successful
// call would overwrite h_ without closing the first. Copying is deleted because two copies would
// close the same handle.
class Key {
public:
    Key() = default;
    ~Key() {
        if (h_)
            RegCloseKey(h_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    LONG Open(const std::string& path, REGSAM access) {
        return RegOpenKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, access, &h_);
    }
    LONG Create(const std::string& path) {
        return RegCreateKeyEx(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &h_, nullptr);
    }
    HKEY Get() const { return h_; }

private:
    HKEY h_ = nullptr;
};

} // namespace

std::optional<std::string> ReadString(const std::string& keyPath, const std::string& valueName) {
    Key key;
    if (key.Open(keyPath, KEY_QUERY_VALUE) != ERROR_SUCCESS)
        return std::nullopt;
    // The first query passes no buffer and only learns the type and the size in bytes, which sizes
    // the string for the second.
    DWORD type = 0, size = 0;
    if (RegQueryValueEx(key.Get(), valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    // A REG_EXPAND_SZ value is returned as stored, with its variables not expanded.
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return std::nullopt;
    std::string data(size, '\0');
    if (size && RegQueryValueEx(key.Get(), valueName.c_str(), nullptr, &type,
                                reinterpret_cast<LPBYTE>(data.data()), &size) != ERROR_SUCCESS)
        return std::nullopt;
    // The stored size normally counts the terminator, so "abc" arrives as 4 bytes and leaves as 3.
    data.resize(size);
    while (!data.empty() && data.back() == '\0')
        data.pop_back();
    return data;
}

bool KeyExists(const std::string& keyPath) {
    return OpenResult(keyPath) == ERROR_SUCCESS;
}

LONG OpenResult(const std::string& keyPath) {
    Key key;
    return key.Open(keyPath, KEY_READ);
}

LONG WriteString(const std::string& keyPath, const std::string& valueName, const std::string& value) {
    Key key;
    if (LONG r = key.Create(keyPath); r != ERROR_SUCCESS)
        return r;
    // The added 1 stores the terminating null: "abc" is written as 4 bytes.
    return RegSetValueEx(key.Get(), valueName.c_str(), 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(value.c_str()), static_cast<DWORD>(value.size() + 1));
}

LONG CreateKey(const std::string& keyPath) {
    Key key;
    return key.Create(keyPath);
}

LONG DeleteValue(const std::string& keyPath, const std::string& valueName) {
    Key key;
    if (LONG r = key.Open(keyPath, KEY_SET_VALUE); r != ERROR_SUCCESS)
        return r == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : r;
    const LONG r = RegDeleteValue(key.Get(), valueName.c_str());
    return r == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : r;
}

LONG DeleteTree(const std::string& keyPath) {
    if (keyPath.empty())
        return ERROR_INVALID_PARAMETER; // never the whole classes root
    const LONG r = RegDeleteTree(HKEY_CLASSES_ROOT, keyPath.c_str());
    return r == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : r;
}

std::vector<std::string> SubKeys(const std::string& keyPath) {
    std::vector<std::string> names;
    Key key;
    if (key.Open(keyPath, KEY_READ) != ERROR_SUCCESS)
        return names;
    for (DWORD i = 0;; ++i) {
        char name[512];
        // Reset on each round, because the call replaces the buffer size with the length of the
        // name it returned.
        DWORD len = sizeof name;
        if (RegEnumKeyEx(key.Get(), i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, len);
    }
    return names;
}

std::vector<std::string> ValueNames(const std::string& keyPath) {
    std::vector<std::string> names;
    Key key;
    if (key.Open(keyPath, KEY_READ) != ERROR_SUCCESS)
        return names;
    for (DWORD i = 0;; ++i) {
        char name[512];
        DWORD len = sizeof name;
        if (RegEnumValue(key.Get(), i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, len);
    }
    return names;
}

} // namespace platform::comreg
