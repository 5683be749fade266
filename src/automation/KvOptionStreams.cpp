// ITarnOptionsStorageStreams of the application object: each method finds its stream by cookie, does
// one step of the writer or reader and turns the stream's error state into the result.
#include "KvOptionStreams.h"

#include "CKorvel.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "platform/win/KvAtomicFile.h"
#include "platform/win/LiveHandleTable.h"

#include <cmath>
#include <memory>
#include <optional>
#include <string>

namespace {

// What stands behind a cookie. Either writer or reader is set, not both, and that decides whether
// the cookie counts as an output or an input stream. The steps go through these two pointers, so
// they work alike on owned and lent streams.
struct StreamRecord {
    // A stream made by the interface owns its writer (over the atomic writer's temporary file) or its
    // reader; a lent one only points at the environment's.
    std::unique_ptr<KvAtomicFile> file;
    // Empty for a lent stream, which is how CloseOutputStream tells the two apart. Declared after
    // file, so it is destroyed before the KvAtomicFile whose temporary path it writes to.
    std::unique_ptr<KvOFStream> ownWriter;
    std::unique_ptr<SectionFileTokenizer> ownReader;
    KvOFStream* writer = nullptr;
    SectionFileTokenizer* reader = nullptr;
    // Bytes of the quoted value opened by OpenString, while it is open.
    std::optional<std::size_t> openQuoted;
};

// One table for output, input and lent streams alike, made at first use. A cookie's kind is
// therefore not known from the cookie itself, and Writer and Reader below check it.
platform::LiveHandleTable<std::shared_ptr<StreamRecord>>& Streams() {
    static platform::LiveHandleTable<std::shared_ptr<StreamRecord>> table;
    return table;
}

// Gives null for an unknown cookie and for one that belongs to a reader. The shared pointer keeps
// the record alive for the caller even when the cookie is removed meanwhile.
std::shared_ptr<StreamRecord> Writer(ULONG cookie) {
    const auto record = Streams().Find(cookie);
    return record && (*record)->writer ? *record : nullptr;
}

std::shared_ptr<StreamRecord> Reader(ULONG cookie) {
    const auto record = Streams().Find(cookie);
    return record && (*record)->reader ? *record : nullptr;
}

bool WriterFailed(KvOFStream& writer) {
    // Just these two bits count as an error; other bits of the state do not make a step fail.
    return (writer.GetState() & (KvOFStream::stateOpenFailed | KvOFStream::stateWriteFailed)) != 0;
}

// One step of a writer found by cookie, E_FAIL when the writer is in error after it.
template <class F>
HRESULT WriteStep(ULONG cookie, F step) {
    const auto record = Writer(cookie);
    if (!record)
        return E_INVALIDARG;
    step(*record);
    // The state is not cleared before the step, so E_FAIL can also stem from an error that an
    // earlier step left in the writer.
    return WriterFailed(*record->writer) ? E_FAIL : S_OK;
}

// One read of a number of a reader found by cookie: the value's key line, automatic separation.
template <class T, class F>
HRESULT ReadStep(ULONG cookie, T* out, F read) {
    const auto record = Reader(cookie);
    if (!record || !out)
        return E_INVALIDARG;
    // The cell is written before the error check, so after E_FAIL its content is not a value to
    // use.
    read(*record->reader, *out);
    return record->reader->Failed() ? E_FAIL : S_OK;
}

bool Empty(LPCSTR text) {
    return text == nullptr || *text == '\0';
}

} // namespace

// The pointer carries no ownership: it holds good while the cookie is open and, for a lent stream,
// while the environment's own writer exists. InputStreamOf follows the same rule.
KvOFStream* OutputStreamOf(ULONG cookie) {
    const auto record = Writer(cookie);
    return record ? record->writer : nullptr;
}

SectionFileTokenizer* InputStreamOf(ULONG cookie) {
    const auto record = Reader(cookie);
    return record ? record->reader : nullptr;
}

namespace {

// The stream's type picks the overload and with it the pointer that is set, which lets one
// KvLentStream template serve writers and readers.
void Lend(StreamRecord& record, KvOFStream& writer) {
    record.writer = &writer;
}

void Lend(StreamRecord& record, SectionFileTokenizer& reader) {
    record.reader = &reader;
}

} // namespace

template <class Stream>
KvLentStream<Stream>::KvLentStream(Stream& stream) {
    // The own writer and reader stay empty, so the two closing methods refuse this cookie and a
    // sink cannot close the environment's stream.
    auto record = std::make_shared<StreamRecord>();
    Lend(*record, stream);
    cookie_ = Streams().Add(std::move(record));
}

