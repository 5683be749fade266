// One QApplication for the whole program.
#include "support/QtTestApplication.h"
