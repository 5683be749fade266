// One QApplication and one TApplication for the whole test program.
#pragma once

class TApplication;

namespace vcltest {

// Destroys the application object and makes a new one (the QApplication stays).
void RestartApplicationObject();

} // namespace vcltest
