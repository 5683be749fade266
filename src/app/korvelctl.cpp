// korvelctl: drives an automation object of a running environment (or of any local server) from a
// script, by the names of its IDispatch members.
//
//   korvelctl PROGID get NAME
//   korvelctl PROGID put NAME VALUE
//   korvelctl PROGID call NAME [ARG...]
//   korvelctl PROGID              one command a line from standard input, all on one object
//
// Values are read from their literal: 42 (VT_I4), 2.5 (VT_R8), true/false, "text" (\" and \\ escape),
// empty, null, a type and a colon (ui1:241, i8:-5, r4:2.5, cy:1.25, date:"2024-05-01 08:00:00",
// error:0x80004005, bstr:"x"), [a, b] an array of VARIANT, ui1:[1, 2] an array of that type, and &value a
// by-reference VARIANT whose value comes back. Standard output gets the result, then each by-reference
// value, one a line, written the same way so that a script can read them back.
#include "platform/com/Com.h"
#include "platform/win/AsciiText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using platform::ComPtr;
using platform::Variant;

namespace {

// A row ties a prefix to its VARTYPE and is read both ways: TypeOfPrefix for input, PrefixOfType
// for output. A new row also needs a case in ReadTyped and one in Literal, since both switches
// treat an unlisted type as unknown.
struct TypeName {
    const char* name;
    VARTYPE vt;
};

// The types a value may be given, by the prefix that names them.
constexpr TypeName kTypes[] = {
    {"i1", VT_I1},     {"i2", VT_I2},       {"i4", VT_I4},     {"i8", VT_I8},   {"ui1", VT_UI1},
    {"ui2", VT_UI2},   {"ui4", VT_UI4},     {"ui8", VT_UI8},   {"int", VT_INT}, {"uint", VT_UINT},
    {"r4", VT_R4},     {"r8", VT_R8},       {"bool", VT_BOOL}, {"cy", VT_CY},   {"date", VT_DATE},
    {"bstr", VT_BSTR}, {"error", VT_ERROR},
};

// The match is exact and case-sensitive, so "UI1" gives nullopt, which ReadValue turns into a read
// failure.
std::optional<VARTYPE> TypeOfPrefix(std::string_view name) {
    for (const TypeName& t : kTypes)
        if (name == t.name)
            return t.vt;
    return std::nullopt;
}

// Returns nullptr for types with no row, such as VT_EMPTY or VT_VARIANT, so the result has to be
// checked before a string is built from it.
const char* PrefixOfType(VARTYPE vt) {
    for (const TypeName& t : kTypes)
        if (vt == t.vt)
            return t.name;
    return nullptr;
}

// Element types an array may have (what a SAFEARRAY holds here).
bool ArrayElementType(VARTYPE vt) {
    // Asked by ReadValue before it reads a typed array: "cy:[1.25]" is refused here, while
    // "cy:1.25" is a valid single value.
    return vt != VT_CY && vt != VT_ERROR;
}

// --- reading ---

struct Argument {
    // For a by-reference argument, Run hands the server the address of this member, so the
    // Argument must not move between the call and the printing of its value.
    Variant value;
    bool byRef = false;
};

enum class Verb { Get, Put, Call };

// One parsed line. After a successful ReadCommand, a Get has no arguments and a Put has exactly
// one, and Run relies on that when it fills DISPPARAMS.
struct Command {
    Verb verb = Verb::Get;
    std::string name;
    std::vector<Argument> args;
};

// A recursive-descent reader with one cursor, pos_, which the methods move forward as they accept
// text. A method that returns false has recorded the offending word through Fail, so callers just
// pass the false on. An instance reads one command, since neither the cursor nor the recorded word
// is reset.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}

