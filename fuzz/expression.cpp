// The expression evaluator: one text through each of its four modes.
#include "FuzzSupport.h"

#include "kvutils/KvExpression.h"

#include <cstring>
#include <string>

KORVEL_FUZZ_TARGET
{
    // The callers hand over terminated texts; a NUL inside the input ends it there.
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    const int textLength = static_cast<int>(text.size());

    int length = -1;
    DWORD value = 0;
    bool stop = false, u = false, l = false;
    int rc = EvaluateIntExpression(text.c_str(), &length, &value, &stop, &u, &l);
    KORVEL_FUZZ_CHECK(rc == 0 || (rc >= 1006 && rc <= 1013));
    if (rc == 0)
        KORVEL_FUZZ_CHECK(length >= 0 && length <= textLength);
    EvaluateIntExpression(text.c_str(), nullptr, nullptr);

    DWORD wide[2] = {};
    length = -1;
    rc = EvaluateInt64Expression(text.c_str(), &length, wide);
    if (rc == 0)
        KORVEL_FUZZ_CHECK(length >= 0 && length <= textLength);

    double d = 0;
    length = -1;
    rc = EvaluateDoubleExpression(text.c_str(), &length, &d);
    if (rc == 0)
        KORVEL_FUZZ_CHECK(length >= 0 && length <= textLength);

    float f = 0;
    EvaluateFloatExpression(text.c_str(), &length, &f);
    return 0;
}
