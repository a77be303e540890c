#pragma once

#include "editor/PageBrowser.h"

#include <memory>

/** Keeps the page's web view ready for the next editor while any instance of the effect
    exists. Message thread only; starting twice or stopping when stopped does nothing.

    On Linux every web view runs in a helper process of its own, which has to start, start
    WebKit's processes and load the page before an editor shows anything. So one web view is
    kept out of sight, with the page loaded: started a second after the first instance is
    made, unless an editor shows one by then, and afterwards the web view of the editor that
    closed last. The next editor of any instance takes it over. At most one is kept; it goes
    when the last instance goes. */
void startBrowserWarmUp();
void stopBrowserWarmUp();

/** The kept web view if there is one, else a new one (navigating to the page). */
std::unique_ptr<PageBrowser> takePageBrowser();

/** Takes back a closing editor's web view: kept, with the page loaded afresh, while an instance
    exists, none is kept yet and its window is intact; otherwise it goes (and its processes
    with it). */
void returnPageBrowser (std::unique_ptr<PageBrowser>);
