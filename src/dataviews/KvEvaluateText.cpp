/*
 * Holds the text side of evaluating and modifying a value: constant expressions, display lines for
 * a value that was read, and the bytes for a new one. EvaluateValueLines takes its radixes from
 * EvaluateRadixes and produces up to one line for each. EncodeEvaluateValue goes the other way,
 * choosing a parser by type id and reporting how many bytes to write. Both expression functions
 * accept trailing blanks and tabs but no other leftover text.
 */
#include "KvEvaluateText.h"

#include "compiler/CompileResults.h"
#include "compiler/lookup/KvLookupTable.h"
#include "kvutils/KvExpression.h"
#include "KvValueText.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kBool = 1, kByte = 2, kWord = 3, kDword = 4, kLword = 5, kPointer = 16;
// Room the compiler's expansion may take beyond the text itself.
constexpr std::size_t kExpansionRoom = 4096;

std::size_t TypeSize(int typeId) {
    switch (typeId) {
    case kByte: return 1;
    case kWord: return 2;
    case kDword: return 4;
    case kLword: return 8;
    default: return 0;
    }
}

bool TopBitSet(int typeId, const std::uint8_t* data) {
    // Size 0 stops the test before data is touched, so other types never index below the array.
    const std::size_t size = TypeSize(typeId);
    return size && (data[size - 1] & 0x80) != 0; // little-endian, as the controller's data
}

} // namespace

void PushEvaluateHistory(std::vector<std::string>& history, const std::string& text) {
    if (text.empty())
        return;
    // An earlier copy is removed before the insert, so repeating a text moves it to the front, and
    // the resize then drops the oldest entry.
    history.erase(std::remove(history.begin(), history.end(), text), history.end());
    history.insert(history.begin(), text);
    if (history.size() > kEvaluateHistorySize)
        history.resize(kEvaluateHistorySize);
}

bool EvaluateConstantText(const std::string& expression, std::string& line) {
    if (expression.empty())
        return false;
    std::string text = expression;
    // The unsigned char parameter matters: toupper is undefined for negative values other than
    // EOF, which a plain char can hold.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    // The expansion works in place, so the buffer needs spare room. Its zero fill also terminates
    // the copied text.
    std::vector<char> buffer(text.size() + kExpansionRoom, '\0');
    std::memcpy(buffer.data(), text.c_str(), text.size());
    // Without a lookup table the text is evaluated as it stands. A failed expansion means no
    // constant, and line keeps its old content, as on each false return.
    if (KvLookupTable* lookup = GetTheLookupTable())
        if (!lookup->ExpandExpression(buffer.data(), int(buffer.size()), true, false, true))
            return false;
    int length = 0;
    double value = 0;
    if (EvaluateDoubleExpression(buffer.data(), &length, &value) != 0)
        return false;
    // Only a text that is the expression as a whole is a constant.
    const char* rest = buffer.data() + length;
    while (*rest == ' ' || *rest == '\t')
        ++rest;
    if (*rest)
        return false;
    char out[64];
    std::snprintf(out, sizeof out, "%.8lg", value);
    line = out;
    return true;
}

std::vector<int> EvaluateRadixes(int typeId, const std::uint8_t* data) {
    std::vector<int> radixes;
    int lowest = 0;
    if (typeId == kByte)
        lowest = kRadixChar;
    else if (typeId >= kWord && typeId <= kLword)
        lowest = kRadixBinary;
    else
        return {kRadixDefault};
    // With the top bit clear, signed and unsigned read the same, so the unsigned line is left out.
    // A BYTE of 0x90 gives 5 down to 1, one of 0x10 gives 4 down to 1. The loop relies on
    // consecutive radix numbers.
    for (int radix = TopBitSet(typeId, data) ? kRadixUnsigned : kRadixSigned; radix >= lowest; --radix)
        radixes.push_back(radix);
    return radixes;
}

std::vector<std::string> EvaluateValueLines(int typeId, const std::uint8_t* data, std::uint8_t bitMask,
                                            int pointerRecord) {
    std::vector<std::string> lines;
    if (typeId == kBool) {
        // A mask of 0 stands for bit 0.
        lines.push_back((data[0] & (bitMask ? bitMask : 1)) ? "1" : "0");
        return lines;
    }
    char out[kPlcValueTextMin + 16];
    for (int radix : EvaluateRadixes(typeId, data)) {
        // A zero byte has no character to show, so a BYTE of 0 yields three lines instead of four.
        if (radix == kRadixChar && data[0] == 0)
            continue;
        // Emptied on each pass, so a call that writes nothing cannot repeat the previous radix's
        // text.
        out[0] = '\0';
        if (typeId == kPointer)
            FormatPlcValue(out, data, typeId, radix, true, true, 1, pointerRecord);
        else
            FormatPlcValue(out, data, typeId, radix, true, true, 1);
        lines.emplace_back(out);
    }
    return lines;
}

int EncodeEvaluateValue(int typeId, const std::string& text, std::uint8_t out[8], int& size) {
    size = 0;
    // All eight bytes are cleared, so those beyond a shorter value stay zero.
    std::memset(out, 0, 8);
    int length = 0;
    int error = 0;
    switch (typeId) {
    case 5: case 12: case 13: {
        DWORD words[2] = {};
        error = EvaluateInt64Expression(text.c_str(), &length, words);
        std::memcpy(out, words, 8);
        size = 8;
        break;
    }
    case 14: {
        float value = 0;
        error = EvaluateFloatExpression(text.c_str(), &length, &value);
        std::memcpy(out, &value, 4);
        size = 4;
        break;
    }
    case 15: case 18: case 20: {
        double value = 0;
        error = EvaluateDoubleExpression(text.c_str(), &length, &value);
        std::memcpy(out, &value, 8);
        size = 8;
        break;
    }
    default: {
        DWORD value = 0;
        error = EvaluateIntExpression(text.c_str(), &length, &value);
        // All four bytes are copied and size does the narrowing: 300 is 0x12C, so a BYTE gets
        // 0x2C, which is 44.
        std::memcpy(out, &value, 4);
        if (typeId == kBool) {
            // A BOOL is not narrowed like the others: 256 has a zero low byte but still becomes 1.
            out[0] = value != 0;
            size = 1;
        } else if (typeId == 2 || typeId == 6 || typeId == 7)
            size = 1;
        else if (typeId == 3 || typeId == 8 || typeId == 9)
            size = 2;
        else
            size = 4;
        break;
    }
    }
    if (!error) {
        // Trailing characters that are not part of the number are a parse error, not a silent cut.
        const char* rest = text.c_str() + length;
        while (*rest == ' ' || *rest == '\t')
            ++rest;
        if (*rest)
            error = EXPR_UNEXPECTED_CHARACTER;
    }
    if (error) {
        // On failure out may already hold bytes, so size 0 tells the caller that none of them
        // count.
        size = 0;
        return error;
    }
    // Ids outside 1 to 21 were still parsed above, so a malformed text reports its error before
    // this says there is nothing to write.
    if (typeId <= 0 || typeId > 21)
        size = 0;
    return 0;
}
