// The one compiler object: central-unit options, option flags, the include search path, the state
// of a compile and its work buffers, and the host hooks through which the environment's subclass
// supplies files and receives messages. Everything a compile changes lives here or in the compile
// results, so a compile can run on a worker thread.
#pragma once

#include "CpmOptions.h"
#include "InputBuffer.h"
#include "KvPouNodeCollection.h"
#include "KvReservedRegCollection.h"
#include "kvutils/KvTCollection.h"
#include "NoteRArray.h"
#include "TxUsiCollection.h"
#include "LabelClass.h"
#include "compiler/lookup/LookupHost.h"
#include "compiler/lookup/AbsoluteOperand.h"
#include "kvutils/StreamableObject.h"
#include "platform/win/KvAtomicFile.h"
#include "TraceInfo.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

class InstructionSet;
class TraceClass;
class KvCodeBuffer;
class KvTarnLibraryCollection;
class KvLookupTable;
class KvDebugObjectCollection;
struct InstrRow;
class KvOFStream;
class SectionFileTokenizer;
class StructDescr;
struct SymbolName;

class Compiler380;
extern Compiler380* TheCompiler380;

// The compiled central-unit type of TheCompiler380, 0 without one.
int GetCompiledCpmType();
// The symbol table's callback for names no scope knows: a latent instance of the compiler object
// given as user data (TheCompiler380 when none), declared on its first use.
SymbolName* ResolveUnknownName(const char* start, const char* end, void* userData);

using KvTimerOffsCollection = KvTCollection<std::uint32_t, std::uint32_t&>;

class Compiler380 : public StreamableObject, public ILookupHost {
public:
    static constexpr const char* kClassName = "Compiler380";
    static constexpr const char* kDefaultIncludeDirs = "$(KORVEL);$(KORVEL)Usi";
    static constexpr std::uint32_t kDefaultOptions = 0x91;
    static constexpr int kIncludeDepth = 16;
    static constexpr int kIfLevels = 15;
    static constexpr int kLineSize = 256;
    static constexpr int kProcessCount = 65;
    static constexpr int kMaxUnits = 256;

    // Option flags.
    enum : std::uint32_t {
        optWarnings = 0x01,
        optListing = 0x02,
        optMap = 0x04,
        optPublic = 0x08,
        optRemZoneFromOptions = 0x10,
        optRecompileRemZone = 0x20,
        optWarnLongConversion = 0x40,
        optAskSymbolManager = 0x80,
        optXrefs = 0x100,
    };
    // State flags.
    enum : std::uint32_t {
        stStop = 0x01,
        stCompiling = 0x02,
        stLinked = 0x04,
        stRecompile = 0x08,
        stRepeatedPass = 0x10,
    };

    Compiler380();
    ~Compiler380() override;
    Compiler380(const Compiler380&) = delete;
    Compiler380& operator=(const Compiler380&) = delete;

    const char* GetStoredClassName() const override { return kClassName; }

    // Host hooks.
    virtual const char* GetMainFileName(bool newBuild) = 0;
    virtual const char* GetNextSourceFile() = 0;
    virtual void AddMessage(int kind, const char* fileName, const char* intro, const char* text, int flag,
                            int line, int column) = 0;
    virtual int SetCpmType(int type);
    // May supply the text of a source and rewrite its path.
    virtual bool OpenSourceHook(std::string& path, std::vector<char>& text, int flags);
    virtual void ReportError(const char* text, int line, int column, const char* intro, const char* file) = 0;
    virtual const char* GetPathMacroText() = 0;
    virtual bool AllowUseLib() = 0;
    virtual int GetIecSymbolInfo(const char* name, std::string& description, int& record) = 0;
    virtual int GetIecMemberInfo(const char* name, std::string& description, int& record) = 0;

    // ILookupHost.
    int GetCurrentFileNumber() const override { return m_nCurFile; }
    int GetCurrentLine() const override { return m_nCurLine; }
    bool IsXrefWanted() const override;
    bool IsIecProject() const override { return m_bIecProject; }
    int GetCpmType() const override { return m_nCompiledCpmType; }
    // Inside a unit: 0 " R0~" (the type and temporary structures, addressed from the instance),
    // 1 the on-stack prefix; "%R" in an IEC project. Null outside a unit.
    const char* GetMemberSuffix(int which) const override;

