#pragma once

/** Keeps the browser runtime started while any instance of the effect exists, so editors
    open faster. Message thread only; starting twice or stopping when stopped does nothing. */
void startBrowserWarmUp();
void stopBrowserWarmUp();
