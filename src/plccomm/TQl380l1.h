// Protocol layer 1: one method per controller service. Every service is one call of the channel's
// communication server (or a batch of several); the layer types request and reply, connects and
// identifies the controller, reads and checks its maps, takes and gives back the server's channel
// lock and records every message in the communication monitor.
//
// Everything the controller sends is outside input: each length, offset and count of a reply is
// checked against the reply and the destination before it is used.
#pragma once

#include "TCommContext.h"
#include "TQl380l1Maps.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct TTimeOfDay {
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
};
struct TDate {
    int Year = 2000;
    int Month = 1;
    int Day = 1;
};

class TQl380l1 {
public:
    static constexpr int kTimeout = 10000;
    static constexpr int kMaxRead = 243;
    static constexpr int kMaxWrite = 235;
    static constexpr int kIdentLength = 243;
    static constexpr int kMaxBatchMessages = 5;
    static constexpr int kMaxBatchSend = 1400;

    TQl380l1();
    virtual ~TQl380l1();
    TQl380l1(const TQl380l1&) = delete;
    TQl380l1& operator=(const TQl380l1&) = delete;

    // The controller object decides whether it accepts the controller of this system name.
    virtual bool ValidateSystemConnection(const std::string& systemName, TCommContext& ctx) = 0;

    std::uint8_t ControllerAddress = 0;
    // Written by the communication thread as it initialises the controller, read by the user-interface
    // thread as it enables the commands.
    std::atomic<bool> Initialised{false};
    bool UsedByOtherConnection = false;
    std::atomic<bool> ProgramMapValid{false};
    std::uint32_t NotepadSize = 0;
    bool LastCallOk = false;
    bool IdentifyOnly = false;
    std::atomic<bool> EepromEnabled{false};
    std::uint16_t ProgramCrc = 0;
    std::uint32_t OnlineStatus = 0;
    bool UseDVariant = false;
    // The identification (AnalyseIdent): atomic, as the user-interface thread reads it while the
    // communication thread identifies the controller again.
    std::atomic<char> SeriesLetter{0};
    std::atomic<std::uint8_t> VersionB{0};
    std::atomic<std::uint8_t> VersionA{0};
    std::atomic<bool> HasRelayTrace{false};
    std::atomic<bool> HasMaskCW{false};
    std::atomic<bool> VersionA21OrB40{false};
    std::atomic<bool> LongAddresses{false};
    std::atomic<bool> MemoTablesPresent{false};
    std::atomic<bool> VersionAtLeast25{false};
    std::atomic<bool> VersionIs30{false};
    std::atomic<bool> AdvancedBreaks{false};
    std::atomic<bool> OnlineChangesSupported{false};
    tmmap MMap;
    tpmap PMap;
    tnmap NMap;
    tiomap IoMap;
    tdmap DMap;
    thead Head;
    std::uint32_t TableCount = 0;
    std::vector<std::uint16_t> Table;
    bool CommunicationLost = false;
    std::atomic<std::int32_t> ActivityCounter{0}; // -1 while a box of this layer is open

    // The exchange. recvLen: in the size of recv, out the bytes answered.
    bool Communicate(std::uint8_t address, std::uint8_t service, const std::uint8_t* send, int sendLen,
                     std::uint8_t* recv, int* recvLen, TCommContext& ctx, int timeout = kTimeout);
    // A batch of 1 to 5 messages. recvLens: in the slot of each reply, out the bytes answered;
    // recvTotal: in the size of recv, out the bytes used; results: one HRESULT per message.
    bool Communicate2(std::uint8_t address, int count, const std::uint8_t* services, const int* sendLens,
                      const std::uint8_t* send, int sendTotal, int* recvLens, HRESULT* results,
                      std::uint8_t* recv, int* recvTotal, TCommContext& ctx, int timeout = kTimeout);
    bool GetOK(TCommContext& ctx);
    bool Flush(std::uint8_t, TCommContext&, int) { return false; }

