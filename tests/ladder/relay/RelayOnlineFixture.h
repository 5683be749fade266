// The relay tests of the online side: a source compiled as the program's main file, so that the
// circuit finds its code addresses in the compile results' trace table and its watches resolve.
#pragma once

#include "RelayDiagram.h"
#include "RelayFixture.h"

#include "support/CompilerTestHost.h"

#include <memory>
#include <string>
#include <vector>

class RelayOnlineTest : public RelayTest {
protected:
    void TearDown() override;
    // The source compiled as "main.kas" of a folder of its own.
    void Compile(const std::string& text);
    // Code addresses in source order for the elements with a row.
    static void Number(RelayDiagram& diagram, const std::vector<short>& addresses);
    static RelayObject* AtLine(RelayDiagram& diagram, int line);

    std::string dir;
    std::string path;
    std::unique_ptr<TestCompiler> compiler;
};

// n rungs of one contact and one coil each.
std::string Rungs(int n);