    static void GetDefaultCpmOptions(CpmOptions& out);
    void SetState(std::uint32_t bits) { m_nState |= bits; }
    void ClearState(std::uint32_t bits) { m_nState &= ~bits; }
    std::uint32_t GetState() const { return m_nState; }
    void SetProgramLinked(bool linked) { linked ? SetState(stLinked) : ClearState(stLinked); }
    bool IsRepeatedPass() const { return (m_nState & stRepeatedPass) != 0; }
    bool IsCompiling() const { return (m_nState & stCompiling) != 0; }
    // The file and line of the innermost include-stack entry (where a macro was called); false when
    // the stack is empty.
    bool GetInnermostInclude(int& file, int& line) const
    {
        if (m_IncludeStack.empty())
            return false;
        file = m_IncludeStack.back().file;
        line = m_IncludeStack.back().line;
        return true;
    }
    // Whether the file being read was included as a library file.
    bool IsCurrentFileLib() const { return m_bCurrentLib; }
    // Set by the host's source hook when it refused a source and has reported why; the reader then
    // adds no message of its own.
    bool m_bSourceReported = false;

    void Reset();
    void ClearResults();
    void CountWarning();
    void SetIncludeDirs(const char* text) { m_IncludeDirs = text ? text : ""; }
    const std::string& GetIncludeDirs() const { return m_IncludeDirs; }
    void SetPathMacros(const char* text) { m_PathMacros = text ? text : ""; }
    const std::string& GetPathMacros() const { return m_PathMacros; }
    // The search path as the file search reads it: a path macro written directly before a folder
    // name ("$(KORVEL)Usi") gets a "/" between, since the macros end without one.
    std::string GetExpandedIncludeDirs() const;

    void StoreOptions(KvOFStream& out);
    bool LoadOptions(SectionFileTokenizer& in);

    int RegisterCompiledFile(const char* name);
    std::string GetNextFileName() const;

    bool AllocWorkBuffers();
    void ClearWorkBuffers();
    void FreeWorkBuffers();
    void ClearProcessOffsets();

    // Fetches the text of the id and reports it; column 0 means the "#srcline" column when the
    // line is the "#srcline" line, else 1. Returns the id.
    int ReportMessageId(int id, int line, int column = 0);
    int ReportMessageId(int id) { return ReportMessageId(id, m_nCurLine, 0); }
    // Counts a reported text by its first letter (W warning, F fatal: stop, E or none an error) and
    // posts progress; every report of the compiler passes here before the host's ReportError. Inside
    // a macro expansion it first adds the note 2155 at the macro's call (file and line of the
    // innermost include-stack entry, the report's column), counted as a warning.
    void ClassifyMessage(const char* text, int column = 1);

    // Source reader.
    // Starts reading a program: the main file is opened with an empty include stack.
    bool OpenMainSource(const char* path);
    int ReadNextLine(char* buffer, int size);
    InputBuffer* OpenSourceFile(const char* name, bool quiet = false);
    // The file a source name stands for on the include search path; OpenSourcePath opens it as found.
    std::string FindSourcePath(const char* name) const;
    InputBuffer* OpenSourcePath(std::string path, bool quiet = false);
    int PushSourceFile(bool commonHeader);
    int PopSourceFile(bool restoreCounts);
    void CloseSourceFile();
    void CloseAllSources();
    static void NormalizeSourceLine(char* line, char* comment = nullptr);
    // The same for a line whose length (up to its first NUL) is known.
    static void NormalizeSourceLine(char* line, size_t length, char* comment);
    int CheckLineEnd(const char* cursor, int errorId) const;
    int SkipToNextToken(char*& cursor, bool substitute, bool* lineRead = nullptr);
    static const char* ParseFileOperand(const char* text, char* name, int size, bool* autoFlag, bool* libFlag);
    // 0 after a reported failure, 1 when a macro call became "NOP -1", 2 otherwise.
    int SubstituteLine(char* text, int size, intptr_t* typeResult = nullptr, bool evaluateOperators = true,
                       bool recordXrefs = true);
    bool IsFileCompiled(const std::string& path) const; // a path FindSourcePath found