    // False with BadWord() set when the line is not a command.
    bool ReadCommand(Command& c) {
        const std::string_view verb = Word();
        if (verb == "get")
            c.verb = Verb::Get;
        else if (verb == "put")
            c.verb = Verb::Put;
        else if (verb == "call")
            c.verb = Verb::Call;
        else
            return Fail(verb);
        c.name = std::string(Word());
        if (c.name.empty())
            return Fail("");
        // SkipBlanks returns false at the end of the line, which ends the loop. Any value after a
        // Get, or a second one after a Put, is refused before it is parsed.
        while (SkipBlanks()) {
            if (c.verb == Verb::Get || (c.verb == Verb::Put && !c.args.empty()))
                return Fail(WordAt(pos_)); // more than the command takes
            Argument a;
            if (Peek() == '&') {
                ++pos_;
                a.byRef = true;
            }
            if (!ReadValue(a.value))
                return false;
            // A value can stop before a blank: "1,2" is read as 1 and stops at the comma. Without
            // this check the rest would be taken as another argument; here it fails and names
            // ",2".
            if (pos_ < text_.size() && !IsBlank(text_[pos_]))
                return Fail(WordAt(pos_));
            c.args.push_back(std::move(a));
        }
        if (c.verb == Verb::Put && c.args.empty())
            return Fail(""); // the value is missing
        return true;
    }

    const std::string& BadWord() const { return bad_; }

private:
    // A carriage return counts as a blank, so lines with CRLF endings leave nothing behind to be
    // read as an argument.
    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
    // Comma and bracket end an atom too, so "[1,2]" splits into its elements without blanks.
    static bool EndsAtom(char c) { return IsBlank(c) || c == ',' || c == ']'; }

    // Gives '\0' at the end of the text, so callers can compare the next character without a
    // bounds check.
    char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

    // True when something follows the blanks.
    bool SkipBlanks() {
        while (pos_ < text_.size() && IsBlank(text_[pos_]))
            ++pos_;
        return pos_ < text_.size();
    }

    std::string_view Word() {
        SkipBlanks();
        const std::size_t start = pos_;
        while (pos_ < text_.size() && !IsBlank(text_[pos_]))
            ++pos_;
        return text_.substr(start, pos_ - start);
    }

    // Looks ahead without moving pos_. It serves failure messages, which quote from a given
    // position up to the next blank.
    std::string_view WordAt(std::size_t at) const {
        std::size_t end = at;
        while (end < text_.size() && !IsBlank(text_[end]))
            ++end;
        return text_.substr(at, end - at);
    }

    bool Fail(std::string_view word) {
        // The first failure wins: an outer method may call Fail again while returning, and the
        // more precise word from the inner one is kept. An empty word stands for text that ended
        // too soon.
        if (bad_.empty())
            bad_ = word.empty() ? std::string("end of line") : std::string(word);
        return false;
    }

