#include "editor/BrowserWarmUp.h"

// Nothing to keep warm on Linux. Every editor's web view runs in a helper process of its own,
// which starts its own WebKit processes on its own web context, so a hidden web view started
// ahead shares nothing with the editor's but what the first one loads into this process; the
// editor open benchmark (bench/EditorOpenBench.cpp) measured that as too small a gain for the
// three processes and 160 MB it would keep running while any instance exists.
void startBrowserWarmUp() {}
void stopBrowserWarmUp() {}