    // The server's channel lock: 0 success, 1 cancelled, 2 timed out, another code, or -1.
    int RequestSemaphore(TCommContext& ctx, int timeout);
    bool CancelRequestSemaphore(TCommContext& ctx);
    bool ReleaseSemaphore(TCommContext& ctx);

    void ForceNotInitialised() { Initialised = false; }
    void SetCommunicationLostFlgToSet() { CommunicationLost = true; }

    // Controller state.
    bool GetSW(std::uint16_t& sw, TCommContext& ctx);
    bool SetCW(std::uint16_t cw, TCommContext& ctx);
    bool MaskCW(std::uint16_t andMask, std::uint16_t orValue, TCommContext& ctx);
    bool GetSStat(tsstat& status, TCommContext& ctx);
    bool GetLStat(tlstat& status, TCommContext& ctx);
    bool GetErr(std::uint8_t* buffer, int* length, TCommContext& ctx);
    bool SetTimeDate(const TTimeOfDay& time, const TDate& date, std::uint8_t extra, TCommContext& ctx);

    // Memory.
    bool Read(std::uint32_t address, int count, std::uint8_t* buffer, TCommContext& ctx);
    bool Write(std::uint32_t address, int count, const std::uint8_t* data, TCommContext& ctx);
    bool ReadBlock(std::uint32_t address, int length, int& done, std::uint8_t* buffer, TCommContext& ctx);
    bool WriteBlock(std::uint32_t address, int length, int& done, const std::uint8_t* data, TCommContext& ctx);
    bool ReadFlash(std::uint32_t address, int count, std::uint8_t* buffer, TCommContext& ctx);
    bool WriteFlash(std::uint32_t address, int count, const std::uint8_t* data, TCommContext& ctx);
    bool ReadFlash(const std::uint8_t* request, int requestLen, std::uint8_t* reply, int* replyLen, TCommContext& ctx);
    bool WriteFlash(const std::uint8_t* request, int requestLen, TCommContext& ctx);

    // Pass-through services with the caller's request and reply.
    bool ReadS(std::uint8_t* reply, int* replyLen, TCommContext& ctx);
    bool WriteS(const std::uint8_t* request, int requestLen, TCommContext& ctx);
    bool WandR(const std::uint8_t* request, int requestLen, std::uint8_t* reply, int* replyLen, TCommContext& ctx);
    bool WandRS(const std::uint8_t* request, int requestLen, std::uint8_t* reply, int* replyLen, TCommContext& ctx);
    bool ReadNote(const std::uint8_t* request, int requestLen, std::uint8_t* reply, int* replyLen, TCommContext& ctx);
    bool WriteNote(const std::uint8_t* request, int requestLen, TCommContext& ctx);
    bool WandRNote(const std::uint8_t* request, int requestLen, std::uint8_t* reply, int* replyLen, TCommContext& ctx);
    bool ReadBits(const std::uint8_t* request, int requestLen, std::uint8_t* reply, int* replyLen, TCommContext& ctx);
    bool WriteBits(const std::uint8_t* request, int requestLen, TCommContext& ctx);
    bool ReadD(const std::uint8_t* request, int requestLen, std::uint8_t* reply, int* replyLen, TCommContext& ctx);
    bool ReadSD(std::uint8_t* reply, int* replyLen, TCommContext& ctx);
    bool WandRD(const std::uint8_t* request, int requestLen, std::uint8_t* reply, int* replyLen, TCommContext& ctx);
    bool WandRSD(const std::uint8_t* request, int requestLen, std::uint8_t* reply, int* replyLen, TCommContext& ctx);
    bool ReadBitsD(const std::uint8_t* request, int requestLen, std::uint8_t* reply, int* replyLen, TCommContext& ctx);
    bool ReadNoteD(const std::uint8_t* request, int requestLen, std::uint8_t* reply, int* replyLen, TCommContext& ctx);
    bool WandRNoteD(const std::uint8_t* request, int requestLen, std::uint8_t* reply, int* replyLen, TCommContext& ctx);

