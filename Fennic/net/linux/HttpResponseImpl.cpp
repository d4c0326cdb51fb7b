/*
 * Runs one request on a libcurl easy handle inside a pooled multi handle and serves its answer.
 * send drives the transfer until the final header is in; after that it moves only while a reading
 * method drives it, on the calling thread. libcurl's callbacks run inside those rounds: they
 * collect header lines, judge redirects, and put body bytes into m_pending or, during a save,
 * straight into the file. m_pendingStart marks how much of m_pending has been read, and m_done
 * with m_result records how the transfer ended. close hands the handles back to the pool.
 */
#include "HttpResponseImpl.h"

#include "ConnectionPool.h"

#include "Log.h"
#include "Progress.h"
#include "UtilText.h"
#include "Utilities.h"
#include "WideText.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

namespace {

// The transfer pauses while this much body is waiting to be read.
constexpr size_t kPendingLimit = 4 * 1024 * 1024;
// The stream buffer of a file being saved.
constexpr size_t kSaveBufferSize = 256 * 1024;
// Body that was buffered before saving started is saved and reported in pieces of this size.
constexpr size_t kProgressPiece = 64 * 1024;
// A delimiter line is "--" followed by the boundary that uploadFile names in its Content-Type
// header, and the closing line has a further "--" at its end. The three texts must stay in step,
// or the server cannot find the parts of the form.
constexpr const char* kBoundaryLine = "-----------------------------7dd16d1320516";
constexpr const char* kClosing = "\r\n-----------------------------7dd16d1320516--\r\n";

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The result is a view into the argument's characters, so it must not outlive them.
std::string_view trimmed(std::string_view text)
{
    const size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos)
        return std::string_view();
    const size_t end = text.find_last_not_of(" \t\r\n");
    return text.substr(start, end - start + 1);
}

} // namespace

// The object takes over both the easy handle and the header list; close releases them. libcurl is
// given this object's address for its callbacks, so the object must stay where it is while the
// transfer lives.
HttpResponseImpl::HttpResponseImpl(CURL* easy, curl_slist* headers, const UString& logName)
    : m_easy(easy), m_headers(headers), m_logName(logName)
{
    curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &HttpResponseImpl::onHeader);
    curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &HttpResponseImpl::onBody);
    curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
}

HttpResponseImpl::~HttpResponseImpl()
{
    close();
}

// Safe to repeat, as each pointer is cleared once released. The easy handle leaves the multi
// handle before either goes back to the pool, because the next request may take them at once. The
// header list is freed last, when no transfer uses it any more.
void HttpResponseImpl::close()
{
    if (m_multi) {
        // A finished transfer leaves its connection open in the handle's cache for
        // the next request; an unfinished one is closed by the removal.
        if (m_easy)
            curl_multi_remove_handle(m_multi, m_easy);
        ConnectionPool::instance().giveBack(m_multi);
        m_multi = nullptr;
    }
    if (m_easy) {
        ConnectionPool::instance().giveBackEasy(m_easy);
        m_easy = nullptr;
    }
    if (m_headers) {
        curl_slist_free_all(m_headers);
        m_headers = nullptr;
    }
    if (m_uploadFile) {
        std::fclose(m_uploadFile);
        m_uploadFile = nullptr;
    }
    // A transfer cut short counts as ended with an error. The reading loops run until m_done and
    // would otherwise go on with handles that are gone.
    if (!m_done) {
        m_done = true;
        m_result = CURLE_RECV_ERROR;
    }
}