template <class Stream>
KvLentStream<Stream>::~KvLentStream() {
    // From here on the cookie is not found any more; the stream itself is left open for its owner.
    Streams().Remove(cookie_);
}

// The members are defined in this source file, so the two kinds other files use have to be
// instantiated here for them to link.
template class KvLentStream<KvOFStream>;
template class KvLentStream<SectionFileTokenizer>;

HRESULT CKorvel::CreateOutputStream(LPCSTR lpszFileName, ULONG* ulOStreamCookie) {
    // Checked before the rest, as the cookie is set to 0 next; a call that fails later thus leaves
    // 0 and not an old cookie.
    if (!ulOStreamCookie)
        return E_POINTER;
    *ulOStreamCookie = 0;
    if (Empty(lpszFileName))
        return E_INVALIDARG;
    // The record enters the table only when the set-up is complete. An early return drops it
    // without a Commit and gives out no cookie.
    auto record = std::make_shared<StreamRecord>();
    // The file is replaced when the stream is closed; one that cannot be written stays as it was.
    record->file = std::make_unique<KvAtomicFile>(lpszFileName);
    if (record->file->GetTempPath().empty())
        return E_FAIL;
    // Writes go to the temporary path, not to the named file, until CloseOutputStream commits.
    record->ownWriter = std::make_unique<KvOFStream>(record->file->GetTempPath());
    if (!record->ownWriter->IsOpen())
        return E_FAIL;
    record->writer = record->ownWriter.get();
    *ulOStreamCookie = Streams().Add(std::move(record));
    return S_OK;
}

HRESULT CKorvel::CloseOutputStream(ULONG ulOStreamCookie) {
    const auto record = Writer(ulOStreamCookie);
    if (!record || !record->ownWriter)
        return E_INVALIDARG; // a lent writer is its owner's to close
    // Removed first, so the cookie is used up even when closing fails; the local record keeps the
    // writer and file alive for the next steps.
    Streams().Remove(ulOStreamCookie);
    record->ownWriter->Close();
    // Judged after Close, since the last writes can fail there. Commit runs only if the writer has
    // no error, so a broken temporary file does not replace the named one.
    return !WriterFailed(*record->ownWriter) && record->file->Commit() ? S_OK : E_FAIL;
}

HRESULT CKorvel::SetStreamDescription(ULONG ulOStreamCookie, LPCSTR lpszIdSection, ULONG ulVersion,
                                      ULONG ulSubversion, ULONG ulRelease, LPCSTR lpszIdString) {
    if (Empty(lpszIdSection))
        return E_INVALIDARG;
    // Joined with dots: 2, 1 and 7 give "2.1.7".
    const std::string version =
        std::to_string(ulVersion) + "." + std::to_string(ulSubversion) + "." + std::to_string(ulRelease);
    // Writes a complete section of its own, so the caller must not wrap it in CreateSection and
    // CloseSection. A null identification is written as empty text.
    return WriteStep(ulOStreamCookie, [&](StreamRecord& r) {
        r.writer->BeginSection(lpszIdSection);
        r.writer->WriteVersion(lpszIdString ? lpszIdString : "", version.c_str());
        r.writer->EndSection();
    });
}

HRESULT CKorvel::CreateSection(ULONG ulOStreamCookie, LPCSTR lpszSectionId) {
    if (Empty(lpszSectionId))
        return E_INVALIDARG;
    return WriteStep(ulOStreamCookie, [&](StreamRecord& r) { r.writer->BeginSection(lpszSectionId); });
}

HRESULT CKorvel::CloseSection(ULONG ulOStreamCookie) {
    return WriteStep(ulOStreamCookie, [](StreamRecord& r) { r.writer->EndSection(); });
}

HRESULT CKorvel::CreateItem(ULONG ulOStreamCookie, LPCSTR lpszItemId) {
    if (Empty(lpszItemId))
        return E_INVALIDARG;
    // Starts the line of the key; the values written next belong to it until CloseItem ends the
    // line.
    return WriteStep(ulOStreamCookie, [&](StreamRecord& r) { r.writer->BeginKey(lpszItemId, '='); });
}

HRESULT CKorvel::CloseItem(ULONG ulOStreamCookie) {
    return WriteStep(ulOStreamCookie, [](StreamRecord& r) {
        r.writer->ApplyManipulator(KvOFStream::EndLine);
        // An unclosed string ends with its line. If the count stayed, the next OpenString would do
        // nothing and the next text would be measured together with this one.
        r.openQuoted.reset();
    });
}

