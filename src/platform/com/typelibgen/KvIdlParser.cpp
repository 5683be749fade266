// Reads a type-library definition into the model and checks it: every type known, every id and slot
// once, sizing parameters present, records laid out as declared.
#include "KvIdl.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>

namespace platform::typelib {

namespace {

// A Punct token holds exactly one character, and a String token holds its text without the quotes.
struct Token {
    enum Kind { End, Ident, Number, String, Punct } kind = End;
    std::string text;
    int line = 0;
};

// Splits the whole text at once and closes the list with an End token. The parser relies on that
// token, since it reads the current one without checking the bounds.
std::vector<Token> Tokenize(const std::string& file, const std::string& text) {
    std::vector<Token> out;
    int line = 1;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        // Tested before the general white space, which would swallow the newline without counting
        // the line.
        if (c == '\n') {
            ++line;
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            // Stops in front of the newline, so that the main loop counts it.
            while (i < n && text[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            // The fault names the line where the comment began, as the end of the file says little
            // about which one was left open.
            const int start = line;
            i += 2;
            while (i + 1 < n && !(text[i] == '*' && text[i + 1] == '/')) {
                if (text[i] == '\n')
                    ++line;
                ++i;
            }
            if (i + 1 >= n)
                throw IdlError(file, start, "comment not closed");
            i += 2;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            std::size_t j = i;
            while (j < n && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_'))
                ++j;
            out.push_back({Token::Ident, text.substr(i, j - i), line});
            i = j;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '-' && i + 1 < n && std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
            // Takes letters and dots too, so 0x1F and 1.0 are one token each. Malformed ones such
            // as 12ab also pass here and are refused by ParseInteger or ParseVersion. A minus
            // counts as part of the number only with a digit right behind it.
            std::size_t j = i + 1;
            while (j < n && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '.'))
                ++j;
            out.push_back({Token::Number, text.substr(i, j - i), line});
            i = j;
        } else if (c == '"') {
            // A text ends at the next quote and may not run over a line end. There are no escapes,
            // so a text cannot contain a quote.
            std::size_t j = i + 1;
            while (j < n && text[j] != '"' && text[j] != '\n')
                ++j;
            if (j >= n || text[j] != '"')
                throw IdlError(file, line, "text not closed");
            out.push_back({Token::String, text.substr(i + 1, j - i - 1), line});
            i = j + 1;
        } else if (std::string_view("[](){},;:=*").find(c) != std::string_view::npos) {
            out.push_back({Token::Punct, std::string(1, c), line});
            ++i;
        } else {
            throw IdlError(file, line, std::string("unexpected character '") + c + "'");
        }
    }
    // Added for an empty text as well, so the list is never empty.
    out.push_back({Token::End, "", line});
    return out;
}

// LayOut reads the size and the pointer mark, ResolveType the element kind.
struct Builtin {
    ElemType elem;
    std::uint32_t size; // in the library's 32-bit layout
    bool pointer;       // the type is itself a pointer (texts)
};

// Built once on first use. void, REFIID and IUnknown are missing because ResolveType treats them
// separately, and NoteName has to list them next to this table for the same reason.
const std::map<std::string, Builtin>& Builtins() {
    static const std::map<std::string, Builtin> table = {
        {"char", {ElemType::Char, 1, false}},
        {"unsigned char", {ElemType::UChar, 1, false}},
        {"short", {ElemType::Short, 2, false}},
        {"unsigned short", {ElemType::UShort, 2, false}},
        {"int", {ElemType::Int, 4, false}},
        {"long", {ElemType::Int, 4, false}},
        {"unsigned int", {ElemType::UInt, 4, false}},
        {"unsigned long", {ElemType::UInt, 4, false}},
        {"double", {ElemType::Double, 8, false}},
        {"VARIANT_BOOL", {ElemType::Bool, 2, false}},
        {"BOOL", {ElemType::Int, 4, false}},
        {"HRESULT", {ElemType::HResult, 4, false}},
        {"LPSTR", {ElemType::String, 4, true}},
        {"LPWSTR", {ElemType::WString, 4, true}},
        {"BSTR", {ElemType::Bstr, 4, true}},
        {"VARIANT", {ElemType::Variant, 16, false}},
        {"GUID", {ElemType::Guid, 16, false}},
        {"SAFEARRAY(VARIANT)", {ElemType::SafeArray, 4, true}},
    };
    return table;
}

// Parses "N.M" as a version.
bool ParseVersion(const std::string& text, int& major, int& minor) {
    const std::size_t dot = text.find('.');
    // Both sides of the dot must be present: "5", ".5" and "5." are refused.
    if (dot == std::string::npos || dot == 0 || dot + 1 >= text.size())
        return false;
    // A second dot fails here, as only the first one is excused.
    for (std::size_t k = 0; k < text.size(); ++k)
        if (k != dot && !std::isdigit(static_cast<unsigned char>(text[k])))
            return false;
    major = std::stoi(text.substr(0, dot));
    minor = std::stoi(text.substr(dot + 1));
    // Each part must fit 16 bits, so 1.65535 passes and 1.65536 does not. The outputs are already
    // set by then, so a caller must look at the result before using them.
    return major <= 0xFFFF && minor <= 0xFFFF;
}

// Reads decimal or 0x numbers with an optional minus and leaves the output alone on failure. The
// magnitude may reach 0xFFFFFFFF whatever the sign, so callers that need a signed 32-bit value
// test the range themselves.
bool ParseInteger(const std::string& text, std::int64_t& out) {
    std::size_t k = 0;
    bool negative = false;
    if (k < text.size() && text[k] == '-') {
        negative = true;
        ++k;
    }
    int base = 10;
    // Asks for at least one digit after the prefix. A bare "0x" stays decimal and then fails on
    // the x.
    if (text.size() > k + 2 && text[k] == '0' && (text[k + 1] == 'x' || text[k + 1] == 'X')) {
        base = 16;
        k += 2;
    }
    if (k >= text.size())
        return false;
    std::uint64_t v = 0;
    for (; k < text.size(); ++k) {
        const char c = text[k];
        int d;
        if (std::isdigit(static_cast<unsigned char>(c)))
            d = c - '0';
        else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c)))
            d = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        else
            return false;
        // The limit is tested after each digit, so v is at most 0xFFFFFFFF before the
        // multiplication and the 64-bit sum cannot wrap, however long the text is.
        v = v * base + d;
        if (v > 0xFFFFFFFFull)
            return false;
    }
    // The sign is applied in 64 bits, where even -0xFFFFFFFF fits: "-0x10" gives -16.
    out = negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
    return true;
}

