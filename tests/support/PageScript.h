#pragma once

#include "support/MessageThread.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <chrono>
#include <future>
#include <memory>

/** For suites and benchmarks that read a page from beside the message loop. */
namespace pagescript
{
/** Runs a script in the web view's page and returns its result: void on a time-out or an
    error. Not on the message thread. */
inline juce::var evaluate (juce::WebBrowserComponent& browser, const juce::String& script, int timeoutMs)
{
    auto result = std::make_shared<std::promise<juce::var>>();
    auto future = result->get_future();
    onmessage::run ([&browser, script, result]
    {
        browser.evaluateJavascript (script, [result] (juce::WebBrowserComponent::EvaluationResult r)
        {
            const auto* value = r.getResult();
            result->set_value (value != nullptr ? *value : juce::var());
        });
        return 0;
    });
    if (future.wait_for (std::chrono::milliseconds (timeoutMs)) != std::future_status::ready)
        return {};
    return future.get();
}
} // namespace pagescript
