/*
 * Runs a compiled controller program against a register space that the caller owns. Load copies
 * the image and finds its process entries and label table; RunProcess and Resume then run one
 * process until it ends, faults, is held by the debug hook or has spent its budget. OpAt decodes
 * an instruction when control first reaches it and keeps the result in ops_, where ops link to
 * each other by index. Loop executes them on an eight-level accumulator stack held in locals,
 * which it writes back to st_ before helpers and hooks and when it returns. Timer and counter
 * states lie in timers_.
 */
#include "SimInterpreter.h"

#include "compiler/isa/InstructionSet.h"
#include "platform/win/KvByteOrder.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <string_view>

namespace platform::commservers {

namespace {

// The predicates further down test ranges of this order (IsJumpOrCall, IsWordArith,
// IsTimerOrCounter, IsTableOp, IsStore), so the place of a new kind decides which rules it falls
// under. The values have to fit a byte, since the width flags of a semantic start at bit 8.
enum Kind : std::uint8_t {
    kUnknown, kNotExec, kFault,
    kLd, kLdc, kAnd, kAnc, kOr, kOrc, kXor, kXoc,
    kWr, kWrc, kSet, kRes, kLet, kBet,
    kAdd, kAdx, kSub, kSux, kMul, kMud, kDiv, kDid, kNeg, kInr, kDcr, kCmp, kEq, kLt, kGt, kLts, kGts,
    kSwp, kPop,
    kJmp, kJmd, kJmc, kJc, kJnc, kJz, kJnz, kJs, kJns, kJmi, kCal, kCad, kCac, kCai, kRet, kRed, kRec,
    kNop, kEnd, kEd, kEc, kEoc,
    kTon, kTof, kImp, kRto, kCtu, kCtd, kCnt, kSfl, kSfr,
    kSnd, kSrd, kMov, kFil, kLtb, kWtb, kFtb, kMax, kSArith, kExt,
    kRol, kRor, kShl, kShr, kFArith, kFCmp, kFUnary, kConv, kBcdConv,
    kLea, kLdi, kWri, kPsh, kPopTo, kChg, kWac, kLac,
    kSwl, kStk, kFlg, kBr, kSeq, kStr
};

// Where an op's operand comes from. With mStack it is the top of the accumulator stack, and
// fetching it removes it; the other modes leave the stack alone.
enum Mode : std::uint8_t { mNone, mBit, mMem, mImm, mStack };

// Width flags beside the kind: 32-bit (the L-instructions) or 64-bit data. Bits 10 to 15 pick the
// function of a family (which float operation, which conversion).
constexpr std::uint16_t kW32 = 0x100, kW64 = 0x200;
// The function number sits above the width flags: Fn(1) is 0x400, and shifting the word right by
// 10 gives 1 again whatever the width. Six bits are left for it, so numbers up to 63 fit.
constexpr std::uint16_t Fn(int n) { return static_cast<std::uint16_t>(n << 10); }

enum FArith { faAdd, faSub, faMul, faDiv, faPow, faHyp };
enum FCmp { fcFlags, fcEq, fcLt, fcGt };
enum FUnary { fuCei, fuFlo, fuRnd, fuAbs, fuCsg, fuLog, fuExp, fuLn, fuSqr, fuSin, fuAsn, fuCos, fuAcs, fuTan, fuAtn };
enum Conv { cvUwf, cvUlf, cvUldf, cvUfw, cvUfl, cvUdfl, cvIwf, cvIlf, cvIldf, cvIfw, cvIfl, cvIdfl, cvFdf, cvDff };
enum BcdConv { bcBin, bcBcd, bcBil, bcBcl, bcBas, bcAsb };
// The four maximum functions come first, because ExecMaxMin tells the directions apart by one
// comparison with mmMaxd.
enum MaxMin { mmMax, mmMaxs, mmMaxf, mmMaxd, mmMin, mmMins, mmMinf, mmMind };
enum SArith { saCmps, saMuls, saDivl, saDivs, saMod, saMods };
enum Ext { exExtb, exExtw, exAbsl };
constexpr std::uint16_t F32 = kW32, F64 = kW64;

// What each handler of the tables' semantics column does (docs/instruction-semantics.md), in the
// order of InstrSemantics; the rows and their encodings stay in the tables.
struct Semantic {
    InstrSemantics semantics;
    // Decode takes this word apart. For SEM_SUDF, which is kFArith | F64 | Fn(faSub), the low byte
    // gives the kind, bit 9 a natural width of 64 and the top bits 1 as op.fn.
    std::uint16_t kind;
};

// Instructions that differ only in width or in what their bits mean share a handler. A 32-bit
// float store is kWr with 32 bits, for instance, because storing a float only copies its pattern.
constexpr Semantic kSemantics[] = {
    {SEM_NONE, kNotExec}, {SEM_LD, kLd}, {SEM_LDC, kLdc}, {SEM_LDL, kLd | kW32}, {SEM_LDQ, kLd | kW64},
    {SEM_AND, kAnd}, {SEM_ANL, kAnd | kW32}, {SEM_ANC, kAnc}, {SEM_OR, kOr}, {SEM_ORL, kOr | kW32},
    {SEM_ORC, kOrc}, {SEM_XOR, kXor}, {SEM_XOL, kXor | kW32}, {SEM_XOC, kXoc}, {SEM_WR, kWr}, {SEM_WRC, kWrc},
    {SEM_SET, kSet}, {SEM_RES, kRes}, {SEM_LET, kLet}, {SEM_BET, kBet}, {SEM_ADD, kAdd},
    {SEM_ADL, kAdd | kW32}, {SEM_ADX, kAdx}, {SEM_SUB, kSub}, {SEM_SUL, kSub | kW32}, {SEM_SUX, kSux},
    {SEM_MUL, kMul}, {SEM_MUD, kMud}, {SEM_DIV, kDiv}, {SEM_DID, kDid}, {SEM_NEG, kNeg},
    {SEM_NGL, kNeg | kW32}, {SEM_INR, kInr}, {SEM_DCR, kDcr}, {SEM_CMP, kCmp}, {SEM_CML, kCmp | kW32},
    {SEM_EQ, kEq}, {SEM_LT, kLt}, {SEM_GT, kGt}, {SEM_LTS, kLts}, {SEM_GTS, kGts}, {SEM_SWP, kSwp},
    {SEM_POP, kPop}, {SEM_JMP, kJmp}, {SEM_JMD, kJmd}, {SEM_JMC, kJmc}, {SEM_JC, kJc}, {SEM_JNC, kJnc},
    {SEM_JZ, kJz}, {SEM_JNZ, kJnz}, {SEM_JS, kJs}, {SEM_JNS, kJns}, {SEM_JMI, kJmi}, {SEM_CAL, kCal},
    {SEM_CAD, kCad}, {SEM_CAC, kCac}, {SEM_CAI, kCai}, {SEM_RET, kRet}, {SEM_RED, kRed}, {SEM_REC, kRec},
    {SEM_NOP, kNop}, {SEM_E, kEnd}, {SEM_ED, kEd}, {SEM_EC, kEc}, {SEM_EOC, kEoc}, {SEM_TON, kTon},
    {SEM_TOF, kTof}, {SEM_IMP, kImp}, {SEM_RTO, kRto}, {SEM_CTU, kCtu}, {SEM_CTD, kCtd}, {SEM_CNT, kCnt},
    {SEM_ROL, kRol}, {SEM_ROR, kRor}, {SEM_SHL, kShl}, {SEM_SHR, kShr}, {SEM_FST, kLd | F32},
    {SEM_STF, kWr | F32}, {SEM_DFST, kLd | F64}, {SEM_STDF, kWr | F64}, {SEM_ADF, kFArith | F32 | Fn(faAdd)},
    {SEM_SUF, kFArith | F32 | Fn(faSub)}, {SEM_MUF, kFArith | F32 | Fn(faMul)},
    {SEM_DIF, kFArith | F32 | Fn(faDiv)}, {SEM_POW, kFArith | F32 | Fn(faPow)},
    {SEM_HYP, kFArith | F32 | Fn(faHyp)}, {SEM_ADDF, kFArith | F64 | Fn(faAdd)},
    {SEM_SUDF, kFArith | F64 | Fn(faSub)}, {SEM_MUDF, kFArith | F64 | Fn(faMul)},
    {SEM_DIDF, kFArith | F64 | Fn(faDiv)}, {SEM_POWD, kFArith | F64 | Fn(faPow)},
    {SEM_HYPD, kFArith | F64 | Fn(faHyp)}, {SEM_CMF, kFCmp | F32 | Fn(fcFlags)},
    {SEM_EQF, kFCmp | F32 | Fn(fcEq)}, {SEM_LTF, kFCmp | F32 | Fn(fcLt)}, {SEM_GTF, kFCmp | F32 | Fn(fcGt)},
    {SEM_CMDF, kFCmp | F64 | Fn(fcFlags)}, {SEM_EQDF, kFCmp | F64 | Fn(fcEq)},
    {SEM_LTDF, kFCmp | F64 | Fn(fcLt)}, {SEM_GTDF, kFCmp | F64 | Fn(fcGt)},
    {SEM_CEI, kFUnary | F32 | Fn(fuCei)}, {SEM_FLO, kFUnary | F32 | Fn(fuFlo)},
    {SEM_RND, kFUnary | F32 | Fn(fuRnd)}, {SEM_ABS, kFUnary | F32 | Fn(fuAbs)},
    {SEM_CSG, kFUnary | F32 | Fn(fuCsg)}, {SEM_LOG, kFUnary | F32 | Fn(fuLog)},
    {SEM_EXP, kFUnary | F32 | Fn(fuExp)}, {SEM_LN, kFUnary | F32 | Fn(fuLn)},
    {SEM_SQR, kFUnary | F32 | Fn(fuSqr)}, {SEM_SIN, kFUnary | F32 | Fn(fuSin)},
    {SEM_ASN, kFUnary | F32 | Fn(fuAsn)}, {SEM_COS, kFUnary | F32 | Fn(fuCos)},
    {SEM_ACS, kFUnary | F32 | Fn(fuAcs)}, {SEM_TAN, kFUnary | F32 | Fn(fuTan)},
    {SEM_ATN, kFUnary | F32 | Fn(fuAtn)}, {SEM_CEID, kFUnary | F64 | Fn(fuCei)},
    {SEM_FLOD, kFUnary | F64 | Fn(fuFlo)}, {SEM_RNDD, kFUnary | F64 | Fn(fuRnd)},
    {SEM_ABSD, kFUnary | F64 | Fn(fuAbs)}, {SEM_CSGD, kFUnary | F64 | Fn(fuCsg)},
    {SEM_LOGD, kFUnary | F64 | Fn(fuLog)}, {SEM_EXPD, kFUnary | F64 | Fn(fuExp)},
    {SEM_LND, kFUnary | F64 | Fn(fuLn)}, {SEM_SQRD, kFUnary | F64 | Fn(fuSqr)},
    {SEM_SIND, kFUnary | F64 | Fn(fuSin)}, {SEM_ASND, kFUnary | F64 | Fn(fuAsn)},
    {SEM_COSD, kFUnary | F64 | Fn(fuCos)}, {SEM_ACSD, kFUnary | F64 | Fn(fuAcs)},
    {SEM_TAND, kFUnary | F64 | Fn(fuTan)}, {SEM_ATND, kFUnary | F64 | Fn(fuAtn)},
    {SEM_UWF, kConv | Fn(cvUwf)}, {SEM_ULF, kConv | Fn(cvUlf)}, {SEM_ULDF, kConv | Fn(cvUldf)},
    {SEM_UFW, kConv | Fn(cvUfw)}, {SEM_UFL, kConv | Fn(cvUfl)}, {SEM_UDFL, kConv | Fn(cvUdfl)},
    {SEM_IWF, kConv | Fn(cvIwf)}, {SEM_ILF, kConv | Fn(cvIlf)}, {SEM_ILDF, kConv | Fn(cvIldf)},
    {SEM_IFW, kConv | Fn(cvIfw)}, {SEM_IFL, kConv | Fn(cvIfl)}, {SEM_IDFL, kConv | Fn(cvIdfl)},
    {SEM_FDF, kConv | Fn(cvFdf)}, {SEM_DFF, kConv | Fn(cvDff)}, {SEM_BIN, kBcdConv | Fn(bcBin)},
    {SEM_BCD, kBcdConv | Fn(bcBcd)}, {SEM_BIL, kBcdConv | Fn(bcBil)}, {SEM_BCL, kBcdConv | Fn(bcBcl)},
    {SEM_BAS, kBcdConv | Fn(bcBas)}, {SEM_ASB, kBcdConv | Fn(bcAsb)}, {SEM_SFL, kSfl}, {SEM_SFR, kSfr},
    {SEM_SND, kSnd}, {SEM_SRD, kSrd}, {SEM_MOV, kMov}, {SEM_FIL, kFil}, {SEM_LTB, kLtb}, {SEM_WTB, kWtb},
    {SEM_FTB, kFtb}, {SEM_FTBN, kFtb | Fn(1)}, {SEM_MAX, kMax | Fn(mmMax)}, {SEM_MAXS, kMax | Fn(mmMaxs)},
    {SEM_MAXF, kMax | Fn(mmMaxf)}, {SEM_MAXD, kMax | Fn(mmMaxd)}, {SEM_MIN, kMax | Fn(mmMin)},
    {SEM_MINS, kMax | Fn(mmMins)}, {SEM_MINF, kMax | Fn(mmMinf)}, {SEM_MIND, kMax | Fn(mmMind)},
    {SEM_CMPS, kSArith | Fn(saCmps)}, {SEM_MULS, kSArith | Fn(saMuls)}, {SEM_DIVL, kSArith | Fn(saDivl)},
    {SEM_DIVS, kSArith | Fn(saDivs)}, {SEM_MOD, kSArith | Fn(saMod)}, {SEM_MODS, kSArith | Fn(saMods)},
    {SEM_EXTB, kExt | Fn(exExtb)}, {SEM_EXTW, kExt | Fn(exExtw)}, {SEM_ABSL, kExt | Fn(exAbsl)},
    // Addresses and indirect access; the function field is the data width in bytes.
    {SEM_LEA, kLea}, {SEM_LDIB, kLdi | Fn(1)}, {SEM_LDIW, kLdi | Fn(2)}, {SEM_LDIL, kLdi | Fn(4)},
    {SEM_LDIQ, kLdi | Fn(8)}, {SEM_WRIB, kWri | Fn(1)}, {SEM_WRIW, kWri | Fn(2)}, {SEM_WRIL, kWri | Fn(4)},
    {SEM_WRIQ, kWri | Fn(8)}, {SEM_PSHB, kPsh | Fn(1)}, {SEM_PSHW, kPsh | Fn(2)}, {SEM_PSHL, kPsh | Fn(4)},
    {SEM_PSHQ, kPsh | Fn(8)},
    // The accumulators A to H: the operand is the register letter's number, bit 5 its "S".
    {SEM_CHG, kChg}, {SEM_PRV, kChg | Fn(1)}, {SEM_NXT, kChg | Fn(2)}, {SEM_WAC, kWac}, {SEM_LAC, kLac},
    {SEM_POPB, kPopTo | Fn(1)}, {SEM_POPW, kPopTo | Fn(2)}, {SEM_POPL, kPopTo | Fn(4)},
    {SEM_POPQ, kPopTo | Fn(8)},
    // Without a width the indirect access is to a bit: the address is a bit address, as LEA gives it.
    {SEM_LDI, kLdi | Fn(0)}, {SEM_WRI, kWri | Fn(0)}, {SEM_SWL, kSwl}, {SEM_STK, kStk}, {SEM_FLG, kFlg},
    {SEM_BRD, kBr}, {SEM_SEQ, kSeq},
    // Strings: addresses of zero-ended character runs and numbers on the stack.
    {SEM_SLEN, kStr | Fn(sfLen)}, {SEM_SLFT, kStr | Fn(sfLeft)}, {SEM_SRGT, kStr | Fn(sfRight)},
    {SEM_SMID, kStr | Fn(sfMid)}, {SEM_SCON, kStr | Fn(sfConcat)}, {SEM_SINS, kStr | Fn(sfInsert)},
    {SEM_SDEL, kStr | Fn(sfDelete)}, {SEM_SREP, kStr | Fn(sfReplace)}, {SEM_SFND, kStr | Fn(sfFind)},
    {SEM_SCMP, kStr | Fn(sfCompare)}, {SEM_BCMP, kStr | Fn(sfBlockCompare)},
};

// The constructor indexes kSemantics by the enum value without a search. A row out of place would
// quietly give an instruction the handler of another, so the order is proved at compile time.
constexpr bool OneKindPerSemantics()
{
    if (std::size(kSemantics) != SEM_COUNT)
        return false;
    for (std::size_t i = 0; i < std::size(kSemantics); ++i)
        if (kSemantics[i].semantics != i)
            return false;
    return true;
}
static_assert(OneKindPerSemantics(), "kSemantics: one entry for each InstrSemantics, in its order");

// JMI and CAI are left out, CAI because the range ends just before it: their label number is in
// the accumulator and is known only when they run. The kinds inside have their label resolved by
// Decode.
bool IsJumpOrCall(std::uint8_t k) { return k >= kJmp && k <= kCac && k != kJmi; }
// The integer comparisons lie inside this range too, so they get their width by the same rule as
// the arithmetic.
bool IsWordArith(std::uint8_t k) { return k >= kAdd && k <= kGts; }
// Shift registers too: they keep the clock's last value per register, as counters do.
bool IsTimerOrCounter(std::uint8_t k) { return k >= kTon && k <= kSfr; }
bool IsTableOp(std::uint8_t k) { return k >= kMov && k <= kFtb; }
// These write to their operand, so Decode turns a form without a register operand into a fault.
bool IsStore(std::uint8_t k) { return k >= kWr && k <= kBet; }

// Shifting a 64-bit value by 64 places is undefined in C++, hence the separate branch for full
// width. Mask(16) is 0xFFFF and Mask(0) is 0.
constexpr std::uint64_t Mask(int width) { return width >= 64 ? ~0ull : (1ull << width) - 1; }

// Mask of every width an op can carry, for the main loop: a load instead of a test and a shift.
constexpr std::array<std::uint64_t, 256> kMasks = [] {
    std::array<std::uint64_t, 256> masks{};
    for (int w = 0; w < 256; ++w)
        masks[static_cast<std::size_t>(w)] = Mask(w);
    return masks;
}();

// The first shift drops what lies above the width and puts the sign at bit 63, and the arithmetic
// shift back copies it down: 0x80 at width 8 becomes -128. The width has to be from 1 to 64.
std::int64_t SignExtend(std::uint64_t v, int width)
{
    return static_cast<std::int64_t>(v << (64 - width)) >> (64 - width);
}

// Milliseconds in one count of a timer's elapsed register, indexed by op.sub. With index 1 a
// preset of 20 lasts two seconds.
constexpr std::uint32_t kTimeBaseMs[4] = {10, 100, 1000, 10000};

} // namespace

SimInterpreter::SimInterpreter(int cpmType)
    : cpmType_(cpmType), table_(InstructionSet::ForCpmType(cpmType))
{
    // The semantic of each table row is looked up once here, so that Decode and FindBranchEnd get
    // kind, width and function from the row number alone.
    rowKinds_.resize(static_cast<std::size_t>(table_.Count()));
    for (int i = 0; i < table_.Count(); ++i)
        rowKinds_[static_cast<std::size_t>(i)] = kSemantics[table_.Row(i).semantics].kind;
}

// Changes which of the eight accumulator stacks is live. The live one is in st_, and its place in
// banks_ is out of date until it is left, so it is saved before the other is taken. With copy the
// live values stay, and the new bank starts as a duplicate of the old one.
void SimInterpreter::SelectBank(int bank, bool copy)
{
    bank &= 7;
    if (bank == bank_)
        return;
    banks_[static_cast<std::size_t>(bank_)] = st_.v;
    bankTop_[static_cast<std::size_t>(bank_)] = st_.top;
    if (!copy) {
        st_.v = banks_[static_cast<std::size_t>(bank)];
        st_.top = bankTop_[static_cast<std::size_t>(bank)];
    }
    bank_ = bank;
}

// The bank in use has to be read from st_, because its entry in banks_ holds only what was saved
// when it was last left.
std::uint64_t SimInterpreter::BankTop(int bank) const
{
    const auto b = static_cast<std::size_t>(bank & 7);
    return static_cast<int>(b) == bank_ ? st_.v[static_cast<std::size_t>(st_.top)]
                                        : banks_[b][static_cast<std::size_t>(bankTop_[b])];
}

// Puts accumulators, flags, call stack and timer states back to their start values. The image and
// the decoded ops stay, so a run can follow without another Load; the registers belong to the
// caller and are not touched.
void SimInterpreter::Reset()
{
    held_ = -1;
    for (auto& b : banks_)
        b.fill(0);
    bankTop_.fill(0);
    bank_ = 0;
    st_.v.fill(0);
    st_.top = 0;
    st_.c = st_.z = st_.s = false;
    callDepth_ = 0;
    // Cleared in place, with the vector keeping its size: decoded ops carry indexes into it, and
    // timerIndex_ still maps register addresses to those indexes.
    for (TimerState& t : timers_)
        t = TimerState{};
}

// Copies the image, so the caller need not keep its buffer, and tests the header and tables that a
// run depends on. When it returns false, fault holds the error code and the position concerned.
bool SimInterpreter::Load(std::span<const std::uint8_t> image, SimRunFault& fault)
{
    image_.assign(image.begin(), image.end());
    // held_ and the entries of opAt_ are indexes into ops_, so they are dropped together with it;
    // one left over would name an op of the previous image.
    held_ = -1;
    ops_.clear();
    opAt_.assign(image_.size(), -1);
    entries_.fill(0);
    fault = {};
    // Header fields are counted in big-endian words, so word(5) is read from byte 10.
    auto word = [&](int n) { return KvLoadBE16(image_.data() + 2 * n); };
    // The size is tested first, so that the header words read here and later in ImageTable are
    // known to lie inside the image.
    if (image_.size() < 42 || word(0) != 42) {
        fault = {simerr::NoProgram, 0};
        return false;
    }
    // Process entries and labels are both stored in this size: four bytes on type 7, two on the
    // others.
    const int entry = cpmType_ == 7 ? 4 : 2;
    const std::uint32_t table = word(5);
    if (table + 65u * static_cast<std::uint32_t>(entry) > image_.size()) {
        fault = {simerr::NoProgram, table};
        return false;
    }
    for (std::size_t i = 0; i < 65; ++i) {
        const auto e = static_cast<std::uint32_t>(KvLoadBE(image_.data() + table + i * entry, entry));
        // An entry that points below 42 or past the image becomes 0, on which RunProcess ends at
        // once. Only the first entry is required for a successful load.
        entries_[i] = e >= 42 && e < image_.size() ? e : 0;
    }
    if (!entries_[0]) {
        fault = {simerr::NoProgram, table};
        return false;
    }
    labelEntry_ = static_cast<std::uint32_t>(entry);
    labelTable_ = word(7);
    labelBytes_ = word(8);
    // A label table that runs past the image counts as empty. The load still succeeds, and an
    // instruction that needs a label faults with BadLabel when it is reached.
    if (labelTable_ + labelBytes_ > image_.size())
        labelBytes_ = 0;
    return true;
}

// Turns a label number into a code address by its place in the table: with two-byte entries, label
// 3 is read at offset 6. It returns false for a number past the table and for an address outside
// the code range.
bool SimInterpreter::LabelAddress(std::uint32_t label, std::uint32_t& address) const
{
    // Worked out in 64 bits, so that a large label number cannot wrap round to a small offset and
    // pass the test below.
    const std::uint64_t off = std::uint64_t{label} * labelEntry_;
    if (off + labelEntry_ > labelBytes_)
        return false;
    address = static_cast<std::uint32_t>(KvLoadBE(image_.data() + labelTable_ + off, int(labelEntry_)));
    return address >= 42 && address < image_.size();
}

// Gives a register address one state, made on first use, so two instructions on the same timer
// register share their edges and remainder. Callers get an index and not a pointer, because the
// vector may move when it grows.
std::uint32_t SimInterpreter::TimerStateIndex(std::uint32_t address)
{
    auto [it, added] = timerIndex_.try_emplace(address, static_cast<std::uint32_t>(timers_.size()));
    if (added)
        timers_.emplace_back();
    return it->second;
}

// Turns the instruction at pc into an Op with the loop's work done in advance: kind, function,
// operand mode, address, width and, for a jump, the target address. A problem does not stop
// decoding. It becomes an op of kind kFault whose sub is the error code, and the run reports it
// only if control gets there.
SimInterpreter::Op SimInterpreter::Decode(std::uint32_t pc) const
{
    Op op;
    op.pc = pc;
    // The op starts as a fault, so that the early returns need at most a different code. An
    // address outside the image, and a decode failure other than Unknown, keep CodeOutside.
    op.kind = kFault;
    op.sub = simerr::CodeOutside;
    if (pc < 42 || pc >= image_.size())
        return op;
    DecodedInstruction d;
    const DecodeStatus status = DecodeInstruction(image_.data() + pc, image_.size() - pc, cpmType_, d);
    // A USI reference is foreign code's: the simulated controller has no U area to run it on.
    if (status == DecodeStatus::Unknown || d.usi) {
        op.sub = simerr::UnknownInstruction;
        return op;
    }
    if (status != DecodeStatus::Ok)
        return op;
    const InstrForm& f = table_.Row(d.row).forms[d.form];
    const int operandBytes = d.operandBytes;
    const std::uint64_t operand = d.operand;
    op.nextPc = pc + static_cast<std::uint32_t>(d.length);
    op.sub = 0;

    const std::uint16_t sem = rowKinds_[static_cast<std::size_t>(d.row)];
    op.kind = static_cast<std::uint8_t>(sem & 0xFF);
    op.fn = static_cast<std::uint8_t>(sem >> 10);
    if (op.kind == kNotExec) {
        op.kind = kFault;
        op.sub = simerr::NotExecutable;
        return op;
    }
    // The width the instruction itself asks for; a semantic without a width flag works on 16 bits.
    const int natural = sem & kW64 ? 64 : sem & kW32 ? 32 : 16;
    // Operand width in bits, indexed by the instruction's form.
    static constexpr int kFormWidth[] = {0, 1, 8, 16, 32, 64, 0};
    if (d.subIndex >= 0)
        op.sub = static_cast<std::uint8_t>(d.subIndex);
    switch (d.form) {
    case FORM_NONE:
        op.mode = mStack;
        op.imm = operand; // an implicit operand (the row's limit), else 0
        op.width = static_cast<std::uint8_t>(natural);
        break;
    case FORM_NUMBER:
        op.mode = mImm;
        op.imm = operand;
        // The wider of the two counts: a one-byte constant of a 16-bit instruction gets width 16,
        // and a four-byte constant gets 32.
        op.width = static_cast<std::uint8_t>(natural > operandBytes * 8 ? natural : operandBytes * 8);
        break;
    default:
        op.mode = d.form == FORM_BIT ? mBit : mMem;
        op.width = static_cast<std::uint8_t>(kFormWidth[d.form]);
        op.bytes = static_cast<std::uint8_t>(d.form == FORM_BIT ? 1 : op.width / 8);
        op.addr = static_cast<std::uint32_t>(operand);
        op.bit = static_cast<std::uint8_t>(d.bit);
        // Tested once here up to the last byte touched, so that the handlers can use regs at
        // op.addr without a test of their own.
        if (op.addr + op.bytes > kRegisterSpaceSize) {
            op.kind = kFault;
            op.sub = simerr::OperandOutside;
            return op;
        }
        break;
    }
    // Arithmetic works at the instruction's width whatever the operand's; ADX and SUX at the form's.
    if (IsWordArith(op.kind) && op.mode != mBit) {
        // ADX and SUX raise a byte operand to 16 bits and keep the width of longer ones. INR and
        // DCR in memory keep even a byte's width, because they write the result back to the same
        // operand, which then has to wrap at 256.
        if ((op.kind == kAdx || op.kind == kSux) && op.mode == mMem)
            op.width = static_cast<std::uint8_t>(op.width < 16 ? 16 : op.width);
        else if ((op.kind == kInr || op.kind == kDcr) && op.mode == mMem)
            ; // the operand's own width
        else
            op.width = static_cast<std::uint8_t>(natural);
    }
    if (IsStore(op.kind) && op.mode != mBit && op.mode != mMem) {
        op.kind = kFault;
        op.sub = simerr::NotExecutable;
    }
    // Resolving the label while decoding leaves a taken jump nothing to do but go to op.addr. A
    // label that cannot be resolved faults as soon as the op is reached, even if its condition
    // would not have held.
    if (IsJumpOrCall(op.kind)) {
        std::uint32_t target = 0;
        if (!LabelAddress(static_cast<std::uint32_t>(operand), target)) {
            op.kind = kFault;
            op.sub = simerr::BadLabel;
        }
        op.addr = target;
        // The operand is a label number, not data: a trace shows it as a number.
        op.mode = mImm;
        op.imm = operand;
        op.width = 16;
    }
    if (op.kind == kBr) {
        // BRD (1) and BRC (2) skip forward to the next BRE (3) of the process, on 1 and on 0.
        op.mode = mImm;
        op.width = 16;
        if (op.imm == 1 || op.imm == 2) {
            // The address found is that of the BRE itself, which then runs as an op without
            // effect. With no BRE ahead the skip has no target, so the op becomes a fault.
            if (!FindBranchEnd(op.nextPc, op.addr)) {
                op.kind = kFault;
                op.sub = simerr::BadLabel;
            }
        } else if (op.imm != 3) {
            op.kind = kFault;
            op.sub = simerr::UnknownInstruction;
        }
    }
    if (op.kind == kSeq) {
        // The label is the first of a sequence; A0 picks the one jumped to.
        op.mode = mImm;
        op.imm = operand;
        op.width = 16;
    }
    if (IsTableOp(op.kind) && (op.mode == mMem || op.mode == mBit) && (f.areas & AREA_T)) {
        // A T operand is a table number: the image's table directory gives the table, a big-endian
        // byte count and the data. Types 5 to 7 keep their table space outside the program.
        std::uint32_t at = 0, length = 0;
        if (cpmType_ >= 5) {
            op.kind = kFault;
            op.sub = simerr::NotExecutable;
        } else if (!ImageTable(static_cast<std::uint32_t>(operand), at, length)) {
            op.kind = kFault;
            op.sub = simerr::BadTable;
        } else {
            // ExecTable tests this mark to take its data from the image at op.addr, bounded by
            // op.imm, and not from the registers.
            op.sub = 1; // marks a T table
            op.addr = at;
            op.imm = length;
        }
    } else if (IsTableOp(op.kind) && op.mode != mMem && op.mode != mBit) {
        op.kind = kFault;
        op.sub = simerr::NotExecutable;
    }
    if (op.kind == kPopTo && op.mode != mMem) {
        op.kind = kFault;
        op.sub = simerr::NotExecutable;
    }
    // These keep their count or data in a register, and OpAt finds their state by op.addr, so
    // another operand form cannot run.
    if (IsTimerOrCounter(op.kind) && op.mode != mMem) {
        op.kind = kFault;
        op.sub = simerr::NotExecutable;
    }
    return op;
}

// Finds a numbered table in two steps. The directory given by the header words at bytes 26 and 28
// holds a two-byte address for each table, and at that address stand the byte count and then the
// data; table 3 is looked up at directory offset 6. A step is tested against the image before the
// next one reads, and the last test covers the whole data range for ExecTable.
bool SimInterpreter::ImageTable(std::uint32_t number, std::uint32_t& data, std::uint32_t& length) const
{
    const std::uint32_t dir = KvLoadBE16(image_.data() + 26), dirBytes = KvLoadBE16(image_.data() + 28);
    const std::uint64_t entry = dir + std::uint64_t{number} * 2;
    if (std::uint64_t{number} * 2 + 2 > dirBytes || entry + 2 > image_.size())
        return false;
    const std::uint32_t table = KvLoadBE16(image_.data() + entry);
    if (table < 42 || std::uint64_t{table} + 2 > image_.size())
        return false;
    length = KvLoadBE16(image_.data() + table);
    data = table + 2;
    return std::uint64_t{data} + length <= image_.size();
}

// Goes forward by decoded instructions, because the bytes of a BRE may also turn up inside an
// operand. The first BRE met is taken, without counting nested branches. ED and EC do not stop the
// search, as they end the process only on a condition.
bool SimInterpreter::FindBranchEnd(std::uint32_t pc, std::uint32_t& end) const
{
    while (pc >= 42 && pc < image_.size()) {
        DecodedInstruction d;
        const DecodeStatus status = DecodeInstruction(image_.data() + pc, image_.size() - pc, cpmType_, d);
        if (status != DecodeStatus::Ok || d.usi)
            return false;
        const std::uint16_t kind = rowKinds_[static_cast<std::size_t>(d.row)] & 0xFF;
        if (kind == kEnd || kind == kEoc)
            return false; // not past the end of the process
        if (kind == kBr && d.operandBytes == 2 && d.operand == 3) {
            end = pc;
            return true;
        }
        pc += static_cast<std::uint32_t>(d.length);
    }
    return false;
}

// Gives the index of the op for pc and decodes it on first request. Appending may move ops_, so
// pointers and references into it have to be renewed after a call. Code decoded in one straight
// run gets neighbouring indexes, and both the loop's step to the next op and the plain handlers
// build on that.
std::int32_t SimInterpreter::OpAt(std::uint32_t pc)
{
    if (pc < opAt_.size() && opAt_[pc] >= 0)
        return opAt_[pc];
    Op op = Decode(pc);
    // These kinds have a memory operand, which leaves imm free to carry the index of their state.
    if (IsTimerOrCounter(op.kind))
        op.imm = TimerStateIndex(op.addr);
    // Only a candidate: it takes effect in Loop once the next op is known to lie directly after
    // this one. With plainLoop_ off, the op stays with the switch.
    op.plainOnceStraight = plainLoop_ ? PlainHandler(op) : 0;
    const auto index = static_cast<std::int32_t>(ops_.size());
    ops_.push_back(op);
    // opAt_ has one slot for each byte of the image, so the fault op for an address past the end
    // is not remembered.
    if (pc < opAt_.size())
        opAt_[pc] = index;
    return index;
}

namespace {
// A register operand of 1, 2, 4 or 8 bytes in one access (little-endian in the register space).
inline std::uint64_t LoadOperand(const std::uint8_t* p, int bytes)
{
    if constexpr (std::endian::native == std::endian::little) {
        switch (bytes) {
        case 1: return p[0];
        // Copied with memcpy because an operand may begin at an odd address, where reading through
        // a 16-bit pointer would be undefined.
        case 2: { std::uint16_t v; std::memcpy(&v, p, 2); return v; }
        case 4: { std::uint32_t v; std::memcpy(&v, p, 4); return v; }
        case 8: { std::uint64_t v; std::memcpy(&v, p, 8); return v; }
        default: break;
        }
    }
    return KvLoadLE(p, bytes);
}

// Only the low bytes of the value are stored, so a caller need not cut it to the operand's size
// first.
inline void StoreOperand(std::uint8_t* p, int bytes, std::uint64_t value)
{
    if constexpr (std::endian::native == std::endian::little) {
        switch (bytes) {
        case 1: p[0] = static_cast<std::uint8_t>(value); return;
        case 2: { const auto v = static_cast<std::uint16_t>(value); std::memcpy(p, &v, 2); return; }
        case 4: { const auto v = static_cast<std::uint32_t>(value); std::memcpy(p, &v, 4); return; }
        case 8: std::memcpy(p, &value, 8); return;
        default: break;
        }
    }
    KvStoreLE(p, bytes, value);
}
} // namespace

// Always in line: an out-of-line call would take the loop's stack out of the host's registers.
template <std::uint8_t Mode>
[[gnu::always_inline]] inline std::uint64_t SimInterpreter::FetchFrom(const Op& op, const std::uint8_t* regs)
{
    if constexpr (Mode == mBit)
        return (regs[op.addr] >> op.bit) & 1;
    else if constexpr (Mode == mMem)
        return LoadOperand(regs + op.addr, op.bytes);
    else
        return op.imm;
}

// In mStack the fetch changes the stack: after it, A(0) is the value that lay beneath the operand,
// which is the left-hand side of a stack operation.
template <class Stack>
[[gnu::always_inline]] inline std::uint64_t
SimInterpreter::Fetch(const Op& op, const std::uint8_t* regs, Stack& st)
{
    switch (op.mode) {
    case mBit: return FetchFrom<mBit>(op, regs);
    case mMem: return FetchFrom<mMem>(op, regs);
    case mImm: return FetchFrom<mImm>(op, regs);
    case mStack: return st.Pop();
    default: return 0;
    }
}

namespace {
// The fast loop's handlers: the commonest kinds, each with its operand's mode fixed.
enum Plain : std::uint8_t {
    pNone,
    pLdBit, pLdMem, pLdImm,
    pAndBit, pAndMem, pAndImm,
    pOrBit, pOrMem, pOrImm,
    pWrBit, pWrMem,
    pAddMem, pAddImm,
    pSubMem, pSubImm,
};

// ADD and ADX, SUB and SUX on the accumulator in use (both loops).
template <class Stack>
[[gnu::always_inline]] inline void AddInto(Stack& st, std::uint64_t v, std::uint64_t m, int w, std::uint64_t carry)
{
    const std::uint64_t a = st.A(0) & m;
    const std::uint64_t r = a + v + carry;
    // Below 64 bits the sum has room for the carry at bit w: 0xFFFF + 1 at width 16 makes 0x10000,
    // so c is set and the accumulator becomes 0. At 64 bits a carry shows as a sum smaller than a.
    // The caller has masked v to the width already.
    st.c = w < 64 ? (r >> w) & 1 : r < a;
    st.A(0) = r & m;
    st.SetZs(st.A(0), w);
}

// Subtracts v and the borrow, wrapping at w bits, and reports the borrow out in c. At width 16, 3
// - 5 leaves 0xFFFE with c and s set.
template <class Stack>
[[gnu::always_inline]] inline void SubFrom(Stack& st, std::uint64_t v, std::uint64_t m, int w, std::uint64_t borrow)
{
    const std::uint64_t a = st.A(0) & m;
    st.c = a < v + borrow;
    st.A(0) = (a - v - borrow) & m;
    st.SetZs(st.A(0), w);
}
} // namespace

// Chooses the fast loop's handler for an op, or pNone to leave it to the switch. The operand's
// mode gives the step inside the family; a stack operand has no plain form, and neither has a bit
// operand of ADD or SUB.
std::uint8_t SimInterpreter::PlainHandler(const Op& op)
{
    const int by = op.mode == mBit ? 0 : op.mode == mMem ? 1 : op.mode == mImm ? 2 : -1;
    const auto at = [by](Plain first) { return static_cast<std::uint8_t>(first + by); };
    if (by < 0)
        return pNone;
    // Loads and writes leave out the mask of the op's width where it changes nothing: a bit, an operand
    // of the width's bytes, an immediate within the width.
    const bool maskless = op.mode == mBit   ? op.width >= 1
                          : op.mode == mMem ? op.width >= 8 * op.bytes
                                            : (op.imm & Mask(op.width)) == op.imm;
    switch (op.kind) {
    case kLd: return maskless ? at(pLdBit) : std::uint8_t{pNone};
    case kAnd: return at(pAndBit);
    case kOr: return at(pOrBit);
    case kWr: return by < 2 && maskless ? at(pWrBit) : std::uint8_t{pNone};
    // This family has no bit handler and begins with the memory one, so the step is one too large:
    // for memory, pAddMem + 1 - 1.
    case kAdd: return by > 0 ? static_cast<std::uint8_t>(at(pAddMem) - 1) : std::uint8_t{pNone};
    case kSub: return by > 0 ? static_cast<std::uint8_t>(at(pSubMem) - 1) : std::uint8_t{pNone};
    default: return pNone;
    }
}

inline std::uint64_t SimInterpreter::Fetch(const Op& op, const std::uint8_t* regs)
{
    return Fetch(op, regs, st_);
}

template <std::uint8_t Mode>
[[gnu::always_inline]] inline void SimInterpreter::StoreTo(const Op& op, std::uint8_t* regs, std::uint64_t value)
{
    if constexpr (Mode == mBit) {
        const auto b = static_cast<std::uint8_t>(1u << op.bit);
        // The byte is read, changed in one bit and written back, so the seven bits beside it keep
        // their values.
        regs[op.addr] = static_cast<std::uint8_t>((value & 1) ? regs[op.addr] | b : regs[op.addr] & ~b);
    } else {
        StoreOperand(regs + op.addr, op.bytes, value);
    }
}

inline void SimInterpreter::Store(const Op& op, std::uint8_t* regs, std::uint64_t value) const
{
    if (op.mode == mBit)
        StoreTo<mBit>(op, regs, value);
    else
        StoreTo<mMem>(op, regs, value);
}

// Adds the time since t.lastMs to the elapsed count in whole units and keeps the rest, so that
// short scans lose no time. With a base of 10, a remainder of 7 and 25 ms gone by, 32 ms make 3
// units and leave 2. The count stops at the preset. Setting lastMs is left to the caller, before
// the first use and after each run.
void SimInterpreter::AdvanceTimer(TimerState& t, std::uint16_t& elapsed, std::uint32_t baseMs,
                                  std::uint16_t preset) const
{
    if (elapsed >= preset) {
        t.remainderMs = 0;
        return;
    }
    const std::uint64_t total = t.remainderMs + (nowMs_ - t.lastMs);
    const std::uint64_t units = total / baseMs;
    // Compared before the sum is cut to 16 bits, so a long pause brings the count to the preset
    // and does not wrap it.
    if (elapsed + units >= preset) {
        elapsed = preset;
        t.remainderMs = 0;
    } else {
        elapsed = static_cast<std::uint16_t>(elapsed + units);
        t.remainderMs = static_cast<std::uint32_t>(total % baseMs);
    }
}

// The value is a bit pattern, not a number: 0x3F800000 at width 32 is 1.0. Both widths are
// computed in double, and FromReal rounds back to float where the op has 32 bits.
double SimInterpreter::ToReal(std::uint64_t v, int width)
{
    return width == 64 ? std::bit_cast<double>(v) : double{std::bit_cast<float>(static_cast<std::uint32_t>(v))};
}

std::uint64_t SimInterpreter::FromReal(double d, int width)
{
    return width == 64 ? std::bit_cast<std::uint64_t>(d) : std::bit_cast<std::uint32_t>(static_cast<float>(d));
}

// Runs the float arithmetic, comparisons and functions on st_, so Loop has to call it with the
// object's copy of the stack up to date. False stands for a function number without a case and
// becomes a NotExecutable fault.
bool SimInterpreter::ExecFloat(const Op& op, std::uint8_t* regs)
{
    const int w = op.width == 64 ? 64 : 32;
    // These work on the accumulator alone and replace it. No operand is fetched, so nothing is
    // popped either.
    if (op.kind == kFUnary) {
        const double a = ToReal(A(0), w);
        double r = 0;
        switch (op.fn) {
        case fuCei: r = std::ceil(a); break;
        case fuFlo: r = std::floor(a); break;
        case fuRnd: r = std::round(a); break;
        case fuAbs: r = std::fabs(a); break;
        case fuCsg: r = -a; break;
        case fuLog: r = std::log10(a); break;
        case fuExp: r = std::exp(a); break;
        case fuLn: r = std::log(a); break;
        case fuSqr: r = std::sqrt(a); break;
        case fuSin: r = std::sin(a); break;
        case fuAsn: r = std::asin(a); break;
        case fuCos: r = std::cos(a); break;
        case fuAcs: r = std::acos(a); break;
        case fuTan: r = std::tan(a); break;
        case fuAtn: r = std::atan(a); break;
        default: return false;
        }
        A(0) = FromReal(r, w);
        // The flags come from the stored value read back, after rounding to the op's width, and
        // not from the double r.
        SetRealFlags(ToReal(A(0), w));
        return true;
    }
    // In the stack form this removes the right-hand operand, and the next line then reads the
    // left-hand one: with 5 loaded before 3, SUF gives 5 - 3.
    const double v = ToReal(Fetch(op, regs) & Mask(w), w);
    const double a = ToReal(A(0), w);
    if (op.kind == kFCmp) {
        switch (op.fn) {
        // If either side is a NaN, neither comparison holds and the three flags are cleared.
        case fcFlags:
            st_.z = a == v;
            st_.c = a < v;
            st_.s = a < v;
            break;
        // The equality and order functions put 0 or 1 in the accumulator, where JMD or CAD can
        // test it, and leave the flags as they were.
        case fcEq: A(0) = a == v; break;
        case fcLt: A(0) = a < v; break;
        case fcGt: A(0) = a > v; break;
        default: return false;
        }
        return true;
    }
    double r = 0;
    switch (op.fn) {
    case faAdd: r = a + v; break;
    case faSub: r = a - v; break;
    case faMul: r = a * v; break;
    case faDiv: r = a / v; break;
    case faPow: r = std::pow(a, v); break;
    case faHyp: r = std::hypot(a, v); break;
    default: return false;
    }
    A(0) = FromReal(r, w);
    SetRealFlags(ToReal(A(0), w));
    return true;
}

namespace {

// A real to an integer range: NaN gives 0, out of range the nearest end; both set the carry.
std::uint64_t Saturate(double d, double lo, double hi, bool& carry)
{
    if (std::isnan(d)) {
        carry = true;
        return 0;
    }
    // The fraction is cut off before the range is tested. For a 16-bit target 65535.9 gives 65535
    // without a carry, while 65536.0 gives 65535 with one.
    const double t = std::trunc(d);
    carry = t < lo || t > hi;
    const double c = t < lo ? lo : t > hi ? hi : t;
    // Converting a negative double straight to an unsigned type is undefined, so it goes through
    // int64. -3 keeps its two's complement pattern, which the caller cuts to the target's width,
    // 0xFFFD for a word.
    return c < 0 ? static_cast<std::uint64_t>(static_cast<std::int64_t>(c)) : static_cast<std::uint64_t>(c);
}

} // namespace

// Replaces the accumulator by its converted value. Signed and unsigned functions read the same
// bits differently: 0xFFFF becomes 65535.0 with cvUwf and -1.0 with cvIwf. c reports a value the
// target cannot hold, z an all-zero result, and s is left alone.
void SimInterpreter::ExecConvert(const Op& op)
{
    const std::uint64_t a = A(0);
    bool carry = false;
    std::uint64_t r = 0;
    switch (op.fn) {
    case cvUwf: r = FromReal(static_cast<double>(a & 0xFFFF), 32); break;
    case cvUlf: r = FromReal(static_cast<double>(a & 0xFFFFFFFF), 32); break;
    case cvUldf: r = FromReal(static_cast<double>(a & 0xFFFFFFFF), 64); break;
    case cvIwf: r = FromReal(static_cast<std::int16_t>(a), 32); break;
    case cvIlf: r = FromReal(static_cast<std::int32_t>(a), 32); break;
    case cvIldf: r = FromReal(static_cast<std::int32_t>(a), 64); break;
    case cvUfw: r = Saturate(ToReal(a, 32), 0, 65535, carry); break;
    case cvUfl: r = Saturate(ToReal(a, 32), 0, 4294967295.0, carry); break;
    case cvUdfl: r = Saturate(ToReal(a, 64), 0, 4294967295.0, carry); break;
    case cvIfw: r = Saturate(ToReal(a, 32), -32768, 32767, carry) & 0xFFFF; break;
    case cvIfl: r = Saturate(ToReal(a, 32), -2147483648.0, 2147483647.0, carry) & 0xFFFFFFFF; break;
    case cvIdfl: r = Saturate(ToReal(a, 64), -2147483648.0, 2147483647.0, carry) & 0xFFFFFFFF; break;
    case cvFdf: r = FromReal(ToReal(a, 32), 64); break;
    case cvDff: {
        const double d = ToReal(a, 64);
        r = FromReal(d, 32);
        // An infinity passed in stays an infinity without a carry. Only a finite double too large
        // for a float, such as 1e39, counts as an overflow.
        carry = std::isfinite(d) && !std::isfinite(ToReal(r, 32));
        break;
    }
    default: break;
    }
    st_.c = carry;
    A(0) = r;
    st_.z = r == 0;
}

// Runs the digit shifts and the block and table instructions on st_. It returns 0 when done and
// otherwise the error code for the fault. Ranges are tested before any register or table byte is
// written.
std::uint8_t SimInterpreter::ExecTable(const Op& op, std::uint8_t* regs)
{
    // SND and SRD shift n bits from A0 into the word in A1, and the bits pushed out come back in
    // A0. With n = 4, A1 = 0x1234 and A0 = 0xA, SND leaves 0x234A and 1, and SRD leaves 0xA123 and
    // 4. c is the last bit shifted out.
    if (op.kind == kSnd || op.kind == kSrd) {
        const unsigned n = op.imm > 16 ? 16u : static_cast<unsigned>(op.imm);
        const std::uint32_t v = static_cast<std::uint32_t>(A(1) & 0xFFFF);
        const std::uint32_t in = static_cast<std::uint32_t>(A(0) & Mask(static_cast<int>(n)));
        std::uint32_t r = v, out = 0;
        st_.c = false;
        if (n && op.kind == kSnd) {
            out = v >> (16 - n);
            r = (v << n | in) & 0xFFFF;
            st_.c = out & 1;
        } else if (n) {
            out = v & static_cast<std::uint32_t>(Mask(static_cast<int>(n)));
            r = (v >> n | in << (16 - n)) & 0xFFFF;
            st_.c = (v >> (n - 1)) & 1;
        }
        A(1) = r;
        A(0) = out;
        SetZs(r, 16);
        return 0;
    }
    // A T table lies in the image, bounded by its own byte count; anything else in the registers.
    const bool t = op.sub == 1;
    std::uint8_t* const mem = t ? image_.data() : regs;
    const std::uint64_t limit = t ? std::uint64_t{op.addr} + op.imm : kRegisterSpaceSize;
    if (op.kind == kMov || op.kind == kFil) {
        // MOV: A1 the target address, A0 the length; FIL: A1 the length, A0 the value.
        const std::uint64_t len = op.kind == kMov ? A(0) : A(1);
        const std::uint64_t target = A(1);
        // Bounded first, so that no sum of stack values wraps round.
        if (len > kRegisterSpaceSize || op.addr + len > limit
            || (op.kind == kMov && (target > kRegisterSpaceSize || target + len > kRegisterSpaceSize)))
            return simerr::OperandOutside;
        // memmove and not memcpy, because source and target may overlap in the registers.
        if (op.kind == kMov)
            std::memmove(regs + target, mem + op.addr, static_cast<std::size_t>(len));
        else
            std::memset(regs + op.addr, static_cast<int>(A(0) & 0xFF), static_cast<std::size_t>(len));
        return 0;
    }
    // Tables: size s elements of the operand's width from the operand; bit tables from bit 0.
    const int sizeLevel = op.kind == kWtb ? 2 : 1;
    if (t) {
        // The table knows its size: it goes in below the inputs, and the stack is then as the
        // register form leaves it.
        const std::uint64_t s = op.mode == mBit ? op.imm * 8 : op.imm / op.bytes;
        std::uint64_t in[2] = {};
        for (int k = 0; k < sizeLevel; ++k)
            in[k] = PopValue();
        Push(s);
        // Pushed back from the deepest, so that the inputs end in their old order above the size.
        for (int k = sizeLevel - 1; k >= 0; --k)
            Push(in[k]);
    }
    const std::uint64_t size = A(sizeLevel) & 0xFFFF;
    // Bits are rounded up to whole bytes, so 9 bits need 2.
    const std::uint64_t bytes = op.mode == mBit ? (size + 7) / 8 : size * op.bytes;
    if (op.addr + bytes > limit)
        return simerr::OperandOutside;
    auto element = [&](std::uint64_t k) -> std::uint64_t {
        if (op.mode == mBit)
            return (mem[op.addr + k / 8] >> (k % 8)) & 1;
        return KvLoadLE(mem + op.addr + k * op.bytes, op.bytes);
    };
    if (op.kind == kFtb) {
        const std::uint64_t v = A(0) & Mask(op.width);
        std::uint64_t k = 0;
        // With fn 0 the search goes on while elements differ and stops at the first match; with fn
        // 1 it goes on while they are equal and stops at the first difference. If nothing stops
        // it, k reaches size, and that sets c.
        while (k < size && (element(k) == v) == (op.fn == 1))
            ++k;
        st_.c = k == size;
        A(0) = k;
        return 0;
    }
    const std::uint64_t index = A(sizeLevel - 1) & 0xFFFF;
    // Indexes count from 0, so the last valid one is size - 1 and a table of size 0 accepts none.
    if (index >= size)
        return simerr::IndexOutside;
    if (op.kind == kLtb) {
        // The element is put on top of the inputs; index and size stay beneath it.
        Push(element(index));
        return 0;
    }
    const std::uint64_t v = A(0);
    if (op.mode == mBit) {
        std::uint8_t& b = mem[op.addr + index / 8];
        const auto bit = static_cast<std::uint8_t>(1u << (index % 8));
        b = static_cast<std::uint8_t>(v & 1 ? b | bit : b & ~bit);
    } else {
        KvStoreLE(mem + op.addr + index * op.bytes, op.bytes, v);
    }
    return 0;
}

// The top value is popped, and the larger or smaller of the pair replaces the one below, cut to
// the op's width. The flags are not changed.
void SimInterpreter::ExecMaxMin(const Op& op)
{
    const std::uint64_t b = PopValue();
    const std::uint64_t a = A(0);
    const bool max = op.fn <= mmMaxd;
    bool takeA = false;
    std::uint64_t mask = 0xFFFF;
    switch (op.fn) {
    case mmMax:
    case mmMin: takeA = max ? (a & 0xFFFF) >= (b & 0xFFFF) : (a & 0xFFFF) <= (b & 0xFFFF); break;
    case mmMaxs:
    case mmMins: {
        const auto x = static_cast<std::int16_t>(a), y = static_cast<std::int16_t>(b);
        takeA = max ? x >= y : x <= y;
        break;
    }
    default: {
        const int w = op.fn == mmMaxd || op.fn == mmMind ? 64 : 32;
        const double x = ToReal(a, w), y = ToReal(b, w);
        // A NaN wins, so that it is not hidden.
        takeA = std::isnan(x) || (!std::isnan(y) && (max ? x >= y : x <= y));
        mask = Mask(w);
        break;
    }
    }
    A(0) = (takeA ? a : b) & mask;
}

// Signed compare, multiply, divide and remainder, together with the unsigned DIVL and MOD. Signed
// results are worked out in 64 bits, so even a product of two 32-bit values is exact when it is
// tested against the range.
void SimInterpreter::ExecSigned(const Op& op, std::uint8_t* regs)
{
    const int w = op.fn == saDivl || op.width == 32 ? 32 : 16;
    const std::uint64_t m = Mask(w);
    const std::uint64_t v = Fetch(op, regs) & m;
    const std::uint64_t a = A(0) & m;
    const std::int64_t sa = SignExtend(a, w), sv = SignExtend(v, w);
    const std::int64_t lo = -(std::int64_t{1} << (w - 1)), hi = (std::int64_t{1} << (w - 1)) - 1;
    std::uint64_t r = 0;
    st_.c = false;
    switch (op.fn) {
    case saCmps:
        st_.z = sa == sv;
        st_.c = st_.s = sa < sv;
        // A comparison sets flags only. Returning here keeps the left-hand value in the
        // accumulator, which the other functions overwrite with r.
        return;
    case saMuls: {
        const std::int64_t p = sa * sv;
        // At 16 bits 300 * 200 is 60000, above 32767, so c is set and the low word 0xEA60 is kept.
        st_.c = p < lo || p > hi;
        r = static_cast<std::uint64_t>(p);
        break;
    }
    case saDivl:
        st_.c = v == 0;
        r = v ? a / v : m;
        break;
    case saDivs:
        // Two cases have no quotient in range. Division by zero gives the end of the range on the
        // dividend's side, and the lowest value by -1 (-32768 / -1 would be 32768) gives the
        // highest, 32767. Both set c.
        if (sv == 0 || (sa == lo && sv == -1)) {
            st_.c = true;
            r = static_cast<std::uint64_t>(sv == 0 && sa < 0 ? lo : hi);
        } else {
            r = static_cast<std::uint64_t>(sa / sv);
        }
        break;
    case saMod:
        st_.c = v == 0;
        r = v ? a % v : 0;
        break;
    case saMods:
        st_.c = sv == 0;
        // The remainder has the dividend's sign, as in C++: -7 by 3 leaves -1.
        r = sv ? static_cast<std::uint64_t>(sa % sv) : 0;
        break;
    default: break;
    }
    A(0) = r & m;
    SetZs(A(0), w);
}

// With nothing held it gives 0, which lies below the lowest address that Decode accepts as code.
std::uint32_t SimInterpreter::HeldAt() const
{
    return held_ >= 0 ? ops_[static_cast<std::size_t>(held_)].pc : 0;
}

// calls_ keeps the op index of the call instruction, with the outermost call at 0; the process
// goes on at the address behind it. An index outside the current depth gives 0.
std::uint32_t SimInterpreter::ReturnAddress(int k) const
{
    if (k < 0 || k >= callDepth_)
        return 0;
    return ops_[static_cast<std::size_t>(calls_[static_cast<std::size_t>(k)])].nextPc;
}

std::uint32_t SimInterpreter::CodeBase() const
{
    return image_.size() >= 8 ? KvLoadBE16(image_.data() + 6) : 0;
}

// Describes an op that has already run. The operand is read from the registers again, so for a
// store it is the value just written. A stack operand has been popped by then and is left out.
SimTraceStep SimInterpreter::TraceOf(const Op& op, const std::uint8_t* regs) const
{
    SimTraceStep t;
    t.bank = static_cast<std::uint8_t>(bank_);
    t.pc = op.pc;
    t.nextPc = op.nextPc;
    switch (op.mode) {
    case mBit:
        t.operandBytes = 0;
        t.operand = (regs[op.addr] >> op.bit) & 1;
        break;
    case mMem:
        t.operandBytes = op.bytes;
        t.operand = KvLoadLE(regs + op.addr, op.bytes);
        break;
    case mImm:
        t.operandBytes = static_cast<std::uint8_t>(op.width >= 64 ? 8 : op.width > 16 ? 4 : 2);
        t.operand = op.imm;
        break;
    default: break;
    }
    const std::uint64_t a = st_.v[static_cast<std::size_t>(st_.top)];
    if (op.mode == mBit) {
        t.accBytes = 0;
        t.acc = a & 1;
    } else {
        // Only three sizes are shown, so a byte op shows its accumulator as a word. The zero in
        // the bit case marks a single bit.
        t.accBytes = static_cast<std::uint8_t>(op.width >= 64 ? 8 : op.width > 16 ? 4 : 2);
        t.acc = a & Mask(t.accBytes * 8);
    }
    return t;
}

// Starts process n at its entry with an empty call stack and gives up an op still held from
// before. The accumulators are not cleared, so they come over from the previous run.
SimInterpreter::Result SimInterpreter::RunProcess(int n, std::uint8_t* regs, std::uint64_t& budget, SimRunFault& fault)
{
    const std::uint32_t entry = ProcessEntry(n);
    held_ = -1;
    if (!entry)
        return Result::Ended;
    callDepth_ = 0;
    return Run(OpAt(entry), regs, budget, fault, false);
}

// Goes on from the held op with call stack and accumulators as they were left. The true passed on
// tells the hook that the first op is the one it stopped at, so it need not stop there again.
SimInterpreter::Result SimInterpreter::Resume(std::uint8_t* regs, std::uint64_t& budget, SimRunFault& fault)
{
    const std::int32_t i = held_;
    held_ = -1;
    if (i < 0)
        return Result::Ended;
    return Run(i, regs, budget, fault, true);
}

SimInterpreter::Result SimInterpreter::Run(std::int32_t i, std::uint8_t* regs, std::uint64_t& budget,
                                           SimRunFault& fault, bool resumed)
{
    // The hook is asked only while a debugger has something laid.
    return debug_ ? Loop<true>(i, regs, budget, fault, resumed) : Loop<false>(i, regs, budget, fault, resumed);
}

// The top of the stack is kept apart from the array (whose slot for it is then not used): the
// instructions chain through it, and a value in a register is not read back from memory each time.
struct SimInterpreter::LoopStack {
    std::array<std::uint64_t, 8>& v;
    std::uint64_t a0 = 0;
    int top = 0;
    bool c = false, z = false, s = false;