// argKind records whether the value was quoted, a number or a word, which the text alone no longer
// shows.
struct Attribute {
    std::string name;
    std::string arg; // empty when none
    Token::Kind argKind = Token::End;
    int line = 0;
};

// Works in two passes. ParseFile reads the main definition and, through ParseImport, the imported
// ones into one library; Check then settles what needs the whole picture, such as slots, ids and
// parameter types. The library and the set of open files are held by reference and must outlive
// the parser.
class Parser {
public:
    Parser(std::string root, IdlLibrary& lib, std::set<std::string>& reading)
        : root_(std::move(root)), lib_(lib), reading_(reading) {}

    void ParseFile(const std::string& relPath, const std::string& text, bool imported);
    void Check();

private:
    // Tokens.
    const Token& Peek() const { return toks_[pos_]; }
    // Stays on the End token once it is reached, so reading too far repeats End and never leaves
    // the list.
    const Token& Next() { return toks_[pos_ < toks_.size() - 1 ? pos_++ : pos_]; }
    // Reports against file_, which therefore has to name the file the line number belongs to;
    // Check sets it again for each interface.
    [[noreturn]] void Fail(int line, const std::string& fault) const { throw IdlError(file_, line, fault); }
    [[noreturn]] void FailAt(const std::string& fault) const { Fail(Peek().line, fault); }
    bool IsPunct(char c) const { return Peek().kind == Token::Punct && Peek().text[0] == c; }
    bool IsWord(const char* w) const { return Peek().kind == Token::Ident && Peek().text == w; }
    void Expect(char c) {
        if (!IsPunct(c))
            FailAt(std::string("expected '") + c + "'" + Found());
        Next();
    }
    // Completes a fault's sentence, so it starts with its own space or comma.
    std::string Found() const {
        if (Peek().kind == Token::End)
            return " at the end of the file";
        return ", found '" + Peek().text + "'";
    }
    // Past the closing brace of an item and its optional ';'.
    void EndItem() {
        // The caller has already seen the closing brace, so the first token is skipped without a
        // test.
        Next();
        if (IsPunct(';'))
            Next();
    }
    std::string ExpectIdent(const char* what) {
        // Keywords are ordinary identifiers to the tokenizer, so a name such as "library" passes
        // here.
        if (Peek().kind != Token::Ident)
            FailAt(std::string("expected ") + what + Found());
        return Next().text;
    }

    std::vector<Attribute> ParseAttributes();
    void ParseItem(bool imported, const std::string& relPath);
    IdlType ParseType();
    void ParseLibrary(const std::vector<Attribute>& attrs, bool imported);
    void ParseInterface(const std::vector<Attribute>& attrs, bool imported);
    void ParseEnum(const std::vector<Attribute>& attrs, bool imported);
    void ParseRecord(const std::vector<Attribute>& attrs, bool imported);
    void ParseCoclass(const std::vector<Attribute>& attrs, bool imported);
    void ParseConstant(bool imported);
    void ParseImport();

    // The id must be quoted; the bare form is refused even if its characters would make a valid
    // GUID.
    GUID AttrGuid(const Attribute& a) const {
        GUID g{};
        if (a.argKind != Token::String || !ParseGuid(a.arg, g))
            Fail(a.line, "malformed uuid '" + a.arg + "'");
        return g;
    }
    // One map serves libraries, interfaces, coclasses and GUID constants, imported items included,
    // so an id may not be used twice across these kinds. GuidText gives each id a single spelling,
    // which makes the comparison independent of letter case.
    void NoteId(const GUID& g, const std::string& owner, int line) {
        const std::string text = "{" + GuidText(g) + "}";
        auto [it, fresh] = ids_.emplace(text, owner);
        if (!fresh)
            Fail(line, "duplicate id " + text + " (also " + it->second + ")");
    }
    // Items, aliases, constants and enumeration members share one set of names, because the
    // generated header declares them all in the same scope.
    void NoteName(const std::string& name, int line) {
        if (Builtins().count(name) || name == "IUnknown" || name == "void" || name == "REFIID")
            Fail(line, "'" + name + "' is a built-in name");
        if (!names_.insert(name).second)
            Fail(line, "duplicate name '" + name + "'");
    }

    void ResolveType(IdlType& t, int line) const;
    void CheckMethod(IdlInterface& itf, IdlMethod& m) const;
    void LayOut(IdlRecord& r) const;

    std::string root_;
    IdlLibrary& lib_;
    std::set<std::string>& reading_;
    // The file being read, kept for fault messages; ParseFile puts the previous one back after an
    // import.
    std::string file_;
    std::vector<Token> toks_;
    std::size_t pos_ = 0;
    std::map<std::string, std::string> ids_; // GUID text -> owner
    std::set<std::string> names_;
    bool haveLibrary_ = false;
    // Items and the file they came from, for faults found after reading.
    std::map<std::string, std::string> fileOf_;
};