    // Macros and options.
    int DefineMacro(const char* text);
    SymbolName* ExpandMacro(const char* text);
    int CheckCircDirective(const char* text);
    int ParseCpmOption(const char* text, int length, CpmOptions& options, int* index, int* value, bool projectMode);
    int DefinePlcTypeSymbol();

    // Program header and the system prelude.
    int ParseProgramHeader(char* line, int size);
    // Directives of this stage; null when the line is no directive known here.
    const char* ProcessDirective(char* cursor, int room);
    int ParseSrcFile(const char* cursor);
    int ParseSrcLine(const char* cursor);

    // Assembler: one line at the parse cursor of m_Line. Results are 0 or a message id.
    int CompileLine();
    int CompileInstruction(const InstrRow*& row);
    int EncodeOperands(int operandKind);
    int EmitCode(const std::uint8_t* bytes, int count);
    int GetProcessBufferSize(int process) const;
    // The base of the area in the flat address space when the form accepts it, else -1.
    int GetAreaBase(std::uint16_t areas, char area) const;
    // The one-line assembler: text upper-cased and given back substituted; dest has room for 10
    // bytes, the count is m_nCodeLength. Nothing is reported except the warning 2129.
    int AssembleInstruction(char* text, int size, std::uint8_t* dest, char* typeLetter, bool* unchanged);

    // Declarations: results 0 or a message id unless said otherwise.
    int DeclareRegisters(char* cursor, bool remanent);
    int DeclareLabels(char* cursor);
    // The position after the declaration, null after a reported error.
    char* DefineStruct(char* text, int room, int unit);
    // The cursor at the index's ",", the cursor unchanged without an index (code 1010), null on
    // an error (code = message id).
    char* ParseAbsoluteIndex(char* cursor, int& index, int* bit, int& code);
    void AlignRegisterCursor(bool aligned, bool singleElementary, int sizeClass, int& bit, int& byte) const;
    void PlaceRegisterItem(bool aligned, int explicitBit, int explicitIndex, KvReservedRegCollection& regs,
                           int count, int elementSize, bool reserved, int& bit, int& index);
    // Data areas ('T', 'D', 'M', 'U'), units, modules, memo tables.
    int DeclareAreaData(char* text, char area, std::uint8_t* moduleRecord);
    int DirectiveMemo(char* text);
    int DirectiveModule(char* text);
    int DirectiveUnit(char* text, int length);
    // "#USI": a module file placed, relocated and listed; 0 or a message id.
    int ProcessUsiDirective(char* text);
    int CheckTableSpace(int used, int needed) const;
    // Writes the register map file (switch 4); 0 or a message id.
    int WriteRegisterMap(const std::string& path);

    // Library source text of a library build ("<SYSGEN>/<name>.lib"): lines of 'LIB' files.
    enum EchoForm { echoDirective, echoUnitStart, echoLine, echoContinuation };
    // Opens (first pass: creates) the text; false when it cannot be created.
    bool OpenLibrarySource();
    // 0, or 2067 when a write failed. The text replaces the file whole only when every write went out.
    int CloseLibrarySource();
    // Text the source hook adds for a translated file, between the echoed lines.
    void AppendLibrarySource(const std::string& text);
    // Writes the line when it comes from a 'LIB' file and no "#srcfile" position is in force.
    void EchoLibraryLine(const char* line, EchoForm form);
    bool IsLibraryLine() const { return m_bBuildingLibrary && m_bCurrentLib && m_nSrcFile < 0; }
    int m_nEchoDepth = 0;         // raised while an echoed directive runs
    bool m_bEchoUnit = false;     // from "#POU" to "#ENDPOU"
    int m_nEchoMarkerFile = -1;   // file of the last "#srcfile" marker written

