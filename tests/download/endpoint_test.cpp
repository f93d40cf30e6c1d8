// The endpoint's own answers, read with plain libcurl requests: the URL
// shape, ranges and the faults that the downloader tests do not reach.
#include <curl/curl.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/download/dl2_events.h"
#include "tests/download/endpoint_process.h"
#include "utils/text.h"

namespace {

using namespace TestSupport;

// Holds one exchange as the client saw it. status stays 0 unless the transfer completes, so a
// broken transfer can be told from an HTTP error, while headers and body keep whatever arrived
// before the failure.
struct Answer {
  long status = 0;
  std::string headers;
  std::string body;
  // The CRLF is part of the search, so the value must match to its end: "Content-Length: 5000" is
  // not found in "Content-Length: 50001". The match is case-sensitive.
  bool HasHeader(const std::string& line) const {
    return headers.find(line + "\r\n") != std::string::npos;
  }
};

// Serves as both header and body callback. The data has no terminating zero, so the length is
// passed on, and libcurl aborts the transfer if the returned count differs from what it offered.
size_t Append(char* data, size_t size, size_t count, void* into) {
  static_cast<std::string*>(into)->append(data, size * count);
  return size * count;
}

// Sends one request on a fresh handle, so no option carries over to the next. Redirects are not
// followed, libcurl's default, which lets the tests see the 302 itself. range is in libcurl's
// form, "10-19" without "bytes=".
Answer Request(const std::string& url, bool head, const char* range = nullptr) {
  Answer answer;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOBODY, head ? 1L : 0L);
  if (range != nullptr) curl_easy_setopt(curl, CURLOPT_RANGE, range);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Append);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Append);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  // A 404 or 416 still counts as CURLE_OK here, because CURLOPT_FAILONERROR is not set; only a
  // failed transfer leaves the status at 0.
  if (curl_easy_perform(curl) == CURLE_OK) {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  }
  curl_easy_cleanup(curl);
  return answer;
}

// Registers one 5000-byte package but starts nothing: each test starts the endpoint with its own
// options, or sets up servers of its own. The digest is worked out from the bytes here, so the
// URLs the server gives are checked against an independent value.
class EndpointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes = PackageBytes(5000);
    endpoint.AddPackage(L"pkg.exe", bytes);
    digest = TestSupport::DigestOf(bytes);
  }
  std::string FileUrl() const { return endpoint.BaseUrl() + "/files/" + digest + "/pkg.exe"; }

  EndpointServer endpoint;
  std::string bytes;
  std::string digest;
};

TEST_F(EndpointTest, UrlShapeAndRanges) {
  ASSERT_TRUE(endpoint.Start());
  // Whatever path comes before /software/606, the redirect must name the same file URL. The empty
  // route goes first, and the check of the first recorded request at the end relies on that.
  for (const char* route : {"", "/download_silent", "/download_silent_xp", "/a/b"}) {
    const Answer redirect = Request(endpoint.BaseUrl() + route + "/software/606", false);
    EXPECT_EQ(redirect.status, 302) << route;
    EXPECT_TRUE(redirect.HasHeader("Location: " + FileUrl())) << redirect.headers;
  }
  const Answer head = Request(FileUrl(), true);
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.HasHeader("Content-Length: 5000")) << head.headers;
  EXPECT_TRUE(head.HasHeader("Accept-Ranges: bytes")) << head.headers;

  // Both ends of a range count, so "10-19" is ten bytes. An end past the package is cut to 4999,
  // "-5" means the last five bytes (5000 - 5 = 4995), and a start of 5000 is one past the last
  // byte, hence 416.
  const struct {
    const char* range;
    long status;
    std::string body;
    std::string contentRange;
  } cases[] = {
      {nullptr, 200, bytes, ""},
      {"10-19", 206, bytes.substr(10, 10), "Content-Range: bytes 10-19/5000"},
      {"4990-", 206, bytes.substr(4990), "Content-Range: bytes 4990-4999/5000"},
      {"4995-9999", 206, bytes.substr(4995), "Content-Range: bytes 4995-4999/5000"},
      {"-5", 206, bytes.substr(4995), "Content-Range: bytes 4995-4999/5000"},
      {"5000-", 416, "", "Content-Range: bytes */5000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range == nullptr ? "no range" : c.range);
    const Answer answer = Request(FileUrl(), false, c.range);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.body, c.body);
    if (!c.contentRange.empty()) {
      EXPECT_TRUE(answer.HasHeader(c.contentRange)) << answer.headers;
    }
  }
  // Digest and file name must both fit: an unknown digest with the right name fails, and so does
  // the right digest with another name.
  EXPECT_EQ(Request(endpoint.BaseUrl() + "/files/" + std::string(32, '0') + "/pkg.exe", false).status,
            404);
  EXPECT_EQ(Request(endpoint.BaseUrl() + "/files/" + digest + "/other.exe", false).status, 404);

  const auto requests = endpoint.Requests();
  // Stops the test here if nothing was recorded, since front() on an empty list is undefined.
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().method, "GET");
  EXPECT_EQ(requests.front().target, "/software/606");
}