// Attributes are optional, and without an opening bracket the result is empty and nothing is
// consumed. Empty brackets are a fault, since a name is expected right after the opening one.
std::vector<Attribute> Parser::ParseAttributes() {
    std::vector<Attribute> attrs;
    if (!IsPunct('['))
        return attrs;
    Next();
    for (;;) {
        Attribute a;
        a.line = Peek().line;
        a.name = ExpectIdent("an attribute");
        if (IsPunct('(')) {
            Next();
            // A value is exactly one token, so "size_is(n)" is accepted and an expression like
            // "size_is(n*2)" fails at the closing parenthesis.
            if (Peek().kind == Token::Punct || Peek().kind == Token::End)
                FailAt("expected the value of " + a.name + Found());
            // The kind has to be saved before Next moves on to the following token.
            a.argKind = Peek().kind;
            a.arg = Next().text;
            Expect(')');
        }
        attrs.push_back(a);
        if (IsPunct(']')) {
            Next();
            return attrs;
        }
        Expect(',');
    }
}

// Collects only the name and the number of stars. Whether the type exists is decided by
// ResolveType, which lets a method mention a type defined later.
IdlType Parser::ParseType() {
    IdlType t;
    std::string first = ExpectIdent("a type");
    if (first == "unsigned") {
        if (Peek().kind != Token::Ident ||
            (Peek().text != "char" && Peek().text != "short" && Peek().text != "int" && Peek().text != "long"))
            FailAt("unknown type 'unsigned" + (Peek().kind == Token::Ident ? " " + Peek().text : "") + "'");
        // The two words become one name with a single space, the spelling used as key in Builtins.
        first += " " + Next().text;
    }
    if (first == "SAFEARRAY") {
        Expect('(');
        const std::string elem = ExpectIdent("the array's element type");
        if (elem != "VARIANT")
            FailAt("only SAFEARRAY(VARIANT) is known, not SAFEARRAY(" + elem + ")");
        Expect(')');
        // The parts are joined without spaces whatever the definition's spacing was, to match the
        // key in Builtins.
        first = "SAFEARRAY(VARIANT)";
    }
    t.name = first;
    while (IsPunct('*')) {
        Next();
        ++t.pointers;
    }
    return t;
}

// An import is read from the middle of another file, so the position and tokens of the outer file
// are put aside and restored afterwards. The names, ids and library are shared on purpose and
// stay.
void Parser::ParseFile(const std::string& relPath, const std::string& text, bool imported) {
    const std::string savedFile = file_;
    auto savedToks = std::move(toks_);
    const std::size_t savedPos = pos_;
    file_ = relPath;
    toks_ = Tokenize(relPath, text);
    pos_ = 0;
    while (Peek().kind != Token::End)
        ParseItem(imported, relPath);
    file_ = savedFile;
    toks_ = std::move(savedToks);
    pos_ = savedPos;
}

void Parser::ParseItem(bool imported, const std::string& relPath) {
    // Imports and constants are recognised before attributes are read, so they cannot carry any.
    if (IsWord("import")) {
        ParseImport();
        return;
    }
    if (IsWord("const")) {
        ParseConstant(imported);
        return;
    }
    // The attributes come before the word that says what they belong to, so they are read first
    // and each item's own method decides which ones it knows.
    const std::vector<Attribute> attrs = ParseAttributes();
    const std::string word = ExpectIdent("library, interface, enum, struct, coclass, const or import");
    if (word == "library")
        ParseLibrary(attrs, imported);
    else if (word == "interface")
        ParseInterface(attrs, imported);
    else if (word == "enum")
        ParseEnum(attrs, imported);
    else if (word == "struct")
        ParseRecord(attrs, imported);
    else if (word == "coclass")
        ParseCoclass(attrs, imported);
    else
        Fail(toks_[pos_ - 1].line, "unknown item '" + word + "'");
    (void)relPath;
}

void Parser::ParseImport() {
    // The line is copied out for the faults below, which are reported after further tokens have
    // been read.
    const int line = Next().line;
    if (Peek().kind != Token::String)
        FailAt("expected the definition to import" + Found());
    const std::string rel = Next().text;
    Expect(';');
    // Holds the files that are open right now, from the main one down. If A imports B and B
    // imports A, A is still in the set. This test has to come before the one for repeated imports,
    // which would silently let such a circle pass.
    if (reading_.count(rel))
        Fail(line, "'" + rel + "' imports itself");
    // The path is taken from the root and not from the importing file's folder.
    std::ifstream in(root_ + "/" + rel, std::ios::binary);
    if (!in)
        Fail(line, "cannot read '" + rel + "'");
    std::ostringstream text;
    text << in.rdbuf();
    // Two files may both import a third. The second time there is nothing to do, and reading it
    // again would report each of its names as a duplicate.
    if (std::find(lib_.imports.begin(), lib_.imports.end(), rel) != lib_.imports.end())
        return;
    lib_.imports.push_back(rel);
    reading_.insert(rel);
    ParseFile(rel, text.str(), true);
    // Once the file is finished, a later import of it is a harmless repeat and no longer a circle.
    reading_.erase(rel);
}

