// The binary program files of the main window's Load code and Save code: the chosen file read into
// the program image (with the old ".tab" companion offered when the ".ktb" one is missing), and the
// image written beside the project as ".38" + its central-unit letter (".24" for C and G).
#pragma once

#include <string>

class ProgSpaceClass;
class KvMemoTabSpace;

// ".38A" … ".24C", ".24G"; empty when the image names no central unit.
std::string CodeFileExtension(char cpuLetter);

// Reads the chosen file into the image and memo tables; the boxes 3318 (Yes reads with ".tab"), 3319
// and 3320 as the reading ends. 0 read, else ReadProgramFiles' last result.
int LoadCodeFile(ProgSpaceClass& image, KvMemoTabSpace& memo, const std::string& chosen);

// Writes the image next to the project file; the box 3322 or 3321 names the file without its folder.
// True when written. An image without a central-unit letter is refused with 3321 too.
bool SaveCodeFile(const ProgSpaceClass& image, const KvMemoTabSpace& memo, const std::string& projectFile,
                  std::string* written = nullptr);
