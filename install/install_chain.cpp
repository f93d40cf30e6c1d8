#include "install/install_chain.h"

#include <shlwapi.h>

#include "install/installer.h"
#include "install/own_files.h"
#include "utils/log.h"

InstallChainSettings InstallChainSettingsFor(const InstallerSettings& settings) {
  InstallChainSettings chain;
  chain.downloadUrl = settings.DownloadUrl;
  chain.orchestrator.downloadType = settings.DownloadType;
  chain.orchestrator.insNew = settings.InsNew;
  chain.orchestrator.packageArguments = settings.InstCmd;
  chain.orchestrator.packageSigners = Download::SignerPins::Parse(settings.PackageSigners);
  chain.targetDir = settings.InstallDir;
  return chain;
}

CInstallChain::CInstallChain(DownloadCallback callback, InstallChainSettings settings)
    : settings_(std::move(settings)),
      orchestrator_(
          std::make_unique<CDownloadInstaller>(std::move(callback), settings_.orchestrator)) {}

// The orchestrator goes first: its workers may still be raising events.
CInstallChain::~CInstallChain() { orchestrator_.reset(); }

bool CInstallChain::FindEarlierInstall() {
  records_.ReadInstallRecord();
  earlierInstallFound_ = !records_.existingInstallDir.empty() &&
                         ::PathFileExistsW(records_.existingInstallDir.c_str());
  return earlierInstallFound_;
}

void CInstallChain::LearnAdministratorFacts() {
  records_.LearnAdministratorFacts();
  adminFactsKnown_ = true;
}

std::wstring CInstallChain::DefaultInstallDir() const {
  return settings_.targetDir.empty() ? records_.GetDefaultInstallDir() : settings_.targetDir;
}

std::wstring CInstallChain::CustomInstallDir(const std::wstring& typed) const {
  return records_.GetCustomInstallDir(typed);
}

std::wstring CInstallChain::EarlierInstallTarget() const {
  return settings_.targetDir.empty() ? records_.existingInstallDir : settings_.targetDir;
}

InstallBlock CInstallChain::Prepare(const InstallChoices& choices, const InstallProbes& probes) {
  // The window learns the facts only once it has been painted, and an
  // installation over an earlier one starts before that.
  if (!adminFactsKnown_) LearnAdministratorFacts();
  std::wstring folder;
  const InstallBlock block =
      CheckInstallStart(choices.installDir, settings_.orchestrator.insNew, probes, &folder);
  if (block != InstallBlock::kNone) {
    LOG_LINE(L"installation into %s refused: %s\r\n", choices.installDir.c_str(),
             InstallBlockName(block));
    return block;
  }
  records_.installDir = folder;
  request_.url = settings_.downloadUrl;
  request_.oldUninstallerPath =
      records_.KeepsOldVersion(folder) ? std::wstring() : records_.existingUninstaller;
  request_.choices = choices;
  request_.choices.installDir = folder;
  request_.consoleUserIsAdmin = records_.consoleUserIsAdmin;
  request_.processIsAdmin = records_.processIsAdmin;
  return block;
}

void CInstallChain::Start() {
  if (orchestrator_) orchestrator_->Start(request_);
}

void CInstallChain::UpdateRecordsFor(int code, const std::wstring& text) {
  switch (code) {
    case IST_CODE_START:
      productIni_.Save(CombinePath(records_.installDir, OwnFiles::kProductIni));
      records_.WriteProductIni();
      productIni_.NoteWritten();
      break;
    case IST_CODE_FAIL:
      // The user's own set.ini keeps none of the keys of a failed attempt.
      productIni_.Restore();
      break;
    case IST_INFO_INST_PATH:
      records_.installDir = text;
      break;
    case IST_INFO_UNINST_EP:
      records_.uninstallerPath = text;
      break;
    default:
      break;
  }
}

void CInstallChain::TrackPackageRun(int code) {
  if (code == DL_CODE_SUCCESS || code == IST_CODE_START) packageRunning_ = true;
  if (code == IST_CODE_SUCCESS || code == IST_CODE_FAIL) packageRunning_ = false;
}

void CInstallChain::WriteInstalledRecords() {
  LOG_LINE(L"installed into %s\r\n", records_.installDir.c_str());
  records_.WriteInstallRecord();
  records_.WriteProductIni();
}