void Parser::ParseLibrary(const std::vector<Attribute>& attrs, bool imported) {
    const int line = toks_[pos_ - 1].line;
    const std::string name = ExpectIdent("the library's name");
    Expect(';');
    // Returns before its attributes are looked at, so an imported library's id is not noted and
    // does not count as the one library statement.
    if (imported)
        return; // the imported library's own header describes it
    if (haveLibrary_)
        Fail(line, "a second library in one definition");
    haveLibrary_ = true;
    lib_.name = name;
    bool haveId = false;
    for (const Attribute& a : attrs) {
        if (a.name == "uuid") {
            lib_.libid = AttrGuid(a);
            NoteId(lib_.libid, "library " + name, a.line);
            haveId = true;
        } else if (a.name == "version") {
            if (!ParseVersion(a.arg, lib_.versionMajor, lib_.versionMinor))
                Fail(a.line, "malformed version '" + a.arg + "'");
        } else if (a.name == "helpstring") {
            lib_.help = a.arg;
        } else if (a.name == "lcid") {
            std::int64_t v;
            // A negative number is refused, and ParseInteger's own limit keeps the rest within the
            // 32 bits of the cast below.
            if (!ParseInteger(a.arg, v) || v < 0)
                Fail(a.line, "malformed lcid '" + a.arg + "'");
            lib_.lcid = static_cast<std::uint32_t>(v);
        } else {
            Fail(a.line, "unknown library attribute '" + a.name + "'");
        }
    }
    if (!haveId)
        Fail(line, "library " + name + " has no uuid");
}

// Reads the interface without judging its base or its parameter types, which may depend on items
// not read yet. Check completes the work after all files are in.
void Parser::ParseInterface(const std::vector<Attribute>& attrs, bool imported) {
    IdlInterface itf;
    // The keyword has just been consumed, so its token is the one before the current position.
    itf.line = toks_[pos_ - 1].line;
    itf.imported = imported;
    itf.name = ExpectIdent("the interface's name");
    NoteName(itf.name, itf.line);
    // Check runs when file_ no longer names this file, and looks it up here.
    fileOf_[itf.name] = file_;
    bool haveId = false;
    for (const Attribute& a : attrs) {
        if (a.name == "uuid") {
            itf.iid = AttrGuid(a);
            NoteId(itf.iid, "interface " + itf.name, a.line);
            haveId = true;
        } else if (a.name == "version") {
            if (!ParseVersion(a.arg, itf.versionMajor, itf.versionMinor))
                Fail(a.line, "malformed version '" + a.arg + "'");
        } else if (a.name == "helpstring") {
            itf.help = a.arg;
        } else if (a.name == "custom") {
            itf.flags |= ifCustom;
        } else if (a.name == "dual") {
            itf.flags |= ifDual;
        } else if (a.name == "oleautomation") {
            itf.flags |= ifOleAutomation;
        } else if (a.name == "dispatchable") {
            itf.flags |= ifDispatchable;
        } else {
            Fail(a.line, "unknown interface attribute '" + a.name + "'");
        }
    }
    if (!haveId)
        Fail(itf.line, "interface " + itf.name + " has no uuid");
    // A base is obligatory; there is no form without one.
    Expect(':');
    itf.base = ExpectIdent("the base interface");
    Expect('{');
    std::set<std::string> methodNames;
    std::set<int> dispIds;
    while (!IsPunct('}')) {
        // Without this test the end of the file would be reported as a missing method name and not
        // as an interface left open.
        if (Peek().kind == Token::End)
            FailAt("interface " + itf.name + " not closed");
        const std::vector<Attribute> mattrs = ParseAttributes();
        IdlMethod m;
        m.line = Peek().line;
        m.name = ExpectIdent("a method");
        // Minus one stands for a slot that was not stated.
        int wantedSlot = -1;
        for (const Attribute& a : mattrs) {
            std::int64_t v = 0;
            if (a.name == "reserved") {
                m.reserved = true;
            } else if (a.name == "propget" || a.name == "propput" || a.name == "propputref") {
                m.accessor = a.name == "propget" ? mfPropGet : a.name == "propput" ? mfPropPut : mfPropPutRef;
            } else if (a.name == "helpstring") {
                m.help = a.arg;
            } else if (a.name == "id" || a.name == "slot") {
                if (!ParseInteger(a.arg, v) || v < 0)
                    Fail(a.line, "malformed " + a.name + " '" + a.arg + "'");
                if (a.name == "id") {
                    m.dispId = static_cast<int>(v);
                    // Stated ids must differ even between the accessors of one property. To share
                    // an id, state it on the first accessor and leave it off the others; Check
                    // copies it to them.
                    if (!dispIds.insert(m.dispId).second)
                        Fail(a.line, "duplicate id " + a.arg + " in " + itf.name);
                } else {
                    wantedSlot = static_cast<int>(v);
                }
            } else {
                Fail(a.line, "unknown method attribute '" + a.name + "'");
            }
        }
        // The accessor kind is part of the key, so a getter and a setter named Count can stand
        // side by side, while a second getter of that name is a fault.
        if (!methodNames.insert(m.name + "/" + std::to_string(m.accessor)).second)
            Fail(m.line, "duplicate method '" + m.name + "' in " + itf.name);
        m.slot = wantedSlot; // checked against the position once the base is known
        Expect('(');
        std::set<std::string> paramNames;
        while (!IsPunct(')')) {
            const std::vector<Attribute> pattrs = ParseAttributes();
            IdlParam p;
            p.line = Peek().line;
            p.type = ParseType();
            p.name = ExpectIdent("the parameter's name");
            if (IsPunct('[')) {
                Next();
                std::int64_t n = 0;
                // Zero is refused, because a length of 0 is how the later code recognises a
                // parameter that is no array.
                if (Peek().kind != Token::Number || !ParseInteger(Next().text, n) || n <= 0)
                    Fail(p.line, "malformed array length of '" + p.name + "'");
                p.arrayLength = static_cast<std::uint32_t>(n);
                Expect(']');
            }
            for (const Attribute& a : pattrs) {
                // The direction attributes add up, so "[in, out]" sets both bits. The names given
                // to size_is and iid_is are only stored here, since they may refer to a parameter
                // further right.
                if (a.name == "in")
                    p.dir |= dirIn;
                else if (a.name == "out")
                    p.dir |= dirOut;
                else if (a.name == "retval")
                    p.dir |= dirRetval;
                else if (a.name == "size_is")
                    p.sizeIs = a.arg;
                else if (a.name == "iid_is")
                    p.iidIs = a.arg;
                else if (a.name == "optional")
                    p.dir |= dirOptional;
                else if (a.name == "defaultvalue") {
                    // A default value makes the parameter optional by itself, without the separate
                    // attribute.
                    p.dir |= dirOptional | dirHasDefault;
                    // True is stored as -1, the value of VARIANT_TRUE, and not as 1.
                    if (a.arg == "true")
                        p.defaultValue = -1;
                    else if (a.arg == "false")
                        p.defaultValue = 0;
                    else if (!ParseInteger(a.arg, p.defaultValue))
                        Fail(a.line, "malformed default value '" + a.arg + "' of '" + p.name + "'");
                }
                else
                    Fail(a.line, "unknown parameter attribute '" + a.name + "'");
            }
            if (!paramNames.insert(p.name).second)
                Fail(p.line, "duplicate parameter '" + p.name + "' in " + m.name);
            m.params.push_back(std::move(p));
            if (!IsPunct(')'))
                Expect(',');
        }
        Next();
        Expect(';');
        itf.methods.push_back(std::move(m));
    }
    EndItem();
    lib_.interfaces.push_back(std::move(itf));
}

