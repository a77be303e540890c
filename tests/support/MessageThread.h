#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <type_traits>

/** For suites whose tests run beside the message loop (VELVIK_TEST_DISPLAY): runs work on the
    message thread and waits for it. */
namespace onmessage
{
/** Runs `fn` on the message thread and returns its result. */
template <typename Fn>
auto run (Fn&& fn) -> std::invoke_result_t<Fn>
{
    using Result = std::invoke_result_t<Fn>;
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        return fn();

    std::packaged_task<Result()> task (std::forward<Fn> (fn));
    auto future = task.get_future();
    juce::MessageManager::callAsync ([&task] { task(); });
    return future.get();
}

/** Checks `condition` on the message thread every 10 ms until it holds or `timeoutMs` passes;
    returns whether it held. */
inline bool waitFor (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        if (run (condition))
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
}

/** Lets the message loop run for a while (timer ticks, page messages). */
inline void pause (int ms)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (ms));
    run ([] { return 0; }); // and everything queued before now has been handled
}
} // namespace onmessage
