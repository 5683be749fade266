#include "KvSkipBlanks.h"

const char* SkipBlanks(const char* p) {
    if (!p)
        return p;
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

char* SkipBlanks(char* p) {
    return const_cast<char*>(SkipBlanks(static_cast<const char*>(p)));
}