void Parser::ParseEnum(const std::vector<Attribute>& attrs, bool imported) {
    IdlEnum e;
    e.line = toks_[pos_ - 1].line;
    e.imported = imported;
    e.name = ExpectIdent("the enumeration's name");
    NoteName(e.name, e.line);
    // Enumerations know no attributes, so the first one is reported.
    if (!attrs.empty())
        Fail(attrs.front().line, "unknown enumeration attribute '" + attrs.front().name + "'");
    if (IsPunct(':')) {
        Next();
        const IdlType t = ParseType();
        // The underlying type must have 32 bits, since LayOut counts 4 bytes for an enumeration
        // field.
        if (t.pointers || (t.name != "int" && t.name != "long" && t.name != "unsigned int" &&
                           t.name != "unsigned long"))
            Fail(e.line, "an enumeration is 32 bits: int or unsigned long, not '" + t.name + "'");
        // Tests whether the name starts with "unsigned"; searching from position 0 backwards can
        // match nowhere else.
        e.isUnsigned = t.name.rfind("unsigned", 0) == 0;
    }
    Expect('{');
    while (!IsPunct('}')) {
        const int line = Peek().line;
        const std::string name = ExpectIdent("an enumeration member");
        Expect('=');
        std::int64_t v = 0;
        // Looks at the token without consuming it, so that the fault can still show what was
        // found.
        if (Peek().kind != Token::Number || !ParseInteger(Peek().text, v))
            FailAt("malformed value of '" + name + "'" + Found());
        Next();
        // For an unsigned enumeration only the lower end needs a test, as ParseInteger has already
        // refused anything above 0xFFFFFFFF. 0x80000000 is therefore valid there and a fault in a
        // signed one.
        if (e.isUnsigned ? v < 0 : (v < INT32_MIN || v > INT32_MAX))
            Fail(line, "value of '" + name + "' outside 32 bits");
        // Members are noted like items, because the generated enumerations are unscoped and their
        // members land in the surrounding scope.
        NoteName(name, line);
        e.members.emplace_back(name, v);
        // The comma after the last member is optional: the loop ends on the brace either way.
        if (!IsPunct('}'))
            Expect(',');
    }
    EndItem();
    lib_.enums.push_back(std::move(e));
}

void Parser::ParseRecord(const std::vector<Attribute>& attrs, bool imported) {
    IdlRecord r;
    r.line = toks_[pos_ - 1].line;
    r.imported = imported;
    r.name = ExpectIdent("the record's name");
    NoteName(r.name, r.line);
    for (const Attribute& a : attrs) {
        std::int64_t v = 0;
        // The two marks are independent: "platform" says that the struct is declared elsewhere,
        // "native" that its layout is left to the target's compiler.
        if (a.name == "platform") {
            r.platformDeclared = true;
        } else if (a.name == "native") {
            r.platformLayout = true;
        } else if (a.name == "alias") {
            r.alias = a.arg;
            NoteName(r.alias, a.line);
        } else if (a.name == "size") {
            if (!ParseInteger(a.arg, v) || v <= 0)
                Fail(a.line, "malformed size '" + a.arg + "'");
            // Only a claim to be tested; LayOut computes the real size and compares.
            r.declaredSize = static_cast<std::uint32_t>(v);
        } else {
            Fail(a.line, "unknown record attribute '" + a.name + "'");
        }
    }
    Expect('{');
    std::set<std::string> fieldNames;
    while (!IsPunct('}')) {
        if (Peek().kind == Token::End)
            FailAt("record " + r.name + " not closed");
        IdlField f;
        f.line = Peek().line;
        f.type = ParseType();
        f.name = ExpectIdent("the field's name");
        if (IsPunct('[')) {
            Next();
            std::int64_t n = 0;
            if (Peek().kind != Token::Number || !ParseInteger(Next().text, n) || n <= 0)
                Fail(f.line, "malformed array length of '" + f.name + "'");
            f.arrayLength = static_cast<std::uint32_t>(n);
            Expect(']');
        }
        Expect(';');
        if (!fieldNames.insert(f.name).second)
            Fail(f.line, "duplicate field '" + f.name + "' in " + r.name);
        // Resolved at once, because LayOut needs the sizes. A record can therefore use only types
        // defined above it, and cannot name itself, not even through a pointer.
        ResolveType(f.type, f.line);
        r.fields.push_back(std::move(f));
    }
    EndItem();
    // Has to run before the record joins the library, as later records copy its size and alignment
    // from there.
    LayOut(r);
    lib_.records.push_back(std::move(r));
}

