#include "editor/BrowserWarmUp.h"

// The warm-up browser is not built yet; instances still count themselves.
void startBrowserWarmUp() {}
void stopBrowserWarmUp() {}