    // Maps. With read the record is fetched first; without, only checked.
    bool ReadMMap(tmmap& map, TCommContext& ctx, bool read);
    bool ReadPMap(tpmap& map, bool* valid, TCommContext& ctx, bool clearNibble, bool read);
    // ReadPMap of PMap, its validity into ProgramMapValid.
    bool ReadProgramMap(TCommContext& ctx, bool clearNibble, bool read);
    bool ReadNMap(tnmap& map, TCommContext& ctx, bool read);
    bool ReadIoMap(tiomap& map, TCommContext& ctx, bool read);
    bool ReadDMap(tdmap& map, TCommContext& ctx, bool read);
    bool GetRlyBpMap(trbp& map, TCommContext& ctx);
    bool gethead(thead& head, TCommContext& ctx);
    bool getpinfo(tpinfo& info) const;
    bool getdd(int module, tdd& descriptor, TCommContext& ctx);
    std::uint16_t getProgramCRC(TCommContext& ctx);
    std::uint32_t ProgramCrcAddress() const;
    int GetTableIndex(std::uint16_t value) const;
    bool GetOnlineChangesService(std::uint8_t subService, std::uint8_t* buffer, int* length, TCommContext& ctx);
    bool ReadOnlineMap(TKvOnLineMap& map, TCommContext& ctx);
    bool ReadOnlineStatus(TKvOnLineStatus& status, TCommContext& ctx);
    static std::uint16_t Crc(const std::uint8_t* bytes, std::size_t count);

    // Initialisation and identification.
    bool Init(TCommContext& ctx, bool identifyOnly);
    bool InitMultiMsg(IConnectedPlc2* batch, TCommContext& ctx);
    bool Init2MultiMsg(IConnectedPlc2* batch, bool notepadQuestion, TCommContext& ctx);
    bool Connect(TCommContext& ctx);
    bool Ident(std::uint8_t* buffer, int* length, TCommContext& ctx);
    // The identification reply of length bytes, or null to clear.
    void AnalyseIdent(const std::uint8_t* ident, int length);
    bool GetPLCver(char* text, int length) const;
    bool IsEnabledEEPROM(TCommContext& ctx);

protected:
    // An error box of this layer: task-modal, error icon; the text also goes to the monitor.
    void ShowLayerError(const std::string& text, TCommContext& ctx);
    // The Status for a reply of got bytes where expected were due.
    bool ExpectReply(int got, int expected, const std::uint8_t* reply, TCommContext& ctx);
    bool CheckFullInit(TCommContext& ctx);
    bool AddressRead(std::uint8_t service, std::uint32_t address, int count, std::uint8_t* buffer, TCommContext& ctx);
    bool AddressWrite(std::uint8_t service, std::uint32_t address, int count, const std::uint8_t* data,
                      TCommContext& ctx);
    bool PassThrough(std::uint8_t service, const std::uint8_t* request, int requestLen, std::uint8_t* reply,
                     int* replyLen, TCommContext& ctx);
    void CheckMMap(tmmap& map, TCommContext& ctx);
    void CheckPMap(tpmap& map, bool clearNibble);
    void ConvertDescriptor(tdd& descriptor) const;
    void ClearCachedState();
    bool ReadTable(TCommContext& ctx);
    void ReadGSeriesValue(TCommContext& ctx);
    bool EepromRule(std::uint16_t kind, std::uint8_t byte78, std::uint16_t sw) const;
    std::uint32_t HeadAddress() const { return MMap.ProgramMap().Address + PMap.HeadOffset(); }
    int HeadReadLength() const;

private:
    // Owned by initialisation and identification (TQl380l1Init.cpp).
    struct TInitStage {
        std::uint32_t GSeriesValue = 0;
    } InitStage;
};

// True when the system name names one of the variants that do not answer the notepad question.
bool IsNoNotepadVariant(const std::string& systemName);