TEST_F(EndpointTest, RefusedHeadAndAdvertisedWrongDigest) {
  ASSERT_TRUE(endpoint.Start(L"--refuse-head --wrong-digest"));
  const Answer redirect = Request(endpoint.BaseUrl() + "/software/606", false);
  EXPECT_EQ(redirect.status, 302);
  EXPECT_FALSE(redirect.HasHeader("Location: " + FileUrl())) << redirect.headers;
  const size_t at = redirect.headers.find("/files/");
  ASSERT_NE(at, std::string::npos);
  // "/files/" is 7 characters long, so the digest starts at at + 7; an MD5 in hex takes 32.
  const std::string advertised = redirect.headers.substr(at + 7, 32);
  EXPECT_NE(advertised, digest);
  const std::string wrongUrl = endpoint.BaseUrl() + "/files/" + advertised + "/pkg.exe";
  // The same URL is asked for twice: only HEAD is refused, and GET still delivers.
  EXPECT_EQ(Request(wrongUrl, true).status, 405);
  const Answer get = Request(wrongUrl, false);
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(get.body, bytes);  // the real bytes under the wrong name
}

// The faults that misbehave on purpose: each answer as a hostile or broken
// server would give it.
TEST_F(EndpointTest, HostileAnswers) {
  // For --wrong-content-range the answer is the first ten bytes, unless those were asked for; then
  // it is the last ten, so that the answer differs from the request in both cases. Header and body
  // agree with each other, and only the request shows the mismatch.
  const struct {
    const wchar_t* options;
    const char* range;
    long status;
    std::string body;
    std::string header;  // a header line the answer must carry, or ""
  } cases[] = {
      {L"--ignore-range", "10-19", 200, bytes, "Content-Length: 5000"},
      {L"--wrong-content-range", "10-19", 206, bytes.substr(0, 10),
       "Content-Range: bytes 0-9/5000"},
      {L"--wrong-content-range", "0-9", 206, bytes.substr(4990), "Content-Range: bytes 4990-4999/5000"},
      // libcurl reads what the length says: the body is cut short, or the
      // connection ends before the length (a failed transfer, status 0 here).
      {L"--length-under 1000", nullptr, 200, bytes.substr(0, 4000), "Content-Length: 4000"},
      {L"--length-over 1000", nullptr, 0, bytes, "Content-Length: 6000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utils::ToNarrow(c.options, CP_UTF8) + " " + (c.range ? c.range : "-"));
    // Options are given at start, so each case needs its own server. The fixture's digest still
    // fits, as the package bytes are the same.
    EndpointServer server;
    server.AddPackage(L"pkg.exe", bytes);
    ASSERT_TRUE(server.Start(c.options));
    const std::string url = server.BaseUrl() + "/files/" + digest + "/pkg.exe";
    const Answer answer = Request(url, false, c.range);
    EXPECT_EQ(answer.status, c.status);
    // The sizes are compared first because a failure then prints two numbers; the contents go
    // through EXPECT_TRUE, which keeps 5000 binary bytes out of the log.
    EXPECT_EQ(answer.body.size(), c.body.size());
    EXPECT_TRUE(answer.body == c.body);
    if (!c.header.empty()) {
      EXPECT_TRUE(answer.HasHeader(c.header)) << answer.headers;
    }
  }
}

TEST_F(EndpointTest, RedirectFaults) {
  EndpointServer loop;
  loop.AddPackage(L"pkg.exe", bytes);
  ASSERT_TRUE(loop.Start(L"--redirect-loop"));
  // One request is enough to show the loop: the Location names the very path that was asked for.
  const Answer again = Request(loop.BaseUrl() + "/download_silent/software/606", false);
  EXPECT_EQ(again.status, 302);
  EXPECT_TRUE(again.HasHeader("Location: /download_silent/software/606")) << again.headers;

  EndpointServer elsewhere;
  elsewhere.AddPackage(L"pkg.exe", bytes);
  // Nothing has to listen on that port, since the redirect is only read.
  ASSERT_TRUE(elsewhere.Start(L"--redirect-to http://localhost:9"));
  const Answer moved = Request(elsewhere.BaseUrl() + "/software/606", false);
  EXPECT_EQ(moved.status, 302);
  EXPECT_TRUE(moved.HasHeader("Location: http://localhost:9/files/" + digest + "/pkg.exe"))
      << moved.headers;
}

// The request is read and recorded, and then nothing comes back.
TEST_F(EndpointTest, NeverAnswers) {
  ASSERT_TRUE(endpoint.Start(L"--never-answer"));
  // Request() would hide the error code and wait up to 30 seconds, so this test drives libcurl
  // directly. The temporary URL string may go at once, as libcurl copies string options.
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, FileUrl().c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 1500L);
  EXPECT_EQ(curl_easy_perform(curl), CURLE_OPERATION_TIMEDOUT);
  curl_easy_cleanup(curl);
  ASSERT_EQ(endpoint.Requests().size(), 1u);
  EXPECT_TRUE(endpoint.Bodies().empty());
}