    std::string_view Atom() {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && !EndsAtom(text_[pos_]))
            ++pos_;
        return text_.substr(start, pos_ - start);
    }

    // Expects pos_ on the opening quote and leaves it just past the closing one. Bytes are copied
    // as they are, which keeps UTF-8 intact because no byte of a multi-byte sequence equals a
    // quote or a backslash.
    bool ReadText(std::string& out) {
        const std::size_t start = pos_;
        ++pos_; // the opening quote
        for (; pos_ < text_.size(); ++pos_) {
            char c = text_[pos_];
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c == '\\') {
                // Other escapes, such as \n, and a backslash at the end of the text are failures
                // and are not taken literally.
                if (++pos_ >= text_.size() || (text_[pos_] != '"' && text_[pos_] != '\\'))
                    return Fail(WordAt(start));
                c = text_[pos_];
            }
            out += c;
        }
        return Fail(WordAt(start));
    }

    // A value: a literal, an array, or either after a type prefix.
    bool ReadValue(Variant& out) {
        SkipBlanks();
        if (Peek() == '[')
            return ReadArray(VT_VARIANT, out);
        // A prefix is a run of letters and digits directly followed by a colon. For "ui1:241" the
        // run is 3 long and reading goes on at the 2; for "42" there is no colon, and for
        // "\"a:b\"" the run is empty, so both go to ReadLiteral.
        std::size_t end = pos_;
        while (end < text_.size() && std::isalnum(static_cast<unsigned char>(text_[end])))
            ++end;
        if (end > pos_ && end < text_.size() && text_[end] == ':') {
            // Kept at the prefix while pos_ moves on, so a failure for "ui1:300" quotes the whole
            // word and not just "300".
            const std::size_t start = pos_;
            const auto vt = TypeOfPrefix(text_.substr(pos_, end - pos_));
            if (!vt)
                return Fail(WordAt(start));
            pos_ = end + 1;
            if (Peek() == '[') {
                if (!ArrayElementType(*vt))
                    return Fail(WordAt(start));
                return ReadArray(*vt, out);
            }
            return ReadTyped(*vt, out, start);
        }
        return ReadLiteral(out);
    }

    // "[" values separated by "," "]"; the elements of a typed array are written without their prefix.
    bool ReadArray(VARTYPE element, Variant& out) {
        const std::size_t start = pos_;
        ++pos_;
        std::vector<Variant> values;
        SkipBlanks();
        if (Peek() == ']') {
            ++pos_;
        } else {
            for (;;) {
                Variant v;
                // An untyped array goes back through ReadValue, so its elements may carry
                // prefixes, differ in type or be arrays themselves, as in [1, "a", [2]]. A typed
                // array reads each element with the one type given before the bracket.
                if (!(element == VT_VARIANT ? ReadValue(v) : ReadTyped(element, v)))
                    return false;
                values.push_back(v);
                SkipBlanks();
                if (Peek() == ',') {
                    ++pos_;
                    // A value must follow the comma, so "[1,]" fails at the bracket.
                    continue;
                }
                if (Peek() == ']') {
                    ++pos_;
                    break;
                }
                // If the text ran out there is no word to quote, so the message points back to the
                // opening bracket.
                return Fail(pos_ < text_.size() ? WordAt(pos_) : WordAt(start));
            }
        }
        SAFEARRAY* psa = SafeArrayCreateVector(element, 0, static_cast<ULONG>(values.size()));
        if (!psa)
            return Fail(WordAt(start));
        for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i) {
            Variant& v = values[static_cast<std::size_t>(i)];
            // SafeArrayPutElement expects the BSTR itself for strings but a pointer to the element
            // for other types. The address of llVal serves all the scalars, because the members of
            // the VARIANT union start at the same address. The array gets copies, so the entries
            // of values still own their contents.
            void* item = element == VT_VARIANT ? static_cast<void*>(&v)
                         : element == VT_BSTR  ? static_cast<void*>(v.bstrVal)
                                               : static_cast<void*>(&v.llVal);
            SafeArrayPutElement(psa, &i, item);
        }
        // The old content is released before the fields are overwritten; from here on, out owns
        // the array.
        VariantClear(&out);
        out.vt = static_cast<VARTYPE>(VT_ARRAY | element);
        out.parray = psa;
        return true;
    }

    // A literal without a prefix: its form gives its type.
    bool ReadLiteral(Variant& out) {
        // Clearing leaves VT_EMPTY, which is already the complete answer for "empty" below.
        VariantClear(&out);
        if (Peek() == '"') {
            std::string text;
            if (!ReadText(text))
                return false;
            out.vt = VT_BSTR;
            out.bstrVal = platform::BstrFromUtf8(text);
            return true;
        }
        const std::size_t start = pos_;
        const std::string_view atom = Atom();
        if (atom == "empty")
            return true;
        if (atom == "null") {
            out.vt = VT_NULL;
            return true;
        }
        if (atom == "true" || atom == "false") {
            out.vt = VT_BOOL;
            out.boolVal = atom == "true" ? VARIANT_TRUE : VARIANT_FALSE;
            return true;
        }
        // A point or an exponent makes the number a VT_R8: "42" is VT_I4, while "42.0" and "1e3"
        // are VT_R8.
        const bool decimal = atom.find_first_of(".eE") != std::string_view::npos;
        if (!decimal) {
            LONG n = 0;
            // A whole number beyond the range of LONG is refused and not widened, so 3000000000
            // has to be written as i8:3000000000.
            if (!Whole(atom, n))
                return Fail(WordAt(start));
            out.vt = VT_I4;
            out.lVal = n;
            return true;
        }
        double d = 0;
        // from_chars would accept "5.", but the last character must be a digit here. Infinity and
        // NaN can be given only with a prefix, as in r8:inf.
        if (!Number(atom, d) || !std::isfinite(d) || !std::isdigit(static_cast<unsigned char>(atom.back())))
            return Fail(WordAt(start));
        out.vt = VT_R8;
        out.dblVal = d;
        return true;
    }

    // The whole atom as a number of type T (a leading "+" allowed); false when out of T's range.
    template <class T> static bool Whole(std::string_view atom, T& out) {
        // from_chars does not accept a plus sign, so one is removed first. A lone "+" stays and
        // fails.
        if (atom.size() > 1 && atom[0] == '+')
            atom.remove_prefix(1);
        const auto r = std::from_chars(atom.data(), atom.data() + atom.size(), out);
        // Comparing r.ptr with the end refuses trailing characters, as in "12x". A value too large
        // for T, such as 300 for ui1, comes back as an error in r.ec, and a minus sign is refused
        // for unsigned types.
        return !atom.empty() && r.ec == std::errc() && r.ptr == atom.data() + atom.size();
    }
    static bool Number(std::string_view atom, double& out) { return Whole(atom, out); }

    template <class T> bool ReadWhole(std::size_t start, std::string_view atom, T& field) {
        if (!Whole(atom, field))
            return Fail(WordAt(start));
        return true;
    }

    // The value after a prefix, read for its type; a failure names the word from named on (the prefix).
    bool ReadTyped(VARTYPE vt, Variant& out, std::optional<std::size_t> named = std::nullopt) {
        // The value is written into the union first, and vt is set last, on success only. A failed
        // numeric read therefore leaves out as VT_EMPTY and not as a typed but half-read value.
        VariantClear(&out);
        SkipBlanks();
        const std::size_t start = named.value_or(pos_);
        if (vt == VT_BSTR || vt == VT_DATE) {
            std::string text;
            if (Peek() != '"' || !ReadText(text))
                return Fail(WordAt(start));
            Variant t;
            t.vt = VT_BSTR;
            t.bstrVal = platform::BstrFromUtf8(text);
            // Both types start as a BSTR and are converted by VariantChangeType. For a date this
            // is where the text is parsed, so text that is no date fails here.
            if (FAILED(VariantChangeType(&out, &t, 0, vt)))
                return Fail(WordAt(start));
            return true;
        }
        const std::string_view atom = Atom();
        bool ok = true;
        switch (vt) {
        case VT_I1:
            ok = ReadWhole(start, atom, out.cVal);
            break;
        case VT_I2:
            ok = ReadWhole(start, atom, out.iVal);
            break;
        case VT_I4:
            ok = ReadWhole(start, atom, out.lVal);
            break;
        case VT_INT:
            ok = ReadWhole(start, atom, out.intVal);
            break;
        case VT_I8:
            ok = ReadWhole(start, atom, out.llVal);
            break;
        case VT_UI1:
            ok = ReadWhole(start, atom, out.bVal);
            break;
        case VT_UI2:
            ok = ReadWhole(start, atom, out.uiVal);
            break;
        case VT_UI4:
            ok = ReadWhole(start, atom, out.ulVal);
            break;
        case VT_UINT:
            ok = ReadWhole(start, atom, out.uintVal);
            break;
        case VT_UI8:
            ok = ReadWhole(start, atom, out.ullVal);
            break;
        case VT_R8:
        case VT_R4: {
            double d = 0;
            if (!Number(atom, d))
                return Fail(WordAt(start));
            if (vt == VT_R8) {
                out.dblVal = d;
            } else {
                // A finite double beyond the float range, such as 1e39, is refused, because its
                // conversion to float would be undefined. Infinity and NaN pass through unchanged.
                if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
                    return Fail(WordAt(start));
                out.fltVal = static_cast<float>(d);
            }
            break;
        }
        case VT_BOOL:
            if (atom != "true" && atom != "false")
                return Fail(WordAt(start));
            out.boolVal = atom == "true" ? VARIANT_TRUE : VARIANT_FALSE;
            break;
        case VT_CY: {
            // Four decimals at most: a currency value is a count of ten-thousandths.
            double d = 0;
            const auto dot = atom.find('.');
            // Number also accepts exponents, "inf" and "nan", so their letters are excluded here.
            // For "1.25" the point is at 1 and the size is 4, which gives 4 - 1 - 1 = 2 decimals.
            // The limit keeps the scaled value below 9.2e18, within the range of a 64-bit integer.
            if (!Number(atom, d) || atom.find_first_of("eEin") != std::string_view::npos ||
                (dot != std::string_view::npos && atom.size() - dot - 1 > 4) || std::fabs(d) >= 9.2e14)
                return Fail(WordAt(start));
            // 1.25 becomes 12500. Rounding is needed because a product such as 1.1 * 10000 need
            // not be exact in binary, and truncation could lose one unit.
            out.llVal = std::llround(d * 10000);
            break;
        }
        case VT_ERROR: {
            std::uint32_t code = 0;
            // Hex is read as unsigned because 0x80004005 does not fit a signed LONG. Decimal is
            // read as signed, so -2147467259 gives the same code. A bare "0x" takes the decimal
            // path and fails there.
            const bool hex = atom.size() > 2 && atom[0] == '0' && (atom[1] == 'x' || atom[1] == 'X');
            if (hex) {
                const auto r = std::from_chars(atom.data() + 2, atom.data() + atom.size(), code, 16);
                ok = r.ec == std::errc() && r.ptr == atom.data() + atom.size();
            } else {
                LONG signedCode = 0;
                ok = Whole(atom, signedCode);
                code = static_cast<std::uint32_t>(signedCode);
            }
            if (!ok)
                return Fail(WordAt(start));
            out.scode = static_cast<SCODE>(code);
            break;
        }
        default:
            return Fail(WordAt(start));
        }
        // ReadWhole has already recorded the word, so there is no second call to Fail.
        if (!ok)
            return false;
        out.vt = vt;
        return true;
    }

    // A view, not a copy: the text passed to the constructor must outlive the reader.
    std::string_view text_;
    std::size_t pos_ = 0;
    std::string bad_;
};