    // Absolute operands of a line: the use recorded, an 'R' operand noted for the map.
    bool NoteLineAbsoluteOperand(const char* line, ParsedAbsOperand& operand);
    void NoteAbsoluteOperandUse(const ParsedAbsOperand& operand); // the use of the current line
    void NoteAbsoluteRegister(int address, int bit, char width);
    // The symbols lines' first words name (the table's FindName in the current scope, then the
    // global one), kept while the table's answers stay the same.
    struct LineWordMemo {
        const SymbolName* symbol = nullptr;
        std::uint8_t length = 0; // 0: empty
        char word[15] = {};
    };
    std::array<LineWordMemo, 32> m_LineWords;
    NameStamp m_LineWordStamp; // the table's stamp the words were looked up at
    // Step after the compile: the remanent zone checked and resized by the sizing mode.
    void SizeRemanentZone();
    int m_nRemanentNeeded = 0; // end of the remanent registers allocated so far

    // The compile driver; the result is the error count. cancel may be null; another thread sets it
    // to stop the compile. What a host hook raises ends the compile (files and buffers freed) and
    // goes on to the caller.
    int CompileProgram(const char* fileName, std::uintptr_t window, const std::atomic<bool>* cancel);
    // Lines read by the last compile and the body length of its linked image (after the header).
    int GetLinesRead() const { return m_Reader.m_nLinesRead; }
    std::uint32_t GetBodyLength() const { return m_Link.m_nBodyLength; }
    static std::uint32_t MakeTraceReference(int process, int traceIndex)
    {
        return (std::uint32_t(process | 0x80) << 24) | (std::uint32_t(traceIndex) & 0xFFFFFF);
    }
    // Posts the driver's progress message to its window; the build window's host overrides it.
    virtual void PostCompilerProgress(std::uintptr_t window, unsigned message, std::uintptr_t wParam,
                                      std::intptr_t lParam);
    static constexpr unsigned kProgressMessage = 32770;
    static constexpr int kImageHeaderSize = 42;
    static constexpr std::uint32_t kCodeAreaOffset = 64000;
    // The generated-files path of the main file with this extension ("$(SYSGEN)" expanded).
    std::string GetOutputPath(const char* extension) const;

    // Options and results.
    CpmOptions m_CpmOptions;
    std::uint32_t m_nOptions = kDefaultOptions;
    std::int32_t m_nRemZoneMode = 1;
    std::int32_t m_nProgramSizeG = 0;
    std::int32_t m_nCompiledCpmType = 0;
    bool m_bNoHostSources = false;
    bool m_bIecProject = false;       // set by the build driver from the project
    bool m_bBuildingLibrary = false;  // set by the library build
    int m_nInstructionTable = 0;      // 0 table A, 1 table B
    CpmLimits m_Limits;

    // Identification block and system block.
    std::array<std::uint8_t, 58> m_IdBlock{};
    std::array<std::uint8_t, 256> m_SystemBlock{};
    int m_nSystemBlockLength = 20;

    // Counters of a compile.
    int m_nErrors = 0, m_nFileErrors = 0, m_nWarnings = 0, m_nFileWarnings = 0, m_nSavedWarnings = 0;
    int m_nCurLine = 0;
    int m_nCurFile = -1;
    int m_nSrcFile = -1, m_nSrcLine = -1, m_nColumn = 1;
    int m_nCurProcess = -1;
    int m_nLastTrace = -1;
    int m_nMacroDepth = 0;
    int m_nRegisterCounter = 0, m_nRemanentCounter = 0, m_nRemanentStart = 0;
    // The current file's name shortened to 25 characters for messages, made when first asked for: it
    // reads the working folder, too dear for every file opened.
    const std::string& ShortPath();
    std::string m_ShortPathOf; // the current file's name
    std::string m_ShortPath;   // made of m_ShortPathMadeOf
    std::string m_ShortPathMadeOf;
    char m_Comment[255] = {};
    char m_RawLine[255] = {};

    // Conditional assembly: depth and, per level 1..15, state, file and line of its "#IF".
    int m_nIfDepth = 0;
    std::array<int, kIfLevels + 1> m_IfFile{};
    std::array<int, kIfLevels + 1> m_IfLine{};

