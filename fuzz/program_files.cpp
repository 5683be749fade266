// The binary program files as a user's disk or a copied project holds them: the image file, the
// table-space file and the memo tables, read into the held program; what was read is written again
// and reads back the same. Input: a choice byte (bits 0-2 the file type, bit 3 no table file, bit 4
// no memo file), the image file's length (24 bits) and the table file's length (16 bits), then the
// image file's bytes, the table file's and the rest as the memo file.
#include "FuzzSupport.h"

#include "compiler/KvMemoTabSpace.h"
#include "compiler/ProgSpaceClass.h"
#include "compiler/ProgSpaceStr.h"
#include "compiler/ProgramFiles.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const kExtensions[] = {".38A", ".38S", ".38M", ".38E", ".38D", ".38B", ".24C", ".24G"};

} // namespace

KORVEL_FUZZ_TARGET {
    static korvel_fuzz::ScratchFolder scratch("korvel-fuzz-prog");
    // The held image is process-wide and owned by its ProgSpaceClass: in the replay (where other
    // targets make and drop their own) this input's only; a fuzzing process keeps it.
#ifdef KORVEL_FUZZ_REPLAY
    ProgSpaceClass held;
#else
    static ProgSpaceClass& held = *new ProgSpaceClass;
#endif
    static KvMemoTabSpace& memo = *new KvMemoTabSpace;
    scratch.Empty();
    korvel_fuzz::Input in(data, size);
    const std::uint8_t choice = in.Byte();
    // Low byte first: the operands of | are evaluated in no fixed order.
    std::size_t imageLength = in.Byte();
    imageLength |= std::size_t{in.Byte()} << 8;
    imageLength |= std::size_t{in.Byte()} << 16;
    std::size_t tableLength = in.Word();
    const std::string ext = kExtensions[choice & 7];
    imageLength = std::min(imageLength, in.RestSize());
    scratch.Write("PROG" + ext, in.Rest(), imageLength);
    for (std::size_t i = 0; i < imageLength; ++i)
        in.Byte();
    tableLength = std::min(tableLength, in.RestSize());
    if (!(choice & 8))
        scratch.Write("PROG.ktb", in.Rest(), tableLength);
    for (std::size_t i = 0; i < tableLength; ++i)
        in.Byte();
    if (!(choice & 0x10))
        scratch.Write("PROG.mem", in.Rest(), in.RestSize());

    const int rc = ReadProgramFiles(held, memo, (scratch.dir + "/PROG" + ext).c_str(), ".ktb", ".mem");
    KORVEL_FUZZ_CHECK(rc == kProgramFilesOk || rc == kProgramFilesCannotOpen || rc == kProgramFilesDamaged);
    KORVEL_FUZZ_CHECK(memo.GetLength() <= KvMemoTabSpace::kSize);
    if (rc != kProgramFilesOk) {
        KORVEL_FUZZ_CHECK(memo.GetLength() == 0);
        return 0;
    }
    ProgSpaceStr* space = ProgSpaceClass::GetProgSpace();
    KORVEL_FUZZ_CHECK(held.GetLength() <= kProgramImageSize);

    // What was read writes out and reads back to the same program (the image as long as its header
    // says; bytes a file holds beyond that are not part of it).
    const std::size_t length = space->GetImageLength();
    const std::vector<std::uint8_t> image(space->image, space->image + length);
    const std::vector<std::uint8_t> memoBytes(memo.m_Data, memo.m_Data + memo.GetLength());
    const std::string out = scratch.dir + "/OUT" + ext;
    if (WriteProgramFiles(held, memo, out.c_str(), ".ktb", ".mem") != 0)
        return 0;
    KORVEL_FUZZ_CHECK(ReadProgramFiles(held, memo, out.c_str(), ".ktb", ".mem") == kProgramFilesOk);
    KORVEL_FUZZ_CHECK(held.GetLength() == length);
    KORVEL_FUZZ_CHECK(space->GetImageLength() == length);
    KORVEL_FUZZ_CHECK(std::equal(image.begin(), image.end(), space->image));
    KORVEL_FUZZ_CHECK(memo.GetLength() == memoBytes.size() &&
                      std::equal(memoBytes.begin(), memoBytes.end(), memo.m_Data));
    return 0;
}
