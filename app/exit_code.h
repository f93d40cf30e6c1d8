// The installer's process exit codes. They are read by whoever started the
// installer (scripts, the test harness), so a value is never renumbered or
// reused; a code that goes out of use stays here as a comment.
#pragma once

enum ExitCode : int {
  // Another installer holds this logon session's single-instance lock.
  kExitSecondInstance = -1,
  // The window closed normally, whatever the installation's outcome.
  kExitSuccess = 0,
  // A window's layout could not be loaded from the skin package.
  kExitResourceFailure = 1,
};