void Parser::ParseCoclass(const std::vector<Attribute>& attrs, bool imported) {
    IdlCoclass c;
    c.line = toks_[pos_ - 1].line;
    c.name = ExpectIdent("the coclass's name");
    NoteName(c.name, c.line);
    bool haveId = false;
    for (const Attribute& a : attrs) {
        if (a.name == "uuid") {
            c.clsid = AttrGuid(a);
            NoteId(c.clsid, "coclass " + c.name, a.line);
            haveId = true;
        } else if (a.name == "helpstring") {
            c.help = a.arg;
        } else {
            Fail(a.line, "unknown coclass attribute '" + a.name + "'");
        }
    }
    if (!haveId)
        Fail(c.line, "coclass " + c.name + " has no uuid");
    Expect('{');
    while (!IsPunct('}')) {
        const std::vector<Attribute> mattrs = ParseAttributes();
        // Also ends a coclass that was never closed: at the end of the file no interface keyword
        // is found.
        if (!IsWord("interface"))
            FailAt("expected interface" + Found());
        Next();
        const int line = Peek().line;
        const std::string name = ExpectIdent("an interface");
        Expect(';');
        std::uint32_t flags = 0;
        for (const Attribute& a : mattrs) {
            if (a.name == "default")
                flags |= cfDefault;
            else if (a.name == "source")
                flags |= cfSource;
            else
                Fail(a.line, "unknown coclass member attribute '" + a.name + "'");
        }
        // The interface must have been read already, so coclasses come after the interfaces they
        // list. IUnknown is let through by name because no definition declares it.
        if (name != "IUnknown" &&
            std::none_of(lib_.interfaces.begin(), lib_.interfaces.end(),
                         [&](const IdlInterface& i) { return i.name == name; }))
            Fail(line, "unknown interface '" + name + "'");
        c.members.emplace_back(name, flags);
    }
    EndItem();
    // An imported coclass is still checked, and its name and id stay reserved, but it is not
    // stored, because the emitter writes out whatever coclasses it finds.
    if (!imported)
        lib_.coclasses.push_back(std::move(c));
}

void Parser::ParseConstant(bool imported) {
    Next();
    IdlConstant k;
    k.line = Peek().line;
    const IdlType t = ParseType();
    k.name = ExpectIdent("the constant's name");
    NoteName(k.name, k.line);
    Expect('=');
    if (t.name == "GUID" && !t.pointers) {
        k.isGuid = true;
        if (Peek().kind != Token::String || !ParseGuid(Peek().text, k.guid))
            FailAt("malformed uuid '" + Peek().text + "'");
        Next();
        NoteId(k.guid, "constant " + k.name, k.line);
    } else if (t.name == "int" && !t.pointers) {
        // ParseInteger goes first, since the range tests read the value it stores. 0xFFFFFFFF is
        // refused here and has to be written as -1.
        if (Peek().kind != Token::Number || !ParseInteger(Peek().text, k.value) || k.value < INT32_MIN ||
            k.value > INT32_MAX)
            FailAt("malformed value of '" + k.name + "'");
        Next();
    } else {
        Fail(k.line, "a constant is a GUID or an int, not '" + t.name + "'");
    }
    Expect(';');
    // Not stored when imported, for the same reason as coclasses: the emitter does not filter
    // constants.
    if (!imported)
        lib_.constants.push_back(std::move(k));
}

// Fills in the kind and the element kind from the bare name. NoteName keeps names unique and away
// from the built-in ones, so the order of the searches cannot change the result. A record's alias
// is not searched, so the record has to be used under its own name.
void Parser::ResolveType(IdlType& t, int line) const {
    if (auto it = Builtins().find(t.name); it != Builtins().end()) {
        t.kind = IdlType::Kind::Builtin;
        t.elem = it->second.elem;
        return;
    }
    if (t.name == "void") {
        t.kind = IdlType::Kind::Void;
        // void is taken as an interface because CheckMethod admits it only as void** with iid_is,
        // which delivers an interface pointer.
        t.elem = ElemType::Interface;
        return;
    }
    if (t.name == "REFIID") {
        t.kind = IdlType::Kind::RefIid;
        t.elem = ElemType::Guid;
        return;
    }
    if (t.name == "IUnknown") {
        t.kind = IdlType::Kind::Interface;
        t.elem = ElemType::Interface;
        return;
    }
    for (const IdlEnum& e : lib_.enums)
        if (e.name == t.name) {
            t.kind = IdlType::Kind::Enum;
            t.elem = ElemType::Enum;
            return;
        }
    for (const IdlRecord& r : lib_.records)
        if (r.name == t.name) {
            t.kind = IdlType::Kind::Record;
            t.elem = ElemType::Record;
            return;
        }
    for (const IdlInterface& i : lib_.interfaces)
        if (i.name == t.name) {
            t.kind = IdlType::Kind::Interface;
            t.elem = ElemType::Interface;
            return;
        }
    Fail(line, "unknown type '" + t.name + "'");
}

