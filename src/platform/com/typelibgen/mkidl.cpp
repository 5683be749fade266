// Generates the headers of a type-library definition at build time.
//   korvel_mkidl <root> <definition, relative to root> <output root>
// Writes <output root>/<dir>/<Name>.h and <Name>Image.h; a fault of the definition stops it with the
// file, line and fault.
#include "KvIdl.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

// Leaves an unchanged file alone, so what includes it is not rebuilt.
bool WriteIfChanged(const std::filesystem::path& path, const std::string& text) {
    {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::ostringstream old;
            old << in.rdbuf();
            if (old.str() == text)
                return true;
        }
    }
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    const std::filesystem::path temp = path.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out.flush())
            return false;
    }
    std::filesystem::rename(temp, path, ec);
    return !ec;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: korvel_mkidl <root> <definition> <output root>\n";
        return 2;
    }
    const std::string root = argv[1], rel = argv[2];
    const std::filesystem::path out = argv[3];
    try {
        const platform::typelib::IdlLibrary lib = platform::typelib::ReadDefinition(root, rel);
        if (!WriteIfChanged(out / platform::typelib::HeaderNameOf(rel), platform::typelib::EmitHeader(lib)) ||
            !WriteIfChanged(out / platform::typelib::ImageNameOf(rel), platform::typelib::EmitImage(lib))) {
            std::cerr << "korvel_mkidl: cannot write under " << out.string() << "\n";
            return 1;
        }
    } catch (const platform::typelib::IdlError& e) {
        std::cerr << root << "/" << e.what() << "\n";
        return 1;
    }
    return 0;
}