// TLS in front, with a certificate made for this run; the redirect keeps
// the https origin. (libcurl here does not check the certificate at all.)
TEST_F(EndpointTest, TlsFront) {
  ASSERT_TRUE(endpoint.StartTls(TlsCertificate::kCaSigned));
  EXPECT_TRUE(TestSupport::FileExists(endpoint.CaCertificatePath()));
  const std::string base = Utils::ToNarrow(endpoint.TlsSoftwareUrl(), CP_UTF8);
  const Answer redirect = Request(base, false);
  EXPECT_EQ(redirect.status, 302);
  // What precedes "/software" is the origin, which the redirect has to repeat.
  const std::string origin = base.substr(0, base.find("/software"));
  EXPECT_TRUE(redirect.HasHeader("Location: " + origin + "/files/" + digest + "/pkg.exe"))
      << redirect.headers;
  // Ranges must work through TLS too: 100-199 is 100 bytes from offset 100.
  const Answer get = Request(origin + "/files/" + digest + "/pkg.exe", false, "100-199");
  EXPECT_EQ(get.status, 206);
  EXPECT_TRUE(get.body == bytes.substr(100, 100));
}

TEST_F(EndpointTest, StopsByItselfAtTheTimeLimit) {
  ASSERT_TRUE(endpoint.Start(L"--time-limit 2"));  // the last --time-limit counts
  // An answer first proves that the server was running, so the exit below cannot be a failed
  // start.
  EXPECT_EQ(Request(FileUrl(), true).status, 200);
  EXPECT_TRUE(endpoint.WaitForExit(15000));
}

}  // namespace