    // Work buffers of a compile.
    std::vector<TraceInfo> m_UnitPositions;
    std::vector<std::uint8_t> m_UnitRecords;
    std::vector<std::uint16_t> m_TableDirectory;
    std::vector<std::uint16_t> m_UsiOffsets;
    std::vector<std::uint8_t> m_ModuleArea;
    std::vector<std::uint16_t> m_MemoDirectory;
    std::unique_ptr<LabelClass> m_pLabels;
    std::array<std::uint32_t, kProcessCount> m_ProgProc{};
    std::array<KvCodeBuffer*, kProcessCount> m_ProcBuffers{};
    std::array<std::uint8_t, 2048> m_DArea{};
    int m_nDAreaLength = 0, m_nMemoCount = 0, m_nUnitCount = 0, m_nUsiAreaLength = 0;
    KvTimerOffsCollection m_TimerOffsets{128, 128};

    // Assembler state of one line and of the compile.
    char m_Line[kLineSize] = {};
    char* m_pCursor = m_Line;
    const InstructionSet* m_pInstrSet = nullptr;
    const InstrRow* m_pRow = nullptr;
    TraceInfo m_Trace;
    std::uint32_t m_nCodeLength = 0;
    bool m_bLineCode = false;
    bool m_bMacroCall = false;
    std::string m_MainFile;
    std::FILE* m_pListing = nullptr;
    std::unique_ptr<KvAtomicStream> m_pListingFile; // where m_pListing writes; replaces the listing at the end
    bool m_bLineListed = false;
    std::uintptr_t m_nProgressWindow = 0;
    std::array<KvReservedRegCollection, 2> m_ReservedRegs;
    NoteRArray m_RegNotes;
    // Table area: data (the linker copies it to the image's table space), length, current number.
    std::vector<std::uint8_t> m_TableData;
    int m_nTableLength = 0, m_nTableNumber = 0;
    bool m_bMemoTablesSupported = false; // follows SetCpmType: types 6 and 7
    int m_nMemoNumber = 0;
    int m_nModuleLength = 0, m_nModuleCount = 0;
    // USI modules: area, next offset and number.
    std::vector<std::uint8_t> m_UsiArea;
    int m_nUsiNextOffset = 0, m_nUsiNumber = 0;
    // Each process's code as the line loop left it; the linker lays it into the image.
    std::array<std::vector<std::uint8_t>, kProcessCount> m_ProcessCode;

    // POU call tree and instances (held by the compile results) and the latent function instances.
    KvPouNodeCollection& PouCallTree() const;
    KvPouInstancesCollection& PouInstances() const;
    KvDebugObjectCollection& DebugObjects() const;
    KvLatentFuncInstancesCollection m_LatentInstances;
    // "#DEFPOU": the text after the directive word; 0 or a message id (the structure reports its own).
    int DefinePouType(char* text, int length);
    // "#POU name", or "#ENDPOU" with null; 0 or a message id.
    int PouDirective(char* text);
    void ResetPouState();
    bool IsPouOpen() const;
    SymbolName* ResolveLatentInstance(const char* start, const char* end);
    // "#DEBUG" and "#DEBUG_LEFT", read from the raw line so the text keeps its case; 0 or a message id.
    int DirectiveDebug(bool left);
    // The call or instance-address instruction of the line, before its operand is substituted.
    int NotePouOperand(const InstrRow& row, const char* operand);
    // The trace item just added for the line: stores the unit's marks and the call's reference.
    void StorePouMarks(int traceIndex);
    // POU state of the compile.
    int m_nPouCurNodeId = -1;
    std::string m_PouName, m_PouTempName, m_PouOnStackName;
    SymbolName* m_pPouType = nullptr;
    SymbolName* m_pPouTemp = nullptr;
    SymbolName* m_pPouOnStack = nullptr;
    std::string m_PouOnStackPrefix;
    int m_nPouScope = -1;
    bool m_bPouSkip = false;        // the reader drops lines up to "#ENDPOU"
    bool m_bPouCallMark = false;
    bool m_bPouStartMark = false, m_bPouEndMark = false, m_bPouReturnMark = false;
    bool m_bPouCodeStartPending = false; // set by "#SRCLINE": the next trace item starts the body's code
    // The code parts of the used libraries are being read.
    bool IsReadingLibraryCode() const { return m_nLibrarySection >= 0; }