// --- writing ---

template <class T> std::string Shortest(T value) {
    // Without a precision, to_chars writes the fewest digits that read back as the same value. It
    // works per type, so a float 0.1 gives "0.1" and not the digits of its double. The output has
    // no terminator, hence the string built from two pointers.
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

// A decimal reads back as VT_R8 only with a point or an exponent.
std::string Decimal(std::string text) {
    // 42 becomes "42.0", since "42" would read back as VT_I4. "1e+20", "inf" and "nan" already
    // contain one of these characters and stay as they are.
    if (text.find_first_of(".enai") == std::string::npos)
        text += ".0";
    return text;
}

std::string Currency(LONGLONG tenThousandths) {
    const bool negative = tenThousandths < 0;
    // The negation is done in unsigned arithmetic, because the smallest LONGLONG has no positive
    // counterpart and negating it directly would overflow.
    const unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(tenThousandths)
                                                  : static_cast<unsigned long long>(tenThousandths);
    std::string text = std::to_string(magnitude / 10000);
    if (const unsigned long long fraction = magnitude % 10000) {
        char digits[8];
        // The zero padding keeps the place value: 10050 splits into 1 and 50, padded to "0050",
        // trimmed to "005", which gives "1.005". The fraction is not zero here, so the trimming
        // finds a digit to stop at.
        std::snprintf(digits, sizeof digits, "%04llu", fraction);
        std::string f = digits;
        f.erase(f.find_last_not_of('0') + 1);
        text += "." + f;
    }
    return negative ? "-" + text : text;
}

// The value as a literal. Bare: without the type prefix, as the elements of a typed array are written.
std::string Literal(const VARIANT& v, bool bare = false) {
    // Unwraps the form Run builds for by-reference arguments. A by-reference VT_I4 is not
    // unwrapped and ends in the default case as <type 0x4003>.
    if (v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal)
        return Literal(*v.pvarVal, bare);
    const VARTYPE type = static_cast<VARTYPE>(v.vt & ~VT_ARRAY);
    // An array needs its prefix even where a single value does not: the number 1 is written as 1,
    // but an array of VT_I4 as i4:[1], since [1] would read back as an array of VARIANT.
    std::string prefix = bare ? "" : (PrefixOfType(type) ? std::string(PrefixOfType(type)) + ":" : "");
    if (v.vt & VT_ARRAY) {
        std::string out = (type == VT_VARIANT ? std::string() : prefix) + "[";
        SAFEARRAY* psa = v.parray;
        const ULONG count = psa ? psa->rgsabound[0].cElements : 0;
        for (ULONG i = 0; i < count; ++i) {
            // Indexes start at the array's own lower bound, which for a server's array may be 1
            // and not 0.
            LONG at = psa->rgsabound[0].lLbound + static_cast<LONG>(i);
            Variant element;
            if (type == VT_VARIANT) {
                SafeArrayGetElement(psa, &at, &element);
            } else if (type == VT_BSTR) {
                // The element arrives as a copy of the string. Setting vt makes the Variant its
                // owner; without it the copy would not be released.
                element.vt = VT_BSTR;
                SafeArrayGetElement(psa, &at, &element.bstrVal);
            } else {
                element.vt = type;
                SafeArrayGetElement(psa, &at, &element.llVal);
            }
            out += (i ? ", " : "") + Literal(element, type != VT_VARIANT);
        }
        return out + "]";
    }
    switch (v.vt) {
    case VT_EMPTY:
        return "empty";
    case VT_NULL:
        return "null";
    case VT_I4:
        return std::to_string(v.lVal);
    case VT_R8:
        // Infinity and NaN have no unprefixed form that ReadLiteral accepts, so they are written
        // as r8:inf. Within a typed array the prefix before the bracket already says it.
        return (std::isfinite(v.dblVal) || bare ? "" : "r8:") + Decimal(Shortest(v.dblVal));
    case VT_BOOL:
        return v.boolVal ? "true" : "false";
    case VT_BSTR:
        return platform::QuotedWithEscapes(platform::Utf8FromBstr(v.bstrVal));
    case VT_I1:
        return prefix + std::to_string(static_cast<int>(v.cVal));
    case VT_I2:
        return prefix + std::to_string(v.iVal);
    case VT_INT:
        return prefix + std::to_string(v.intVal);
    case VT_I8:
        return prefix + std::to_string(v.llVal);
    case VT_UI1:
        return prefix + std::to_string(v.bVal);
    case VT_UI2:
        return prefix + std::to_string(v.uiVal);
    case VT_UI4:
        return prefix + std::to_string(v.ulVal);
    case VT_UINT:
        return prefix + std::to_string(v.uintVal);
    case VT_UI8:
        return prefix + std::to_string(v.ullVal);
    case VT_R4:
        // Needs no Decimal, because the prefix, here or before the array, already gives the type.
        return prefix + Shortest(v.fltVal);
    case VT_CY:
        return prefix + Currency(v.llVal);
    case VT_DATE: {
        Variant text;
        if (SUCCEEDED(VariantChangeType(&text, &v, 0, VT_BSTR)))
            return prefix + platform::QuotedWithEscapes(platform::Utf8FromBstr(text.bstrVal));
        return prefix + "\"\"";
    }
    case VT_ERROR: {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(v.scode));
        return prefix + hex;
    }
    default: {
        char other[32];
        // For types without a literal, such as VT_DISPATCH, which gives <type 0x0009>. The reader
        // does not accept this form.
        std::snprintf(other, sizeof other, "<type 0x%04X>", static_cast<unsigned>(v.vt));
        return other;
    }
    }
}

