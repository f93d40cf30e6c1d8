// An executable for the signature tests to sign; it does nothing. The
// initialised block makes it larger than the single-stream downloader's
// 1 MiB minimum, so it can be downloaded as a package too.
extern const char kPadding[1200000];
const char kPadding[1200000] = {1};

int main() { return kPadding[0] == 1 ? 0 : 1; }
