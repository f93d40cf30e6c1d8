#include "download/mt_curl_downloader.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "download/curl_transfer.h"
#include "download/download_codes.h"
#include "download/failure_text.h"
#include "download/md5.h"
#include "download/package_verifier.h"
#include "download/part_files.h"
#include "download/retry_policy.h"
#include "download/verdict_events.h"
#include "utils/log.h"
#include "utils/text.h"
#include "utils/unique_handle.h"
#include "utils/held_folder.h"

namespace {

constexpr int32_t kMergeFailed = -3;
constexpr int32_t kFileNotOpened = -2;
// The longest a part waits for the previous one's first request.
constexpr DWORD kPartLaunchMs = 100;

size_t DiscardBody(char*, size_t size, size_t count, void*) { return size * count; }

std::wstring Wide(const std::string& ansi) { return Utils::ToWide(ansi, CP_ACP); }

}  // namespace

CMTCurlDownloader::CMTCurlDownloader(DownloadCallback callback, const std::wstring& url,
                                     const std::wstring& targetPath)
    : callback(std::move(callback)), targetPath(targetPath), url(url) {
  Utils::DeletePlainFile(targetPath);
  DeletePartFiles();
  run.SetFailureCallback(this->callback);
}

CMTCurlDownloader::~CMTCurlDownloader() {
  run.Stop();
  ClearParts();
  // Nothing resumes them once the downloader is gone.
  DeletePartFiles();
}

std::wstring CMTCurlDownloader::GetPartPath(int64_t offset) const {
  return Download::PartFilePath(targetPath, urlMd5, Download::RangePart(offset));
}

void CMTCurlDownloader::DeletePartFiles() const {
  Download::DeleteRangePartFiles(targetPath, urlMd5, Download::RangeFiles::kOwn);
}

void CMTCurlDownloader::DeleteOtherPartFiles() {
  if (othersSwept) return;
  othersSwept = true;
  Download::DeleteRangePartFiles(targetPath, urlMd5, Download::RangeFiles::kOthers);
}

void CMTCurlDownloader::Start() {
  run.StartOrReport([this] { Start_Down(this); }, callback);
}

void CMTCurlDownloader::Report(int code, double value, const wchar_t* text) {
  run.Report(callback, code, value, text);
}

void CMTCurlDownloader::Finish(int code, double value) {
  run.EndRun();
  Report(code, value, Download::kFinalText);
}

void CMTCurlDownloader::LogRunEnd(int code, const std::wstring& why) {
  const std::wstring text = Download::RunEndText(Download::kMultiPartName, code, why);
  LOG_LINE(L"%s\r\n", text.c_str());
  runEnd.Set(text);
}

std::wstring CMTCurlDownloader::PartsFailureText(int32_t status) const {
  int index = 0;
  for (const auto& part : parts) {
    if (part->status == status) {
      std::wstring why = part->failure;
      if (why.empty() && status == kFileNotOpened) why = L"disk: its part file could not be opened";
      if (why.empty() && status == static_cast<int32_t>(kRunFailedValue)) {
        why = L"its thread failed";
      }
      if (why.empty()) why = Download::CurlFailureText(status, 0);
      return L"part " + std::to_wstring(index) + L": " + why;
    }
    ++index;
  }
  if (status == kMergeFailed) return L"disk: the parts could not be made into the package";
  if (status == kFileNotOpened) return L"disk: part file 0 could not be opened for the merge";
  return Download::CurlFailureText(status, 0);
}

double CMTCurlDownloader::LastPercent() {
  std::lock_guard<Utils::Mutex> lock(progressLock);
  return lastPercent;
}

void CMTCurlDownloader::SetLastPercent(double value) {
  std::lock_guard<Utils::Mutex> lock(progressLock);
  lastPercent = value;
}