// Places the fields one after the other with 4-byte packing. For char a, double b, short c this
// gives offsets 0, 4 and 12; the end at 14 is rounded up to a size of 16.
void Parser::LayOut(IdlRecord& r) const {
    std::uint32_t offset = 0;
    std::uint32_t align = 1;
    for (IdlField& f : r.fields) {
        std::uint32_t size = 0, fieldAlign = 1;
        if (f.type.pointers) {
            // Pointers change size with the target, so a record that holds one cannot promise a
            // fixed layout and must say so.
            if (!r.platformLayout)
                Fail(f.line, "field '" + f.name + "' of " + r.name + " is a pointer: mark the record [native]");
            size = fieldAlign = 4;
        } else if (f.type.kind == IdlType::Kind::Builtin) {
            // The lookup cannot miss, as ResolveType sets this kind only for names found in the
            // same table.
            const Builtin& b = Builtins().at(f.type.name);
            if (b.pointer && !r.platformLayout)
                Fail(f.line, "field '" + f.name + "' of " + r.name + " is a pointer: mark the record [native]");
            size = b.size;
            // For simple types the alignment equals the size. GUID and VARIANT have 16 bytes but
            // no such alignment, so they are set to 4.
            fieldAlign = f.type.elem == ElemType::Guid || f.type.elem == ElemType::Variant ? 4 : b.size;
        } else if (f.type.kind == IdlType::Kind::Enum) {
            size = fieldAlign = 4;
        } else if (f.type.kind == IdlType::Kind::Record) {
            // The search succeeds because ResolveType found the same name in the same list when
            // the field was read.
            const auto it = std::find_if(lib_.records.begin(), lib_.records.end(),
                                         [&](const IdlRecord& o) { return o.name == f.type.name; });
            // The mark spreads outwards: a record that contains a native one has no fixed layout
            // either, even if it was not marked.
            if (it->platformLayout)
                r.platformLayout = true;
            size = it->size;
            fieldAlign = it->align;
        } else {
            Fail(f.line, "field '" + f.name + "' of " + r.name + " cannot hold a '" + f.type.name + "'");
        }
        // Lowers a double's alignment from 8 to 4, in step with the pack(4) the emitter writes
        // around the struct.
        fieldAlign = std::min<std::uint32_t>(fieldAlign, 4); // 4-byte packing
        // Rounds up to the next multiple: offset 5 with alignment 4 gives (5 + 3) / 4 * 4 = 8.
        offset = (offset + fieldAlign - 1) / fieldAlign * fieldAlign;
        f.offset = offset;
        f.size = size * (f.arrayLength ? f.arrayLength : 1);
        offset += f.size;
        align = std::max(align, fieldAlign);
    }
    r.align = align;
    // The tail is padded so that elements of an array stay aligned: an int and a short end at 6
    // and give 8. A record without fields keeps alignment 1 and size 0.
    r.size = (offset + align - 1) / align * align;
    // Tested after the loop, since a nested native record may have set the mark only there.
    if (r.declaredSize && r.platformLayout)
        Fail(r.line, "record " + r.name + " has the platform's layout: it takes no size");
    if (r.declaredSize && r.declaredSize != r.size)
        Fail(r.line, "record " + r.name + " is " + std::to_string(r.size) + " bytes, not " +
                         std::to_string(r.declaredSize));
}

// Resolves each parameter's type, checks its attributes against each other and derives the shape
// that the emitter builds signatures and tables from.
void Parser::CheckMethod(IdlInterface& itf, IdlMethod& m) const {
    // Check gives generated ids to dual interfaces only, so an id found on another interface was
    // written in the definition.
    if (m.dispId >= 0 && !(itf.flags & ifDual))
        Fail(m.line, "id of '" + m.name + "' outside a dual interface");
    for (std::size_t k = 0; k < m.params.size(); ++k) {
        IdlParam& p = m.params[k];
        ResolveType(p.type, p.line);
        // Turns a parameter name into its position, or -1. It searches the whole list, so size_is
        // may name a parameter to the right.
        const auto indexOf = [&](const std::string& name) {
            for (std::size_t j = 0; j < m.params.size(); ++j)
                if (m.params[j].name == name)
                    return static_cast<int>(j);
            return -1;
        };
        if ((p.dir & dirRetval) && (!(p.dir & dirOut) || k + 1 != m.params.size()))
            Fail(p.line, "retval '" + p.name + "' must be the last parameter and out");
        // The callee needs an address to write to, which a pointer or a fixed array provides.
        if ((p.dir & dirOut) && !p.type.pointers && !p.arrayLength)
            Fail(p.line, "out parameter '" + p.name + "' is not a pointer");
        if (!p.sizeIs.empty()) {
            p.sizeParam = indexOf(p.sizeIs);
            // A parameter cannot give its own size.
            if (p.sizeParam < 0 || p.sizeParam == static_cast<int>(k))
                Fail(p.line, "size_is(" + p.sizeIs + ") of '" + p.name + "' names no parameter of " + m.name);
        }
        if (!p.iidIs.empty()) {
            p.iidParam = indexOf(p.iidIs);
            if (p.iidParam < 0 || m.params[p.iidParam].type.name != "REFIID")
                Fail(p.line, "iid_is(" + p.iidIs + ") of '" + p.name + "' names no REFIID parameter of " + m.name);
        }
        // Counts the pointers beyond those the type needs anyway, and the shape follows from that
        // number. "IFoo*" gives 0 and is a value, "IFoo**" gives 1 and is a reference.
        int extra = p.type.pointers;
        if (p.type.kind == IdlType::Kind::Interface)
            --extra;
        if (p.type.kind == IdlType::Kind::Void) {
            // The target of a void** is known only through the id passed beside it, so iid_is is
            // obligatory.
            if (p.type.pointers != 2 || p.iidParam < 0)
                Fail(p.line, "'" + p.name + "': void only as void** with iid_is");
            extra = 1;
        }
        if (p.type.kind == IdlType::Kind::RefIid && p.type.pointers)
            Fail(p.line, "'" + p.name + "': REFIID is passed as it is");
        // Happens for an interface written without a star, where the count above drops to -1.
        if (extra < 0)
            Fail(p.line, "interface '" + p.type.name + "' of '" + p.name + "' is passed by pointer");
        if (p.arrayLength) {
            // The length in brackets is already the size, so neither a further pointer nor size_is
            // may be added.
            if (extra != 0 || !p.sizeIs.empty())
                Fail(p.line, "'" + p.name + "': a fixed array is written as 'type name[n]'");
            p.shape = ParamShape::Buffer;
        } else if (extra == 0) {
            if (!p.sizeIs.empty())
                Fail(p.line, "size_is of '" + p.name + "', which is not a pointer");
            p.shape = ParamShape::Value;
        } else if (extra == 1) {
            // size_is alone separates the two: "long* v" is one value by reference, and with
            // size_is(n) it is a buffer of n elements.
            p.shape = p.sizeIs.empty() ? ParamShape::Ref : ParamShape::Buffer;
        } else if (extra == 2) {
            // Two extra pointers mean that the callee allocates the array and returns its address,
            // so a size and the out direction are both required.
            if (p.sizeIs.empty())
                Fail(p.line, "out array '" + p.name + "' needs size_is");
            if (!(p.dir & dirOut))
                Fail(p.line, "array '" + p.name + "' allocated by the callee must be out");
            p.shape = ParamShape::OutArray;
        } else {
            Fail(p.line, "'" + p.name + "' has too many pointers");
        }
    }
}