HRESULT CKorvel::WriteSigned(ULONG ulOStreamCookie, LONG lNumber) {
    return WriteStep(ulOStreamCookie, [&](StreamRecord& r) { r.writer->WriteInt(lNumber); });
}

HRESULT CKorvel::WriteUnsigned(ULONG ulOStreamCookie, ULONG ulNumber) {
    return WriteStep(ulOStreamCookie, [&](StreamRecord& r) { r.writer->WriteULong(ulNumber); });
}

HRESULT CKorvel::WriteDouble(ULONG ulOStreamCookie, double dNumber) {
    // Infinities and NaN are refused before the cookie is looked up, so nothing of them reaches
    // the stream.
    if (!std::isfinite(dNumber))
        return E_INVALIDARG;
    return WriteStep(ulOStreamCookie, [&](StreamRecord& r) { r.writer->WriteDouble(dNumber); });
}

HRESULT CKorvel::WriteString(ULONG ulOStreamCookie, LPCSTR lpszString) {
    // Does not use WriteStep, because the text has to be checked against the record's open value
    // before the writer is touched.
    const auto record = Writer(ulOStreamCookie);
    if (!record)
        return E_INVALIDARG;
    const std::string text = lpszString ? lpszString : "";
    // The format has no escape: a quote or a line end would break the section, and a value longer
    // than the reader takes would come back cut.
    const std::size_t quoted = text.size() + record->openQuoted.value_or(0);
    // In an open string the pieces are measured together: after 10 bytes, a piece of 5 is checked
    // as 15. A refused piece writes nothing and leaves the count as it was.
    if (text.find_first_of("\"\r\n") != std::string::npos || quoted > kMaxStreamQuotedValue)
        return E_INVALIDARG;
    record->writer->WriteString(text);
    // Without an open string no count is kept, and the next text is measured alone.
    if (record->openQuoted)
        record->openQuoted = quoted;
    return WriterFailed(*record->writer) ? E_FAIL : S_OK;
}

HRESULT CKorvel::OpenString(ULONG ulOStreamCookie) {
    return WriteStep(ulOStreamCookie, [](StreamRecord& r) {
        // A second call without a CloseString between writes no quote and keeps the count; it is
        // not reported as an error.
        if (r.openQuoted)
            return; // one value at a time
        r.writer->ApplyManipulator(KvOFStream::OpenQuote);
        r.openQuoted = 0;
    });
}

HRESULT CKorvel::CloseString(ULONG ulOStreamCookie) {
    return WriteStep(ulOStreamCookie, [](StreamRecord& r) {
        r.writer->ApplyManipulator(KvOFStream::CloseQuote);
        r.openQuoted.reset();
    });
}

HRESULT CKorvel::OpenInputStream(LPCSTR lpszFileName, ULONG* ulIStreamCookie) {
    if (!ulIStreamCookie)
        return E_POINTER;
    *ulIStreamCookie = 0;
    if (Empty(lpszFileName))
        return E_INVALIDARG;
    auto record = std::make_shared<StreamRecord>();
    record->ownReader = std::make_unique<SectionFileTokenizer>();
    // The tokenizer is checked as well, since the next step uses it directly.
    if (!record->ownReader->Open(lpszFileName) || record->ownReader->Failed() || !record->ownReader->GetTokenizer())
        return E_FAIL;
    // Set for readers opened here; a lent reader keeps the mode its owner gave it until
    // LowerCaseMode is called.
    record->ownReader->GetTokenizer()->LowerCaseMode(true);
    record->reader = record->ownReader.get();
    *ulIStreamCookie = Streams().Add(std::move(record));
    return S_OK;
}

HRESULT CKorvel::CloseInputStream(ULONG ulIStreamCookie) {
    const auto record = Reader(ulIStreamCookie);
    // A lent reader has no own reader and is its owner's to close.
    if (!record || !record->ownReader)
        return E_INVALIDARG;
    // There is no separate close step: the reader is destroyed with the last holder of the record,
    // normally when this method returns.
    Streams().Remove(ulIStreamCookie);
    return S_OK;
}

HRESULT CKorvel::OpenSection(ULONG ulIStreamCookie, LPCSTR lpszSectionId) {
    const auto record = Reader(ulIStreamCookie);
    if (!record || Empty(lpszSectionId))
        return E_INVALIDARG;
    // The outcome of the search is the answer; the reader's error state is not asked here, nor in
    // OpenItem.
    return record->reader->OpenSection(lpszSectionId) ? S_OK : E_FAIL;
}

