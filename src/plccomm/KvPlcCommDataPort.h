// The communication registry's view of the controller object: its state and its three structured reads.
#pragma once

#include "KvCommCollection.h"

class TPlcClass;

class KvPlcCommDataPort : public IKvCommDataPort {
public:
    explicit KvPlcCommDataPort(TPlcClass& plc) : Plc(plc) {}

    bool IsOffline() const override;
    bool IsInitialised() const override;
    bool LongAddresses() const override;
    std::uint32_t NotepadSize() const override;
    std::uint32_t RegisterBase() const override;
    std::uint32_t TableBase() const override;
    // Set from the state word of the pass (TPlcClass::PassStateWord, -1 when the last read failed).
    bool StateWordValid() const override;
    bool OnlineChangesEnabled() const override;
    bool NotepadCRCEquals() const override;
    bool ProgramCompiled() const override;
    bool ProgramVerified() const override;
    bool ReadStd(const tabuol& selection, std::uint8_t* dest, int total, TCommContext& ctx) override;
    bool ReadCtx(const tabuol& selection, tbreakbuf& out, TCommContext& ctx) override;
    bool ReadNote(const std::uint8_t* entries, int entriesLen, std::uint8_t* dest, int* replyLen,
                  TCommContext& ctx) override;
    void DebugExchange(TCommContext& ctx) override;
    void OfflineStep() override;

private:
    TPlcClass& Plc;
};