unsigned CMTCurlDownloader::Start_Down(void* context) {
  auto* self = static_cast<CMTCurlDownloader*>(context);
  self->Report(DL_CODE_START, 1.0, L"");
  LOG_LINE(L"start download\r\n");
  const std::string urlText = Utils::StartsWith(self->url, L"file:///")
                                  ? Utils::ToNarrow(self->url, CP_ACP)
                                  : Utils::ToNarrow(self->url, CP_UTF8);
  Utils::DeletePlainFile(self->targetPath);
  if (self->LastPercent() == 0.0) self->DeletePartFiles();
  self->partFailed = false;

  if (self->realUrl.empty() || self->fileLength < kMinSize) {
    if (!self->ProbeWithRetries(urlText)) {
      self->LogRunEnd(DL_CODE_FAIL, self->probeFailure);
      self->Finish(DL_CODE_FAIL, 0.0);
      return 0;
    }
  }
  // Once the digest is known: what another package left beside the target
  // goes, this one's parts are resumed.
  self->DeleteOtherPartFiles();
  int64_t count = self->fileLength / kPartUnit;
  if (count < 1 || self->rangesIgnored) count = 1;
  if (count > kMaxParts) count = kMaxParts;
  self->SetUpParts(static_cast<int>(count));
  self->LaunchParts();
  if (!self->run.Launch([self] { waitForFinishThreadFun(self); })) {
    LOG_LINE(L"finishing on the worker\r\n");
    waitForFinishThreadFun(self);  // rather than never
  }
  return 0;
}

std::vector<int64_t> CMTCurlDownloader::RangeStarts(int count) const {
  std::vector<int64_t> starts;
  const int64_t share = fileLength / count;
  for (int i = 0; i < count; ++i) starts.push_back(share * i);
  // A whole-body download keeps only what the first range holds.
  if (count > 1) {
    for (const int64_t offset : Download::RangePartOffsets(targetPath, urlMd5)) {
      if (offset > 0 && offset < fileLength) starts.push_back(offset);
    }
  }
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  return starts;
}

bool CMTCurlDownloader::SetUpParts(int count) {
  const std::vector<int64_t> starts = RangeStarts(count);
  for (size_t i = 0; i < starts.size(); ++i) {
    const int64_t base = starts[i];
    const int64_t size = (i + 1 < starts.size() ? starts[i + 1] : fileLength) - base;
    auto part = std::make_unique<DownloadPartNode>();
    part->first = base;
    part->partPath = GetPartPath(base);
    part->whole = count == 1;
    part->url = realUrl;
    // Part 0 begins the package: with the others appended, its digest is
    // the package's.
    const auto digest =
        i == 0 ? Download::DigestKindOfUrl(realUrl) : Download::DigestKind::kNone;
    // More than the range holds is not this package's part: it starts
    // afresh.
    const bool held = part->file.Open(part->partPath, digest, size);
    if (!held) LOG_LINE(L"part file from %I64d not held:%lu\r\n", base, ::GetLastError());
    const int64_t existing = held ? part->file.Size() : 0;
    part->received = existing;
    part->start = base + existing;
    part->range.Reset(part->start, base + size - 1);
    if (!held) {
      part->status = kFileNotOpened;
    } else {
      part->status = part->start > base + size - 1 ? 0 : -1;
      if (part->status == 0) part->file.EndWriting();  // until the merge
    }
    parts.push_back(std::move(part));
  }
  return true;
}

bool CMTCurlDownloader::LaunchParts() {
  bool all = true;
  int index = 0;
  int connections = 0;
  for (auto& part : parts) {
    const int partIndex = index++;
    // The ranges beyond the connections are taken as these end.
    if (part->status != -1 || connections == kMaxParts) continue;
    ++connections;
    ++activeParts;
    DownloadPartNode* node = part.get();
    {
      std::lock_guard<Utils::Mutex> lock(partsLock);
      node->owned = true;
    }
    // A part that failed with an exception fails like one that failed its
    // transfer, and is counted out, or the finishing thread would wait for it.
    const auto failed = [this, node] {
      node->status = static_cast<int32_t>(kRunFailedValue);
      PartEnded(node);
    };
    if (!run.Launch([this, node, partIndex] { ConnectionThread(this, node, partIndex); },
                    failed)) {
      --activeParts;
      all = false;
      continue;  // the part stays at -1 and fails the run
    }
    // On a good line the ranges reach the server in their order: the next
    // part starts once this one's request is on its way, but no later than
    // 100 ms, so a part that cannot connect holds up no other.
    std::lock_guard<Utils::Mutex> lock(partsLock);
    partsChanged.WaitFor(partsLock, kPartLaunchMs, [node] { return node->sent; });
  }
  return all;
}