// --- running ---

std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

std::string SourceAndDescription(const std::string& source, const std::string& description) {
    if (source.empty())
        return description;
    return description.empty() ? source : source + ": " + description;
}

// What failed, in the words of the server where it gave any.
std::string FailureText(HRESULT hr, EXCEPINFO* excep) {
    // Sources are tried in order: the EXCEPINFO, which counts only for DISP_E_EXCEPTION, then the
    // thread's error object, then the system's text for the code. If none gives text, the code
    // stands alone.
    std::string text;
    if (excep && hr == DISP_E_EXCEPTION)
        text = SourceAndDescription(platform::Utf8FromBstr(excep->bstrSource),
                                    platform::Utf8FromBstr(excep->bstrDescription));
    ComPtr<IErrorInfo> info;
    // GetErrorInfo is called even when the text is already known, because it also takes the error
    // object off the thread, where it could otherwise be mistaken for the cause of a later
    // failure.
    if (GetErrorInfo(0, info.GetAddressOf()) == S_OK && text.empty()) {
        platform::BStr source, description;
        info->GetSource(source.GetAddressOf());
        info->GetDescription(description.GetAddressOf());
        text = SourceAndDescription(source.Utf8(), description.Utf8());
    }
    if (text.empty())
        text = platform::SystemErrorText(static_cast<DWORD>(hr));
    return text.empty() ? Hex(hr) : Hex(hr) + " " + text;
}