HRESULT CKorvel::OpenItem(ULONG ulIStreamCookie, LPCSTR lpszItemId) {
    const auto record = Reader(ulIStreamCookie);
    if (!record || Empty(lpszItemId))
        return E_INVALIDARG;
    return record->reader->FindKey(lpszItemId, true) ? S_OK : E_FAIL;
}

HRESULT CKorvel::ReadSigned(ULONG ulIStreamCookie, LONG* lNumber) {
    // Signed, as it was written: a negative value comes back as it stood.
    return ReadStep(ulIStreamCookie, lNumber, [](SectionFileTokenizer& in, LONG& v) {
        // Read through a local of the reader's own type and then converted; it starts at 0, so the
        // caller's cell does not keep an old value.
        std::int32_t n = 0;
        in.GetLong(n);
        v = n;
    });
}

HRESULT CKorvel::ReadUnsigned(ULONG ulIStreamCookie, ULONG* ulNumber) {
    return ReadStep(ulIStreamCookie, ulNumber, [](SectionFileTokenizer& in, ULONG& v) {
        std::uint32_t n = 0;
        in.GetULong(n);
        v = n;
    });
}

HRESULT CKorvel::ReadDouble(ULONG ulIStreamCookie, double* dNumber) {
    return ReadStep(ulIStreamCookie, dNumber, [](SectionFileTokenizer& in, double& v) { in.GetDouble(v); });
}

HRESULT CKorvel::ReadString(ULONG ulIStreamCookie, LPSTR* lpszString) {
    const auto record = Reader(ulIStreamCookie);
    if (!record || !lpszString)
        return E_INVALIDARG;
    *lpszString = nullptr;
    // The value is collected here first, so the caller's pointer stays null when reading fails.
    std::string value;
    ReadQuotedValue(*record->reader, value);
    if (record->reader->Failed())
        return E_FAIL;
    return HandOutText(value, lpszString);
}

HRESULT CKorvel::LowerCaseMode(ULONG ulIStreamCookie, VARIANT_BOOL Set, VARIANT_BOOL* Get) {
    const auto record = Reader(ulIStreamCookie);
    if (!record || !Get || !record->reader->GetTokenizer())
        return E_INVALIDARG;
    // The old mode is fetched before the new one is set, so a caller can put it back afterwards. A
    // non-zero Set turns the mode on, be it 1 or -1.
    StreamTokenizer& tokens = *record->reader->GetTokenizer();
    *Get = tokens.GetLowerCaseMode() ? 1 : 0;
    tokens.LowerCaseMode(Set != 0);
    return S_OK;
}

HRESULT CKorvel::GetStreamDescription(ULONG ulIStreamCookie, LPCSTR lpszIdSection, ULONG* ulVersion,
                                      ULONG* ulSubversion, ULONG* ulRelease, LPSTR* lpszIdString) {
    const auto record = Reader(ulIStreamCookie);
    if (!record || !ulVersion || !ulSubversion || !ulRelease || !lpszIdString)
        return E_INVALIDARG;
    *ulVersion = *ulSubversion = *ulRelease = 0;
    *lpszIdString = nullptr;
    SectionFileTokenizer& in = *record->reader;
    // A header of another name is an answer, not a broken stream: the reader stays usable.
    const bool wasFailed = in.Failed();
    // A null name is looked for as an empty one. The check can leave the reader failed when the
    // name differs, which is why the state was noted before it.
    const bool found = in.CheckHeader(lpszIdSection ? lpszIdSection : "");
    // Clears just the failure this check caused; one that was there before stays and leads to
    // E_FAIL below.
    if (!found && !wasFailed)
        in.ClearFail();
    if (!in.Good())
        return E_FAIL;
    // A header of another name gives nothing of its own.
    if (const HRESULT hr = HandOutText(found ? in.HeaderName : "", lpszIdString); FAILED(hr))
        return hr;
    // S_FALSE passes a SUCCEEDED test, so a caller has to compare with S_OK to know that the
    // header matched. The version numbers are 0 and the text is empty in this case.
    if (!found)
        return S_FALSE;
    *ulVersion = static_cast<ULONG>(in.HeaderMajor);
    *ulSubversion = static_cast<ULONG>(in.HeaderMinor);
    *ulRelease = static_cast<ULONG>(in.HeaderBuild);
    return S_OK;
}