void CMTCurlDownloader::PartSent(DownloadPartNode* part) {
  std::lock_guard<Utils::Mutex> lock(partsLock);
  part->sent = true;
  partsChanged.NotifyAll();
}

void CMTCurlDownloader::PartEnded(DownloadPartNode* first) {
  // Under the lock, so the finishing thread cannot miss the last one.
  std::lock_guard<Utils::Mutex> lock(partsLock);
  first->sent = true;
  --activeParts;
  partsChanged.NotifyAll();
}

bool CMTCurlDownloader::ProbeWithRetries(const std::string& urlText) {
  Download::SilenceBudget silence;
  Download::RetryPolicy retries(Download::kPartRetries, &silence, run.StopFlag());
  Download::ServerAnswer answer;
  while (!getRealDownloadUrl(urlText, &silence, &answer)) {
    // Only a server that said "not now" is asked again; any other failed
    // probe ends the run at once.
    if (!Download::IsTransientStatus(answer.status) || run.Stopping() ||
        !retries.AllowsAnother(CURLE_HTTP_RETURNED_ERROR, answer)) {
      return false;
    }
    retries.Pause();
  }
  return true;
}

bool CMTCurlDownloader::getRealDownloadUrl(const std::string& urlText,
                                           Download::SilenceBudget* silence,
                                           Download::ServerAnswer* answer) {
  realUrl.clear();
  urlMd5.clear();
  fileLength = 0;
  probeFailure = L"no libcurl handle";
  *answer = {};
  Download::CurlTransfer probe(run.StopFlag());
  if (!probe) return false;
  probe.route = &route;
  connections.Attach(probe.get());  // the first range may go over its connection
  probe.SetSilenceBudget(silence);
  const Utils::unique_curl_slist headers(curl_slist_append(nullptr, "Connection: keep-alive"));
  curl_easy_setopt(probe.get(), CURLOPT_HTTPHEADER, headers.get());
  int options = probe.Prepare(urlText, kStallSeconds);
  options |= curl_easy_setopt(probe.get(), CURLOPT_FOLLOWLOCATION, 1L);
  options |= curl_easy_setopt(probe.get(), CURLOPT_NOBODY, 1L);
  options |= curl_easy_setopt(probe.get(), CURLOPT_WRITEFUNCTION, &DiscardBody);
  probeFailure = L"probe options refused";
  if (options != 0) return false;
  const int result = probe.Perform();
  *answer = probe.answer();
  probeFailure = probe.failure();
  if (result != CURLE_OK) return false;
  char* effective = nullptr;
  if (curl_easy_getinfo(probe.get(), CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
      effective != nullptr && effective[0] != '\0') {
    realUrl = effective;
    LOG_LINE(L"Download File real url %s\r\n", Wide(realUrl).c_str());
    urlMd5 = GetUrlMd5(realUrl);
  }
  curl_off_t length = -1;
  long code = 0;
  if (curl_easy_getinfo(probe.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
      curl_easy_getinfo(probe.get(), CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code >= 200 &&
      code <= 399) {
    if (length > Download::kMaxPackageSize) {
      LOG_LINE(L"package of %I64d bytes refused\r\n", static_cast<int64_t>(length));
      length = 0;
    }
    fileLength = length >= 0 ? length : 0;
    LOG_LINE(L"Download File Length %I64d\r\n", fileLength);
  }
  const bool usable = !realUrl.empty() && fileLength >= kMinSize;
  if (!usable && probeFailure.empty()) {
    probeFailure = L"answer refused: size unknown, below 256 bytes or over 2 GiB for " +
                   Utils::ToWide(realUrl.empty() ? urlText : realUrl, CP_UTF8);
  }
  return usable;
}

void CMTCurlDownloader::ConnectionThread(CMTCurlDownloader* self, DownloadPartNode* part,
                                         int index) {
  if (self->partStart) self->partStart(index);
  DownloadPartNode* const first = part;
  Download::SilenceBudget silence;
  while (part != nullptr) {
    if (downloadThreadFun(self, part, &silence) != 0) {
      self->partFailed = true;
      break;
    }
    // Flushed with its last request: nothing is written to it until the
    // merge (which appends to part 0).
    part->file.EndWriting();
    part = self->NextPart(part->range.PaceOf());
  }
  self->PartEnded(first);
}

int CMTCurlDownloader::downloadThreadFun(CMTCurlDownloader* self, DownloadPartNode* part,
                                         Download::SilenceBudget* silence) {
  Download::RetryPolicy retries(Download::kPartRetries, silence, self->run.StopFlag());
  int result = self->downloadExe(part, silence);
  while (result != 0) {
    // Another connection took what was left of it (and what it got is
    // written).
    if (result != CURLE_WRITE_ERROR && part->start > part->range.Last()) {
      part->status = result = 0;
      break;
    }
    // A whole-body download takes over from the parts.
    if (self->run.Stopping() || (self->rangesIgnored && !part->whole) ||
        !retries.AllowsAnother(result, part->answer)) {
      break;
    }
    LOG_LINE(L"CurlDownLoader Code=%d\r\n", result);
    retries.Pause();
    result = self->downloadExe(part, silence);
  }
  return result;
}

DownloadPartNode* CMTCurlDownloader::NextPart(const Download::RangeCursor::Pace& pace) {
  if (run.Stopping() || rangesIgnored || partFailed) return nullptr;
  std::lock_guard<Utils::Mutex> lock(partsLock);
  DownloadPartNode* victim = nullptr;
  int64_t mostLeft = 0;
  for (const auto& part : parts) {
    if (part->whole) continue;
    if (!part->owned) {
      // Whole already, or its file could not be opened (set before any
      // connection began; a running part's status is its thread's).
      if (part->status != -1) continue;
      part->owned = true;
      part->sent = true;
      return part.get();
    }
    // A part that is whole has nothing left.
    const int64_t left = part->range.Last() - part->range.Next() + 1;
    if (left > mostLeft) {
      mostLeft = left;
      victim = part.get();
    }
  }
  return victim != nullptr ? SplitOff(victim, pace) : nullptr;
}

DownloadPartNode* CMTCurlDownloader::SplitOff(DownloadPartNode* victim,
                                              const Download::RangeCursor::Pace& pace) {
  int64_t last = 0;
  const int64_t split = victim->range.SplitRest(kLeastSplit, pace, &last);
  if (split < 0) return nullptr;
  auto part = std::make_unique<DownloadPartNode>();
  part->first = split;
  part->start = split;
  part->range.Reset(split, last);
  part->partPath = GetPartPath(split);
  part->url = realUrl;
  part->owned = true;
  part->sent = true;
  // Nothing of an earlier run can belong there: the file starts empty.
  if (!part->file.Open(part->partPath, Download::DigestKind::kNone, 0)) {
    LOG_LINE(L"part file from %I64d not held:%lu\r\n", split, ::GetLastError());
    part->status = kFileNotOpened;
  }
  LOG_LINE(L"range %I64d-%I64d taken over from the range at %I64d\r\n", split, last,
           victim->first);
  DownloadPartNode* node = part.get();
  auto after = parts.begin();
  while (after != parts.end() && (*after)->first < split) ++after;
  parts.insert(after, std::move(part));
  return node->status == -1 ? node : nullptr;
}

int CMTCurlDownloader::downloadExe(DownloadPartNode* part, Download::SilenceBudget* silence) {
  const int64_t last = part->range.Last();
  const std::string range = std::to_string(static_cast<long long>(part->start)) + "-" +
                            std::to_string(static_cast<long long>(last));
  // A server whose range answers cannot be trusted gets a plain GET for the
  // whole body.
  const bool plain = part->whole && rangesIgnored && part->start == 0;
  Download::CurlTransfer transfer(run.StopFlag());
  if (!transfer) {
    part->failure = Download::CurlFailureText(Download::kNoHandle, 0);
    return Download::kNoHandle;
  }
  transfer.route = &route;
  transfer.SetSilenceBudget(silence);
  Download::BodyTarget body;
  body.file = &part->file;
  body.first = part->start;
  body.last = plain ? -1 : last;
  body.total = fileLength;
  body.wholeBodyReplaces = part->whole;
  // Another connection may take over the rest of a range of several.
  if (!part->whole) body.cursor = &part->range;
  part->range.MoveTo(part->start);
  CURL* h = transfer.get();
  int options = transfer.Prepare(part->url, kStallSeconds);
  options |= curl_easy_setopt(h, CURLOPT_TIMEOUT, 0L);
  options |= curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  options |= transfer.SetBody(&body);
  options |= curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
  if (!plain) options |= curl_easy_setopt(h, CURLOPT_RANGE, range.c_str());
  options |= connections.Attach(h);
  options |= curl_easy_setopt(h, CURLOPT_BUFFERSIZE, Download::kReceiveBufferBytes);
  if (options != 0) {
    part->failure = L"options refused (" + std::to_wstring(options) + L")";
    return options;
  }

  const int64_t startBefore = part->start;
  const int64_t receivedBefore = part->received;
  const auto account = [&] {
    const bool restarted = transfer.restarted();
    part->start = (restarted ? 0 : startBefore) + transfer.stored();
    part->received = (restarted ? 0 : receivedBefore) + transfer.stored();
  };
  transfer.sending = [this, part] { PartSent(part); };
  transfer.progress = [&](curl_off_t, curl_off_t) {
    account();
    PartProgress();
    return true;
  };
  int result = transfer.Perform();
  part->answer = transfer.answer();
  account();
  // Another range than the one asked for is as bad as none: the whole body
  // takes over from the parts.
  if ((transfer.rangeIgnored() || result == CURLE_RANGE_ERROR) && !part->whole) {
    rangesIgnored = true;
  } else if (result == CURLE_RANGE_ERROR && part->start > 0) {
    // The only part, resumed with a wrong answer: from zero, without a range.
    rangesIgnored = true;
    if (part->file.Truncate()) {
      part->start = 0;
      part->received = 0;
    }
  }
  if (result == CURLE_WRITE_ERROR && transfer.systemError() == ENOSPC) result = Download::kDiskFull;
  if (result == CURLE_OK && part->start <= part->range.Last()) result = CURLE_PARTIAL_FILE;
  if (result != CURLE_OK) {
    // A full disk, or a short answer that libcurl took for whole, says more
    // than the request's own failure.
    part->failure = transfer.failure();
    if (part->failure.empty() || result == Download::kDiskFull) {
      part->failure =
          Download::CurlFailureText(result, 0) + L" for " + Utils::ToWide(part->url, CP_UTF8);
    }
    LOG_LINE(L"error:%d:%s\r\n", result, part->failure.c_str());
  } else {
    LOG_LINE(L"curl_easy_cleanup\r\n");
  }
  part->status = result;
  return result;
}

void CMTCurlDownloader::PartProgress() {
  // One lock for the time gate, the sum and the report, so two part threads
  // never report out of order or both within one second.
  std::lock_guard<Utils::Mutex> lock(progressLock);
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  if (now - lastProgressTime < 1) return;
  lastProgressTime = now;
  double percent = 0.0;
  if (fileLength >= kMinSize) {
    std::lock_guard<Utils::Mutex> partsHeld(partsLock);
    for (const auto& part : parts) {
      const int64_t received = part->received.load();
      if (received > 0) percent += static_cast<double>(received) * 100.0 / fileLength;
    }
  }
  if (percent > 100.0) return;
  if (percent - lastPercent < 1.0) return;
  lastPercent = percent;
  Report(DL_CODE_PROGRESS, percent / 100.0, L"");
}

void CMTCurlDownloader::ClearParts() {
  // Ends the holds of the part files (and of the package, once renamed).
  parts.clear();
}

void CMTCurlDownloader::waitForFinishThreadFun(CMTCurlDownloader* self) {
  for (;;) {
    {
      std::lock_guard<Utils::Mutex> lock(self->partsLock);
      self->partsChanged.Wait(self->partsLock, [self] { return self->activeParts == 0; });
    }
    if (self->run.Stopping()) {
      self->ClearParts();
      self->run.EndRun();
      return;
    }
    if (!self->rangesIgnored || self->parts.size() <= 1) break;
    LOG_LINE(L"the server ignores ranges: one whole-body download\r\n");
    self->ClearParts();
    self->DeletePartFiles();
    self->SetLastPercent(0.0);
    self->SetUpParts(1);
    self->LaunchParts();
  }

  // The first part that failed; a part no connection got to says less.
  int32_t status = 0;
  for (const auto& part : self->parts) {
    if (part->status != 0 && (status == 0 || status == -1)) status = part->status;
  }
  if (status == 0) {
    self->SetLastPercent(0.0);
    if (self->beforeMerge) self->beforeMerge();
    status = self->MergeParts();
  }

  if (status == 0) {
    // Part 0 is now the package, still held, with the digest of all of it.
    const Download::PackageVerdict verdict =
        Download::VerifyPackage(self->realUrl, self->parts.front()->file, self->Signers());
    const Download::VerdictOutcome outcome = Download::MapVerdict(
        verdict, Download::kMultiPartTexts, self->retryUsed,
        [self](int code, const wchar_t* text) { self->Report(code, 0.0, text); });
    if (outcome.accepted) {
      // Held for reading from here until its runner lets it go.
      Utils::unique_hfile held = self->parts.front()->file.HandOver();
      self->ClearParts();
      if (!held) {
        const DWORD error = ::GetLastError();
        self->LogRunEnd(DL_CODE_FAIL, L"disk: the package could not be held for its runner (" +
                                    std::to_wstring(error) + L")");
        self->Finish(DL_CODE_FAIL, static_cast<double>(error));
        return;
      }
      self->verified.Put(std::move(held));
      LOG_LINE(L"finish recv\r\n");
      self->LogRunEnd(DL_CODE_SUCCESS, L"");
    } else {
      self->ClearParts();
      Utils::DeletePlainFile(self->targetPath);
      if (outcome.finalCode == DL_CODE_RETRY) {
        LOG_LINE(L"finish recv, md5 chaek failed retry once.\r\n");
      } else {
        LOG_LINE(L"finish recv, md5 chaek failed and retry failed.\r\n");
      }
      self->LogRunEnd(outcome.finalCode,
                Download::VerdictText(verdict) + L" for " + Utils::ToWide(self->realUrl, CP_UTF8));
    }
    self->Finish(outcome.finalCode, 0.0);
    self->verified.Release();  // not taken inside the event: let go
    return;
  }

  // A part failed, or the parts did not make up the package.
  const std::wstring why = self->PartsFailureText(status);
  self->ClearParts();
  if (self->LastPercent() == 0.0) self->DeletePartFiles();
  if (status == Download::kDiskFull) {
    self->SetLastPercent(0.0);
    self->LogRunEnd(DL_CODE_FAIL, why);
    self->Finish(DL_CODE_FAIL, ERROR_DISK_FULL);
    return;
  }
  int code = DL_CODE_FAIL;
  if (!self->retryUsed) {
    self->retryUsed = true;
    code = DL_CODE_RETRY;
  } else {
    self->SetLastPercent(0.0);
  }
  self->LogRunEnd(code, why);
  self->Finish(code, static_cast<double>(status));
}

int32_t CMTCurlDownloader::MergeParts() {
  // Part 0 takes the others; only the whole package may reach the target.
  Download::PackageFile& head = parts.front()->file;
  int32_t status = head.IsOpen() ? 0 : kFileNotOpened;
  for (auto it = std::next(parts.begin()); it != parts.end() && status == 0; ++it) {
    Download::PackageFile& part = (*it)->file;
    LOG_LINE(L"partPath::%s\r\n", (*it)->partPath.c_str());
    if (!part.IsOpen()) {
      status = kFileNotOpened;
      break;
    }
    // Read once: the bytes go on into part 0's digest as they are copied.
    const bool read = part.ReadAll([&](const char* data, size_t length) {
      if (head.Append(data, length) == length) return true;
      status = errno == ENOSPC ? Download::kDiskFull : kMergeFailed;
      return false;
    });
    if (status == 0 && !read) status = kMergeFailed;
  }
  // Wine's fclose reports no failed write: flush and check first.
  if (status == 0 && !head.Flush()) status = errno == ENOSPC ? Download::kDiskFull : kMergeFailed;
  if (status == 0 && head.Size() != fileLength) {
    LOG_LINE(L"merged %I64d bytes of %I64d\r\n", head.Size(), fileLength);
    status = kMergeFailed;
  }
  if (status == 0 && !head.RenameTo(targetPath)) {
    LOG_LINE(L"rename to the target failed:%lu\r\n", ::GetLastError());
    status = kMergeFailed;
  }
  // The other parts are in the package now (or the run failed): let them go.
  for (auto it = std::next(parts.begin()); it != parts.end(); ++it) (*it)->file.Close();
  if (status != 0) ClearParts();
  DeletePartFiles();
  return status;
}
