// Controller memory behind the communication registry's reads, for tests of what a pass reads and
// delivers without a controller.
#pragma once

#include "plccomm/KvCommCollection.h"
#include "plccomm/TCommContext.h"

#include <cstdint>
#include <cstring>
#include <vector>

// Controller memory behind the registry's reads; records every selection it is given.
class FakeCommPort : public IKvCommDataPort {
public:
    // Answered from the field at each call, so a test can go offline between two passes.
    bool IsOffline() const override { return Offline; }
    bool IsInitialised() const override { return true; }
    bool LongAddresses() const override { return false; }
    std::uint32_t NotepadSize() const override { return Notepad; }
    std::uint32_t RegisterBase() const override { return 0; }
    // Registers start at 0 and the table half-way through the 0x2000 bytes of Memory, so each has
    // 0x1000 bytes.
    std::uint32_t TableBase() const override { return 0x1000; }
    bool StateWordValid() const override { return true; }
    bool OnlineChangesEnabled() const override { return false; }
    bool NotepadCRCEquals() const override { return false; }
    bool ProgramCompiled() const override { return true; }
    bool ProgramVerified() const override { return true; }
    // Packs the selected entries into dest without gaps, in rising bit order. With Mask 0x5 and
    // lengths 2 and 4, entry 0 lands at dest 0 and entry 2 at dest 2, and the read succeeds only
    // if total is 6. Addresses index Memory directly, so an entry must end within it.
    bool ReadStd(const tabuol& s, std::uint8_t* dest, int total, TCommContext&) override
    {
        // Recorded before the outcome is known, so failed reads are listed too.
        Selections.push_back(s);
        int at = 0;
        for (int i = 0; i < 16; ++i)
            if (s.Mask & (1u << i)) {
                std::memcpy(dest + at, Memory.data() + s.Entries[i].Address, s.Entries[i].Length);
                at += s.Entries[i].Length;
            }
        // The bytes are already copied here: with FailStd set, dest is filled although the read
        // reports failure.
        return at == total && !FailStd;
    }
    // Gathers entries in the same order as ReadStd, but sizes the buffer itself, ignores FailStd
    // and leaves Selections alone.
    bool ReadCtx(const tabuol& s, tbreakbuf& out, TCommContext&) override
    {
        out.Word0 = 0x0008;
        // A buffer reused from an earlier read would otherwise keep its old bytes in front.
        out.Data.clear();
        for (int i = 0; i < 16; ++i)
            if (s.Mask & (1u << i))
                out.Data.insert(out.Data.end(), Memory.begin() + s.Entries[i].Address,
                                Memory.begin() + s.Entries[i].Address + s.Entries[i].Length);
        return true;
    }
    bool ReadNote(const std::uint8_t*, int len, std::uint8_t*, int* reply, TCommContext&) override
    {
        // Keeps the message's length in units of four bytes: a len of 12 is recorded as 3. The
        // reply is left untouched although success is returned.
        NoteMessages.push_back(len / 4);
        (void)reply;
        return true;
    }
    bool Offline = false;
    bool FailStd = false;
    std::uint32_t Notepad = 0;
    // Zero-filled; a test puts its values at the same addresses that the selections name.
    std::vector<std::uint8_t> Memory = std::vector<std::uint8_t>(0x2000, 0);
    std::vector<tabuol> Selections;
    std::vector<int> NoteMessages;
};

// A connected controller with a compiled, verified program, as far as the objects' validity and the
// windows ask; its reads succeed and deliver nothing.
class OnlineCommPort : public IKvCommDataPort {
public:
    bool IsOffline() const override { return false; }
    bool IsInitialised() const override { return true; }
    bool LongAddresses() const override { return false; }
    std::uint32_t NotepadSize() const override { return 0; }
    std::uint32_t RegisterBase() const override { return 0; }
    std::uint32_t TableBase() const override { return 0; }
    bool StateWordValid() const override { return true; }
    bool OnlineChangesEnabled() const override { return false; }
    // Unlike FakeCommPort, which answers false here.
    bool NotepadCRCEquals() const override { return true; }
    bool ProgramCompiled() const override { return true; }
    bool ProgramVerified() const override { return true; }
    // Reports success without writing to the buffer, so the caller sees whatever it held before.
    bool ReadStd(const tabuol&, std::uint8_t*, int, TCommContext&) override { return true; }
    bool ReadCtx(const tabuol&, tbreakbuf&, TCommContext&) override { return true; }
    bool ReadNote(const std::uint8_t*, int, std::uint8_t*, int*, TCommContext&) override { return true; }
};
