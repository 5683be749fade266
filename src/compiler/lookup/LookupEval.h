#pragma once

#include "kvutils/KvExpression.h"

#include <cstdint>

// The evaluator entry points as the lookup sources use them: 0 or a message id, len the characters
// that belong to the expression.
inline int EvalIntExpr(const char* text, int& len, uint32_t& value, bool* stop = nullptr)
{
    DWORD v = 0;
    len = 0;
    int rc = EvaluateIntExpression(text, &len, &v, stop);
    value = static_cast<uint32_t>(v);
    return rc;
}

inline int EvalDoubleExpr(const char* text, int& len, double& value)
{
    len = 0;
    value = 0;
    return EvaluateDoubleExpression(text, &len, &value);
}