// Holds no state between commands except the mode. Answers go to standard output and failures to
// standard error, so a script can keep them apart.
class Session {
public:
    explicit Session(bool lines) : lines_(lines) {}

    // Line 0: no line of the input (the class itself).
    void Report(int line, const std::string& text) const {
        const std::string where = lines_ && line > 0 ? "line " + std::to_string(line) + ": " : std::string();
        std::cerr << "korvelctl: " << where << text << std::endl;
    }

    // Reads the line; false (reported) when it is not a command.
    bool Parse(int line, std::string_view text, Command& c) const {
        LineReader reader(text);
        if (reader.ReadCommand(c))
            return true;
        Report(line, "cannot read \"" + reader.BadWord() + "\"");
        return false;
    }

    // Runs the command and writes its answers; false (reported) when it failed.
    bool Run(IDispatch* object, int line, Command& c) const {
        std::u16string name = platform::Utf8ToUtf16(c.name);
        LPOLESTR names[] = {name.data()};
        DISPID id = DISPID_UNKNOWN;
        // Drops an error object left by an earlier call, so that FailureText cannot report it for
        // this command.
        SetErrorInfo(0, nullptr);
        HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
        if (FAILED(hr)) {
            Report(line, FailureText(hr, nullptr) + " (" + c.name + ")");
            return false;
        }
        // Arguments travel last first.
        std::vector<VARIANT> args(c.args.size());
        for (std::size_t i = 0; i < c.args.size(); ++i) {
            // With three arguments, the first one typed lands at index 2 and the last at index 0.
            VARIANT& a = args[c.args.size() - 1 - i];
            if (c.args[i].byRef) {
                VariantInit(&a);
                a.vt = VT_BYREF | VT_VARIANT;
                a.pvarVal = &c.args[i].value;
            } else {
                // args holds plain VARIANTs without a destructor, so this bitwise copy is never
                // released. Clearing the entries of args would free strings and arrays that c.args
                // still owns.
                a = c.args[i].value; // a view; the command owns the value
            }
        }
        // Automation expects the new value of a property as a named argument with this DISPID,
        // hence the count of one named argument for Put and none otherwise.
        DISPID put = DISPID_PROPERTYPUT;
        DISPPARAMS params{args.data(), c.verb == Verb::Put ? &put : nullptr, static_cast<UINT>(args.size()),
                          c.verb == Verb::Put ? 1u : 0u};
        const WORD flags = c.verb == Verb::Get   ? DISPATCH_PROPERTYGET
                           : c.verb == Verb::Put ? DISPATCH_PROPERTYPUT
                                                 : DISPATCH_METHOD;
        Variant result;
        EXCEPINFO excep{};
        UINT argErr = 0;
        hr = object->Invoke(id, IID_NULL, 0, flags, &params, c.verb == Verb::Put ? nullptr : &result, &excep,
                            &argErr);
        const bool failed = FAILED(hr);
        if (failed)
            Report(line, FailureText(hr, &excep));
        // Invoke passes ownership of these strings to the caller. They are freed after FailureText
        // has read them; the zeroed structure leaves null pointers when nothing was filled in, and
        // SysFreeString ignores null.
        SysFreeString(excep.bstrSource);
        SysFreeString(excep.bstrDescription);
        SysFreeString(excep.bstrHelpFile);
        if (failed)
            return false;
        if (c.verb != Verb::Put)
            std::cout << Literal(result) << '\n';
        // Walks c.args and not the reversed args, so the values come out in the order in which
        // they were typed.
        for (const Argument& a : c.args)
            if (a.byRef)
                std::cout << Literal(a.value) << '\n';
        // Lets a script that sends its commands one at a time read the answer before it writes the
        // next line.
        std::cout.flush();
        return true;
    }

private:
    bool lines_;
};

