/*
 * Reads the values of one key line of the install script, looking at the tokenizer's current token
 * before each read so that a short line never takes values from the next one.
 */
#include "KvScriptReading.h"

#include "kvutils/SectionFileTokenizer.h"

namespace setup {

namespace {

// A missing tokenizer counts as a line end, so the readers below give their empty value.
bool AtLineEnd(SectionFileTokenizer& script) {
    const StreamTokenizer* tokens = script.GetTokenizer();
    return tokens == nullptr || tokens->GetTokenType() == StreamTokenizer::TT_EOL ||
           tokens->GetTokenType() == StreamTokenizer::TT_EOF;
}

} // namespace

void SetScriptMode(SectionFileTokenizer& script) {
    if (StreamTokenizer* tokens = script.GetTokenizer()) {
        tokens->AddCharClass('_', StreamTokenizer::ctWord);
        tokens->LowerCaseMode(true);
    }
}

std::string ReadLineValue(SectionFileTokenizer& script) {
    std::string value;
    if (!AtLineEnd(script))
        ReadQuotedValue(script, value);
    return value;
}

bool ReadLineFlag(SectionFileTokenizer& script) {
    bool flag = false;
    if (!AtLineEnd(script) && !script.GetBool(flag))
        flag = false;
    return flag;
}

} // namespace setup