// libcurl calls this once for each header line, with text that has no closing NUL. Returning
// anything but the length received ends the transfer.
size_t HttpResponseImpl::onHeader(char* data, size_t size, size_t count, void* self)
{
    auto* response = static_cast<HttpResponseImpl*>(self);
    const std::string_view line(data, size * count);
    if (line.substr(0, 5) == "HTTP/") {
        // A new response block (a redirect or an interim answer came before).
        response->m_responseHeaders.clear();
        response->m_locationSeen = false;
        response->m_location.clear();
    } else if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(response->m_easy, CURLINFO_RESPONSE_CODE, &status);
        // A 3xx without a Location, such as 304, is not followed and so counts as the final
        // answer. For 100, then 302 with a Location, then 200, only the third block sets
        // m_headersDone.
        const bool redirected = status / 100 == 3 && response->m_locationSeen;
        if (redirected && response->refusesRedirect(status)) {
            // Ending the transfer here keeps libcurl from following: this answer is
            // the response.
            response->m_headersDone = true;
            // The transfer ends with a write error, yet send still answers true because
            // m_headersDone was set first.
            return 0;
        }
        // Only the final answer counts: not an interim 1xx, not a redirect being followed.
        if (status / 100 != 1 && !redirected)
            response->m_headersDone = true;
    } else {
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            std::string name = lower(trimmed(line.substr(0, colon)));
            std::string value(trimmed(line.substr(colon + 1)));
            if (name == "location" && !response->m_locationSeen) {
                response->m_locationSeen = true;
                response->m_location = value;
            }
            // Names are stored in lower case because header compares them exactly. Repeated
            // headers are all kept, in order of arrival.
            response->m_responseHeaders.emplace_back(std::move(name), std::move(value));
        }
    }
    return size * count;
}

void HttpResponseImpl::guardRedirects(const std::string& origin, bool sameOriginOnly, bool hasBody)
{
    m_origin = origin;
    m_sameOriginOnly = sameOriginOnly;
    m_hasBody = hasBody;
}