int Usage() {
    std::cerr << "usage: korvelctl PROGID [get NAME | put NAME VALUE | call NAME [ARG...]]\n"
                 "       without a command, one command a line is read from standard input\n";
    // Wrong usage exits with 2, a failed command or start with 1.
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argv[1][0] == '\0' || argv[1][0] == '-')
        return Usage();
    const bool lines = argc == 2;
    const Session session(lines);

    // One command from the arguments is read before any server is started for it.
    Command single;
    if (!lines) {
        std::string text;
        // The arguments are joined into one line so that both modes share the same reader. The
        // quotes of a text value must therefore survive the shell: '"two words"' arrives as one
        // value, while a plain "two words" is split again.
        for (int i = 2; i < argc; ++i)
            text += (i > 2 ? " " : "") + std::string(argv[i]);
        if (!session.Parse(1, text, single))
            return 1;
    }

    std::u16string progId = platform::Utf8ToUtf16(argv[1]);
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(progId.c_str(), &clsid);
    ComPtr<IDispatch> object;
    // CLSCTX_LOCAL_SERVER asks for a server in its own process, so a class registered only as an
    // in-process DLL is not created.
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, object.GetVoidAddressOf());
    if (FAILED(hr)) {
        session.Report(0, FailureText(hr, nullptr) + " (" + argv[1] + ")");
        return 1;
    }
    if (!lines)
        return session.Run(object.Get(), 1, single) ? 0 : 1;

    std::string text;
    // Blank lines are skipped but still counted, so the number in a message matches the line of
    // the input.
    for (int line = 1; std::getline(std::cin, text); ++line) {
        if (text.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        // A new Command for each line, because ReadCommand appends to args and does not empty it
        // first.
        Command c;
        // The first failure ends the run with 1 and leaves the remaining lines unread, since later
        // commands may depend on what this one should have done to the shared object.
        if (!session.Parse(line, text, c) || !session.Run(object.Get(), line, c))
            return 1;
    }
    return 0;
}