    // Libraries of the compile ("#USELIB" and their dependencies), read after the main source of
    // an IEC project, in collection order.
    KvTarnLibraryCollection& GetLibraries();
    // "#USELIB" and "#ENDLIBS" (types 6 and 7): 0 or a message id.
    int DirectiveUseLib(const char* cursor);
    int IncludeCommonLibraryHeader();
    // The libraries' used-function lists linked into the POU call tree: the first error or 0.
    int LinkLibraryCalls();
    // The next library's code part as the current source; false when none is left.
    bool OpenNextLibrarySection();
    // A line of a crypted library section: 1 read, 0 the current source is no such section, -1 ended.
    int ReadCryptedLibraryLine(char* buffer, int size);
    // The code part of the library at this path for the reader (false: not a library of the compile).
    bool LoadLibrarySectionText(const std::string& path, InputBuffer& reader);
    void ResetLibraries();
    int m_nLibrarySection = -1;    // -1 none read yet, -2 all done, else the library being read
    int m_nFirstLibraryFile = -1;  // compiled-file index of the first library read
    bool m_bCryptedSection = false; // the current source is a masked library's code

    // Linker: results 0 or a message id (LinkProcessBuffers also -1 after a reported failure).
    int MergeProcessBuffers();
    int LinkProcessBuffers();
    void BuildProgramIdBlock();
    void BuildSystemBlock();
    void MarkProcessBits();
    int PutImageBytes(const void* bytes, std::uint32_t length);
    // Publishes a linked image in the compile results with its CRCs, or clears them.
    void PublishImage(bool linked);
    // The build's date and time; null takes the local time. Tests set it so images compare.
    std::tm (*m_pBuildClock)() = nullptr;

private:
    struct IncludeEntry {
        std::unique_ptr<InputBuffer> reader;
        int line = 0, errors = 0, warnings = 0, file = -1, srcFile = -1, srcLine = -1, column = 1;
        bool translated = false, lib = false, commonHeader = false;
    };

    KvLookupTable& Lookup() const;
    const char* CurrentFileName() const;
    int BeginConditional(int kind, const char* rest);
    int ElseIfConditional(int kind, const char* rest);
    int ElseConditional(const char* rest);
    int EndConditional(const char* rest);
    int EvaluateCondition(int kind, const char* rest, bool& result);
    bool ReadMacroLine(char* buffer, int size, bool& restart, size_t& length);
    int DirectiveInclude(const char* cursor);
    int DirectiveDef(char* cursor);
    int DirectiveError(const char* cursor);
    int ParseOperandAddress(const char*& p, int elementSize, std::int64_t limit, std::uint32_t& address);
    int ParseOperandIndex(const char*& p, int elementSize, std::int64_t& value);
    int ParseOperandOffset(const char*& p, std::int64_t& value);
    int ParseBitNumber(const char*& p, int& bit, std::int64_t& byteCarry);
    int DefineLabelLine(char* word, char* wordEnd, const InstrRow*& row);
    int TakeAutomaticLabel(const char* name, char* nameStart, char* nameEnd);
    int EmitInstruction(const InstrRow& row, int form, std::uint16_t opcode, bool extended, int lengthClass,
                        std::uint64_t value, int subIndex);
    // EncodeOperands by operand kind: an area operand, a register letter, an immediate number; each
    // fills the code that EncodeOperands then checks and emits.
    struct OperandCode;
    struct AreaOperand;
    int EncodeAreaOperand(OperandCode& code, AreaOperand& area, int lowHigh, const char*& p);
    int ParseAreaAddress(OperandCode& code, AreaOperand& area, const InstrRow& row, std::int64_t limit,
                         const char*& p);
    int NoteAreaReference(char area, int form, std::uint32_t address);
    int EncodeRegisterLetterOperand(OperandCode& code, bool regLetterRow, const char*& p);
    int EncodeImmediateOperand(OperandCode& code, int cast, bool regLetterRow, const char*& p);
    int PlaceNumberedLabel(int number);
    void ListLine(int lineNo, std::uint32_t codeBefore, bool code, const char* raw);
    void ListText(const char* text);
    int WritePublicList(const std::string& path);
    // The steps of CompileProgram.
    bool BeginCompile(const char* fileName, std::uintptr_t window);
    bool PrepareCompile();
    bool OpenListing();
    bool ReadProgramHeaderUnlisted();
    void CompileSourceLines(std::uintptr_t window, const std::atomic<bool>* cancel);
    void TraceLineCode(std::uint32_t codeBefore);
    void EndSourceLines();
    void LinkCompiledProgram(bool proceed);
    void WriteCompileOutputs();
    void EndCompile();
    int RunCompile(const char* fileName, std::uintptr_t window, const std::atomic<bool>* cancel);
    void StartProcess(int process);
    void ResetDeclarations();
    int ParseStructMember(char*& p, std::string& text, int unit);
    int DefineAreaSymbol(char*& p, const StructDescr& type, const std::string& typeText, int typeId, char area,
                         int index, int bit, bool isPublic);
    int StoreAreaValues(char*& p, StructDescr& type, char area, std::uint8_t* dest, int capacity, int start,
                        int& used);

