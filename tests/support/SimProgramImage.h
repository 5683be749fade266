// Small program images for the simulated controller's tests and benchmark, assembled through the
// instruction tables' encoder: code of process 0 (and others), labels, the process and label tables,
// the system block and the data area, header big-endian as program memory holds it.
#pragma once

#include "compiler/isa/InstructionSet.h"

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// Instructions are appended to code_, whose first 42 bytes are the place of the header, so an
// offset in code_ is already the address in the finished image. The adding methods return the
// object, so calls can be chained. Build works on a copy and may be called again after more has
// been added.
class SimProgramImage {
public:
    SimProgramImage(int cpmType, char letter) : type_(cpmType), letter_(letter), code_(42, 0) {}

    // One instruction: the first row of the mnemonic whose form is given; bit number and timer
    // sub-index as the encoding puts them.
    SimProgramImage& I(const char* mnemonic, int form, std::uint64_t operand = 0, int bit = 0, int sub = 0)
    {
        const InstructionSet& t = InstructionSet::ForCpmType(type_);
        const InstrRow* row = t.Find(mnemonic);
        // An unknown mnemonic or a form it lacks throws, so a mistake in a test's program shows at
        // once.
        if (!row || !row->HasForm(form))
            throw std::runtime_error(std::string("no form for ") + mnemonic);
        const InstrForm& f = row->forms[form];
        const bool large = type_ == 6 || type_ == 7;
        std::uint16_t op = f.opcode;
        // The bit number goes into the opcode from bit 7 up: bit 5 adds 0x280.
        if (form == FORM_BIT)
            op = static_cast<std::uint16_t>(op | bit << 7);
        // The sub-index has two places. For types 6 and 7 it goes into the opcode from bit 2, so 3
        // adds 0x0C; for the others it goes into the operand from bit 14, so 2 adds 0x8000.
        const bool subIndex = (f.flags0 & F0_SUBINDEX) && form == FORM_WORD;
        if (subIndex && large)
            op = static_cast<std::uint16_t>(op | sub << 2);
        if (subIndex && !large)
            operand |= static_cast<std::uint64_t>(sub) << 14;
        std::uint8_t bytes[2];
        const int n = EncodeOpcode(op, !large && (f.flags1 & F1_EXTENDED), type_, true, bytes);
        code_.insert(code_.end(), bytes, bytes + n);
        const int operandBytes = OperandBytes(f, form, type_);
        // The high byte goes first: operand 0x1234 in two bytes becomes 0x12, 0x34. Bits beyond
        // the operand's width are dropped.
        for (int i = operandBytes - 1; i >= 0; --i)
            code_.push_back(static_cast<std::uint8_t>(operand >> (8 * i)));
        return *this;
    }
    SimProgramImage& Raw(std::initializer_list<std::uint8_t> bytes)
    {
        code_.insert(code_.end(), bytes);
        return *this;
    }
    SimProgramImage& Process(int n)
    {
        // Taken before the instruction is added, so the entry points at the P itself; a process
        // that opens the program gets 42. Build writes entries for numbers 0 to 64 only.
        entries_[n] = static_cast<std::uint32_t>(code_.size());
        return I("P", FORM_NUMBER, static_cast<std::uint64_t>(n));
    }
    SimProgramImage& End(int n = 0) { return I("E", FORM_NUMBER, static_cast<std::uint64_t>(n)); }
    SimProgramImage& Label(int n)
    {
        labels_[n] = static_cast<std::uint32_t>(code_.size());
        return I("L", FORM_NUMBER, static_cast<std::uint64_t>(n));
    }
    // A label table entry that points where the test says (bad labels).
    SimProgramImage& LabelAt(int n, std::uint32_t address)
    {
        // Adds no instruction. The last call for a number wins, be it this one or Label.
        labels_[n] = address;
        return *this;
    }
    // The index runs from 0 to 19. Values set at 2 and 3 do not last, as Build writes its own
    // there.
    SimProgramImage& SystemByte(int index, std::uint8_t value)
    {
        system_[static_cast<std::size_t>(index)] = value;
        return *this;
    }
    SimProgramImage& Data(std::vector<std::uint8_t> d)
    {
        data_ = std::move(d);
        return *this;
    }
    // Includes the 42 header bytes, so it is also the address of the next instruction.
    std::uint32_t CodeSize() const { return static_cast<std::uint32_t>(code_.size()); }

    // Lays the parts out in order: code, process table, a block of 58 zeros, label table, system
    // block, data and two closing bytes. Offsets and sizes are noted in words on the way.
    std::vector<std::uint8_t> Build() const
    {
        std::vector<std::uint8_t> img = code_;
        const int entry = type_ == 7 ? 4 : 2;
        // Keeps the part that follows at an even offset: an image of 45 bytes grows to 46.
        auto pad = [&] { if (img.size() % 2) img.push_back(0); };
        auto put = [&](std::uint32_t v, int bytes) {
            for (int i = bytes - 1; i >= 0; --i)
                img.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        };
        std::uint16_t words[20] = {};
        words[0] = 42;
        words[3] = 42;
        pad();
        words[5] = static_cast<std::uint16_t>(img.size());
        words[6] = 130;
        for (int i = 0; i < 65; ++i) {
            auto it = entries_.find(i);
            put(it == entries_.end() ? 0 : it->second, entry);
        }
        words[1] = static_cast<std::uint16_t>(img.size());
        words[2] = 58;
        img.insert(img.end(), 58, 0);
        words[7] = static_cast<std::uint16_t>(img.size());
        // The map is sorted, so its last key is the highest label. The table runs from 0 to it
        // with zeros in the gaps: labels 1 and 3 give four entries, 8 bytes at 2 each. Without
        // labels it is empty.
        const int maxLabel = labels_.empty() ? -1 : labels_.rbegin()->first;
        for (int i = 0; i <= maxLabel; ++i) {
            auto it = labels_.find(i);
            put(it == labels_.end() ? 0 : it->second, entry);
        }
        words[8] = static_cast<std::uint16_t>((maxLabel + 1) * entry);
        words[9] = static_cast<std::uint16_t>(img.size());
        std::vector<std::uint8_t> sys = system_;
        sys[2] = static_cast<std::uint8_t>(letter_);
        sys[3] = 0x10;
        img.insert(img.end(), sys.begin(), sys.end());
        words[10] = static_cast<std::uint16_t>(sys.size());
        pad();
        words[11] = static_cast<std::uint16_t>(img.size());
        img.insert(img.end(), data_.begin(), data_.end());
        words[12] = static_cast<std::uint16_t>(data_.size());
        pad();
        img.insert(img.end(), 2, 0); // checksum place
        // The size without the header, while the last word holds the whole size.
        words[4] = static_cast<std::uint16_t>(img.size() - 42);
        words[19] = static_cast<std::uint16_t>(img.size());
        // Written last, because the offsets are known only now. The 20 words fill bytes 0 to 39,
        // high byte first; bytes 40 and 41 stay zero.
        for (int i = 0; i < 20; ++i) {
            img[static_cast<std::size_t>(2 * i)] = static_cast<std::uint8_t>(words[i] >> 8);
            img[static_cast<std::size_t>(2 * i + 1)] = static_cast<std::uint8_t>(words[i]);
        }
        return img;
    }

private:
    int type_;
    char letter_;
    std::vector<std::uint8_t> code_;
    std::map<int, std::uint32_t> entries_{{0, 0}};
    std::map<int, std::uint32_t> labels_;
    std::vector<std::uint8_t> system_ = std::vector<std::uint8_t>(20, 0);
    std::vector<std::uint8_t> data_;
};