    LoopStack(std::array<std::uint64_t, 8>& array, const AccStack& from) : v(array) { In(from); }
    void In(const AccStack& from)
    {
        v = from.v;
        top = from.top;
        a0 = v[static_cast<std::size_t>(top)];
        c = from.c;
        z = from.z;
        s = from.s;
    }
    void Out(AccStack& to) const
    {
        to.v = v;
        // During the loop the top's own slot is out of date, so a0 has to be written after the
        // array has been copied over.
        to.v[static_cast<std::size_t>(top)] = a0;
        to.top = top;
        to.c = c;
        to.z = z;
        to.s = s;
    }
    // The stack is a ring that grows downwards. With top at 0, a push writes the old a0 to slot 0
    // and moves top to 7, so A(1) is slot 0. Beyond eight levels the oldest values are overwritten
    // without an error.
    void Push(std::uint64_t x)
    {
        v[static_cast<std::size_t>(top)] = a0;
        top = (top - 1) & 7;
        a0 = x;
    }
    // The slot left behind is zeroed, so popping past the bottom gives zeros and not old values
    // come round again.
    std::uint64_t Pop()
    {
        const std::uint64_t x = a0;
        v[static_cast<std::size_t>(top)] = 0;
        top = (top + 1) & 7;
        a0 = v[static_cast<std::size_t>(top)];
        return x;
    }
    std::uint64_t& A(int level) { return level == 0 ? a0 : v[static_cast<std::size_t>((top + level) & 7)]; }
    void SetZs(std::uint64_t r, int width)
    {
        z = r == 0;
        s = ((r >> (width - 1)) & 1) != 0;
    }
};

template <bool Debug>
SimInterpreter::Result SimInterpreter::Loop(std::int32_t i, std::uint8_t* regs, std::uint64_t& budget,
                                            SimRunFault& fault, bool resumed)
{
    constexpr bool debug = Debug;
    // The budget and the count in locals, written back however the loop ends: a store into the
    // register space (bytes, which may alias anything) would have them reloaded per instruction.
    struct Counters {
        std::uint64_t& budget;
        std::uint64_t& executed;
        std::uint64_t left, counted; // executed: what the budget lost since `counted`, less the faults
        std::uint64_t faults = 0;
        void Flush()
        {
            // Counts the budget spent since the last flush, less the faults: from 100 down to 97
            // with one fault adds 2. Moving counted to left keeps a second flush from adding the
            // same ops again.
            executed += counted - left - faults;
            counted = left;
            faults = 0;
        }
        // As a destructor it runs on each return from Loop, so the caller sees the budget that is
        // left after a fault or a hold as well.
        ~Counters()
        {
            Flush();
            budget = left;
        }
    } n{budget, executed_, budget, budget};
    // The accumulators in locals for the same reason. The object's copy is made current before
    // anything outside the loop reads or changes it (the helpers below, the hooks) and however the
    // loop ends (leave); after a helper that changes it, the locals are taken back. The stack goes
    // to the lambdas as an argument: one that held its address would keep it out of the registers.
    std::array<std::uint64_t, 8> below{};
    LoopStack st{below, st_};
    auto outside = [this](LoopStack& s, auto&& helper) {
        s.Out(st_);
        const auto r = helper();
        s.In(st_);
        return r;
    };
    auto leave = [this](const LoopStack& s, Result r) {
        s.Out(st_);
        return r;
    };
    // The ops in a local: stores into the register space would have the vector's start reloaded.
    // Only OpAt adds ops, and every call is followed by taking the start again.
    Op* ops = ops_.data();
    // An op is reported to the hook only when it has finished, which is when the next one is about
    // to start or the process ends. Until then its index waits here; -1 means none is waiting.
    std::int32_t last = -1;
    int lastDepth = 0;
    auto traceLast = [&](const LoopStack& s) {
        if (last >= 0) {
            n.Flush(); // the hook sees the count so far
            s.Out(st_);
            SimTraceStep t = TraceOf(ops_[static_cast<std::size_t>(last)], regs);
            t.depth = lastDepth;
            last = -1;
            hook_->After(*this, t);
        }
    };
    // For the regular ends, where the last op did finish and has still to be reported. Faults and
    // a spent budget go through leave, since their op did not complete.
    auto finish = [&](const LoopStack& s, Result r) {
        if constexpr (debug)
            traceLast(s);
        return leave(s, r);
    };
    // The op after ops[i] when it runs on: its link found (and kept) the first time.
    auto following = [&](std::int32_t at) {
        if (ops[at].next < 0) {
            const std::int32_t nx = OpAt(ops[at].nextPc);
            ops = ops_.data();
            ops[at].next = nx;
            // False when the next op was decoded earlier, for example as the target of a jump, and
            // so has an index elsewhere. This op then always follows its link and never becomes
            // plain.
            ops[at].straight = nx == at + 1;
            ops[at].plain = ops[at].straight ? ops[at].plainOnceStraight : std::uint8_t{0};
        }
        return ops[at].next;
    };
    for (;;) {
        if constexpr (debug) {
            n.Flush(); // the hooks see the count so far
            traceLast(st);
            st.Out(st_);
            // Asked before any budget is taken, so an op that is held costs nothing until Resume
            // runs it.
            if (hook_->Before(*this, ops_[static_cast<std::size_t>(i)].pc, resumed)) {
                held_ = i;
                return leave(st, Result::Held);
            }
            resumed = false;
            last = i;
            lastDepth = callDepth_;
        }
        if (n.left == 0) {
            // The op named here has not run; it is the first one the budget did not cover.
            fault = {simerr::AlarmTime, ops[i].pc};
            return leave(st, Result::Budget);
        }
        --n.left;
        if constexpr (!debug) {
            if (ops[i].plain != pNone) {
                // Threaded: each handler takes the next op's from its own jump, which the host
                // predicts from that handler's history rather than from one switch shared by all.
                // It runs until an op that is not plain, which the switch below then runs (its
                // budget already taken). The accumulator, the flags and the budget are in scalars
                // of the block's own (no address of theirs leaves it), given back however it ends.
                struct Hot {
                    std::uint64_t* v;
                    std::uint64_t a0;
                    std::uint64_t left;
                    int top;
                    bool c, z, s;
                    std::uint64_t& A(int) { return a0; }
                    void Push(std::uint64_t x)
                    {
                        v[static_cast<std::size_t>(top)] = a0;
                        top = (top - 1) & 7;
                        a0 = x;
                    }
                    void SetZs(std::uint64_t r, int width)
                    {
                        z = r == 0;
                        s = ((r >> (width - 1)) & 1) != 0;
                    }
                } h{st.v.data(), st.a0, n.left, st.top, st.c, st.z, st.s};
                // The array needs no handing back, because h.v points at the one st uses and the
                // pushes were written there directly.
                auto giveBack = [&st, &n](const Hot& hot) {
                    st.a0 = hot.a0;
                    st.top = hot.top;
                    st.c = hot.c;
                    st.z = hot.z;
                    st.s = hot.s;
                    n.left = hot.left;
                };
                // Taking a label's address and jumping through it are extensions of GCC and Clang.
                // The table is indexed by Plain, so its labels have to stand in the enum's order,
                // with plainOut in the place of pNone.
                static const void* const kHandlers[] = {
                    &&plainOut,
                    &&ldBit, &&ldMem, &&ldImm,
                    &&andBit, &&andMem, &&andImm,
                    &&orBit, &&orMem, &&orImm,
                    &&wrBit, &&wrMem,
                    &&addMem, &&addImm,
                    &&subMem, &&subImm,
                };
                // Stepping a pointer works because a plain op is straight, so its successor is
                // known to lie at the next index, and because no handler here calls OpAt, which
                // could move the ops.
                const Op* p = ops + i;
// The next op (a plain op is straight): the budget tested on a branch the host predicts taken.
#define KV_PLAIN_NEXT()                                                                          \
    do {                                                                                         \
        ++p;                                                                                     \
        if (__builtin_expect(h.left == 0, 0))                                                    \
            goto plainBudget;                                                                    \
        --h.left;                                                                                \
        goto* kHandlers[p->plain];                                                               \
    } while (false)
                goto* kHandlers[p->plain];
            ldBit: h.Push(FetchFrom<mBit>(*p, regs)); KV_PLAIN_NEXT();
            ldMem: h.Push(FetchFrom<mMem>(*p, regs)); KV_PLAIN_NEXT();
            ldImm: h.Push(FetchFrom<mImm>(*p, regs)); KV_PLAIN_NEXT();
            andBit: h.a0 = h.a0 & FetchFrom<mBit>(*p, regs) & kMasks[p->width]; KV_PLAIN_NEXT();
            andMem: h.a0 = h.a0 & FetchFrom<mMem>(*p, regs) & kMasks[p->width]; KV_PLAIN_NEXT();
            andImm: h.a0 = h.a0 & FetchFrom<mImm>(*p, regs) & kMasks[p->width]; KV_PLAIN_NEXT();
            orBit: h.a0 = (h.a0 | FetchFrom<mBit>(*p, regs)) & kMasks[p->width]; KV_PLAIN_NEXT();
            orMem: h.a0 = (h.a0 | FetchFrom<mMem>(*p, regs)) & kMasks[p->width]; KV_PLAIN_NEXT();
            orImm: h.a0 = (h.a0 | FetchFrom<mImm>(*p, regs)) & kMasks[p->width]; KV_PLAIN_NEXT();
            wrBit: StoreTo<mBit>(*p, regs, h.a0); KV_PLAIN_NEXT();
            // No mask is needed, since the store takes only the operand's own bytes from the
            // accumulator.
            wrMem: StoreTo<mMem>(*p, regs, h.a0); KV_PLAIN_NEXT();
            addMem: AddInto(h, FetchFrom<mMem>(*p, regs) & kMasks[p->width], kMasks[p->width], p->width, 0); KV_PLAIN_NEXT();
            addImm: AddInto(h, FetchFrom<mImm>(*p, regs) & kMasks[p->width], kMasks[p->width], p->width, 0); KV_PLAIN_NEXT();
            subMem: SubFrom(h, FetchFrom<mMem>(*p, regs) & kMasks[p->width], kMasks[p->width], p->width, 0); KV_PLAIN_NEXT();
            subImm: SubFrom(h, FetchFrom<mImm>(*p, regs) & kMasks[p->width], kMasks[p->width], p->width, 0); KV_PLAIN_NEXT();
#undef KV_PLAIN_NEXT
            plainBudget:
                // This has to come before leave, which copies st, and not h, to the object.
                giveBack(h);
                fault = {simerr::AlarmTime, p->pc};
                return leave(st, Result::Budget);
            plainOut:
                giveBack(h);
                i = static_cast<std::int32_t>(p - ops);
            }
        }
        // By reference: only OpAt adds ops (and may move them), and the cases that call it leave
        // op alone afterwards.
        const Op& op = ops[i];
        const int w = op.width;
        const std::uint64_t m = kMasks[op.width];
        bool jump = false;
        switch (op.kind) {
        case kFault:
        case kUnknown:
        case kNotExec:
            ++n.faults; // the budget is spent, the instruction not counted
            fault = {op.sub, op.pc};
            return leave(st, Result::Fault);
        case kLd: st.Push(Fetch(op, regs, st) & m); break;
        case kLdc: st.Push(~Fetch(op, regs, st) & m); break;
        // From here to XOC the operand is fetched in a statement of its own. The stack form pops
        // it, and A(0) read afterwards is the other operand.
        case kAnd: { const std::uint64_t v = Fetch(op, regs, st); st.A(0) = st.A(0) & v & m; break; }
        case kAnc: { const std::uint64_t v = Fetch(op, regs, st); st.A(0) = st.A(0) & ~v & m; break; }
        case kOr: { const std::uint64_t v = Fetch(op, regs, st); st.A(0) = (st.A(0) | v) & m; break; }
        case kOrc: { const std::uint64_t v = Fetch(op, regs, st); st.A(0) = (st.A(0) | ~v) & m; break; }
        case kXor: { const std::uint64_t v = Fetch(op, regs, st); st.A(0) = (st.A(0) ^ v) & m; break; }
        case kXoc: { const std::uint64_t v = Fetch(op, regs, st); st.A(0) = (st.A(0) ^ ~v) & m; break; }
        case kWr: Store(op, regs, st.A(0) & m); break;
        case kWrc: Store(op, regs, ~st.A(0) & m); break;
        // SET and RES read the operand, change the bits that are 1 in the accumulator and write it
        // back; the accumulator itself stays as it is.
        case kSet: Store(op, regs, (Fetch(op, regs, st) | st.A(0)) & m); break;
        case kRes: Store(op, regs, Fetch(op, regs, st) & ~st.A(0) & m); break;
        // Edge detection, with the operand holding the value of the last run. LET leaves the bits
        // that went from 0 to 1 and BET those that went from 1 to 0. The old value has to be read
        // before the new one is stored. With 1 in the accumulator and 0 in the operand LET gives
        // 1, and on the next run with the same input 0.
        case kLet:
        case kBet: {
            const std::uint64_t mem = Fetch(op, regs, st);
            const std::uint64_t now = st.A(0) & m;
            st.A(0) = op.kind == kLet ? now & ~mem & m : ~now & mem & m;
            Store(op, regs, now);
            break;
        }
        case kAdd:
        // ADX takes in the carry left by an earlier op, so a long number can be added in pieces
        // from the low end; ADD ignores it.
        case kAdx: AddInto(st, Fetch(op, regs, st) & m, m, w, op.kind == kAdx && st.c ? 1 : 0); break;
        case kSub:
        case kSux: {
            const std::uint64_t v = Fetch(op, regs, st) & m;
            SubFrom(st, v, m, w, op.kind == kSux && st.c ? 1 : 0);
            break;
        }
        case kMul: {
            const std::uint64_t r = (Fetch(op, regs, st) & 0xFFFF) * (st.A(0) & 0xFFFF);
            st.c = r > 0xFFFF;
            st.A(0) = r & 0xFFFF;
            st.SetZs(st.A(0), 16);
            break;
        }
        case kMud: {
            const std::uint64_t r = (Fetch(op, regs, st) & 0xFFFF) * (st.A(0) & 0xFFFF);
            st.c = false;
            st.A(0) = r;
            st.SetZs(r, 32);
            break;
        }
        case kDiv: {
            const std::uint64_t v = Fetch(op, regs, st) & 0xFFFF;
            st.c = v == 0;
            // Division by zero is no fault: the result is 0xFFFF, and c reports it.
            st.A(0) = v ? (st.A(0) & 0xFFFF) / v : 0xFFFF;
            st.SetZs(st.A(0), 16);
            break;
        }
        // Divides 32 bits by 16 and leaves two results, the quotient on top of the remainder:
        // 100000 by 7 gives 14285 in A0 and 5 in A1. A zero divisor gives 0xFFFFFFFF over 0, with
        // c set. z and s describe the quotient.
        case kDid: {
            const std::uint64_t v = Fetch(op, regs, st) & 0xFFFF;
            const std::uint64_t a = st.A(0) & 0xFFFFFFFF;
            st.c = v == 0;
            st.A(0) = v ? a % v : 0;
            st.Push(v ? a / v : 0xFFFFFFFF);
            st.SetZs(st.A(0), 32);
            break;
        }
        case kNeg: {
            const int nw = op.mode == mStack || op.mode == mImm ? w : 16;
            st.A(0) = (0 - st.A(0)) & Mask(nw);
            // As in a subtraction from 0, a borrow arises for any value except 0.
            st.c = st.A(0) != 0;
            st.SetZs(st.A(0), nw);
            break;
        }
        case kInr:
        case kDcr: {
            const int d = op.kind == kInr ? 1 : -1;
            if (op.mode == mMem) {
                const std::uint64_t r = (Fetch(op, regs, st) + static_cast<std::uint64_t>(d)) & m;
                Store(op, regs, r);
                // A wrap can be read from the result: 0 after counting up, all ones after counting
                // down.
                st.c = d > 0 ? r == 0 : r == m;
                st.SetZs(r, w);
            } else {
                st.A(0) = (st.A(0) + static_cast<std::uint64_t>(d)) & 0xFFFF;
                st.c = d > 0 ? st.A(0) == 0 : st.A(0) == 0xFFFF;
                st.SetZs(st.A(0), 16);
            }
            break;
        }
        // Sets flags and leaves the accumulator. c is the unsigned less-than, while s is just the
        // top bit of the wrapped difference and differs from a signed comparison when that
        // overflows: 0x8000 against 1 leaves 0x7FFF, so s is clear although -32768 is the smaller.
        case kCmp: {
            const std::uint64_t v = Fetch(op, regs, st) & m;
            const std::uint64_t a = st.A(0) & m;
            st.z = a == v;
            st.c = a < v;
            st.s = (((a - v) & m) >> (w - 1)) & 1;
            break;
        }
        case kEq: { const std::uint64_t v = Fetch(op, regs, st) & m; st.A(0) = (st.A(0) & m) == v; break; }
        case kLt: { const std::uint64_t v = Fetch(op, regs, st) & m; st.A(0) = (st.A(0) & m) < v; break; }
        case kGt: { const std::uint64_t v = Fetch(op, regs, st) & m; st.A(0) = (st.A(0) & m) > v; break; }
        // Read as signed words, so 0xFFFF is -1 and less than 1, where LT takes it for 65535.
        case kLts:
        case kGts: {
            const auto v = static_cast<std::int16_t>(Fetch(op, regs, st));
            const auto a = static_cast<std::int16_t>(st.A(0));
            st.A(0) = op.kind == kLts ? a < v : a > v;
            break;
        }
        case kRol:
        case kRor:
        case kShl:
        case kShr: {
            // The count comes first: in the stack form A0 is the count and A1 the value.
            const std::uint64_t count = Fetch(op, regs, st);
            const std::uint32_t v = static_cast<std::uint32_t>(st.A(0) & 0xFFFF);
            std::uint32_t r = v;
            if (op.kind == kRol || op.kind == kRor) {
                const unsigned n = static_cast<unsigned>(count % 16);
                // The bits that leave at one end come in at the other: ROL of 0x8001 by 4 gives
                // 0x0018. For a multiple of 16 both halves are the word itself, which stays
                // unchanged. c is the bit that crossed over last, bit 0 after ROL and bit 15 after
                // ROR.
                r = op.kind == kRol ? (v << n | v >> ((16 - n) % 16)) & 0xFFFF : (v >> n | v << ((16 - n) % 16)) & 0xFFFF;
                st.c = count == 0 ? false : op.kind == kRol ? (r & 1) != 0 : (r & 0x8000) != 0;
            } else if (count == 0) {
                st.c = false;
            } else if (count > 16) {
                // A count of exactly 16 still has a last bit to put in c, bit 0 for SHL and bit 15
                // for SHR. Beyond that nothing of the word is left, neither in the result nor in
                // the carry.
                r = 0;
                st.c = false;
            } else {
                const unsigned n = static_cast<unsigned>(count);
                st.c = op.kind == kShl ? ((v >> (16 - n)) & 1) != 0 : ((v >> (n - 1)) & 1) != 0;
                r = op.kind == kShl ? (v << n) & 0xFFFF : v >> n;
            }
            st.A(0) = r;
            st.SetZs(r, 16);
            break;
        }
        case kFArith:
        case kFCmp:
        case kFUnary:
            if (!outside(st, [&] { return ExecFloat(op, regs); })) {
                fault = {simerr::NotExecutable, op.pc};
                return leave(st, Result::Fault);
            }
            break;
        case kConv: outside(st, [&] { ExecConvert(op); return 0; }); break;
        // One decimal digit is a nibble, and a value has four or eight of them. BIN turns 0x1234
        // into 1234 and BCD turns it back; BAS makes the text bytes 0x34333231 of it, and ASB
        // reads such bytes again. c reports input that the conversion cannot represent.
        case kBcdConv: {
            const std::uint64_t a = st.A(0);
            std::uint64_t r = 0;
            bool bad = false;
            const int digits = op.fn == bcBil || op.fn == bcBcl ? 8 : 4;
            if (op.fn == bcBin || op.fn == bcBil) {
                for (int d = digits - 1; d >= 0; --d) {
                    const std::uint64_t nib = (a >> (4 * d)) & 0xF;
                    bad |= nib > 9;
                    r = r * 10 + nib;
                }
            } else if (op.fn == bcBcd || op.fn == bcBcl) {
                std::uint64_t v = a & Mask(digits * 4);
                const std::uint64_t limit = digits == 8 ? 99999999u : 9999u;
                bad = v > limit;
                // A number with too many digits is held at the largest that fits: 12345 becomes
                // 0x9999 with c set.
                if (bad)
                    v = limit;
                for (int d = 0; d < digits; ++d, v /= 10)
                    r |= (v % 10) << (4 * d);
            } else if (op.fn == bcBas) {
                // The most significant digit goes to the lowest byte: text order once written.
                for (int d = 0; d < 4; ++d) {
                    const std::uint64_t nib = (a >> (4 * (3 - d))) & 0xF;
                    bad |= nib > 9;
                    r |= (0x30 + nib) << (8 * d);
                }
            } else {
                for (int d = 0; d < 4; ++d) {
                    const std::uint64_t ch = (a >> (8 * d)) & 0xFF;
                    bad |= ch < '0' || ch > '9';
                    r |= ((ch - '0') & 0xF) << (4 * (3 - d));
                }
            }
            // One invalid digit spoils the whole number, so the result is 0. BCD and BCL keep the
            // limit they were held at.
            if (bad && op.fn != bcBcd && op.fn != bcBcl)
                r = 0;
            st.c = bad;
            st.A(0) = r;
            st.SetZs(r, digits == 8 || op.fn == bcBas ? 32 : 16);
            break;
        }
        case kSfl:
        case kSfr: {
            // A rising clock shifts data in; data out is the last bit shifted out, kept until the next.
            TimerState& t = timers_[static_cast<std::size_t>(op.imm)];
            const bool clock = st.A(1) & 1;
            std::uint64_t v = Fetch(op, regs, st) & m;
            if (clock && !t.prevA) {
                const bool in = st.A(0) & 1;
                // The bit leaving the register has to be taken before the shift overwrites v.
                t.armed = op.kind == kSfl ? (v >> (w - 1)) & 1 : v & 1;
                v = op.kind == kSfl ? (v << 1 | (in ? 1 : 0)) & m : v >> 1 | (in ? 1ull << (w - 1) : 0);
                Store(op, regs, v);
            }
            t.prevA = clock;
            // Afterwards A0 is the register's value, A1 the last bit shifted out and A2 the clock.
            st.A(0) = t.armed;
            st.Push(v);
            break;
        }
        case kSnd:
        case kSrd:
        case kMov:
        case kFil:
        case kLtb:
        case kWtb:
        case kFtb:
            if (const std::uint8_t sub = outside(st, [&] { return ExecTable(op, regs); })) {
                fault = {sub, op.pc};
                return leave(st, Result::Fault);
            }
            break;
        case kStr:
            if (const std::uint8_t sub = outside(st, [&] { return ExecString(op, regs); })) {
                fault = {sub, op.pc};
                return leave(st, Result::Fault);
            }
            break;
        case kMax: outside(st, [&] { ExecMaxMin(op); return 0; }); break;
        case kSArith: outside(st, [&] { ExecSigned(op, regs); return 0; }); break;
        case kExt: {
            const std::uint64_t a = st.A(0);
            if (op.fn == exExtb) {
                st.A(0) = static_cast<std::uint64_t>(SignExtend(a & 0xFF, 8)) & 0xFFFF;
                st.SetZs(st.A(0), 16);
            } else {
                const int from = op.fn == exExtw ? 16 : 32;
                const std::int64_t x = SignExtend(a & Mask(from), from);
                // The absolute value of -2147483648 does not fit 32 signed bits: the pattern
                // 0x80000000 stays, and c reports it.
                st.c = op.fn == exAbsl && x == -(std::int64_t{1} << 31);
                st.A(0) = static_cast<std::uint64_t>(op.fn == exAbsl && x < 0 ? -x : x) & 0xFFFFFFFF;
                st.SetZs(st.A(0), 32);
            }
            break;
        }
        // Byte 10, bit 3 gives 83, from which LDI and WRI get back 83 / 8 = 10 and 83 % 8 = 3.
        case kLea: st.Push(op.mode == mBit ? std::uint64_t{op.addr} * 8 + op.bit : op.addr); break;
        case kLdi:
        case kWri: {
            // LDI finds the address in A0 and replaces it by the data. WRI finds it in A1, beneath
            // the data, and leaves both. The mask keeps anything in the accumulator's upper half
            // out of the address.
            const std::uint64_t base = (op.kind == kLdi ? st.A(0) : st.A(1)) & 0xFFFFFFFF;
            const std::uint64_t at = base + (op.mode == mImm ? op.imm : 0);
            if (op.fn == 0) {
                // A bit address: byte address times 8 plus the bit number.
                if (at / 8 >= kRegisterSpaceSize) {
                    fault = {simerr::OperandOutside, op.pc};
                    return leave(st, Result::Fault);
                }
                std::uint8_t& b = regs[at / 8];
                const auto bit = static_cast<std::uint8_t>(1u << (at % 8));
                if (op.kind == kLdi)
                    st.A(0) = (b & bit) != 0;
                else
                    b = static_cast<std::uint8_t>(st.A(0) & 1 ? b | bit : b & ~bit);
                break;
            }
            if (at + op.fn > kRegisterSpaceSize) {
                fault = {simerr::OperandOutside, op.pc};
                return leave(st, Result::Fault);
            }
            if (op.kind == kLdi)
                st.A(0) = KvLoadLE(regs + at, op.fn);
            else
                KvStoreLE(regs + at, op.fn, st.A(0));
            break;
        }
        case kPsh: st.Push(Fetch(op, regs, st) & Mask(8 * op.fn)); break;
        // The value is written and then removed, where WR would leave it on the stack.
        case kPopTo:
            Store(op, regs, st.A(0) & Mask(8 * op.fn));
            st.Pop();
            break;
        case kChg: {
            // PRV and NXT (also CHG 128 and 192) step through the accumulators round.
            const std::uint64_t v = op.imm == 128 || op.imm == 192 || !op.fn ? op.imm : op.fn == 1 ? 128 : 192;
            // SelectBank exchanges st_ itself, so it runs through outside, which then fills the
            // locals from the bank now live.
            outside(st, [&] {
                // Adding 7 modulo 8 is one step back, so bank 0 is preceded by bank 7. In the
                // direct form bit 5 asks for a copy: 0x21 goes to bank 1 and takes the live values
                // along.
                if (v == 128 || v == 192)
                    SelectBank((bank_ + (v == 128 ? 7 : 1)) & 7, false);
                else
                    SelectBank(static_cast<int>(v & 7), (v & 0x20) != 0);
                return 0;
            });
            break;
        }
        // Writes the saved top of another bank without changing to it. For the bank in use there
        // is nothing to do, as its top already is this value.
        case kWac: {
            const auto b = static_cast<std::size_t>(op.imm & 7);
            if (static_cast<int>(b) != bank_)
                banks_[b][static_cast<std::size_t>(bankTop_[b])] = st.A(0);
            break;
        }
        // The bank asked for may be the one in use, so the live top has to be in st_ before
        // BankTop looks there.
        case kLac: st.Push(outside(st, [&] { return BankTop(static_cast<int>(op.imm)); })); break;
        case kSwl: {
            const std::uint64_t a = st.A(0) & 0xFFFFFFFF;
            st.A(0) = (a << 16 | a >> 16) & 0xFFFFFFFF;
            st.SetZs(st.A(0), 32);
            break;
        }
        // Clears the levels below the top and keeps the top itself.
        case kStk: {
            const std::uint64_t keep = st.A(0);
            st.v.fill(0);
            st.A(0) = keep;
            break;
        }
        // The flags as one number: c and s set with z clear gives 5.
        case kFlg: st.A(0) = (st.c ? 1u : 0u) | (st.z ? 2u : 0u) | (st.s ? 4u : 0u); break;
        case kBr:
            jump = op.imm == 1 ? (st.A(0) & 1) != 0 : op.imm == 2 ? (st.A(0) & 1) == 0 : false;
            break;
        case kSeq: {
            std::uint32_t target = 0;
            // The label number is worked out at run time: first label 10 with 2 in A0 goes to
            // label 12. The target may change from run to run, so it is looked up each time and no
            // link is kept; i is then already the next op, and continue passes over the code that
            // steps on.
            if (!LabelAddress(static_cast<std::uint32_t>(op.imm + (st.A(0) & 0xFFFF)), target)) {
                fault = {simerr::BadLabel, op.pc};
                return leave(st, Result::Fault);
            }
            i = OpAt(target);
            ops = ops_.data();
            continue;
        }
        case kSwp: std::swap(st.A(0), st.A(1)); break;
        case kPop: {
            const std::uint64_t keep = st.A(0);
            const std::uint64_t count = op.mode == mImm ? op.imm : 1;
            // The values removed are those below the top. With a, b, c and d from the top down, a
            // count of 2 leaves a over d. After eight pops the ring is empty, so larger counts
            // stop there.
            for (std::uint64_t k = 0; k < count && k < 8; ++k)
                st.Pop();
            st.A(0) = keep;
            break;
        }
        case kJmp: jump = true; break;
        case kJmd: jump = (st.A(0) & 1) != 0; break;
        case kJmc: jump = (st.A(0) & 1) == 0; break;
        case kJc: jump = st.c; break;
        case kJnc: jump = !st.c; break;
        case kJz: jump = st.z; break;
        case kJnz: jump = !st.z; break;
        case kJs: jump = st.s; break;
        case kJns: jump = !st.s; break;
        case kCal:
        case kCad:
        case kCac:
        case kCai:
            if (op.kind == kCad && !(st.A(0) & 1))
                break;
            if (op.kind == kCac && (st.A(0) & 1))
                break;
            if (callDepth_ == static_cast<int>(calls_.size())) {
                fault = {simerr::CallOverflow, op.pc};
                return leave(st, Result::Fault);
            }
            // The call's own index is kept, because the op behind it may not have been decoded
            // yet. RET goes back to the call and steps on from it like any other op.
            calls_[static_cast<std::size_t>(callDepth_++)] = i;
            [[fallthrough]];
        case kJmi:
            // JMI and CAI take their label from A0 only now. The calls that fell through from
            // above had theirs resolved by Decode and share the jump code at the end of the loop,
            // which remembers the target.
            if (op.kind == kJmi || op.kind == kCai) {
                std::uint32_t target = 0;
                if (!LabelAddress(static_cast<std::uint32_t>(st.A(0) & 0xFFFF), target)) {
                    fault = {simerr::BadLabel, op.pc};
                    return leave(st, Result::Fault);
                }
                i = OpAt(target);
                ops = ops_.data();
                continue;
            }
            jump = true;
            break;
        case kRet:
        case kRed:
        case kRec:
            if (op.kind == kRed && !(st.A(0) & 1))
                break;
            if (op.kind == kRec && (st.A(0) & 1))
                break;
            if (callDepth_ == 0) {
                fault = {simerr::ReturnWithoutCall, op.pc};
                return leave(st, Result::Fault);
            }
            // i is now the call instruction, and as jump stays false, the code after the switch
            // moves on to the op behind it.
            i = calls_[static_cast<std::size_t>(--callDepth_)];
            break; // continues after the call
        case kNop: break;
        case kEnd: return finish(st, Result::Ended);
        case kEd:
            if (st.A(0) & 1)
                return finish(st, Result::Ended);
            break;
        case kEc:
            if (!(st.A(0) & 1))
                return finish(st, Result::Ended);
            break;
        case kEoc: return finish(st, Result::EndOfCycle);
        // A0 is the preset and A1 the enable input; the output bit replaces the preset. The
        // elapsed count lives in the 16-bit register at op.addr, where the program can read and
        // change it, while edges and the remainder are kept in the TimerState.
        case kTon:
        case kTof:
        case kImp: {
            TimerState& t = timers_[static_cast<std::size_t>(op.imm)];
            const auto preset = static_cast<std::uint16_t>(st.A(0));
            const bool enable = st.A(1) & 1;
            auto elapsed = KvLoadLE16(regs + op.addr);
            // On the first run there is no earlier time to measure from, so counting starts now.
            if (!t.seen)
                t.lastMs = nowMs_;
            bool q = false;
            // TON counts while enable is 1 and starts again from 0 when it drops. The output comes
            // on once the count has reached the preset.
            if (op.kind == kTon) {
                if (enable)
                    AdvanceTimer(t, elapsed, kTimeBaseMs[op.sub], preset);
                else
                    elapsed = 0, t.remainderMs = 0;
                q = enable && elapsed >= preset;
            } else if (op.kind == kTof) {
                // TOF is on with enable and stays on for the preset time after it drops. armed
                // records that enable has been 1 at some time, so a timer never switched on gives
                // no output at the start.
                if (enable) {
                    elapsed = 0, t.remainderMs = 0;
                    t.armed = true;
                } else if (t.armed) {
                    AdvanceTimer(t, elapsed, kTimeBaseMs[op.sub], preset);
                }
                q = enable || (t.armed && elapsed < preset);
            } else {
                // IMP gives a pulse of the preset length from a rising edge. A further edge starts
                // it again, and enable going back to 0 does not cut it short. The edge is found
                // against prevA, which is therefore renewed only afterwards.
                if (enable && !t.prevA) {
                    elapsed = 0, t.remainderMs = 0;
                    t.running = true;
                } else if (t.running) {
                    AdvanceTimer(t, elapsed, kTimeBaseMs[op.sub], preset);
                }
                if (elapsed >= preset)
                    t.running = false;
                q = t.running;
            }
            t.prevA = enable;
            t.seen = true;
            // Renewed even while the timer stands still, so that time spent disabled is not added
            // later. A timer that the program jumps over keeps its old time, and the gap counts if
            // it is running when next reached.
            t.lastMs = nowMs_;
            KvStoreLE16(regs + op.addr, elapsed);
            st.A(0) = q;
            break;
        }
        case kRto: {
            TimerState& t = timers_[static_cast<std::size_t>(op.imm)];
            const auto preset = static_cast<std::uint16_t>(st.A(0));
            // RTO takes the preset in A0, reset in A1 and enable in A2. It adds up time over
            // several enabled periods; dropping enable only pauses it, and reset wins over enable.
            const bool reset = st.A(1) & 1;
            const bool enable = st.A(2) & 1;
            auto elapsed = KvLoadLE16(regs + op.addr);
            if (!t.seen)
                t.lastMs = nowMs_;
            if (reset)
                elapsed = 0, t.remainderMs = 0;
            else if (enable)
                AdvanceTimer(t, elapsed, kTimeBaseMs[op.sub], preset);
            t.seen = true;
            t.lastMs = nowMs_;
            KvStoreLE16(regs + op.addr, elapsed);
            st.A(0) = elapsed >= preset;
            break;
        }
        case kCtu:
        case kCtd:
        case kCnt: {
            TimerState& t = timers_[static_cast<std::size_t>(op.imm)];
            auto count = KvLoadLE16(regs + op.addr);
            // CNT has reset in A0, down in A1 and up in A2, while CTU and CTD have their one count
            // input in A1.
            const bool reset = st.A(0) & 1;
            const bool up = op.kind == kCnt ? (st.A(2) & 1) : op.kind == kCtu && (st.A(1) & 1);
            const bool down = op.kind == kCnt ? (st.A(1) & 1) : op.kind == kCtd && (st.A(1) & 1);
            if (reset)
                count = 0;
            else {
                // Only a change from 0 to 1 counts, and the count stops at 65535 and at 0 without
                // wrapping. If both inputs of CNT rise together, a count of 5 goes to 6 and back
                // to 5.
                if (up && !t.prevA && count < 0xFFFF)
                    ++count;
                if (down && !t.prevB && count > 0)
                    --count;
            }
            // Renewed during a reset too, so an input still at 1 when the reset ends is not taken
            // for a new edge.
            t.prevA = up;
            t.prevB = down;
            KvStoreLE16(regs + op.addr, count);
            st.Push(count);
            break;
        }
        default:
            fault = {simerr::NotExecutable, op.pc};
            return leave(st, Result::Fault);
        }
        Op& cur = ops[i];
        if (jump) {
            // The target is looked up when the jump is first taken and then kept as an index. OpAt
            // may move the ops, so the index is stored through the renewed pointer and not through
            // cur.
            if (cur.target < 0) {
                const std::int32_t t = OpAt(cur.addr);
                ops = ops_.data();
                ops[i].target = t;
            }
            i = ops[i].target;
        } else if (__builtin_expect(cur.straight, 1)) {
            // Straight code lies op after op. Taken on a flag (a branch the host predicts), the next
            // op's index does not wait for this op's link to be read: a test of the link itself
            // would be folded into using it.
            ++i;
        } else {
            // Taken on an op's first pass, before its link is known, and later for ops whose
            // successor lies elsewhere in ops_.
            i = following(i);
        }
    }
}

} // namespace platform::commservers
