#pragma once

#include <juce_core/juce_core.h>

#include <map>

/** A tiny HTTP server on 127.0.0.1 for the update fetch: each path gets a canned answer, one
    connection at a time. Counts the requests it receives. */
class LoopbackServer : private juce::Thread
{
public:
    struct Answer
    {
        int status = 200;
        juce::String body;
        juce::String location;  // sent as "Location" when not empty
        int delayMs = 0;        // wait this long before answering
    };

    LoopbackServer();
    ~LoopbackServer() override;

    void answer (const juce::String& path, const Answer& response);
    juce::String url (const juce::String& path) const;
    int requestCount() const;

    /** Waits until at least `count` requests have arrived, up to `timeoutMs`. */
    bool waitForRequests (int count, int timeoutMs) const;

private:
    void run() override;
    void handle (juce::StreamingSocket& client);

    juce::StreamingSocket listener;
    mutable juce::CriticalSection lock;
    std::map<juce::String, Answer> answers;
    int requests = 0;
    juce::WaitableEvent stopping { true };
};