    std::uint32_t m_nState = 0;
    std::string m_IncludeDirs = kDefaultIncludeDirs;
    std::string m_PathMacros;
    int m_nNextFileNumber = 0;
    bool m_bCurrentLib = false;
    std::vector<IncludeEntry> m_IncludeStack;
    int m_nPreludeDepth = -1;  // the reader stops at the end of the file opened at this depth
    bool m_bPreludeEnded = false;
    char m_ContLine[kLineSize] = {};

    // State that one stage alone touches, held apart per stage.

    // Owned by the source reader (Compiler380Reader.cpp).
    struct ReaderState {
        std::unique_ptr<InputBuffer> m_pReader;
        int m_nLinesRead = 0;
        int m_nQcfFile = -1;
        std::array<int, kIfLevels + 1> m_IfState{}; // the state of each "#IF" level
    } m_Reader;

    // Owned by the declarations (Compiler380Declarations.cpp).
    struct DeclarationState {
        // Register allocation of "#REG" (0) and "#REM" (1).
        struct RegCursor {
            int byte = 0, bit = 0, resByte = 0, resBit = 0;
        };
        std::array<RegCursor, 2> m_RegCursor{};
        std::vector<std::string> m_StructMembers; // member names of the "#STRUCT" being read
    } m_Declarations;

    // Owned by the assembler (Compiler380Assembler.cpp): the one-line assembler's destination.
    struct AssemblerState {
        std::uint8_t* m_pOneLineDest = nullptr;
    } m_Assembler;

    // Owned by the POU stage (Compiler380Pou.cpp).
    struct PouState {
        std::string m_PouPendingInstance;
        mutable std::string m_MemberSuffix[2]; // what GetMemberSuffix hands out
    } m_Pou;

    // Owned by the libraries stage (Compiler380Libraries.cpp, Compiler380LibrarySource.cpp).
    struct LibraryCollectionDeleter {
        void operator()(KvTarnLibraryCollection* libraries) const;
    };
    struct LibraryState {
        std::unique_ptr<KvTarnLibraryCollection, LibraryCollectionDeleter> m_pLibraries;
        std::vector<char> m_LibraryCode; // the code part of the library being read
        std::FILE* m_pLibrarySource = nullptr;
        std::unique_ptr<KvAtomicStream> m_pLibrarySourceFile; // where m_pLibrarySource writes
        bool m_bLibrarySourceFailed = false;
    } m_Libraries;

    // Owned by the linker (Compiler380Linker.cpp).
    struct LinkState {
        std::vector<std::uint8_t> m_MergedCode;   // every process's code, the permanent one first
        std::array<std::uint16_t, 21> m_Header{}; // image header words as the linker writes them
        std::uint32_t m_nBodyLength = 0;          // image bytes after the header
        std::uint8_t* m_pLinkImage = nullptr;     // the image being written (the results' buffer)
    } m_Link;

    // Owned by the compile driver (Compiler380Driver.cpp).
    struct DriverState {
        bool m_bUserBreak = false;
        // The code area of the first process lies at kCodeAreaOffset. Zeroed memory from calloc: its
        // pages are touched only as code comes, not all at the start of every compile.
        std::unique_ptr<std::uint8_t[], void (*)(void*)> m_Image{nullptr, std::free};
    } m_Driver;
};