// Goes through the interfaces in the order they were read, imported ones included, because an
// interface can only be numbered once its base has been.
void Parser::Check() {
    if (!haveLibrary_)
        throw IdlError(lib_.file, 1, "no library statement");
    for (IdlInterface& itf : lib_.interfaces) {
        file_ = fileOf_[itf.name];
        if (itf.base == "IUnknown") {
            // Slots 0 to 2 belong to QueryInterface, AddRef and Release.
            itf.firstSlot = 3;
        } else if (itf.base == "IDispatch") {
            // IDispatch adds four methods of its own to the three of IUnknown.
            itf.firstSlot = 7;
            if (!(itf.flags & ifDual))
                Fail(itf.line, "interface " + itf.name + " on IDispatch must be dual");
        } else {
            const auto base = std::find_if(lib_.interfaces.begin(), lib_.interfaces.end(),
                                           [&](const IdlInterface& o) { return o.name == itf.base; });
            if (base == lib_.interfaces.end() || &*base == &itf)
                Fail(itf.line, "unknown base interface '" + itf.base + "'");
            // Both pointers lead into the same vector, so comparing them compares the order of
            // definition. A later base would not have its firstSlot yet.
            if (&*base > &itf)
                Fail(itf.line, "base interface '" + itf.base + "' defined after " + itf.name);
            // Continues where the base stops: a base that starts at 3 and has 4 methods puts the
            // first own method at 7.
            itf.firstSlot = base->firstSlot + static_cast<int>(base->methods.size());
        }
        for (std::size_t k = 0; k < itf.methods.size(); ++k) {
            IdlMethod& m = itf.methods[k];
            const int at = itf.firstSlot + static_cast<int>(k);
            // A stated slot does not move a method; it only asserts the position, so a method
            // inserted or removed above it is noticed.
            if (m.slot >= 0 && m.slot != at)
                Fail(m.line, "duplicate slot " + std::to_string(m.slot) + " in " + itf.name + " ('" + m.name +
                                 "' is at slot " + std::to_string(at) + ")");
            m.slot = at;
            if (m.accessor && !(itf.flags & ifDual))
                Fail(m.line, "property '" + m.name + "' outside a dual interface");
            // A dual interface's ids: 0x60020000 plus the member's position, a property's accessors
            // sharing the first one's.
            if ((itf.flags & ifDual) && m.dispId < 0) {
                // The position counts the interface's own methods from 0, so the third one gets
                // 0x60020002.
                m.dispId = 0x60020000 + static_cast<int>(k);
                for (std::size_t j = 0; j < k; ++j)
                    if (m.accessor && itf.methods[j].accessor && itf.methods[j].name == m.name) {
                        // With a getter in third place and its setter in fourth, both get
                        // 0x60020002 and 0x60020003 stays unused. An id stated on the getter is
                        // passed on in the same way.
                        m.dispId = itf.methods[j].dispId;
                        break;
                    }
            }
            CheckMethod(itf, m);
        }
    }
}

IdlLibrary Read(const std::string& root, const std::string& relPath, const std::string& text) {
    IdlLibrary lib;
    lib.file = relPath;
    // Starts with the main definition itself, so that an import leading back to it is reported as
    // a circle.
    std::set<std::string> reading{relPath};
    Parser p(root, lib, reading);
    p.ParseFile(relPath, text, false);
    // Has to follow the reading: until then slots are unset or merely claimed, and parameters have
    // neither kind nor shape. Any fault leaves as an IdlError, so a returned library has passed
    // the checks.
    p.Check();
    return lib;
}

} // namespace

// Takes the text from the caller and uses relPath for messages and for generated names. The root
// still matters, because imports are read from disk.
IdlLibrary ReadDefinitionText(const std::string& root, const std::string& relPath, const std::string& text) {
    return Read(root, relPath, text);
}

IdlLibrary ReadDefinition(const std::string& root, const std::string& relPath) {
    std::ifstream in(root + "/" + relPath, std::ios::binary);
    if (!in)
        throw IdlError(relPath, 0, "cannot read the definition");
    std::ostringstream text;
    text << in.rdbuf();
    return Read(root, relPath, text.str());
}

// Replaces the extension and keeps the folder: "a/Foo.idl" gives "a/Foo.h". A name without a dot
// is kept whole, since substr with npos takes everything.
std::string HeaderNameOf(const std::string& relPath) {
    const std::size_t dot = relPath.rfind('.');
    return relPath.substr(0, dot) + ".h";
}

// Works like HeaderNameOf with another ending, so "a/Foo.idl" gives "a/FooImage.h" next to the
// declarations.
std::string ImageNameOf(const std::string& relPath) {
    const std::size_t dot = relPath.rfind('.');
    return relPath.substr(0, dot) + "Image.h";
}

} // namespace platform::typelib
