// The streams of the application object's option storage: writers and readers of the sectioned
// settings files that plug-ins reach by cookie. A cookie is a handle of one table for both directions,
// so a stale, forged or wrong-direction cookie is refused rather than used. The environment lends its
// own writer or reader to the sinks of an event for that event only.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstddef>

class KvOFStream;
class SectionFileTokenizer;

// A writer or reader lent for the life of this object: its cookie is valid until then.
template <class Stream>
class KvLentStream {
public:
    explicit KvLentStream(Stream& stream);
    ~KvLentStream();
    KvLentStream(const KvLentStream&) = delete;
    KvLentStream& operator=(const KvLentStream&) = delete;
    ULONG Cookie() const { return cookie_; }

private:
    ULONG cookie_;
};
using KvLentOutputStream = KvLentStream<KvOFStream>;
using KvLentInputStream = KvLentStream<SectionFileTokenizer>;

// The writer or reader of a live cookie of that direction, null for anything else.
KvOFStream* OutputStreamOf(ULONG cookie);
SectionFileTokenizer* InputStreamOf(ULONG cookie);

// The longest quoted value the reader gives back whole.
constexpr std::size_t kMaxStreamQuotedValue = 254;
