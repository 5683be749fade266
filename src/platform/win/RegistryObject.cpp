// platform::Registry, the registry object over the Win32-shaped functions.
#include "Registry.h"

#include "KvByteOrder.h"

#include <cstring>

namespace platform {

// Opens nothing. Until a key has been opened, relative names and value calls work on root_ itself.
Registry::Registry(HKEY root, REGSAM access) : root_(root), access_(access) {}

Registry::~Registry() { CloseKey(); }

// The open key lies below the old root, so it is closed before the root changes.
void Registry::SetRootKey(HKEY root) {
    CloseKey();
    root_ = root;
}

// Stores success as well as failure, so lastError_ belongs to the latest checked call and not to
// the latest failure.
bool Registry::Check(LONG result) {
    lastError_ = result;
    return result == ERROR_SUCCESS;
}

// Clears the handle along with the path, so a second call finds nothing to close. root_ is not
// closed here.
void Registry::CloseKey() {
    if (current_)
        RegCloseKey(current_);
    current_ = nullptr;
    currentPath_.clear();
}

// A leading backslash means a path from the root: \Software\Vask becomes "Software\Vask" below
// root_, even while another key is open. Other names are relative to the open key, or to the root
// when there is none.
HKEY Registry::BaseFor(const std::string& key, std::string& relative) const {
    if (!key.empty() && key[0] == '\\') {
        relative = key.substr(1);
        return root_;
    }
    relative = key;
    return current_ ? current_ : root_;
}

bool Registry::Open(const std::string& key, bool canCreate, REGSAM access) {
    std::string relative;
    HKEY base = BaseFor(key, relative);
    // Also true for a name without a leading backslash when no key is open, since it then starts
    // at the root as well.
    bool absolute = base == root_;
    HKEY opened = nullptr;
    LONG r = canCreate ? RegCreateKeyEx(base, relative.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                        nullptr, &opened, nullptr)
                       : RegOpenKeyEx(base, relative.c_str(), 0, access, &opened);
    // On failure the key that was open before stays open with its path.
    if (!Check(r))
        return false;
    // Built before CloseKey, which clears currentPath_. With "Software" open, "Vask" gives
    // "Software\Vask". The old key also has to stay open until here, because it may have been the
    // base of the call above.
    std::string path = absolute ? relative : currentPath_ + "\\" + relative;
    CloseKey();
    current_ = opened;
    currentPath_ = path;
    return true;
}

bool Registry::OpenKey(const std::string& key, bool canCreate) { return Open(key, canCreate, access_); }

// Asks for read access whatever the constructor was given, and does not create a missing key.
bool Registry::OpenKeyReadOnly(const std::string& key) { return Open(key, false, KEY_READ); }

// Leaves the current key as it is, since the new handle is closed at once. RegCreateKeyEx opens a
// key that already exists, so that counts as success too.
bool Registry::CreateKey(const std::string& key) {
    std::string relative;
    HKEY base = BaseFor(key, relative);
    HKEY opened = nullptr;
    if (!Check(RegCreateKeyEx(base, relative.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &opened, nullptr)))
        return false;
    RegCloseKey(opened);
    return true;
}

// Deletes the key together with everything below it. A lone backslash also leaves an empty name
// and is refused like a blank one.
bool Registry::DeleteKey(const std::string& key) {
    std::string relative;
    HKEY base = BaseFor(key, relative);
    if (relative.empty()) // never empty the current key or the root by a blank name
        return Check(ERROR_INVALID_PARAMETER);
    return Check(RegDeleteTree(base, relative.c_str()));
}

// A key that exists but cannot be opened for reading gives false as well; lastError_ holds the
// reason.
bool Registry::KeyExists(const std::string& key) {
    std::string relative;
    HKEY base = BaseFor(key, relative);
    HKEY opened = nullptr;
    if (!Check(RegOpenKeyEx(base, relative.c_str(), 0, KEY_READ, &opened)))
        return false;
    RegCloseKey(opened);
    return true;
}

HKEY Registry::KeyForValues() { return current_ ? current_ : root_; }

std::vector<std::string> Registry::GetKeyNames() {
    std::vector<std::string> names;
    char buf[512];
    for (DWORD i = 0;; ++i) {
        // The call takes the buffer size in len and returns the name's length there, so it has to
        // be set anew on each pass.
        DWORD len = sizeof buf;
        LONG r = RegEnumKeyEx(KeyForValues(), i, buf, &len, nullptr, nullptr, nullptr, nullptr);
        // The normal end of the list does not go through Check, so it is not recorded as an error.
        // Any other failure is, and the names found so far are returned.
        if (r == ERROR_NO_MORE_ITEMS)
            break;
        if (!Check(r))
            break;
        names.emplace_back(buf, len);
    }
    return names;
}

// False means either no subkeys or a failed query; lastError_ tells them apart.
bool Registry::HasSubKeys() {
    DWORD count = 0;
    if (!Check(RegQueryInfoKey(KeyForValues(), nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr)))
        return false;
    return count > 0;
}

std::vector<std::string> Registry::GetValueNames() {
    std::vector<std::string> names;
    DWORD maxName = 0;
    if (!Check(RegQueryInfoKey(KeyForValues(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               &maxName, nullptr, nullptr, nullptr)))
        return names;
    // The reported maximum does not count the terminating zero.
    std::vector<char> buf(maxName + 1);
    for (DWORD i = 0;; ++i) {
        DWORD len = static_cast<DWORD>(buf.size());
        LONG r = RegEnumValue(KeyForValues(), i, buf.data(), &len, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_MORE_DATA) { // grown by another writer meanwhile
            buf.resize(len + 1);
            // Cancels the ++i of the loop so that the same index is read again. At index 0 the
            // unsigned value wraps round and comes back to 0.
            --i;
            continue;
        }
        if (r == ERROR_NO_MORE_ITEMS)
            break;
        if (!Check(r))
            break;
        names.emplace_back(buf.data(), len);
    }
    return names;
}

// Asks for the size first and then for the data. If the value grew between the two calls, the
// second reports ERROR_MORE_DATA and both are repeated.
bool Registry::QueryRaw(const std::string& name, DWORD& type, std::vector<BYTE>& data) {
    for (;;) {
        DWORD size = 0;
        LONG r = RegQueryValueEx(KeyForValues(), name.c_str(), nullptr, &type, nullptr, &size);
        if (!Check(r))
            return false;
        data.resize(size);
        r = RegQueryValueEx(KeyForValues(), name.c_str(), nullptr, &type, data.data(), &size);
        if (r == ERROR_MORE_DATA)
            continue;
        if (!Check(r))
            return false;
        // The value may also have shrunk between the calls, so the size of the second one counts.
        data.resize(size);
        return true;
    }
}

// The Write methods end here, and a failure throws instead of returning false as the key methods
// do.
void Registry::SetRaw(const std::string& name, DWORD type, const void* data, DWORD size) {
    if (!Check(RegSetValueEx(KeyForValues(), name.c_str(), 0, type, static_cast<const BYTE*>(data), size)))
        throw ERegistryException("Failed to set data for '" + name + "' (error " + std::to_string(lastError_) +
                                 ")");
}

bool Registry::ValueExists(const std::string& name) {
    return Check(RegQueryValueEx(KeyForValues(), name.c_str(), nullptr, nullptr, nullptr, nullptr));
}

bool Registry::DeleteValue(const std::string& name) { return Check(RegDeleteValue(KeyForValues(), name.c_str())); }

// REG_NONE is returned on failure and for a value that really has this type; lastError_ tells
// which.
DWORD Registry::GetDataType(const std::string& name) {
    DWORD type = REG_NONE;
    if (!Check(RegQueryValueEx(KeyForValues(), name.c_str(), nullptr, &type, nullptr, nullptr)))
        return REG_NONE;
    return type;
}

// Counts the stored bytes, so "abc" written by WriteString gives 4. A failed query gives -1, while
// 0 is an empty value.
int Registry::GetDataSize(const std::string& name) {
    DWORD size = 0;
    if (!Check(RegQueryValueEx(KeyForValues(), name.c_str(), nullptr, nullptr, nullptr, &size)))
        return -1;
    return static_cast<int>(size);
}

// A value that cannot be read gives an empty string here, whereas ReadInteger and ReadBinary
// throw. REG_EXPAND_SZ text is returned without expanding its variables.
std::string Registry::ReadString(const std::string& name) {
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!QueryRaw(name, type, data))
        return {};
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw ERegistryException("Invalid data type for '" + name + "'");
    std::string s(data.begin(), data.end());
    // Stored strings normally carry their terminating zero; the text ends at the first one, and
    // data without any is taken whole.
    auto nul = s.find('\0');
    if (nul != std::string::npos)
        s.resize(nul);
    return s;
}

void Registry::WriteString(const std::string& name, const std::string& value) {
    // The extra byte stores the terminating zero with the text.
    SetRaw(name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
}

void Registry::WriteExpandString(const std::string& name, const std::string& value) {
    SetRaw(name, REG_EXPAND_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
}

// Throws for a failed query of any kind and for data that is not a four-byte REG_DWORD. The bits
// are taken as signed, so the -1 stored by WriteInteger as 0xFFFFFFFF comes back as -1.
int Registry::ReadInteger(const std::string& name) {
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!QueryRaw(name, type, data))
        throw ERegistryException("Value '" + name + "' not found");
    if (type != REG_DWORD || data.size() != 4)
        throw ERegistryException("Invalid data type for '" + name + "'");
    return static_cast<int>(KvLoadLE32(data.data()));
}

void Registry::WriteInteger(const std::string& name, int value) {
    DWORD v = static_cast<DWORD>(value);
    BYTE b[4];
    KvStoreLE32(b, v);
    SetRaw(name, REG_DWORD, b, 4);
}

// Any number but zero is true, and the exceptions of ReadInteger pass through.
bool Registry::ReadBool(const std::string& name) { return ReadInteger(name) != 0; }

void Registry::WriteBool(const std::string& name, bool value) { WriteInteger(name, value ? 1 : 0); }

// Does not check the type: a string or a number is returned as its raw bytes.
std::vector<BYTE> Registry::ReadBinary(const std::string& name) {
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!QueryRaw(name, type, data))
        throw ERegistryException("Value '" + name + "' not found");
    return data;
}

// Copies what fits and returns that count: ten stored bytes read into a buffer of four give 4 and
// no error. A negative size counts as 0.
int Registry::ReadBinaryData(const std::string& name, void* buffer, int size) {
    std::vector<BYTE> data = ReadBinary(name);
    size_t n = std::min(data.size(), static_cast<size_t>(size < 0 ? 0 : size));
    if (n)
        std::memcpy(buffer, data.data(), n);
    return static_cast<int>(n);
}

void Registry::WriteBinaryData(const std::string& name, const void* buffer, int size) {
    SetRaw(name, REG_BINARY, buffer, static_cast<DWORD>(size < 0 ? 0 : size));
}

} // namespace platform
