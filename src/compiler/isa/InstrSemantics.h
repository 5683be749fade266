#pragma once
// What the simulated controller does with a row of the instruction tables: the handler that the
// tables' semantics column names (docs/instruction-semantics.md); NONE is a row the controller does
// not run. Rows that share a handler name the same one:
// - the wide-X, U and Y forms (LDX, LDU, LDY, WRX, SETY, ...) as LD, WR, SET, RES, LET and BET: their
//   operand is a flat address all the same;
// - PUT and PUTX, the immediate outputs, as WR: the simulated outputs are the Y area itself;
// - JB and JNB as JC and JNC: "below" is the carry of an unsigned comparison or subtraction;
// - CSGL as NGL, CHGS as CHG (bit 5 of the operand is its "S"), LEAX and LEAY as LEA;
// - the marks of the program's structure (L, P, BP, RBP, LINK, ULNK) as NOP;
// - BRC and BRE as BRD, whose code they share: the operand tells the three apart.
// A misspelt name does not compile where the rows are built.

#include <cstdint>
#include <string_view>

#define KV_ISA_SEMANTICS(X) \
    X(NONE) X(LD) X(LDC) X(LDL) X(LDQ) X(AND) X(ANL) X(ANC) X(OR) X(ORL) X(ORC) X(XOR) X(XOL) X(XOC) X(WR) \
    X(WRC) X(SET) X(RES) X(LET) X(BET) X(ADD) X(ADL) X(ADX) X(SUB) X(SUL) X(SUX) X(MUL) X(MUD) X(DIV) X(DID) \
    X(NEG) X(NGL) X(INR) X(DCR) X(CMP) X(CML) X(EQ) X(LT) X(GT) X(LTS) X(GTS) X(SWP) X(POP) X(JMP) X(JMD) \
    X(JMC) X(JC) X(JNC) X(JZ) X(JNZ) X(JS) X(JNS) X(JMI) X(CAL) X(CAD) X(CAC) X(CAI) X(RET) X(RED) X(REC) \
    X(NOP) X(E) X(ED) X(EC) X(EOC) X(TON) X(TOF) X(IMP) X(RTO) X(CTU) X(CTD) X(CNT) X(ROL) X(ROR) X(SHL) \
    X(SHR) X(FST) X(STF) X(DFST) X(STDF) X(ADF) X(SUF) X(MUF) X(DIF) X(POW) X(HYP) X(ADDF) X(SUDF) X(MUDF) \
    X(DIDF) X(POWD) X(HYPD) X(CMF) X(EQF) X(LTF) X(GTF) X(CMDF) X(EQDF) X(LTDF) X(GTDF) X(CEI) X(FLO) X(RND) \
    X(ABS) X(CSG) X(LOG) X(EXP) X(LN) X(SQR) X(SIN) X(ASN) X(COS) X(ACS) X(TAN) X(ATN) X(CEID) X(FLOD) \
    X(RNDD) X(ABSD) X(CSGD) X(LOGD) X(EXPD) X(LND) X(SQRD) X(SIND) X(ASND) X(COSD) X(ACSD) X(TAND) X(ATND) \
    X(UWF) X(ULF) X(ULDF) X(UFW) X(UFL) X(UDFL) X(IWF) X(ILF) X(ILDF) X(IFW) X(IFL) X(IDFL) X(FDF) X(DFF) \
    X(BIN) X(BCD) X(BIL) X(BCL) X(BAS) X(ASB) X(SFL) X(SFR) X(SND) X(SRD) X(MOV) X(FIL) X(LTB) X(WTB) X(FTB) \
    X(FTBN) X(MAX) X(MAXS) X(MAXF) X(MAXD) X(MIN) X(MINS) X(MINF) X(MIND) X(CMPS) X(MULS) X(DIVL) X(DIVS) \
    X(MOD) X(MODS) X(EXTB) X(EXTW) X(ABSL) X(LEA) X(LDIB) X(LDIW) X(LDIL) X(LDIQ) X(WRIB) X(WRIW) X(WRIL) \
    X(WRIQ) X(PSHB) X(PSHW) X(PSHL) X(PSHQ) X(CHG) X(PRV) X(NXT) X(WAC) X(LAC) X(POPB) X(POPW) X(POPL) \
    X(POPQ) X(LDI) X(WRI) X(SWL) X(STK) X(FLG) X(BRD) X(SEQ) X(SLEN) X(SLFT) X(SRGT) X(SMID) X(SCON) X(SINS) \
    X(SDEL) X(SREP) X(SFND) X(SCMP) X(BCMP)

enum InstrSemantics : std::uint16_t {
#define KV_ISA_SEMANTICS_ENUM(name) SEM_##name,
    KV_ISA_SEMANTICS(KV_ISA_SEMANTICS_ENUM)
#undef KV_ISA_SEMANTICS_ENUM
    SEM_COUNT
};

// The name as the tables spell it ("LD"), empty for a value outside the list.
std::string_view SemanticsName(InstrSemantics semantics);