std::string HttpResponseImpl::originOf(const std::string& address, const std::string& base)
{
    CURLU* url = curl_url();
    if (!url)
        return std::string();
    std::string origin;
    // Set on a handle that holds the base, a relative address resolves against it.
    const bool read = (base.empty() || curl_url_set(url, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK)
        && curl_url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (read && curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK
        && curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK
        && curl_url_get(url, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
        origin = lower(std::string(scheme) + "://" + host + ":" + port);
    // curl_free accepts null, so this cleanup serves the failed lookups as well.
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(url);
    return origin;
}

// Decides whether a redirect is refused, and keeps track over several hops of whether the request
// still has a body. Each target is compared with the first request's origin, not with that of the
// hop before.
bool HttpResponseImpl::refusesRedirect(long status)
{
    if (m_origin.empty())
        return false;
    // This is the address that has just answered, so a relative Location of a second hop resolves
    // against that hop.
    const char* current = nullptr;
    curl_easy_getinfo(m_easy, CURLINFO_EFFECTIVE_URL, &current);
    const std::string target = originOf(m_location, current ? current : std::string());
    // libcurl sends the body again only for 307 and 308; it turns the others into a GET.
    const bool resendsBody = m_hasBody && (status == 307 || status == 308);
    // A POST answered by 302 to another server is followed when m_sameOriginOnly is off, and
    // m_hasBody turns false; a later 307 then has no body to send again and is followed too. Had
    // the 307 come first, it would be refused. A target that cannot be read is refused whenever a
    // match is required.
    if (target == m_origin || (target.empty() && !m_sameOriginOnly && !resendsBody)) {
        if (status != 307 && status != 308)
            m_hasBody = false;
        return false;
    }
    if (!m_sameOriginOnly && !resendsBody) {
        m_hasBody = false;
        return false;
    }
    ULOG_WARN("http redirect not followed: %s answered %ld to %s, another server", m_logName.c_str(), status,
              Util::addressForLog(UString(m_location)).c_str());
    return true;
}

// Takes one piece of the body, either whole or not at all. Body bytes also show that the header is
// over, so an accepted piece sets m_headersDone and send can stop waiting.
size_t HttpResponseImpl::onBody(char* data, size_t size, size_t count, void* self)
{
    auto* response = static_cast<HttpResponseImpl*>(self);
    // The file gets bytes directly only when nothing older waits in m_pending; otherwise this
    // piece would overtake them.
    if (response->m_sink && response->m_pendingStart == response->m_pending.size()) {
        // A piece that cannot be saved now stays with libcurl (paused), as it would
        // in the pending buffer: the transfer stays readable after a cancelled save.
        if (!response->sinkWrite(data, size * count)) {
            response->m_paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        response->m_headersDone = true;
        return size * count;
    }
    // The limit is tested before the piece is added, so it can be passed by one piece: with
    // 4194303 bytes waiting, a piece of 16384 is still taken. After a pause libcurl keeps the
    // refused piece and delivers it again once the transfer continues.
    if (response->m_pending.size() - response->m_pendingStart >= kPendingLimit) {
        response->m_paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    if (response->m_pendingStart > 0 && response->m_pendingStart == response->m_pending.size()) {
        response->m_pending.clear();
        response->m_pendingStart = 0;
    }
    response->m_pending.append(data, size * count);
    response->m_headersDone = true;
    return size * count;
}

// Supplies the form in three stretches: preamble, file, closing line. m_uploadSent is the position
// over all three, and a call never crosses from one into the next. With room enough, a file of
// 3000 bytes gives the preamble, then 1024, 1024 and 952 bytes, then the closing line, then 0 for
// the end.
size_t HttpResponseImpl::onUpload(char* data, size_t size, size_t count, void* self)
{
    auto* response = static_cast<HttpResponseImpl*>(self);
    const size_t room = size * count;
    const size_t preamble = response->m_preamble.size();
    size_t sent = response->m_uploadSent;
    if (sent < preamble) {
        size_t n = std::min(room, preamble - sent);
        std::memcpy(data, response->m_preamble.data() + sent, n);
        response->m_uploadSent += n;
        return n;
    }
    if (static_cast<int64_t>(sent) < static_cast<int64_t>(preamble) + response->m_fileSize) {
        // The file is closed once the upload has been judged; a transfer that goes on
        // while its answer is read sends nothing more of it.
        if (!response->m_uploadFile)
            return CURL_READFUNC_ABORT;
        // The file goes out in pieces of at most 1024 bytes.
        size_t n = std::fread(data, 1, std::min<size_t>(room, 1024), response->m_uploadFile);
        // The request's length was announced from m_fileSize. A file that ends sooner cannot fill
        // it, so the transfer is aborted.
        if (n == 0)
            return CURL_READFUNC_ABORT;
        response->m_uploadSent += n;
        return n;
    }
    const size_t closingLength = std::strlen(kClosing);
    const size_t closingSent = sent - preamble - static_cast<size_t>(response->m_fileSize);
    if (closingSent >= closingLength)
        return 0;
    size_t n = std::min(room, closingLength - closingSent);
    std::memcpy(data, kClosing + closingSent, n);
    response->m_uploadSent += n;
    return n;
}

// One round of the transfer: moves what is ready and notes the end of the transfer.
void HttpResponseImpl::advance()
{
    int running = 0;
    // The callbacks run inside this call, so m_pending, m_paused and m_headersDone may all have
    // changed when it returns.
    curl_multi_perform(m_multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == m_easy) {
            m_done = true;
            m_result = message->data.result;
        }
    }
    // Nothing runs and no end was reported: the transfer is marked as failed, or the loops waiting
    // for m_done would not finish.
    if (!m_done && !running) {
        m_done = true;
        m_result = CURLE_RECV_ERROR;
    }
}

void HttpResponseImpl::pump()
{
    if (!m_multi || m_done)
        return;
    advance();
    // The wait lasts at most 200 ms and ends earlier when a socket becomes ready. Once the header
    // is in there is no wait, so send returns at once.
    if (!m_done && !m_headersDone)
        curl_multi_poll(m_multi, nullptr, 0, 200, nullptr);
}

// Starts the transfer and returns when the final header has arrived or the transfer has ended. The
// body may still be under way then and stays with the handle until it is read. An arrived header
// counts as success even if the transfer has failed since; error then holds that failure.
bool HttpResponseImpl::send(CURLcode& error)
{
    if (!m_easy) {
        error = CURLE_FAILED_INIT;
        return false;
    }
    m_multi = ConnectionPool::instance().take();
    if (!m_multi || curl_multi_add_handle(m_multi, m_easy) != CURLM_OK) {
        error = CURLE_FAILED_INIT;
        return false;
    }
    while (!m_headersDone && !m_done)
        pump();
    error = m_result;
    if (m_headersDone)
        return true;
    return m_result == CURLE_OK;
}

// Waits until there are bytes to give or the transfer is over. True with a count of 0 means the
// end of the body, so size must be above 0. Bytes that came before a failure are given out first,
// and only the call after them answers false.
bool HttpResponseImpl::readChunk(char* buffer, size_t size, size_t& count)
{
    count = 0;
    while (m_pendingStart == m_pending.size() && !m_done) {
        if (m_paused) {
            // The flag is cleared before the call because curl_easy_pause may deliver the held
            // piece to onBody right away, and onBody may pause again. Clearing it afterwards would
            // lose that second pause.
            m_paused = false;
            curl_easy_pause(m_easy, CURLPAUSE_CONT);
            continue;
        }
        advance();
        // Waits only when the round brought no bytes; otherwise data already here would be held
        // up.
        if (!m_done && m_pendingStart == m_pending.size())
            curl_multi_poll(m_multi, nullptr, 0, 200, nullptr);
    }
    if (m_pendingStart < m_pending.size()) {
        count = std::min(size, m_pending.size() - m_pendingStart);
        std::memcpy(buffer, m_pending.data() + m_pendingStart, count);
        m_pendingStart += count;
        if (m_pendingStart == m_pending.size()) {
            m_pending.clear();
            m_pendingStart = 0;
        }
        return true;
    }
    if (m_result != CURLE_OK) {
        ULOG_DEBUG("http read error[%d]: %s %s", static_cast<int>(m_result), m_logName.c_str(),
                   curl_easy_strerror(m_result));
        return false;
    }
    return true;
}

// lowerName must be in lower case. The first header of that name wins, and value stays untouched
// when there is none.
bool HttpResponseImpl::header(const char* lowerName, UString& value)
{
    for (const auto& [name, text] : m_responseHeaders) {
        if (name == lowerName) {
            value = UString(text);
            return true;
        }
    }
    return false;
}

bool HttpResponseImpl::getContentLength(int64_t& length)
{
    UString value;
    if (!header("content-length", value) || value.empty())
        return false;
    char* end = nullptr;
    // The number must fill the whole value: "120, 120" stops at the comma and is refused, as is a
    // negative length. length is set only on success.
    long long parsed = std::strtoll(value.c_str(), &end, 10);
    if (!end || *end || parsed < 0)
        return false;
    length = parsed;
    return true;
}

bool HttpResponseImpl::getContentType(UString& type)
{
    type = UString();
    return header("content-type", type);
}

bool HttpResponseImpl::getLastModified(int64_t& unixSeconds)
{
    // An HTTP date has a four-digit year: a later time is no time (and no file time
    // could hold it).
    constexpr curl_off_t kLastHttpTime = 253402300799; // 9999-12-31 23:59:59 UTC
    // libcurl reports -1 when it knows no time for the document. The time is asked from the easy
    // handle, so there is none after close.
    curl_off_t time = -1;
    if (!m_easy || curl_easy_getinfo(m_easy, CURLINFO_FILETIME_T, &time) != CURLE_OK || time < 0
        || time > kLastHttpTime)
        return false;
    unixSeconds = time;
    return true;
}

// True with an empty charset means that the header is there but names none.
bool HttpResponseImpl::getCharset(UString& charset)
{
    UString type;
    charset = UString();
    if (!getContentType(type))
        return false;
    charset = charsetOf(type);
    return true;
}

bool HttpResponseImpl::getContentMD5(UString& value) { return header("content-md5", value); }
bool HttpResponseImpl::getContentEncoding(UString& value) { return header("content-encoding", value); }
bool HttpResponseImpl::getContentDisposition(UString& value) { return header("content-disposition", value); }

bool HttpResponseImpl::getStatusCode(int32_t& status)
{
    long code = 0;
    // Without the m_headersDone test, the status of an interim answer or of a redirect being
    // followed could be reported. After close there is no handle to ask.
    if (!m_easy || !m_headersDone || curl_easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK || code == 0)
        return false;
    status = static_cast<int32_t>(code);
    return true;
}

// Also false when there is no status at all, and then nothing is logged.
bool HttpResponseImpl::checkStatus()
{
    int32_t status = 0;
    if (!getStatusCode(status))
        return false;
    if (status >= 200 && status <= 299)
        return true;
    const char* name = m_logName.c_str();
    switch (status) {
    case 400: ULOG_DEBUG("%s Unintelligble request", name); break;
    case 404: ULOG_DEBUG("%s Requested URL not found", name); break;
    case 405: ULOG_DEBUG("%s Server does not support requested method", name); break;
    case 500: ULOG_DEBUG("%s Unknown server error", name); break;
    case 503: ULOG_DEBUG("%s Server capacity reached", name); break;
    default: ULOG_DEBUG("%s Bad response: %d", name, status);
    }
    return false;
}

// Goes on until size bytes are in or the body ends, so a count below size on success means the
// end, unless progress was cancelled before the start. That early cancel answers true with nothing
// read; a later one answers false, with count telling what is already in the buffer.
bool HttpResponseImpl::read(char* buffer, size_t size, size_t& count, Progress* progress)
{
    count = 0;
    if (progress && progress->isCancelled())
        return true;
    if (!checkStatus())
        return false;
    while (count < size) {
        if (progress && progress->isCancelled())
            return false;
        size_t got = 0;
        if (!readChunk(buffer + count, size - count, got))
            return false;
        if (got == 0)
            break;
        count += got;
        // count starts at 0 in each call, so the progress hears the bytes of this call, not of the
        // whole body.
        if (progress)
            progress->onProgress(static_cast<int64_t>(count), static_cast<int64_t>(got));
    }
    return true;
}

// Without a progress the pending buffer is taken over whole; with one the body is read in chunks,
// so that each can be reported. A cancel during the chunks ends the reading but still answers
// true, with the bytes so far; readText stops at its limit this way.
bool HttpResponseImpl::readAll(std::string& bytes, Progress* progress)
{
    if (progress && progress->isCancelled())
        return true;
    if (!checkStatus())
        return false;
    if (!progress) {
        // The body as it comes, taken whole from the transfer rather than
        // copied out of it piece by piece.
        std::string all;
        for (;;) {
            // The buffer is emptied before m_done is tested, so bytes brought by the last round
            // are not lost. The swap needs an unread buffer: after an earlier read m_pendingStart
            // is above 0, and only the rest may be appended.
            if (m_pendingStart < m_pending.size()) {
                if (all.empty() && m_pendingStart == 0)
                    all.swap(m_pending);
                else
                    all.append(m_pending, m_pendingStart, std::string::npos);
                m_pending.clear();
                m_pendingStart = 0;
            }
            if (m_done)
                break;
            if (m_paused) {
                // Cleared before the call for the same reason as in readChunk.
                m_paused = false;
                curl_easy_pause(m_easy, CURLPAUSE_CONT);
                continue;
            }
            advance();
            if (!m_done && m_pending.empty())
                curl_multi_poll(m_multi, nullptr, 0, 200, nullptr);
        }
        if (m_result != CURLE_OK) {
            ULOG_DEBUG("http read error[%d]: %s %s", static_cast<int>(m_result), m_logName.c_str(),
                       curl_easy_strerror(m_result));
            return false;
        }
        bytes = std::move(all);
        return true;
    }
    int64_t announced = 0;
    size_t capacity = 5120;
    // The announced length only chooses the first size, and the end of the body is found by
    // reading. An announced 100 gives 5120 bytes, and 100 MB gives 4194304.
    if (getContentLength(announced))
        capacity = static_cast<size_t>(std::clamp<int64_t>(announced, 5120, 4194304));
    std::string buffer(capacity, '\0');
    size_t count = 0;
    for (;;) {
        // A full buffer grows fourfold, 5120 to 20480 to 81920. It must grow before the next
        // readChunk, which would answer a size of 0 with a count of 0 and so look like the end.
        if (count == buffer.size())
            buffer.resize(buffer.size() * 4);
        size_t got = 0;
        if (!readChunk(buffer.data() + count, buffer.size() - count, got))
            return false;
        if (got == 0)
            break;
        count += got;
        if (progress) {
            progress->onProgress(static_cast<int64_t>(count), static_cast<int64_t>(got));
            if (progress->isCancelled())
                break;
        }
    }
    buffer.resize(count);
    bytes = std::move(buffer);
    return true;
}

// Called from saveToFile for the bytes already pending and from onBody for the rest. Cancelled and
// failed are kept apart because saveToFile answers true for the first and false for the second;
// either one ends the save.
bool HttpResponseImpl::sinkWrite(const char* data, size_t size)
{
    FileSink& sink = *m_sink;
    if (sink.progress && sink.progress->isCancelled()) {
        sink.cancelled = true;
        return false;
    }
    if (std::fwrite(data, 1, size, sink.file) != size) {
        sink.failed = true;
        return false;
    }
    sink.total += static_cast<int64_t>(size);
    if (sink.progress)
        sink.progress->onProgress(sink.total, static_cast<int64_t>(size));
    return true;
}

bool HttpResponseImpl::saveToFile(const UString& path, int64_t& total, Progress* progress)
{
    total = 0;
    if (progress && progress->isCancelled())
        return true;
    if (!checkStatus())
        return false;
    // Opening empties a file already at this path. The status is checked before, so an error
    // answer leaves that file as it was.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    // libcurl hands the body over in pieces of at most 16 KB: a larger stream
    // buffer turns them into fewer, larger writes.
    std::setvbuf(file, nullptr, _IOFBF, kSaveBufferSize);
    FileSink sink;
    sink.file = file;
    sink.progress = progress;
    // What arrived with the header goes first (in pieces, so that progress is
    // heard as often as for the rest), then the rest straight from the transfer:
    // no copy through the pending buffer and no small reads.
    m_sink = &sink;
    // With 150000 bytes pending the pieces are 65536, 65536 and 18928. m_pendingStart moves only
    // past saved pieces, so after a cancel the rest can still be read.
    while (m_pendingStart < m_pending.size()) {
        const size_t piece = std::min(kProgressPiece, m_pending.size() - m_pendingStart);
        if (!sinkWrite(m_pending.data() + m_pendingStart, piece))
            break;
        m_pendingStart += piece;
    }
    if (m_pendingStart == m_pending.size()) {
        m_pending.clear();
        m_pendingStart = 0;
    }
    while (!m_done && !sink.cancelled && !sink.failed) {
        if (m_paused) {
            m_paused = false;
            curl_easy_pause(m_easy, CURLPAUSE_CONT);
            continue;
        }
        advance();
        if (!m_done && !sink.cancelled && !sink.failed && !m_paused)
            curl_multi_poll(m_multi, nullptr, 0, 200, nullptr);
    }
    // sink is a local of this method; a callback in a later read must not find it.
    m_sink = nullptr;
    bool ok = true;
    bool keep = !sink.cancelled && !sink.failed;
    if (sink.failed) {
        ok = false;
    } else if (!sink.cancelled && m_result != CURLE_OK) {
        ULOG_DEBUG("http read error[%d]: %s %s", static_cast<int>(m_result), m_logName.c_str(),
                   curl_easy_strerror(m_result));
        ok = false;
        keep = false;
    } else if (progress && progress->isCancelled()) {
        keep = false; // cancelled with the last piece: the end of the body finds it so
    }
    // Closing writes out the stream buffer, so a full disk may show only here. The file is then
    // incomplete and is removed like any other failed save.
    if (std::fclose(file) != 0 && keep) {
        ok = false;
        keep = false;
    }
    if (!keep) {
        std::error_code ignored;
        std::filesystem::remove(path.c_str(), ignored);
    }
    total = sink.total;
    return ok;
}

bool HttpResponseImpl::readText(UString& text, int64_t limit)
{
    LimitProgress limiter(limit);
    std::string bytes;
    // A limit of 0 passes no progress, so readAll takes its direct way.
    if (!readAll(bytes, limit ? &limiter : nullptr))
        return false;
    UString charset;
    // The result can be ignored: without the header the charset is left empty, and the meta tag is
    // tried next.
    getCharset(charset);
    if (charset.empty())
        charset = metaCharset(bytes);
    if (charset.empty())
        charset = "utf-8";
    text = decode(bytes, charset);
    return true;
}

// Takes the place of a plain send: it builds the form around the file, replaces the request's
// headers, sends, and waits for the answer's header. The body is produced by onUpload while send
// runs, so the file stays open until then.
bool HttpResponseImpl::uploadFile(const UString& path)
{
    if (!m_easy)
        return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    struct stat info {};
    // Only a regular file has a size that can be announced before it is read.
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(file);
        return false;
    }
    m_uploadFile = file;
    m_fileSize = info.st_size;
    // The form names the file by its base name only, quoted; the local path stays here.
    std::string name = std::filesystem::path(path.c_str()).filename().string();
    std::string quoted;
    // A quote would end the filename parameter early and a line break would end its header line:
    // a"b.txt is sent as a%22b.txt.
    for (char c : name) {
        if (c == '"')
            quoted += "%22";
        else if (c == '\r' || c == '\n')
            quoted += ' ';
        else
            quoted += c;
    }
    m_preamble = std::string(kBoundaryLine) + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\""
        + quoted + "\"\r\n\r\n";
    m_uploadTotal = m_fileSize + static_cast<int64_t>(m_preamble.size()) + static_cast<int64_t>(std::strlen(kClosing));

    // One Content-Type: a second one would leave the server to pick either, and
    // the form's framing is known only from the multipart one.
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: multipart/form-data; boundary=---------------------------7dd16d1320516");
    // The empty value stops libcurl from adding its own Expect header, which would hold the body
    // back for an interim answer.
    headers = curl_slist_append(headers, "Expect:");
    if (m_headers)
        curl_slist_free_all(m_headers);
    // libcurl keeps only a pointer to the list, so the object must own it until close.
    m_headers = headers;
    curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headers);
    curl_easy_setopt(m_easy, CURLOPT_POST, 1L);
    // This must equal the exact sum of the three stretches: the server reads that many bytes, and
    // the result below is judged by the same number.
    curl_easy_setopt(m_easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_uploadTotal));
    curl_easy_setopt(m_easy, CURLOPT_READFUNCTION, &HttpResponseImpl::onUpload);
    curl_easy_setopt(m_easy, CURLOPT_READDATA, this);

    CURLcode error = CURLE_OK;
    const bool sent = send(error);
    if (!sent)
        ULOG_DEBUG("http request error[%d]: %s %s", static_cast<int>(error), m_logName.c_str(), curl_easy_strerror(error));
    std::fclose(m_uploadFile);
    m_uploadFile = nullptr;
    // A server may answer before it has taken the whole form, and send returns at that answer.
    // Only the count shows whether the closing line went out too.
    return sent && static_cast<int64_t>(m_uploadSent) == m_uploadTotal;
}

// The content attribute of such a tag is written like a Content-Type header, so charsetOf can read
// both.
UString HttpResponseImpl::metaCharset(const std::string& html)
{
    std::vector<TagAttributes> tags;
    Util::parseTags(UString(html), "meta", tags);
    return charsetOf(Util::findTagAttribute(tags, "http-equiv=content-type", "content"));
}

UString HttpResponseImpl::decode(const std::string& bytes, const UString& charset)
{
    // The name is looked up in the code-page table; a name it does not hold reads as UTF-8.
    const unsigned codePage = Utilities::getCodePage(utf8ToWide(charset.str()));
    // Wide code pages have zero bytes inside ordinary characters: in 1200 an 'A' is 41 00, and a
    // cut at the first NUL would leave a single byte.
    const bool wide = codePage == 1200 || codePage == 1201 || codePage == 12000 || codePage == 12001;
    // Single-byte and multi-byte code pages end at the first NUL, as texts do.
    const std::string input = wide ? bytes : std::string(bytes.c_str());
    if (codePage == 65001)
        return UString::fromBytes(input.data(), input.size(), "UTF-8");
    return UString(wideToUtf8(Utilities::multiByteToWide(codePage, input)));
}
