// The model of a type-library definition (*.kidl), its reader and what is generated from it: the C++
// header (abstract classes in slot order, ids, 32-bit enumerations, records with their layout checked at
// compile time) and the image header (platform/com/TypeLibImage.h tables). The syntax is in
// docs/platform-com.md ("Type-library definitions").
#pragma once

#include "platform/com/TypeLibImage.h"

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::typelib {

// A fault of a definition: the file and line it stands on.
struct IdlError : std::runtime_error {
    IdlError(const std::string& file, int line, const std::string& fault)
        : std::runtime_error(file + ":" + std::to_string(line) + ": " + fault), file(file), line(line),
          fault(fault) {}
    std::string file;
    int line;
    std::string fault;
};

struct IdlType {
    enum class Kind { Builtin, Enum, Record, Interface, Void, RefIid };
    std::string name; // as written, words joined by one blank ("unsigned long")
    Kind kind = Kind::Builtin;
    ElemType elem = ElemType::Int;
    int pointers = 0;
};

struct IdlParam {
    int line = 0;
    IdlType type;
    std::string name;
    std::uint8_t dir = 0;
    std::string sizeIs, iidIs;
    std::uint32_t arrayLength = 0;
    std::int64_t defaultValue = 0; // with dirHasDefault in dir
    // Worked out once the method is read.
    ParamShape shape = ParamShape::Value;
    int sizeParam = -1, iidParam = -1;
};

struct IdlMethod {
    int line = 0;
    std::string name;
    std::string help;
    bool reserved = false;
    std::uint32_t accessor = 0; // mfPropGet, mfPropPut or mfPropPutRef; 0 a method
    int dispId = -1;
    int slot = 0;
    std::vector<IdlParam> params;
};

struct IdlInterface {
    int line = 0;
    std::string name, base, help;
    GUID iid{};
    int versionMajor = 0, versionMinor = 0;
    std::uint32_t flags = 0;
    bool imported = false;
    int firstSlot = 3; // slot of the first own method
    std::vector<IdlMethod> methods;
};

struct IdlEnum {
    int line = 0;
    std::string name;
    bool isUnsigned = false;
    bool imported = false;
    std::vector<std::pair<std::string, std::int64_t>> members;
};

struct IdlField {
    int line = 0;
    IdlType type;
    std::string name;
    std::uint32_t arrayLength = 0;
    std::uint32_t offset = 0, size = 0; // in the library's layout
};

struct IdlRecord {
    int line = 0;
    std::string name;
    bool platformDeclared = false; // declared by the platform's headers: described, not emitted
    bool platformLayout = false;   // holds pointers: the platform's layout, no fixed size
    bool imported = false;
    std::string alias;              // alias(Name): a second C++ name
    std::uint32_t declaredSize = 0; // size(n): checked against the computed layout
    std::uint32_t size = 0, align = 1;
    std::vector<IdlField> fields;
};

struct IdlCoclass {
    int line = 0;
    std::string name, help;
    CLSID clsid{};
    std::vector<std::pair<std::string, std::uint32_t>> members;
};

struct IdlConstant {
    int line = 0;
    std::string name;
    bool isGuid = false;
    std::int64_t value = 0;
    GUID guid{};
};

struct IdlLibrary {
    std::string file; // the definition, relative to the root it was read from
    std::string name, help;
    GUID libid{};
    int versionMajor = 0, versionMinor = 0;
    std::uint32_t lcid = 0;
    std::vector<std::string> imports; // definitions imported, relative to the root
    std::vector<IdlInterface> interfaces;
    std::vector<IdlEnum> enums;
    std::vector<IdlRecord> records;
    std::vector<IdlCoclass> coclasses;
    std::vector<IdlConstant> constants;
};

// Reads root/relPath and what it imports (relative to root). Throws IdlError.
IdlLibrary ReadDefinition(const std::string& root, const std::string& relPath);
// The same from a text (imports still read from root).
IdlLibrary ReadDefinitionText(const std::string& root, const std::string& relPath, const std::string& text);

// The generated headers' names for a definition "a/B.kidl": "a/B.h" and "a/BImage.h".
std::string HeaderNameOf(const std::string& relPath);
std::string ImageNameOf(const std::string& relPath);

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", upper case (the generator links nothing that would say it).
std::string GuidText(const GUID& g);

std::string EmitHeader(const IdlLibrary& lib);
std::string EmitImage(const IdlLibrary& lib);

} // namespace platform::typelib
